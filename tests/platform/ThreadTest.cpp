#include <gtest/gtest.h>

#include <poll.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"

namespace {

using lumacord::platform::RetainHandle;

// What a probe thread did, in order, readable from the test.
struct Probe {
  std::mutex lock;
  std::vector<std::string> log;
  LONG idleTrueCalls = 1;     // OnIdle returns TRUE for counts below this
  BOOL initResult = TRUE;
  HANDLE blocked = CreateEventA(nullptr, FALSE, FALSE, nullptr);   // OnIdle returned FALSE
  HANDLE initDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);   // InitInstance ran

  ~Probe() {
    CloseHandle(blocked);
    CloseHandle(initDone);
  }
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::move(entry));
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> guard(lock);
    return log;
  }
};

constexpr UINT WM_PROBE = WM_USER + 1;   // recorded by PreTranslateMessage, handled there
constexpr UINT WM_MAPPED = WM_USER + 2;  // left to the thread's message map

UINT g_registeredProbe = RegisterWindowMessageA("ThreadTest.Registered");

class ProbeThread : public CWinThread {
  DECLARE_DYNCREATE(ProbeThread)
  DECLARE_MESSAGE_MAP()
 public:
  Probe* m_probe = nullptr;

  ~ProbeThread() override { m_probe->Add("destroyed"); }
  BOOL InitInstance() override {
    m_probe->Add("init");
    SetEvent(m_probe->initDone);
    return m_probe->initResult;
  }
  BOOL OnIdle(LONG lCount) override {
    m_probe->Add("idle " + std::to_string(lCount));
    const BOOL more = lCount < m_probe->idleTrueCalls ? TRUE : FALSE;
    if (!more) SetEvent(m_probe->blocked);
    return more;
  }
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message != WM_PROBE) return FALSE;
    m_probe->Add("msg " + std::to_string(pMsg->wParam) + " info " + std::to_string(pMsg->extraInfo));
    return TRUE;
  }
  int ExitInstance() override {
    m_probe->Add("exit");
    return CWinThread::ExitInstance();
  }

 protected:
  LRESULT OnMapped(WPARAM wParam, LPARAM) {
    m_probe->Add("mapped " + std::to_string(wParam));
    return 0;
  }
  LRESULT OnRegistered(WPARAM wParam, LPARAM) {
    m_probe->Add("registered " + std::to_string(wParam));
    return 0;
  }
};
IMPLEMENT_DYNCREATE(ProbeThread, CWinThread)
BEGIN_MESSAGE_MAP(ProbeThread, CWinThread)
  ON_THREAD_MESSAGE(WM_MAPPED, OnMapped)
  ON_REGISTERED_THREAD_MESSAGE(g_registeredProbe, OnRegistered)
END_MESSAGE_MAP()

// Starts a suspended probe thread; the caller resumes it.
ProbeThread* StartSuspended(Probe& probe) {
  auto* thread = static_cast<ProbeThread*>(
      AfxBeginThread(RUNTIME_CLASS(ProbeThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  if (thread != nullptr) thread->m_probe = &probe;
  return thread;
}

// Ends a thread by WM_QUIT and waits for it through a handle of its own.
void QuitAndWait(DWORD threadId, HANDLE retained, WPARAM exitCode = 0) {
  ASSERT_TRUE(PostThreadMessageA(threadId, WM_QUIT, exitCode, 0));
  ASSERT_EQ(WaitForSingleObject(retained, INFINITE), WAIT_OBJECT_0);
  CloseHandle(retained);
}

TEST(ThreadTest, MessagesArriveInPostingOrder) {
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  std::vector<std::string> expected = {"init"};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(lumacord::platform::PostThreadMessageWithInfo(id, WM_PROBE, i, 0, 1000 + i));
    expected.push_back("msg " + std::to_string(i) + " info " + std::to_string(1000 + i));
  }
  ASSERT_EQ(thread->ResumeThread(), 1u);
  QuitAndWait(id, handle);
  std::vector<std::string> seen;
  for (const auto& entry : probe.Log()) {
    if (entry.rfind("idle", 0) != 0) seen.push_back(entry);
  }
  expected.insert(expected.end(), {"exit", "destroyed"});
  EXPECT_EQ(seen, expected);
}

TEST(ThreadTest, IdleCounterRestartsAfterEveryMessageAndTheThreadBlocksOnFalse) {
  Probe probe;
  probe.idleTrueCalls = 3;  // TRUE for 0, 1, 2; FALSE for 3
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  thread->ResumeThread();

  ASSERT_EQ(WaitForSingleObject(probe.blocked, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(PostThreadMessageA(id, WM_PROBE, 7, 0));
  ASSERT_EQ(WaitForSingleObject(probe.blocked, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(PostThreadMessageA(id, WM_PROBE, 8, 0));
  ASSERT_EQ(WaitForSingleObject(probe.blocked, INFINITE), WAIT_OBJECT_0);
  QuitAndWait(id, handle);

  // No OnIdle call between the FALSE and the next message: the thread blocked.
  const std::vector<std::string> expected = {
      "init",   "idle 0", "idle 1", "idle 2", "idle 3", "msg 7 info 0", "idle 0", "idle 1", "idle 2",
      "idle 3", "msg 8 info 0", "idle 0", "idle 1", "idle 2", "idle 3", "exit", "destroyed"};
  EXPECT_EQ(probe.Log(), expected);
}

TEST(ThreadTest, QuitRunsExitInstanceThenDeletesTheObjectThenSignalsTheHandle) {
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  thread->ResumeThread();
  ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 42, 0));
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  // The object is gone by the time the handle is signalled.
  const std::vector<std::string> log = probe.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "exit");
  EXPECT_EQ(log.back(), "destroyed");
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(handle);
}

TEST(ThreadTest, SuspendedThreadRunsNothingBeforeResume) {
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(id, WM_PROBE, 1, 0));  // the queue exists already
  // Expected outcome is the timeout: nothing may run while suspended.
  EXPECT_EQ(WaitForSingleObject(probe.initDone, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(probe.Log().empty());
  EXPECT_EQ(thread->ResumeThread(), 1u);
  ASSERT_EQ(WaitForSingleObject(probe.initDone, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(handle), 0u);  // running: nothing to resume
  QuitAndWait(id, handle);
  EXPECT_EQ(probe.Log().front(), "init");
}

TEST(ThreadTest, PostingToAnEndedOrUnknownThreadFails) {
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  thread->ResumeThread();
  QuitAndWait(id, handle);
  EXPECT_FALSE(PostThreadMessageA(id, WM_PROBE, 0, 0));
  EXPECT_FALSE(PostThreadMessageA(0, WM_PROBE, 0, 0));
  EXPECT_FALSE(PostThreadMessageA(0xFFFFFFF0u, WM_PROBE, 0, 0));
  // A plain thread that never made a queue cannot be posted to either.
  DWORD plain = 0;
  std::thread([&plain] { plain = GetCurrentThreadId(); }).join();
  EXPECT_FALSE(PostThreadMessageA(plain, WM_PROBE, 0, 0));
}

TEST(ThreadTest, FailedInitInstanceRunsExitInstanceAndEndsWithoutTheLoop) {
  Probe probe;
  probe.initResult = FALSE;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  HANDLE handle = RetainHandle(thread->m_hThread);
  thread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  CloseHandle(handle);
  EXPECT_EQ(probe.Log(), (std::vector<std::string>{"init", "exit", "destroyed"}));
}

TEST(ThreadTest, UnhandledThreadMessagesGoToTheThreadsMessageMap) {
  ASSERT_GE(g_registeredProbe, REGISTERED_MESSAGE_FIRST);
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  const DWORD id = thread->m_nThreadID;
  HANDLE handle = RetainHandle(thread->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(id, WM_MAPPED, 5, 0));
  ASSERT_TRUE(PostThreadMessageA(id, g_registeredProbe, 6, 0));
  ASSERT_TRUE(PostThreadMessageA(id, WM_USER + 99, 7, 0));  // nobody handles it
  thread->ResumeThread();
  QuitAndWait(id, handle);
  std::vector<std::string> seen;
  for (const auto& entry : probe.Log()) {
    if (entry.rfind("idle", 0) != 0) seen.push_back(entry);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "mapped 5", "registered 6", "exit", "destroyed"}));
}

TEST(ThreadTest, ObjectWithoutAutoDeleteSurvivesItsThread) {
  Probe probe;
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  HANDLE handle = RetainHandle(thread->m_hThread);
  thread->ResumeThread();
  QuitAndWait(thread->m_nThreadID, handle);
  EXPECT_EQ(probe.Log().back(), "exit");
  EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 0), WAIT_OBJECT_0);
  delete thread;
  EXPECT_EQ(probe.Log().back(), "destroyed");
}

TEST(ThreadTest, DeletingANeverResumedThreadEndsItQuietly) {
  Probe probe;
  const std::size_t baseline = lumacord::platform::OpenHandleCount();
  ProbeThread* thread = StartSuspended(probe);
  ASSERT_NE(thread, nullptr);
  HANDLE handle = RetainHandle(thread->m_hThread);
  const DWORD id = thread->m_nThreadID;
  delete thread;
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(PostThreadMessageA(id, WM_PROBE, 0, 0));
  CloseHandle(handle);
  EXPECT_EQ(probe.Log(), std::vector<std::string>{"destroyed"});
  EXPECT_EQ(lumacord::platform::OpenHandleCount(), baseline);
}

UINT WorkerProc(LPVOID param) { return *static_cast<UINT*>(param) * 2; }

TEST(ThreadTest, WorkerThreadReturnsItsResultAsExitCode) {
  UINT input = 21;
  CWinThread* worker = AfxBeginThread(WorkerProc, &input, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  HANDLE handle = RetainHandle(worker->m_hThread);
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(handle);
}

TEST(ThreadTest, AfxBeginThreadRefusesClassesThatAreNotThreads) {
  EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CCmdTarget)), nullptr);
  EXPECT_EQ(AfxBeginThread(static_cast<CRuntimeClass*>(nullptr)), nullptr);
  EXPECT_EQ(AfxBeginThread(static_cast<AFX_THREADPROC>(nullptr), nullptr), nullptr);
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ThreadTest, QueueFdIsReadableExactlyWhileMessagesWait) {
  std::thread host([] {
    const int fd = lumacord::platform::GetThreadQueueFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lumacord::platform::GetThreadQueueFd(), fd);
    EXPECT_FALSE(Readable(fd));
    const DWORD me = GetCurrentThreadId();
    std::thread([me] { EXPECT_TRUE(PostThreadMessageA(me, WM_USER, 1, 0)); }).join();
    PostThreadMessageA(me, WM_USER, 2, 0);
    EXPECT_TRUE(Readable(fd));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(Readable(fd));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_TRUE(Readable(fd));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(Readable(fd));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  });
  host.join();
}

TEST(ThreadTest, QueueFdMadeLateReflectsWaitingMessages) {
  std::thread host([] {
    PostQuitMessage(3);
    const int fd = lumacord::platform::GetThreadQueueFd();
    EXPECT_TRUE(Readable(fd));
    MSG msg{};
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));  // WM_QUIT
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(Readable(fd));
  });
  host.join();
}

TEST(ThreadTest, MessageFiltersTakeTheFirstMatchAndKeepTheRest) {
  std::thread host([] {
    const DWORD me = GetCurrentThreadId();
    PostQuitMessage(0);  // makes the queue
    MSG msg{};
    ASSERT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    for (UINT m : {WM_USER + 1, WM_USER + 5, WM_USER + 2, WM_USER + 6}) PostThreadMessageA(me, m, m, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 5);
    std::vector<UINT> rest;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 6}));
  });
  host.join();
}

TEST(ThreadTest, ExtraInfoOfTheLastTakenMessage) {
  std::thread host([] {
    const DWORD me = GetCurrentThreadId();
    PostQuitMessage(0);
    MSG msg{};
    GetMessageA(&msg, nullptr, 0, 0);
    lumacord::platform::PostThreadMessageWithInfo(me, WM_USER, 0, 0, 77);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.extraInfo, 77u);
    EXPECT_EQ(GetMessageExtraInfo(), 77);
  });
  host.join();
}

}  // namespace
