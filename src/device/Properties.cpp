// Device properties and status: the scalar and string property accessors,
// and the status records assembled from them (exposure, battery, shots
// remaining, image comment, recording medium, camera mode). Device thread.
#include <cstdlib>
#include <cstring>

#include "device/DeviceRecords.h"
#include "device/PropString.h"
#include "lumacord/CameraDevice.h"
#include "transport/ptp/PtpCodes.h"

namespace {

using namespace lumacord::ptp;
using lumacord::device::DecodePropString;
using lumacord::device::kMaxStringPropertySize;
using lumacord::device::kStringPropertyBufferSize;

// The image comment is read with this size; half of it in bytes reaches the host.
constexpr int kImageCommentSize = 72;

// Values of the active slot property. IsBackupSave requires Both, and GetExposuresRemaining uses
// all three to choose which storage records count.
constexpr BYTE kActiveSlotFirst = 1;
constexpr BYTE kActiveSlotSecond = 2;
constexpr BYTE kActiveSlotBoth = 3;

}  // namespace

namespace {

// Reads a property of exactly sizeof(T) bytes into value through `exec`
// (the device's camera-to-host execution); value is untouched on failure.
template <class T, class Exec>
int ReadScalarProperty(WORD code, T& value, Exec exec) {
  UINT param = code;
  BYTE buffer[sizeof(T)] = {};
  UINT received = 0;
  WORD response = 0;
  if (!exec(oc::GetDevicePropValue, &param, 1, buffer, static_cast<UINT>(sizeof(T)), &received, &response)) return 0;
  T result = 0;
  // PTP sends the low byte first, so bytes 0x34 0x12 become 0x1234. Building the value by shifts
  // makes the result independent of the host's byte order.
  for (size_t i = 0; i < sizeof(T); ++i) result = static_cast<T>(result | (static_cast<T>(buffer[i]) << (8 * i)));
  value = result;
  return 1;
}

// Writes a property of sizeof(T) bytes through `exec` (the device's
// host-to-camera execution).
template <class T, class Exec>
int WriteScalarProperty(WORD code, T value, Exec exec) {
  UINT param = code;
  BYTE data[sizeof(T)];
  // The reverse of ReadScalarProperty: 0x1234 goes out as 0x34, then 0x12.
  for (size_t i = 0; i < sizeof(T); ++i) data[i] = static_cast<BYTE>(value >> (8 * i));
  WORD response = 0;
  return exec(oc::SetDevicePropValue, &param, 1, data, static_cast<UINT>(sizeof(T)), nullptr, 0, &response);
}

}  // namespace

int CameraDevice::GetExtendPropByteValue(WORD propCode, BYTE& value) {
  // The type of value fixes how many bytes are requested, one here. The lambda lets the free
  // helper call the member function on this device.
  return ReadScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandInData(args...); });
}

int CameraDevice::GetExtendPropWordValue(WORD propCode, WORD& value) {
  return ReadScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandInData(args...); });
}

int CameraDevice::GetExtendPropDWordValue(WORD propCode, DWORD& value) {
  return ReadScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandInData(args...); });
}

int CameraDevice::SetExtendPropByteValue(WORD propCode, BYTE value) {
  return WriteScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandOutData(args...); });
}

int CameraDevice::SetExtendPropWordValue(WORD propCode, WORD value) {
  return WriteScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandOutData(args...); });
}

int CameraDevice::SetExtendPropDWordValue(WORD propCode, DWORD value) {
  return WriteScalarProperty(propCode, value, [this](auto... args) { return ExecutePtpCommandOutData(args...); });
}

// Replaces the string buffer: the old one is freed first, so pointers to it taken earlier become
// invalid. A size of 0 or less only frees. The new buffer is zeroed, and m_pPropString is null if
// the allocation fails.
void CameraDevice::AllocPropString(int size) {
  if (m_pPropString != nullptr) {
    std::free(m_pPropString);
    m_pPropString = nullptr;
  }
  if (size > 0) m_pPropString = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
}

// The result is left in m_pPropString. An unusable size or a failed exchange returns before
// AllocPropString, so the previous string survives those failures; after that point it is gone.
int CameraDevice::GetExtendPropStringValue(WORD propCode, int size) {
  if (size <= 0 || size > kMaxStringPropertySize) return 0;
  UINT param = propCode;
  BYTE buffer[kStringPropertyBufferSize] = {};
  UINT received = 0;
  WORD response = 0;
  if (!ExecutePtpCommandInData(oc::GetDevicePropValue, &param, 1, buffer, sizeof buffer, &received, &response)) {
    return 0;
  }
  AllocPropString(size + 1);
  if (m_pPropString == nullptr) return 0;
  // At most size / 2 bytes of text reach the host, cut at a character
  // boundary, followed by a NUL.
  return DecodePropString(buffer, received, size, m_pPropString, static_cast<size_t>(size) + 1) ? 1 : 0;
}

// The comment lands in the shared m_pPropString, so the next string property read replaces it.
int CameraDevice::GetImageComment() { return GetExtendPropStringValue(PTP_DPC_IMAGE_COMMENT, kImageCommentSize); }

// Tries the 32-bit vendor property first and falls back to the standard 16-bit exposure index,
// widened to a DWORD. A camera without the first one costs an extra exchange. isoValue is
// unchanged when both reads fail.
int CameraDevice::GetISO(DWORD& isoValue) {
  if (GetExtendPropDWordValue(PTP_DPC_ISO_SENSITIVITY, isoValue)) return 1;
  WORD exposureIndex = 0;
  if (!GetExtendPropWordValue(dpc::ExposureIndex, exposureIndex)) return 0;
  isoValue = exposureIndex;
  return 1;
}

// Both properties are read into locals first, so the caller gets both outputs or neither. Only a
// DC-in value of exactly 1 counts as external power.
int CameraDevice::GetBatteryStatus(BYTE& level, int& externalPower) {
  BYTE battery = 0;
  BYTE dcIn = 0;
  if (!GetExtendPropByteValue(dpc::BatteryLevel, battery) || !GetExtendPropByteValue(PTP_DPC_EXTERNAL_DC_IN, dcIn)) {
    return 0;
  }
  level = battery;
  externalPower = dcIn == 1 ? 1 : 0;
  return 1;
}

int CameraDevice::GetActiveSlot(BYTE& slot) { return GetExtendPropByteValue(PTP_DPC_ACTIVE_SLOT, slot); }

// With fewer than two slots the camera is not asked, and the call fails with slotInfo 0. A failed
// read also gives 0, because value starts at 0 and ReadScalarProperty leaves it alone.
int CameraDevice::GetSlotInfo(DWORD& slotInfo) {
  slotInfo = 0;
  if (GetSlotNumber() < 2) return 0;
  BYTE value = 0;
  const int ok = GetExtendPropByteValue(PTP_DPC_SLOT_INFO, value);
  slotInfo = value;
  return ok;
}

// Returns 1 only with at least two slots, both of them active, and a slot info of 1. A failed read
// gives 0 too, so 0 does not prove that backup is off.
int CameraDevice::IsBackupSave() {
  if (GetSlotNumber() < 2) return 0;
  BYTE slot = 0;
  if (!GetExtendPropByteValue(PTP_DPC_ACTIVE_SLOT, slot) || slot != kActiveSlotBoth) return 0;
  DWORD slotInfo = 0;
  return GetSlotInfo(slotInfo) && slotInfo == 1 ? 1 : 0;
}

int CameraDevice::GetExposuresRemaining(int& remaining) {
  BYTE slot = 0;
  if (!GetActiveSlot(slot)) return 0;
  // Must succeed before the storage array is looked at; the records below are taken from that
  // array.
  if (!GetStorageInfo()) return 0;
  const CPtrArray& infos = GetStorageInfoArray();
  if (infos.GetSize() == 0) return 0;
  int result = 0;
  const auto* first = static_cast<const STRUCT_STORAGE_INFO*>(infos[0]);
  if (first != nullptr && (slot == kActiveSlotFirst || slot == kActiveSlotBoth)) {
    DWORD images;
    // Copied as bytes, so the read does not depend on how the field is aligned inside the record.
    std::memcpy(&images, &first->dwFreeSpaceInImages, sizeof images);
    remaining = static_cast<int>(images);
    result = 1;
  }
  // The second record counts only when there are exactly two. With both slots active its number
  // replaces the first one: 120 and 80 images give 80. If no record matches the active slot, the
  // result is 0 and remaining is not touched.
  if (infos.GetSize() == 2) {
    const auto* second = static_cast<const STRUCT_STORAGE_INFO*>(infos[1]);
    if (second != nullptr && (slot == kActiveSlotSecond || slot == kActiveSlotBoth)) {
      DWORD images;
      std::memcpy(&images, &second->dwFreeSpaceInImages, sizeof images);
      remaining = static_cast<int>(images);
      result = 1;
    }
  }
  return result;
}

int CameraDevice::GetExposureInfo() {
  // Each read goes into its field; the first failure ends the run, leaving
  // the fields read so far updated and the later ones as they were.
  _STRUCT_EXPOSURE_INFO& info = m_exposureInfo;
  WORD word = 0;
  DWORD dword = 0;
  if (!GetExtendPropWordValue(dpc::ExposureProgramMode, word)) return 0;
  info.wExposureMode = word;
  if (!GetExtendPropWordValue(dpc::FNumber, word)) return 0;
  info.wFNumber = word;
  if (!GetISO(dword)) return 0;
  info.dwIsoValue = dword;
  if (!GetExtendPropDWordValue(PTP_DPC_SHUTTER_SPEED, dword)) return 0;
  // One DWORD carries the fraction, numerator in the high half: 0x0001007D splits into 1 and 125,
  // that is 1/125.
  info.wShutterSpeedNum = static_cast<WORD>(dword >> 16);
  info.wShutterSpeedDen = static_cast<WORD>(dword & 0xFFFF);
  if (!GetExtendPropWordValue(dpc::WhiteBalance, word)) return 0;
  info.wWhiteBalanceMode = word;
  if (!GetExtendPropWordValue(dpc::ExposureBiasCompensation, word)) return 0;
  // PTP defines this bias as a signed number of thousandths of an EV. It is passed on as raw bits,
  // so -333 arrives in word as 0xFEB3.
  info.wBias = word;
  BYTE level = 0;
  int externalPower = 0;
  if (!GetBatteryStatus(level, externalPower)) return 0;
  info.wBatteryLevel = level;
  info.bExternalDCIN = externalPower;
  int remaining = 0;
  // This step runs a storage query as well as a property read, so a storage failure also ends the
  // run, with the battery fields already updated.
  if (!GetExposuresRemaining(remaining)) return 0;
  info.nRemaining = remaining;
  BYTE media = 0;
  if (!GetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, media)) return 0;
  info.wRecordingMedia = media;
  return 1;
}

int CameraDevice::SetCameraMode(int mode) {
  UINT param = static_cast<UINT>(mode);
  WORD response = 0;
  // The mode travels as an operation parameter with no data phase, unlike the recording medium
  // below, which is written as a property.
  return ExecutePtpCommandNoData(PTP_OC_CHANGE_CAMERA_MODE, &param, 1, &response);
}

int CameraDevice::SetRecordingMedia(int media) {
  // The property is one byte wide, so only media values from 0 to 255 arrive unchanged.
  return SetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, static_cast<BYTE>(media));
}
