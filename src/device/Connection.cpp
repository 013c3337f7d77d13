// Opening a camera's connection, registering its event sink, and releasing
// both again. Connect and Terminate run on the device thread.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/DeviceRecords.h"
#include "device/WpdEventCallback.h"
#include "lumacord/CameraDevice.h"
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
  WpdEventCallback* sink = new (std::nothrow) WpdEventCallback(m_nThreadID);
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
  if (IPortableDevice* device = m_pDevice.load()) {
    if (WpdEventCallback* sink = m_pEventCallback.load()) sink->Unregister(device);
    m_pDevice = nullptr;
    device->Release();
  }
  WpdEventCallback* sink;
  {
    std::lock_guard<std::mutex> guard(m_sinkLock);
    sink = m_pEventCallback.exchange(nullptr);
  }
  if (sink != nullptr) sink->Release();
}
