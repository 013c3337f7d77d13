// The single funnel of every PTP transaction: the three execution operations
// (no data, camera-to-host data, host-to-camera data), the stored response
// parameters, and the camera's readiness with the busy wait built on it.
//
// All of them run on the device thread, on the device the connection opened.
// A transaction is carried by the portable-device layer's MTP-extension
// commands; every command's result set is checked for its HRESULT, and every
// object, string and buffer a transaction obtains is released before it
// returns.
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "device/ProtocolTrace.h"
#include "device/TransferArrival.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "transport/PortableDeviceApi.h"
#include "transport/PortableDeviceValues.h"
#include "transport/ptp/PtpTypes.h"

using lumacord::platform::ComPtr;

namespace {

constexpr WORD kPtpDeviceReady = 0x90C8;

// Runs a function when the scope it guards ends, on every path.
template <class Fn>
class OnScopeEnd {
 public:
  explicit OnScopeEnd(Fn fn) : m_fn(std::move(fn)) {}
  ~OnScopeEnd() { m_fn(); }
  OnScopeEnd(const OnScopeEnd&) = delete;
  OnScopeEnd& operator=(const OnScopeEnd&) = delete;

 private:
  Fn m_fn;
};

template <class T>
HRESULT Create(REFCLSID clsid, REFIID iid, ComPtr<T>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.OutVoid());
}

// One transaction's command parameters and latest result set.
class Transaction {
 public:
  explicit Transaction(IPortableDevice* device) : m_device(device) {}

  // Starts the parameter set for a command of the MTP-extension category.
  bool Begin(REFPROPERTYKEY command) {
    if (!m_params) {
      if (FAILED(Create(CLSID_PortableDeviceValues, IID_IPortableDeviceValues, m_params))) return false;
    } else if (FAILED(m_params->Clear())) {
      return false;
    }
    return SUCCEEDED(m_params->SetGuidValue(WPD_PROPERTY_COMMON_COMMAND_CATEGORY, command.fmtid)) &&
           SUCCEEDED(m_params->SetUnsignedIntegerValue(WPD_PROPERTY_COMMON_COMMAND_ID, command.pid));
  }

  // The opening of every execution: operation code and parameters.
  bool BeginExecute(REFPROPERTYKEY command, WORD opCode, const UINT* params, int paramCount) {
    if (!Begin(command)) return false;
    if (FAILED(m_params->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, opCode))) return false;
    ComPtr<IPortableDevicePropVariantCollection> collection;
    if (FAILED(Create(CLSID_PortableDevicePropVariantCollection, IID_IPortableDevicePropVariantCollection,
                      collection))) {
      return false;
    }
    for (int i = 0; i < paramCount; ++i) {
      PROPVARIANT value;
      InitPropVariantFromUInt32(params[i], &value);
      const HRESULT hr = collection->Add(&value);
      PropVariantClear(&value);
      if (FAILED(hr)) return false;
    }
    return SUCCEEDED(m_params->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS,
                                                                           collection.Get()));
  }

  // A later phase of the same transaction, naming its context.
  bool BeginPhase(REFPROPERTYKEY command) {
    return Begin(command) &&
           SUCCEEDED(m_params->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, m_context.get()));
  }

  // Sends the prepared command; true when the platform call and the
  // command's own HRESULT both report success.
  bool Send() {
    m_results.Reset();
    m_sent = m_device->SendCommand(0, m_params.Get(), m_results.Out());
    if (FAILED(m_sent) || !m_results) return false;
    if (FAILED(m_results->GetErrorValue(WPD_PROPERTY_COMMON_HRESULT, &m_sent))) m_sent = E_FAIL;
    return SUCCEEDED(m_sent);
  }

  // The layer refused the camera's data phase as longer than the caller
  // can take.
  bool DataRefusedAsTooLong() const { return m_sent == lumacord::transport::kInsufficientBuffer; }

  bool ReadContext() {
    LPWSTR context = nullptr;
    if (FAILED(m_results->GetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, &context))) return false;
    m_context.reset(context);
    return true;
  }

  bool ReadResponseCode(WORD& code) {
    ULONG value = 0;
    if (FAILED(m_results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, &value))) return false;
    code = static_cast<WORD>(value & 0xFFFF);
    return true;
  }

  IPortableDeviceValues* Params() { return m_params.Get(); }
  IPortableDeviceValues* Results() { return m_results.Get(); }

 private:
  IPortableDevice* m_device;
  ComPtr<IPortableDeviceValues> m_params;
  ComPtr<IPortableDeviceValues> m_results;
  lumacord::platform::TaskMemPtr<WCHAR> m_context;
  HRESULT m_sent = S_OK;  // the latest command's result (the call's, or the command's own)
};

}  // namespace

void CameraDevice::ClearResponseParameters() {
  if (m_pResponseParams == nullptr) return;
  delete[] m_pResponseParams;
  m_pResponseParams = nullptr;
  m_nResponseParamCount = 0;
}

namespace {

// Reads the response parameters of a result set into the device's array.
// The entries stored before a failed fetch stay.
bool ReadResponseParams(IPortableDeviceValues* results, DWORD*& array, int& count) {
  ComPtr<IPortableDevicePropVariantCollection> collection;
  DWORD n = 0;
  if (FAILED(results->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS,
                                                                  collection.Out())) ||
      !collection || FAILED(collection->GetCount(&n))) {
    return false;
  }
  count = static_cast<int>(n);
  if (n > 0) {
    array = new (std::nothrow) DWORD[n]();
    if (array == nullptr) {
      count = 0;
      return false;
    }
  }
  for (DWORD i = 0; i < n; ++i) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(collection->GetAt(i, &value))) return false;
    array[i] = value.ulVal;
    PropVariantClear(&value);
  }
  return true;
}

}  // namespace

BOOL CameraDevice::ExecutePtpCommandNoData(WORD opCode, UINT* params, int paramCount, WORD* responseCode) {
  // How the transaction ended is recorded (and traced) on every path.
  bool ok = false, answered = false;
  WORD code = 0;
  lumacord::device::TransactionTrace trace(opCode, params, paramCount, lumacord::device::TraceDirection::None);
  const OnScopeEnd note([&] {
    NoteTransaction(ok ? TRUE : FALSE, answered, code);
    trace.Finish(m_strDeviceID, answered, code, 0);
  });
  ClearResponseParameters();
  // A cancelled unit of work sends nothing more.
  if (IsCancelled()) return FALSE;
  IPortableDevice* device = m_pDevice.load();
  if (device == nullptr) return FALSE;
  BeginTransactionInFlight(device);
  const OnScopeEnd landed([this] { EndTransactionInFlight(); });
  // A cancel that came before the transaction was published found none.
  if (IsCancelled()) return FALSE;
  Transaction t(device);
  if (!t.BeginExecute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE, opCode, params, paramCount) ||
      !t.Send()) {
    return FALSE;
  }
  if (!t.ReadResponseCode(code)) return FALSE;
  answered = true;
  if (responseCode != nullptr) *responseCode = code;
  if (code != lumacord::ptp::rc::OK) return FALSE;
  ok = ReadResponseParams(t.Results(), m_pResponseParams, m_nResponseParamCount);
  return ok ? TRUE : FALSE;
}

BOOL CameraDevice::ExecutePtpCommandInData(WORD opCode, UINT* params, int paramCount, BYTE* buffer, UINT capacity,
                                           UINT* receivedSize, WORD* responseCode) {
  bool ok = false, answered = false, tooLong = false;
  WORD code = 0;
  DWORD receivedCount = 0;
  lumacord::device::TransactionTrace trace(opCode, params, paramCount, lumacord::device::TraceDirection::In);
  const OnScopeEnd note([&] {
    NoteTransaction(ok ? TRUE : FALSE, answered, code, tooLong);
    trace.Finish(m_strDeviceID, answered, code, receivedCount);
  });
  if (receivedSize != nullptr) *receivedSize = 0;
  ClearResponseParameters();
  // A cancelled unit of work sends nothing more.
  if (IsCancelled()) return FALSE;
  IPortableDevice* device = m_pDevice.load();
  if (device == nullptr) return FALSE;
  BeginTransactionInFlight(device);
  const OnScopeEnd landed([this] { EndTransactionInFlight(); });
  // A cancel that came before the transaction was published found none.
  if (IsCancelled()) return FALSE;
  Transaction t(device);
  // The layer is told the capacity too, so that it refuses a longer data
  // phase when the camera announces it, before taking any of it in; and it
  // is lent the caller's buffer, so that the data phase lands there once
  // instead of in a block of the layer's that is copied after. A chunk of an
  // object transfer is followed as it arrives (GetTransferProgressEx).
  if (!t.BeginExecute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, opCode, params, paramCount)) {
    return FALSE;
  }
  const bool lent =
      capacity > 0 && SUCCEEDED(lumacord::transport::LendBufferValue(t.Params(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA,
                                                                     buffer, capacity));
  if (FAILED(t.Params()->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE, capacity)) ||
      (m_pTransferArrival->Following() &&
       FAILED(t.Params()->SetIUnknownValue(WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS, m_pTransferArrival.get()))) ||
      !t.Send() || !t.ReadContext()) {
    // The camera answered with more than fits: an answer that cannot be
    // used, not a link that failed.
    tooLong = t.DataRefusedAsTooLong();
    return FALSE;
  }
  ULONG total = 0;
  if (FAILED(t.Results()->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, &total))) {
    return FALSE;
  }
  // More than the caller can take: fail before reading anything.
  if (total > capacity) {
    tooLong = true;
    return FALSE;
  }

  // A block that did not land in the caller's buffer: copied there once the
  // camera answered OK.
  lumacord::platform::TaskMemPtr<BYTE> received;
  if (total > 0) {
    if (!t.BeginPhase(WPD_COMMAND_MTP_EXT_READ_DATA)) return FALSE;
    if (!lent) {
      // The read's buffer: a fresh block of the total's size, from task
      // memory so that a transfer's chunks reuse the block of the chunk
      // before (see CoTaskMemAlloc). The parameter set takes it as it is,
      // and frees it.
      BYTE* readBuffer = static_cast<BYTE*>(CoTaskMemAlloc(total));
      if (readBuffer == nullptr) return FALSE;
      if (FAILED(lumacord::transport::AdoptBufferValue(t.Params(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, readBuffer,
                                                       total))) {
        CoTaskMemFree(readBuffer);
        return FALSE;
      }
    }
    if (FAILED(t.Params()->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, total)) ||
        !t.Send()) {
      return FALSE;
    }
    // The received block itself, not a copy of it: the result set is not
    // read again. Without one, the bytes are in the caller's buffer.
    BYTE* bytes = nullptr;
    const HRESULT taken =
        lumacord::transport::TakeBufferValue(t.Results(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &bytes, &receivedCount);
    if (SUCCEEDED(taken)) {
      received.reset(bytes);
    } else {
      ULONG count = 0;
      if (!lent || taken != E_NOT_FOUND ||
          FAILED(t.Results()->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, &count))) {
        return FALSE;
      }
      receivedCount = count;
    }
    if (receivedCount > total) return FALSE;  // never more than announced
  }
  if (!t.BeginPhase(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER) || !t.Send()) return FALSE;
  if (!t.ReadResponseCode(code)) return FALSE;
  if (!ReadResponseParams(t.Results(), m_pResponseParams, m_nResponseParamCount)) return FALSE;
  answered = true;
  if (responseCode != nullptr) *responseCode = code;
  if (code != lumacord::ptp::rc::OK) return FALSE;
  if (received && receivedCount > 0) std::memcpy(buffer, received.get(), receivedCount);
  if (receivedSize != nullptr) *receivedSize = receivedCount;
  ok = true;
  return TRUE;
}

BOOL CameraDevice::ExecutePtpCommandOutData(WORD opCode, UINT* params, int paramCount, const BYTE* data, UINT size,
                                            BYTE*, UINT, WORD* responseCode) {
  bool ok = false, answered = false;
  WORD code = 0;
  lumacord::device::TransactionTrace trace(opCode, params, paramCount, lumacord::device::TraceDirection::Out);
  const OnScopeEnd note([&] {
    NoteTransaction(ok ? TRUE : FALSE, answered, code);
    trace.Finish(m_strDeviceID, answered, code, size);
  });
  ClearResponseParameters();
  // A cancelled unit of work sends nothing more.
  if (IsCancelled()) return FALSE;
  IPortableDevice* device = m_pDevice.load();
  if (device == nullptr) return FALSE;
  BeginTransactionInFlight(device);
  const OnScopeEnd landed([this] { EndTransactionInFlight(); });
  // A cancel that came before the transaction was published found none.
  if (IsCancelled()) return FALSE;
  Transaction t(device);
  if (!t.BeginExecute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE, opCode, params, paramCount) ||
      FAILED(t.Params()->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, size)) ||
      !t.Send() || !t.ReadContext()) {
    return FALSE;
  }
  if (!t.BeginPhase(WPD_COMMAND_MTP_EXT_WRITE_DATA) ||
      FAILED(t.Params()->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, size)) ||
      FAILED(t.Params()->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, data, size)) || !t.Send()) {
    return FALSE;
  }
  ULONG written = 0;
  if (FAILED(t.Results()->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, &written)) ||
      written != size) {
    return FALSE;
  }
  if (!t.BeginPhase(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER) || !t.Send()) return FALSE;
  if (!t.ReadResponseCode(code)) return FALSE;
  answered = true;
  if (responseCode != nullptr) *responseCode = code;
  if (code != lumacord::ptp::rc::OK) return FALSE;
  ok = ReadResponseParams(t.Results(), m_pResponseParams, m_nResponseParamCount);
  return ok ? TRUE : FALSE;
}

BOOL CameraDevice::DeviceReady(WORD* responseCode) {
  WORD code = 0;
  ExecutePtpCommandNoData(kPtpDeviceReady, nullptr, 0, &code);
  if (code != lumacord::ptp::rc::OK && code != lumacord::ptp::rc::DeviceBusy) return FALSE;
  if (responseCode != nullptr) *responseCode = code;
  return TRUE;
}

BOOL CameraDevice::WaitForDeviceBusy() {
  WORD code = 0;
  if (!DeviceReady(&code)) return FALSE;
  DWORD waitedMs = 0;
  while (code == lumacord::ptp::rc::DeviceBusy) {
    // A camera that stays busy this long is not coming back by itself.
    if (waitedMs >= CAMERA_BUSY_WAIT_LIMIT_MS) return FALSE;
    Sleep(CAMERA_BUSY_POLL_PAUSE_MS);
    waitedMs += CAMERA_BUSY_POLL_PAUSE_MS;
    if (!DeviceReady(&code)) return FALSE;
  }
  return TRUE;
}
