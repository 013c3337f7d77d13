#include "manager/ThreadWait.h"

#include <algorithm>
#include <chrono>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::manager {

namespace {

// Dispatches what waits in the calling thread's queue; a WM_QUIT is kept
// aside in *quitCode instead.
void DispatchPending(bool* quitSeen, WPARAM* quitCode) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      *quitSeen = true;
      *quitCode = msg.wParam;
      continue;
    }
    DispatchMessageA(&msg);
  }
}

}  // namespace

bool WaitForThreadEnd(HANDLE hThread, DWORD limitMs, bool dispatchMessages) {
  if (!dispatchMessages) return WaitForSingleObject(hThread, limitMs) == WAIT_OBJECT_0;
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = platform::Clock::WaitDeadline(limitMs);
  bool quitSeen = false;
  WPARAM quitCode = 0;
  bool ended = false;
  for (;;) {
    DWORD remaining = INFINITE;
    if (limitMs != INFINITE) {
      // The remaining real time; the wait below scales it again, which only
      // makes it return (and this loop look at the deadline) earlier.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
      remaining = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
    }
    const DWORD result = MsgWaitForMultipleObjects(1, &hThread, FALSE, remaining, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) {
      // The handle is looked at before the queue: what the thread posted
      // before it ended may still wait, and is dispatched now, while its
      // sender is still known.
      DispatchPending(&quitSeen, &quitCode);
      ended = true;
      break;
    }
    if (result == WAIT_OBJECT_0 + 1) {
      DispatchPending(&quitSeen, &quitCode);
    } else if (result == WAIT_FAILED) {
      break;
    }
    if (limitMs != INFINITE && steady_clock::now() >= deadline) {
      ended = WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
      if (ended) DispatchPending(&quitSeen, &quitCode);
      break;
    }
  }
  if (quitSeen) PostQuitMessage(static_cast<int>(quitCode));
  return ended;
}

}  // namespace lumacord::manager
