// lumacord-camsim's --control: the lines of its standard input, handed one
// by one to a function on a thread of their own until the input ends or
// the object goes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace lumacord::camsim {

class ControlInput {
 public:
  // Starts reading at once; `onLine` runs on the reading thread, with each
  // line without its end.
  explicit ControlInput(std::function<void(const std::string&)> onLine);
  // Stops reading (within a fifth of a second) and waits for the thread.
  ~ControlInput();
  ControlInput(const ControlInput&) = delete;
  ControlInput& operator=(const ControlInput&) = delete;

 private:
  void Read();

  std::function<void(const std::string&)> onLine_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lumacord::camsim
