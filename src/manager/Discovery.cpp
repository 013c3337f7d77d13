// Finding cameras, choosing their model class, starting their threads, and
// Connect.
#include <cstring>
#include <vector>

#include "lumacord/CameraManager.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Text.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"
#include "manager/ModelName.h"
#include "manager/RecvWnd.h"
#include "device/DeviceLifetime.h"
#include "transport/PortableDeviceApi.h"

using lumacord::platform::ComPtr;

namespace {

// Narrows a wide text into a 256-byte field; a text that does not fit
// leaves the field empty. False when it did not fit.
bool NarrowInto(LPCWSTR text, char (&field)[256]) {
  bool truncated = false;
  lumacord::platform::Utf16ToUtf8Field(text != nullptr ? text : u"", lumacord::platform::kUpToNul, field,
                                       sizeof(field), &truncated);
  if (truncated) std::memset(field, 0, sizeof(field));
  return !truncated;
}

// Reads a string property, narrows it into field and frees it.
BOOL ReadString(IPortableDeviceValues* values, REFPROPERTYKEY key, char (&field)[256]) {
  LPWSTR text = nullptr;
  if (FAILED(values->GetStringValue(key, &text))) return FALSE;
  NarrowInto(text, field);
  CoTaskMemFree(text);
  return TRUE;
}

// The device IDs GetDevices hands out; frees them when it goes.
struct DeviceIdArray {
  std::vector<LPWSTR> ids;
  ~DeviceIdArray() {
    for (LPWSTR id : ids) CoTaskMemFree(id);
  }
};

}  // namespace

BOOL CameraManager::GetWpdDeviceProperty(LPCWSTR deviceId, STRUCT_WPD_DEV_PROP* pProp) {
  if (deviceId == nullptr || pProp == nullptr) return FALSE;
  ComPtr<IPortableDevice> device;
  ComPtr<IPortableDeviceValues> clientInfo;
  if (FAILED(CoCreateInstance(CLSID_PortableDevice, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDevice,
                              device.OutVoid())) ||
      FAILED(CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                              clientInfo.OutVoid())) ||
      FAILED(device->Open(deviceId, clientInfo.Get()))) {
    return FALSE;
  }
  ComPtr<IPortableDeviceContent> content;
  ComPtr<IPortableDeviceProperties> properties;
  ComPtr<IPortableDeviceKeyCollection> keys;
  ComPtr<IPortableDeviceValues> values;
  if (FAILED(device->Content(content.Out())) || FAILED(content->Properties(properties.Out())) ||
      FAILED(CoCreateInstance(CLSID_PortableDeviceKeyCollection, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IPortableDeviceKeyCollection, keys.OutVoid())) ||
      FAILED(keys->Add(WPD_DEVICE_TYPE)) || FAILED(keys->Add(WPD_DEVICE_PROTOCOL)) ||
      FAILED(keys->Add(WPD_DEVICE_MODEL)) ||
      FAILED(properties->GetValues(WPD_DEVICE_OBJECT_ID, keys.Get(), values.Out()))) {
    return FALSE;
  }
  ULONG type = 0;
  if (FAILED(values->GetUnsignedIntegerValue(WPD_DEVICE_TYPE, &type))) return FALSE;
  pProp->dwDeviceType = type;
  if (!ReadString(values.Get(), WPD_DEVICE_PROTOCOL, pProp->szProtocol)) return FALSE;
  if (!ReadString(values.Get(), WPD_DEVICE_MODEL, pProp->szModel)) return FALSE;
  return TRUE;  // releasing the last reference closes the device again
}

BOOL CameraManager::FindDevices() {
  if (m_pDeviceManager == nullptr) return FALSE;
  DWORD count = 0;
  if (FAILED(m_pDeviceManager->RefreshDeviceList()) || FAILED(m_pDeviceManager->GetDevices(nullptr, &count))) {
    return FALSE;
  }
  if (count == 0) return TRUE;
  DeviceIdArray list;
  list.ids.assign(count, nullptr);
  DWORD filled = count;
  if (FAILED(m_pDeviceManager->GetDevices(list.ids.data(), &filled))) return FALSE;
  for (DWORD i = 0; i < filled && i < count; ++i) {
    STRUCT_WPD_DEV_PROP prop{};
    // An ID too long to hold could not be told apart from another: skipped.
    if (list.ids[i] == nullptr || !NarrowInto(list.ids[i], prop.szDeviceID) || prop.szDeviceID[0] == '\0') {
      continue;
    }
    if (!GetWpdDeviceProperty(list.ids[i], &prop) || prop.dwDeviceType != WPD_DEVICE_TYPE_CAMERA) continue;
    if (std::strstr(prop.szProtocol, "MTP") == nullptr && std::strstr(prop.szProtocol, "PTP") == nullptr) continue;
    if (IsConnect(prop.szDeviceID)) continue;
    EnumCameras(prop.szModel, prop.szDeviceID);
  }
  return TRUE;
}

BOOL CameraManager::EnumCameras(LPCSTR modelName, LPCSTR deviceId) {
  BOOL accepted = FALSE;
  // The registry's lock is held for the whole walk, trial objects and the
  // start of the thread included.
  ForEachRuntimeClass([&](CRuntimeClass* pClass) {
    accepted = _EnumCameras(pClass, modelName, deviceId);
    return !accepted;
  });
  return accepted;
}

BOOL CameraManager::_EnumCameras(CRuntimeClass* pClass, LPCSTR modelName, LPCSTR deviceId) {
  if (pClass == nullptr || !pClass->IsDerivedFrom(RUNTIME_CLASS(CameraDevice))) return FALSE;
  const CString model = lumacord::manager::NormaliseModelString(modelName);
  CObject* object = pClass->CreateObject();
  CameraDevice* trial = dynamic_cast<CameraDevice*>(object);
  if (trial == nullptr) {
    delete object;
    return FALSE;
  }
  const int accepted = trial->IsTargetCamera(model);
  delete trial;
  if (!accepted) return FALSE;
  StartDeviceThread(pClass, modelName, deviceId, model);
  return TRUE;
}

BOOL CameraManager::StartDeviceThread(CRuntimeClass* pClass, LPCSTR deviceName, LPCSTR deviceId, LPCSTR modelName) {
  if (deviceId == nullptr) return FALSE;
  CWinThread* thread = AfxBeginThread(pClass, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  CameraDevice* device = dynamic_cast<CameraDevice*>(thread);
  if (device == nullptr) return FALSE;  // AfxBeginThread only makes CWinThreads of pClass
  device->m_bAutoDelete = TRUE;
  if (m_pRecvWnd != nullptr && IsWindow(m_pRecvWnd->GetSafeHwnd())) device->SetHwnd(m_pRecvWnd->GetSafeHwnd());
  device->SetDeviceName(deviceName);
  device->SetDeviceID(deviceId);
  device->SetModelName(modelName);
  // Taken while the thread cannot have ended: the object deletes itself (and
  // closes m_hThread) when it does.
  DeviceThread record;
  record.device = device;
  record.hThread = lumacord::platform::RetainHandle(device->m_hThread);
  record.threadId = device->m_nThreadID;
  record.lifetime = device->GetLifetime();
  if (device->ResumeThread() == static_cast<DWORD>(-1)) {
    CloseHandle(record.hThread);
    return FALSE;
  }
  m_mapDevices.SetAt(deviceId, device);
  std::lock_guard<std::mutex> guard(m_threadsLock);
  m_deviceThreads[deviceId] = record;
  return TRUE;
}

int CameraManager::Connect(DWORD timeout) {
  if (!FindDevices()) return -1;
  if (m_mapDevices.IsEmpty()) return -3;
  int result = 0;
  LPARAM signalled = 0;
  std::vector<CString> failed;
  // Nothing below dispatches messages, so the map stays as it is during the walk.
  POSITION pos = m_mapDevices.GetStartPosition();
  while (pos != nullptr) {
    CString id;
    CObject* object = nullptr;
    m_mapDevices.GetNextAssoc(pos, id, object);
    const DeviceThread* record = FindThread(id.str());
    if (object == nullptr || (record != nullptr && record->ending)) continue;
    // The map's pointer is only looked at while the device exists.
    CameraDevice* device = nullptr;
    bool connected = false;
    const auto look = [&](CameraDevice& d) {
      device = &d;
      connected = d.IsConnect() != FALSE;
    };
    if (record == nullptr) {
      look(*static_cast<CameraDevice*>(object));
    } else if (!record->lifetime->Visit(look)) {
      // Its thread ended on its own: the object is gone.
      failed.push_back(id);
      result = -6;
      continue;
    }
    if (connected) continue;
    if (RunDeviceCommand(device, CMD_CONNECT, signalled, timeout) != WAIT_OBJECT_0) {
      failed.push_back(id);
      result = -5;
      continue;
    }
    ++signalled;
    if (device->IsError()) {
      failed.push_back(id);
      result = -6;
    } else if (HWND host = LiveHostWindow()) {
      PostMessageA(host, WM_CAMERA_NOTIFY, NOTIFY_CONNECTED, 0);
    }
  }
  for (const CString& id : failed) OnDisConnect(id);
  return result;
}
