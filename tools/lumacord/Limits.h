// Bounds of the command's loops over what a camera supplies.
//
// A camera says how many profile places it has, and which pictures are new;
// each request is bounded by the transport's own limits, but a camera that
// keeps answering slowly, or keeps reporting more, must not hold the command
// for hours. The counts are fixed; the times are process-wide settings that
// the command reads on the host thread and that a test may shorten before it
// runs the command.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumacord::cli {

// The most profile places `wifi profiles` reads. The responder configuration
// may claim any 32-bit count; the cameras have a handful of places (five on
// the wireless models), so 64 leaves room for any camera while a camera
// claiming 0xFFFFFFFF costs 64 requests, not four billion.
constexpr uint32_t kMaxProfilePlaces = 64;

struct CommandLimits {
  // Reading every profile place of `wifi profiles`.
  std::chrono::milliseconds profileScan = std::chrono::seconds(60);
  // Asking the camera for its new pictures, again while it finds more
  // (`download`): a camera reporting new pictures without end is downloaded
  // from with what it reported until then.
  std::chrono::milliseconds collection = std::chrono::seconds(60);
};

CommandLimits& Limits();

}  // namespace lumacord::cli
