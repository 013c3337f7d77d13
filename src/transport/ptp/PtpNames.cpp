/*
 * Turns numeric PTP codes into fixed names that can go straight into a log line. Operation codes
 * are scattered over standard and vendor ranges, so they go through a switch. Response codes form
 * one unbroken run from 0x2000, so they index a table instead. Both functions return string
 * literals, which stay valid for the whole run and must not be freed, and both give a null pointer
 * for an unknown code, so callers have to test the result before printing it.
 */
#include "transport/ptp/PtpNames.h"

#include <cstddef>

#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {

// The labels come from PtpCodes.h, and the compiler rejects two cases with the same value, so a
// vendor code that collides with another one listed here shows up at build time. A new operation
// constant gets no name until a case is added for it.
const char* OperationName(uint16_t code) {
  switch (code) {
    case oc::GetDeviceInfo: return "GetDeviceInfo";
    case oc::OpenSession: return "OpenSession";
    case oc::CloseSession: return "CloseSession";
    case oc::GetStorageIDs: return "GetStorageIDs";
    case oc::GetStorageInfo: return "GetStorageInfo";
    case oc::GetNumObjects: return "GetNumObjects";
    case oc::GetObjectHandles: return "GetObjectHandles";
    case oc::GetObjectInfo: return "GetObjectInfo";
    case oc::GetObject: return "GetObject";
    case oc::GetThumb: return "GetThumb";
    case oc::DeleteObject: return "DeleteObject";
    case oc::InitiateCapture: return "InitiateCapture";
    case oc::GetDevicePropDesc: return "GetDevicePropDesc";
    case oc::GetDevicePropValue: return "GetDevicePropValue";
    case oc::SetDevicePropValue: return "SetDevicePropValue";
    case oc::SetObjectProtection: return "SetObjectProtection";
    case oc::GetPartialObject: return "GetPartialObject";
    case PTP_OC_CHANGE_CAMERA_MODE: return "ChangeCameraMode";
    case PTP_OC_GET_EVENT_LIST: return "GetEventList";
    case PTP_OC_DEVICE_READY: return "DeviceReady";
    case PTP_OC_WS_AUTHENTICATE: return "WsAuthenticate";
    case PTP_OC_WS_RESET_PASSWORD: return "WsResetPassword";
    case PTP_OC_WS_GET_RESPONDER_CFG: return "WsGetResponderCfg";
    case PTP_OC_WS_GET_PROFILE: return "WsGetProfile";
    case PTP_OC_WS_SET_PROFILE: return "WsSetProfile";
    case PTP_OC_WS_DELETE_PROFILE: return "WsDeleteProfile";
    case PTP_OC_START_LIVE_VIEW: return "StartLiveView";
    case PTP_OC_END_LIVE_VIEW: return "EndLiveView";
    case PTP_OC_GET_LIVE_VIEW_IMAGE: return "GetLiveViewImage";
    case PTP_OC_CAPTURE_IN_MEDIA: return "CaptureInMedia";
    case PTP_OC_WS_SET_PROFILE_MODE: return "WsSetProfileMode";
    case PTP_OC_INQUIRE_SRF_ENABLE: return "InquireSrfEnable";
    // A null rather than a placeholder text lets the caller tell an unknown code apart and print
    // its number instead.
    default: return nullptr;
  }
}

// Position in the table is the only link between code and name. An entry left out or inserted in
// the middle would shift every later name by one, so codes without a constant in PtpTypes.h, such
// as 0x2016 to 0x2018, still hold their places. New names can only be appended in code order.
const char* ResponseName(uint16_t code) {
  // 0x2000 onwards, in order.
  static const char* const kNames[] = {"Undefined",
                                       "OK",
                                       "GeneralError",
                                       "SessionNotOpen",
                                       "InvalidTransactionID",
                                       "OperationNotSupported",
                                       "ParameterNotSupported",
                                       "IncompleteTransfer",
                                       "InvalidStorageID",
                                       "InvalidObjectHandle",
                                       "DevicePropNotSupported",
                                       "InvalidObjectFormatCode",
                                       "StoreFull",
                                       "ObjectWriteProtected",
                                       "StoreReadOnly",
                                       "AccessDenied",
                                       "NoThumbnailPresent",
                                       "SelfTestFailed",
                                       "PartialDeletion",
                                       "StoreNotAvailable",
                                       "SpecificationByFormatUnsupported",
                                       "NoValidObjectInfo",
                                       "InvalidCodeFormat",
                                       "UnknownVendorCode",
                                       "CaptureAlreadyTerminated",
                                       "DeviceBusy",
                                       "InvalidParentObject",
                                       "InvalidDevicePropFormat",
                                       "InvalidDevicePropValue",
                                       "InvalidParameter",
                                       "SessionAlreadyOpen",
                                       "TransactionCancelled",
                                       "SpecificationOfDestinationUnsupported",
                                       "InvalidEnumHandle",
                                       "NoStreamEnabled",
                                       "InvalidDataset"};
  // DeviceBusy, 0x2019, gives index 0x19 = 25. For a code below 0x2000 the unsigned subtraction
  // wraps to a huge value.
  const size_t index = static_cast<size_t>(code) - 0x2000;
  // The table has 36 entries, so 0x2023 (index 35) is the last code with a name and 0x2024 yields
  // null. The bound follows the table's size when names are appended.
  return code >= 0x2000 && index < sizeof kNames / sizeof kNames[0] ? kNames[index] : nullptr;
}

}  // namespace lumacord::ptp
