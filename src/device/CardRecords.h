// The card datasets as the library hands them out: a storage's StorageInfo,
// a GetObjectHandles list, an ObjectInfo as one entry of a listing, the
// ISO 15740 DateTime strings in it, and a thumbnail. Pure functions,
// callable from any thread; each decodes exactly the `size` bytes the
// camera sent with the shared bounds-checked reader and fails (false, the
// output untouched) for a dataset that cannot be true.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lumacord/CameraObjects.h"
#include "lumacord/platform/Types.h"

namespace lumacord::device {

// The storage IDs of a GetStorageIDs dataset: the array, nothing after it.
bool DecodeCameraStorageIds(const BYTE* data, size_t size, std::vector<DWORD>& ids);
// A StorageInfo dataset of the storage `storageId` (bytes after it allowed).
bool DecodeCameraStorage(const BYTE* data, size_t size, DWORD storageId, CameraStorage& storage);
// A GetObjectHandles dataset: the array, nothing after it.
bool DecodeCameraObjectHandles(const BYTE* data, size_t size, std::vector<DWORD>& handles);
// An ObjectInfo dataset of the object `handle` (bytes after it allowed): its
// strings must end inside the data. Dates that are no dates leave their
// flag FALSE and do not fail the dataset.
bool DecodeCameraObjectInfo(const BYTE* data, size_t size, DWORD handle, CameraObjectInfo& info);
// An ISO 15740 DateTime ("YYYYMMDDThhmmss", optionally followed by ".s",
// "Z" or a "+hhmm" offset, which are not kept) as calendar fields: false
// for text that is not such a date (a field out of its range, a character
// out of place). wDayOfWeek and wMilliseconds are 0.
bool ParsePtpDateTime(const std::string& text, SYSTEMTIME& time);
// A thumbnail: non-empty, at most CAMERA_THUMBNAIL_MAX_BYTES. Data that
// begins as a JPEG (FF D8) must be one whose segments lead, inside the
// data, to a frame header, which gives its width and height; other data is
// kept as it is, with width and height 0.
bool DecodeCameraThumbnail(const BYTE* data, size_t size, CameraThumbnail& thumbnail);

}  // namespace lumacord::device
