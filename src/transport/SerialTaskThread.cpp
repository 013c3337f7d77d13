#include "transport/SerialTaskThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace lumacord::transport {

// Shared with the thread, so that a thread left to finish on its own (Stop
// from a task) never touches a destroyed owner.
struct SerialTaskThread::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::thread thread;
  std::thread::id threadId;
  bool started = false;
  bool stopping = false;

  static void Run(const std::shared_ptr<State>& self) {
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->stopping || !self->tasks.empty(); });
      if (self->stopping) return;
      std::function<void()> task = std::move(self->tasks.front());
      self->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // destroyed outside the lock: it may hold references whose release calls back
      lock.lock();
    }
  }
};

SerialTaskThread::SerialTaskThread() : state_(std::make_shared<State>()) {}

SerialTaskThread::~SerialTaskThread() { Stop(); }

bool SerialTaskThread::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (state_->stopping) return false;
  state_->tasks.push_back(std::move(task));
  if (!state_->started) {
    state_->started = true;
    std::shared_ptr<State> state = state_;
    state_->thread = std::thread([state] { State::Run(state); });
    state_->threadId = state_->thread.get_id();
  }
  state_->wake.notify_one();
  return true;
}

void SerialTaskThread::Stop() {
  std::deque<std::function<void()>> discarded;
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->stopping = true;
    discarded.swap(state_->tasks);
    thread = std::move(state_->thread);
    state_->wake.notify_all();
  }
  discarded.clear();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // called from a task: the thread ends once that task returns
  } else {
    thread.join();
  }
}

bool SerialTaskThread::IsCurrent() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->started && state_->threadId == std::this_thread::get_id();
}

}  // namespace lumacord::transport
