// The storage information operations. Not built yet: each reports failure
// (or does nothing), so the dispatch answers with the command's error code.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

int CameraDevice::GetStorageID() { return 0; }
int CameraDevice::GetStorageInfo() { return 0; }
void CameraDevice::ReleaseDeviceInfos() {}
