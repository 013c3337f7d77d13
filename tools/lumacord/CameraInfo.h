// What `info` shows about a camera: model, exposure, power, shots
// remaining, the cards, the image comment and the recording medium.
#pragma once

#include <string>
#include <vector>

#include "Console.h"
#include "Session.h"
#include "lumacord/CameraTypes.h"

namespace lumacord::cli {

struct CardInfo {
  int slot = 0;  // 1 or 2; 0 when the camera's storage ID names no slot
  STRUCT_STORAGE_INFO record{};
};

struct CameraInfo {
  CameraRef camera;
  STRUCT_EXPOSURE_INFO exposure{};
  std::vector<CardInfo> cards;
  std::string comment;
};

// Reads everything from the camera; throws CommandError for a failed command.
CameraInfo ReadCameraInfo(Session& session, const CameraRef& camera);
Json CameraInfoJson(const CameraInfo& info);
// The text lines, each indented by `indent`.
std::vector<std::string> CameraInfoLines(const CameraInfo& info, const std::string& indent = "  ");
Json CameraJson(const CameraRef& camera);

}  // namespace lumacord::cli
