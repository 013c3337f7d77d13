// The per-device methods that post nothing: they read or change the device
// object on the host thread and return at once, and the list of devices.
//
// What they touch on the device is either fixed while the device is in the
// map (its name, ID and model) or guarded by the device's own locks (the
// captured-object list, the download settings, the live-view frame store),
// so they are safe while the device thread works.
#include "lumacord/CameraManager.h"

int CameraManager::GetRegistHandles(LPCSTR pDeviceID, CDWordArray* handles) {
  if (handles != nullptr) handles->RemoveAll();
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  if (handles != nullptr) device->CopyObjectHandles(*handles);
  return 1;
}

int CameraManager::GetModelName(LPCSTR pDeviceID, CString* modelName) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  if (modelName != nullptr) *modelName = device->GetModelName();
  return 1;
}

int CameraManager::GetLiveViewImageData(LPCSTR pDeviceID, BYTE* buffer, UINT bufferSize, UINT* imageSize) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  // The copy is made under the store's lock: one whole frame, never a slot
  // the device thread is rewriting.
  DWORD length = 0;
  if (!device->CopyLatestLiveViewFrame(buffer, bufferSize, &length)) return 0;
  if (imageSize != nullptr) *imageSize = length;
  return 1;
}

int CameraManager::GetLiveViewImageSize(LPCSTR pDeviceID, UINT* imageSize) {
  CameraDevice* device = CommandTarget(pDeviceID);
  DWORD length = 0;
  if (device == nullptr || !device->LatestLiveViewFrameSize(&length)) return 0;
  if (imageSize != nullptr) *imageSize = length;
  return 1;
}

int CameraManager::SetAutoDownload(LPCSTR pDeviceID, LPCSTR outputDir, int bDeleteFlag) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->SetAutoDownload(outputDir, bDeleteFlag);
  return 1;
}

int CameraManager::ChangeAutoDownloadMode(LPCSTR pDeviceID, int enable) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->SetAutoDownloadMode(enable);
  return 1;
}

int CameraManager::SetDownloadFileType(LPCSTR pDeviceID, int bDateTimeMode) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->SetDownloadFileType(bDateTimeMode);
  return 1;
}

CameraDevice* CameraManager::GetCameraDeviceObject(LPCSTR pDeviceID) { return CommandTarget(pDeviceID); }

int CameraManager::GetDeviceNames(CStringArray* names, CStringArray* ids) {
  if (names == nullptr || ids == nullptr) return 0;
  names->RemoveAll();
  ids->RemoveAll();
  for (const auto& [id, device] : CommandTargets()) {
    names->Add(device->GetDeviceName());
    ids->Add(device->GetDeviceID());
  }
  return names->GetSize() >= 1 ? 1 : 0;
}
