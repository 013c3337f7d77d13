// The machine's own floor under the capture request spread: N plain
// threads, each asleep on a condition variable of its own (no lock shared
// between them, no library code), woken one after another by one thread.
// The first-to-last spread of the moments they run again is what any
// scheme that wakes N sleeping device threads pays on this machine before
// the first of them can send anything.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchNames.h"
#include "Benchmarks.h"

namespace lumacord::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Sleeper {
  std::mutex mutex;
  std::condition_variable wake;
  bool go = false;
  bool asleep = false;
  SteadyClock::time_point woke;
};

// Wakes `count` sleeping threads once; the spread of their waking in ms.
double WakeSpreadMs(int count) {
  std::vector<Sleeper> sleepers(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  threads.reserve(sleepers.size());
  for (Sleeper& s : sleepers) {
    threads.emplace_back([&s] {
      std::unique_lock lock(s.mutex);
      s.asleep = true;
      s.wake.notify_one();
      s.wake.wait(lock, [&s] { return s.go; });
      s.woke = SteadyClock::now();
    });
  }
  for (Sleeper& s : sleepers) {
    std::unique_lock lock(s.mutex);
    s.wake.wait(lock, [&s] { return s.asleep; });
  }
  // Long enough for every thread to have gone to sleep in the kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (Sleeper& s : sleepers) {
    std::lock_guard lock(s.mutex);
    s.go = true;
    s.wake.notify_one();
  }
  for (std::thread& t : threads) t.join();
  auto [first, last] = std::minmax_element(sleepers.begin(), sleepers.end(),
                                           [](const Sleeper& a, const Sleeper& b) { return a.woke < b.woke; });
  return std::chrono::duration<double, std::milli>(last->woke - first->woke).count();
}

void WakeFloor(benchmark::State& state, int count) {
  std::vector<double> spreads;
  for (auto _ : state) {
    const double spread = WakeSpreadMs(count);
    state.SetIterationTime(spread / 1e3);
    spreads.push_back(spread);
  }
  state.counters["spread_p50_ms"] = Percentile(spreads, 50);
  state.counters["spread_p90_ms"] = Percentile(spreads, 90);
  state.counters["spread_max_ms"] = Percentile(spreads, 100);
}

}  // namespace

void RegisterWakeFloorBenchmarks() {
  for (int count : SpreadCameraCounts()) {
    benchmark::RegisterBenchmark(WakeFloorName(count).c_str(), WakeFloor, count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(40);
  }
}

}  // namespace lumacord::bench
