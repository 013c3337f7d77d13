#include "ServeCrew.h"

namespace lumacord::cli {

ServeCrew::ServeCrew(unsigned threads) {
  m_free = threads;
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

ServeCrew::~ServeCrew() { Stop(); }

bool ServeCrew::TryRun(std::function<void()> job, std::function<void()> then) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping || m_free == 0) return false;
    --m_free;
    m_jobs.emplace_back(std::move(job), std::move(then));
  }
  m_changed.notify_one();
  return true;
}

void ServeCrew::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
}

void ServeCrew::Work() {
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_changed.wait(guard, [&] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and nothing was taken before
    auto [job, then] = std::move(m_jobs.front());
    m_jobs.pop_front();
    guard.unlock();
    // A job's failure ends only the job; `then` tells its owner.
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    guard.lock();
    ++m_free;
    guard.unlock();
    then();
    then = nullptr;
    guard.lock();
  }
}

}  // namespace lumacord::cli
