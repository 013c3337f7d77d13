// The C functions over the camera's cards: CameraManager's card commands,
// the listing handle, and the packed records they fill.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "capi/Boundary.h"
#include "capi/ManagerHandle.h"
#include "capi/ValueBuffers.h"
#include "lumacord/CameraObjects.h"
#include "lumacord/platform/Text.h"

// A listing handed to the caller, owned by the caller.
struct lumacord_object_listing {
  CameraObjectListing listing;
};

using lumacord::capi::CopyBytes;
using lumacord::capi::CopyText;
using lumacord::capi::Guarded;
using lumacord::capi::GuardedVoid;
using lumacord::capi::Refuse;

namespace {

// Callers read these records by byte offset, so a changed field must fail the build here. The
// numbers also fix the text sizes: description runs from 30 to 286 and volumeLabel from 286 to
// 542, 256 bytes each.
static_assert(sizeof(lumacord_storage) == 542 && offsetof(lumacord_storage, maxCapacity) == 10 &&
              offsetof(lumacord_storage, freeSpaceInImages) == 26 && offsetof(lumacord_storage, description) == 30 &&
              offsetof(lumacord_storage, volumeLabel) == 286);
// The two times take 16 bytes each, from 62 to 78 and from 78 to 94, and name fills the remaining
// 256 up to 350.
static_assert(sizeof(lumacord_object_info) == 350 && offsetof(lumacord_object_info, size) == 16 &&
              offsetof(lumacord_object_info, thumbSize) == 28 && offsetof(lumacord_object_info, sequenceNumber) == 56 &&
              offsetof(lumacord_object_info, hasCaptureTime) == 60 && offsetof(lumacord_object_info, captureTime) == 62 &&
              offsetof(lumacord_object_info, modificationTime) == 78 && offsetof(lumacord_object_info, name) == 94);
// Storage, format and parent values go to the manager untranslated, so each C constant has to
// equal its C++ counterpart.
static_assert(LUMACORD_STORAGE_ALL == CAMERA_STORAGE_ALL && LUMACORD_PARENT_ROOT == CAMERA_PARENT_ROOT &&
              LUMACORD_PARENT_ALL == CAMERA_PARENT_ALL && LUMACORD_FORMAT_ALL == CAMERA_FORMAT_ALL &&
              LUMACORD_FORMAT_ASSOCIATION == CAMERA_OBJECT_FORMAT_ASSOCIATION &&
              LUMACORD_PROTECTION_READ_ONLY == CAMERA_PROTECTION_READ_ONLY &&
              LUMACORD_THUMBNAIL_MAX_BYTES == CAMERA_THUMBNAIL_MAX_BYTES);
// RecordOf copies the times as raw bytes, using the record field's size as the length; a size
// mismatch would cut the time short or read past it.
static_assert(sizeof(SYSTEMTIME) == sizeof(lumacord_object_info::captureTime));

// Text into a record's field, cut at a character boundary with its NUL.
template <size_t N>
void CopyField(const CString& text, char (&field)[N]) {
  // N is deduced from the array, so the limit follows the field's declared size and no caller has
  // to pass one.
  lumacord::platform::CopyUtf8Field(text, static_cast<size_t>(text.GetLength()), field, N);
}

// The record starts out zeroed, so bytes the copies do not fill never carry leftover stack
// contents to the caller.
lumacord_storage RecordOf(const CameraStorage& s) {
  lumacord_storage r{};
  r.storageId = s.storageId;
  r.storageType = s.storageType;
  r.filesystemType = s.filesystemType;
  r.accessCapability = s.accessCapability;
  r.maxCapacity = s.maxCapacity;
  r.freeSpaceInBytes = s.freeSpaceInBytes;
  r.freeSpaceInImages = s.freeSpaceInImages;
  CopyField(s.description, r.description);
  CopyField(s.volumeLabel, r.volumeLabel);
  return r;
}

lumacord_object_info RecordOf(const CameraObjectInfo& o) {
  lumacord_object_info r{};
  r.handle = o.handle;
  r.storageId = o.storageId;
  r.parent = o.parent;
  r.format = o.format;
  r.protectionStatus = o.protectionStatus;
  r.size = o.size;
  r.thumbFormat = o.thumbFormat;
  r.associationType = o.associationType;
  r.thumbSize = o.thumbSize;
  r.thumbWidth = o.thumbWidth;
  r.thumbHeight = o.thumbHeight;
  r.imageWidth = o.imageWidth;
  r.imageHeight = o.imageHeight;
  r.imageBitDepth = o.imageBitDepth;
  r.associationDesc = o.associationDesc;
  r.sequenceNumber = o.sequenceNumber;
  // The flags become exactly 0 or 1, whatever nonzero value the source holds.
  r.hasCaptureTime = o.hasCaptureTime ? 1 : 0;
  r.hasModificationTime = o.hasModificationTime ? 1 : 0;
  // Both times are copied whether or not their flag is set, so a reader has to check
  // hasCaptureTime or hasModificationTime before using them.
  std::memcpy(r.captureTime, &o.captureTime, sizeof r.captureTime);
  std::memcpy(r.modificationTime, &o.modificationTime, sizeof r.modificationTime);
  CopyField(o.name, r.name);
  return r;
}

}  // namespace

extern "C" {

// Fills the array only when the whole list fits, but reports the full count and returns 1 either
// way. With two storages and a capacity of 1, nothing is written and *count becomes 2, so the
// caller must compare the count with its capacity. A null array asks for the count alone.
int lumacord_get_storages(lumacord_manager* m, const char* deviceId, lumacord_storage* storages, size_t capacity,
                          size_t* count) {
  return Guarded(0, [&] {
    std::vector<CameraStorage> list;
    if (m == nullptr || !m->manager.GetCameraStorages(deviceId, &list)) return 0;
    if (storages != nullptr && list.size() <= capacity) {
      for (size_t i = 0; i < list.size(); ++i) storages[i] = RecordOf(list[i]);
    }
    if (count != nullptr) *count = list.size();
    return 1;
  });
}

// On success the caller owns the listing and gives it back through lumacord_object_listing_free.
// Until release() the unique_ptr holds it, so a refused or throwing open frees it and leaves
// *listing untouched.
int lumacord_open_object_listing(lumacord_manager* m, const char* deviceId, uint32_t storageId, uint16_t format,
                                 uint32_t parent, lumacord_object_listing** listing) {
  return Guarded(0, [&] {
    if (m == nullptr) return 0;
    // A missing output goes through Refuse, which needs a manager; that is why the null manager is
    // handled first with a plain 0.
    if (listing == nullptr) return Refuse(m, deviceId, CMD_GET_OBJECT_HANDLES);
    auto made = std::make_unique<lumacord_object_listing>();
    if (!m->manager.OpenCameraObjectListing(deviceId, storageId, format, parent, &made->listing)) return 0;
    *listing = made.release();
    return 1;
  });
}

// A null listing is accepted, since deleting null does nothing.
void lumacord_object_listing_free(lumacord_object_listing* listing) {
  GuardedVoid([&] { delete listing; });
}

// The four readers below treat a null listing as an empty one and answer 0.
size_t lumacord_object_listing_count(const lumacord_object_listing* l) { return l ? l->listing.Count() : 0; }
// The position is capped at the count: a stored position of 7 with 5 handles is reported as 5.
size_t lumacord_object_listing_position(const lumacord_object_listing* l) {
  return l ? std::min(l->listing.position, l->listing.Count()) : 0;
}
size_t lumacord_object_listing_gone(const lumacord_object_listing* l) { return l ? l->listing.gone : 0; }
// An index at or past the count gives 0 instead of reading beyond the handles.
uint32_t lumacord_object_listing_handle(const lumacord_object_listing* l, size_t index) {
  return l != nullptr && index < l->listing.Count() ? l->listing.handles[index] : 0;
}

// Here capacity is the limit for the read itself, not a test afterwards as in
// lumacord_get_storages, so a long listing can be fetched in batches. The entries array must have
// room for capacity records, and the copy loop depends on the read returning no more than that.
int lumacord_read_object_listing(lumacord_manager* m, const char* deviceId, lumacord_object_listing* listing,
                                 lumacord_object_info* entries, size_t capacity, size_t* count) {
  return Guarded(0, [&] {
    if (m == nullptr) return 0;
    if (listing == nullptr || entries == nullptr) return Refuse(m, deviceId, CMD_GET_OBJECT_INFO);
    std::vector<CameraObjectInfo> read;
    if (!m->manager.ReadCameraObjectListing(deviceId, &listing->listing, capacity, &read)) return 0;
    for (size_t i = 0; i < read.size(); ++i) entries[i] = RecordOf(read[i]);
    if (count != nullptr) *count = read.size();
    return 1;
  });
}

// With a null info the camera is still asked, and the result tells only whether that worked.
int lumacord_get_object_info(lumacord_manager* m, const char* deviceId, uint32_t handle, lumacord_object_info* info) {
  return Guarded(0, [&] {
    CameraObjectInfo read;
    if (m == nullptr || !m->manager.GetCameraObjectInfo(deviceId, handle, &read)) return 0;
    if (info != nullptr) *info = RecordOf(read);
    return 1;
  });
}

// The result speaks for the download alone: once that has succeeded the answer is 1, whatever room
// savedPath has. A caller should therefore not take a cut path as a reason to download again,
// above all with deleteAfter set.
int lumacord_download_object(lumacord_manager* m, const char* deviceId, const char* outputDir, uint32_t handle,
                             int deleteAfter, char* savedPath, size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    CString saved;
    if (m == nullptr || !m->manager.DownloadCameraObject(deviceId, outputDir, handle, deleteAfter, &saved)) return 0;
    CopyText(saved, savedPath, capacity, length);
    return 1;
  });
}

// The picture goes through CopyBytes with the caller's capacity, while width and height are
// optional and are set regardless of the buffer's size. None of the outputs is written when the
// manager's call fails.
int lumacord_get_object_thumb(lumacord_manager* m, const char* deviceId, uint32_t handle, uint8_t* buffer,
                              size_t capacity, size_t* length, uint32_t* width, uint32_t* height) {
  return Guarded(0, [&] {
    CameraThumbnail thumbnail;
    if (m == nullptr || !m->manager.GetCameraObjectThumb(deviceId, handle, &thumbnail)) return 0;
    CopyBytes(thumbnail.data, buffer, capacity, length);
    if (width != nullptr) *width = thumbnail.width;
    if (height != nullptr) *height = thumbnail.height;
    return 1;
  });
}

// The manager's own result is passed on unchanged; 0 also stands for a null manager or an
// exception.
int lumacord_delete_object(lumacord_manager* m, const char* deviceId, uint32_t handle) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.DeleteCameraObject(deviceId, handle) : 0; });
}

int lumacord_set_object_protection(lumacord_manager* m, const char* deviceId, uint32_t handle, int protect) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetCameraObjectProtection(deviceId, handle, protect) : 0; });
}

// The figures pass through ULONGLONG locals because that type and uint64_t can be distinct types
// of the same width, whose pointers do not convert. The caller's variables are written only after
// success.
int lumacord_get_transfer_progress(lumacord_manager* m, const char* deviceId, uint64_t* received, uint64_t* total) {
  return Guarded(0, [&] {
    ULONGLONG got = 0, size = 0;
    if (m == nullptr || !m->manager.GetTransferProgress(deviceId, &got, &size)) return 0;
    if (received != nullptr) *received = got;
    if (total != nullptr) *total = size;
    return 1;
  });
}

// Differs from the function above by a third figure, placed between the other two: the amount
// written to the file, apart from the amount received. Each output may be null.
int lumacord_get_transfer_progress_ex(lumacord_manager* m, const char* deviceId, uint64_t* received,
                                      uint64_t* inFile, uint64_t* total) {
  return Guarded(0, [&] {
    ULONGLONG arrived = 0, written = 0, size = 0;
    if (m == nullptr || !m->manager.GetTransferProgressEx(deviceId, &arrived, &written, &size)) return 0;
    if (received != nullptr) *received = arrived;
    if (inFile != nullptr) *inFile = written;
    if (total != nullptr) *total = size;
    return 1;
  });
}

}  // extern "C"
