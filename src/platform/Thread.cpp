// CWinThread: a thread object with its queue, suspended start, message loop
// with idle hook, and self-deletion.
#include "lumacord/platform/Thread.h"

#include <cassert>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "lumacord/platform/Window.h"
#include "platform/SyncInternal.h"
#include "platform/TaskMemory.h"

using namespace lumacord::platform_detail;

namespace {

// What a new thread receives from CreateThread.
struct ThreadStart {
  std::shared_ptr<KernelObject> object;
  std::shared_ptr<MessageQueue> queue;
};

std::shared_ptr<KernelObject> findThreadLocked(HANDLE h) {
  std::shared_ptr<KernelObject> object = FindHandleLocked(h);
  if (object && object->kind != KernelObject::Kind::Thread) return nullptr;
  return object;
}

}  // namespace

// The platform's own classes carry run-time class records but stay out of
// the registry, which lists the classes of the library and its hosts.
CObject* CWinThread::CreateObject() { return new CWinThread; }
CRuntimeClass CWinThread::classCWinThread = {"CWinThread", static_cast<int>(sizeof(CWinThread)), RUNTIME_CLASS(CCmdTarget), CWinThread::CreateObject, nullptr};
CRuntimeClass* CWinThread::GetRuntimeClass() const { return RUNTIME_CLASS(CWinThread); }

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  if (m_hThread == nullptr) return;
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = findThreadLocked(m_hThread);
  if (object && !object->started) {
    // Never resumed: let the thread end without touching this object.
    object->abandoned = true;
    object->started = true;
    object->resumed.notify_all();
  }
  RemoveHandleLocked(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT /*nStackSize*/, void* /*lpSecurityAttrs*/) {
  if (m_hThread != nullptr) return FALSE;
  auto start = std::make_unique<ThreadStart>();
  const DWORD id = NewThreadId();
  start->object = std::make_shared<KernelObject>(KernelObject::Kind::Thread, true, false);
  start->object->threadId = id;
  start->object->suspendCount = (dwCreateFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;
  start->object->started = start->object->suspendCount == 0;
  start->queue = std::make_shared<MessageQueue>(id);
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    RegisterQueueLocked(start->queue);
    m_hThread = InsertHandleLocked(start->object);
  }
  m_nThreadID = id;
  ThreadStart* raw = start.get();
  try {
    std::thread(&CWinThread::ThreadMain, this, raw).detach();
    start.release();  // the thread owns it now
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> guard(SyncLock());
    CloseQueueLocked(*start->queue);
    RemoveHandleLocked(m_hThread);
    m_hThread = nullptr;
    m_nThreadID = 0;
    return FALSE;
  }
  return TRUE;
}

void CWinThread::ThreadMain(CWinThread* thread, void* start) {
  std::unique_ptr<ThreadStart> info(static_cast<ThreadStart*>(start));
  const std::shared_ptr<KernelObject> object = info->object;
  bool abandoned = false;
  {
    std::unique_lock<std::mutex> lock(SyncLock());
    object->resumed.wait(lock, [&] { return object->started; });
    abandoned = object->abandoned;
  }
  AdoptCurrentThread(object->threadId, std::move(info->queue), abandoned ? nullptr : thread);
  info.reset();

  int exitCode = 0;
  if (!abandoned) {
    if (thread->m_pfnThreadProc != nullptr) {
      exitCode = static_cast<int>(thread->m_pfnThreadProc(thread->m_pThreadParams));
    } else if (!thread->InitInstance()) {
      exitCode = thread->ExitInstance();
    } else {
      exitCode = thread->Run();
    }
  }
  CloseCurrentQueue();
  if (!abandoned) thread->Delete();
  // Whoever waits on the handle may count the memory next.
  lumacord::platform::EndThreadTaskMemory();

  std::lock_guard<std::mutex> guard(SyncLock());
  object->exitCode = static_cast<DWORD>(exitCode);
  SignalLocked(*object);
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int nPriority) {
  m_nPriority = nPriority;
  return TRUE;
}

int CWinThread::GetThreadPriority() const { return m_nPriority; }

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostThreadMessageA(m_nThreadID, message, wParam, lParam);
}

BOOL CWinThread::InitInstance() { return TRUE; }

int CWinThread::Run() {
  assert(AfxGetThread() == this && "CWinThread::Run runs on its own thread");
  LONG idleCount = 0;
  bool idle = true;
  for (;;) {
    MSG peeked;
    while (idle && !::PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    if (!PumpMessage()) return ExitInstance();
    idle = true;
    idleCount = 0;
  }
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    if (m_msgCur.hwnd != nullptr) {
      ::DispatchMessageA(&m_msgCur);
    } else {
      OnCmdMsg(m_msgCur.message, m_msgCur.wParam, m_msgCur.lParam, nullptr);
    }
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* /*pMsg*/) { return FALSE; }

BOOL CWinThread::OnIdle(LONG lCount) { return lCount == 0 ? TRUE : FALSE; }

int CWinThread::ExitInstance() { return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0; }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

DWORD ResumeThread(HANDLE hThread) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = findThreadLocked(hThread);
  if (!object) return static_cast<DWORD>(-1);
  const DWORD previous = object->suspendCount;
  if (previous > 0 && --object->suspendCount == 0) {
    object->started = true;
    object->resumed.notify_all();
  }
  return previous;
}

namespace {

CWinThread* beginThread(CWinThread* thread, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                        void* lpSecurityAttrs) {
  if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(nPriority);
  if ((dwCreateFlags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
  return thread;
}

}  // namespace

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           void* lpSecurityAttrs) {
  if (pThreadClass == nullptr || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  CObject* object = pThreadClass->CreateObject();
  if (object == nullptr) return nullptr;
  return beginThread(static_cast<CWinThread*>(object), nPriority, nStackSize, dwCreateFlags, lpSecurityAttrs);
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, void* lpSecurityAttrs) {
  if (pfnThreadProc == nullptr) return nullptr;
  CWinThread* thread = new (std::nothrow) CWinThread(pfnThreadProc, pParam);
  if (thread == nullptr) return nullptr;
  return beginThread(thread, nPriority, nStackSize, dwCreateFlags, lpSecurityAttrs);
}

CWinThread* AfxGetThread() { return CurrentWinThread(); }
