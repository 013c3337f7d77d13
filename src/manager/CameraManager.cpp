// CameraManager: construction, Initialize and Terminate, the callbacks, and
// posting to and ending device threads.
#include "lumacord/CameraManager.h"

#include <functional>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"
#include "manager/ThreadWait.h"
#include "transport/PortableDeviceApi.h"

namespace {

// Runs attempt up to CAMERA_POST_ATTEMPTS times in all, `made` of them
// already made (and failed, and paused after), pausing after each failure.
int PostWithRetries(const std::function<BOOL()>& attempt, int made = 0) {
  // Starting at made lets an earlier attempt count toward the limit: with made = 1, one attempt
  // fewer is left. The pause follows the last failure too.
  for (int i = made; i < CAMERA_POST_ATTEMPTS; ++i) {
    if (attempt()) return 1;
    Sleep(CAMERA_POST_RETRY_PAUSE_MS);
  }
  return 0;
}

}  // namespace

CameraManager::CameraManager()
    : m_pAddItemCallback(nullptr),
      m_pConnectedCallback(nullptr),
      m_pDisConnectedCallback(nullptr),
      m_pDeviceManager(nullptr),
      m_bInitialized(FALSE),
      m_hHostWnd(nullptr),
      m_pRecvWnd(nullptr),
      m_mapDevices(10) {}

CameraManager::~CameraManager() {
  // Closes handles only; it ends no device thread and waits for none, which is Terminate's work
  // and has to come first.
  DestroyRecvWnd();
  for (auto& [id, thread] : m_deviceThreads) CloseHandle(thread.hThread);
  for (HANDLE thread : m_abandonedThreads) CloseHandle(thread);
}

// --- Lifecycle ----------------------------------------------------------------

BOOL CameraManager::Initialize(HWND hWnd) {
  // S_FALSE, for a thread already in the apartment, counts as success; a thread already in a
  // multithreaded apartment makes this fail.
  const HRESULT hr = CoInitialize(nullptr);
  m_hHostWnd = hWnd;
  if (FAILED(hr)) return FALSE;
  m_bApartmentEntered = true;
  if (m_pDeviceManager != nullptr) {
    m_pDeviceManager->Release();
    m_pDeviceManager = nullptr;
  }
  if (CoCreateInstance(CLSID_PortableDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceManager,
                       reinterpret_cast<void**>(&m_pDeviceManager)) != S_OK) {
    if (m_pDeviceManager != nullptr) m_pDeviceManager->Release();
    m_pDeviceManager = nullptr;
    return FALSE;
  }
  if (m_pRecvWnd == nullptr) CreateRecvWnd();
  m_bInitialized = TRUE;
  return TRUE;
}

// The order counts: ending the devices may add to m_abandonedThreads, which is waited for next,
// and the device manager is released while COM is still up, before CoUninitialize.
void CameraManager::Terminate() {
  ClearCameraDeviceList();
  WaitForAbandonedThreads();
  DestroyRecvWnd();
  if (m_pDeviceManager != nullptr) {
    m_pDeviceManager->Release();
    m_pDeviceManager = nullptr;
  }
  // Set only after a successful CoInitialize, so a failed one is not answered with CoUninitialize,
  // as COM requires.
  if (m_bApartmentEntered) {
    CoUninitialize();
    m_bApartmentEntered = false;
  }
  m_bInitialized = FALSE;
}

BOOL CameraManager::IsInitialized() { return m_bInitialized; }

// --- Callbacks ----------------------------------------------------------------

void CameraManager::SetAddItemCallback(void* pFunc) { m_pAddItemCallback = pFunc; }
void CameraManager::SetConnectedCallback(void* pFunc) { m_pConnectedCallback = pFunc; }
void CameraManager::SetDisConnectedCallback(void* pFunc) { m_pDisConnectedCallback = pFunc; }

// Stores into the same pointer as the untyped setter, so whichever is called last wins, and null
// turns the callback off.
void CameraManager::_SetAddItemCallback(CAMERA_ADD_ITEM_CALLBACK pFunc) {
  m_pAddItemCallback = reinterpret_cast<void*>(pFunc);
}
void CameraManager::_SetConnectedCallback(CAMERA_DEVICE_CALLBACK pFunc) {
  m_pConnectedCallback = reinterpret_cast<void*>(pFunc);
}
void CameraManager::_SetDisConnectedCallback(CAMERA_DEVICE_CALLBACK pFunc) {
  m_pDisConnectedCallback = reinterpret_cast<void*>(pFunc);
}

// The stored pointer has lost its type; a function whose signature differs from
// CAMERA_ADD_ITEM_CALLBACK must not be set, since the cast back cannot detect it.
void CameraManager::OnAddImageFile(LPCSTR deviceId, LPCSTR filePath) {
  if (m_pAddItemCallback != nullptr) {
    reinterpret_cast<CAMERA_ADD_ITEM_CALLBACK>(m_pAddItemCallback)(deviceId, filePath);
  }
}

void CameraManager::OnConnectedDevice(LPCSTR deviceId) {
  if (m_pConnectedCallback != nullptr) reinterpret_cast<CAMERA_DEVICE_CALLBACK>(m_pConnectedCallback)(deviceId);
}

void CameraManager::OnDisconnectedDevice(LPCSTR deviceId) {
  if (m_pDisConnectedCallback != nullptr) {
    reinterpret_cast<CAMERA_DEVICE_CALLBACK>(m_pDisConnectedCallback)(deviceId);
  }
}

// --- The map and the thread records -----------------------------------------

BOOL CameraManager::IsConnect(LPCSTR deviceId) {
  CObject* object = nullptr;
  // Asks the map alone, so a device whose thread is being ended still counts as connected, though
  // FindDevice returns null for it.
  return deviceId != nullptr && m_mapDevices.Lookup(deviceId, object) ? TRUE : FALSE;
}

CameraDevice* CameraManager::FindDevice(LPCSTR deviceId) {
  CObject* object = nullptr;
  if (deviceId == nullptr || !m_mapDevices.Lookup(deviceId, object) || object == nullptr) return nullptr;
  // The record's pointer, not a cast of the map's: it is not dereferenced
  // here, so a device whose thread ended on its own can still be ended.
  const DeviceThread* thread = FindThread(std::string(deviceId));
  if (thread == nullptr) return static_cast<CameraDevice*>(object);
  return thread->ending ? nullptr : thread->device;
}

CameraManager::DeviceThread* CameraManager::FindThread(const std::string& deviceId) {
  auto it = m_deviceThreads.find(deviceId);
  return it != m_deviceThreads.end() ? &it->second : nullptr;
}

CameraManager::DeviceThread* CameraManager::FindThread(const CameraDevice* device) {
  for (auto& [id, thread] : m_deviceThreads) {
    if (thread.device == device) return &thread;
  }
  return nullptr;
}

CString CameraManager::GetDeviceByThreadId(int threadId) {
  const DWORD wanted = static_cast<DWORD>(threadId);
  POSITION pos = m_mapDevices.GetStartPosition();
  while (pos != nullptr) {
    CString key;
    CObject* object = nullptr;
    m_mapDevices.GetNextAssoc(pos, key, object);
    const DeviceThread* thread = FindThread(key.str());
    // The record's thread ID comes first because it can be read without touching the device. 0
    // means no ID is known and matches nothing, so a threadId of 0 finds no device.
    const DWORD id = thread != nullptr ? thread->threadId
                     : object != nullptr ? static_cast<CameraDevice*>(object)->m_nThreadID
                                         : 0;
    if (id != 0 && id == wanted) return key;
  }
  return CString();
}

int CameraManager::RemoveCameraDeviceObject(LPCSTR pDeviceID) {
  if (pDeviceID == nullptr || !m_mapDevices.RemoveKey(pDeviceID)) return 0;
  // A ticket left here could be found by WaitForAllDevice for a later device with the same ID.
  m_walkTickets.erase(pDeviceID);
  auto it = m_deviceThreads.find(pDeviceID);
  // A record marked ending belongs to EndDeviceThread, which still closes its handle and erases it
  // after the wait, so it is left alone here.
  if (it != m_deviceThreads.end() && !it->second.ending) {
    CloseHandle(it->second.hThread);
    std::lock_guard<std::mutex> guard(m_threadsLock);
    m_deviceThreads.erase(it);
  }
  return 1;
}

HWND CameraManager::LiveHostWindow() const {
  return m_hHostWnd != nullptr && IsWindow(m_hHostWnd) ? m_hHostWnd : nullptr;
}

// --- Posting -----------------------------------------------------------------

BOOL CameraManager::ResumeDevice(CameraDevice* device) {
  const DeviceThread* thread = FindThread(device);
  // ResumeThread returns the earlier suspend count, so 0 from a running thread is success and only
  // -1 is failure.
  const DWORD previous = thread != nullptr ? ::ResumeThread(thread->hThread) : device->ResumeThread();
  return previous != static_cast<DWORD>(-1) ? TRUE : FALSE;
}

int CameraManager::PostThreadMessageA(CameraDevice* device, UINT message, WPARAM wParam, LPARAM lParam) {
  if (device == nullptr) return 0;
  const DeviceThread* thread = FindThread(device);
  const DWORD threadId = thread != nullptr ? thread->threadId : device->m_nThreadID;
  return PostWithRetries(
      [&] { return ResumeDevice(device) && ::PostThreadMessageA(threadId, message, wParam, lParam); });
}

BOOL CameraManager::PostDeviceCommand(CameraDevice* device, WPARAM command, LPARAM lParam, ULONGLONG* pTicket) {
  if (pTicket != nullptr) *pTicket = 0;
  if (device == nullptr) return FALSE;
  return PostWithRetries(
      [&] { return ResumeDevice(device) && device->PostCommandMessage(command, lParam, pTicket); });
}

// Posts to the devices in one call so that they start close together. Null devices and those that
// cannot be resumed are left out of it, and at[k] keeps the original index: for A, null, C the
// compact list is A, C, at holds 0, 2, and posted[1] becomes tickets[2]. An entry of 0 in the
// result means the command was not queued there.
std::vector<ULONGLONG> CameraManager::PostDeviceCommandTogether(const std::vector<CameraDevice*>& devices,
                                                                WPARAM command, LPARAM lParam) {
  std::vector<ULONGLONG> tickets(devices.size(), 0);
  std::vector<CameraDevice*> resumed;
  std::vector<size_t> at;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i] == nullptr || !ResumeDevice(devices[i])) continue;
    resumed.push_back(devices[i]);
    at.push_back(i);
  }
  std::vector<ULONGLONG> posted(resumed.size(), 0);
  CameraDevice::PostCommandMessages(resumed.data(), resumed.size(), command, lParam, posted.data());
  for (size_t k = 0; k < resumed.size(); ++k) tickets[at[k]] = posted[k];
  // The first attempt for every device was the one above; one that failed
  // gets the remaining attempts, as PostDeviceCommand would have given it.
  for (size_t i = 0; i < devices.size(); ++i) {
    CameraDevice* device = devices[i];
    if (device == nullptr || tickets[i] != 0) continue;
    // Stands for the pause after the failed first attempt; devices that were posted to above are
    // not held up by it.
    Sleep(CAMERA_POST_RETRY_PAUSE_MS);
    PostWithRetries([&] { return ResumeDevice(device) && device->PostCommandMessage(command, lParam, &tickets[i]); },
                    1);
  }
  return tickets;
}

// WAIT_FAILED also stands for a null device and for a command that could not be queued; otherwise
// the result is that of the wait.
DWORD CameraManager::RunDeviceCommand(CameraDevice* device, WPARAM command, LPARAM lParam, DWORD timeoutMs) {
  if (device == nullptr) return WAIT_FAILED;
  device->ResetCompleteEvent();
  ULONGLONG ticket = 0;
  if (!PostDeviceCommand(device, command, lParam, &ticket)) return WAIT_FAILED;
  return device->WaitForCommand(ticket, timeoutMs);
}

// --- Ending device threads ----------------------------------------------------

void CameraManager::EndDeviceThread(const std::string& deviceId, bool dispatchWhileWaiting) {
  DeviceThread* record = FindThread(deviceId);
  if (record == nullptr) return;
  // Set before anything can dispatch: from here FindDevice hides the device, and
  // RemoveCameraDeviceObject and ClearCameraDeviceList leave the record to this call.
  record->ending = true;
  // Our own reference: whatever nested handlers do to the record while we
  // dispatch, this handle stays valid for the wait.
  HANDLE thread = lumacord::platform::RetainHandle(record->hThread);
  const DWORD threadId = record->threadId;
  // Posting WM_QUIT fails while the thread has no message queue yet, so it is retried, and a
  // suspended thread must be resumed before it can read the message.
  const int posted = PostWithRetries([&] {
    return ::ResumeThread(thread) != static_cast<DWORD>(-1) && ::PostThreadMessageA(threadId, WM_QUIT, 0, 0);
  });
  const DWORD limit = posted ? DEVICE_THREAD_END_WAIT_LIMIT_MS : DEVICE_THREAD_UNQUITTABLE_WAIT_MS;
  if (lumacord::manager::WaitForThreadEnd(thread, limit, dispatchWhileWaiting)) {
    CloseHandle(thread);
  } else {
    // The thread was not seen to end within the limit; its handle is kept so that Terminate can
    // wait for it once more.
    m_abandonedThreads.push_back(thread);
  }
  m_walkTickets.erase(deviceId);
  // Looked up again, because handlers run during the wait may have changed the map and left the
  // earlier pointer dangling. The handle closed here is the record's own, not the one retained
  // above.
  auto it = m_deviceThreads.find(deviceId);
  if (it != m_deviceThreads.end()) {
    CloseHandle(it->second.hThread);
    std::lock_guard<std::mutex> guard(m_threadsLock);
    m_deviceThreads.erase(it);
  }
}

void CameraManager::WaitForAbandonedThreads() {
  std::vector<HANDLE> threads;
  // The swap empties the member, so the destructor cannot close these handles a second time.
  threads.swap(m_abandonedThreads);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, DEVICE_THREAD_END_WAIT_LIMIT_MS);
    CloseHandle(thread);
  }
}

void CameraManager::ClearCameraDeviceList() {
  // The IDs are copied out first, so that ending a thread cannot disturb a walk of the map in
  // progress.
  std::vector<std::string> ids;
  POSITION pos = m_mapDevices.GetStartPosition();
  while (pos != nullptr) {
    CString key;
    CObject* object = nullptr;
    m_mapDevices.GetNextAssoc(pos, key, object);
    ids.push_back(key.str());
  }
  for (const std::string& id : ids) {
    const DeviceThread* thread = FindThread(id);
    // A thread that an outer OnDisConnect is ending is left to it.
    if (thread != nullptr && !thread->ending) EndDeviceThread(id, false);
  }
  m_mapDevices.RemoveAll();
}
