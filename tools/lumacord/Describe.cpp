#include "Describe.h"

#include <cstdio>
#include <numeric>

namespace lumacord::cli {
namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string ShutterSpeedText(uint16_t numerator, uint16_t denominator) {
  if (numerator == 0 || denominator == 0) return "unknown";
  const unsigned divisor = std::gcd(static_cast<unsigned>(numerator), static_cast<unsigned>(denominator));
  const unsigned num = numerator / divisor, den = denominator / divisor;
  if (num < den) {
    if (num == 1) return "1/" + std::to_string(den);
    return std::to_string(num) + "/" + std::to_string(den);
  }
  if (num % den == 0) return std::to_string(num / den) + "s";
  return Format("%.1fs", static_cast<double>(num) / den);
}

std::string FNumberText(uint16_t hundredths) {
  if (hundredths == 0) return "unknown";
  if (hundredths % 100 == 0) return "f/" + std::to_string(hundredths / 100);
  if (hundredths % 10 == 0) return Format("f/%.1f", hundredths / 100.0);
  return Format("f/%.2f", hundredths / 100.0);
}

std::string BiasText(uint16_t raw) {
  const int thousandths = static_cast<int16_t>(raw);
  if (thousandths == 0) return "0.0 EV";
  return Format("%+.1f EV", thousandths / 1000.0);
}

std::string ExposureModeText(uint16_t mode) {
  switch (mode) {
    case 1: return "manual";
    case 2: return "program";
    case 3: return "aperture priority";
    case 4: return "shutter priority";
    case 5: return "program creative";
    case 6: return "program action";
    case 7: return "portrait";
    default: return HexCode(mode);
  }
}

std::string WhiteBalanceText(uint16_t mode) {
  switch (mode) {
    case 1: return "manual";
    case 2: return "automatic";
    case 3: return "one-push automatic";
    case 4: return "daylight";
    case 5: return "fluorescent";
    case 6: return "tungsten";
    case 7: return "flash";
    default: return HexCode(mode);
  }
}

std::string RecordingMediumText(unsigned medium) {
  switch (medium) {
    case 0: return "memory card";
    case 1: return "camera memory";
    default: return std::to_string(medium);
  }
}

std::string RecordingMediumName(unsigned medium) {
  switch (medium) {
    case 0: return "card";
    case 1: return "memory";
    default: return std::to_string(medium);
  }
}

std::string StorageTypeText(uint16_t type) {
  switch (type) {
    case 1: return "fixed ROM";
    case 2: return "removable ROM";
    case 3: return "fixed RAM";
    case 4: return "removable RAM";
    default: return HexCode(type);
  }
}

std::string AccessText(uint16_t access) {
  switch (access) {
    case 0: return "read-write";
    case 1: return "read-only";
    case 2: return "read-only, deletable";
    default: return HexCode(access);
  }
}

std::string BytesText(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  return Format("%.1f ", value) + kUnits[unit];
}

std::string SecondsText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return Format("%.1f s", static_cast<double>(ms) / 1000);
}

std::string HexCode(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

std::string ResponseCodeText(WORD code) {
  // ISO 15740 response codes 0x2000 to 0x2023, in order.
  static const char* const kNames[] = {
      "Undefined", "OK", "General Error", "Session Not Open", "Invalid TransactionID", "Operation Not Supported",
      "Parameter Not Supported", "Incomplete Transfer", "Invalid StorageID", "Invalid ObjectHandle",
      "DeviceProp Not Supported", "Invalid ObjectFormatCode", "Store Full", "Object WriteProtected",
      "Store Read-Only", "Access Denied", "No Thumbnail Present", "SelfTest Failed", "Partial Deletion",
      "Store Not Available", "Format Specifier Unsupported", "No Valid ObjectInfo", "Invalid Code Format",
      "Unknown Vendor Code", "Capture Already Terminated", "Device Busy", "Invalid ParentObject",
      "Invalid DeviceProp Format", "Invalid DeviceProp Value", "Invalid Parameter", "Session Already Open",
      "Transaction Cancelled", "Destination Specifier Unsupported", "Invalid EnumHandle",
      "No Stream Enabled", "Invalid Dataset"};
  char value[8];
  std::snprintf(value, sizeof value, "0x%04X", static_cast<unsigned>(code));
  const size_t index = static_cast<size_t>(code) - 0x2000;
  if (code < 0x2000 || index >= sizeof kNames / sizeof kNames[0]) return std::string("response code ") + value;
  return std::string(kNames[index]) + " (" + value + ")";
}

std::string ErrorCodeStep(DWORD code) {
  switch (code) {
    case 0xFFFF: return "connecting to the camera";
    case 0x10000: return "taking a picture";
    case 0x10002: return "switching live view";
    case 0x10003: return "collecting the new pictures";
    case 0x10004: return "reading the image comment";
    case 0x10005: return "downloading the collected pictures";
    case 0x10006: return "downloading the picture";
    case 0x10007: return "setting the camera mode";
    case 0x10008: return "reading the exposure information";
    case 0x10009: return "reading the shots remaining";
    case 0x1000A: return "reading the card information";
    case 0x1000B: return "reading the battery status";
    case 0x1000C: return "setting the recording medium";
    case 0x1944A: return "asking whether SRF is enabled";
    case 0x1F09F: return "authenticating to the wireless function";
    case 0x1F0A1: return "resetting the wireless password";
    case 0x1F0A2: return "reading the wireless configuration";
    case 0x1F0A4: return "reading the wireless profile";
    case 0x1F0A5: return "writing the wireless profile";
    case 0x1F0A6: return "deleting the wireless profile";
    case 0x1F0A7: return "setting the wireless profile mode";
    default: return "";
  }
}

}  // namespace lumacord::cli
