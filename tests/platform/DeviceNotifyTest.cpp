#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "lumacord/platform/DeviceNotify.h"
#include "lumacord/platform/Window.h"

namespace {

using lumacord::platform::BroadcastDeviceArrival;
using lumacord::platform::BroadcastDeviceRemoval;

DEV_BROADCAST_DEVICEINTERFACE_A InterfaceFilter() {
  DEV_BROADCAST_DEVICEINTERFACE_A filter;
  std::memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  return filter;
}

struct Received {
  HWND hwnd;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Received&) const = default;
};

std::vector<Received> TakeDeviceChanges() {
  std::vector<Received> out;
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_DEVICECHANGE) out.push_back({msg.hwnd, msg.wParam, msg.lParam});
  }
  return out;
}

TEST(DeviceNotifyTest, BroadcastReachesRegisteredLiveWindowsOnly) {
  std::thread([] {
    CWnd registered, unregistered, destroyed, never;
    for (CWnd* w : {&registered, &unregistered, &destroyed, &never}) {
      ASSERT_TRUE(w->CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 1, 1, nullptr, nullptr));
    }
    auto filter = InterfaceFilter();
    HDEVNOTIFY a = RegisterDeviceNotificationA(registered.m_hWnd, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    HDEVNOTIFY b = RegisterDeviceNotificationA(unregistered.m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    HDEVNOTIFY c = RegisterDeviceNotificationA(destroyed.m_hWnd, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(UnregisterDeviceNotification(b));
    EXPECT_FALSE(UnregisterDeviceNotification(b));
    destroyed.DestroyWindow();

    // Another thread (a transport backend) sees the camera appear, then go.
    std::size_t arrivals = 0, removals = 0;
    std::thread([&] {
      arrivals = BroadcastDeviceArrival();
      removals = BroadcastDeviceRemoval();
    }).join();
    EXPECT_EQ(arrivals, 1u);
    EXPECT_EQ(removals, 1u);
    EXPECT_EQ(TakeDeviceChanges(), (std::vector<Received>{{registered.m_hWnd, DBT_DEVICEARRIVAL, 0},
                                                          {registered.m_hWnd, DBT_DEVICEREMOVECOMPLETE, 0}}));
    EXPECT_TRUE(UnregisterDeviceNotification(a));
    EXPECT_TRUE(UnregisterDeviceNotification(c));
    EXPECT_EQ(BroadcastDeviceArrival(), 0u);
    EXPECT_TRUE(TakeDeviceChanges().empty());
  }).join();
}

TEST(DeviceNotifyTest, RegistrationRefusesBadRecipientsAndFilters) {
  std::thread([] {
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "", "", 0, 0, 0, 1, 1, nullptr, nullptr));
    auto good = InterfaceFilter();
    auto shortSize = InterfaceFilter();
    shortSize.dbcc_size = 8;
    auto otherType = InterfaceFilter();
    otherType.dbcc_devicetype = 3;
    struct Case {
      const char* what;
      HANDLE recipient;
      void* filter;
      DWORD flags;
    };
    const Case cases[] = {
        {"no filter", wnd.m_hWnd, nullptr, 0},
        {"size below the header", wnd.m_hWnd, &shortSize, 0},
        {"not a device-interface filter", wnd.m_hWnd, &otherType, 0},
        {"service recipient", wnd.m_hWnd, &good, DEVICE_NOTIFY_SERVICE_HANDLE},
        {"no window", nullptr, &good, 0},
        {"unknown window", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFFFFF)), &good, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RegisterDeviceNotificationA(c.recipient, c.filter, c.flags), nullptr) << c.what;
    EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
  }).join();
}

}  // namespace
