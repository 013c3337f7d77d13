#include "transport/ptpip/backend/HandlerRelay.h"

#include <utility>

namespace lumacord::transport {

struct HandlerRelay::State {
  std::mutex mutex;
  std::condition_variable idle;
  std::function<void(const ptp::Event&)> onEvent;
  std::function<void()> onRemoved;
  bool calling = false;          // a handler runs now
  bool removed = false;          // a removal was posted
  bool removalReported = false;  // ... and handed to an onRemoved
  bool stopped = false;
};

HandlerRelay::HandlerRelay() : state_(std::make_shared<State>()) {}

HandlerRelay::~HandlerRelay() { Stop(); }

void HandlerRelay::Call(const std::shared_ptr<State>& state, const std::function<std::function<void()>()>& pick) {
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->stopped) return;
  std::function<void()> call = pick();
  if (!call) return;
  state->calling = true;
  lock.unlock();
  call();
  call = nullptr;
  lock.lock();
  state->calling = false;
  state->idle.notify_all();
}

void HandlerRelay::Set(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) {
  bool reportRemoval = false;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->stopped) return;
    state_->onEvent = std::move(onEvent);
    state_->onRemoved = std::move(onRemoved);
    if (!thread_.IsCurrent()) state_->idle.wait(lock, [&] { return !state_->calling; });
    reportRemoval = state_->removed && !state_->removalReported && state_->onRemoved;
  }
  if (reportRemoval) {
    state_->mutex.lock();
    state_->removed = false;  // PostRemoval marks it again and queues the report
    state_->mutex.unlock();
    PostRemoval();
  }
}

void HandlerRelay::PostEvent(const ptp::Event& event) {
  std::weak_ptr<State> weak = state_;
  thread_.Post([weak, event] {
    if (auto state = weak.lock()) {
      Call(state, [&]() -> std::function<void()> {
        if (!state->onEvent || state->removalReported) return {};
        return [onEvent = state->onEvent, &event] { onEvent(event); };
      });
    }
  });
}

void HandlerRelay::PostRemoval() {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->removed || state_->stopped) return;
    state_->removed = true;
  }
  std::weak_ptr<State> weak = state_;
  thread_.Post([weak] {
    if (auto state = weak.lock()) {
      Call(state, [&]() -> std::function<void()> {
        if (!state->onRemoved || state->removalReported) return {};
        state->removalReported = true;
        return state->onRemoved;
      });
    }
  });
}

void HandlerRelay::Stop() {
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->stopped) {
      state_->stopped = true;
      state_->onEvent = nullptr;
      state_->onRemoved = nullptr;
    }
    if (!thread_.IsCurrent()) state_->idle.wait(lock, [&] { return !state_->calling; });
  }
  thread_.Stop();
}

}  // namespace lumacord::transport
