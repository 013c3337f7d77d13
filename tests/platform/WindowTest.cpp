#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumacord/platform/Window.h"

namespace {

using lumacord::platform::HwndToUInt32;

UINT g_pingMessage = RegisterWindowMessageA("WindowTest.Ping");
constexpr UINT WM_HELLO = WM_USER + 10;
constexpr UINT WM_BLOCK = WM_USER + 11;

// A window that records what reaches it.
class RecordingWnd : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  std::mutex lock;
  std::vector<std::string> log;
  DWORD handlerThread = 0;
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  ~RecordingWnd() override {
    CloseHandle(entered);
    CloseHandle(release);
  }
  BOOL CreateHidden() {
    return CreateEx(0, AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), "", WS_OVERLAPPEDWINDOW, 0, 0, 1,
                    1, nullptr, nullptr);
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> guard(lock);
    return log;
  }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM) override {
    if (message < WM_USER) return 0;  // WM_CREATE, WM_DESTROY
    Add("default " + std::to_string(message) + " " + std::to_string(wParam));
    return 5;
  }

 protected:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::move(entry));
    handlerThread = GetCurrentThreadId();
  }
  LRESULT OnHello(WPARAM wParam, LPARAM lParam) {
    Add("hello " + std::to_string(wParam) + " " + std::to_string(lParam));
    return 11;
  }
  LRESULT OnPing(WPARAM wParam, LPARAM) {
    Add("ping " + std::to_string(wParam));
    return 12;
  }
  LRESULT OnBlock(WPARAM, LPARAM) {
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    Add("block done");
    return 0;
  }
};
BEGIN_MESSAGE_MAP(RecordingWnd, CWnd)
  ON_MESSAGE(WM_HELLO, OnHello)
  ON_REGISTERED_MESSAGE(g_pingMessage, OnPing)
  ON_MESSAGE(WM_BLOCK, OnBlock)
END_MESSAGE_MAP()

// Dispatches every waiting message of the calling thread; returns how many.
int DispatchAll() {
  int n = 0;
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&msg);
    ++n;
  }
  return n;
}

// Runs body on a new thread, which acts as a host thread with its own queue.
template <typename F>
void OnHostThread(F body) {
  std::thread(body).join();
}

TEST(WindowTest, HandlesAreNonZero32BitValuesAndLiveUntilDestroyed) {
  OnHostThread([] {
    RecordingWnd a, b;
    ASSERT_TRUE(a.CreateHidden());
    ASSERT_TRUE(b.CreateHidden());
    EXPECT_FALSE(a.CreateHidden());  // already has a window
    ASSERT_NE(a.GetSafeHwnd(), nullptr);
    EXPECT_NE(a.m_hWnd, b.m_hWnd);
    EXPECT_LE(reinterpret_cast<uintptr_t>(a.m_hWnd), UINT32_MAX);
    EXPECT_EQ(lumacord::platform::HwndFromUInt32(HwndToUInt32(a.m_hWnd)), a.m_hWnd);
    EXPECT_TRUE(IsWindow(a.m_hWnd));
    EXPECT_EQ(GetWindowThreadProcessId(a.m_hWnd, nullptr), GetCurrentThreadId());
    HWND old = a.m_hWnd;
    EXPECT_TRUE(a.DestroyWindow());
    EXPECT_EQ(a.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessageA(old, WM_HELLO, 0, 0));
    EXPECT_FALSE(a.DestroyWindow());
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFFFFFF))));
  });
}

TEST(WindowTest, DispatchGoesThroughTheMessageMapOrDefWindowProc) {
  OnHostThread([] {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateHidden());
    struct Case {
      UINT message;
      WPARAM wParam;
      LRESULT result;
      std::string entry;
    };
    const std::vector<Case> cases = {
        {WM_HELLO, 1, 11, "hello 1 2"},
        {g_pingMessage, 3, 12, "ping 3"},
        {WM_USER + 77, 4, 5, "default " + std::to_string(WM_USER + 77) + " 4"},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(PostMessageA(wnd.m_hWnd, c.message, c.wParam, 2));
      MSG msg{};
      ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
      EXPECT_EQ(msg.hwnd, wnd.m_hWnd);
      EXPECT_EQ(DispatchMessageA(&msg), c.result) << c.entry;
      EXPECT_EQ(wnd.Log().back(), c.entry);
      EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, 2), c.result) << c.entry;
    }
  });
}

TEST(WindowTest, PostedMessagesKeepTheirOrderAcrossWindowsAndThreadMessages) {
  OnHostThread([] {
    RecordingWnd a, b;
    ASSERT_TRUE(a.CreateHidden());
    ASSERT_TRUE(b.CreateHidden());
    const DWORD me = GetCurrentThreadId();
    std::thread poster([&] {
      for (WPARAM i = 0; i < 20; ++i) {
        if (i % 3 == 2) {
          PostThreadMessageA(me, WM_HELLO, i, 0);
        } else {
          PostMessageA(i % 3 == 0 ? a.m_hWnd : b.m_hWnd, WM_HELLO, i, 0);
        }
      }
    });
    poster.join();
    std::vector<WPARAM> order;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) order.push_back(msg.wParam);
    std::vector<WPARAM> expected;
    for (WPARAM i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
  });
}

TEST(WindowTest, MessagesForAWindowDestroyedBeforeDispatchAreDropped) {
  OnHostThread([] {
    RecordingWnd doomed, kept;
    ASSERT_TRUE(doomed.CreateHidden());
    ASSERT_TRUE(kept.CreateHidden());
    PostMessageA(doomed.m_hWnd, WM_HELLO, 1, 0);
    PostMessageA(kept.m_hWnd, WM_HELLO, 2, 0);
    PostMessageA(doomed.m_hWnd, WM_HELLO, 3, 0);
    doomed.DestroyWindow();
    EXPECT_EQ(DispatchAll(), 1);
    EXPECT_EQ(kept.Log(), std::vector<std::string>{"hello 2 0"});
    EXPECT_TRUE(doomed.Log().empty());
  });
}

TEST(WindowTest, SendMessageFromAnotherThreadCallsNothing) {
  OnHostThread([] {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateHidden());
    LRESULT result = -1;
    std::thread([&] { result = SendMessageA(wnd.m_hWnd, WM_HELLO, 1, 1); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(wnd.Log().empty());
  });
}

TEST(WindowTest, EndOfTheOwnerThreadDestroysItsWindows) {
  RecordingWnd wnd;
  HWND hwnd = nullptr;
  OnHostThread([&] {
    ASSERT_TRUE(wnd.CreateHidden());
    hwnd = wnd.m_hWnd;
    PostMessageA(hwnd, WM_HELLO, 0, 0);
  });
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageA(hwnd, WM_HELLO, 0, 0));
  EXPECT_TRUE(wnd.Log().empty());
}

TEST(WindowTest, DestroyFromAnotherThreadWaitsForTheRunningHandler) {
  OnHostThread([] {
    auto* wnd = new RecordingWnd;
    ASSERT_TRUE(wnd->CreateHidden());
    HWND hwnd = wnd->m_hWnd;
    HANDLE destroyed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    PostMessageA(hwnd, WM_BLOCK, 0, 0);
    std::thread destroyer([&] {
      WaitForSingleObject(wnd->entered, INFINITE);
      EXPECT_TRUE(DestroyWindow(hwnd));
      SetEvent(destroyed);
    });
    std::thread releaser([&] {
      WaitForSingleObject(wnd->entered, INFINITE);
      // Expected outcome is the timeout: the destroyer waits for the handler.
      EXPECT_EQ(WaitForSingleObject(destroyed, 20), WAIT_TIMEOUT);
      SetEvent(wnd->release);
    });
    EXPECT_EQ(DispatchAll(), 1);
    destroyer.join();
    releaser.join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(wnd->Log(), std::vector<std::string>{"block done"});
    delete wnd;  // the handle is already gone; the destructor has nothing to do
    CloseHandle(destroyed);
  });
}

TEST(WindowTest, MsgWaitLetsTheWaiterDispatchWhileAThreadRuns) {
  OnHostThread([] {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateHidden());
    struct Job {
      HWND target;
      HANDLE dispatched;
    } job{wnd.m_hWnd, wnd.entered};
    // The worker cannot end before its message was dispatched on this thread.
    CWinThread* worker = AfxBeginThread(
        [](LPVOID p) -> UINT {
          auto* j = static_cast<Job*>(p);
          PostMessageA(j->target, WM_BLOCK, 0, 0);
          return WaitForSingleObject(j->dispatched, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
        },
        &job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(worker, nullptr);
    HANDLE handle = lumacord::platform::RetainHandle(worker->m_hThread);
    SetEvent(wnd.release);  // the handler returns at once
    worker->ResumeThread();
    int wakeups = 0;
    DWORD r;
    while ((r = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1) {
      ++wakeups;
      DispatchAll();
    }
    EXPECT_EQ(r, WAIT_OBJECT_0);
    EXPECT_GE(wakeups, 1);
    EXPECT_EQ(wnd.Log(), std::vector<std::string>{"block done"});
    EXPECT_EQ(wnd.handlerThread, GetCurrentThreadId());
    DWORD code = 9;
    GetExitCodeThread(handle, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(handle);
  });
}

TEST(WindowTest, MsgWaitWithoutHandlesAndWithTimeout) {
  OnHostThread([] {
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    PostThreadMessageA(GetCurrentThreadId(), WM_HELLO, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    HANDLE bad = nullptr;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  });
}

TEST(WindowTest, RegisteredMessagesAreProcessWideAndDistinct) {
  const std::vector<std::string> names = {"CameraCommandMessage", "WindowTest.A", "WindowTest.B", "windowtest.a"};
  std::vector<std::vector<UINT>> perThread(4);
  std::vector<std::thread> threads;
  for (auto& ids : perThread) {
    threads.emplace_back([&names, &ids] {
      for (const auto& n : names) ids.push_back(RegisterWindowMessageA(n.c_str()));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& ids : perThread) EXPECT_EQ(ids, perThread[0]);
  std::set<UINT> distinct(perThread[0].begin(), perThread[0].end());
  EXPECT_EQ(distinct.size(), names.size());
  for (UINT id : distinct) {
    EXPECT_GE(id, REGISTERED_MESSAGE_FIRST);
    EXPECT_LE(id, REGISTERED_MESSAGE_LAST);
  }
  EXPECT_EQ(RegisterWindowMessageA("WindowTest.Ping"), g_pingMessage);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST(WindowTest, WindowClassNamesAreStablePerArguments) {
  LPCSTR a = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
  LPCSTR b = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
  LPCSTR c = AfxRegisterWndClass(CS_VREDRAW);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
}

// A window whose WM_CREATE handler refuses creation.
class RefusingWnd : public CWnd {
  DECLARE_MESSAGE_MAP()
 protected:
  LRESULT OnCreate(WPARAM, LPARAM) { return -1; }
};
BEGIN_MESSAGE_MAP(RefusingWnd, CWnd)
  ON_MESSAGE(WM_CREATE, OnCreate)
END_MESSAGE_MAP()

TEST(WindowTest, CreateFailsWhenWmCreateRefuses) {
  OnHostThread([] {
    RefusingWnd wnd;
    EXPECT_FALSE(wnd.CreateEx(0, "", "", 0, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
  });
}

}  // namespace
