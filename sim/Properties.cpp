// The camera's device properties: the standard ones a generic initiator
// reads and the vendor ones the library reads and writes, with descriptors,
// and the checks a host's write goes through.
#include <algorithm>

#include "sim/CameraState.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::sim {
namespace {

using ptp::DevicePropDesc;
using ptp::PropValue;
namespace dt = ptp::dt;

PropValue Int(uint64_t v) { return PropValue{v, {}}; }

DevicePropDesc Enumerated(uint16_t code, uint16_t type, bool writable, uint64_t current,
                          const std::vector<uint64_t>& values) {
  DevicePropDesc d;
  d.propertyCode = code;
  d.dataType = type;
  d.getSet = writable ? 1 : 0;
  d.factoryDefault = Int(current);
  d.current = Int(current);
  d.form = DevicePropDesc::Form::Enumeration;
  for (uint64_t v : values) d.enumeration.push_back(Int(v));
  return d;
}

DevicePropDesc Ranged(uint16_t code, uint16_t type, bool writable, uint64_t def, uint64_t current, uint64_t min,
                      uint64_t max, uint64_t step) {
  DevicePropDesc d;
  d.propertyCode = code;
  d.dataType = type;
  d.getSet = writable ? 1 : 0;
  d.factoryDefault = Int(def);
  d.current = Int(current);
  d.form = DevicePropDesc::Form::Range;
  d.rangeMin = Int(min), d.rangeMax = Int(max), d.rangeStep = Int(step);
  return d;
}

DevicePropDesc Plain(uint16_t code, uint16_t type, bool writable, uint64_t current) {
  DevicePropDesc d;
  d.propertyCode = code;
  d.dataType = type;
  d.getSet = writable ? 1 : 0;
  d.factoryDefault = Int(current);
  d.current = Int(current);
  return d;
}

DevicePropDesc Text(uint16_t code, bool writable, const std::string& current) {
  DevicePropDesc d;
  d.propertyCode = code;
  d.dataType = dt::String;
  d.getSet = writable ? 1 : 0;
  d.current.text = current;
  return d;
}

uint64_t Bits(int64_t v, uint16_t type) {
  const size_t width = dt::IntegerWidth(type);
  return width >= 8 ? static_cast<uint64_t>(v) : static_cast<uint64_t>(v) & ((1ull << (8 * width)) - 1);
}

bool InRange(const DevicePropDesc& d, uint64_t raw) {
  if (dt::IsSigned(d.dataType)) {
    const int64_t v = ptp::SignedValue(d.dataType, raw), lo = ptp::SignedValue(d.dataType, d.rangeMin.integer),
                  hi = ptp::SignedValue(d.dataType, d.rangeMax.integer),
                  step = ptp::SignedValue(d.dataType, d.rangeStep.integer);
    return v >= lo && v <= hi && (step <= 0 || (v - lo) % step == 0);
  }
  const uint64_t lo = d.rangeMin.integer, hi = d.rangeMax.integer, step = d.rangeStep.integer;
  return raw >= lo && raw <= hi && (step == 0 || (raw - lo) % step == 0);
}

bool Allowed(const DevicePropDesc& d, const PropValue& v) {
  switch (d.form) {
    case DevicePropDesc::Form::Range: return InRange(d, v.integer);
    case DevicePropDesc::Form::Enumeration:
      return std::find(d.enumeration.begin(), d.enumeration.end(), v) != d.enumeration.end();
    default: return true;
  }
}

}  // namespace

void InstallDefaultProperties(State& s) {
  const ModelPreset& p = s.preset;
  auto add = [&](DevicePropDesc d) { s.properties[d.propertyCode] = std::move(d); };
  const std::vector<uint64_t> isoValues = {100, 200, 400, 800, 1600, 3200, 6400};
  add(Ranged(ptp::dpc::BatteryLevel, dt::UInt8, false, 100, 80, 0, 100, 1));
  add(Text(ptp::dpc::ImageSize, false, std::to_string(s.imageWidth) + "x" + std::to_string(s.imageHeight)));
  add(Enumerated(ptp::dpc::CompressionSetting, dt::UInt8, true, 1, {0, 1, 2}));
  add(Enumerated(ptp::dpc::WhiteBalance, dt::UInt16, true, 2, {2, 4, 5, 6, 7}));
  add(Enumerated(ptp::dpc::FNumber, dt::UInt16, true, 560, {280, 350, 400, 560, 800, 1100, 1600, 2200}));
  add(Ranged(ptp::dpc::FocalLength, dt::UInt32, false, 3500, 3500, 1800, 5500, 1));
  add(Enumerated(ptp::dpc::FocusMode, dt::UInt16, true, 2, {1, 2, 3}));
  add(Enumerated(ptp::dpc::FlashMode, dt::UInt16, true, 2, {1, 2, 3, 4}));
  add(Enumerated(ptp::dpc::ExposureTime, dt::UInt32, true, 80, {2, 5, 10, 40, 80, 166, 333, 10000}));
  add(Enumerated(ptp::dpc::ExposureProgramMode, dt::UInt16, true, 2, {1, 2, 3, 4}));
  add(Enumerated(ptp::dpc::ExposureIndex, dt::UInt16, true, 200, isoValues));
  std::vector<uint64_t> bias;  // -3 EV to +3 EV in thirds, in thousandths of an EV
  for (int k = -9; k <= 9; ++k) bias.push_back(Bits((k * 1000 + (k < 0 ? -1 : 1)) / 3, dt::Int16));
  add(Enumerated(ptp::dpc::ExposureBiasCompensation, dt::Int16, true, 0, bias));
  add(Text(ptp::dpc::DateTime, true, CameraClockDate()));
  add(Enumerated(ptp::dpc::StillCaptureMode, dt::UInt16, true, 1, {1, 2}));
  add(Text(ptp::PTP_DPC_IMAGE_COMMENT, true, ""));
  if (p.isoSensitivityProperty) add(Enumerated(ptp::PTP_DPC_ISO_SENSITIVITY, dt::UInt32, true, 200, isoValues));
  std::vector<uint64_t> speeds;  // numerator << 16 | denominator
  for (uint64_t den : {4000, 2000, 1000, 500, 250, 125, 60, 30, 15, 8, 4, 2, 1}) speeds.push_back((1ull << 16) | den);
  for (uint64_t num : {2, 4, 8, 15, 30}) speeds.push_back((num << 16) | 1);
  add(Enumerated(ptp::PTP_DPC_SHUTTER_SPEED, dt::UInt32, true, (1ull << 16) | 125, speeds));
  add(Enumerated(ptp::PTP_DPC_EXTERNAL_DC_IN, dt::UInt8, false, 0, {0, 1}));
  add(Enumerated(ptp::PTP_DPC_RECORDING_MEDIA, dt::UInt8, true, 0, {0, 1}));
  if (p.slotInfoProperty && p.slots >= 2) add(Enumerated(ptp::PTP_DPC_SLOT_INFO, dt::UInt8, true, 0, {0, 1}));
  add(Plain(ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, dt::UInt32, false, 0));
  if (p.activeSlotProperty) {
    add(Enumerated(ptp::PTP_DPC_ACTIVE_SLOT, dt::UInt8, true, 1,
                   p.slots >= 2 ? std::vector<uint64_t>{1, 2, 3} : std::vector<uint64_t>{1}));
  }
}

uint16_t WriteProperty(State& s, uint16_t code, const uint8_t* data, size_t size) {
  auto it = s.properties.find(code);
  if (it == s.properties.end()) return ptp::rc::DevicePropNotSupported;
  DevicePropDesc& d = it->second;
  if (d.getSet == 0) return ptp::rc::AccessDenied;
  ptp::ByteReader reader(data, size);
  PropValue value;
  if (d.dataType != dt::String && size != dt::IntegerWidth(d.dataType)) return ptp::rc::InvalidDevicePropFormat;
  if (!ptp::ReadPropValue(reader, d.dataType, value) || !reader.AtEnd()) return ptp::rc::InvalidDevicePropFormat;
  if (!Allowed(d, value)) return ptp::rc::InvalidDevicePropValue;
  d.current = value;
  // ExposureIndex and the vendor ISO property are two views of one setting.
  const uint16_t twin = code == ptp::dpc::ExposureIndex            ? ptp::PTP_DPC_ISO_SENSITIVITY
                        : code == ptp::PTP_DPC_ISO_SENSITIVITY ? ptp::dpc::ExposureIndex
                                                               : 0;
  if (auto t = s.properties.find(twin); twin != 0 && t != s.properties.end() && Allowed(t->second, value)) {
    t->second.current = value;
  }
  return ptp::rc::OK;
}

uint64_t PropertyOr(const State& s, uint16_t code, uint64_t fallback) {
  auto it = s.properties.find(code);
  return it == s.properties.end() ? fallback : it->second.current.integer;
}

}  // namespace lumacord::sim
