// The camera's cards: the per-device commands that list its storages and
// the objects on them, download an object by handle, fetch its thumbnail,
// delete it and set its protection.
//
// Host thread only, like the other commands (Commands.cpp): the inputs go
// into the device's card exchange before the post, the results come out of
// it after the command completed without error.
#include <algorithm>

#include "device/CardExchange.h"
#include "lumacord/CameraManager.h"

int CameraManager::GetCameraStorages(LPCSTR pDeviceID, std::vector<CameraStorage>* storages) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_STORAGE_IDS, 0, false)) return 0;
  // Copied, not moved: the exchange keeps its own list of storages after the call.
  if (storages != nullptr) *storages = device->GetCardExchange().storages;
  return 1;
}

int CameraManager::OpenCameraObjectListing(LPCSTR pDeviceID, DWORD storageId, WORD format, DWORD parent,
                                           CameraObjectListing* listing) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  lumacord::device::CardExchange& exchange = device->GetCardExchange();
  exchange.storageId = storageId;
  exchange.format = format;
  exchange.parent = parent;
  // On failure the caller's listing stays as it was, because it is written only after the command
  // has succeeded.
  if (!RunCommand(device, CMD_GET_OBJECT_HANDLES, 0, false)) return 0;
  if (listing != nullptr) {
    CameraObjectListing opened;
    opened.storageId = storageId;
    opened.format = format;
    opened.parent = parent;
    opened.handles = std::move(exchange.listed);
    *listing = std::move(opened);
  }
  // A moved-from vector has no guaranteed content, and with a null listing the handles are still
  // here; clearing covers both cases.
  exchange.listed.clear();
  return 1;
}

// Reads the next batch of an opened listing, starting at its position. With 10 handles, position 8
// and maxCount 5, first is 8 and count is min(5, 2) = 2, so position becomes 10. The next call
// finds count 0, posts nothing and returns 1 with no entries, which tells the caller that the
// listing is used up.
int CameraManager::ReadCameraObjectListing(LPCSTR pDeviceID, CameraObjectListing* listing, size_t maxCount,
                                           std::vector<CameraObjectInfo>* entries) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  if (listing == nullptr || maxCount == 0) {
    // Unusable arguments are reported to the device as a refused command, and neither the exchange
    // nor the listing changes.
    device->RefuseCommand(CMD_GET_OBJECT_INFO);
    return 0;
  }
  // Clamped so that a position past the end cannot make the subtraction below wrap around, size_t
  // being unsigned.
  const size_t first = std::min(listing->position, listing->handles.size());
  const size_t count = std::min(maxCount, listing->handles.size() - first);
  lumacord::device::CardExchange& exchange = device->GetCardExchange();
  // Set on every read, because GetCameraObjectInfo leaves it false in the same exchange.
  exchange.passOverGone = true;
  exchange.toRead.assign(listing->handles.begin() + static_cast<std::ptrdiff_t>(first),
                         listing->handles.begin() + static_cast<std::ptrdiff_t>(first + count));
  if (count > 0) {
    device->ResetCompleteEvent();
    if (!RunCommand(device, CMD_GET_OBJECT_INFO, 0, false)) return 0;
  } else {
    // No command runs to refill these, so the results of an earlier read must not show through.
    exchange.infos.clear();
    exchange.gone = 0;
  }
  // Reached only on success: after a failed command the position stands, and the next call asks
  // for the same handles again.
  listing->position = first + count;
  listing->gone += exchange.gone;
  if (entries != nullptr) *entries = std::move(exchange.infos);
  exchange.infos.clear();
  return 1;
}

int CameraManager::GetCameraObjectInfo(LPCSTR pDeviceID, DWORD objectHandle, CameraObjectInfo* info) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  lumacord::device::CardExchange& exchange = device->GetCardExchange();
  exchange.passOverGone = false;
  exchange.toRead.assign(1, objectHandle);
  // One handle was asked for, so anything but exactly one result counts as failure.
  if (!RunCommand(device, CMD_GET_OBJECT_INFO, 0, false) || exchange.infos.size() != 1) return 0;
  if (info != nullptr) *info = exchange.infos.front();
  return 1;
}

int CameraManager::DownloadCameraObject(LPCSTR pDeviceID, LPCSTR outputDir, DWORD objectHandle, int bDeleteFlag,
                                        CString* savedPath) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  if (outputDir == nullptr || outputDir[0] == '\0') {
    device->RefuseCommand(CMD_GET_OBJECT);
    return 0;
  }
  device->ResetCompleteEvent();
  lumacord::device::CardExchange& exchange = device->GetCardExchange();
  exchange.outputDir = outputDir;
  exchange.handle = objectHandle;
  // The delete choice travels as lParam, with any nonzero flag reduced to 1.
  if (!RunCommand(device, CMD_GET_OBJECT, bDeleteFlag != 0 ? 1 : 0, false)) return 0;
  if (savedPath != nullptr) *savedPath = exchange.savedPath;
  return 1;
}

int CameraManager::GetCameraObjectThumb(LPCSTR pDeviceID, DWORD objectHandle, CameraThumbnail* thumbnail) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  if (!RunCommand(device, CMD_GET_THUMB, static_cast<LPARAM>(objectHandle), false)) return 0;
  // Moved out, so the exchange no longer holds this thumbnail and a later caller has to request it
  // again.
  if (thumbnail != nullptr) *thumbnail = std::move(device->GetCardExchange().thumbnail);
  return 1;
}

int CameraManager::DeleteCameraObject(LPCSTR pDeviceID, DWORD objectHandle) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  return RunCommand(device, CMD_DELETE_OBJECT, static_cast<LPARAM>(objectHandle), false) ? 1 : 0;
}

int CameraManager::SetCameraObjectProtection(LPCSTR pDeviceID, DWORD objectHandle, int bProtect) {
  CameraDevice* device = CommandTarget(pDeviceID);
  if (device == nullptr) return 0;
  device->ResetCompleteEvent();
  // The status goes through the exchange because lParam already carries the object handle.
  device->GetCardExchange().protectionStatus = bProtect != 0 ? CAMERA_PROTECTION_READ_ONLY : CAMERA_PROTECTION_NONE;
  return RunCommand(device, CMD_SET_OBJECT_PROTECTION, static_cast<LPARAM>(objectHandle), false) ? 1 : 0;
}
