// Live view: frames per second and the time per frame outside the 35 ms idle
// sleep, against the ceiling the sleep sets with the camera's own time per
// frame (1000 / (35 + camera ms)).
#include <atomic>
#include <memory>
#include <thread>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::bench {
namespace {

using lumacord::platform::Clock;
using lumacord::platform::ScopedFastClock;

// The moments the device thread began its idle sleeps, one per fetched frame.
// The observer may still be running on a device thread when the recorder is
// replaced and goes (the clock keeps the observer alive for a call in
// progress, not what it points to), so what it writes is shared with it.
class SleepRecorder {
 public:
  explicit SleepRecorder(DWORD threadId) : m_times(std::make_shared<Times>(threadId)) {
    m_previous = Clock::SetSleepObserver([times = m_times](DWORD ms) {
      if (ms != CAMERA_IDLE_POLL_PAUSE_MS || GetCurrentThreadId() != times->threadId) return;
      const size_t i = times->count.load(std::memory_order_relaxed);
      if (i < times->at.size()) times->at[i] = SteadyClock::now();
      times->count.store(i + 1, std::memory_order_release);
    });
  }
  ~SleepRecorder() { Clock::SetSleepObserver(std::move(m_previous)); }
  // The mean time from one sleep's start to the next, over those recorded.
  double MeanPeriodMs() const {
    const size_t n = std::min(Count(), m_times->at.size());
    if (n < 2) return 0;
    return std::chrono::duration<double, std::milli>(m_times->at[n - 1] - m_times->at[0]).count() /
           static_cast<double>(n - 1);
  }
  size_t Count() const { return m_times->count.load(std::memory_order_acquire); }

 private:
  struct Times {
    explicit Times(DWORD id) : threadId(id), at(1 << 16) {}
    const DWORD threadId;
    std::vector<SteadyClock::time_point> at;
    std::atomic<size_t> count{0};
  };
  std::shared_ptr<Times> m_times;
  Clock::SleepObserver m_previous;
};

void LiveView(benchmark::State& state, LiveViewSize size, double seconds) {
  BenchHost& host = BenchHost::Instance();
  BenchCamera& cam = host.Camera(0);
  if (!StartLiveViewQuickly(cam, size.width, size.height)) {
    state.SkipWithError("live view did not start");
    return;
  }
  std::vector<BYTE> frame(kFrameCapacity);
  size_t copies = 0, bad = 0;
  double fps = 0, period = 0;
  size_t frames = 0;
  for (auto _ : state) {
    // Let the idle loop settle into its rhythm before recording.
    Sleep(200);
    SleepRecorder recorder(cam.device->m_nThreadID);
    const auto start = SteadyClock::now();
    // The host reads the newest frame as a viewer would, 50 times a second.
    while (SecondsSince(start) < seconds) {
      UINT length = 0;
      if (host.Manager().GetLiveViewImageData(cam.deviceId.c_str(), frame.data(), static_cast<UINT>(frame.size()),
                                              &length)) {
        ++copies;
        if (length < 2 || frame[0] != 0xFF || frame[1] != 0xD8) ++bad;
      }
      Sleep(20);
      host.Pump();
    }
    state.SetIterationTime(SecondsSince(start));
    period = recorder.MeanPeriodMs();
    frames = recorder.Count();
    fps = period > 0 ? 1000.0 / period : 0;
  }
  StopLiveViewQuickly(cam);
  if (bad != 0) state.SkipWithError("the host copied a frame that is not a JPEG");
  state.counters["fps"] = fps;
  state.counters["period_ms"] = period;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["host_copies"] = static_cast<double>(copies);
}

// The camera's own time for one frame: the live-view request straight into
// a simulated camera, no library between.
void CameraFrame(benchmark::State& state, LiveViewSize size) {
  auto camera = sim::Camera::Create("VARKO P5313");
  camera->SetLiveViewSize(size.width, size.height);
  std::vector<uint8_t> data;
  ptp::Response response;
  camera->Transact({ptp::oc::OpenSession, {1}}, ptp::DataPhase::None, nullptr, 0, data, response);
  camera->Transact({ptp::PTP_OC_START_LIVE_VIEW, {}}, ptp::DataPhase::None, nullptr, 0, data, response);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    camera->Transact({ptp::PTP_OC_GET_LIVE_VIEW_IMAGE, {}}, ptp::DataPhase::DeviceToHost, nullptr, 0, data, response);
    samples.push_back(SecondsSince(start) * 1e6);
    if (response.code != ptp::rc::OK) {
      state.SkipWithError("the camera refused a frame");
      break;
    }
    if ((samples.size() & 1023) == 0) camera->ClearTrace();
  }
  state.counters["p50_us"] = Percentile(samples, 50);
  state.counters["frame_bytes"] = static_cast<double>(data.size());
}

// What a 35 ms sleep really takes on this machine.
void IdleSleep(benchmark::State& state) {
  for (auto _ : state) Sleep(CAMERA_IDLE_POLL_PAUSE_MS);
}

}  // namespace

bool StartLiveViewQuickly(BenchCamera& cam, uint32_t width, uint32_t height) {
  cam.camera->SetLiveViewSize(width, height);
  ScopedFastClock fast;  // the settle time and the busy wait pass at once
  return BenchHost::Instance().Manager().LiveView(cam.deviceId.c_str(), 1) == 1 && cam.device->IsLiveViewRunning();
}

bool StopLiveViewQuickly(BenchCamera& cam) {
  ScopedFastClock fast;
  return BenchHost::Instance().Manager().LiveView(cam.deviceId.c_str(), 0) == 1;
}

void RegisterLiveViewBenchmarks(double seconds) {
  benchmark::RegisterBenchmark(kSleepName, IdleSleep)->Unit(benchmark::kMillisecond)->Iterations(30);
  for (const auto& size : LiveViewSizes()) {
    benchmark::RegisterBenchmark(LiveViewName(size).c_str(), LiveView, size, seconds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
    benchmark::RegisterBenchmark(LiveViewCameraName(size).c_str(), CameraFrame, size)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

}  // namespace lumacord::bench
