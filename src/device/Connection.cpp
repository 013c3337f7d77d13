// Opening a camera's connection, registering its event sink, and releasing
// both again; the connection procedure of CMD_CONNECT and the attempt after
// a removal. Everything but IsConnect runs on the device thread.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/DeviceRecords.h"
#include "device/WpdEventCallback.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Text.h"
#include "transport/PortableDeviceApi.h"

namespace {
// A device ID is opened with at most this many characters (and a terminator).
constexpr size_t kMaxDeviceIdUnits = 255;

template <class T>
void ReleaseInto(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

// Unregisters the event sink from the device and releases both; nothing
// happens without a connection. The sink's pointer changes under the lock
// that IsConnect reads it under.
void ReleaseConnection(std::atomic<IPortableDevice*>& devicePointer, std::atomic<WpdEventCallback*>& sinkPointer,
                       std::mutex& sinkLock) {
  if (IPortableDevice* device = devicePointer.load()) {
    if (WpdEventCallback* sink = sinkPointer.load()) sink->Unregister(device);
    devicePointer = nullptr;
    device->Release();
  }
  WpdEventCallback* sink;
  {
    std::lock_guard<std::mutex> guard(sinkLock);
    sink = sinkPointer.exchange(nullptr);
  }
  if (sink != nullptr) sink->Release();
}
}  // namespace

BOOL CameraDevice::Connect(LPCSTR deviceId) {
  IPortableDevice* device = nullptr;
  if (FAILED(CoCreateInstance(CLSID_PortableDevice, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDevice,
                              reinterpret_cast<void**>(&device)))) {
    return FALSE;
  }
  m_pDevice = device;
  IPortableDeviceValues* clientInfo = nullptr;
  if (FAILED(CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                              reinterpret_cast<void**>(&clientInfo)))) {
    m_pDevice = nullptr;
    ReleaseInto(device);
    return FALSE;
  }
  // An ID that does not fit is refused rather than cut: a shortened ID could
  // name another device.
  char16_t wideId[kMaxDeviceIdUnits + 1] = {};
  bool truncated = false;
  lumacord::platform::Utf8ToUtf16Field(deviceId != nullptr ? deviceId : "", lumacord::platform::kUpToNul, wideId,
                                       kMaxDeviceIdUnits + 1, &truncated);
  if (truncated || FAILED(device->Open(wideId, clientInfo))) {
    m_pDevice = nullptr;
    ReleaseInto(device);
    ReleaseInto(clientInfo);
    return FALSE;
  }
  if (RegistWpdEvent(deviceId)) {
    ReleaseInto(clientInfo);
    return TRUE;
  }
  ReleaseInto(clientInfo);
  m_pDevice = nullptr;
  ReleaseInto(device);
  return FALSE;
}

BOOL CameraDevice::RegistWpdEvent(LPCSTR) {
  WpdEventCallback* sink = new (std::nothrow) WpdEventCallback(m_nThreadID, m_pObjectsAdded, m_pPropertyChanges);
  {
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_pEventCallback = sink;
  }
  if (sink == nullptr) return FALSE;
  if (sink->RegisterForEvents(m_pDevice)) return TRUE;
  {
    std::lock_guard<std::mutex> guard(m_sinkLock);
    m_pEventCallback = nullptr;
  }
  sink->Release();
  return FALSE;
}

BOOL CameraDevice::IsConnect() {
  // Any thread: the sink is asked under the lock, so that the device thread
  // cannot release it in between.
  std::lock_guard<std::mutex> guard(m_sinkLock);
  WpdEventCallback* sink = m_pEventCallback.load();
  return (m_pDevice.load() != nullptr && sink != nullptr && sink->IsDeviceAttached()) ? TRUE : FALSE;
}

void CameraDevice::Terminate() {
  ClearResponseParameters();
  ReleaseLiveViewMemory();
  if (m_pPropString != nullptr) {
    std::free(m_pPropString);
    m_pPropString = nullptr;
  }
  ReleaseConnection(m_pDevice, m_pEventCallback, m_sinkLock);
}

// --- The connection procedure ------------------------------------------------

void CameraDevice::RunConnect() {
  // Connected already (the device connected itself again after a removal
  // while this command waited in the queue): nothing to do.
  if (m_bConnected && IsConnect()) {
    // The Connect that posted this command announces the connection.
    m_bReconnectedByItself = false;
    m_nErrorCode = 0;
    return;
  }
  // A connection left from before (a removed camera whose release has not
  // come yet) is released first, never overwritten.
  ReleaseConnection(m_pDevice, m_pEventCallback, m_sinkLock);
  for (int attempt = 0; attempt < CAMERA_CONNECT_ATTEMPTS; ++attempt) {
    m_nErrorCode = CAMERA_ERROR_CONNECT;
    // A cancelled connection makes no further attempt.
    if (IsCancelled()) {
      NoteTransaction(FALSE, false, 0);
      return;
    }
    if (ConnectAndAnnounce(false)) {
      m_nErrorCode = 0;
      return;
    }
    Sleep(CAMERA_CONNECT_RETRY_PAUSE_MS);
  }
}

BOOL CameraDevice::ConnectAndAnnounce(bool byItself) {
  if (!Connect(m_strDeviceID)) return FALSE;
  // Before the notice goes: the window may handle it at once.
  if (byItself) m_bReconnectedByItself = true;
  PostMessageX(WM_CAMERA_NOTIFY, NOTIFY_CONNECTED, static_cast<LPARAM>(m_nThreadID));
  m_bConnected = TRUE;
  ++m_nConnectionsMade;
  return TRUE;
}

void CameraDevice::RunReconnectAfterRemoval() {
  // Only the removed connection goes (the host may be copying results out
  // of the device's buffers right now); a camera that is not presented
  // fails the attempt at once, nothing is waited for.
  ReleaseConnection(m_pDevice, m_pEventCallback, m_sinkLock);
  ConnectAndAnnounce(true);
}
