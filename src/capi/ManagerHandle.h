// The opaque handle of the C interface (lumacord_manager): the manager
// itself, wrapped.
#pragma once

#include "lumacord/CameraManager.h"
#include "lumacord/lumacord_c.h"

struct lumacord_manager {
  CameraManager manager;
};

namespace lumacord::capi {

// A call the C interface refuses before posting `command` (an argument it
// needs is NULL): the camera's last error becomes the command's, so that
// lumacord_get_last_error_detail tells of this call. 0, the failure value.
inline int Refuse(lumacord_manager* m, const char* deviceId, WPARAM command) {
  if (m == nullptr || deviceId == nullptr) return 0;
  if (CameraDevice* device = m->manager.GetCameraDeviceObject(deviceId)) device->RefuseCommand(command);
  return 0;
}

}  // namespace lumacord::capi
