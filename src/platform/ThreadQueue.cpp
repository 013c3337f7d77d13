// Per-thread message queues, thread IDs and the queue calls of a message loop.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_map>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Thread.h"
#include "platform/SyncInternal.h"
#include "platform/TaskMemory.h"

namespace lumacord::platform_detail {
namespace {

std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& queueRegistry() {
  static auto* registry = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;  // never destroyed
  return *registry;
}

// What the platform layer knows about the calling thread. The destructor
// runs when the thread ends and closes a queue the thread still has.
struct ThreadState {
  DWORD id = 0;
  std::shared_ptr<MessageQueue> queue;
  CWinThread* winThread = nullptr;
  uintptr_t lastExtraInfo = 0;

  ~ThreadState() { CloseCurrentQueue(); }
};

thread_local ThreadState t_state;

DWORD currentId() {
  if (t_state.id == 0) t_state.id = NewThreadId();
  return t_state.id;
}

bool matches(const MSG& msg, HWND hWnd, UINT filterMin, UINT filterMax) {
  if (hWnd != nullptr && msg.hwnd != hWnd) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

std::deque<MSG>::iterator findMatch(MessageQueue& queue, HWND hWnd, UINT filterMin, UINT filterMax) {
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (matches(*it, hWnd, filterMin, filterMax)) return it;
  }
  return queue.messages.end();
}

// Takes (or copies) the first matching message; false when there is none.
bool takeLocked(MessageQueue& queue, MSG* out, HWND hWnd, UINT filterMin, UINT filterMax, bool remove) {
  auto it = findMatch(queue, hWnd, filterMin, filterMax);
  if (it == queue.messages.end()) return false;
  if (out != nullptr) *out = *it;
  if (remove) {
    t_state.lastExtraInfo = it->extraInfo;
    queue.EraseLocked(it);
  }
  return true;
}

BOOL postToThread(DWORD threadId, const MSG& msg) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<MessageQueue> queue = FindQueueLocked(threadId);
  return queue && queue->PushLocked(msg) ? TRUE : FALSE;
}

MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, uintptr_t extraInfo) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = platform::Clock::TickCount();
  msg.extraInfo = extraInfo;
  return msg;
}

}  // namespace

MessageQueue::~MessageQueue() {
  if (fd >= 0) ::close(fd);
}

bool MessageQueue::PushLocked(const MSG& msg, bool wake) {
  if (closed) return false;
  const bool wasEmpty = messages.empty();
  messages.push_back(msg);
  UpdateFdLocked(wasEmpty);
  if (wake) WakeLocked();
  return true;
}

void MessageQueue::EraseLocked(std::deque<MSG>::iterator it) {
  messages.erase(it);
  UpdateFdLocked(false);
}

void MessageQueue::DropWindowMessagesLocked(HWND hwnd) {
  const bool wasEmpty = messages.empty();
  std::erase_if(messages, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  UpdateFdLocked(wasEmpty);
}

void MessageQueue::UpdateFdLocked(bool wasEmpty) {
  if (fd < 0) return;
  if (messages.empty() && !wasEmpty) {
    eventfd_t value;
    while (::eventfd_read(fd, &value) < 0 && errno == EINTR) {
    }
  } else if (!messages.empty() && wasEmpty) {
    while (::eventfd_write(fd, 1) < 0 && errno == EINTR) {
    }
  }
}

std::shared_ptr<MessageQueue> FindQueueLocked(DWORD threadId) {
  auto& registry = queueRegistry();
  auto it = registry.find(threadId);
  return it == registry.end() ? nullptr : it->second;
}

void RegisterQueueLocked(const std::shared_ptr<MessageQueue>& queue) { queueRegistry()[queue->threadId] = queue; }

std::shared_ptr<MessageQueue> CurrentQueue() {
  if (t_state.queue) return t_state.queue;
  auto queue = std::make_shared<MessageQueue>(currentId());
  std::lock_guard<std::mutex> guard(SyncLock());
  RegisterQueueLocked(queue);
  t_state.queue = queue;
  return queue;
}

void AdoptCurrentThread(DWORD id, std::shared_ptr<MessageQueue> queue, CWinThread* thread) {
  t_state.id = id;
  t_state.queue = std::move(queue);
  t_state.winThread = thread;
}

CWinThread* CurrentWinThread() { return t_state.winThread; }

void CloseCurrentQueue() {
  t_state.winThread = nullptr;
  std::shared_ptr<MessageQueue> queue = std::move(t_state.queue);
  if (!queue) return;
  std::lock_guard<std::mutex> guard(SyncLock());
  CloseQueueLocked(*queue);
  DestroyWindowsOfThreadLocked(queue->threadId);
}

void CloseQueueLocked(MessageQueue& queue) {
  const bool wasEmpty = queue.messages.empty();
  queue.closed = true;
  queue.messages.clear();
  queue.UpdateFdLocked(wasEmpty);
  queue.waiters.NotifyAll();
  auto& registry = queueRegistry();
  auto it = registry.find(queue.threadId);
  if (it != registry.end() && it->second.get() == &queue) registry.erase(it);
}

void SetLastExtraInfo(uintptr_t info) { t_state.lastExtraInfo = info; }

}  // namespace lumacord::platform_detail

using namespace lumacord::platform_detail;

DWORD GetCurrentThreadId() { return currentId(); }

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lumacord::platform::PostThreadMessageWithInfo(idThread, Msg, wParam, lParam, 0);
}

void PostQuitMessage(int nExitCode) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(SyncLock());
  queue->PushLocked(makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, 0));
}

BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  MSG msg{};
  {
    std::unique_lock<std::mutex> lock(SyncLock());
    std::condition_variable cv;
    queue->waiters.Add(&cv);
    // While the thread waits, the memory it kept for its work stays a while
    // for work that comes back soon, then goes back (outside the lock; the
    // queue is looked at again before waiting on).
    bool keeping = lumacord::platform::ThreadKeepsTaskMemory();
    const auto keepUntil =
        keeping ? std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(lumacord::platform::kTaskMemoryKeptWhileIdleMs)
                : std::chrono::steady_clock::time_point{};
    while (!takeLocked(*queue, &msg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
      if (!keeping) {
        cv.wait(lock);
      } else if (cv.wait_until(lock, keepUntil) == std::cv_status::timeout) {
        keeping = false;
        lock.unlock();
        lumacord::platform::ReleaseThreadTaskMemory();
        lock.lock();
      }
    }
    queue->waiters.Remove(&cv);
  }
  if (lpMsg != nullptr) *lpMsg = msg;
  return msg.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(SyncLock());
  return takeLocked(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE
                                                                                                      : FALSE;
}

BOOL TranslateMessage(const MSG* /*lpMsg*/) { return FALSE; }

LPARAM GetMessageExtraInfo() { return static_cast<LPARAM>(t_state.lastExtraInfo); }

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                DWORD /*dwWakeMask*/) {
  if (nCount > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::unique_lock<std::mutex> lock(SyncLock());
  std::vector<std::shared_ptr<KernelObject>> objects;
  if (!ResolveHandlesLocked(nCount, pHandles, objects)) return WAIT_FAILED;
  return WaitLocked(lock, objects, bWaitAll != FALSE, dwMilliseconds, queue.get());
}

namespace lumacord::platform {

int GetThreadQueueFd() {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(SyncLock());
  if (queue->fd < 0) {
    queue->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (queue->fd >= 0 && !queue->messages.empty()) queue->UpdateFdLocked(true);
  }
  return queue->fd;
}

BOOL PostThreadMessageWithInfo(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam, uintptr_t extraInfo) {
  if (idThread == 0) return FALSE;
  return postToThread(idThread, makeMessage(nullptr, Msg, wParam, lParam, extraInfo));
}

size_t PostThreadMessagesTogether(const ThreadPost* posts, size_t count, BOOL* posted) {
  if (posts == nullptr) count = 0;
  // Each queue that took a message, once, kept alive until it is woken.
  std::vector<std::shared_ptr<MessageQueue>> woken;
  woken.reserve(count);
  size_t queued = 0;
  std::lock_guard<std::mutex> guard(SyncLock());
  for (size_t i = 0; i < count; ++i) {
    const ThreadPost& post = posts[i];
    std::shared_ptr<MessageQueue> queue = post.threadId != 0 ? FindQueueLocked(post.threadId) : nullptr;
    const bool ok =
        queue && queue->PushLocked(makeMessage(nullptr, post.message, post.wParam, post.lParam, post.extraInfo), false);
    if (posted != nullptr) posted[i] = ok ? TRUE : FALSE;
    if (!ok) continue;
    ++queued;
    if (std::find(woken.begin(), woken.end(), queue) == woken.end()) woken.push_back(std::move(queue));
  }
  for (const auto& queue : woken) queue->WakeLocked();
  return queued;
}

}  // namespace lumacord::platform
