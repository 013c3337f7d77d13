/// \file
/// The camera model class P3: the wireless-capable P3.
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the P3 cameras: the wireless-capable P3.
class LUMACORD_API P3 : public CameraDevice {
  DECLARE_DYNCREATE(P3)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  DWORD GetAbility() override;
};
