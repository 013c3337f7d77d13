/// \file
/// The camera model class W9: cameras of the W9 series (model strings beginning with W9).
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the W9 cameras: cameras of the W9 series (model strings beginning with W9).
class LUMACORD_API W9 : public CameraDevice {
  DECLARE_DYNCREATE(W9)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  DWORD GetAbility() override;
};
