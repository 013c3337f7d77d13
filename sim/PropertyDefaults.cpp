// The device properties a simulated camera starts with: the standard ones
// a generic initiator reads and the vendor ones the library reads and
// writes, each with its description. The enumerations are those of a real
// body of the model's kind: shutter speeds, apertures and ISO speeds in
// thirds of a stop up to what the model's preset allows, exposure
// compensation from -5 to +5 EV in thirds, the white-balance presets.
#include <algorithm>

#include "sim/CameraState.h"

namespace lumacord::sim {
namespace {

using ptp::DevicePropDesc;
using ptp::PropValue;
namespace dt = ptp::dt;

struct Fraction {
  uint32_t numerator, denominator;
};

// Shutter speeds in thirds of a stop, fastest first.
constexpr Fraction kShutterThirds[] = {
    {1, 8000}, {1, 6400}, {1, 5000}, {1, 4000}, {1, 3200}, {1, 2500}, {1, 2000}, {1, 1600}, {1, 1250},
    {1, 1000}, {1, 800},  {1, 640},  {1, 500},  {1, 400},  {1, 320},  {1, 250},  {1, 200},  {1, 160},
    {1, 125},  {1, 100},  {1, 80},   {1, 60},   {1, 50},   {1, 40},   {1, 30},   {1, 25},   {1, 20},
    {1, 15},   {1, 13},   {1, 10},   {1, 8},    {1, 6},    {1, 5},    {1, 4},    {1, 3},    {10, 25},
    {1, 2},    {10, 16},  {10, 13},  {1, 1},    {13, 10},  {16, 10},  {2, 1},    {25, 10},  {32, 10},
    {4, 1},    {5, 1},    {6, 1},    {8, 1},    {10, 1},   {13, 1},   {15, 1},   {20, 1},   {25, 1},
    {30, 1}};
// ExposureTime cannot tell the speeds apart below this (in 1/10000 s):
// faster ones exist only as the vendor's shutter speed.
constexpr uint32_t kShortestExposureTime = 3;  // 1/3200 s

// Apertures in thirds of a stop (hundredths), widest first.
constexpr uint16_t kApertureThirds[] = {100,  110,  120,  140,  160,  180,  200,  220,  250,  280,  320,
                                        350,  400,  450,  500,  560,  630,  710,  800,  900,  1000, 1100,
                                        1300, 1400, 1600, 1800, 2000, 2200, 2500, 2900, 3200};

// ISO speeds in thirds of a stop.
constexpr uint32_t kIsoThirds[] = {100,  125,  160,  200,  250,  320,  400,   500,   640,   800,   1000,  1250, 1600,
                                   2000, 2500, 3200, 4000, 5000, 6400, 8000,  10000, 12800, 16000, 20000, 25600};

PropValue Int(uint64_t v) { return PropValue{v}; }

DevicePropDesc Plain(uint16_t code, uint16_t type, bool writable, uint64_t current) {
  DevicePropDesc d;
  d.propertyCode = code;
  d.dataType = type;
  d.getSet = writable ? 1 : 0;
  d.factoryDefault = Int(current);
  d.current = Int(current);
  return d;
}

DevicePropDesc Enumerated(uint16_t code, uint16_t type, bool writable, uint64_t current,
                          const std::vector<uint64_t>& values) {
  DevicePropDesc d = Plain(code, type, writable, current);
  d.form = DevicePropDesc::Form::Enumeration;
  for (uint64_t v : values) d.enumeration.push_back(Int(v));
  return d;
}

DevicePropDesc Ranged(uint16_t code, uint16_t type, bool writable, uint64_t def, uint64_t current, uint64_t min,
                      uint64_t max, uint64_t step) {
  DevicePropDesc d = Plain(code, type, writable, current);
  d.factoryDefault = Int(def);
  d.form = DevicePropDesc::Form::Range;
  d.rangeMin = Int(min), d.rangeMax = Int(max), d.rangeStep = Int(step);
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

uint64_t ShutterBits(Fraction f) { return (uint64_t{f.numerator} << 16) | f.denominator; }

}  // namespace

uint32_t ExposureTimeOfShutter(uint64_t shutterBits) {
  const uint64_t num = shutterBits >> 16 & 0xFFFF, den = shutterBits & 0xFFFF;
  if (den == 0) return 0;
  // 10000 * num / den, halves rounded down (1/4000 is 2, 1/160 is 62), so
  // that neighbouring speeds stay apart.
  const uint64_t twice = 20000 * num;
  return twice <= den ? 0 : static_cast<uint32_t>((twice - den + 2 * den - 1) / (2 * den));
}

void InstallDefaultProperties(State& s) {
  const ModelPreset& p = s.preset;
  auto add = [&](DevicePropDesc d) { s.properties[d.propertyCode] = std::move(d); };

  std::vector<uint64_t> isoValues;
  for (uint32_t iso : kIsoThirds) {
    if (iso <= p.highestIso) isoValues.push_back(iso);
  }
  std::vector<uint64_t> apertures;
  for (uint16_t f : kApertureThirds) {
    if (f >= p.widestAperture && f <= p.narrowestAperture) apertures.push_back(f);
  }
  std::vector<uint64_t> speeds, exposureTimes;  // the vendor's numerator << 16 | denominator; 1/10000 s
  for (Fraction f : kShutterThirds) {
    if (f.numerator == 1 && f.denominator > p.fastestShutter) continue;
    speeds.push_back(ShutterBits(f));
    const uint32_t time = ExposureTimeOfShutter(ShutterBits(f));
    if (time >= kShortestExposureTime) exposureTimes.push_back(time);
  }
  std::vector<uint64_t> bias;  // -5 EV to +5 EV in thirds, in thousandths of an EV
  for (int k = -15; k <= 15; ++k) bias.push_back(Bits((k * 1000 + (k < 0 ? -1 : 1)) / 3, dt::Int16));

  add(Ranged(ptp::dpc::BatteryLevel, dt::UInt8, false, 100, 80, 0, 100, 1));
  add(Text(ptp::dpc::ImageSize, false, std::to_string(s.imageWidth) + "x" + std::to_string(s.imageHeight)));
  add(Enumerated(ptp::dpc::CompressionSetting, dt::UInt8, true, 1, {0, 1, 2}));
  add(Enumerated(ptp::dpc::WhiteBalance, dt::UInt16, true, 2, {2, 4, 5, 6, 7, 1}));
  add(Enumerated(ptp::dpc::FNumber, dt::UInt16, true, 560, apertures));
  add(Ranged(ptp::dpc::FocalLength, dt::UInt32, false, 3500, 3500, 1800, 5500, 1));
  add(Ranged(ptp::dpc::FocusDistance, dt::UInt16, false, 0xFFFF, 1500, 300, 0xFFFF, 1));
  add(Enumerated(ptp::dpc::FocusMode, dt::UInt16, true, 2, {1, 2, 3}));
  add(Enumerated(ptp::dpc::ExposureMeteringMode, dt::UInt16, true, 3, {2, 3, 4}));
  add(Enumerated(ptp::dpc::FlashMode, dt::UInt16, true, 2, {1, 2, 3, 4}));
  add(Enumerated(ptp::dpc::ExposureTime, dt::UInt32, true, ExposureTimeOfShutter((1ull << 16) | 125), exposureTimes));
  // Manual: the host sets both the aperture and the shutter speed.
  add(Enumerated(ptp::dpc::ExposureProgramMode, dt::UInt16, true, 1, {1, 2, 3, 4}));
  add(Enumerated(ptp::dpc::ExposureIndex, dt::UInt16, true, 200, isoValues));
  add(Enumerated(ptp::dpc::ExposureBiasCompensation, dt::Int16, true, 0, bias));
  add(Text(ptp::dpc::DateTime, true, CameraClockDate()));
  add(Enumerated(ptp::dpc::CaptureDelay, dt::UInt32, true, 0, {0, 2000, 5000, 10000}));
  add(Enumerated(ptp::dpc::StillCaptureMode, dt::UInt16, true, 1, {1, 2}));
  add(Ranged(ptp::dpc::BurstNumber, dt::UInt16, true, 1, 1, 1, 100, 1));
  add(Enumerated(ptp::dpc::BurstInterval, dt::UInt16, true, 200, {100, 200, 333, 500, 1000}));
  add(Enumerated(ptp::dpc::FocusMeteringMode, dt::UInt16, true, 2, {1, 2}));
  add(Text(ptp::PTP_DPC_IMAGE_COMMENT, true, ""));
  if (p.isoSensitivityProperty) add(Enumerated(ptp::PTP_DPC_ISO_SENSITIVITY, dt::UInt32, true, 200, isoValues));
  add(Enumerated(ptp::PTP_DPC_SHUTTER_SPEED, dt::UInt32, true, (1ull << 16) | 125, speeds));
  add(Enumerated(ptp::PTP_DPC_EXTERNAL_DC_IN, dt::UInt8, false, 0, {0, 1}));
  add(Enumerated(ptp::PTP_DPC_RECORDING_MEDIA, dt::UInt8, true, 0, {0, 1}));
  if (p.slotInfoProperty && p.slots >= 2) add(Enumerated(ptp::PTP_DPC_SLOT_INFO, dt::UInt8, true, 0, {0, 1}));
  add(Plain(ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, dt::UInt32, false, 0));
  if (p.activeSlotProperty) {
    add(Enumerated(ptp::PTP_DPC_ACTIVE_SLOT, dt::UInt8, true, 1,
                   p.slots >= 2 ? std::vector<uint64_t>{1, 2, 3} : std::vector<uint64_t>{1}));
  }
  std::vector<ptp::Event> none;  // nobody listens yet
  ApplyExposureProgram(s, none);
}

}  // namespace lumacord::sim
