// The values of one PTP transaction and one PTP event, shared by the
// portable-device layer, every transport backend and the camera simulator.
#pragma once

#include <cstdint>
#include <vector>

namespace lumacord::ptp {

// ISO 15740 response codes the system gives a meaning to, and the standard
// ones the simulator answers with.
namespace rc {
constexpr uint16_t Undefined = 0x2000;
constexpr uint16_t OK = 0x2001;
constexpr uint16_t GeneralError = 0x2002;
constexpr uint16_t SessionNotOpen = 0x2003;
constexpr uint16_t InvalidTransactionID = 0x2004;
constexpr uint16_t OperationNotSupported = 0x2005;
constexpr uint16_t ParameterNotSupported = 0x2006;
constexpr uint16_t IncompleteTransfer = 0x2007;
constexpr uint16_t InvalidStorageID = 0x2008;
constexpr uint16_t InvalidObjectHandle = 0x2009;
constexpr uint16_t DevicePropNotSupported = 0x200A;
constexpr uint16_t InvalidObjectFormatCode = 0x200B;
constexpr uint16_t StoreFull = 0x200C;
constexpr uint16_t ObjectWriteProtected = 0x200D;
constexpr uint16_t StoreReadOnly = 0x200E;
constexpr uint16_t AccessDenied = 0x200F;
constexpr uint16_t NoThumbnailPresent = 0x2010;
constexpr uint16_t SelfTestFailed = 0x2011;
constexpr uint16_t PartialDeletion = 0x2012;
constexpr uint16_t StoreNotAvailable = 0x2013;
constexpr uint16_t SpecificationByFormatUnsupported = 0x2014;
constexpr uint16_t NoValidObjectInfo = 0x2015;
constexpr uint16_t DeviceBusy = 0x2019;
constexpr uint16_t InvalidParentObject = 0x201A;
constexpr uint16_t InvalidDevicePropFormat = 0x201B;
constexpr uint16_t InvalidDevicePropValue = 0x201C;
constexpr uint16_t InvalidParameter = 0x201D;
constexpr uint16_t SessionAlreadyOpen = 0x201E;
constexpr uint16_t TransactionCancelled = 0x201F;
}  // namespace rc

// Which way the data phase of a transaction goes, if it has one.
enum class DataPhase : uint8_t {
  None,          // no data phase
  DeviceToHost,  // the camera sends data (GetObject, GetDevicePropValue, ...)
  HostToDevice,  // the host sends data (SetDevicePropValue, ...)
};

// An operation request: code and up to five parameters, in order.
struct Request {
  uint16_t code = 0;
  std::vector<uint32_t> params;
};

// The camera's answer to an operation.
struct Response {
  uint16_t code = 0;
  std::vector<uint32_t> params;
};

// An asynchronous event the camera raised (ObjectAdded 0x4002, ...).
struct Event {
  uint16_t code = 0;
  std::vector<uint32_t> params;
};

// Standard event codes.
namespace ec {
constexpr uint16_t CancelTransaction = 0x4001;
constexpr uint16_t ObjectAdded = 0x4002;
constexpr uint16_t ObjectRemoved = 0x4003;
constexpr uint16_t StoreAdded = 0x4004;
constexpr uint16_t StoreRemoved = 0x4005;
constexpr uint16_t DevicePropChanged = 0x4006;
constexpr uint16_t ObjectInfoChanged = 0x4007;
constexpr uint16_t DeviceInfoChanged = 0x4008;
constexpr uint16_t RequestObjectTransfer = 0x4009;
constexpr uint16_t StoreFull = 0x400A;
constexpr uint16_t StorageInfoChanged = 0x400C;
constexpr uint16_t CaptureComplete = 0x400D;
}  // namespace ec

}  // namespace lumacord::ptp
