// Windows as message targets, the window table, dispatch, and window classes.
#include "lumacord/platform/Window.h"

#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>

#include "lumacord/platform/Clock.h"
#include "platform/SyncInternal.h"

using namespace lumacord::platform_detail;

namespace {

// One window. Guarded by SyncLock.
struct WindowEntry {
  CWnd* wnd = nullptr;
  DWORD owner = 0;
  int busy = 0;  // handlers of this window running now
  std::condition_variable idle;
};

struct WindowTable {
  std::unordered_map<uint32_t, std::shared_ptr<WindowEntry>> entries;
  uint32_t next = 1;
};

WindowTable& windowTable() {
  static WindowTable* table = new WindowTable;  // never destroyed: threads may end during exit
  return *table;
}

uint32_t key(HWND hwnd) { return lumacord::platform::HwndToUInt32(hwnd); }

std::shared_ptr<WindowEntry> findLocked(HWND hwnd) {
  if (reinterpret_cast<uintptr_t>(hwnd) > UINT32_MAX) return nullptr;
  WindowTable& table = windowTable();
  auto it = table.entries.find(key(hwnd));
  return it == table.entries.end() ? nullptr : it->second;
}

// Removes the entry and every message for it that waits in its owner's queue.
void eraseLocked(HWND hwnd, const WindowEntry& entry) {
  windowTable().entries.erase(key(hwnd));
  if (std::shared_ptr<MessageQueue> queue = FindQueueLocked(entry.owner)) queue->DropWindowMessagesLocked(hwnd);
}

// Calls the window's handler with the entry marked busy; 0 for no window.
LRESULT callWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowEntry> entry;
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    entry = findLocked(hwnd);
    if (!entry) return 0;
    ++entry->busy;
  }
  const LRESULT result = entry->wnd->WindowProc(message, wParam, lParam);
  std::lock_guard<std::mutex> guard(SyncLock());
  if (--entry->busy == 0) entry->idle.notify_all();
  return result;
}

// Destroys the window; WM_DESTROY first when asked and on the owner thread.
BOOL destroyWindow(HWND hwnd, bool sendDestroy) {
  std::unique_lock<std::mutex> lock(SyncLock());
  std::shared_ptr<WindowEntry> entry = findLocked(hwnd);
  if (!entry) return FALSE;
  const bool onOwner = entry->owner == GetCurrentThreadId();
  if (onOwner && sendDestroy) {
    lock.unlock();
    callWindow(hwnd, WM_DESTROY, 0, 0);
    lock.lock();
    if (findLocked(hwnd) != entry) return TRUE;  // the handler destroyed it already
  }
  eraseLocked(hwnd, *entry);
  if (!onOwner) entry->idle.wait(lock, [&] { return entry->busy == 0; });
  return TRUE;
}

BOOL postToWindow(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, uintptr_t extraInfo) {
  if (hWnd == nullptr) return lumacord::platform::PostThreadMessageWithInfo(GetCurrentThreadId(), Msg, wParam, lParam, extraInfo);
  MSG msg{};
  msg.hwnd = hWnd;
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  msg.extraInfo = extraInfo;
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<WindowEntry> entry = findLocked(hWnd);
  if (!entry) return FALSE;
  std::shared_ptr<MessageQueue> queue = FindQueueLocked(entry->owner);
  return queue && queue->PushLocked(msg) ? TRUE : FALSE;
}

}  // namespace

namespace lumacord::platform_detail {

void DestroyWindowsOfThreadLocked(DWORD threadId) {
  std::erase_if(windowTable().entries, [threadId](const auto& e) { return e.second->owner == threadId; });
}

}  // namespace lumacord::platform_detail

// The platform's own classes carry run-time class records but stay out of
// the registry, which lists the classes of the library and its hosts.
CObject* CWnd::CreateObject() { return new CWnd; }
CRuntimeClass CWnd::classCWnd = {"CWnd", static_cast<int>(sizeof(CWnd)), RUNTIME_CLASS(CCmdTarget), CWnd::CreateObject, nullptr};
CRuntimeClass* CWnd::GetRuntimeClass() const { return RUNTIME_CLASS(CWnd); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd != nullptr) destroyWindow(m_hWnd, false);
}

BOOL CWnd::CreateEx(DWORD /*dwExStyle*/, LPCSTR /*lpszClassName*/, LPCSTR /*lpszWindowName*/, DWORD /*dwStyle*/,
                    int /*x*/, int /*y*/, int /*nWidth*/, int /*nHeight*/, HWND /*hWndParent*/, HMENU /*nIDorHMenu*/,
                    LPVOID /*lpParam*/) {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) return FALSE;
  CurrentQueue();  // the owner thread receives what is posted to the window
  auto entry = std::make_shared<WindowEntry>();
  entry->wnd = this;
  entry->owner = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    WindowTable& table = windowTable();
    uint32_t value = table.next;
    while (value == 0 || table.entries.count(value) != 0) ++value;
    table.next = value + 1;
    m_hWnd = lumacord::platform::HwndFromUInt32(value);
    table.entries.emplace(value, std::move(entry));
  }
  if (callWindow(m_hWnd, WM_CREATE, 0, 0) == -1) {
    destroyWindow(m_hWnd, false);
    m_hWnd = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), pContext);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  const BOOL result = destroyWindow(m_hWnd, true);
  m_hWnd = nullptr;
  PostNcDestroy();
  return result;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (OnCmdMsg(message, wParam, lParam, &result)) return result;
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }

void CWnd::PostNcDestroy() {}

LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  static std::mutex lock;
  static auto* names = new std::set<std::string>;  // never destroyed: names stay valid
  char name[128];
  std::snprintf(name, sizeof name, "LumacordWnd:%x:%p:%p:%p", nClassStyle, static_cast<void*>(hCursor),
                static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
  std::lock_guard<std::mutex> guard(lock);
  return names->insert(name).first->c_str();
}

BOOL IsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> guard(SyncLock());
  return findLocked(hWnd) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return postToWindow(hWnd, Msg, wParam, lParam, 0); }

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(SyncLock());
    std::shared_ptr<WindowEntry> entry = findLocked(hWnd);
    if (!entry || entry->owner != GetCurrentThreadId()) return 0;
  }
  return callWindow(hWnd, Msg, wParam, lParam);
}

BOOL DestroyWindow(HWND hWnd) { return destroyWindow(hWnd, true); }

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  if (lpdwProcessId != nullptr) *lpdwProcessId = 1;
  std::lock_guard<std::mutex> guard(SyncLock());
  std::shared_ptr<WindowEntry> entry = findLocked(hWnd);
  return entry ? entry->owner : 0;
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  return callWindow(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

UINT RegisterWindowMessageA(LPCSTR lpString) {
  if (lpString == nullptr || *lpString == '\0') return 0;
  static std::mutex lock;
  static auto* ids = new std::unordered_map<std::string, UINT>;  // never destroyed
  static UINT next = REGISTERED_MESSAGE_FIRST;
  std::lock_guard<std::mutex> guard(lock);
  auto it = ids->find(lpString);
  if (it != ids->end()) return it->second;
  if (next > REGISTERED_MESSAGE_LAST) return 0;
  const UINT id = next++;
  ids->emplace(lpString, id);
  return id;
}

namespace lumacord::platform {

BOOL PostMessageWithInfo(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, uintptr_t extraInfo) {
  return postToWindow(hWnd, Msg, wParam, lParam, extraInfo);
}

}  // namespace lumacord::platform
