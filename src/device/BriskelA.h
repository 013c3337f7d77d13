// The camera model class BriskelA: one card slot. Not exported.
#pragma once

#include "lumacord/CameraDevice.h"

class BriskelA : public CameraDevice {
  DECLARE_DYNCREATE(BriskelA)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  int GetSlotNumber() override;
};
