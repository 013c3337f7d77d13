// Internal state shared by the platform layer's events, waits, thread
// queues and windows.
//
// One lock (SyncLock) guards every kernel object, the handle table, every
// message queue and the window table, so that a wait can look at several
// objects and a queue at once without ordering problems. Nothing calls out
// of the layer (a handler, an observer, a thread body) while holding it.
//
// Waiting: a waiter owns a condition variable, enters it in the WaitList of
// every object it waits for, and sleeps on it under SyncLock; whoever changes
// an object's state notifies the waiters in its list.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Types.h"

class CWinThread;

namespace lumacord::platform_detail {

std::mutex& SyncLock();

// The condition variables of the waits in progress on one object.
class WaitList {
 public:
  void Add(std::condition_variable* cv) { m_waiters.push_back(cv); }
  void Remove(std::condition_variable* cv);
  void NotifyAll() const {
    for (std::condition_variable* cv : m_waiters) cv->notify_one();
  }

 private:
  std::vector<std::condition_variable*> m_waiters;
};

// An event or a thread. A thread object is a manual-reset object signalled
// when the thread has ended.
struct KernelObject {
  enum class Kind { Event, Thread };
  explicit KernelObject(Kind k, bool manual, bool initial) : kind(k), manualReset(manual), signalled(initial) {}

  const Kind kind;
  const bool manualReset;
  bool signalled;
  WaitList waiters;

  // Threads only.
  DWORD threadId = 0;
  DWORD suspendCount = 0;
  bool started = false;    // left the suspended state (or was abandoned)
  bool abandoned = false;  // its CWinThread was deleted before the thread started
  DWORD exitCode = STILL_ACTIVE;
  std::condition_variable resumed;
};

// Handle table; all with SyncLock held.
HANDLE InsertHandleLocked(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandleLocked(HANDLE handle);
bool RemoveHandleLocked(HANDLE handle);
void SignalLocked(KernelObject& object);

// A thread's message queue.
struct MessageQueue {
  explicit MessageQueue(DWORD id) : threadId(id) {}
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // With SyncLock held. Push fails on a closed queue; it wakes the queue's
  // waiters unless `wake` is false (the caller then calls WakeLocked).
  bool PushLocked(const MSG& msg, bool wake = true);
  void WakeLocked() { waiters.NotifyAll(); }
  void EraseLocked(std::deque<MSG>::iterator it);
  void DropWindowMessagesLocked(HWND hwnd);
  // Keeps the descriptor readable exactly while messages wait.
  void UpdateFdLocked(bool wasEmpty);

  const DWORD threadId;
  std::deque<MSG> messages;
  bool closed = false;
  int fd = -1;  // eventfd, made on first request
  WaitList waiters;
};

// Queue registry, by thread ID; with SyncLock held.
std::shared_ptr<MessageQueue> FindQueueLocked(DWORD threadId);
void RegisterQueueLocked(const std::shared_ptr<MessageQueue>& queue);
// Closes the queue (waiting messages dropped, later pushes fail) and takes it
// out of the registry.
void CloseQueueLocked(MessageQueue& queue);

// The calling thread's queue, made (and registered) on first use. Takes
// SyncLock; call without it.
std::shared_ptr<MessageQueue> CurrentQueue();
// A new thread ID (never 0, never handed out before).
DWORD NewThreadId();
// Binds the calling (new) thread to its ID, queue and CWinThread.
void AdoptCurrentThread(DWORD id, std::shared_ptr<MessageQueue> queue, CWinThread* thread);
CWinThread* CurrentWinThread();
// Closes the calling thread's queue: waiting messages are dropped, its
// windows destroyed, later posts fail. Takes SyncLock.
void CloseCurrentQueue();
// Records the extraInfo of the message the calling thread took.
void SetLastExtraInfo(uintptr_t info);

// Windows (Window.cpp); with SyncLock held.
void DestroyWindowsOfThreadLocked(DWORD threadId);

// The wait shared by all wait functions: objects in order, optionally the
// calling thread's queue (a waiting message gives WAIT_OBJECT_0 + count).
// Returns with lock still held.
DWORD WaitLocked(std::unique_lock<std::mutex>& lock, const std::vector<std::shared_ptr<KernelObject>>& objects,
                 bool waitAll, DWORD milliseconds, MessageQueue* queue);
// Resolves the handles (with SyncLock held); false when any is not open.
bool ResolveHandlesLocked(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>& out);

}  // namespace lumacord::platform_detail
