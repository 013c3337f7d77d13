// The hidden window's side of the manager: creating and destroying it,
// device arrivals, the device threads' notifications, and DisConnect.
#include <string>

#include "lumacord/CameraManager.h"
#include "lumacord/platform/DeviceNotify.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Window.h"
#include "manager/RecvWnd.h"

int CameraManager::CreateRecvWnd() {
  LPCSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, nullptr, nullptr);
  m_pRecvWnd = new RecvWnd;
  m_pRecvWnd->CreateEx(0, windowClass, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr, nullptr);
  m_pRecvWnd->m_pCameraManager = this;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  m_pRecvWnd->m_hDevNotify =
      RegisterDeviceNotificationA(reinterpret_cast<HANDLE>(m_pRecvWnd->GetSafeHwnd()), &filter,
                                  DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  return 1;
}

void CameraManager::DestroyRecvWnd() {
  if (m_pRecvWnd == nullptr) return;
  m_pRecvWnd->DestroyWindow();
  delete m_pRecvWnd;  // unregisters the broadcasts
  m_pRecvWnd = nullptr;
}

LRESULT CameraManager::OnDeviceChangeMessage(WPARAM wParam, LPARAM) {
  if (static_cast<DWORD>(wParam) == DBT_DEVICEARRIVAL) Connect(CAMERA_ARRIVAL_CONNECT_TIMEOUT_MS);
  return 1;
}

// A notification whose device has left the map (or is being ended) calls
// into no device: NOTIFY_CONNECTED still reaches the connected callback with
// the empty ID, NOTIFY_DISCONNECTED and NOTIFY_IMAGE_ADDED reach no callback
// (there is no camera to name, and a host that ended the device asked for no
// disconnected callback).
LRESULT CameraManager::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  const CString deviceId = GetDeviceByThreadId(static_cast<int>(static_cast<DWORD>(lParam)));
  CameraDevice* device = deviceId.IsEmpty() ? nullptr : FindDevice(deviceId);
  switch (static_cast<WORD>(wParam >> 16)) {
    case NOTIFY_CONNECTED >> 16:
      OnConnectedDevice(deviceId);
      break;
    case NOTIFY_DISCONNECTED >> 16:
      if (device != nullptr) {
        // The device thread releases its connection itself, after whatever
        // it is doing with it now.
        device->PostReleaseConnection();
        OnDisconnectedDevice(deviceId);
      }
      break;
    case NOTIFY_IMAGE_ADDED >> 16:
      if (device != nullptr) OnAddImageFile(deviceId, device->GetLatestDownloadFilePath());
      break;
    default:
      break;
  }
  return 1;
}

int CameraManager::DisConnect(LPCSTR pDeviceID) { return OnDisConnect(pDeviceID); }

int CameraManager::OnDisConnect(LPCSTR pDeviceID) {
  if (pDeviceID == nullptr) return 0;
  // A copy: the caller's text may be a map key that goes while we wait.
  const std::string id(pDeviceID);
  if (FindDevice(id.c_str()) == nullptr) return 0;
  EndDeviceThread(id, true);
  if (HWND host = LiveHostWindow()) PostMessageA(host, WM_CAMERA_NOTIFY, NOTIFY_DISCONNECTED, 1);
  return m_mapDevices.RemoveKey(id.c_str()) ? 1 : 0;
}
