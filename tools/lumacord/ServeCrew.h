// A fixed number of worker threads that take jobs only while one of them
// is free: a job that finds them all busy is refused at once, never queued,
// so that whoever offered it can answer "busy" without delay.
//
// Threads: any thread may offer jobs; Stop on the thread that owns the crew.
// A job's exception ends only that job.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumacord::cli {

class ServeCrew {
 public:
  explicit ServeCrew(unsigned threads);
  ~ServeCrew();
  ServeCrew(const ServeCrew&) = delete;
  ServeCrew& operator=(const ServeCrew&) = delete;

  // Starts `job` on a free thread (true), or refuses it: every thread is
  // busy, or the crew has stopped. `then` runs on the same thread once the
  // thread counts as free again, so whatever it lets others see (an answer
  // ended, a connection handed back) never finds the crew still busy with
  // the job.
  bool TryRun(std::function<void()> job, std::function<void()> then);
  // Refuses new jobs, waits for the running ones to end and ends the threads.
  void Stop();

 private:
  void Work();

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> m_jobs;
  unsigned m_free = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace lumacord::cli
