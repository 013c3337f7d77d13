// What both example hosts share: a window for the manager's notifications,
// callbacks that print, and the command line.
//
//   example_... [--exit-after-connect]
//
// With --exit-after-connect the program ends once a camera has connected
// (used by the build's tests); otherwise it runs until interrupted. Which
// cameras it sees is the transport's business: for the simulator, name
// models in LUMACORD_SIM_CAMERAS, e.g. LUMACORD_SIM_CAMERAS="VARKO P5313".
#pragma once

#include <cstdio>
#include <cstring>

#include "lumacord/CameraManager.h"
#include "lumacord/platform/Window.h"

namespace example {

// Receives the WM_CAMERA_NOTIFY that the manager posts to the host window
// (lParam 0 after Connect brought a camera up, 1 after DisConnect).
class HostWindow : public CWnd {
 public:
  HostWindow() { CreateEx(0, AfxRegisterWndClass(0), "example host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
  ~HostWindow() override { DestroyWindow(); }

  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam) {
    std::printf("host window: WM_CAMERA_NOTIFY 0x%lx %ld\n", static_cast<unsigned long>(wParam),
                static_cast<long>(lParam));
    return 0;
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Each example program is one source file, so the map is defined here.
BEGIN_MESSAGE_MAP(HostWindow, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

// Set by the connected callback; the loops end on it with --exit-after-connect.
inline bool g_connected = false;

inline void OnConnected(const char* deviceId) {
  std::printf("connected: %s\n", deviceId);
  std::fflush(stdout);
  g_connected = true;
}
inline void OnDisconnected(const char* deviceId) { std::printf("disconnected: %s\n", deviceId); }
inline void OnImageAdded(const char* deviceId, const char* path) {
  std::printf("new image on %s (latest download: '%s')\n", deviceId, path);
}

inline bool ExitAfterConnect(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after-connect") == 0) return true;
  }
  return false;
}

// Registers the callbacks, initialises the manager on the calling thread
// (which must then pump its messages) and connects what is attached.
inline bool StartManager(CameraManager& manager, HostWindow& window) {
  manager._SetConnectedCallback(OnConnected);
  manager._SetDisConnectedCallback(OnDisconnected);
  manager._SetAddItemCallback(OnImageAdded);
  if (!manager.Initialize(window.GetSafeHwnd())) {
    std::fprintf(stderr, "the camera manager could not be initialised\n");
    return false;
  }
  // Cameras plugged in later are connected by the manager itself.
  std::printf("Connect: %d\n", manager.Connect(30000));
  return true;
}

}  // namespace example
