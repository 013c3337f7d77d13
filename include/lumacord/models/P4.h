/// \file
/// The camera model class P4: the wireless-capable P4.
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the P4 cameras: the wireless-capable P4.
class LUMACORD_API P4 : public CameraDevice {
  DECLARE_DYNCREATE(P4)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  DWORD GetAbility() override;
};
