/*
 * Turns portable-device events into commands for one camera's device thread. OnEvent sorts an
 * event by its GUID and passes the work on through PostCommand; additions and property changes are
 * first recorded in objects shared with the device thread, so a command already waiting covers
 * later ones. RegisterForEvents obtains the cookie that Unregister needs to end the subscription.
 * The object lives by its COM reference count, and the last Release deletes it.
 */
#include "device/WpdEventCallback.h"

#include <utility>

#include "device/PropertyChanges.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Thread.h"
#include "transport/ptp/PtpTypes.h"

namespace {
constexpr int kPostAttempts = 3;
constexpr DWORD kPostRetryPauseMs = 100;

// The property a vendor-extended event names when it is DevicePropChanged
// (its code, then the property's, in WPD_PROPERTY_MTP_EXT_EVENT_PARAMS).
bool ChangedProperty(IPortableDeviceValues* parameters, WORD& code) {
  lumacord::platform::ComPtr<IPortableDevicePropVariantCollection> params;
  DWORD count = 0;
  if (FAILED(parameters->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_EVENT_PARAMS,
                                                                      params.Out())) ||
      !params || FAILED(params->GetCount(&count)) || count < 2) {
    return false;
  }
  DWORD values[2] = {};
  for (DWORD i = 0; i < 2; ++i) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(params->GetAt(i, &value))) return false;
    values[i] = value.ulVal;
    PropVariantClear(&value);
  }
  // Property codes are 16 bits wide, so a value above 0xFFFF is rejected, not truncated: 0x15007
  // would otherwise pass as 0x5007.
  if (values[0] != lumacord::ptp::ec::DevicePropChanged || values[1] > 0xFFFF) return false;
  code = static_cast<WORD>(values[1]);
  return true;
}

}  // namespace

// Blocks the calling thread while it retries: a full queue, or a thread that has no queue yet,
// costs about 300 ms (3 attempts with a 100 ms pause after each) before FALSE is returned.
BOOL PostCommand(DWORD threadId, WPARAM command) {
  for (int attempt = 0; attempt < kPostAttempts; ++attempt) {
    if (PostThreadMessageA(threadId, GetCameraCommandMessage(), command, 0)) return TRUE;
    Sleep(kPostRetryPauseMs);
  }
  return FALSE;
}

// OnEvent dereferences both shared objects unchecked, so neither may be left null here.
WpdEventCallback::WpdEventCallback(DWORD threadId, std::shared_ptr<std::atomic<unsigned>> objectsAdded,
                                   std::shared_ptr<lumacord::device::PendingPropertyChanges> propertyChanges)
    : m_dwThreadId(threadId),
      m_objectsAdded(objectsAdded ? std::move(objectsAdded) : std::make_shared<std::atomic<unsigned>>(0)),
      m_propertyChanges(propertyChanges ? std::move(propertyChanges)
                                        : std::make_shared<lumacord::device::PendingPropertyChanges>()) {}

WpdEventCallback::~WpdEventCallback() {
  if (m_pszEventCookie != nullptr) CoTaskMemFree(m_pszEventCookie);
}

HRESULT WpdEventCallback::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_INVALIDARG;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPortableDeviceEventCallback)) {
    *ppvObject = static_cast<IPortableDeviceEventCallback*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG WpdEventCallback::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG WpdEventCallback::Release() {
  // The result is kept in a local because m_cRef no longer exists once delete has run, and the
  // count still has to be returned.
  const LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT WpdEventCallback::OnEvent(IPortableDeviceValues* pEventParameters) {
  if (pEventParameters == nullptr) return E_POINTER;
  // The ID itself is not used; reading it only turns away an event that carries none, and the
  // string is task memory this code must free.
  LPWSTR deviceId = nullptr;
  HRESULT hr = pEventParameters->GetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, &deviceId);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(deviceId);
  GUID eventId{};
  hr = pEventParameters->GetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, &eventId);
  if (FAILED(hr)) return hr;
  if (IsEqualGUID(eventId, WPD_EVENT_DEVICE_REMOVED)) {
    // The flag drops before the post, so IsDeviceAttached is already FALSE when the thread handles
    // the command.
    m_bDeviceAttached = FALSE;
    PostCommand(m_dwThreadId, CMD_DISCONNECT);
  } else if (IsEqualGUID(eventId, WPD_EVENT_OBJECT_ADDED)) {
    // One waiting in the queue collects this object too. A command that
    // could not be posted takes the count with it: those events are lost.
    if (m_objectsAdded->fetch_add(1) == 0 && !PostCommand(m_dwThreadId, CMD_OBJECT_ADDED)) {
      // Back to 0, because a count left above 0 would make later events take a command as waiting
      // and post nothing.
      m_objectsAdded->store(0);
    }
  } else if (WORD property = 0;
             IsEqualGUID(eventId, WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS) && ChangedProperty(pEventParameters, property)) {
    // Like the new objects: one command waiting announces every property
    // noted before it runs; one that could not be posted loses them.
    if (m_propertyChanges->Add(property) && !PostCommand(m_dwThreadId, CMD_DEVICE_PROP_CHANGED)) {
      // Emptying the set lets the next Add be a first note again and so post a command.
      m_propertyChanges->Take();
    }
  }
  return hr;
}

BOOL WpdEventCallback::RegisterForEvents(IPortableDevice* pDevice) {
  if (m_pszEventCookie != nullptr) return FALSE;  // a sink registers once
  lumacord::platform::ComPtr<IPortableDeviceValues> parameters;
  if (FAILED(CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                              parameters.OutVoid()))) {
    return FALSE;
  }
  if (FAILED(pDevice->Advise(0, this, parameters.Get(), &m_pszEventCookie))) return FALSE;
  LPWSTR pnpId = nullptr;
  if (FAILED(pDevice->GetPnPDeviceID(&pnpId))) {
    pDevice->Unadvise(m_pszEventCookie);
    return FALSE;
  }
  CoTaskMemFree(pnpId);
  m_bDeviceAttached = TRUE;
  return TRUE;
}

void WpdEventCallback::Unregister(IPortableDevice* pDevice) {
  if (m_pszEventCookie == nullptr) return;
  pDevice->Unadvise(m_pszEventCookie);
  CoTaskMemFree(m_pszEventCookie);
  // A null cookie makes a second Unregister do nothing and lets RegisterForEvents be called again.
  m_pszEventCookie = nullptr;
}
