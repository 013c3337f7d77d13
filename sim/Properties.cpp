// How the camera's device properties change: a host's write with the checks
// it goes through, the values that follow one another (twins), the
// settability an exposure program decides, and the dials on the body.
#include <algorithm>
#include <cmath>

#include "sim/CameraState.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::sim {
namespace {

using ptp::DevicePropDesc;
using ptp::PropValue;
namespace dt = ptp::dt;
namespace dpc = ptp::dpc;

DevicePropDesc* Find(State& s, uint16_t code) {
  auto it = s.properties.find(code);
  return it == s.properties.end() ? nullptr : &it->second;
}

void Announce(uint16_t code, std::vector<ptp::Event>& events) {
  events.push_back(ptp::Event{ptp::ec::DevicePropChanged, {code}});
}

// Sets a property's current value; announces it when it changed.
void Assign(DevicePropDesc& d, const PropValue& value, std::vector<ptp::Event>& events) {
  if (d.current == value) return;
  d.current = value;
  Announce(d.propertyCode, events);
}

// The vendor shutter speed nearest to an ExposureTime among those the
// camera offers; 0 when it offers none.
uint64_t ShutterNearest(const DevicePropDesc& shutter, uint64_t exposureTime) {
  uint64_t best = 0;
  double bestOff = 0;
  for (const PropValue& v : shutter.enumeration) {
    const double off = std::fabs(static_cast<double>(ExposureTimeOfShutter(v.integer)) - static_cast<double>(exposureTime));
    if (best == 0 || off < bestOff) best = v.integer, bestOff = off;
  }
  return best;
}

// The other view of the same setting follows a new value.
void FollowTwin(State& s, uint16_t code, std::vector<ptp::Event>& events) {
  DevicePropDesc* d = Find(s, code);
  if (d == nullptr) return;
  if (code == dpc::ExposureIndex || code == ptp::PTP_DPC_ISO_SENSITIVITY) {
    DevicePropDesc* twin = Find(s, code == dpc::ExposureIndex ? ptp::PTP_DPC_ISO_SENSITIVITY : dpc::ExposureIndex);
    if (twin != nullptr && ptp::Allows(*twin, d->current)) Assign(*twin, d->current, events);
  } else if (code == ptp::PTP_DPC_SHUTTER_SPEED) {
    if (DevicePropDesc* twin = Find(s, dpc::ExposureTime)) {
      Assign(*twin, PropValue{ExposureTimeOfShutter(d->current.integer)}, events);
    }
  } else if (code == dpc::ExposureTime) {
    DevicePropDesc* twin = Find(s, ptp::PTP_DPC_SHUTTER_SPEED);
    if (twin != nullptr && twin->form == DevicePropDesc::Form::Enumeration) {
      if (const uint64_t nearest = ShutterNearest(*twin, d->current.integer)) Assign(*twin, PropValue{nearest}, events);
    }
  }
}

bool IsShutter(uint16_t code) { return code == dpc::ExposureTime || code == ptp::PTP_DPC_SHUTTER_SPEED; }

bool IsProgramMode(uint64_t program) { return program == 2 || program >= 5; }

// The index `steps` places from `from` among `count` places, round from one
// end to the other.
size_t Wrapped(size_t from, int steps, size_t count) {
  const long long n = static_cast<long long>(count);
  return static_cast<size_t>(((static_cast<long long>(from) + steps) % n + n) % n);
}

// Moves a property's value `steps` places along its form; false when it
// has no form to move along.
bool Step(DevicePropDesc& d, int steps, std::vector<ptp::Event>& events) {
  if (d.form == DevicePropDesc::Form::Enumeration && !d.enumeration.empty()) {
    auto at = std::find(d.enumeration.begin(), d.enumeration.end(), d.current);
    const size_t from = at == d.enumeration.end() ? 0 : static_cast<size_t>(at - d.enumeration.begin());
    Assign(d, d.enumeration[Wrapped(from, steps, d.enumeration.size())], events);
    return true;
  }
  if (d.form == DevicePropDesc::Form::Range && dt::IntegerWidth(d.dataType) != 0) {
    const int64_t lo = ptp::SignedValue(d.dataType, d.rangeMin.integer);
    const int64_t step = ptp::SignedValue(d.dataType, d.rangeStep.integer);
    const int64_t hi = ptp::SignedValue(d.dataType, d.rangeMax.integer);
    if (!dt::IsSigned(d.dataType) && dt::IntegerWidth(d.dataType) == 8) return false;  // beyond the arithmetic here
    const int64_t current = dt::IsSigned(d.dataType) ? ptp::SignedValue(d.dataType, d.current.integer)
                                                     : static_cast<int64_t>(d.current.integer);
    const size_t places = static_cast<size_t>((hi - lo) / step) + 1;
    const size_t from = current < lo || current > hi ? 0 : static_cast<size_t>((current - lo) / step);
    const int64_t next = lo + static_cast<int64_t>(Wrapped(from, steps, places)) * step;
    const size_t width = dt::IntegerWidth(d.dataType);
    const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
    Assign(d, PropValue{static_cast<uint64_t>(next) & mask}, events);
    return true;
  }
  return false;
}

}  // namespace

void ApplyExposureProgram(State& s, std::vector<ptp::Event>& events) {
  const uint64_t program = PropertyOr(s, dpc::ExposureProgramMode, 1);
  const bool aperture = program == 1 || program == 3;
  const bool shutter = program == 1 || program == 4;
  auto settable = [&](uint16_t code, bool writable) {
    DevicePropDesc* d = Find(s, code);
    if (d == nullptr || d->getSet == (writable ? 1 : 0)) return;
    d->getSet = writable ? 1 : 0;
    Announce(code, events);
  };
  settable(dpc::FNumber, aperture);
  settable(dpc::ExposureTime, shutter);
  settable(ptp::PTP_DPC_SHUTTER_SPEED, shutter);
}

void PropertyChanged(State& s, uint16_t code, bool twins, std::vector<ptp::Event>& events) {
  Announce(code, events);
  if (twins) FollowTwin(s, code, events);
  if (code == dpc::ExposureProgramMode) ApplyExposureProgram(s, events);
}

uint16_t WriteProperty(State& s, uint16_t code, const uint8_t* data, size_t size, std::vector<ptp::Event>& events) {
  for (auto it = s.propertyRefusals.begin(); it != s.propertyRefusals.end(); ++it) {
    if (it->op != code) continue;
    const uint16_t refusal = it->code;
    if (it->repeat == Repeat::Once) s.propertyRefusals.erase(it);
    return refusal;
  }
  DevicePropDesc* d = Find(s, code);
  if (d == nullptr) return ptp::rc::DevicePropNotSupported;
  if (d->getSet == 0) return ptp::rc::AccessDenied;
  ptp::ByteReader reader(data, size);
  PropValue value;
  if (d->dataType != dt::String && size != dt::IntegerWidth(d->dataType)) return ptp::rc::InvalidDevicePropFormat;
  if (!ptp::ReadPropValue(reader, d->dataType, value) || !reader.AtEnd()) return ptp::rc::InvalidDevicePropFormat;
  if (!ptp::Allows(*d, value)) return ptp::rc::InvalidDevicePropValue;
  if (d->current == value) return ptp::rc::OK;
  d->current = value;
  PropertyChanged(s, code, true, events);
  return ptp::rc::OK;
}

bool TurnDialLocked(State& s, uint16_t code, int steps, std::vector<ptp::Event>& events) {
  DevicePropDesc* d = Find(s, code);
  if (d == nullptr) return false;
  const PropValue before = d->current;
  if (!Step(*d, steps, events)) return false;
  if (d->current == before) return true;
  FollowTwin(s, code, events);
  if (code == dpc::ExposureProgramMode) ApplyExposureProgram(s, events);
  // The program shift: the camera keeps the exposure, turning the other
  // control of the pair the opposite way. (Both lists run from the least
  // light to the most for the aperture and the other way for the shutter,
  // so both move the same number of places.)
  if (IsProgramMode(PropertyOr(s, dpc::ExposureProgramMode, 1)) && (code == dpc::FNumber || IsShutter(code))) {
    const uint16_t other = code == dpc::FNumber ? ptp::PTP_DPC_SHUTTER_SPEED : dpc::FNumber;
    if (DevicePropDesc* o = Find(s, other); o != nullptr && Step(*o, steps, events)) FollowTwin(s, other, events);
  }
  return true;
}

uint64_t PropertyOr(const State& s, uint16_t code, uint64_t fallback) {
  auto it = s.properties.find(code);
  return it == s.properties.end() ? fallback : it->second.current.integer;
}

}  // namespace lumacord::sim
