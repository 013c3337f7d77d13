// A thread that runs posted tasks one at a time in posting order; the
// portable-device layer and the backends deliver events on such threads so
// that no callback runs on a thread that called into them.
#pragma once

#include <functional>
#include <memory>

namespace lumacord::transport {

class SerialTaskThread {
 public:
  SerialTaskThread();
  // Stop()s.
  ~SerialTaskThread();
  SerialTaskThread(const SerialTaskThread&) = delete;
  SerialTaskThread& operator=(const SerialTaskThread&) = delete;

  // Queues a task; the thread starts with the first one. False (the task is
  // destroyed unrun) after Stop.
  bool Post(std::function<void()> task);
  // Discards the queued tasks, waits for the running one to finish and ends
  // the thread; called from a task, it does not wait (the thread ends after
  // that task). Idempotent; any thread.
  void Stop();
  // True on this object's thread.
  bool IsCurrent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumacord::transport
