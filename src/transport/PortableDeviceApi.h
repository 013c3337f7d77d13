// The portable-device interfaces: device enumeration, opening a device,
// reading its properties, sending it the MTP-extension commands that carry
// PTP transactions, and its events.
//
// Objects are created by class ID (CoCreateInstance on a thread inside an
// apartment) or handed out by other objects; they are free-threaded. Strings
// and buffers an interface returns are task memory the caller frees with
// CoTaskMemFree; PROPVARIANTs returned are the caller's to PropVariantClear.
// Every method answers E_POINTER for a NULL out-parameter.
//
// The GUIDs and property numbers are this library's own.
#pragma once

#include "lumacord/platform/Com.h"

namespace lumacord::transport::detail {
constexpr GUID Guid(uint32_t d1) { return {d1, 0x4C55, 0x4D41, {0x9C, 0x0D, 0x50, 0x44, 0x4C, 0x41, 0x59, 0x52}}; }
}  // namespace lumacord::transport::detail

// ---------------------------------------------------------------------------
// Result codes

constexpr HRESULT E_WPD_DEVICE_NOT_OPEN = static_cast<HRESULT>(0x80042002u);
constexpr HRESULT E_WPD_DEVICE_ALREADY_OPENED = static_cast<HRESULT>(0x80042003u);

namespace lumacord::transport {
// The camera is gone (HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)).
constexpr HRESULT kDeviceNotConnected = static_cast<HRESULT>(0x8007048Fu);
// A command or category the device does not offer (ERROR_NOT_SUPPORTED).
constexpr HRESULT kNotSupported = static_cast<HRESULT>(0x80070032u);
// The camera's answer did not make sense for the exchange (ERROR_INVALID_DATA).
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);
// The camera announced more data than the caller said it would take
// (ERROR_INSUFFICIENT_BUFFER; see WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE).
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007Au);
// IPortableDevice::Cancel ended the command (HRESULT_FROM_WIN32(ERROR_CANCELLED)).
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7u);
}  // namespace lumacord::transport

// ---------------------------------------------------------------------------
// Classes and interfaces

inline constexpr CLSID CLSID_PortableDeviceManager = lumacord::transport::detail::Guid(0xC1A55001);
inline constexpr CLSID CLSID_PortableDevice = lumacord::transport::detail::Guid(0xC1A55002);
inline constexpr CLSID CLSID_PortableDeviceValues = lumacord::transport::detail::Guid(0xC1A55003);
inline constexpr CLSID CLSID_PortableDevicePropVariantCollection = lumacord::transport::detail::Guid(0xC1A55004);
inline constexpr CLSID CLSID_PortableDeviceKeyCollection = lumacord::transport::detail::Guid(0xC1A55005);

inline constexpr IID IID_IPortableDeviceManager = lumacord::transport::detail::Guid(0x1F0DE001);
inline constexpr IID IID_IPortableDevice = lumacord::transport::detail::Guid(0x1F0DE002);
inline constexpr IID IID_IPortableDeviceContent = lumacord::transport::detail::Guid(0x1F0DE003);
inline constexpr IID IID_IPortableDeviceProperties = lumacord::transport::detail::Guid(0x1F0DE004);
inline constexpr IID IID_IPortableDeviceValues = lumacord::transport::detail::Guid(0x1F0DE005);
inline constexpr IID IID_IPortableDevicePropVariantCollection = lumacord::transport::detail::Guid(0x1F0DE006);
inline constexpr IID IID_IPortableDeviceKeyCollection = lumacord::transport::detail::Guid(0x1F0DE007);
inline constexpr IID IID_IPortableDeviceEventCallback = lumacord::transport::detail::Guid(0x1F0DE008);
inline constexpr IID IID_IDataPhaseProgress = lumacord::transport::detail::Guid(0x1F0DE009);

// An ordered list of values (the PTP parameters of a transaction, for one).
class IPortableDevicePropVariantCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(DWORD* pcElems) = 0;
  // A copy of element dwIndex; E_INVALIDARG when out of range.
  virtual HRESULT GetAt(DWORD dwIndex, PROPVARIANT* pValue) = 0;
  // Appends a copy of *pValue.
  virtual HRESULT Add(const PROPVARIANT* pValue) = 0;
  virtual HRESULT RemoveAt(DWORD dwIndex) = 0;
  virtual HRESULT Clear() = 0;
};

// An ordered list of property keys.
class IPortableDeviceKeyCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(DWORD* pcElems) = 0;
  virtual HRESULT GetAt(DWORD dwIndex, PROPERTYKEY* pKey) = 0;
  virtual HRESULT Add(REFPROPERTYKEY key) = 0;
  virtual HRESULT RemoveAt(DWORD dwIndex) = 0;
  virtual HRESULT Clear() = 0;
};

// A set of (key, value) pairs in insertion order; setting a key again
// replaces its value in place. Getting a key that is not there answers
// E_NOT_FOUND; a value of another type DISP_E_TYPEMISMATCH. Integer getters
// convert between the unsigned widths when the value fits (else
// DISP_E_OVERFLOW).
class IPortableDeviceValues : public IUnknown {
 public:
  virtual HRESULT GetCount(DWORD* pcelt) = 0;
  // The pair at `index`; either out-parameter may be NULL. The value is a copy.
  virtual HRESULT GetAt(DWORD index, PROPERTYKEY* pKey, PROPVARIANT* pValue) = 0;
  virtual HRESULT SetValue(REFPROPERTYKEY key, const PROPVARIANT* pValue) = 0;
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pValue) = 0;
  virtual HRESULT SetStringValue(REFPROPERTYKEY key, LPCWSTR Value) = 0;
  virtual HRESULT GetStringValue(REFPROPERTYKEY key, LPWSTR* pValue) = 0;
  virtual HRESULT SetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG Value) = 0;
  virtual HRESULT GetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG* pValue) = 0;
  virtual HRESULT SetSignedIntegerValue(REFPROPERTYKEY key, LONG Value) = 0;
  virtual HRESULT GetSignedIntegerValue(REFPROPERTYKEY key, LONG* pValue) = 0;
  virtual HRESULT SetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG Value) = 0;
  virtual HRESULT GetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG* pValue) = 0;
  virtual HRESULT SetBoolValue(REFPROPERTYKEY key, BOOL Value) = 0;
  virtual HRESULT GetBoolValue(REFPROPERTYKEY key, BOOL* pValue) = 0;
  virtual HRESULT SetGuidValue(REFPROPERTYKEY key, REFGUID Value) = 0;
  virtual HRESULT GetGuidValue(REFPROPERTYKEY key, GUID* pValue) = 0;
  // Stores a copy of the cbValue bytes (pValue may be NULL when cbValue is 0).
  virtual HRESULT SetBufferValue(REFPROPERTYKEY key, const BYTE* pValue, DWORD cbValue) = 0;
  // A task-memory copy of the bytes and their count.
  virtual HRESULT GetBufferValue(REFPROPERTYKEY key, BYTE** ppValue, DWORD* pcbValue) = 0;
  virtual HRESULT SetErrorValue(REFPROPERTYKEY key, HRESULT Value) = 0;
  virtual HRESULT GetErrorValue(REFPROPERTYKEY key, HRESULT* pValue) = 0;
  virtual HRESULT SetIUnknownValue(REFPROPERTYKEY key, IUnknown* pValue) = 0;
  virtual HRESULT GetIUnknownValue(REFPROPERTYKEY key, IUnknown** ppValue) = 0;
  virtual HRESULT SetIPortableDevicePropVariantCollectionValue(REFPROPERTYKEY key,
                                                               IPortableDevicePropVariantCollection* pValue) = 0;
  virtual HRESULT GetIPortableDevicePropVariantCollectionValue(REFPROPERTYKEY key,
                                                               IPortableDevicePropVariantCollection** ppValue) = 0;
  virtual HRESULT RemoveValue(REFPROPERTYKEY key) = 0;
  virtual HRESULT Clear() = 0;
};

// Receives a device's events. OnEvent is called on a thread of the
// portable-device layer (never inside a call the host made into the layer),
// one event at a time per device, in the order the device raised them; its
// result is ignored.
class IPortableDeviceEventCallback : public IUnknown {
 public:
  virtual HRESULT OnEvent(IPortableDeviceValues* pEventParameters) = 0;
};

// Reads an object's properties. The one object is WPD_DEVICE_OBJECT_ID.
class IPortableDeviceProperties : public IUnknown {
 public:
  // The keys GetValues can answer for the object.
  virtual HRESULT GetSupportedProperties(LPCWSTR pszObjectID, IPortableDeviceKeyCollection** ppKeys) = 0;
  // The values of `pKeys` (every supported key when pKeys is NULL). S_OK when
  // all were found; S_FALSE when some were not, each of those then holding a
  // VT_ERROR value of E_NOT_FOUND; E_NOT_FOUND for an unknown object.
  virtual HRESULT GetValues(LPCWSTR pszObjectID, IPortableDeviceKeyCollection* pKeys,
                            IPortableDeviceValues** ppValues) = 0;
};

// A device's content. Holds a reference to its device.
class IPortableDeviceContent : public IUnknown {
 public:
  virtual HRESULT Properties(IPortableDeviceProperties** ppProperties) = 0;
};

// One connection to a device.
//
// Open connects; Close (or releasing the last reference, including those held
// by the Content and Properties objects) disconnects, withdraws every Advise
// and ends every transfer. Every other method answers E_WPD_DEVICE_NOT_OPEN
// before Open. After the camera was removed, commands fail at once with
// kDeviceNotConnected in their WPD_PROPERTY_COMMON_HRESULT; properties
// already read stay readable.
class IPortableDevice : public IUnknown {
 public:
  // Connects to device pszPnPDeviceID (an ID from IPortableDeviceManager).
  // pClientInfo may be NULL or any set; it is not interpreted. E_NOT_FOUND
  // when no backend presents the device; E_WPD_DEVICE_ALREADY_OPENED on a
  // second Open; the camera's failure to start a session as a failure code.
  virtual HRESULT Open(LPCWSTR pszPnPDeviceID, IPortableDeviceValues* pClientInfo) = 0;
  // Runs the command named by WPD_PROPERTY_COMMON_COMMAND_CATEGORY and
  // WPD_PROPERTY_COMMON_COMMAND_ID in pParameters (dwFlags is ignored). Once
  // the device is open the answer is S_OK with a result set whose
  // WPD_PROPERTY_COMMON_HRESULT tells the command's own outcome. Calls from
  // several threads are serialised. Runs on the calling thread.
  virtual HRESULT SendCommand(DWORD dwFlags, IPortableDeviceValues* pParameters,
                              IPortableDeviceValues** ppResults) = 0;
  virtual HRESULT Content(IPortableDeviceContent** ppContent) = 0;
  // Disconnects (idempotent). Waits for an event delivery in progress unless
  // called from within OnEvent.
  virtual HRESULT Close() = 0;
  // Registers pCallback (dwFlags and pParameters are ignored; pParameters may
  // be NULL) and hands out a cookie string for Unadvise. The layer holds a
  // reference to the callback until Unadvise or Close.
  virtual HRESULT Advise(DWORD dwFlags, IPortableDeviceEventCallback* pCallback, IPortableDeviceValues* pParameters,
                         LPWSTR* ppszCookie) = 0;
  // Withdraws a registration (E_INVALIDARG for an unknown cookie). When it
  // returns, the callback is not being called and will not be called again
  // (except that Unadvise from within the callback's own OnEvent returns
  // while that call finishes).
  virtual HRESULT Unadvise(LPCWSTR pszCookie) = 0;
  // The device ID this connection was opened with.
  virtual HRESULT GetPnPDeviceID(LPWSTR* ppszPnPDeviceID) = 0;
  // Cancels a pending operation on this interface: any thread, returns at
  // once (S_OK; E_WPD_DEVICE_NOT_OPEN before Open and after Close). The
  // command running on another thread is asked to end as soon as it can:
  // its transaction is cancelled on the camera as the transport defines it
  // (PtpTransport::Cancel) and the command fails with kCancelled, or, when
  // its transaction had completed in full all the same, succeeds as usual.
  // The connection stays usable for the next command (unless the camera
  // failed to end the cancelled transaction, which is then a removal).
  // With no command in progress, or one between its transactions (a
  // READ_DATA, WRITE_DATA or an END_DATA_TRANSFER of a read), nothing
  // happens and the next command is not affected. Idempotent.
  virtual HRESULT Cancel() = 0;
};

// This layer's own: told how much of a camera-to-host data phase has
// arrived while it arrives (see WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS).
class IDataPhaseProgress : public IUnknown {
 public:
  // `bytes` of the data phase have arrived in all, the count growing with
  // each call. Called on the thread that runs the transaction, while the
  // EXECUTE command runs, each time a piece arrives; it must return at once
  // (no lock, no wait: it runs on the receive path).
  virtual void Landed(ULONGLONG bytes) = 0;
};

// Enumerates the devices the transport backends present.
class IPortableDeviceManager : public IUnknown {
 public:
  // With pPnPDeviceIDs NULL: stores the number of devices in
  // *pcPnPDeviceIDs. Otherwise fills up to *pcPnPDeviceIDs entries with
  // device ID strings (task memory; the caller frees each) and stores how
  // many it filled: S_OK when that was all, S_FALSE when more were there.
  // Answers from the list as of creation or the last RefreshDeviceList, so a
  // count and the array that follows agree.
  virtual HRESULT GetDevices(LPWSTR* pPnPDeviceIDs, DWORD* pcPnPDeviceIDs) = 0;
  // Asks every backend for the devices it presents now.
  virtual HRESULT RefreshDeviceList() = 0;
};

// ---------------------------------------------------------------------------
// Property keys

// The object ID of the device itself.
inline constexpr WCHAR WPD_DEVICE_OBJECT_ID[] = u"DEVICE";

inline constexpr GUID WPD_DEVICE_PROPERTIES_V1 = lumacord::transport::detail::Guid(0x9A0B0001);
inline constexpr PROPERTYKEY WPD_DEVICE_PROTOCOL = {WPD_DEVICE_PROPERTIES_V1, 6};       // VT_LPWSTR, e.g. "PTP"
inline constexpr PROPERTYKEY WPD_DEVICE_MANUFACTURER = {WPD_DEVICE_PROPERTIES_V1, 7};   // VT_LPWSTR
inline constexpr PROPERTYKEY WPD_DEVICE_MODEL = {WPD_DEVICE_PROPERTIES_V1, 8};          // VT_LPWSTR
inline constexpr PROPERTYKEY WPD_DEVICE_SERIAL_NUMBER = {WPD_DEVICE_PROPERTIES_V1, 9};  // VT_LPWSTR
inline constexpr PROPERTYKEY WPD_DEVICE_FRIENDLY_NAME = {WPD_DEVICE_PROPERTIES_V1, 12}; // VT_LPWSTR
inline constexpr PROPERTYKEY WPD_DEVICE_TYPE = {WPD_DEVICE_PROPERTIES_V1, 15};          // VT_UI4, WPD_DEVICE_TYPES

enum WPD_DEVICE_TYPES : ULONG {
  WPD_DEVICE_TYPE_GENERIC = 0,
  WPD_DEVICE_TYPE_CAMERA = 1,
  WPD_DEVICE_TYPE_MEDIA_PLAYER = 2,
  WPD_DEVICE_TYPE_PHONE = 3,
  WPD_DEVICE_TYPE_VIDEO = 4,
};

inline constexpr GUID WPD_PROPERTIES_COMMON = lumacord::transport::detail::Guid(0x9A0B0002);
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_CATEGORY = {WPD_PROPERTIES_COMMON, 1001};  // VT_CLSID
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_ID = {WPD_PROPERTIES_COMMON, 1002};        // VT_UI4
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_HRESULT = {WPD_PROPERTIES_COMMON, 1003};           // VT_ERROR

// Keys of the MTP-extension commands.
inline constexpr GUID WPD_PROPERTIES_MTP_VENDOR_EXTENDED = lumacord::transport::detail::Guid(0x9A0B0003);
// VT_UI4: the 16-bit PTP operation code.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_CODE = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1001};
// VT_UNKNOWN (IPortableDevicePropVariantCollection of VT_UI4): at most five
// operation parameters, in order. Absent means none.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1002};
// VT_UI4: the PTP response code.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_RESPONSE_CODE = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1003};
// VT_UNKNOWN (IPortableDevicePropVariantCollection of VT_UI4): the response parameters.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1004};
// VT_LPWSTR: names one transaction's data phase.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1006};
// VT_UI8 in results (read it as VT_UI4 with GetUnsignedIntegerValue when it
// fits); VT_UI4 or VT_UI8 in parameters: the data phase's total size.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1007};
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1008};
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1009};
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1010};
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1011};
// VT_VECTOR | VT_UI1: the bytes of a data phase.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_DATA = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1012};
// In event parameters, VT_UNKNOWN (IPortableDevicePropVariantCollection of
// VT_UI4): the PTP event code followed by the event's parameters.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_EVENT_PARAMS = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1013};
// VT_UI4 or VT_UI8, optional, in the parameters of
// EXECUTE_COMMAND_WITH_DATA_TO_READ (this layer's own key): the most bytes
// the caller will read. A data phase the camera announces longer is refused
// as soon as its length is known, before any of it is taken in: the backend
// ends the camera's transfer (the connection stays usable for the next
// transaction) and the command fails with kInsufficientBuffer. Without the
// key, and above it, the layer's own limit holds (kMaxDataPhaseBytes in
// MtpExtensionCommands.h; a longer data phase fails with E_OUTOFMEMORY).
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED,
                                                                                  1014};
// VT_UNKNOWN (IDataPhaseProgress), optional, in the parameters of
// EXECUTE_COMMAND_WITH_DATA_TO_READ (this layer's own key): told of the data
// phase's bytes as they arrive from the camera. The set holds a reference
// for its life.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS = {WPD_PROPERTIES_MTP_VENDOR_EXTENDED, 1015};

// ---------------------------------------------------------------------------
// The MTP-extension commands: category WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS,
// ID the pid of each key below. A transaction runs as
//   EXECUTE_COMMAND_WITHOUT_DATA_PHASE             -> response code and parameters
//   EXECUTE_COMMAND_WITH_DATA_TO_READ  -> context, total size; READ_DATA...; END_DATA_TRANSFER -> response
//   EXECUTE_COMMAND_WITH_DATA_TO_WRITE (total) -> context; WRITE_DATA...; END_DATA_TRANSFER -> response
// A context belongs to one transaction: it is finished by END_DATA_TRANSFER
// and given up when the next EXECUTE starts; a command naming an unknown or
// finished context fails with E_HANDLE. The camera sees a camera-to-host
// transaction in full during EXECUTE; a host-to-camera one at END_DATA_TRANSFER.

inline constexpr GUID WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS = lumacord::transport::detail::Guid(0x9A0B0004);
// In: OPERATION_CODE, OPERATION_PARAMS. Out: RESPONSE_CODE, RESPONSE_PARAMS.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE = {
    WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 12};
// In: OPERATION_CODE, OPERATION_PARAMS, optionally TRANSFER_MAX_TOTAL_DATA_SIZE,
// optionally TRANSFER_DATA lent (LendBufferValue in PortableDeviceValues.h):
// the data phase is received straight into the caller's buffer, during this
// command, and one longer than the buffer is refused as for
// TRANSFER_MAX_TOTAL_DATA_SIZE. Of a failed command the buffer may hold
// part of the data phase.
// Out: TRANSFER_CONTEXT, TRANSFER_TOTAL_DATA_SIZE.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ = {
    WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 13};
// In: OPERATION_CODE, OPERATION_PARAMS, TRANSFER_TOTAL_DATA_SIZE. Out: TRANSFER_CONTEXT.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE = {
    WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 14};
// In: TRANSFER_CONTEXT, TRANSFER_NUM_BYTES_TO_READ (TRANSFER_DATA may come
// along and is not read). Out: TRANSFER_DATA with the next bytes, at most
// the number asked for (none once all were read), TRANSFER_NUM_BYTES_READ.
// A data phase received into a lent buffer is there already: the results
// carry no TRANSFER_DATA, only the count of the next bytes.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_READ_DATA = {WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 15};
// In: TRANSFER_CONTEXT, TRANSFER_NUM_BYTES_TO_WRITE, TRANSFER_DATA (at least
// that many bytes). Out: TRANSFER_NUM_BYTES_WRITTEN: the bytes taken, never
// more than the announced total still allows.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_WRITE_DATA = {WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 16};
// In: TRANSFER_CONTEXT. Out: RESPONSE_CODE, RESPONSE_PARAMS. A host-to-camera
// transaction whose written bytes fall short of the announced total fails
// with kInvalidData and is not sent.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER = {WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 17};

// ---------------------------------------------------------------------------
// Events: the parameter set handed to OnEvent always carries the event's ID
// and the device's ID; events that come from a PTP event also carry
// WPD_PROPERTY_MTP_EXT_EVENT_PARAMS.

inline constexpr GUID WPD_EVENT_PROPERTIES_V1 = lumacord::transport::detail::Guid(0x9A0B0005);
inline constexpr PROPERTYKEY WPD_EVENT_PARAMETER_PNP_DEVICE_ID = {WPD_EVENT_PROPERTIES_V1, 2};  // VT_LPWSTR
inline constexpr PROPERTYKEY WPD_EVENT_PARAMETER_EVENT_ID = {WPD_EVENT_PROPERTIES_V1, 3};       // VT_CLSID

// The camera reported a new object (PTP ObjectAdded).
inline constexpr GUID WPD_EVENT_OBJECT_ADDED = lumacord::transport::detail::Guid(0xE7E00001);
// The camera reported an object gone (PTP ObjectRemoved).
inline constexpr GUID WPD_EVENT_OBJECT_REMOVED = lumacord::transport::detail::Guid(0xE7E00002);
// The camera was removed; the last event of the connection.
inline constexpr GUID WPD_EVENT_DEVICE_REMOVED = lumacord::transport::detail::Guid(0xE7E00003);
// Any other PTP event (standard or vendor).
inline constexpr GUID WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS = lumacord::transport::detail::Guid(0xE7E00004);
