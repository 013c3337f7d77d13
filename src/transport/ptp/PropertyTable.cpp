/*
 * Holds a constant table of device properties and finds its rows by code or by name.
 * FindPropertyCode turns text into a code: a hexadecimal form is taken as it stands, otherwise the
 * rows are searched by name and then by alias. SameName decides which spellings count as equal,
 * and InNameList applies it to the parts of a bar-separated list. PropertyTable and FindProperty
 * hand out views into the table itself, which lasts as long as the program and is not modified, so
 * callers must not free them and lookups need no lock.
 */
#include "transport/ptp/PropertyTable.h"

#include <algorithm>
#include <cctype>

#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {
namespace {

using S = ValueStyle;

// The values ISO 15740 names, and this vendor's where it decides them.
constexpr NamedValue kFunctionalModes[] = {{0, "standard", ""}, {1, "sleep", ""}};
// The standard leaves the levels to the camera: higher is better quality.
constexpr NamedValue kCompression[] = {
    {0, "basic", ""}, {1, "normal", ""}, {2, "fine", ""}, {3, "extra fine", ""}};
// The last column has the bar-separated form that InNameList splits; an empty string means no
// other spelling.
constexpr NamedValue kWhiteBalance[] = {
    {1, "manual", "custom|preset"}, {2, "automatic", "auto|awb"}, {3, "one-push automatic", "one-push"},
    {4, "daylight", "sunny|sun"},   {5, "fluorescent", ""},       {6, "tungsten", "incandescent"},
    {7, "flash", ""}};
// One value alone has a name here; other distances are plain numbers. The alias after the bar
// consists of bytes above 0x7F, which SameName compares instead of skipping.
constexpr NamedValue kFocusDistance[] = {{0xFFFF, "infinity", "inf|\xE2\x88\x9E"}};
constexpr NamedValue kFocusModes[] = {
    {1, "manual", "mf"}, {2, "automatic", "auto|af"}, {3, "automatic macro", "macro"}};
constexpr NamedValue kMeteringModes[] = {
    {1, "average", ""}, {2, "center-weighted", "centre-weighted"}, {3, "multi-spot", "matrix"},
    {4, "center-spot", "centre-spot|spot"}};
constexpr NamedValue kFlashModes[] = {
    {1, "auto", "automatic"}, {2, "off", ""}, {3, "fill", "on"}, {4, "red-eye auto", ""}, {5, "red-eye fill", ""},
    {6, "external sync", "external"}};
// A word has meaning only within its own list: "auto" is 2 here but 1 among the flash modes, so a
// name must be looked up in the list of the property concerned.
constexpr NamedValue kExposurePrograms[] = {
    {1, "manual", "m"},
    {2, "program", "p|auto"},
    {3, "aperture priority", "a|av"},
    {4, "shutter priority", "s|tv"},
    {5, "program creative", "creative"},
    {6, "program action", "action"},
    {7, "portrait", ""}};
// Two lists are needed because the "auto" value fills the property's whole width: 0xFFFF for the
// UInt16 ExposureIndex, 0xFFFFFFFF for the UInt32 IsoSensitivity. In a 32-bit property 0xFFFF
// would be just another number.
constexpr NamedValue kIsoAuto16[] = {{0xFFFF, "auto", ""}};
constexpr NamedValue kIsoAuto32[] = {{0xFFFFFFFF, "auto", ""}};
constexpr NamedValue kStillCaptureModes[] = {
    {1, "single", "normal|single frame"}, {2, "burst", "continuous"}, {3, "timelapse", "interval"}};
constexpr NamedValue kEffectModes[] = {
    {1, "standard", ""}, {2, "black and white", "bw|monochrome"}, {3, "sepia", ""}};
// These numbers differ from kMeteringModes, where center-spot is 4 and multi-spot is 3, so the two
// lists cannot be merged.
constexpr NamedValue kFocusMeteringModes[] = {{1, "center-spot", "centre-spot|spot"}, {2, "multi-spot", ""}};
// Vendor properties.
constexpr NamedValue kBulb[] = {{0xFFFFFFFF, "bulb", ""}};
constexpr NamedValue kExternalPower[] = {{0, "not connected", "off|no"}, {1, "connected", "on|yes"}};
constexpr NamedValue kRecordingMedia[] = {{0, "memory card", "card"}, {1, "camera memory", "memory|sdram"}};
constexpr NamedValue kSlotInfo[] = {{0, "no backup", "off"}, {1, "backup", "on"}};
// SameName skips the space but keeps the digit, so "Slot-1" matches "slot 1" and not "slot 2".
constexpr NamedValue kActiveSlots[] = {{1, "slot 1", "first"}, {2, "slot 2", "second"}, {3, "both slots", "both"}};

// Used by the rows whose values have no names.
constexpr std::span<const NamedValue> kNone{};

// Each code should appear once, since FindProperty stops at the first row that matches. The type
// must be the width the value has on the wire, which can differ within one style: ISO values are
// UInt16 in one row and UInt32 in another. The last column is true for the rows whose code is a
// PTP_DPC_ constant and false for the dpc:: ones. A new name or alias must differ from the others
// by more than case, spaces or punctuation, or the earlier row hides the later.
const PropertyInfo kTable[] = {
    {dpc::BatteryLevel, "BatteryLevel", "Battery level", "battery", dt::UInt8, S::Percent, kNone, false},
    {dpc::FunctionalMode, "FunctionalMode", "Functional mode", "", dt::UInt16, S::Names, kFunctionalModes, false},
    {dpc::ImageSize, "ImageSize", "Image size", "resolution", dt::String, S::Plain, kNone, false},
    {dpc::CompressionSetting, "CompressionSetting", "Compression", "compression|quality", dt::UInt8, S::Names,
     kCompression, false},
    {dpc::WhiteBalance, "WhiteBalance", "White balance", "wb", dt::UInt16, S::Names, kWhiteBalance, false},
    {dpc::RgbGain, "RGBGain", "RGB gain", "", dt::String, S::Plain, kNone, false},
    {dpc::FNumber, "FNumber", "Aperture", "aperture", dt::UInt16, S::FNumber, kNone, false},
    {dpc::FocalLength, "FocalLength", "Focal length", "", dt::UInt32, S::FocalLength, kNone, false},
    {dpc::FocusDistance, "FocusDistance", "Focus distance", "", dt::UInt16, S::Distance, kFocusDistance, false},
    {dpc::FocusMode, "FocusMode", "Focus mode", "", dt::UInt16, S::Names, kFocusModes, false},
    {dpc::ExposureMeteringMode, "ExposureMeteringMode", "Exposure metering", "metering", dt::UInt16, S::Names,
     kMeteringModes, false},
    {dpc::FlashMode, "FlashMode", "Flash mode", "flash", dt::UInt16, S::Names, kFlashModes, false},
    {dpc::ExposureTime, "ExposureTime", "Exposure time", "", dt::UInt32, S::ExposureTime, kNone, false},
    {dpc::ExposureProgramMode, "ExposureProgramMode", "Exposure program", "program|exposure-program", dt::UInt16,
     S::Names, kExposurePrograms, false},
    {dpc::ExposureIndex, "ExposureIndex", "ISO", "iso", dt::UInt16, S::Iso, kIsoAuto16, false},
    {dpc::ExposureBiasCompensation, "ExposureBiasCompensation", "Exposure compensation",
     "bias|exposure-compensation|ev", dt::Int16, S::Ev, kNone, false},
    {dpc::DateTime, "DateTime", "Date and time", "date|clock", dt::String, S::DateTime, kNone, false},
    {dpc::CaptureDelay, "CaptureDelay", "Capture delay", "self-timer", dt::UInt32, S::Milliseconds, kNone, false},
    {dpc::StillCaptureMode, "StillCaptureMode", "Still capture mode", "drive", dt::UInt16, S::Names,
     kStillCaptureModes, false},
    {dpc::Contrast, "Contrast", "Contrast", "", dt::UInt8, S::Plain, kNone, false},
    {dpc::Sharpness, "Sharpness", "Sharpness", "", dt::UInt8, S::Plain, kNone, false},
    {dpc::DigitalZoom, "DigitalZoom", "Digital zoom", "", dt::UInt8, S::Zoom, kNone, false},
    {dpc::EffectMode, "EffectMode", "Effect", "effect", dt::UInt16, S::Names, kEffectModes, false},
    {dpc::BurstNumber, "BurstNumber", "Burst number", "burst", dt::UInt16, S::Plain, kNone, false},
    {dpc::BurstInterval, "BurstInterval", "Burst interval", "", dt::UInt16, S::Milliseconds, kNone, false},
    {dpc::TimelapseNumber, "TimelapseNumber", "Time-lapse number", "", dt::UInt16, S::Plain, kNone, false},
    {dpc::TimelapseInterval, "TimelapseInterval", "Time-lapse interval", "", dt::UInt32, S::Milliseconds, kNone,
     false},
    {dpc::FocusMeteringMode, "FocusMeteringMode", "Focus metering", "", dt::UInt16, S::Names, kFocusMeteringModes,
     false},
    {dpc::UploadUrl, "UploadURL", "Upload URL", "", dt::String, S::Plain, kNone, false},
    {dpc::Artist, "Artist", "Artist", "", dt::String, S::Plain, kNone, false},
    {dpc::CopyrightInfo, "CopyrightInfo", "Copyright", "copyright", dt::String, S::Plain, kNone, false},
    {PTP_DPC_IMAGE_COMMENT, "ImageComment", "Image comment", "comment", dt::String, S::Plain, kNone, true},
    {PTP_DPC_ISO_SENSITIVITY, "IsoSensitivity", "ISO sensitivity", "", dt::UInt32, S::Iso, kIsoAuto32, true},
    {PTP_DPC_SHUTTER_SPEED, "ShutterSpeed", "Shutter speed", "shutter", dt::UInt32, S::Fraction, kBulb, true},
    {PTP_DPC_EXTERNAL_DC_IN, "ExternalDcIn", "External power", "external-power", dt::UInt8, S::Names,
     kExternalPower, true},
    {PTP_DPC_RECORDING_MEDIA, "RecordingMedia", "Recording medium", "media|medium", dt::UInt8, S::Names,
     kRecordingMedia, true},
    {PTP_DPC_SLOT_INFO, "SlotInfo", "Second slot", "", dt::UInt8, S::Names, kSlotInfo, true},
    {PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, "LiveViewProhibitCondition", "Live view prohibited by", "", dt::UInt32,
     S::Flags, kNone, true},
    {PTP_DPC_ACTIVE_SLOT, "ActiveSlot", "Active slot", "slot", dt::UInt8, S::Names, kActiveSlots, true},
};

bool HexCode(std::string_view text, uint16_t& code) {
  // Two characters of prefix and one to four digits are accepted, so the value stays within 0xFFFF
  // and the cast at the end loses nothing. "0x" alone and "0x12345" are not codes.
  if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  unsigned value = 0;
  for (char c : text.substr(2)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // Each digit shifts the earlier ones up by four bits: "0x1F" gives 1, then 1 * 16 + 15 = 31.
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                          : std::tolower(c) - 'a' + 10);
  }
  code = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

std::span<const PropertyInfo> PropertyTable() { return kTable; }

// A null result is an ordinary outcome for a code the table does not list, so callers must test
// for it.
const PropertyInfo* FindProperty(uint16_t code) {
  for (const PropertyInfo& info : kTable) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

// Walks both texts in step, comparing only what counts: "F-Number" and "fnumber" are the same. A
// mere prefix is not a match, because the shorter text yields -1 while the longer still has a
// character.
bool SameName(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, size_t& i) -> int {
    // The casts to unsigned char are needed because the character functions are undefined for
    // negative values, which bytes from 0x80 up can be in a plain char.
    while (i < s.size() && !std::isalnum(static_cast<unsigned char>(s[i])) && static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    }
    // The end marker -1 cannot be mistaken for a character, as tolower returns no negative number
    // for a byte.
    return i < s.size() ? std::tolower(static_cast<unsigned char>(s[i++])) : -1;
  };
  size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

bool InNameList(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t bar = list.find('|');
    // Without a bar, substr takes the whole remainder, which is the last entry. For "p|auto" and
    // "Auto", "p" fails, two characters are dropped and "auto" matches.
    if (SameName(list.substr(0, bar), name)) return true;
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return false;
}

bool FindPropertyCode(std::string_view name, uint16_t& code) {
  // A code given in hexadecimal is accepted even if no row has it, so a property outside the table
  // can still be addressed; FindProperty may then return null for it.
  if (HexCode(name, code)) return true;
  // A name that has nothing to compare (only punctuation) names nothing.
  if (std::none_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
    return false;
  }
  // All names are tried before any alias, so a property's own name wins even over an alias in an
  // earlier row. On failure code keeps its old value.
  for (const PropertyInfo& info : kTable) {
    if (SameName(info.name, name)) {
      code = info.code;
      return true;
    }
  }
  for (const PropertyInfo& info : kTable) {
    if (*info.aliases != '\0' && InNameList(info.aliases, name)) {
      code = info.code;
      return true;
    }
  }
  return false;
}

}  // namespace lumacord::ptp
