// IPortableDevice with its content and properties objects.
#include "transport/PortableDevice.h"

#include <memory>
#include <mutex>
#include <utility>

#include "lumacord/platform/Text.h"
#include "transport/DeviceConnection.h"
#include "transport/MtpExtensionCommands.h"
#include "transport/PortableDeviceValues.h"

namespace lumacord::transport {
namespace {

using platform::ComObject;
using platform::ComPtr;

// The keys the device object answers, in the order GetValues lists them.
constexpr PROPERTYKEY kDeviceKeys[] = {WPD_DEVICE_TYPE,         WPD_DEVICE_PROTOCOL,      WPD_DEVICE_MODEL,
                                       WPD_DEVICE_MANUFACTURER, WPD_DEVICE_SERIAL_NUMBER, WPD_DEVICE_FRIENDLY_NAME};

HRESULT SetDeviceValue(const DeviceDescription& d, REFPROPERTYKEY key, IPortableDeviceValues* values) {
  if (key == WPD_DEVICE_TYPE) return values->SetUnsignedIntegerValue(key, d.deviceType);
  const std::string* text = nullptr;
  if (key == WPD_DEVICE_PROTOCOL) text = &d.protocol;
  if (key == WPD_DEVICE_MODEL) text = &d.model;
  if (key == WPD_DEVICE_MANUFACTURER) text = &d.manufacturer;
  if (key == WPD_DEVICE_SERIAL_NUMBER) text = &d.serialNumber;
  if (key == WPD_DEVICE_FRIENDLY_NAME) text = &d.friendlyName;
  if (text == nullptr) return E_NOT_FOUND;
  return values->SetStringValue(key, platform::Utf8ToUtf16(*text).c_str());
}

bool IsDeviceObject(LPCWSTR objectId) { return std::u16string_view(objectId) == WPD_DEVICE_OBJECT_ID; }

class PortableDevice : public ComObject<IPortableDevice, IID_IPortableDevice> {
 public:
  ~PortableDevice() override { Close(); }

  // The open connection, or null.
  std::shared_ptr<DeviceConnection> Connection() {
    std::lock_guard<std::mutex> guard(mutex_);
    return connection_;
  }

  HRESULT Open(LPCWSTR pszPnPDeviceID, IPortableDeviceValues* /*pClientInfo*/) override {
    if (pszPnPDeviceID == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (connection_) return E_WPD_DEVICE_ALREADY_OPENED;
    return DeviceConnection::Open(platform::Utf16ToUtf8(pszPnPDeviceID), connection_);
  }

  HRESULT SendCommand(DWORD /*dwFlags*/, IPortableDeviceValues* pParameters,
                      IPortableDeviceValues** ppResults) override {
    if (ppResults == nullptr) return E_POINTER;
    *ppResults = nullptr;
    if (pParameters == nullptr) return E_POINTER;
    std::shared_ptr<DeviceConnection> connection = Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    ComPtr<IPortableDeviceValues> results = NewValues();
    if (!results) return E_OUTOFMEMORY;
    GUID category = GUID_NULL;
    ULONG commandId = 0;
    HRESULT outcome;
    if (FAILED(pParameters->GetGuidValue(WPD_PROPERTY_COMMON_COMMAND_CATEGORY, &category)) ||
        FAILED(pParameters->GetUnsignedIntegerValue(WPD_PROPERTY_COMMON_COMMAND_ID, &commandId))) {
      outcome = E_INVALIDARG;
    } else if (!(category == WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS)) {
      outcome = kNotSupported;
    } else {
      outcome = commands_.Execute(*connection, commandId, pParameters, results.Get());
    }
    HRESULT hr = results->SetErrorValue(WPD_PROPERTY_COMMON_HRESULT, outcome);
    if (FAILED(hr)) return hr;
    *ppResults = results.Detach();
    return S_OK;
  }

  HRESULT Content(IPortableDeviceContent** ppContent) override;

  HRESULT Close() override {
    std::shared_ptr<DeviceConnection> connection;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      connection = std::move(connection_);
    }
    if (connection) connection->Close();
    commands_.Reset();
    return S_OK;
  }

  HRESULT Advise(DWORD /*dwFlags*/, IPortableDeviceEventCallback* pCallback, IPortableDeviceValues* /*pParameters*/,
                 LPWSTR* ppszCookie) override {
    if (ppszCookie == nullptr || pCallback == nullptr) return E_POINTER;
    *ppszCookie = nullptr;
    std::shared_ptr<DeviceConnection> connection = Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    return connection->Advise(pCallback, ppszCookie);
  }

  HRESULT Unadvise(LPCWSTR pszCookie) override {
    if (pszCookie == nullptr) return E_POINTER;
    std::shared_ptr<DeviceConnection> connection = Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    return connection->Unadvise(pszCookie);
  }

  // Does not wait for the command in progress (nor take its lock).
  HRESULT Cancel() override {
    std::shared_ptr<DeviceConnection> connection = Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    connection->Cancel();
    return S_OK;
  }

  HRESULT GetPnPDeviceID(LPWSTR* ppszPnPDeviceID) override {
    if (ppszPnPDeviceID == nullptr) return E_POINTER;
    *ppszPnPDeviceID = nullptr;
    std::shared_ptr<DeviceConnection> connection = Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    *ppszPnPDeviceID = platform::CoTaskMemDupString(connection->WideDeviceId().c_str());
    return *ppszPnPDeviceID != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<DeviceConnection> connection_;
  MtpCommandSession commands_;
};

// Both hold a reference to the device, so the device stays open while they live.
class PortableDeviceProperties : public ComObject<IPortableDeviceProperties, IID_IPortableDeviceProperties> {
 public:
  explicit PortableDeviceProperties(PortableDevice* device) : device_(device) {}

  HRESULT GetSupportedProperties(LPCWSTR pszObjectID, IPortableDeviceKeyCollection** ppKeys) override {
    if (ppKeys == nullptr || pszObjectID == nullptr) return E_POINTER;
    *ppKeys = nullptr;
    if (!device_->Connection()) return E_WPD_DEVICE_NOT_OPEN;
    if (!IsDeviceObject(pszObjectID)) return E_NOT_FOUND;
    ComPtr<IPortableDeviceKeyCollection> keys;
    HRESULT hr = CreateKeyCollection(IID_IPortableDeviceKeyCollection, keys.OutVoid());
    if (FAILED(hr)) return hr;
    for (const PROPERTYKEY& key : kDeviceKeys) {
      hr = keys->Add(key);
      if (FAILED(hr)) return hr;
    }
    *ppKeys = keys.Detach();
    return S_OK;
  }

  HRESULT GetValues(LPCWSTR pszObjectID, IPortableDeviceKeyCollection* pKeys,
                    IPortableDeviceValues** ppValues) override {
    if (ppValues == nullptr || pszObjectID == nullptr) return E_POINTER;
    *ppValues = nullptr;
    std::shared_ptr<DeviceConnection> connection = device_->Connection();
    if (!connection) return E_WPD_DEVICE_NOT_OPEN;
    if (!IsDeviceObject(pszObjectID)) return E_NOT_FOUND;
    ComPtr<IPortableDeviceKeyCollection> keys(pKeys);
    HRESULT hr = S_OK;
    if (!keys) {
      hr = GetSupportedProperties(pszObjectID, keys.Out());
      if (FAILED(hr)) return hr;
    }
    ComPtr<IPortableDeviceValues> values = NewValues();
    if (!values) return E_OUTOFMEMORY;
    DWORD count = 0;
    hr = keys->GetCount(&count);
    if (FAILED(hr)) return hr;
    bool allFound = true;
    for (DWORD i = 0; i < count; ++i) {
      PROPERTYKEY key;
      hr = keys->GetAt(i, &key);
      if (FAILED(hr)) return hr;
      hr = SetDeviceValue(connection->Description(), key, values.Get());
      if (hr == E_NOT_FOUND) {
        allFound = false;
        hr = values->SetErrorValue(key, E_NOT_FOUND);
      }
      if (FAILED(hr)) return hr;
    }
    *ppValues = values.Detach();
    return allFound ? S_OK : S_FALSE;
  }

 private:
  ComPtr<PortableDevice> device_;
};

class PortableDeviceContent : public ComObject<IPortableDeviceContent, IID_IPortableDeviceContent> {
 public:
  explicit PortableDeviceContent(PortableDevice* device) : device_(device) {}

  HRESULT Properties(IPortableDeviceProperties** ppProperties) override {
    if (ppProperties == nullptr) return E_POINTER;
    *ppProperties = nullptr;
    if (!device_->Connection()) return E_WPD_DEVICE_NOT_OPEN;
    return platform::NewComObject<PortableDeviceProperties>(IID_IPortableDeviceProperties,
                                                            reinterpret_cast<void**>(ppProperties), device_.Get());
  }

 private:
  ComPtr<PortableDevice> device_;
};

HRESULT PortableDevice::Content(IPortableDeviceContent** ppContent) {
  if (ppContent == nullptr) return E_POINTER;
  *ppContent = nullptr;
  if (!Connection()) return E_WPD_DEVICE_NOT_OPEN;
  return platform::NewComObject<PortableDeviceContent>(IID_IPortableDeviceContent,
                                                       reinterpret_cast<void**>(ppContent), this);
}

}  // namespace

HRESULT CreatePortableDevice(REFIID riid, void** ppv) { return platform::NewComObject<PortableDevice>(riid, ppv); }

}  // namespace lumacord::transport
