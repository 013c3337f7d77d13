// The handle table, events, waits and thread IDs.
#include <algorithm>
#include <atomic>
#include <map>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Sync.h"
#include "platform/SyncInternal.h"

namespace lumacord::platform_detail {
namespace {

struct HandleTable {
  std::map<uintptr_t, std::shared_ptr<KernelObject>> entries;
  uintptr_t next = 0x10;  // steps of 4; never reused
};

HandleTable& handleTable() {
  static HandleTable* table = new HandleTable;  // never destroyed: threads may end during exit
  return *table;
}

uintptr_t handleValue(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

std::shared_ptr<KernelObject> findEventLocked(HANDLE h) {
  std::shared_ptr<KernelObject> object = FindHandleLocked(h);
  if (object && object->kind != KernelObject::Kind::Event) return nullptr;
  return object;
}

}  // namespace

std::mutex& SyncLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may end during exit
  return *lock;
}

void WaitList::Remove(std::condition_variable* cv) {
  auto it = std::find(m_waiters.begin(), m_waiters.end(), cv);
  if (it != m_waiters.end()) m_waiters.erase(it);
}

HANDLE InsertHandleLocked(std::shared_ptr<KernelObject> object) {
  HandleTable& table = handleTable();
  const uintptr_t value = table.next;
  table.next += 4;
  table.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandleLocked(HANDLE handle) {
  HandleTable& table = handleTable();
  auto it = table.entries.find(handleValue(handle));
  return it == table.entries.end() ? nullptr : it->second;
}

bool RemoveHandleLocked(HANDLE handle) { return handleTable().entries.erase(handleValue(handle)) == 1; }

void SignalLocked(KernelObject& object) {
  object.signalled = true;
  object.waiters.NotifyAll();
}

bool ResolveHandlesLocked(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>& out) {
  out.clear();
  if (count > 0 && handles == nullptr) return false;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> object = FindHandleLocked(handles[i]);
    if (!object) return false;
    out.push_back(std::move(object));
  }
  return true;
}

DWORD WaitLocked(std::unique_lock<std::mutex>& lock, const std::vector<std::shared_ptr<KernelObject>>& objects,
                 bool waitAll, DWORD milliseconds, MessageQueue* queue) {
  const auto deadline = platform::Clock::WaitDeadline(milliseconds);
  const DWORD count = static_cast<DWORD>(objects.size());

  // Checks the objects (and the queue) once; WAIT_TIMEOUT means "not yet".
  auto poll = [&]() -> DWORD {
    if (waitAll && count > 0) {
      if (std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->signalled; })) {
        for (const auto& o : objects) {
          if (!o->manualReset) o->signalled = false;
        }
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->signalled) {
          if (!objects[i]->manualReset) objects[i]->signalled = false;
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (queue != nullptr && !queue->messages.empty()) return WAIT_OBJECT_0 + count;
    return WAIT_TIMEOUT;
  };

  DWORD result = poll();
  if (result != WAIT_TIMEOUT || milliseconds == 0) return result;

  std::condition_variable cv;
  for (const auto& o : objects) o->waiters.Add(&cv);
  if (queue != nullptr) queue->waiters.Add(&cv);
  for (;;) {
    result = poll();
    if (result != WAIT_TIMEOUT) break;
    if (milliseconds == INFINITE) {
      cv.wait(lock);
    } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      result = poll();
      break;
    }
  }
  for (const auto& o : objects) o->waiters.Remove(&cv);
  if (queue != nullptr) queue->waiters.Remove(&cv);
  return result;
}

DWORD NewThreadId() {
  static std::atomic<DWORD> next{1};
  DWORD id = next.fetch_add(1);
  while (id == 0) id = next.fetch_add(1);  // after 2^32 threads
  return id;
}

}  // namespace lumacord::platform_detail

using namespace lumacord::platform_detail;

HANDLE CreateEventA(void* /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState, LPCSTR /*lpName*/) {
  auto object = std::make_shared<KernelObject>(KernelObject::Kind::Event, bManualReset != FALSE, bInitialState != FALSE);
  std::lock_guard<std::mutex> guard(SyncLock());
  return InsertHandleLocked(std::move(object));
}

BOOL SetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = findEventLocked(hEvent);
  if (!object) return FALSE;
  SignalLocked(*object);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = findEventLocked(hEvent);
  if (!object) return FALSE;
  object->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) { return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds); }

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(SyncLock());
  std::vector<std::shared_ptr<KernelObject>> objects;
  if (!ResolveHandlesLocked(nCount, lpHandles, objects)) return WAIT_FAILED;
  return WaitLocked(lock, objects, bWaitAll != FALSE, dwMilliseconds, nullptr);
}

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<KernelObject> released;  // destroyed after the lock is left
  std::lock_guard<std::mutex> guard(SyncLock());
  released = FindHandleLocked(hObject);
  return RemoveHandleLocked(hObject) ? TRUE : FALSE;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = FindHandleLocked(hThread);
  if (!object || object->kind != KernelObject::Kind::Thread || lpExitCode == nullptr) return FALSE;
  *lpExitCode = object->exitCode;
  return TRUE;
}

namespace lumacord::platform {

HANDLE RetainHandle(HANDLE hSource) {
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<KernelObject> object = FindHandleLocked(hSource);
  if (!object) return nullptr;
  return InsertHandleLocked(std::move(object));
}

std::size_t OpenHandleCount() {
  std::lock_guard<std::mutex> guard(SyncLock());
  return handleTable().entries.size();
}

}  // namespace lumacord::platform
