// Decoding the part of an ObjectInfo dataset that capture and download use:
// the record of its first 54 bytes, the camera's file name and the capture
// date. Pure functions, callable from any thread.
#pragma once

#include <cstddef>

#include "device/DeviceRecords.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Time.h"

namespace lumacord::device {

// The receive buffer GetObjectInfo offers the camera.
constexpr UINT kObjectInfoBufferSize = 256;
// Longest file name and capture date kept, in bytes of UTF-8 text (the
// terminator not counted); longer text is cut at a character boundary.
constexpr size_t kObjectFileNameMaxBytes = 63;
constexpr size_t kCaptureDateMaxBytes = 31;

// Decodes `size` received bytes of an ObjectInfo dataset. Fails (false, the
// outputs untouched) when the data ends before byte 54 or before the end of
// the file name or capture date strings. On success `info` is an unchanged
// copy of the first 54 bytes, `fileName` the camera's name as given (cut to
// kObjectFileNameMaxBytes) and the year to second fields of `captureTime`
// come from the capture date; its day of week and milliseconds are not
// written.
bool DecodeObjectInfoImage(const BYTE* data, size_t size, STRUCT_OBJECTINFO_IMAGE& info, CString& fileName,
                           SYSTEMTIME& captureTime);

// Fills the year, month, day, hour, minute and second of `time` from an ISO
// 15740 DateTime string ("YYYYMMDDThhmmss..."), by character position: each
// field is the decimal number of the leading digits at its place (0 when
// there are none, or the text is too short).
void ParseCaptureDate(const char* text, SYSTEMTIME& time);

}  // namespace lumacord::device
