/*
 * Copies the bytes of simulated cameras' objects into memory, then walks a folder tree and
 * compares the files found with those copies. Follow, the event listener, Remember and Refresh
 * feed the same maps under m_lock, and Check looks a file's content up among the objects of the
 * camera that owns its folder. Check also keeps its record of final files from one call to the
 * next, so a later call can report a file that has changed or gone.
 */
#include "DownloadAudit.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace fs = std::filesystem;

namespace {
// Objects larger than this are not kept (they stand for sizes no test writes).
constexpr uint64_t kLargestRemembered = 64u << 20;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

DownloadAudit::DownloadAudit(fs::path root) : m_root(std::move(root)) {}

DownloadAudit::~DownloadAudit() {
  // The listeners capture this, so they come off before the maps and the lock they use are
  // destroyed.
  for (const Followed& f : m_followed) f.camera->RemoveEventListener(f.listener);
}

void DownloadAudit::Follow(const std::shared_ptr<sim::Camera>& camera, const std::string& folder) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t handle : camera->ObjectHandles()) RememberLocked(*camera, handle);
  }
  // The listener captures a plain pointer, because an owning one held by the camera's own listener
  // would keep the camera alive in a cycle. The shared_ptr in m_followed keeps it valid.
  const sim::Camera* raw = camera.get();
  const int listener = camera->AddEventListener([this, raw](const ptp::Event& event) {
    if (event.code != ptp::ec::ObjectAdded || event.params.empty()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    RememberLocked(*raw, event.params[0]);
  });
  // Check compares this with a file's parent path, which has no trailing slash, so "/r/out/" is
  // stored as "/r/out".
  fs::path normal = fs::path(folder).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "dir/" names dir
  m_followed.push_back({camera, listener, normal});
}

void DownloadAudit::Remember(const sim::Camera& camera, uint32_t handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  RememberLocked(camera, handle);
}

void DownloadAudit::Refresh() {
  for (const Followed& f : m_followed) {
    const std::vector<uint32_t> handles = f.camera->ObjectHandles();
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t handle : handles) RememberLocked(*f.camera, handle);
  }
}

void DownloadAudit::RememberLocked(const sim::Camera& camera, uint32_t handle) {
  // The caller holds m_lock. The insert also marks the handle as known before the object is looked
  // up, so one that is absent or too large is not tried again.
  if (!m_known[&camera].insert(handle).second) return;
  const auto object = camera.Object(handle);
  if (!object || object->Size() > kLargestRemembered) return;
  std::vector<uint8_t> bytes;
  object->AppendContent(0, static_cast<size_t>(object->Size()), bytes);
  // Objects of equal length share a key, hence the multimap; the size narrows the search before
  // contents are compared.
  m_contents[&camera].emplace(bytes.size(), std::string(bytes.begin(), bytes.end()));
}

bool DownloadAudit::MatchesAnObject(const sim::Camera* camera, const std::string& content) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto& contents = m_contents[camera];
  const auto [first, last] = contents.equal_range(content.size());
  for (auto it = first; it != last; ++it) {
    if (it->second == content) return true;
  }
  return false;
}

std::vector<std::string> DownloadAudit::Check() {
  std::vector<std::string> broken;
  m_finalFiles = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    const Followed* owner = nullptr;
    for (const Followed& f : m_followed) {
      // Only the direct parent counts, so a file in a subfolder of a download folder has no owner
      // and is reported.
      if (path.parent_path().lexically_normal() == f.folder) owner = &f;
    }
    if (it->is_directory()) continue;  // folders are the test's own
    if (owner == nullptr) {
      broken.push_back("file outside the download folders: " + path.string());
      continue;
    }
    const std::string name = path.filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
    ++m_finalFiles;
    const std::string content = ReadWhole(path);
    if (!MatchesAnObject(owner->camera.get(), content)) {
      broken.push_back("final file matches no object of its camera: " + path.string() + " (" +
                       std::to_string(content.size()) + " bytes)");
    }
    // The inode can reveal a file written anew under the same name with identical bytes, which
    // size and hash would miss.
    struct stat info {};
    stat(path.c_str(), &info);
    const Seen now{info.st_ino, content.size(), std::hash<std::string>{}(content)};
    // emplace keeps an existing entry, so the first sighting stays the reference: a file first
    // seen with 5000 bytes and later holding 1000 is reported by every Check that finds it so.
    const auto [seen, added] = m_finals.emplace(path.string(), now);
    if (!added && (seen->second.inode != now.inode || seen->second.size != now.size ||
                   seen->second.hash != now.hash)) {
      broken.push_back("final file replaced or changed: " + path.string());
    }
  }
  if (error) broken.push_back("cannot walk " + m_root.string() + ": " + error.message());
  // A final file that disappeared was replaced by nothing the library does.
  for (const auto& [path, seen] : m_finals) {
    if (!fs::exists(path)) broken.push_back("final file gone: " + path);
  }
  return broken;
}

}  // namespace lumacord::test
