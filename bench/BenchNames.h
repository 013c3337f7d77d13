// The names the benchmarks are registered under, shared by the benchmarks
// and the table that pairs them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lumacord::bench {

constexpr uint64_t kMiB = 1ull << 20;
// The largest chunk of one GetPartialObject, and the transfer buffer's size.
constexpr uint64_t kTransferChunk = 0xF00000;

struct TransferSize {
  const char* label;
  uint64_t bytes;
};
inline const std::vector<TransferSize>& DownloadSizes() {
  static const std::vector<TransferSize> sizes = {{"1MiB", kMiB}, {"25MiB", 25 * kMiB}, {"400MiB", 400 * kMiB}};
  return sizes;
}
// The object every camera downloads when many download at once.
constexpr uint64_t kManyCameraObject = 25 * kMiB;
inline const std::vector<int>& CameraCounts() {
  static const std::vector<int> counts = {1, 2, 4, 8, 32};
  return counts;
}

struct LiveViewSize {
  const char* label;
  uint32_t width, height;
};
inline const std::vector<LiveViewSize>& LiveViewSizes() {
  static const std::vector<LiveViewSize> sizes = {{"640x424", 640, 424}, {"1024x680", 1024, 680}};
  return sizes;
}
// Room for any live-view frame the host copies out.
constexpr uint32_t kFrameCapacity = 1 << 20;
// The idle pause between two live-view fetches.
constexpr double kIdleSleepMs = 35.0;

inline std::string DownloadStackName(const TransferSize& s) { return std::string("download/stack/") + s.label; }
inline std::string DownloadLimitName(const TransferSize& s) { return std::string("download/limit/") + s.label; }
inline std::string DownloadFloorName(const TransferSize& s) { return std::string("download/floor/") + s.label; }

inline const char* kHopName = "latency/hop";
inline const char* kBatteryName = "latency/battery";
inline const char* kExposureName = "latency/exposure";
inline std::string CameraOwnName(const std::string& command) { return command + "/camera"; }

inline std::string LiveViewName(const LiveViewSize& s) { return std::string("liveview/") + s.label; }
inline std::string LiveViewCameraName(const LiveViewSize& s) { return LiveViewName(s) + "/camera"; }
inline const char* kSleepName = "liveview/sleep35";

// The capture spread (first to last arrival of the capture request at the
// cameras) is shown for these counts of ManyCaptureName; the goal is for
// the largest. One camera per core of this machine (at most 32) is among
// them: up to there no capture waits for a CPU that an earlier camera's
// work holds.
inline const std::vector<int>& SpreadCameraCounts() {
  static const std::vector<int> counts = [] {
    std::vector<int> c = {2, 8, 32};
    const int cores = std::min(32, static_cast<int>(std::thread::hardware_concurrency()));
    if (cores > 0 && std::find(c.begin(), c.end(), cores) == c.end()) {
      c.insert(std::upper_bound(c.begin(), c.end(), cores), cores);
    }
    return c;
  }();
  return counts;
}
// The counts ManyCaptureName runs for: those of the many-camera downloads
// and those of the spread.
inline std::vector<int> CaptureCameraCounts() {
  std::vector<int> c = CameraCounts();
  for (int n : SpreadCameraCounts()) {
    if (std::find(c.begin(), c.end(), n) == c.end()) c.push_back(n);
  }
  std::sort(c.begin(), c.end());
  return c;
}
constexpr double kSpreadGoalMs = 0.5;
inline std::string ManyDownloadName(int cameras) { return "cameras/download/" + std::to_string(cameras); }
inline std::string ManyCaptureName(int cameras) { return "cameras/capture/" + std::to_string(cameras); }
// The spread of waking that many plain sleeping threads: the machine's floor
// under the capture request spread (a filter for the captures takes it too).
inline std::string WakeFloorName(int threads) { return "cameras/capture/wake-floor/" + std::to_string(threads); }

// PTP/IP on loopback: one object from lumacord-camsim.
constexpr uint64_t kPtpIpObject = 100 * kMiB;
inline const char* kPtpIpLumacordName = "ptpip/lumacord";
inline const char* kPtpIpGphoto2Name = "ptpip/gphoto2";
inline const char* kPtpIpGphoto2SessionName = "ptpip/gphoto2-session";
inline const char* kPtpIpSocketName = "ptpip/socket";
inline const char* kPtpIpSocketFileName = "ptpip/socket+file";
inline const char* kPtpIpFloorName = "ptpip/floor";
// Every setting of the same server: the lumacord command and gphoto2 as
// processes, and the library's reads alone.
inline const char* kConfigListLumacordName = "ptpip/config-list/lumacord";
inline const char* kConfigListStackName = "ptpip/config-list/stack";
inline const char* kConfigListGphoto2Name = "ptpip/config-list/gphoto2";
// A card of many pictures listed, and a card of a few hundred fetched whole,
// by the lumacord command (files list, files get-all) and by gphoto2
// (--list-files, --get-all-files), as processes against one server.
constexpr unsigned kCardListObjects = 10000;
constexpr unsigned kCardGetObjects = 200;
inline const char* kCardListLumacordName = "ptpip/card-list-10000/lumacord";
inline const char* kCardListGphoto2Name = "ptpip/card-list-10000/gphoto2";
inline const char* kCardGetLumacordName = "ptpip/card-get-200/lumacord";
inline const char* kCardGetGphoto2Name = "ptpip/card-get-200/gphoto2";

// Measured in child processes (whole-process resident memory).
inline const char* kMemorySmallName = "memory/download/100MiB";
inline const char* kMemoryLargeName = "memory/download/2GiB";
constexpr uint64_t kMemorySmallObject = 100 * kMiB;
constexpr uint64_t kMemoryLargeObject = 2048 * kMiB;
inline const char* kMemoryLiveViewName = "memory/liveview";

}  // namespace lumacord::bench
