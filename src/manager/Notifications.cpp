// The hidden window's side of the manager: creating and destroying it,
// device arrivals, the device threads' notifications, and DisConnect.
#include <string>

#include "lumacord/CameraManager.h"
#include "device/DeviceLifetime.h"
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

// The window reaches a device only while it exists (its record's lifetime),
// whatever its thread does meanwhile: a thread may have ended on its own,
// or be ending in OnDisConnect, which dispatches these notices while it
// waits. Callbacks run last: one may call back into the manager and change
// the map and the records.
//
//   NOTIFY_CONNECTED     the connected callback, with the empty ID for a
//                        device not in the map; a connection the device made
//                        by itself is also announced to the host window, as
//                        Connect announces the ones it makes.
//   NOTIFY_DISCONNECTED  the device thread releases the removed connection;
//                        then the disconnected callback. Nothing for a device
//                        that left the map or that OnDisConnect is ending
//                        (its host asked for no callback).
//   NOTIFY_IMAGE_ADDED   the add-item callback with the file the notice
//                        names (DeviceLifetime::TakeAnnouncedPath) for
//                        every device still in the map, also one being
//                        ended or whose thread has ended: the path is the one
//                        the device left.
//   NOTIFY_DEVICE_PROP_CHANGED  the property-changed callback with the code
//                        in wParam's low 16 bits, for a device in the map
//                        that is not being ended.
LRESULT CameraManager::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  const CString deviceId = GetDeviceByThreadId(static_cast<int>(static_cast<DWORD>(lParam)));
  DeviceThread* record = deviceId.IsEmpty() ? nullptr : FindThread(deviceId.str());
  switch (static_cast<WORD>(wParam >> 16)) {
    case NOTIFY_CONNECTED >> 16: {
      bool byItself = false;
      if (record != nullptr && !record->ending) {
        record->lifetime->Visit([&](CameraDevice& device) { byItself = device.TakeReconnectedByItself() != FALSE; });
      }
      if (byItself) {
        if (HWND host = LiveHostWindow()) PostMessageA(host, WM_CAMERA_NOTIFY, NOTIFY_CONNECTED, 0);
      }
      OnConnectedDevice(deviceId);
      break;
    }
    case NOTIFY_DISCONNECTED >> 16:
      if (record != nullptr && !record->ending) {
        // The device thread releases its connection itself, after whatever
        // it is doing with it now; a thread that ended has released it.
        record->lifetime->Visit([](CameraDevice& device) { device.PostReleaseConnection(); });
        OnDisconnectedDevice(deviceId);
      }
      break;
    case NOTIFY_IMAGE_ADDED >> 16:
      if (record != nullptr) OnAddImageFile(deviceId, record->lifetime->TakeAnnouncedPath());
      break;
    case NOTIFY_DEVICE_PROP_CHANGED >> 16:
      if (record != nullptr && !record->ending) OnDevicePropChanged(deviceId, static_cast<WORD>(wParam & 0xFFFF));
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
