// Camera values as a person reads them, and what a device error code means.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lumacord/platform/Types.h"

namespace lumacord::cli {

// A field of a packed record as a plain value, for code that takes its
// arguments by reference (such a field may sit at any address).
template <class T>
T Plain(T value) {
  return value;
}

// 1/125, 1/3 (for 10/30 as well), 2s, 2.5s; "unknown" for a zero part.
std::string ShutterSpeedText(uint16_t numerator, uint16_t denominator);
// The F-number in hundredths: 560 -> "f/5.6", 1100 -> "f/11", 0 -> "unknown".
std::string FNumberText(uint16_t hundredths);
// ExposureBiasCompensation in thousandths of a stop (two's complement):
// 0 -> "0.0 EV", 333 -> "+0.3 EV", 0xFD7B (-645) -> "-0.6 EV".
std::string BiasText(uint16_t raw);
// ISO 15740 ExposureProgramMode and WhiteBalance names; other (vendor)
// values as hexadecimal ("0x8010").
std::string ExposureModeText(uint16_t mode);
std::string WhiteBalanceText(uint16_t mode);
// 0 -> "memory card", 1 -> "camera memory", others as a number.
std::string RecordingMediumText(unsigned medium);
// The machine names used in JSON and on the command line: "card", "memory".
std::string RecordingMediumName(unsigned medium);
// ISO 15740 StorageType and AccessCapability.
std::string StorageTypeText(uint16_t type);
std::string AccessText(uint16_t access);
// 1536 -> "1.5 KiB", 30 GiB -> "30.0 GiB"; below 1 KiB in bytes.
std::string BytesText(uint64_t bytes);
// A duration for a person: "60 s", "0.5 s".
std::string SecondsText(std::chrono::milliseconds duration);
// A 32-bit code as "0x10008".
std::string HexCode(DWORD code);

// An ISO 15740 response code by name and value: "Device Busy (0x2019)";
// a code of no name (a vendor's) as its value: "response code 0xA001".
std::string ResponseCodeText(WORD code);

// What failed, for a device error code (the last command's): "reading the
// exposure information" for 0x10008; empty for 0 and for unknown codes.
std::string ErrorCodeStep(DWORD code);

}  // namespace lumacord::cli
