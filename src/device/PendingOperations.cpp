// Operations whose camera procedures are not built yet. Each reports failure
// (or does nothing) so that the dispatch answers with the command's error
// code; each family moves to its own file when it is built.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

// Properties and status.
int CameraDevice::GetISO(DWORD&) { return 0; }
// m_pPropString stays as it is: nothing is allocated or freed here.
void CameraDevice::AllocPropString(int) {}
int CameraDevice::SetExtendPropDWordValue(WORD, DWORD) { return 0; }
int CameraDevice::SetExtendPropByteValue(WORD, BYTE) { return 0; }
int CameraDevice::GetExtendPropStringValue(WORD, int) { return 0; }
// The output is not written, here and in the wider getters below, so a caller must test the result
// before using the value.
int CameraDevice::GetExtendPropByteValue(WORD, BYTE&) { return 0; }
int CameraDevice::SetExtendPropWordValue(WORD, WORD) { return 0; }
int CameraDevice::GetExtendPropDWordValue(WORD, DWORD&) { return 0; }
int CameraDevice::GetExtendPropWordValue(WORD, WORD&) { return 0; }
int CameraDevice::IsBackupSave() { return 0; }
// Differs from the other getters here in writing its output: the caller finds 0 in slotInfo along
// with the failure result, not a stale value.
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
// Neither output is set, so the level and power state mean nothing after the 0.
int CameraDevice::GetBatteryStatus(BYTE&, int&) { return 0; }

// Storage.
int CameraDevice::GetStorageID() { return 0; }
int CameraDevice::GetStorageInfo() { return 0; }
void CameraDevice::ReleaseDeviceInfos() {}

// Capture and transfer.
int CameraDevice::TakePictureInMedia() { return 0; }
int CameraDevice::GetLatestTakeCaptureImages(DWORD) { return 0; }
int CameraDevice::GetObjectHandlesFromEvents(CDWordArray&, DWORD) { return 0; }
// The record, name and time keep whatever the caller put in them.
int CameraDevice::GetObjectInfo(DWORD, STRUCT_OBJECTINFO_IMAGE&, CString&, SYSTEMTIME&) { return 0; }
// The pointer refers to a string literal, which lives as long as the program; callers must not
// free it or write to it.
LPCSTR CameraDevice::GetFileExt(WORD) { return ""; }
int CameraDevice::SetOutputDir(LPCSTR) { return 0; }
int CameraDevice::IsExistDirectory(LPCSTR) { return 0; }
int CameraDevice::DownloadLatestImage(int) { return 0; }
int CameraDevice::DownloadImage(DWORD, int) { return 0; }
int CameraDevice::GetLargeObject(DWORD, DWORD, LPCSTR) { return 0; }
int CameraDevice::DeleteObject(DWORD) { return 0; }
void CameraDevice::DeleteObjectHandle(DWORD) {}
// The one int function here that returns 1, so a caller testing for nonzero carries on as after a
// success, with nothing fetched.
int CameraDevice::GetCaptureImagesFromSdRam() { return 1; }
CString CameraDevice::GetTempFileNameA() { return CString(); }
void CameraDevice::SetAutoDownload(LPCSTR, int) {}
void CameraDevice::SetAutoDownloadMode(int) {}

// Live view.
int CameraDevice::StartLiveView(int) { return 0; }
int CameraDevice::GetLiveViewImage() { return 0; }
void CameraDevice::SetLiveViewDispInfo(const BYTE*) {}
// As no memory is created, ReleaseLiveViewMemory has nothing to free and GetLiveViewBuffer has no
// buffer to return.
int CameraDevice::CreateLiveViewMemory() { return 0; }
void CameraDevice::ReleaseLiveViewMemory() {}
// The DWORD behind the pointer is not written, so test for the null return first.
BYTE* CameraDevice::GetLiveViewBuffer(DWORD*) { return nullptr; }

// Wireless profiles.
int CameraDevice::WsGetResponderCfg() { return 0; }
int CameraDevice::WsGetProfile(DWORD) { return 0; }
int CameraDevice::WsAuthenticate(char*) { return 0; }
int CameraDevice::WsSetProfile(STRUCT_WS_PROFILE*, DWORD, DWORD) { return 0; }
int CameraDevice::WsDeleteProfile(DWORD) { return 0; }
int CameraDevice::WsSetProfileMode(DWORD) { return 0; }
int CameraDevice::WsResetPassword() { return 0; }
int CameraDevice::InquireSRFEnable() { return 0; }
