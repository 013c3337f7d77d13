// Downloads through the whole stack against writing the same bytes to a file,
// and many cameras downloading and capturing at once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "lumacord/platform/Thread.h"
#include "sim/Content.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::bench {
namespace {

// One generated object per camera and size, made on first use.
uint32_t ObjectFor(BenchCamera& cam, uint64_t size) {
  static std::map<std::pair<const BenchCamera*, uint64_t>, uint32_t> objects;
  auto& handle = objects[{&cam, size}];
  if (handle == 0) handle = AddGeneratedObject(*cam.camera, size, "OBJ_" + std::to_string(size / kMiB) + "M.NEF");
  return handle;
}

std::string DownloadedPath(const BenchCamera& cam, uint64_t size) {
  return cam.folder + "/OBJ_" + std::to_string(size / kMiB) + "M.NEF";
}

void DownloadStack(benchmark::State& state, uint64_t size) {
  BenchHost& host = BenchHost::Instance();
  BenchCamera& cam = host.Camera(0);
  const uint32_t handle = ObjectFor(cam, size);
  EmptyFolder(cam.folder);
  bool verified = false;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const bool ok = host.Download(cam, handle);
    state.SetIterationTime(SecondsSince(start));
    if (!ok) {
      state.SkipWithError("the download failed");
      break;
    }
    if (!verified) {
      if (!FileHoldsGeneratedContent(DownloadedPath(cam, size), handle, size)) {
        state.SkipWithError("the downloaded file does not hold the object's bytes");
        break;
      }
      verified = true;
    }
    EmptyFolder(cam.folder);
    host.Pump();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// The limit: a new file in the same folder, written in chunks of the
// transfer size from one buffer, as the download writes it.
void DownloadLimit(benchmark::State& state, uint64_t size) {
  BenchCamera& cam = BenchHost::Instance().Camera(0);
  static std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kTransferChunk);
    sim::FillGeneratedContent(1, 0, bytes.data(), bytes.size());
    return bytes;
  }();
  EmptyFolder(cam.folder);
  TimeChunkedFile(
      state, cam.folder + "/limit.bin", size, [&](uint64_t, size_t) { return buffer.data(); },
      "writing the file failed");
}

// The floor under the whole stack with this camera: the file written as
// for the limit, plus what no library can spare here — the simulated camera
// producing each chunk (its own transaction, called directly) and the one
// copy the transfer procedure makes of a chunk, into the caller's buffer.
void DownloadFloor(benchmark::State& state, uint64_t size) {
  BenchCamera& cam = BenchHost::Instance().Camera(0);
  const uint32_t handle = ObjectFor(cam, size);
  std::vector<uint8_t> produced;
  std::vector<uint8_t> buffer(kTransferChunk);
  EmptyFolder(cam.folder);
  TimeChunkedFile(
      state, cam.folder + "/floor.bin", size,
      [&](uint64_t offset, size_t chunk) -> const uint8_t* {
        ptp::Request request{ptp::oc::GetPartialObject,
                             {handle, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk)}};
        ptp::Response response;
        if (cam.camera->Transact(request, ptp::DataPhase::DeviceToHost, nullptr, 0, produced, response) !=
                sim::Outcome::Responded ||
            response.code != ptp::rc::OK || produced.size() != chunk) {
          return nullptr;
        }
        std::memcpy(buffer.data(), produced.data(), chunk);
        return buffer.data();
      },
      "the camera or the file failed");
}

// Waits for the command each camera was posted; false when one failed.
bool WaitAll(const std::vector<BenchCamera*>& cams, const std::vector<ULONGLONG>& tickets) {
  bool ok = true;
  for (size_t i = 0; i < cams.size(); ++i) ok = BenchHost::Instance().Wait(*cams[i], tickets[i]) == 0 && ok;
  return ok;
}

// N cameras each download their own object at once: all posted, then all
// waited for.
void ManyDownload(benchmark::State& state, int count) {
  BenchHost& host = BenchHost::Instance();
  std::vector<BenchCamera*> cams = host.Cameras(static_cast<size_t>(count));
  std::vector<uint32_t> handles;
  for (BenchCamera* cam : cams) {
    handles.push_back(ObjectFor(*cam, kManyCameraObject));
    EmptyFolder(cam->folder);
  }
  std::vector<ULONGLONG> tickets(cams.size());
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    for (size_t i = 0; i < cams.size(); ++i) tickets[i] = host.PostDownload(*cams[i], handles[i]);
    const bool ok = WaitAll(cams, tickets);
    state.SetIterationTime(SecondsSince(start));
    if (!ok) {
      state.SkipWithError("a download failed");
      break;
    }
    for (BenchCamera* cam : cams) EmptyFolder(cam->folder);
    host.Pump();
  }
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(kManyCameraObject));
}

// The objects and card figures a camera had before the captures, to put
// back after each round so that the cards never fill.
struct CameraBefore {
  std::vector<uint32_t> handles;
  std::optional<ptp::StorageInfo> slot1;
};

// The first-to-last spread of the capture request's arrival at the cameras,
// in milliseconds, from their traces (cleared before the capture); negative
// when a camera has no capture request in its trace.
double CaptureSpreadMs(const std::vector<BenchCamera*>& cams) {
  std::optional<SteadyClock::time_point> first, last;
  for (BenchCamera* cam : cams) {
    std::optional<SteadyClock::time_point> arrived;
    for (const sim::TraceEntry& entry : cam->camera->Trace()) {
      if (entry.code == ptp::PTP_OC_CAPTURE_IN_MEDIA) {
        arrived = entry.received;
        break;
      }
    }
    if (!arrived) return -1;
    if (!first || *arrived < *first) first = arrived;
    if (!last || *arrived > *last) last = arrived;
  }
  if (!first) return -1;
  return std::chrono::duration<double, std::milli>(*last - *first).count();
}

// TakePicture(DWORD) with N cameras in the manager: every completion event
// reset, the command posted to every camera, then every camera waited for.
// Also the spread of the capture request's arrival at the cameras.
void ManyCapture(benchmark::State& state, int count) {
  BenchHost& host = BenchHost::Instance();
  std::vector<BenchCamera*> cams = host.OnlyCameras(static_cast<size_t>(count));
  std::vector<CameraBefore> before;
  for (BenchCamera* cam : cams) before.push_back({cam->camera->ObjectHandles(), cam->camera->StorageInfo(1)});
  std::vector<double> spreads;
  for (auto _ : state) {
    if (host.CamerasInManager() != cams.size()) {
      state.SkipWithError("other cameras joined the manager");
      break;
    }
    for (BenchCamera* cam : cams) cam->camera->ClearTrace();
    const size_t imagesBefore = BenchHost::ImagesAdded();
    const auto start = SteadyClock::now();
    const int ok = host.Manager().TakePicture(DWORD{60000});
    state.SetIterationTime(SecondsSince(start));
    if (ok != 1) {
      state.SkipWithError("a capture failed");
      break;
    }
    const double spread = CaptureSpreadMs(cams);
    if (spread < 0) {
      state.SkipWithError("a camera received no capture request");
      break;
    }
    spreads.push_back(spread);
    // Each capture is followed by its object-added work on the device
    // thread (the event list, the new object's information) and a
    // notification; the next round starts once every camera is done.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
    while (BenchHost::ImagesAdded() < imagesBefore + cams.size() && SteadyClock::now() < deadline) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      host.Pump();
    }
    for (size_t i = 0; i < cams.size(); ++i) {
      for (uint32_t handle : cams[i]->camera->ObjectHandles()) {
        const auto& kept = before[i].handles;
        if (std::find(kept.begin(), kept.end(), handle) == kept.end()) cams[i]->camera->RemoveObject(handle);
      }
      if (before[i].slot1) cams[i]->camera->SetStorageInfo(1, *before[i].slot1);
    }
  }
  state.counters["spread_p50_ms"] = Percentile(spreads, 50);
  state.counters["spread_p90_ms"] = Percentile(spreads, 90);
  state.counters["spread_max_ms"] = Percentile(spreads, 100);
}

}  // namespace

void TimeChunkedFile(benchmark::State& state, const std::string& path, uint64_t size,
                     const std::function<const uint8_t*(uint64_t, size_t)>& chunkBytes, const char* failure) {
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (uint64_t done = 0; ok && done < size;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kTransferChunk, size - done));
      const uint8_t* bytes = chunkBytes(done, chunk);
      ok = bytes != nullptr && WriteAll(fd, bytes, chunk);
      done += chunk;
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    state.SetIterationTime(SecondsSince(start));
    if (!ok) {
      state.SkipWithError(failure);
      break;
    }
    ::unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void RegisterTransferBenchmarks() {
  for (const auto& size : DownloadSizes()) {
    const double minTime = size.bytes >= 100 * kMiB ? 2.0 : 0.5;
    benchmark::RegisterBenchmark(DownloadStackName(size).c_str(), DownloadStack, size.bytes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime);
    benchmark::RegisterBenchmark(DownloadLimitName(size).c_str(), DownloadLimit, size.bytes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime);
    benchmark::RegisterBenchmark(DownloadFloorName(size).c_str(), DownloadFloor, size.bytes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime);
  }
  for (int count : CameraCounts()) {
    benchmark::RegisterBenchmark(ManyDownloadName(count).c_str(), ManyDownload, count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  for (int count : CaptureCameraCounts()) {
    benchmark::RegisterBenchmark(ManyCaptureName(count).c_str(), ManyCapture, count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

}  // namespace lumacord::bench
