/// \file
/// The camera model class P5313: reports its ISO only as ExposureIndex.
#pragma once

#include "lumacord/CameraDevice.h"
#include "lumacord/Export.h"

/// Serves the P5313 cameras: reports its ISO only as ExposureIndex.
class LUMACORD_API P5313 : public CameraDevice {
  DECLARE_DYNCREATE(P5313)

 public:
  int IsTargetCamera(LPCSTR modelName) override;
  int GetISO(DWORD& isoValue) override;
};
