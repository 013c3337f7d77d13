// The named codes of the public headers (lumacord/CameraCodes.h) are the
// codes the library sends and reads: a mismatch fails the build.
#include "lumacord/CameraCodes.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::ptp {
namespace {

// Seven standard properties, then three vendor ones. Exposure index (0x500F) and ISO sensitivity
// (0xD0B4) are separate codes, as are exposure time (0x500D) and shutter speed (0xD100), so each
// public name must be paired with its own constant. A public code added later is checked only once
// it gets a term here.
static_assert(CAMERA_PROP_BATTERY_LEVEL == dpc::BatteryLevel && CAMERA_PROP_WHITE_BALANCE == dpc::WhiteBalance &&
              CAMERA_PROP_F_NUMBER == dpc::FNumber && CAMERA_PROP_EXPOSURE_TIME == dpc::ExposureTime &&
              CAMERA_PROP_EXPOSURE_PROGRAM_MODE == dpc::ExposureProgramMode &&
              CAMERA_PROP_EXPOSURE_INDEX == dpc::ExposureIndex &&
              CAMERA_PROP_EXPOSURE_BIAS == dpc::ExposureBiasCompensation &&
              CAMERA_PROP_ISO_SENSITIVITY == PTP_DPC_ISO_SENSITIVITY &&
              CAMERA_PROP_SHUTTER_SPEED == PTP_DPC_SHUTTER_SPEED &&
              CAMERA_PROP_RECORDING_MEDIA == PTP_DPC_RECORDING_MEDIA);
// Covers only response codes that have a public name; others in rc, such as SessionNotOpen, are
// not compared. The terms form one condition, so a failed build doesn't by itself say which pair
// differs.
static_assert(CAMERA_RESPONSE_OK == rc::OK && CAMERA_RESPONSE_GENERAL_ERROR == rc::GeneralError &&
              CAMERA_RESPONSE_OPERATION_NOT_SUPPORTED == rc::OperationNotSupported &&
              CAMERA_RESPONSE_STORE_FULL == rc::StoreFull &&
              CAMERA_RESPONSE_INVALID_OBJECT_HANDLE == rc::InvalidObjectHandle &&
              CAMERA_RESPONSE_DEVICE_PROP_NOT_SUPPORTED == rc::DevicePropNotSupported &&
              CAMERA_RESPONSE_OBJECT_WRITE_PROTECTED == rc::ObjectWriteProtected &&
              CAMERA_RESPONSE_STORE_READ_ONLY == rc::StoreReadOnly &&
              CAMERA_RESPONSE_ACCESS_DENIED == rc::AccessDenied &&
              CAMERA_RESPONSE_NO_THUMBNAIL_PRESENT == rc::NoThumbnailPresent &&
              CAMERA_RESPONSE_DEVICE_BUSY == rc::DeviceBusy &&
              CAMERA_RESPONSE_INVALID_DEVICE_PROP_VALUE == rc::InvalidDevicePropValue);

}  // namespace
}  // namespace lumacord::ptp
