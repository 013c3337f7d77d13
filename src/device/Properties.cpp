// The device properties and status operations. Not built yet: each reports failure
// (or does nothing), so the dispatch answers with the command's error code.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

int CameraDevice::GetISO(DWORD&) { return 0; }
void CameraDevice::AllocPropString(int) {}
int CameraDevice::SetExtendPropDWordValue(WORD, DWORD) { return 0; }
int CameraDevice::SetExtendPropByteValue(WORD, BYTE) { return 0; }
int CameraDevice::GetExtendPropStringValue(WORD, int) { return 0; }
int CameraDevice::GetExtendPropByteValue(WORD, BYTE&) { return 0; }
int CameraDevice::SetExtendPropWordValue(WORD, WORD) { return 0; }
int CameraDevice::GetExtendPropDWordValue(WORD, DWORD&) { return 0; }
int CameraDevice::GetExtendPropWordValue(WORD, WORD&) { return 0; }
int CameraDevice::IsBackupSave() { return 0; }
int CameraDevice::GetSlotInfo(DWORD& slotInfo) {
  slotInfo = 0;
  return 0;
}
int CameraDevice::GetImageComment() { return 0; }
int CameraDevice::SetCameraMode(int) { return 0; }
int CameraDevice::GetExposureInfo() { return 0; }
int CameraDevice::SetRecordingMedia(int) { return 0; }
int CameraDevice::GetActiveSlot(BYTE&) { return 0; }
int CameraDevice::GetExposuresRemaining(int&) { return 0; }
int CameraDevice::GetBatteryStatus(BYTE&, int&) { return 0; }
