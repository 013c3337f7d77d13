// The progress bar of downloads, drawn only on a terminal in text mode.
//
// The library writes a download into "<name>.tmp" in the target folder and
// renames it when it is complete, so the progress of a running download is
// the size of the newest such file. When the camera's device is given, its
// transfer progress tells the object's size and the bytes that have arrived
// from the camera (the chunk in flight included, so the bar moves between
// the file's chunk-sized steps), and the line shows the bar, the rate and
// the time left; otherwise it shows the bytes so far, the rate and the time
// spent. The rate is smoothed over the last seconds, so that neither it nor
// the time left jumps with each piece. Only downloads of at least
// kProgressThreshold bytes get a bar.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Console.h"
#include "lumacord/CameraDevice.h"

namespace lumacord::cli {

constexpr uint64_t kProgressThreshold = 256 * 1024;

// One line of the bar: "DSC_0001  [##########----------]  50%  15.0 MiB of
// 30.0 MiB  7.5 MiB/s  0:02 left" with a total, "DSC_0001  15.0 MiB  7.5
// MiB/s  0:02" without. The rate and the time left come from `rate` (bytes
// per second) when given, else from the bytes over the seconds.
std::string ProgressLine(const std::string& name, uint64_t bytes, std::optional<uint64_t> total, double seconds,
                         std::optional<double> rate = std::nullopt);

// A transfer rate smoothed over the latest samples: each sample at least
// kRateSamplePeriod after the one before weighs in by a fixed share.
class SmoothedRate {
 public:
  static constexpr double kRateSamplePeriod = 0.5;  // seconds
  // Starts anew at `bytes` at `seconds`.
  void Reset(uint64_t bytes, double seconds);
  void Add(uint64_t bytes, double seconds);
  // Bytes per second; none before the first whole period.
  std::optional<double> Value() const { return m_rate; }

 private:
  uint64_t m_bytes = 0;
  double m_seconds = 0;
  std::optional<double> m_rate;
};

class TransferProgress {
 public:
  // Watches `folder` for downloads that start from now on. Does nothing
  // unless the console is a terminal in text mode. `device`, when given, is
  // the camera downloading into the folder; it must outlive this object.
  TransferProgress(const Console& console, std::string folder, CameraDevice* device = nullptr);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  // Looks at the folder once and redraws the line (for a caller that polls
  // from its own loop).
  void Poll();
  // Polls on a thread of its own every 100 ms until Stop (for a caller that
  // waits inside a download). The console is not written by anyone else
  // meanwhile.
  void StartThread();
  // Ends the thread, if any, and erases the line.
  void Stop();
  // Erases the line, if one is drawn, before other output.
  void Clear();
  // A warning (Console::Warn) from a thread other than the one drawing, as
  // one line of its own.
  void Warn(const std::string& text);
  // Draws the finished bar of a download of `bytes` bytes that took
  // `seconds`, followed by a newline, when it is large enough.
  void Finished(const std::string& name, uint64_t bytes, double seconds);

  // A run of several downloads (files get-all): from now on the line shows
  // the whole run, "3 of 200 files  [###---]  12 MiB of 80 MiB ...", the
  // file in flight counted by the device's transfer progress (the device
  // must be given). Called by the host thread before each download with
  // the files and bytes done so far; Finished then draws nothing.
  void SetOverall(unsigned doneFiles, unsigned totalFiles, uint64_t doneBytes, uint64_t totalBytes);
  // Draws the whole run's line as it stands, followed by a newline (after
  // the last download).
  void FinishOverall();

 private:
  void ClearLocked();
  // The whole run's line with `inFlight` bytes of the current file.
  std::string OverallLineLocked(uint64_t inFlight) const;

  const Console& m_console;
  const std::string m_folder;
  CameraDevice* const m_device;
  const bool m_enabled;
  std::mutex m_lock;
  std::set<std::string> m_existing;  // .tmp files that were there before
  std::string m_current;             // the .tmp being followed
  std::chrono::steady_clock::time_point m_started;
  uint64_t m_lastBytes = 0;                          // of m_current
  SmoothedRate m_rate;                               // of m_current
  std::chrono::steady_clock::time_point m_lastGrowth;  // when m_current last grew
  bool m_lineShown = false;
  // The whole run, once SetOverall was called.
  struct Overall {
    unsigned doneFiles = 0, totalFiles = 0;
    uint64_t doneBytes = 0, totalBytes = 0;
    std::chrono::steady_clock::time_point started;
  };
  std::optional<Overall> m_overall;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace lumacord::cli
