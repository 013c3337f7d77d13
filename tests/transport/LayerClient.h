// Test helpers that drive the portable-device layer the way the device code
// does: apartments, opening a device, the MTP-extension command sequences,
// and an event callback that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumacord/platform/Text.h"
#include "transport/PortableDeviceApi.h"
#include "transport/PortableDeviceValues.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::transport::testing {

using platform::ComPtr;

class ComApartment {
 public:
  ComApartment() { EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  ~ComApartment() { CoUninitialize(); }
};

inline ComPtr<IPortableDeviceValues> CreateValues() {
  ComPtr<IPortableDeviceValues> v;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPortableDeviceValues, v.OutVoid()));
  return v;
}

inline std::vector<std::string> ListDevices(IPortableDeviceManager* manager) {
  DWORD count = 0;
  EXPECT_EQ(S_OK, manager->GetDevices(nullptr, &count));
  std::vector<LPWSTR> raw(count, nullptr);
  std::vector<std::string> ids;
  if (count == 0) return ids;
  EXPECT_EQ(S_OK, manager->GetDevices(raw.data(), &count));
  for (DWORD i = 0; i < count; ++i) {
    ids.push_back(platform::Utf16ToUtf8(raw[i]));
    CoTaskMemFree(raw[i]);
  }
  return ids;
}

inline ComPtr<IPortableDeviceManager> CreateManager() {
  ComPtr<IPortableDeviceManager> m;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_PortableDeviceManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPortableDeviceManager, m.OutVoid()));
  return m;
}

// A device opened with `id`; *hr receives Open's result.
inline ComPtr<IPortableDevice> OpenDevice(const std::string& id, HRESULT* hr = nullptr) {
  ComPtr<IPortableDevice> device;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_PortableDevice, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDevice,
                                   device.OutVoid()));
  ComPtr<IPortableDeviceValues> clientInfo = CreateValues();
  HRESULT result = device->Open(platform::Utf8ToUtf16(id).c_str(), clientInfo.Get());
  if (hr != nullptr) *hr = result;
  return device;
}

// A parameter set for one MTP-extension command.
inline ComPtr<IPortableDeviceValues> Command(const PROPERTYKEY& command) {
  ComPtr<IPortableDeviceValues> p = CreateValues();
  p->SetGuidValue(WPD_PROPERTY_COMMON_COMMAND_CATEGORY, command.fmtid);
  p->SetUnsignedIntegerValue(WPD_PROPERTY_COMMON_COMMAND_ID, command.pid);
  return p;
}

inline ComPtr<IPortableDeviceValues> Execute(const PROPERTYKEY& command, uint16_t code,
                                             const std::vector<uint32_t>& params) {
  ComPtr<IPortableDeviceValues> p = Command(command);
  p->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, code);
  ComPtr<IPortableDevicePropVariantCollection> c = NewUInt32Collection(params);
  p->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, c.Get());
  return p;
}

inline ComPtr<IPortableDeviceValues> WithContext(const PROPERTYKEY& command, const std::u16string& context) {
  ComPtr<IPortableDeviceValues> p = Command(command);
  p->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context.c_str());
  return p;
}

// Sends a command; returns its WPD_PROPERTY_COMMON_HRESULT (SendCommand's
// own failure when it fails).
inline HRESULT Send(IPortableDevice* device, IPortableDeviceValues* params, ComPtr<IPortableDeviceValues>* out) {
  ComPtr<IPortableDeviceValues> results;
  HRESULT hr = device->SendCommand(0, params, results.Out());
  if (FAILED(hr)) return hr;
  HRESULT outcome = E_UNEXPECTED;
  EXPECT_EQ(S_OK, results->GetErrorValue(WPD_PROPERTY_COMMON_HRESULT, &outcome)) << "every result set carries it";
  if (out != nullptr) *out = results;
  return outcome;
}

inline std::u16string Context(IPortableDeviceValues* results) {
  LPWSTR context = nullptr;
  EXPECT_EQ(S_OK, results->GetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, &context));
  std::u16string text = context != nullptr ? context : u"";
  CoTaskMemFree(context);
  return text;
}

// What a whole transaction through the layer produced.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;  // first failing command's outcome, S_OK when every command succeeded
  uint16_t responseCode = 0;
  std::vector<uint32_t> responseParams;
  uint64_t announcedTotal = 0;
  bool readSent = false;  // READ_DATA was sent
  bool endSent = false;   // END_DATA_TRANSFER was sent
  std::vector<uint8_t> data;
};

inline void ReadResponse(IPortableDeviceValues* results, Outcome& o) {
  ULONG code = 0;
  EXPECT_EQ(S_OK, results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, &code));
  o.responseCode = static_cast<uint16_t>(code);
  ComPtr<IPortableDevicePropVariantCollection> params;
  EXPECT_EQ(S_OK, results->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS,
                                                                        params.Out()));
  EXPECT_EQ(S_OK, ReadUInt32Collection(params.Get(), o.responseParams));
}

inline Outcome RunNoData(IPortableDevice* device, uint16_t code, const std::vector<uint32_t>& params = {}) {
  Outcome o;
  ComPtr<IPortableDeviceValues> results;
  o.hr = Send(device, Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE, code, params).Get(), &results);
  if (SUCCEEDED(o.hr)) ReadResponse(results.Get(), o);
  return o;
}

// A camera-to-host transaction into a buffer of `capacity` bytes: fails
// before reading when the announced total does not fit. With `maxTotal` the
// layer is told the most the read takes
// (WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE), as the device's reads do.
inline Outcome RunRead(IPortableDevice* device, uint16_t code, const std::vector<uint32_t>& params,
                       uint32_t capacity, std::optional<uint64_t> maxTotal = std::nullopt) {
  Outcome o;
  ComPtr<IPortableDeviceValues> results;
  ComPtr<IPortableDeviceValues> execute = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, code, params);
  if (maxTotal) execute->SetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE, *maxTotal);
  o.hr = Send(device, execute.Get(), &results);
  if (FAILED(o.hr)) return o;
  std::u16string context = Context(results.Get());
  ULONG total = 0;
  EXPECT_EQ(S_OK, results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, &total));
  o.announcedTotal = total;
  if (total > capacity) {
    o.hr = E_FAIL;
    return o;
  }
  if (total > 0) {
    ComPtr<IPortableDeviceValues> read = WithContext(WPD_COMMAND_MTP_EXT_READ_DATA, context);
    std::vector<uint8_t> buffer(total);
    read->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, buffer.data(), total);
    read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, total);
    o.readSent = true;
    o.hr = Send(device, read.Get(), &results);
    if (FAILED(o.hr)) return o;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    EXPECT_EQ(S_OK, results->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &bytes, &size));
    o.data.assign(bytes, bytes + size);
    CoTaskMemFree(bytes);
  }
  o.endSent = true;
  o.hr = Send(device, WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), &results);
  if (SUCCEEDED(o.hr)) ReadResponse(results.Get(), o);
  return o;
}

inline Outcome RunWrite(IPortableDevice* device, uint16_t code, const std::vector<uint32_t>& params,
                        const std::vector<uint8_t>& data) {
  Outcome o;
  ComPtr<IPortableDeviceValues> p = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE, code, params);
  p->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, static_cast<ULONG>(data.size()));
  ComPtr<IPortableDeviceValues> results;
  o.hr = Send(device, p.Get(), &results);
  if (FAILED(o.hr)) return o;
  std::u16string context = Context(results.Get());
  ComPtr<IPortableDeviceValues> write = WithContext(WPD_COMMAND_MTP_EXT_WRITE_DATA, context);
  write->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, static_cast<ULONG>(data.size()));
  write->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, data.data(), static_cast<DWORD>(data.size()));
  o.hr = Send(device, write.Get(), &results);
  if (FAILED(o.hr)) return o;
  ULONG written = 0;
  EXPECT_EQ(S_OK, results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, &written));
  EXPECT_EQ(data.size(), written);
  o.endSent = true;
  o.hr = Send(device, WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), &results);
  if (SUCCEEDED(o.hr)) ReadResponse(results.Get(), o);
  return o;
}

// Records every event it receives; tests wait for a count.
class EventRecorder : public platform::ComObject<IPortableDeviceEventCallback, IID_IPortableDeviceEventCallback> {
 public:
  struct Received {
    GUID eventId = GUID_NULL;
    std::string deviceId;
    std::vector<uint32_t> ptpCodeAndParams;
    std::thread::id thread;
  };

  HRESULT OnEvent(IPortableDeviceValues* parameters) override {
    Received r;
    r.thread = std::this_thread::get_id();
    EXPECT_EQ(S_OK, parameters->GetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, &r.eventId));
    LPWSTR id = nullptr;
    EXPECT_EQ(S_OK, parameters->GetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, &id));
    if (id != nullptr) r.deviceId = platform::Utf16ToUtf8(id);
    CoTaskMemFree(id);
    ComPtr<IPortableDevicePropVariantCollection> params;
    if (SUCCEEDED(parameters->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_EVENT_PARAMS,
                                                                           params.Out()))) {
      ReadUInt32Collection(params.Get(), r.ptpCodeAndParams);
    }
    if (onEvent) onEvent(r);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      received_.push_back(r);
    }
    cv_.notify_all();
    return S_OK;
  }

  // Waits (generously) until `count` events arrived; returns them.
  std::vector<Received> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
    return received_;
  }
  // Waits until an event with `eventId` arrived.
  Received WaitForEvent(const GUID& eventId) {
    std::unique_lock<std::mutex> lock(mutex_);
    Received found;
    cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const Received& r : received_) {
        if (r.eventId == eventId) {
          found = r;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<Received> Snapshot() {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }

  // Runs inside OnEvent (before the event is recorded), on the layer's thread.
  std::function<void(const Received&)> onEvent;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_;
};

inline std::u16string Advise(IPortableDevice* device, EventRecorder* recorder) {
  LPWSTR cookie = nullptr;
  EXPECT_EQ(S_OK, device->Advise(0, recorder, nullptr, &cookie));
  std::u16string text = cookie != nullptr ? cookie : u"";
  CoTaskMemFree(cookie);
  return text;
}

}  // namespace lumacord::transport::testing
