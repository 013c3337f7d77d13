// What a person at a simulated camera does to it, as text: turn a dial, set
// a value, make the camera announce a property. lumacord-camsim reads these
// commands from its standard input (--control) and takes its --set and
// --dial options in the same terms; tests may run them directly.
//
// One command a line, words separated by blanks:
//   turn PROP [STEPS]   the dial of PROP turns STEPS notches (1; negative the
//                       other way; see Camera::TurnDial)
//   set PROP VALUE      PROP takes VALUE (the rest of the line) without the
//                       checks a host's write gets, and the camera announces
//                       it (DevicePropChanged)
//   event PROP          the camera announces PROP without changing it
//   get PROP            nothing changes
// PROP is a name or alias of the property table ("ExposureIndex", "iso",
// "ShutterSpeed") or a code ("0x500F"); VALUE is written as the property
// table writes values ("ISO 800", "1/250", "f/8", "+0.7 EV", "daylight") or
// raw ("0x0320"). Any thread (the camera locks itself).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/Camera.h"

namespace lumacord::sim {

// Runs one command line. The reply: "NAME = VALUE" with the property's value
// afterwards ("ExposureIndex = ISO 800"), or "error: " and what was wrong.
// An empty line (or one starting with '#') does nothing and replies "".
std::string RunControlCommand(Camera& camera, std::string_view line);

// PROP as the commands read it; false when it names no property the camera has.
bool FindCameraProperty(const Camera& camera, std::string_view name, uint16_t& code);
// Sets PROP to VALUE as `set` does, as a person at the camera would: its
// twin follows (ExposureIndex and the vendor's ISO, the shutter speeds), so
// every view of the setting agrees; announced only when `announce`.
// False with the reason in `error`.
bool SetPropertyFromText(Camera& camera, uint16_t code, std::string_view value, bool announce, std::string& error);
// "NAME = VALUE" for the property's current value (its code when the table
// does not know it).
std::string DescribeProperty(const Camera& camera, uint16_t code);

}  // namespace lumacord::sim
