// The camera model class BriskelA: one card slot, and live view that takes
// longer to settle. Not exported.
#pragma once

#include "lumacord/CameraDevice.h"

class BriskelA : public CameraDevice {
  DECLARE_DYNCREATE(BriskelA)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  int GetSlotNumber() override;

 protected:
  int StartLiveView(int start) override;
};
