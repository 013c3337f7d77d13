/// \file
/// The camera model class W8: cameras of the W8 series (model strings beginning with W8).
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the W8 cameras: cameras of the W8 series (model strings beginning with W8).
class LUMACORD_API W8 : public CameraDevice {
  DECLARE_DYNCREATE(W8)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  DWORD GetAbility() override;
};
