// One camera-to-host transaction into a vector, for the commands that
// decode a whole dataset from exactly what the camera sent (the settings
// and the card commands). Device thread; `exec` is the device's
// ExecutePtpCommandInData.
#pragma once

#include <vector>

#include "lumacord/platform/Types.h"

namespace lumacord::device {

// Runs opCode with `paramCount` parameters and a receive capacity of
// `capacity` bytes (more is refused by the portable-device layer before any
// of it is read); `data` is resized to what came. False when the
// transaction failed (the execution recorded why).
template <class Exec>
bool ReadDataPhase(Exec exec, WORD opCode, UINT* params, int paramCount, UINT capacity, std::vector<BYTE>& data) {
  data.assign(capacity, 0);
  UINT received = 0;
  WORD response = 0;
  if (!exec(opCode, params, paramCount, data.data(), capacity, &received, &response)) return false;
  data.resize(received);
  return true;
}

}  // namespace lumacord::device
