// What a host may ask of a device from any thread, about the command it is
// running or has run: why the last command failed, and ending the command in
// progress.
//
// These calls find the device through the manager's record of its thread,
// read under m_threadsLock (the host thread changes the records only under
// it), and reach the device only through the record's lifetime, so a device
// whose thread ends meanwhile is never touched.
#include "device/DeviceLifetime.h"
#include "lumacord/CameraManager.h"

bool CameraManager::VisitDevice(LPCSTR deviceId, const std::function<void(CameraDevice&)>& fn) {
  if (deviceId == nullptr) return false;
  std::shared_ptr<lumacord::device::DeviceLifetime> lifetime;
  {
    std::lock_guard<std::mutex> guard(m_threadsLock);
    auto it = m_deviceThreads.find(deviceId);
    if (it == m_deviceThreads.end()) return false;
    lifetime = it->second.lifetime;
  }
  return lifetime != nullptr && lifetime->Visit(fn);
}

int CameraManager::GetLastErrorDetail(LPCSTR pDeviceID, DWORD* errorCode, WORD* responseCode, int* systemError,
                                      int* failure) {
  DWORD code = 0;
  WORD response = 0;
  int error = 0;
  int kind = CAMERA_FAILURE_NONE;
  const bool found = VisitDevice(pDeviceID, [&](CameraDevice& device) {
    code = device.GetErrorCode();
    kind = device.GetLastFailure();
    response = device.GetLastResponseCode();
    error = device.GetLastSystemError();
  });
  if (!found) return 0;
  if (errorCode != nullptr) *errorCode = code;
  if (responseCode != nullptr) *responseCode = response;
  if (systemError != nullptr) *systemError = error;
  if (failure != nullptr) *failure = kind;
  return 1;
}

int CameraManager::CancelTransaction(LPCSTR pDeviceID) {
  return VisitDevice(pDeviceID, [](CameraDevice& device) { device.CancelTransaction(); }) ? 1 : 0;
}

int CameraManager::GetTransferProgress(LPCSTR pDeviceID, ULONGLONG* received, ULONGLONG* total) {
  return VisitDevice(pDeviceID, [&](CameraDevice& device) { device.GetTransferProgress(received, total); }) ? 1 : 0;
}

int CameraManager::GetTransferProgressEx(LPCSTR pDeviceID, ULONGLONG* received, ULONGLONG* inFile,
                                         ULONGLONG* total) {
  return VisitDevice(pDeviceID,
                     [&](CameraDevice& device) { device.GetTransferProgressEx(received, inFile, total); })
             ? 1
             : 0;
}
