// Work that other threads hand to the host thread, which alone may call the
// camera manager.
//
// A thread calls Run(task) and is blocked until the host thread has run the
// task (RunPending, between its other work). A CommandError the task throws
// is thrown again in Run (a copy of its fields: no exception object crosses
// threads), and any other exception as CommandError(kExitFailed). Fd() is
// readable while tasks wait, so the host thread's poll() wakes up for them.
// Once Close has been called, waiting and new tasks are not run and their
// Run throws HostStopping.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <stdexcept>

namespace lumacord::cli {

class HostStopping : public std::runtime_error {
 public:
  HostStopping() : std::runtime_error("the server is stopping") {}
};

class HostTasks {
 public:
  HostTasks();
  ~HostTasks();
  HostTasks(const HostTasks&) = delete;
  HostTasks& operator=(const HostTasks&) = delete;

  // Any thread except the host thread (it would wait for itself).
  void Run(std::function<void()> task);

  // Host thread.
  int Fd() const { return m_wakeFd; }
  void RunPending();
  void Close();

 private:
  struct Task;

  std::mutex m_lock;
  std::condition_variable m_finished;
  std::deque<std::shared_ptr<Task>> m_waiting;
  bool m_closed = false;
  int m_wakeFd = -1;
};

}  // namespace lumacord::cli
