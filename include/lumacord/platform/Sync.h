/// \file
/// Kernel-object handles, events and waits, and thread IDs.
///
/// A HANDLE names an entry of one process-wide handle table; it is never a
/// memory address. Each handle value is one reference to its object (an event
/// or a thread): CloseHandle releases that reference and makes the value
/// invalid, RetainHandle makes a new value (a new reference) to the same
/// object, so a handle can be kept alive independently of whoever created it.
/// The object lives while any handle to it is open or a wait on it is in
/// progress. Handle values are never reused while the process runs, so a
/// stale handle fails instead of naming another object.
///
/// Waits: a closed, unknown or NULL handle makes a wait fail with WAIT_FAILED.
/// Timeouts go through the platform clock (Clock.h) and may be scaled by
/// tests; INFINITE waits without limit. A manual-reset event stays signalled
/// until ResetEvent and releases every waiter; an auto-reset event releases
/// exactly one waiter per SetEvent (the wait that returns for it resets it).
/// A thread handle is signalled once the thread has ended.
///
/// Every function may be called from any thread.
#pragma once

#include <cstddef>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

/// The most handles one wait accepts.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
/// Exit code of a thread that has not ended yet (GetExitCodeThread).
constexpr DWORD STILL_ACTIVE = 259;

/// A new event object; attributes and name are accepted and ignored (every
/// event is unnamed). NULL only when the handle table cannot grow.
LUMACORD_API HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCSTR lpName);
/// CreateEventA.
inline HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return CreateEventA(lpEventAttributes, bManualReset, bInitialState, lpName);
}
///@{
/// Signal / unsignal an event. FALSE for a handle that is not an open event.
LUMACORD_API BOOL SetEvent(HANDLE hEvent);
LUMACORD_API BOOL ResetEvent(HANDLE hEvent);
///@}

/// Waits until the object is signalled (WAIT_OBJECT_0), the timeout passes
/// (WAIT_TIMEOUT) or the handle is not valid (WAIT_FAILED).
LUMACORD_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
/// Waits for one of the objects (bWaitAll FALSE: WAIT_OBJECT_0 + the lowest
/// index among those signalled) or for all of them at once (bWaitAll TRUE:
/// WAIT_OBJECT_0; auto-reset events are reset only when all are signalled).
/// WAIT_FAILED when nCount is 0 or above MAXIMUM_WAIT_OBJECTS, lpHandles is
/// NULL, or any handle is not valid.
LUMACORD_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                          DWORD dwMilliseconds);

/// Releases one reference (this handle value). FALSE for a handle that is not
/// open. Closing a thread's handle does not affect the thread.
LUMACORD_API BOOL CloseHandle(HANDLE hObject);

/// The exit code of an ended thread, STILL_ACTIVE while it runs. FALSE for a
/// handle that is not an open thread handle.
LUMACORD_API BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);

/// The calling thread's ID: 32 bits, unique in the process, never 0, assigned
/// on first use (a CWinThread's ID is assigned when its thread is created).
LUMACORD_API DWORD GetCurrentThreadId();

namespace lumacord::platform {

/// A new handle (a new reference) to the object hSource names, to be closed
/// with CloseHandle independently of hSource. NULL when hSource is not open.
LUMACORD_API HANDLE RetainHandle(HANDLE hSource);

/// The number of open handle values; lets tests check that nothing leaks.
LUMACORD_API std::size_t OpenHandleCount();

}  // namespace lumacord::platform
