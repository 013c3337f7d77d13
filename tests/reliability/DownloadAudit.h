// Keeps the content of every object that the followed simulated cameras
// hold or make, and checks a download area against it: every file lies
// directly in the folder of the camera it came from, every final file (any
// name not ending in ".tmp") is byte-identical to one of that camera's
// objects, and a final file, once seen, is never replaced or changed.
//
// A capture's objects are read inside the camera's ObjectAdded event, which
// the simulator raises before the transaction that made them returns, so no
// download (and no deletion after it) can come first; Refresh picks up the
// objects of a capture whose event was lost to an unplugging.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/Camera.h"

namespace lumacord::test {

class DownloadAudit {
 public:
  explicit DownloadAudit(std::filesystem::path root);
  ~DownloadAudit();
  DownloadAudit(const DownloadAudit&) = delete;
  DownloadAudit& operator=(const DownloadAudit&) = delete;

  // Follows a camera whose downloads go to `folder` (below the root): the
  // objects it holds now and every object added later by a capture.
  void Follow(const std::shared_ptr<sim::Camera>& camera, const std::string& folder);
  // Remembers one object the test itself put on a followed camera.
  void Remember(const sim::Camera& camera, uint32_t handle);
  // Remembers the objects the followed cameras hold now that are not known
  // yet (a capture whose event the camera did not raise because it was
  // unplugged right after).
  void Refresh();

  // Walks the root; one line per broken rule (empty when all hold).
  std::vector<std::string> Check();
  // Final files found by the last Check.
  size_t FinalFiles() const { return m_finalFiles; }

 private:
  struct Followed {
    std::shared_ptr<sim::Camera> camera;
    int listener = 0;
    std::filesystem::path folder;
  };
  struct Seen {
    ino_t inode = 0;
    uintmax_t size = 0;
    size_t hash = 0;
  };
  void RememberLocked(const sim::Camera& camera, uint32_t handle);
  bool MatchesAnObject(const sim::Camera* camera, const std::string& content);

  std::filesystem::path m_root;
  std::vector<Followed> m_followed;
  std::mutex m_lock;  // guards m_contents (listeners run on the library's threads)
  std::map<const sim::Camera*, std::multimap<size_t, std::string>> m_contents;  // size -> content
  std::map<const sim::Camera*, std::set<uint32_t>> m_known;                       // handles remembered
  std::map<std::string, Seen> m_finals;
  size_t m_finalFiles = 0;
};

}  // namespace lumacord::test
