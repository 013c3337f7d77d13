// PTP operation, device-property, event, object-format and data-type codes:
// the ISO 15740 ones the system and a generic initiator use, and the vendor
// extension's (names beginning PTP_OC_, PTP_DPC_, PTP_EC_).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumacord::ptp {

namespace oc {
constexpr uint16_t GetDeviceInfo = 0x1001;
constexpr uint16_t OpenSession = 0x1002;
constexpr uint16_t CloseSession = 0x1003;
constexpr uint16_t GetStorageIDs = 0x1004;
constexpr uint16_t GetStorageInfo = 0x1005;
constexpr uint16_t GetNumObjects = 0x1006;
constexpr uint16_t GetObjectHandles = 0x1007;
constexpr uint16_t GetObjectInfo = 0x1008;
constexpr uint16_t GetObject = 0x1009;
constexpr uint16_t GetThumb = 0x100A;
constexpr uint16_t DeleteObject = 0x100B;
constexpr uint16_t InitiateCapture = 0x100E;
constexpr uint16_t GetDevicePropDesc = 0x1014;
constexpr uint16_t GetDevicePropValue = 0x1015;
constexpr uint16_t SetDevicePropValue = 0x1016;
constexpr uint16_t SetObjectProtection = 0x1012;
constexpr uint16_t GetPartialObject = 0x101B;
}  // namespace oc

// Vendor operations.
constexpr uint16_t PTP_OC_CHANGE_CAMERA_MODE = 0x90C2;
constexpr uint16_t PTP_OC_GET_EVENT_LIST = 0x90C7;
constexpr uint16_t PTP_OC_DEVICE_READY = 0x90C8;
constexpr uint16_t PTP_OC_WS_AUTHENTICATE = 0x90E8;
constexpr uint16_t PTP_OC_WS_RESET_PASSWORD = 0x90EA;
constexpr uint16_t PTP_OC_WS_GET_RESPONDER_CFG = 0x90EB;
constexpr uint16_t PTP_OC_WS_GET_PROFILE = 0x90ED;
constexpr uint16_t PTP_OC_WS_SET_PROFILE = 0x90EE;
constexpr uint16_t PTP_OC_WS_DELETE_PROFILE = 0x90EF;
constexpr uint16_t PTP_OC_START_LIVE_VIEW = 0x9201;
constexpr uint16_t PTP_OC_END_LIVE_VIEW = 0x9202;
constexpr uint16_t PTP_OC_GET_LIVE_VIEW_IMAGE = 0x9203;
constexpr uint16_t PTP_OC_CAPTURE_IN_MEDIA = 0x9207;
constexpr uint16_t PTP_OC_WS_SET_PROFILE_MODE = 0x9359;
constexpr uint16_t PTP_OC_INQUIRE_SRF_ENABLE = 0x944B;

// Standard device properties.
namespace dpc {
constexpr uint16_t BatteryLevel = 0x5001;
constexpr uint16_t FunctionalMode = 0x5002;
constexpr uint16_t ImageSize = 0x5003;
constexpr uint16_t CompressionSetting = 0x5004;
constexpr uint16_t WhiteBalance = 0x5005;
constexpr uint16_t RgbGain = 0x5006;
constexpr uint16_t FNumber = 0x5007;
constexpr uint16_t FocalLength = 0x5008;
constexpr uint16_t FocusDistance = 0x5009;
constexpr uint16_t FocusMode = 0x500A;
constexpr uint16_t ExposureMeteringMode = 0x500B;
constexpr uint16_t FlashMode = 0x500C;
constexpr uint16_t ExposureTime = 0x500D;
constexpr uint16_t ExposureProgramMode = 0x500E;
constexpr uint16_t ExposureIndex = 0x500F;
constexpr uint16_t ExposureBiasCompensation = 0x5010;
constexpr uint16_t DateTime = 0x5011;
constexpr uint16_t CaptureDelay = 0x5012;
constexpr uint16_t StillCaptureMode = 0x5013;
constexpr uint16_t Contrast = 0x5014;
constexpr uint16_t Sharpness = 0x5015;
constexpr uint16_t DigitalZoom = 0x5016;
constexpr uint16_t EffectMode = 0x5017;
constexpr uint16_t BurstNumber = 0x5018;
constexpr uint16_t BurstInterval = 0x5019;
constexpr uint16_t TimelapseNumber = 0x501A;
constexpr uint16_t TimelapseInterval = 0x501B;
constexpr uint16_t FocusMeteringMode = 0x501C;
constexpr uint16_t UploadUrl = 0x501D;
constexpr uint16_t Artist = 0x501E;
constexpr uint16_t CopyrightInfo = 0x501F;
}  // namespace dpc

// Vendor device properties.
constexpr uint16_t PTP_DPC_IMAGE_COMMENT = 0xD090;
constexpr uint16_t PTP_DPC_ISO_SENSITIVITY = 0xD0B4;
constexpr uint16_t PTP_DPC_SHUTTER_SPEED = 0xD100;
constexpr uint16_t PTP_DPC_EXTERNAL_DC_IN = 0xD101;
constexpr uint16_t PTP_DPC_RECORDING_MEDIA = 0xD10B;
constexpr uint16_t PTP_DPC_SLOT_INFO = 0xD148;
constexpr uint16_t PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION = 0xD1A4;
constexpr uint16_t PTP_DPC_ACTIVE_SLOT = 0xD1F2;

// Vendor events (the standard ones are in PtpTypes.h, namespace ec).
constexpr uint16_t PTP_EC_VENDOR_OBJECT_ADDED_A = 0xC101;
constexpr uint16_t PTP_EC_VENDOR_OBJECT_ADDED_B = 0xC104;

// Object formats.
namespace fmt {
constexpr uint16_t Undefined = 0x3000;
constexpr uint16_t Association = 0x3001;
constexpr uint16_t Wav = 0x3008;
constexpr uint16_t QuickTime = 0x300D;
constexpr uint16_t UndefinedImage = 0x3800;
constexpr uint16_t ExifJpeg = 0x3801;
constexpr uint16_t VendorWav = 0x3808;  // the vendor's audio format code
constexpr uint16_t Tiff = 0x380D;
}  // namespace fmt

// Data types of device-property values.
namespace dt {
constexpr uint16_t Undefined = 0x0000;
constexpr uint16_t Int8 = 0x0001;
constexpr uint16_t UInt8 = 0x0002;
constexpr uint16_t Int16 = 0x0003;
constexpr uint16_t UInt16 = 0x0004;
constexpr uint16_t Int32 = 0x0005;
constexpr uint16_t UInt32 = 0x0006;
constexpr uint16_t Int64 = 0x0007;
constexpr uint16_t UInt64 = 0x0008;
constexpr uint16_t Int128 = 0x0009;
constexpr uint16_t UInt128 = 0x000A;
// An array of the scalar type in the low bits (AINT8 0x4001 ... AUINT128 0x400A).
constexpr uint16_t ArrayOf = 0x4000;
constexpr uint16_t String = 0xFFFF;
// Width in bytes of an integer type of up to 64 bits; 0 for every other type.
constexpr size_t IntegerWidth(uint16_t type) {
  switch (type) {
    case Int8: case UInt8: return 1;
    case Int16: case UInt16: return 2;
    case Int32: case UInt32: return 4;
    case Int64: case UInt64: return 8;
    default: return 0;
  }
}
// Width in bytes of a scalar type (the 128-bit ones included); 0 otherwise.
constexpr size_t ScalarWidth(uint16_t type) { return type == Int128 || type == UInt128 ? 16 : IntegerWidth(type); }
constexpr bool IsArray(uint16_t type) { return (type & 0xFF00) == ArrayOf && ScalarWidth(type & 0x00FF) != 0; }
// The element type of an array type; the type itself for any other.
constexpr uint16_t ElementType(uint16_t type) { return IsArray(type) ? static_cast<uint16_t>(type & 0x00FF) : type; }
// Whether the codec reads and writes values of this type.
constexpr bool IsKnown(uint16_t type) { return type == String || ScalarWidth(type) != 0 || IsArray(type); }
constexpr bool IsSigned(uint16_t type) {
  return type == Int8 || type == Int16 || type == Int32 || type == Int64 || type == Int128;
}
}  // namespace dt

// Storage IDs of the two card slots.
constexpr uint32_t kStorageSlot1 = 0x00010001;
constexpr uint32_t kStorageSlot2 = 0x00020001;

}  // namespace lumacord::ptp
