// The camera's settings on the device thread: the list of properties it
// supports, a property's description, its value, and setting it.
//
// Every description and value is decoded with the shared reader from
// exactly the bytes the camera sent: a description must be one true
// description of the property asked for (see ptp::Decode(DevicePropDesc)),
// with nothing left over, and a value exactly one value of the described
// type. Anything else is the camera's answer that cannot be used: the
// command fails with no failing exchange (CAMERA_FAILURE_NONE). A set is
// checked against the description the camera gives just before it, so that
// a read-only property or a value it does not allow is refused
// (CAMERA_FAILURE_READ_ONLY, CAMERA_FAILURE_VALUE_REFUSED) without anything
// sent; the camera's own refusal is its response code
// (CAMERA_FAILURE_RESPONSE).
#include <algorithm>
#include <vector>

#include "device/DataPhaseReader.h"
#include "device/PropertyChanges.h"
#include "device/PropertyExchange.h"
#include "device/PropertyValues.h"
#include "lumacord/CameraDevice.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PropertyText.h"
#include "transport/ptp/PtpCodes.h"

namespace {

namespace ptp = lumacord::ptp;

// What the device takes of a DeviceInfo, a description or a value: more is
// refused by the portable-device layer before any of it is read.
constexpr UINT kSettingsDataCapacity = 64 * 1024;

}  // namespace

lumacord::device::PropertyExchange& CameraDevice::GetPropertyExchange() { return *m_pPropertyExchange; }

void CameraDevice::NoteRefusal(int failure) { m_lastStep = FailureDetail{failure, 0, 0}; }

namespace {

// One camera-to-host transaction into `data` (resized to what came).
template <class Exec>
bool ReadData(Exec exec, WORD opCode, UINT* param, std::vector<BYTE>& data) {
  return lumacord::device::ReadDataPhase(exec, opCode, param, param != nullptr ? 1 : 0, kSettingsDataCapacity, data);
}

// The camera's description of `code`: exactly one description, of that property.
template <class Exec>
bool ReadDescription(Exec exec, WORD code, ptp::DevicePropDesc& desc) {
  UINT param = code;
  std::vector<BYTE> data;
  if (!ReadData(exec, ptp::oc::GetDevicePropDesc, &param, data)) return false;
  ptp::ByteReader reader(data.data(), data.size());
  return ptp::Decode(reader, desc) && reader.AtEnd() && desc.propertyCode == code;
}

}  // namespace

int CameraDevice::GetDevicePropertiesSupported() {
  auto exec = [this](auto... args) { return ExecutePtpCommandInData(args...); };
  std::vector<BYTE> data;
  if (!ReadData(exec, ptp::oc::GetDeviceInfo, nullptr, data)) return 0;
  ptp::ByteReader reader(data.data(), data.size());
  ptp::DeviceInfo info;
  if (!ptp::Decode(reader, info)) return 0;
  // Each code once, in the camera's order.
  std::vector<WORD> codes;
  for (uint16_t code : info.devicePropertiesSupported) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  m_pPropertyExchange->supported = std::move(codes);
  return 1;
}

int CameraDevice::GetDevicePropDesc(WORD propCode) {
  ptp::DevicePropDesc desc;
  if (!ReadDescription([this](auto... args) { return ExecutePtpCommandInData(args...); }, propCode, desc)) return 0;
  CameraPropDesc result;
  if (!lumacord::device::EncodeCameraDesc(desc, result)) return 0;
  m_pPropertyExchange->desc = std::move(result);
  return 1;
}

int CameraDevice::GetDevicePropValue(WORD propCode) {
  auto exec = [this](auto... args) { return ExecutePtpCommandInData(args...); };
  ptp::DevicePropDesc desc;
  if (!ReadDescription(exec, propCode, desc)) return 0;
  UINT param = propCode;
  std::vector<BYTE> data;
  if (!ReadData(exec, ptp::oc::GetDevicePropValue, &param, data)) return 0;
  CameraPropValue value;
  value.dataType = desc.dataType;
  value.data = std::move(data);
  if (!value.IsValid()) return 0;
  m_pPropertyExchange->current = std::move(value);
  return 1;
}

int CameraDevice::SetDevicePropValue(WORD propCode) {
  ptp::DevicePropDesc desc;
  if (!ReadDescription([this](auto... args) { return ExecutePtpCommandInData(args...); }, propCode, desc)) return 0;
  if (desc.getSet == 0) {
    NoteRefusal(CAMERA_FAILURE_READ_ONLY);
    return 0;
  }
  const lumacord::device::PropertyExchange& input = *m_pPropertyExchange;
  ptp::PropValue value;
  const bool read = input.fromText
                        ? ptp::ParsePropValue(propCode, desc.dataType, input.text, &desc, value)
                        : input.value.dataType == desc.dataType && lumacord::device::DecodeCameraValue(input.value, value);
  CameraPropValue encoded;
  if (!read || !ptp::Allows(desc, value) || !lumacord::device::EncodeCameraValue(desc.dataType, value, encoded)) {
    NoteRefusal(CAMERA_FAILURE_VALUE_REFUSED);
    return 0;
  }
  UINT param = propCode;
  WORD response = 0;
  return ExecutePtpCommandOutData(ptp::oc::SetDevicePropValue, &param, 1, encoded.data.data(),
                                  static_cast<UINT>(encoded.data.size()), nullptr, 0, &response);
}

bool CameraDevice::DispatchSettingsCommand(WPARAM command, LPARAM lParam) {
  const WORD code = static_cast<WORD>(lParam & 0xFFFF);
  int result;
  switch (command) {
    case CMD_GET_DEVICE_PROPERTIES_SUPPORTED: result = GetDevicePropertiesSupported(); break;
    case CMD_GET_DEVICE_PROP_DESC: result = GetDevicePropDesc(code); break;
    case CMD_GET_DEVICE_PROP_VALUE: result = GetDevicePropValue(code); break;
    case CMD_SET_DEVICE_PROP_VALUE: result = SetDevicePropValue(code); break;
    case CMD_DEVICE_PROP_CHANGED:
      RunDevicePropChanged(lParam);
      return true;
    default: return false;
  }
  if (!result) {
    m_nErrorCode = CameraCommandErrorCode(command);
    LatchFailure();
  }
  return true;
}

void CameraDevice::RunDevicePropChanged(LPARAM lParam) {
  std::vector<uint16_t> codes = m_pPropertyChanges->Take();
  const WORD named = static_cast<WORD>(lParam & 0xFFFF);
  if (named != 0 && std::find(codes.begin(), codes.end(), named) == codes.end()) codes.push_back(named);
  for (uint16_t code : codes) {
    PostMessageX(WM_CAMERA_NOTIFY, NOTIFY_DEVICE_PROP_CHANGED | code, static_cast<LPARAM>(m_nThreadID));
  }
}
