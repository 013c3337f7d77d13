// The per-device commands: each one looks its device up, resets the
// completion event, hands its inputs to the device, posts the command, waits
// for exactly that command to complete and copies the results out.
//
// Host thread only. The device thread writes a command's results before it
// completes the command, and nothing else writes them, so reading them after
// the wait needs no lock.
#include <cstring>

#include "lumacord/CameraManager.h"
#include "lumacord/platform/Sync.h"

CameraDevice* CameraManager::CommandTarget(LPCSTR deviceId) {
  CameraDevice* device = FindDevice(deviceId);
  if (device == nullptr) return nullptr;
  // A thread that ended on its own has deleted its object.
  const DeviceThread* thread = FindThread(std::string(deviceId));
  if (thread != nullptr && WaitForSingleObject(thread->hThread, 0) == WAIT_OBJECT_0) return nullptr;
  return device;
}

BOOL CameraManager::RunCommand(CameraDevice* device, WPARAM command, LPARAM lParam, bool once) {
  ULONGLONG ticket = 0;
  const BOOL posted =
      once ? device->PostCommandMessage(command, lParam, &ticket) : PostDeviceCommand(device, command, lParam, &ticket);
  // Nothing waits for a command that is not in the queue.
  if (!posted) return FALSE;
  device->WaitForCommand(ticket, INFINITE);
  return device->IsError() ? FALSE : TRUE;
}

int CameraManager::LiveView(LPCSTR pDeviceID, int bStartFlag) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_LIVE_VIEW, bStartFlag != 0 ? 1 : 0, false) ? 1 : 0;
}

int CameraManager::GetImageComment(LPCSTR pDeviceID, CString* comment) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_IMAGE_COMMENT, 0, false)) return 0;
  if (comment != nullptr) {
    const char* text = device->GetPropString();
    *comment = text != nullptr ? text : "";
  }
  return 1;
}

int CameraManager::DownloadLatestImageItem(LPCSTR pDeviceID, LPCSTR outputDir, int bDeleteFlag) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  if (!device->SetOutputDir(outputDir)) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, bDeleteFlag, false) ? 1 : 0;
}

int CameraManager::DownloadSelectImageItem(LPCSTR pDeviceID, LPCSTR outputDir, DWORD objectHandle,
                                           int bDeleteFlag) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  device->SetDownloadObjectHandle(objectHandle);
  if (!device->SetOutputDir(outputDir)) return 0;
  return RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, bDeleteFlag, false) ? 1 : 0;
}

int CameraManager::SetCameraMode(LPCSTR pDeviceID, int bCameraMode) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_SET_CAMERA_MODE, bCameraMode == 0 ? 1 : 0, false) ? 1 : 0;
}

int CameraManager::SetRecordingMedia(LPCSTR pDeviceID, int mediaType) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_SET_RECORDING_MEDIA, static_cast<LPARAM>(mediaType), false) ? 1 : 0;
}

int CameraManager::GetExposureInfo(LPCSTR pDeviceID, _STRUCT_EXPOSURE_INFO* pExposureInfo) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_EXPOSURE_INFO, 0, false)) return 0;
  if (pExposureInfo != nullptr) std::memcpy(pExposureInfo, device->GetExposureInfoData(), sizeof(*pExposureInfo));
  return 1;
}

int CameraManager::GetExposuresRemaining(LPCSTR pDeviceID, int* remaining) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_EXPOSURES_REMAINING, 0, false)) return 0;
  if (remaining != nullptr) *remaining = device->GetPropIntValue();
  return 1;
}

int CameraManager::GetStorageInfo(LPCSTR pDeviceID, STRUCT_STORAGE_INFO* pStorageInfo1,
                                  STRUCT_STORAGE_INFO* pStorageInfo2) {
  if (pStorageInfo1 != nullptr) std::memset(pStorageInfo1, 0, sizeof(*pStorageInfo1));
  if (pStorageInfo2 != nullptr) std::memset(pStorageInfo2, 0, sizeof(*pStorageInfo2));
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_STORAGE_INFO, 0, false)) return 0;
  const CPtrArray& infos = device->GetStorageInfoArray();
  const INT_PTR count = infos.GetSize();
  if (count < 1) return 0;
  if (infos[0] != nullptr && pStorageInfo1 != nullptr) {
    std::memcpy(pStorageInfo1, infos[0], sizeof(*pStorageInfo1));
  }
  // A second record only for a camera with exactly two.
  if (count == 2 && infos[1] != nullptr && pStorageInfo2 != nullptr) {
    std::memcpy(pStorageInfo2, infos[1], sizeof(*pStorageInfo2));
  }
  return 1;
}

int CameraManager::GetBatteryStatus(LPCSTR pDeviceID, BYTE* batteryLevel, BYTE* externalDCINFlag) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_BATTERY_STATUS, 0, false)) return 0;
  if (batteryLevel != nullptr) *batteryLevel = static_cast<BYTE>(device->GetPropValue() & 0xFF);
  if (externalDCINFlag != nullptr) *externalDCINFlag = (device->GetPropFlag() & 0xFF) != 0 ? 1 : 0;
  return 1;
}

// --- Wireless: posted once, straight to the thread ---------------------------------

int CameraManager::WsAuthenticate(LPCSTR pDeviceID, char* password) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  device->SetWsPassword(password);
  return RunCommand(device, CMD_WS_AUTHENTICATE, 0, true) ? 1 : 0;
}

int CameraManager::WsResetPassword(LPCSTR pDeviceID) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_WS_RESET_PASSWORD, 0, true) ? 1 : 0;
}

int CameraManager::WsGetResponderCfg(LPCSTR pDeviceID, STRUCT_WS_RESPONDER_CFG* responderCfg) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_WS_GET_RESPONDER_CFG, 0, true)) return 0;
  if (responderCfg != nullptr) std::memcpy(responderCfg, device->GetWsResponderCfg(), sizeof(*responderCfg));
  return 1;
}

int CameraManager::WsGetProfile(LPCSTR pDeviceID, DWORD index, STRUCT_WS_PROFILE* profile) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_WS_GET_PROFILE, static_cast<LPARAM>(index), true)) return 0;
  if (profile != nullptr) std::memcpy(profile, device->GetWsLatestProfile(), sizeof(*profile));
  return 1;
}

int CameraManager::WsSetProfile(LPCSTR pDeviceID, DWORD index, DWORD insertMode, STRUCT_WS_PROFILE* profile) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  device->SetWsTargetProfile(profile);
  device->SetWsProfileIndex(index);
  return RunCommand(device, CMD_WS_SET_PROFILE, static_cast<LPARAM>(insertMode), true) ? 1 : 0;
}

int CameraManager::WsDeleteProfile(LPCSTR pDeviceID, DWORD index) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  device->SetWsProfileIndex(index);
  return RunCommand(device, CMD_WS_DELETE_PROFILE, 0, true) ? 1 : 0;
}

int CameraManager::WsSetProfileMode(LPCSTR pDeviceID, DWORD profileMode) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_WS_SET_PROFILE_MODE, static_cast<LPARAM>(profileMode), true) ? 1 : 0;
}

int CameraManager::InquireSRFEnable(LPCSTR pDeviceID) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_INQUIRE_SRF_ENABLE, 0, true) ? 1 : 0;
}
