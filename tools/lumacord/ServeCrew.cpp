#include "ServeCrew.h"

namespace lumacord::cli {

ServeCrew::ServeCrew(unsigned threads) {
  m_free = threads;
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

ServeCrew::~ServeCrew() { Stop(); }

bool ServeCrew::TryRun(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping || m_free == 0) return false;
    --m_free;
    m_jobs.push_back(std::move(job));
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
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    guard.unlock();
    try {
      job();
    } catch (...) {
      // The job's connection is ended by whoever owns it; the thread goes on.
    }
    job = nullptr;
    guard.lock();
    ++m_free;
  }
}

}  // namespace lumacord::cli
