// The camera's cards on the device thread: the storages, the handle lists
// and object information of a listing, downloading an object by handle,
// its thumbnail, deleting it and setting its protection.
//
// Every dataset is decoded with the shared reader from exactly the bytes
// the camera sent (device/CardRecords.h); a dataset that cannot be true is
// the camera's answer that cannot be used, and the command fails with no
// failing exchange (CAMERA_FAILURE_NONE). The camera's refusal of an
// operation is its response code (CAMERA_FAILURE_RESPONSE).
#include <algorithm>
#include <mutex>
#include <vector>

#include "device/CardExchange.h"
#include "device/CardRecords.h"
#include "device/DataPhaseReader.h"
#include "device/DownloadNames.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/File.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace {

namespace ptp = lumacord::ptp;
using lumacord::device::ReadDataPhase;

// What the device takes of each dataset: more is refused by the
// portable-device layer before any of it is read. A handle list of a
// million objects; an ObjectInfo with four strings of the longest kind.
constexpr UINT kStorageIdsCapacity = 4 * 1024;
constexpr UINT kStorageInfoCapacity = 4 * 1024;
constexpr UINT kObjectHandlesCapacity = 4 + 4 * 1024 * 1024;
constexpr UINT kCardObjectInfoCapacity = 4 * 1024;

}  // namespace

lumacord::device::CardExchange& CameraDevice::GetCardExchange() { return *m_pCardExchange; }

int CameraDevice::GetCardStorages() {
  auto exec = [this](auto... args) { return ExecutePtpCommandInData(args...); };
  std::vector<BYTE> data;
  if (!ReadDataPhase(exec, ptp::oc::GetStorageIDs, nullptr, 0, kStorageIdsCapacity, data)) return 0;
  std::vector<DWORD> ids;
  if (!lumacord::device::DecodeCameraStorageIds(data.data(), data.size(), ids)) return 0;
  std::vector<CameraStorage> storages;
  for (DWORD id : ids) {
    UINT param = id;
    CameraStorage storage;
    if (!ReadDataPhase(exec, ptp::oc::GetStorageInfo, &param, 1, kStorageInfoCapacity, data) ||
        !lumacord::device::DecodeCameraStorage(data.data(), data.size(), id, storage)) {
      return 0;
    }
    storages.push_back(std::move(storage));
  }
  m_pCardExchange->storages = std::move(storages);
  return 1;
}

int CameraDevice::GetCardObjectHandles() {
  lumacord::device::CardExchange& exchange = *m_pCardExchange;
  UINT params[3] = {exchange.storageId, exchange.format, exchange.parent};
  std::vector<BYTE> data;
  if (!ReadDataPhase([this](auto... args) { return ExecutePtpCommandInData(args...); }, ptp::oc::GetObjectHandles,
                     params, 3, kObjectHandlesCapacity, data)) {
    return 0;
  }
  std::vector<DWORD> handles;
  if (!lumacord::device::DecodeCameraObjectHandles(data.data(), data.size(), handles)) return 0;
  exchange.listed = std::move(handles);
  return 1;
}

int CameraDevice::GetCardObjectInfos() {
  lumacord::device::CardExchange& exchange = *m_pCardExchange;
  auto exec = [this](auto... args) { return ExecutePtpCommandInData(args...); };
  std::vector<CameraObjectInfo> infos;
  infos.reserve(exchange.toRead.size());
  size_t gone = 0;
  std::vector<BYTE> data;
  for (DWORD handle : exchange.toRead) {
    UINT param = handle;
    if (!ReadDataPhase(exec, ptp::oc::GetObjectInfo, &param, 1, kCardObjectInfoCapacity, data)) {
      // Deleted on the camera since it was listed: not an object any more.
      if (exchange.passOverGone && m_lastStep.failure == CAMERA_FAILURE_RESPONSE &&
          m_lastStep.responseCode == ptp::rc::InvalidObjectHandle) {
        ++gone;
        continue;
      }
      return 0;
    }
    CameraObjectInfo info;
    if (!lumacord::device::DecodeCameraObjectInfo(data.data(), data.size(), handle, info)) {
      NoteRefusal(CAMERA_FAILURE_NONE);
      return 0;
    }
    infos.push_back(std::move(info));
  }
  exchange.infos = std::move(infos);
  exchange.gone = gone;
  return 1;
}

int CameraDevice::DownloadCardObject(DWORD objectHandle, int deleteAfter) {
  lumacord::device::CardExchange& exchange = *m_pCardExchange;
  const CString folder = lumacord::device::DownloadFolder(
      exchange.outputDir, [this](LPCSTR path) { return IsExistDirectory(path) != 0; });
  if (folder.IsEmpty()) {
    NoteRefusal(CAMERA_FAILURE_NONE);
    return 0;
  }
  UINT param = objectHandle;
  std::vector<BYTE> data;
  CameraObjectInfo info;
  if (!ReadDataPhase([this](auto... args) { return ExecutePtpCommandInData(args...); }, ptp::oc::GetObjectInfo,
                     &param, 1, kCardObjectInfoCapacity, data)) {
    return 0;
  }
  if (!lumacord::device::DecodeCameraObjectInfo(data.data(), data.size(), objectHandle, info) || info.IsFolder()) {
    NoteRefusal(CAMERA_FAILURE_NONE);
    return 0;
  }
  // The camera's own name, made one safe path component; a name with
  // nothing usable left is named by the time instead.
  const CString fileName = lumacord::device::CardObjectFileName(info.name, info.format);
  CString baseName, extension;
  lumacord::device::SplitExtension(fileName, baseName, extension);
  if (fileName.IsEmpty()) baseName = GetTempFileNameA();
  if (!TransferObjectToFolder(objectHandle, static_cast<DWORD>(info.size), folder, baseName, extension, deleteAfter,
                              true)) {
    return 0;
  }
  std::lock_guard<std::mutex> guard(m_downloadLock);
  exchange.savedPath = m_strLatestDownloadFilePath;
  return 1;
}

int CameraDevice::GetCardThumbnail(DWORD objectHandle) {
  UINT param = objectHandle;
  std::vector<BYTE> data;
  if (!ReadDataPhase([this](auto... args) { return ExecutePtpCommandInData(args...); }, ptp::oc::GetThumb, &param,
                     1, CAMERA_THUMBNAIL_MAX_BYTES, data)) {
    return 0;
  }
  CameraThumbnail thumbnail;
  if (!lumacord::device::DecodeCameraThumbnail(data.data(), data.size(), thumbnail)) {
    NoteRefusal(CAMERA_FAILURE_NONE);
    return 0;
  }
  m_pCardExchange->thumbnail = std::move(thumbnail);
  return 1;
}

int CameraDevice::DeleteCardObject(DWORD objectHandle) {
  UINT param = objectHandle;
  WORD response = 0;
  if (!ExecutePtpCommandNoData(ptp::oc::DeleteObject, &param, 1, &response)) return 0;
  // A captured object deleted here is not waiting for a download any more.
  DeleteObjectHandle(objectHandle);
  return 1;
}

int CameraDevice::SetCardObjectProtection(DWORD objectHandle) {
  UINT params[2] = {objectHandle, m_pCardExchange->protectionStatus};
  WORD response = 0;
  return ExecutePtpCommandNoData(ptp::oc::SetObjectProtection, params, 2, &response) ? 1 : 0;
}

bool CameraDevice::DispatchCardCommand(WPARAM command, LPARAM lParam) {
  const DWORD handle = static_cast<DWORD>(lParam & 0xFFFFFFFF);
  int result;
  switch (command) {
    case CMD_GET_STORAGE_IDS: result = GetCardStorages(); break;
    case CMD_GET_OBJECT_HANDLES: result = GetCardObjectHandles(); break;
    case CMD_GET_OBJECT_INFO: result = GetCardObjectInfos(); break;
    case CMD_GET_OBJECT: result = DownloadCardObject(m_pCardExchange->handle, static_cast<int>(lParam)); break;
    case CMD_GET_THUMB: result = GetCardThumbnail(handle); break;
    case CMD_DELETE_OBJECT: result = DeleteCardObject(handle); break;
    case CMD_SET_OBJECT_PROTECTION: result = SetCardObjectProtection(handle); break;
    default: return false;
  }
  if (!result) {
    m_nErrorCode = CameraCommandErrorCode(command);
    LatchFailure();
  }
  return true;
}
