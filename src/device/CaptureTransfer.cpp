// The capture and image transfer operations. Not built yet: each reports failure
// (or does nothing), so the dispatch answers with the command's error code.
#include "device/DeviceRecords.h"
#include "lumacord/CameraDevice.h"

int CameraDevice::TakePictureInMedia() { return 0; }
int CameraDevice::GetLatestTakeCaptureImages(DWORD) { return 0; }
int CameraDevice::GetObjectHandlesFromEvents(CDWordArray&, DWORD) { return 0; }
int CameraDevice::GetObjectInfo(DWORD, STRUCT_OBJECTINFO_IMAGE&, CString&, SYSTEMTIME&) { return 0; }
LPCSTR CameraDevice::GetFileExt(WORD) { return ""; }
int CameraDevice::SetOutputDir(LPCSTR) { return 0; }
int CameraDevice::IsExistDirectory(LPCSTR) { return 0; }
int CameraDevice::DownloadLatestImage(int) { return 0; }
int CameraDevice::DownloadImage(DWORD, int) { return 0; }
int CameraDevice::GetLargeObject(DWORD, DWORD, LPCSTR) { return 0; }
int CameraDevice::DeleteObject(DWORD) { return 0; }
void CameraDevice::DeleteObjectHandle(DWORD) {}
int CameraDevice::GetCaptureImagesFromSdRam() { return 1; }
CString CameraDevice::GetTempFileNameA() { return CString(); }
void CameraDevice::SetAutoDownload(LPCSTR, int) {}
void CameraDevice::SetAutoDownloadMode(int) {}
