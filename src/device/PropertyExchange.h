// What the host thread and a device thread hand each other for the
// settings commands (CMD_GET_DEVICE_PROPERTIES_SUPPORTED ...
// CMD_SET_DEVICE_PROP_VALUE), as the specified commands hand over theirs in
// the device's members: the host thread writes the inputs before it posts
// a command, the device thread reads them when it runs it and writes the
// results before it completes it, and the host thread reads them after the
// completion. Posting and completing order these; there is no lock. One
// command at a time per device, as for every command.
#pragma once

#include <string>
#include <vector>

#include "lumacord/CameraProperties.h"

namespace lumacord::device {

struct PropertyExchange {
  // Inputs of CMD_SET_DEVICE_PROP_VALUE: the value, or (when fromText) the
  // text to read against the camera's description.
  CameraPropValue value;
  std::string text;
  bool fromText = false;

  // Results, each of its command, left as they were when it fails.
  std::vector<WORD> supported;  // CMD_GET_DEVICE_PROPERTIES_SUPPORTED, in the camera's order
  CameraPropDesc desc;          // CMD_GET_DEVICE_PROP_DESC
  CameraPropValue current;      // CMD_GET_DEVICE_PROP_VALUE
};

}  // namespace lumacord::device
