// Registrations of windows for device-change broadcasts.
#include "lumacord/platform/DeviceNotify.h"

#include <map>
#include <mutex>

#include "lumacord/platform/Window.h"

namespace {

// Registrations by handle value. The lock is held while a broadcast posts, so
// a registration ended before a broadcast starts never receives it.
struct Registrations {
  std::mutex lock;
  std::map<uintptr_t, HWND> windows;
  uintptr_t next = 1;
};

Registrations& registrations() {
  static Registrations* r = new Registrations;  // never destroyed: threads may end during exit
  return *r;
}

bool acceptableFilter(LPVOID filter) {
  if (filter == nullptr) return false;
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  if (header->dbch_size < sizeof(DEV_BROADCAST_HDR)) return false;
  return header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
         header->dbch_size >= offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  if ((Flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0) return nullptr;
  if (!acceptableFilter(NotificationFilter)) return nullptr;
  HWND hwnd = static_cast<HWND>(hRecipient);
  if (!IsWindow(hwnd)) return nullptr;
  Registrations& r = registrations();
  std::lock_guard<std::mutex> guard(r.lock);
  const uintptr_t value = r.next++;
  r.windows.emplace(value, hwnd);
  return reinterpret_cast<HDEVNOTIFY>(value);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  Registrations& r = registrations();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.windows.erase(reinterpret_cast<uintptr_t>(Handle)) == 1 ? TRUE : FALSE;
}

namespace lumacord::platform {

std::size_t BroadcastDeviceChange(WPARAM event) {
  Registrations& r = registrations();
  std::lock_guard<std::mutex> guard(r.lock);
  std::size_t posted = 0;
  for (const auto& [value, hwnd] : r.windows) {
    if (PostMessageA(hwnd, WM_DEVICECHANGE, event, 0)) ++posted;
  }
  return posted;
}

}  // namespace lumacord::platform
