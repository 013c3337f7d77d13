// The storage datasets as the device keeps them: the storage IDs of a
// GetStorageIDs dataset and the STRUCT_STORAGE_INFO record of a StorageInfo
// dataset. Pure functions, callable from any thread.
#pragma once

#include <cstddef>

#include "lumacord/CameraTypes.h"
#include "lumacord/platform/Collections.h"
#include "lumacord/platform/Types.h"

namespace lumacord::device {

// Appends the storage IDs the device keeps from a GetStorageIDs dataset (a
// UINT32 count, then the IDs) of `size` received bytes: the first ID when the
// count is at least 1, and the second too when the count is exactly 2. Only
// IDs that arrived are appended; fewer than four bytes append nothing.
void DecodeStorageIds(const BYTE* data, size_t size, CDWordArray& ids);

// The record is an unchanged copy of the dataset's first bytes; bytes that
// did not arrive (a dataset shorter than the record) are zero.
void DecodeStorageInfoRecord(const BYTE* data, size_t size, STRUCT_STORAGE_INFO& info);

}  // namespace lumacord::device
