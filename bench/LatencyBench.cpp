// Command latency: the host's round trip for GetBatteryStatus and
// GetExposureInfo, against the bare post-and-complete hop between two
// threads through the platform layer and against the camera's own time for
// the same transactions.
#include <optional>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"

namespace lumacord::bench {
namespace {

// A platform thread that completes every message posted to it by setting an
// event: the hop every command makes, with no work in between.
class HopThread : public CWinThread {
 public:
  explicit HopThread(HANDLE done) : m_done(done) { m_bAutoDelete = FALSE; }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd == nullptr && msg->message == Message()) {
      SetEvent(m_done);
      return TRUE;
    }
    return CWinThread::PreTranslateMessage(msg);
  }
  static UINT Message() {
    static const UINT id = RegisterWindowMessageA("LumacordBenchHop");
    return id;
  }

 private:
  HANDLE m_done;
};

void SetLatencyCounters(benchmark::State& state, std::vector<double>& samplesUs) {
  state.counters["p50_us"] = Percentile(samplesUs, 50);
  state.counters["p99_us"] = Percentile(samplesUs, 99);
}

void Hop(benchmark::State& state) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HopThread thread(done);
  thread.CreateThread(CREATE_SUSPENDED);
  thread.ResumeThread();
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    ResetEvent(done);
    PostThreadMessageA(thread.m_nThreadID, HopThread::Message(), 0, 0);
    WaitForSingleObject(done, INFINITE);
    samples.push_back(SecondsSince(start) * 1e6);
  }
  PostThreadMessageA(thread.m_nThreadID, WM_QUIT, 0, 0);
  WaitForSingleObject(thread.m_hThread, INFINITE);
  CloseHandle(done);
  SetLatencyCounters(state, samples);
}

// One call of the manager's method for the command: true when it succeeded.
bool CallCommand(BenchCamera& cam, WPARAM command) {
  CameraManager& manager = BenchHost::Instance().Manager();
  if (command == CMD_GET_BATTERY_STATUS) {
    BYTE level = 0, external = 0;
    return manager.GetBatteryStatus(cam.deviceId.c_str(), &level, &external) == 1;
  }
  _STRUCT_EXPOSURE_INFO info{};
  return manager.GetExposureInfo(cam.deviceId.c_str(), &info) == 1;
}

// The transactions one call makes, from the camera's trace; nothing when
// the command failed.
std::optional<std::vector<sim::TraceEntry>> TraceOfOneCommand(BenchCamera& cam, WPARAM command) {
  cam.camera->ClearTrace();
  const bool ok = CallCommand(cam, command);
  std::vector<sim::TraceEntry> trace = cam.camera->Trace();
  cam.camera->ClearTrace();
  if (!ok) return std::nullopt;
  return trace;
}

void Command(benchmark::State& state, WPARAM command) {
  BenchHost& host = BenchHost::Instance();
  BenchCamera& cam = host.Camera(0);
  const auto trace = TraceOfOneCommand(cam, command);
  if (!trace) {
    state.SkipWithError("the command failed");
    return;
  }
  const double transactions = static_cast<double>(trace->size());
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const bool ok = CallCommand(cam, command);
    samples.push_back(SecondsSince(start) * 1e6);
    if (!ok) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  cam.camera->ClearTrace();
  host.Pump();
  SetLatencyCounters(state, samples);
  state.counters["transactions"] = transactions;
}

// The camera's own time: the transactions one command made, replayed
// straight into a simulated camera of the same model (no library between).
void CameraOwn(benchmark::State& state, WPARAM command) {
  BenchCamera& cam = BenchHost::Instance().Camera(0);
  const auto recorded = TraceOfOneCommand(cam, command);
  if (!recorded) {
    state.SkipWithError("the command failed");
    return;
  }
  const std::vector<sim::TraceEntry>& trace = *recorded;
  auto replay = sim::Camera::Create(cam.camera->ModelString());
  std::vector<uint8_t> data;
  ptp::Response response;
  replay->Transact({ptp::oc::OpenSession, {1}}, ptp::DataPhase::None, nullptr, 0, data, response);
  std::vector<ptp::Request> requests;
  for (const auto& entry : trace) requests.push_back({entry.code, entry.params});
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    for (size_t i = 0; i < trace.size(); ++i) {
      replay->Transact(requests[i], trace[i].phase, trace[i].dataIn.data(), trace[i].dataIn.size(), data, response);
    }
    samples.push_back(SecondsSince(start) * 1e6);
    // The replayed camera keeps no trace that grows with the run.
    if ((samples.size() & 4095) == 0) replay->ClearTrace();
  }
  SetLatencyCounters(state, samples);
}

}  // namespace

void RegisterLatencyBenchmarks() {
  benchmark::RegisterBenchmark(kHopName, Hop)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
  for (const auto& [name, command] :
       {std::pair<const char*, WPARAM>{kBatteryName, CMD_GET_BATTERY_STATUS}, {kExposureName, CMD_GET_EXPOSURE_INFO}}) {
    benchmark::RegisterBenchmark(name, Command, command)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
    benchmark::RegisterBenchmark(CameraOwnName(name).c_str(), CameraOwn, command)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
  }
}

}  // namespace lumacord::bench
