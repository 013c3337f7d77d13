// The camera model class W8: cameras of the W8 series (model strings beginning with W8).
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

class LUMACORD_API W8 : public CameraDevice {
  DECLARE_DYNCREATE(W8)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  DWORD GetAbility() override;
};
