// The host thread's side of the C interface: a window for the manager's
// notifications, and dispatching the thread's messages.
#include <map>
#include <mutex>

#include "capi/Boundary.h"
#include "lumacord/lumacord_c.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"

using lumacord::capi::Guarded;

namespace {

// A window whose messages go to a C function. Deleted by Destroy, or, when
// Destroy runs inside one of its own handlers, by that handler on its way out.
class CHostWindow final : public CWnd {
 public:
  CHostWindow(lumacord_window_proc proc, void* context)
      : m_proc(proc), m_context(context), m_owner(GetCurrentThreadId()) {}

  BOOL Create() {
    if (!CreateEx(0, AfxRegisterWndClass(0), "lumacord host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr)) return FALSE;
    m_handle = m_hWnd;
    return TRUE;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    ++m_depth;
    const LRESULT result =
        m_proc != nullptr ? m_proc(m_context, m_handle, message, wParam, lParam) : DefWindowProc(message, wParam, lParam);
    if (--m_depth == 0 && m_deletePending) {
      delete this;  // nothing of the object is touched below
    }
    return result;
  }

  // Destroys the window and deletes the object. On another thread the
  // platform's DestroyWindow returns only after a running handler has, so the
  // object can go at once; inside one of its own handlers it goes when the
  // outermost handler returns.
  void Destroy() {
    const bool insideOwnHandler = GetCurrentThreadId() == m_owner && m_depth > 0;
    DestroyWindow();
    if (insideOwnHandler) {
      m_deletePending = true;
    } else {
      delete this;
    }
  }

 private:
  lumacord_window_proc m_proc;
  void* m_context;
  DWORD m_owner;
  HWND m_handle = nullptr;
  int m_depth = 0;  // owner thread only
  bool m_deletePending = false;
};

// The windows made here, by handle. Never destroyed, so a window may be
// destroyed during the process's exit.
std::mutex& WindowsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<HWND, CHostWindow*>& Windows() {
  static auto* windows = new std::map<HWND, CHostWindow*>;
  return *windows;
}

}  // namespace

extern "C" {

lumacord_hwnd lumacord_create_host_window(lumacord_window_proc proc, void* context) {
  return Guarded<lumacord_hwnd>(nullptr, [&]() -> lumacord_hwnd {
    auto* window = new CHostWindow(proc, context);
    if (!window->Create()) {
      delete window;
      return nullptr;
    }
    HWND handle = window->GetSafeHwnd();
    try {
      std::lock_guard<std::mutex> guard(WindowsLock());
      Windows()[handle] = window;
    } catch (...) {
      window->Destroy();
      throw;
    }
    return handle;
  });
}

int lumacord_destroy_host_window(lumacord_hwnd window) {
  return Guarded(0, [&] {
    CHostWindow* object = nullptr;
    {
      std::lock_guard<std::mutex> guard(WindowsLock());
      auto it = Windows().find(window);
      if (it == Windows().end()) return 0;
      object = it->second;
      Windows().erase(it);
    }
    object->Destroy();
    return 1;
  });
}

int lumacord_pump_messages(uint32_t timeoutMs) {
  return Guarded(-2, [&] {
    MSG msg;
    if (timeoutMs != 0 && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
    }
    int dispatched = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return -1;
      DispatchMessageA(&msg);
      ++dispatched;
    }
    return dispatched;
  });
}

int lumacord_dispatch_messages(void) { return lumacord_pump_messages(0); }

int lumacord_get_queue_fd(void) {
  return Guarded(-1, [] { return lumacord::platform::GetThreadQueueFd(); });
}

void lumacord_post_quit(int exitCode) {
  lumacord::capi::GuardedVoid([&] { PostQuitMessage(exitCode); });
}

}  // extern "C"
