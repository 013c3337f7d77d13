// The benchmark families and the memory probes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "BenchHost.h"

namespace lumacord::bench {

void RegisterTransferBenchmarks();
void RegisterLatencyBenchmarks();
// The machine's thread-wake floor under the capture request spread.
void RegisterWakeFloorBenchmarks();
// PTP/IP against gphoto2 and a socket copy; lumacord-camsim is at `camsimPath`.
void SetCamsimPath(const std::string& path);
// The lumacord command, whose `config list` is measured against gphoto2's.
void SetCliPath(const std::string& path);
void RegisterPtpIpBenchmarks();
// Ends lumacord-camsim when it was started.
void StopCamsim();
// Each live-view size runs for `seconds` of frames.
void RegisterLiveViewBenchmarks(double seconds);

// Live view on a camera, switched without waiting out the camera's settle
// time (the switching's own sleeps run instantly; the idle sleep between
// frames keeps its real length once started). False when it failed.
bool StartLiveViewQuickly(BenchCamera& cam, uint32_t width, uint32_t height);
bool StopLiveViewQuickly(BenchCamera& cam);

// Times writing `size` bytes into a new file at `path` (which must not
// exist) in chunks of the transfer size; chunkBytes(offset, length) gives
// each chunk's bytes (NULL: they could not be had, and the run fails with
// `failure`). The file is removed after each iteration that succeeded.
void TimeChunkedFile(benchmark::State& state, const std::string& path, uint64_t size,
                     const std::function<const uint8_t*(uint64_t, size_t)>& chunkBytes, const char* failure);

// Child-process probes of whole-process resident memory; each prints one
// line of key=value pairs and returns the process's exit code.
int ProbeDownloadMemory(uint64_t objectSize);
int ProbeLiveViewMemory(double seconds, uint32_t width, uint32_t height);

}  // namespace lumacord::bench
