/// \file
/// Threads, their message queues and the message loop.
///
/// Queues. Every thread that posts or takes messages or creates windows has a
/// first-in-first-out queue. A CWinThread's queue exists from CreateThread
/// on; any other thread (a host's thread) gets one on its first call of
/// GetMessageA, PeekMessageA, MsgWaitForMultipleObjects, PostQuitMessage,
/// GetThreadQueueFd or window creation, and keeps it until it ends. When a
/// thread ends its queue is closed: waiting messages are dropped, its windows
/// are destroyed, and later posts to it fail. Messages keep their posting
/// order; a message posted to a window that is destroyed before it is taken
/// from the queue is dropped.
///
/// CWinThread. The object is created first (on any thread), then its thread
/// with CreateThread (or both with AfxBeginThread). A thread created with
/// CREATE_SUSPENDED runs nothing, not even InitInstance, until ResumeThread.
/// On its thread:
///   1. InitInstance. FALSE: ExitInstance runs and the thread ends.
///   2. Run, the message loop:
///      - while the queue is empty, OnIdle is called with a counter that
///        starts at 0 after every message and grows by one per call, as long
///        as it returns TRUE; once it returns FALSE the thread blocks until a
///        message arrives;
///      - the next message in arrival order goes to PreTranslateMessage; if
///        that returns FALSE it is dispatched: a window message to the target
///        window's handler, a thread message to this thread's message map;
///      - WM_QUIT ends the loop (it is not given to PreTranslateMessage); its
///        wParam becomes the exit code that the base ExitInstance returns.
///   3. ExitInstance; its result is the thread's exit code.
///   4. The queue is closed, then Delete runs (with m_bAutoDelete TRUE it
///      deletes the object, which closes m_hThread), then the thread object
///      is signalled. A waiter woken by that signal may rely on the object
///      being gone (auto-delete) and on later posts failing.
/// Whoever wants to wait for an auto-deleting thread must hold its own handle
/// (lumacord::platform::RetainHandle(thread->m_hThread)) taken before the
/// thread can end: after the end m_hThread is closed and the object deleted.
///
/// Base-class choices: InitInstance returns TRUE (the thread enters its loop;
/// a class that wants a thread that only initialises returns FALSE), OnIdle
/// returns TRUE for count 0 and FALSE afterwards (one round of housekeeping,
/// then block), PreTranslateMessage returns FALSE, ExitInstance returns the
/// WM_QUIT wParam (0 when the loop never ran).
#pragma once

#include <cstdint>

#include "lumacord/Export.h"
#include "lumacord/platform/MessageMap.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Types.h"

///@{
/// Creation flags and priorities.
constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
///@}

/// A worker function for the CWinThread that runs one: its result is the exit code.
typedef UINT (*AFX_THREADPROC)(LPVOID);

/// A thread with a message queue and a message loop (see the file's description for its life).
class LUMACORD_API CWinThread : public CCmdTarget {
  DECLARE_DYNCREATE(CWinThread)
 public:
  CWinThread();
  /// A worker thread that runs pfnThreadProc(pParam) instead of
  /// InitInstance/Run/ExitInstance; its result is the exit code.
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  /// Closes m_hThread. Deleting the object of a thread that still runs is not
  /// allowed (let it end, or use auto-delete).
  ~CWinThread() override;

  /// Creates the thread (suspended with CREATE_SUSPENDED), its queue, its ID
  /// and its handle. FALSE when the thread exists already or cannot be made.
  /// The stack size is accepted and ignored.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, void* lpSecurityAttrs = nullptr);
  /// Lowers the suspend count by one; the thread starts when it reaches 0.
  /// Returns the previous suspend count (0 for a running or ended thread), or
  /// (DWORD)-1 when the thread was never created.
  DWORD ResumeThread();
  ///@{
  /// Accepted and recorded; threads are not re-prioritised.
  BOOL SetThreadPriority(int nPriority);
  int GetThreadPriority() const;
  ///@}
  /// Posts a thread message to this thread (see PostThreadMessageA).
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  /// On the thread, first: TRUE enters the loop (the base), FALSE ends the thread.
  virtual BOOL InitInstance();
  /// On the thread: the message loop with the idle hook; returns ExitInstance's result.
  virtual int Run();
  /// On the thread, for each message before dispatch: TRUE when handled (the base: FALSE).
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  /// On the thread while the queue is empty: TRUE to be called again (the base: TRUE for count 0 only).
  virtual BOOL OnIdle(LONG lCount);
  /// On the thread, last: the exit code (the base: the WM_QUIT wParam).
  virtual int ExitInstance();
  /// Called on the thread when it ends; deletes the object when m_bAutoDelete.
  virtual void Delete();
  /// Takes one message (blocking), gives it to PreTranslateMessage and
  /// dispatches it. FALSE when the message was WM_QUIT.
  virtual BOOL PumpMessage();

  DWORD m_nThreadID = 0;     ///< 0 until CreateThread
  HANDLE m_hThread = nullptr;  ///< waitable; signalled when the thread has ended
  BOOL m_bAutoDelete = TRUE;  ///< the object deletes itself when the thread ends
  MSG m_msgCur{};            ///< the message being processed (on the thread only)

 protected:
  AFX_THREADPROC m_pfnThreadProc = nullptr;  ///< the worker function, for a worker thread
  LPVOID m_pThreadParams = nullptr;  ///< its argument

 private:
  static void ThreadMain(CWinThread* thread, void* start);
  int m_nPriority = THREAD_PRIORITY_NORMAL;
};

/// Creates an object of pThreadClass (which must derive from CWinThread) and
/// its thread, suspended when dwCreateFlags has CREATE_SUSPENDED. NULL (and
/// nothing left behind) when the class is not a creatable CWinThread or the
/// thread cannot be made.
LUMACORD_API CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                                        UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                                        void* lpSecurityAttrs = nullptr);
/// A worker thread running pfnThreadProc(pParam); auto-deletes by default.
LUMACORD_API CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                                        int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                        DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);
/// The CWinThread whose thread is calling, or NULL on any other thread.
LUMACORD_API CWinThread* AfxGetThread();

/// Resumes the thread of a thread handle (see CWinThread::ResumeThread);
/// (DWORD)-1 for a handle that is not an open thread handle.
LUMACORD_API DWORD ResumeThread(HANDLE hThread);

/// Appends a thread message (hwnd NULL) to the queue of the thread with that
/// ID. FALSE for 0, an unknown thread, a thread without a queue, or one that
/// has ended.
LUMACORD_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
/// PostThreadMessageA.
inline BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageA(idThread, Msg, wParam, lParam);
}
/// Posts WM_QUIT with wParam nExitCode to the calling thread's queue.
LUMACORD_API void PostQuitMessage(int nExitCode);

/// Takes the next message of the calling thread's queue, blocking while there
/// is none. Returns FALSE for WM_QUIT (the message is still stored), TRUE for
/// any other. With hWnd or a filter range (wMsgFilterMin..wMsgFilterMax, both 0
/// for all) only the first matching message is taken; the others keep their
/// place.
LUMACORD_API BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
/// GetMessageA.
inline BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return GetMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
/// Like GetMessageA without blocking: TRUE and the message (removed with
/// PM_REMOVE, left in place with PM_NOREMOVE), or FALSE when none matches.
LUMACORD_API BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                               UINT wRemoveMsg);
/// PeekMessageA.
inline BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}
/// No keyboard translation exists here: returns FALSE and changes nothing.
LUMACORD_API BOOL TranslateMessage(const MSG* lpMsg);
/// Calls the target window's handler (CWnd::WindowProc) on the calling thread
/// and returns its result; 0 for a thread message or a window that no longer
/// exists. Dispatch a message on the thread that took it from its queue.
LUMACORD_API LRESULT DispatchMessageA(const MSG* lpMsg);
/// DispatchMessageA.
inline LRESULT DispatchMessage(const MSG* lpMsg) { return DispatchMessageA(lpMsg); }
/// The extraInfo of the message the calling thread took last (0 when none).
LUMACORD_API LPARAM GetMessageExtraInfo();

/// Waits for the handles like WaitForMultipleObjects, and also returns
/// WAIT_OBJECT_0 + nCount when a message waits in the calling thread's queue
/// (any message in the queue, not only one that arrived during the wait;
/// handles are checked first). nCount may be 0. dwWakeMask is accepted for
/// every kind of input alike. With bWaitAll TRUE, WAIT_OBJECT_0 means all
/// handles are signalled.
LUMACORD_API DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll,
                                             DWORD dwMilliseconds, DWORD dwWakeMask);

namespace lumacord::platform {

/// A file descriptor (an eventfd) that is readable exactly while messages
/// wait in the calling thread's queue, for hosts that run poll/epoll, GLib or
/// Qt instead of GetMessage: when it polls readable, PeekMessageA(PM_REMOVE)
/// and DispatchMessageA until the queue is empty. The descriptor belongs to
/// the queue and is closed when the thread ends: do not read, write or close
/// it. -1 when the descriptor cannot be made.
LUMACORD_API int GetThreadQueueFd();

/// PostThreadMessageA with a value for MSG::extraInfo (GetMessageExtraInfo).
LUMACORD_API BOOL PostThreadMessageWithInfo(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam,
                                            uintptr_t extraInfo);

/// One message for PostThreadMessagesTogether.
struct ThreadPost {
  DWORD threadId = 0;  ///< the receiving thread's ID
  UINT message = 0;  ///< the message number
  WPARAM wParam = 0;  ///< its first parameter
  LPARAM lParam = 0;  ///< its second parameter
  uintptr_t extraInfo = 0;  ///< the value for MSG::extraInfo
};
/// Posts each message as PostThreadMessageWithInfo would, in array order, all
/// of them queued before any receiving thread is woken: a thread that takes
/// its message finds every other one already queued, so many threads start
/// together, and none is woken while the poster still has messages to queue
/// (where a woken thread would wait for the poster's lock). posted[i]
/// (when posted is not NULL) tells whether message i was queued; a message
/// for an unknown or ended thread fails alone. Returns how many were queued.
/// Any thread.
LUMACORD_API size_t PostThreadMessagesTogether(const ThreadPost* posts, size_t count, BOOL* posted);

}  // namespace lumacord::platform
