// Waiting for a thread to end on the host thread.
#pragma once

#include "lumacord/platform/Types.h"

namespace lumacord::manager {

// Waits until hThread is signalled, at most limitMs (platform clock, wait
// scale applies). With dispatchMessages the calling thread's messages are
// dispatched whenever some wait, so its windows' handlers may run inside,
// and once more when the thread has ended (what it posted last is handled
// before the wait returns); a WM_QUIT taken meanwhile is posted again once
// the wait is over, so the host's own loop still sees it. True when the
// thread ended.
bool WaitForThreadEnd(HANDLE hThread, DWORD limitMs, bool dispatchMessages);

}  // namespace lumacord::manager
