// Whole-process resident memory, each probe in a process of its own: while
// one object is downloaded, and while live view runs.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::bench {
namespace {

// Samples the resident set on its own thread.
class ResidentSampler {
 public:
  // Sampling starts as soon as the object is built. The thread captures `this`, so the object must
  // stay in place until Stop() has joined the thread.
  explicit ResidentSampler(std::chrono::milliseconds every)
      : m_thread([this, every] {
          // The flag is read once per period, so Stop() can block for about `every` while the
          // thread finishes its sleep.
          while (!m_stop.load()) {
            const int64_t now = ResidentKiB();
            int64_t peak = m_peak.load();
            // A failed exchange reloads `peak`, so the loop ends once `now` is stored or a value
            // at least as high is there.
            while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
            }
            {
              std::lock_guard<std::mutex> guard(m_lock);
              m_samples.emplace_back(SecondsSince(m_start), static_cast<double>(now));
            }
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~ResidentSampler() { Stop(); }
  // May be called repeatedly: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing more.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int64_t Peak() const { return m_peak.load(); }
  // Least-squares growth of the samples of the run's second half, in KiB
  // per minute (the first half includes the allocator's warming up).
  double SecondHalfGrowthPerMinute() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_samples.size() < 4) return 0;
    // Times count from m_start, so half the last sample's time splits the run: with samples at 0,
    // 1, 2 and 3 s, `half` is 1.5 and the last two are kept.
    const double half = m_samples.back().first / 2;
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    for (const auto& [t, r] : m_samples) {
      if (t < half) continue;
      n += 1, st += t, sr += r, stt += t * t, str += t * r;
    }
    const double denominator = n * stt - st * st;
    // Slope in KiB per second, times 60. Samples (2 s, 1000) and (3 s, 1010) give (2 * 5030 - 5 *
    // 2010) / (2 * 13 - 25) = 10, so 600 per minute. A zero denominator means that the times do
    // not differ, and the result is 0.
    return n >= 2 && denominator > 0 ? (n * str - st * sr) / denominator * 60.0 : 0;
  }

 private:
  SteadyClock::time_point m_start = SteadyClock::now();
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_peak{0};
  mutable std::mutex m_lock;
  // Seconds since m_start and resident KiB, in time order; guarded by m_lock.
  std::vector<std::pair<double, double>> m_samples;
  // Declared last because members are initialised in this order: the thread uses all the others as
  // soon as it starts.
  std::thread m_thread;
};

}  // namespace

int ProbeDownloadMemory(uint64_t objectSize) {
  BenchHost& host = BenchHost::Instance();
  BenchCamera& cam = host.Camera(0);
  const uint32_t handle = AddGeneratedObject(*cam.camera, objectSize, "MEMORY.NEF");
  EmptyFolder(cam.folder);
  // Read after the object is added, so the baseline includes that cost, but before the sampler
  // exists, so its thread and samples count towards the peak.
  const int64_t baseline = ResidentKiB();
  ResidentSampler sampler(std::chrono::milliseconds(5));
  const auto start = SteadyClock::now();
  const bool downloaded = host.Download(cam, handle);
  const double seconds = SecondsSince(start);
  sampler.Stop();
  const int64_t end = ResidentKiB();
  const bool ok = downloaded && FileSize(cam.folder + "/MEMORY.NEF") == static_cast<int64_t>(objectSize);
  EmptyFolder(cam.folder);
  std::printf("ok=%d baseline_kib=%lld peak_kib=%lld hwm_kib=%lld end_kib=%lld seconds=%.3f\n", ok ? 1 : 0,
              static_cast<long long>(baseline), static_cast<long long>(sampler.Peak()),
              static_cast<long long>(PeakResidentKiB()), static_cast<long long>(end), seconds);
  BenchHost::Shutdown();
  return ok ? 0 : 1;
}

int ProbeLiveViewMemory(double seconds, uint32_t width, uint32_t height) {
  BenchHost& host = BenchHost::Instance();
  BenchCamera& cam = host.Camera(0);
  if (!StartLiveViewQuickly(cam, width, height)) {
    std::printf("ok=0\n");
    return 1;
  }
  // The first frames settle the allocator; the run is measured from then on.
  Sleep(1000);
  const uint32_t framesBefore = cam.camera->LiveViewFrameCounter();
  const int64_t baseline = ResidentKiB();
  // Filled with zeros here, after the baseline but before sampling starts, so it raises the peak
  // without appearing as growth.
  std::vector<BYTE> frame(kFrameCapacity);
  size_t copies = 0;
  {
    ResidentSampler sampler(std::chrono::milliseconds(250));
    const auto start = SteadyClock::now();
    while (SecondsSince(start) < seconds) {
      UINT length = 0;
      if (host.Manager().GetLiveViewImageData(cam.deviceId.c_str(), frame.data(), static_cast<UINT>(frame.size()),
                                              &length)) {
        ++copies;
      }
      // The simulator records every transaction in its trace; emptied here,
      // so that what grows is the library's.
      cam.camera->ClearTrace();
      Sleep(33);
      host.Pump();
    }
    sampler.Stop();
    // Read while live view is still running, so its buffers are included.
    const int64_t end = ResidentKiB();
    const uint32_t frames = cam.camera->LiveViewFrameCounter() - framesBefore;
    std::printf(
        "ok=1 baseline_kib=%lld peak_kib=%lld end_kib=%lld growth_kib_per_min=%.1f seconds=%.1f "
        "frames=%u host_copies=%zu\n",
        static_cast<long long>(baseline), static_cast<long long>(sampler.Peak()), static_cast<long long>(end),
        sampler.SecondHalfGrowthPerMinute(), seconds, frames, copies);
  }
  StopLiveViewQuickly(cam);
  BenchHost::Shutdown();
  return 0;
}

}  // namespace lumacord::bench
