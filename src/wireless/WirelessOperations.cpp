// The wireless profile and pairing operations. Not built yet: each reports failure
// (or does nothing), so the dispatch answers with the command's error code.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

int CameraDevice::WsGetResponderCfg() { return 0; }
int CameraDevice::WsGetProfile(DWORD) { return 0; }
int CameraDevice::WsAuthenticate(char*) { return 0; }
int CameraDevice::WsSetProfile(STRUCT_WS_PROFILE*, DWORD, DWORD) { return 0; }
int CameraDevice::WsDeleteProfile(DWORD) { return 0; }
int CameraDevice::WsSetProfileMode(DWORD) { return 0; }
int CameraDevice::WsResetPassword() { return 0; }
int CameraDevice::InquireSRFEnable() { return 0; }
