/// \file
/// The camera model class P3480: a one-card-slot-reporting model whose active slot is always the first.
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the P3480 cameras: a one-card-slot-reporting model whose active slot is always the first.
class LUMACORD_API P3480 : public CameraDevice {
  DECLARE_DYNCREATE(P3480)

 public:
  int IsTargetCamera(LPCSTR modelName) override;

 protected:
  int GetActiveSlot(BYTE& slot) override;
};
