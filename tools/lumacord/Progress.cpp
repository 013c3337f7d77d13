/*
 * Follows a running download through the newest temporary file in the target folder and redraws a
 * single terminal line about it. A polling pass picks the file, combines its size with the
 * device's count, feeds the smoothed rate and hands the result to the line formatter; once totals
 * for a whole run are set, the pass skips the folder and formats those instead. Callers may poll
 * from their own loop or let a background thread do it, so drawing and erasing happen under one
 * mutex, and the helpers ending in Locked expect it to be held.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Describe.h"
#include "OutputFiles.h"

namespace lumacord::cli {
namespace fs = std::filesystem;
namespace {

constexpr int kBarWidth = 24;
// A temporary file that has not grown for this long is no running transfer.
constexpr auto kStalled = std::chrono::seconds(60);

// Rounds to the nearest second and never folds minutes into hours: 3725.4 seconds gives "62:05".
std::string Clock(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// With no time elapsed there is nothing to divide by; the empty text makes ProgressLine leave the
// rate out.
std::string Rate(uint64_t bytes, double seconds) {
  if (seconds <= 0) return "";
  return BytesText(static_cast<uint64_t>(static_cast<double>(bytes) / seconds)) + "/s";
}

// Returns an empty name when the folder cannot be read or holds no candidate, since the error code
// turns a failed opening into an empty loop.
std::string TemporaryFileIn(const std::string& folder, const std::set<std::string>& ignore) {
  std::string newest;
  fs::file_time_type newestTime{};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // At least five characters are needed, so a bare ".tmp" without a stem is passed over.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0 || ignore.count(name) != 0) continue;
    // A finished download may be renamed between the listing and this call; the error code keeps
    // that from throwing.
    const auto time = entry.last_write_time(ec);
    if (newest.empty() || time > newestTime) {
      newest = name;
      newestTime = time;
    }
  }
  return newest;
}

}  // namespace

// Forgetting the old rate makes the next accepted sample count in full instead of being blended
// with the rate of an earlier file.
void SmoothedRate::Reset(uint64_t bytes, double seconds) {
  m_bytes = bytes;
  m_seconds = seconds;
  m_rate.reset();
}

void SmoothedRate::Add(uint64_t bytes, double seconds) {
  // The newest period's share: a rate that changes shows within a few
  // seconds, a piece that comes early or late hardly moves it.
  constexpr double kNewShare = 0.3;
  const double elapsed = seconds - m_seconds;
  // A sample that comes too early leaves the base point alone, so its bytes are counted by the
  // next accepted one. A count below the base would wrap around in the unsigned subtraction.
  if (elapsed < kRateSamplePeriod || bytes < m_bytes) return;
  const double latest = static_cast<double>(bytes - m_bytes) / elapsed;
  // With an old rate of 10 and a latest rate of 20, the result is 10 + 0.3 * 10 = 13.
  m_rate = m_rate ? *m_rate + kNewShare * (latest - *m_rate) : latest;
  m_bytes = bytes;
  m_seconds = seconds;
}

std::string ProgressLine(const std::string& name, uint64_t bytes, std::optional<uint64_t> total, double seconds,
                         std::optional<double> rate) {
  std::string line = name + "  ";
  if (total && *total > 0) {
    // The cap keeps the filled part within the bar's width; without it the count of dashes below
    // could turn negative. For 15 of 30 MiB the fraction is 0.5, which gives 12 of 24 marks and
    // 50%.
    const double fraction = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(*total));
    const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]  ";
    line += std::to_string(static_cast<int>(fraction * 100 + 0.5)) + "%  ";
    line += BytesText(bytes) + " of " + BytesText(*total);
  } else {
    line += BytesText(bytes);
  }
  const double perSecond =
      rate ? *rate : seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0;
  const std::string rateText = rate ? BytesText(static_cast<uint64_t>(*rate)) + "/s" : Rate(bytes, seconds);
  if (!rateText.empty()) line += "  " + rateText;
  // The line ends with the time taken when complete, with the time left when that can be
  // estimated, and otherwise with the time spent. Requiring at least one byte per second keeps the
  // division away from zero; 15 MiB left at 7.5 MiB/s gives "0:02 left".
  if (total && *total > 0 && bytes >= *total) {
    line += "  done in " + Clock(seconds);
  } else if (total && *total > 0 && bytes > 0 && perSecond >= 1) {
    line += "  " + Clock(static_cast<double>(*total - bytes) / perSecond) + " left";
  } else {
    line += "  " + Clock(seconds);
  }
  return line;
}

TransferProgress::TransferProgress(const Console& console, std::string folder, CameraDevice* device)
    : m_console(console),
      m_folder(std::move(folder)),
      m_device(device),
      m_enabled(console.terminal && !console.json) {
  if (!m_enabled) return;
  std::error_code ec;
  // Has to run before the download starts: a temporary file already present here is ignored by
  // Poll from then on.
  for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) m_existing.insert(name);
  }
}

TransferProgress::~TransferProgress() { Stop(); }

void TransferProgress::Poll() {
  if (!m_enabled) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_overall && m_device != nullptr) {
    ULONGLONG arrived = 0;
    m_device->GetTransferProgressEx(&arrived, nullptr, nullptr);
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer earlier line would leave behind.
    m_console.out << '\r' << TerminalText(OverallLineLocked(arrived)) << "\033[K" << std::flush;
    m_lineShown = true;
    return;
  }
  const std::string name = TemporaryFileIn(m_folder, m_existing);
  if (name.empty()) {
    ClearLocked();
    // Forgetting the name makes a later file start with a fresh clock and rate, even when it has
    // the same name.
    m_current.clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  uint64_t bytes = FileSize(JoinPath(m_folder, name));
  // The device's count runs ahead of the file by the chunk in flight.
  std::optional<uint64_t> total;
  if (m_device != nullptr) {
    ULONGLONG arrived = 0, size = 0;
    m_device->GetTransferProgressEx(&arrived, nullptr, &size);
    // Without a size from the device, total stays empty and the line shows no bar.
    if (size > 0) {
      total = size;
      bytes = std::max<uint64_t>(bytes, arrived);
    }
  }
  if (name != m_current) {
    m_current = name;
    m_started = m_lastGrowth = now;
    m_lastBytes = bytes;
    // Starting from the bytes already present keeps them out of the first measured rate.
    m_rate.Reset(bytes, 0);
  } else if (bytes != m_lastBytes) {
    m_lastBytes = bytes;
    m_lastGrowth = now;
  } else if (now - m_lastGrowth > kStalled) {
    // A transfer that failed leaves its temporary file behind: not followed.
    m_existing.insert(name);
    m_current.clear();
    ClearLocked();
    return;
  }
  const double seconds = std::chrono::duration<double>(now - m_started).count();
  // Sampled before the threshold check, so a rate may already be known when the line first
  // appears.
  m_rate.Add(bytes, seconds);
  if (bytes < kProgressThreshold) return;
  const std::string stem = name.substr(0, name.size() - 4);
  m_console.out << '\r' << TerminalText(ProgressLine(stem, bytes, total, seconds, m_rate.Value())) << "\033[K"
                << std::flush;
  m_lineShown = true;
}

void TransferProgress::StartThread() {
  // A second call while a thread is still held does nothing; assigning over a joinable std::thread
  // would end the program.
  if (!m_enabled || m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] {
    while (!m_stop) {
      Poll();
      // Ten short sleeps instead of one long one let Stop get through after about 10 ms.
      for (int i = 0; i < 10 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

void TransferProgress::Stop() {
  m_stop = true;
  // Joined before the line is erased, so the thread cannot draw it again, and without holding
  // m_lock, which Poll needs in order to finish.
  if (m_thread.joinable()) m_thread.join();
  Clear();
}

void TransferProgress::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  ClearLocked();
}

void TransferProgress::Warn(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Erasing and warning under one lock keeps a redraw from slipping in between.
  ClearLocked();
  m_console.Warn(text);
}

void TransferProgress::ClearLocked() {
  if (!m_lineShown) return;
  m_console.out << "\r\033[K" << std::flush;
  m_lineShown = false;
}

void TransferProgress::Finished(const std::string& name, uint64_t bytes, double seconds) {
  if (!m_enabled || bytes < kProgressThreshold || m_overall) return;
  std::lock_guard<std::mutex> guard(m_lock);
  ClearLocked();
  // Passing the bytes as the total too gives a full bar and the "done in" ending.
  m_console.out << TerminalText(ProgressLine(name, bytes, bytes, seconds)) << '\n' << std::flush;
}

void TransferProgress::SetOverall(unsigned doneFiles, unsigned totalFiles, uint64_t doneBytes,
                                  uint64_t totalBytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only the first call sets the start time, so the elapsed time spans the whole run.
  if (!m_overall) m_overall = Overall{0, 0, 0, 0, std::chrono::steady_clock::now()};
  m_overall->doneFiles = doneFiles;
  m_overall->totalFiles = totalFiles;
  m_overall->doneBytes = doneBytes;
  m_overall->totalBytes = totalBytes;
}

void TransferProgress::FinishOverall() {
  if (!m_enabled) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_overall) return;
  ClearLocked();
  // Zero bytes in flight: the line shows the totals as SetOverall last left them.
  m_console.out << TerminalText(OverallLineLocked(0)) << '\n' << std::flush;
}

std::string TransferProgress::OverallLineLocked(uint64_t inFlight) const {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_overall->started).count();
  const std::string files = std::to_string(m_overall->doneFiles) + " of " + std::to_string(m_overall->totalFiles) +
                            " files";
  // No smoothed rate is passed, so the rate and the time left come from the average since the run
  // began. Callers check that m_overall is set.
  return ProgressLine(files, m_overall->doneBytes + inFlight, m_overall->totalBytes, seconds);
}

}  // namespace lumacord::cli
