#include "ServeHostTasks.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "ExitCodes.h"

namespace lumacord::cli {

struct HostTasks::Task {
  std::function<void()> work;
  bool finished = false;  // run, or dropped unrun by Close
  bool ran = false;
  // What the work threw, as plain values.
  bool failed = false;
  int exitCode = kExitOk;
  std::string message;
  std::string deviceId;
  DWORD errorCode = 0;
};

HostTasks::HostTasks() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_wakeFd < 0) throw std::runtime_error("no event descriptor for the host thread's tasks");
}

HostTasks::~HostTasks() {
  Close();
  close(m_wakeFd);
}

void HostTasks::Run(std::function<void()> work) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  std::unique_lock<std::mutex> guard(m_lock);
  if (m_closed) throw HostStopping();
  m_waiting.push_back(task);
  const uint64_t one = 1;
  (void)!write(m_wakeFd, &one, sizeof one);
  m_finished.wait(guard, [&] { return task->finished; });
  if (!task->ran) throw HostStopping();
  if (task->failed) throw CommandError(task->exitCode, task->message, task->deviceId, task->errorCode);
}

void HostTasks::RunPending() {
  uint64_t count = 0;
  (void)!read(m_wakeFd, &count, sizeof count);
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_closed || m_waiting.empty()) return;
      task = m_waiting.front();
      m_waiting.pop_front();
    }
    bool failed = true;
    int exitCode = kExitFailed;
    std::string message, deviceId;
    DWORD errorCode = 0;
    try {
      task->work();
      failed = false;
    } catch (const CommandError& error) {
      exitCode = error.ExitCode();
      message = error.what();
      deviceId = error.DeviceId();
      errorCode = error.ErrorCode();
    } catch (const std::exception& error) {
      message = std::string("unexpected failure: ") + error.what();
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      task->ran = true;
      task->failed = failed;
      task->exitCode = exitCode;
      task->message = std::move(message);
      task->deviceId = std::move(deviceId);
      task->errorCode = errorCode;
      task->finished = true;
    }
    m_finished.notify_all();
  }
}

void HostTasks::Close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    for (const std::shared_ptr<Task>& task : m_waiting) task->finished = true;
    m_waiting.clear();
  }
  m_finished.notify_all();
}

}  // namespace lumacord::cli
