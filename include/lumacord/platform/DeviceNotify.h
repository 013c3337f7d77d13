/// \file
/// Device-change broadcasts to windows.
///
/// A window registers for device-interface broadcasts with
/// RegisterDeviceNotificationA. When a transport backend sees a camera appear
/// (or go away) it calls lumacord::platform::BroadcastDeviceArrival (or
/// BroadcastDeviceRemoval), which posts WM_DEVICECHANGE with wParam
/// DBT_DEVICEARRIVAL (DBT_DEVICEREMOVECOMPLETE) and lParam 0 to every window
/// that is registered and still exists; the owner thread handles it when it
/// dispatches its messages. Windows that unregistered or were destroyed get
/// nothing. Broadcasts carry no interface class: every registration receives
/// every broadcast, whatever class its filter names.
///
/// All functions may be called from any thread.
#pragma once

#include <cstddef>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

/// A device-broadcast registration (RegisterDeviceNotificationA).
typedef void* HDEVNOTIFY;

///@{
/// Recipient kinds and options (flags of RegisterDeviceNotificationA).
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000u;
constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 0x00000001u;
constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 0x00000004u;
///@}

/// Device types of a broadcast filter.
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x00000005u;

/// The common head of every filter record.
struct DEV_BROADCAST_HDR {
  DWORD dbch_size;        ///< size of the whole record in bytes
  DWORD dbch_devicetype;  ///< DBT_DEVTYP_*
  DWORD dbch_reserved;  ///< reserved; 0
};

/// A filter for device-interface broadcasts (32 bytes).
struct DEV_BROADCAST_DEVICEINTERFACE_A {
  DWORD dbcc_size;  ///< size of the whole record in bytes
  DWORD dbcc_devicetype;  ///< DBT_DEVTYP_DEVICEINTERFACE
  DWORD dbcc_reserved;  ///< reserved; 0
  BYTE dbcc_classguid[16];  ///< interface class GUID in its 16-byte layout; ignored
  char dbcc_name[1];  ///< the interface name (unused)
};
static_assert(sizeof(DEV_BROADCAST_HDR) == 12, "DEV_BROADCAST_HDR is 12 bytes");
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32, "DEV_BROADCAST_DEVICEINTERFACE_A is 32 bytes");
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid) == 12, "class GUID at offset 12");
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28, "name at offset 28");
/// The device-interface filter.
typedef DEV_BROADCAST_DEVICEINTERFACE_A DEV_BROADCAST_DEVICEINTERFACE;

/// Registers the window hRecipient (an HWND) for broadcasts. NULL when the
/// recipient is not an existing window, the flags do not name a window
/// recipient, or the filter is NULL, shorter than its header says, or not a
/// device-interface filter.
LUMACORD_API HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
/// RegisterDeviceNotificationA.
inline HDEVNOTIFY RegisterDeviceNotification(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  return RegisterDeviceNotificationA(hRecipient, NotificationFilter, Flags);
}
/// Ends a registration. FALSE for a handle that is not registered.
LUMACORD_API BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);

namespace lumacord::platform {

/// Posts WM_DEVICECHANGE (wParam event, lParam 0) to every registered window
/// that still exists; returns how many windows it was posted to.
LUMACORD_API std::size_t BroadcastDeviceChange(WPARAM event);
/// BroadcastDeviceChange(DBT_DEVICEARRIVAL): what a transport does when a camera appears.
inline std::size_t BroadcastDeviceArrival() { return BroadcastDeviceChange(DBT_DEVICEARRIVAL); }
/// BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE).
inline std::size_t BroadcastDeviceRemoval() { return BroadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE); }

}  // namespace lumacord::platform
