// The C functions over the transports' run-time calls (lumacord/Transports.h):
// network cameras by address, simulated cameras, and the attached cameras
// that cannot be used. None needs a manager.
#include "capi/Boundary.h"
#include "capi/ValueBuffers.h"
#include "lumacord/Transports.h"
#include "lumacord/lumacord_c.h"

using lumacord::capi::CopyText;
using lumacord::capi::Guarded;

namespace {

// A device ID handed out like the interface's other text: 1, or 0 for none.
int HandOut(const std::string& deviceId, char* buffer, size_t capacity, size_t* length) {
  if (deviceId.empty()) return 0;
  CopyText(CString(deviceId.c_str()), buffer, capacity, length);
  return 1;
}

}  // namespace

extern "C" {

int lumacord_add_ptpip_camera(const char* address, char* deviceId, size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    return address != nullptr ? HandOut(lumacord::transport::AddPtpIpCamera(address), deviceId, capacity, length) : 0;
  });
}

int lumacord_remove_ptpip_camera(const char* addressOrDeviceId) {
  return Guarded(0, [&] {
    return addressOrDeviceId != nullptr && lumacord::transport::RemovePtpIpCamera(addressOrDeviceId) ? 1 : 0;
  });
}

int lumacord_plug_simulated_camera(const char* model, char* deviceId, size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    return model != nullptr ? HandOut(lumacord::transport::PlugSimulatedCamera(model), deviceId, capacity, length) : 0;
  });
}

int lumacord_unplug_simulated_camera(const char* deviceId) {
  return Guarded(0, [&] {
    return deviceId != nullptr && lumacord::transport::UnplugSimulatedCamera(deviceId) ? 1 : 0;
  });
}

int lumacord_get_unusable_cameras(lumacord_unusable_visitor visitor, void* context, size_t* count) {
  return Guarded(0, [&] {
    const std::vector<lumacord::transport::UnusableCamera> unusable = lumacord::transport::UnusableCameras();
    if (count != nullptr) *count = unusable.size();
    if (visitor != nullptr) {
      for (const auto& camera : unusable) visitor(context, camera.deviceId.c_str(), camera.problem.c_str());
    }
    return 1;
  });
}

}  // extern "C"
