#include "ServeHostTasks.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace lumacord::cli {

HostTasks::HostTasks() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_wakeFd < 0) throw std::runtime_error("no event descriptor for the host thread's tasks");
}

HostTasks::~HostTasks() {
  Close();
  close(m_wakeFd);
}

void HostTasks::Run(std::function<void()> task) {
  std::packaged_task<void()> packaged(std::move(task));
  std::future<void> done = packaged.get_future();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) throw HostStopping();
    m_waiting.push_back(std::move(packaged));
  }
  const uint64_t one = 1;
  (void)!write(m_wakeFd, &one, sizeof one);
  try {
    done.get();
  } catch (const std::future_error&) {
    // Dropped unrun by Close.
    throw HostStopping();
  }
}

void HostTasks::RunPending() {
  uint64_t count = 0;
  (void)!read(m_wakeFd, &count, sizeof count);
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_closed || m_waiting.empty()) return;
      task = std::move(m_waiting.front());
      m_waiting.pop_front();
    }
    task();
  }
}

void HostTasks::Close() {
  std::deque<std::packaged_task<void()>> dropped;
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  dropped.swap(m_waiting);
  // The unrun tasks are destroyed after the lock is released (dropped
  // outlives guard): each caller's Run ends with a broken promise.
}

}  // namespace lumacord::cli
