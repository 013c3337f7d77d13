// The live view operations. Not built yet: each reports failure
// (or does nothing), so the dispatch answers with the command's error code.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

int CameraDevice::StartLiveView(int) { return 0; }
int CameraDevice::GetLiveViewImage() { return 0; }
void CameraDevice::SetLiveViewDispInfo(const BYTE*) {}
int CameraDevice::CreateLiveViewMemory() { return 0; }
void CameraDevice::ReleaseLiveViewMemory() {}
BYTE* CameraDevice::GetLiveViewBuffer(DWORD*) { return nullptr; }
