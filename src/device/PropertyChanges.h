// The properties a camera reported changed (DevicePropChanged, 0x4006) that
// its device thread has not announced yet.
//
// The event sink adds each code on a transport thread and posts
// CMD_DEVICE_PROP_CHANGED only when the set was empty; the device thread
// takes the whole set when it runs that command and announces each code
// once. So a camera that reports a burst of changes (a dial spun, or one
// that never stops reporting) costs the device thread one command and the
// host one notice per property, never a queue that grows. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace lumacord::device {

class PendingPropertyChanges {
 public:
  // Notes a code; true when nothing was waiting before (the caller posts
  // the command that takes the set). A code already waiting is not noted
  // twice.
  bool Add(uint16_t code);
  // The codes noted, in the order they first came, and an empty set.
  std::vector<uint16_t> Take();

 private:
  std::mutex m_lock;
  std::vector<uint16_t> m_codes;
};

}  // namespace lumacord::device
