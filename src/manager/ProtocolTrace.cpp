// The protocol trace switch of the manager (see device/ProtocolTrace.h).
#include "device/ProtocolTrace.h"
#include "lumacord/CameraManager.h"

void CameraManager::SetProtocolTrace(CAMERA_PROTOCOL_TRACE_CALLBACK pFunc, void* context) {
  lumacord::device::SetProtocolTraceReceiver(pFunc, context);
}
