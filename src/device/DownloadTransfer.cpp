// Image transfer: the download folder and settings, file naming, the chunked
// transfer of an object into a new file, downloading one object or the whole
// captured-object list, and the polling of camera memory.
//
// The operations run on the device thread; SetOutputDir, SetAutoDownload and
// SetAutoDownloadMode are called by the host thread. The folder, the latest
// download path, the download settings and the captured-object lists are
// shared between the two and taken under m_downloadLock; the lock is never
// held across a camera exchange or a file transfer.
//
// No download loses data: the temporary file is always a new file (a unique
// name when the plain one is taken), so two cameras or two objects of the
// same name never share one and no existing file is truncated; the final
// rename never replaces a file. A transfer that fails removes its file, so
// every ".tmp" that remains holds a whole object (one whose final name was
// taken). The camera's copy is deleted only once the file would survive a
// crash: its data synced, then the folder holding its name. A camera's file
// name is reduced to one safe path component before it becomes part of a
// path.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "device/ChunkWriter.h"
#include "device/DeviceRecords.h"
#include "device/DownloadNames.h"
#include "device/ObjectInfoImage.h"
#include "device/TransferArrival.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/File.h"
#include "lumacord/platform/Time.h"
#include "transport/ptp/PtpCodes.h"

namespace {

using lumacord::device::CameraDownloadBaseName;
using lumacord::device::DownloadPath;
using lumacord::device::SafeFileComponent;
using lumacord::device::SplitExtension;

// One GetPartialObject request carries at most this many bytes; the transfer
// buffer of one object has this size.
constexpr DWORD kTransferChunkSize = 0xF00000;
constexpr char kTemporaryExtension[] = ".tmp";

}  // namespace

// --- Folder and settings (host thread) --------------------------------------

int CameraDevice::SetOutputDir(LPCSTR outputDir) {
  const CString folder =
      lumacord::device::DownloadFolder(outputDir, [this](LPCSTR path) { return IsExistDirectory(path) != 0; });
  // One update: a download running meanwhile sees the old or the new folder,
  // never an empty one in between.
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_strOutputDir = folder;
  return folder.IsEmpty() ? 0 : 1;
}

int CameraDevice::IsExistDirectory(LPCSTR path) {
  return path != nullptr && lumacord::platform::IsExistingDirectory(path) ? 1 : 0;
}

void CameraDevice::SetAutoDownload(LPCSTR outputDir, int deleteAfter) {
  SetOutputDir(outputDir);
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_nAutoDownloadMode = deleteAfter;
  m_bAutoDownload = TRUE;
}

void CameraDevice::SetAutoDownloadMode(int) {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_bAutoDownload = FALSE;
}

CString CameraDevice::GetTempFileNameA() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  CString name;
  name.Format("%04d%02d%02d_%02d%02d%02d%03d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
              now.wMilliseconds);
  return name;
}

// --- Transfer (device thread) -----------------------------------------------

int CameraDevice::GetLargeObject(DWORD objectHandle, DWORD size, LPCSTR filePath) {
  // Task memory: the downloads of a burst reuse the blocks (see
  // CoTaskMemAlloc) instead of faulting in fresh pages for each. An object
  // of more than one chunk gets a second buffer, so that one chunk is
  // received while the chunk before is written.
  lumacord::platform::TaskMemPtr<BYTE> buffers[2];
  if (size > 0) {
    buffers[0].reset(static_cast<BYTE*>(CoTaskMemAlloc(kTransferChunkSize)));
    if (!buffers[0]) return 0;
  }
  if (size > kTransferChunkSize) buffers[1].reset(static_cast<BYTE*>(CoTaskMemAlloc(kTransferChunkSize)));
  // A new file, at filePath or at a unique name beside it; others may read it
  // while it is written, not write it.
  CString stem, extension, createdPath;
  SplitExtension(filePath != nullptr ? filePath : "", stem, extension);
  CFile file;
  if (!lumacord::platform::OpenUniqueFile(file, stem, extension,
                                          CFile::modeWrite | CFile::shareDenyWrite | CFile::typeBinary,
                                          &createdPath)) {
    FailFileStep();
    return 0;
  }
  bool ok = true;
  DWORD offset = 0;
  DWORD remaining = size;
  // Published before the size, so that a reader that sees the size sees
  // this transfer's counts.
  m_pTransferArrival->Reset();
  m_transferReceived = 0;
  m_transferTotal = size;
  {
    // Without a second buffer or a writer thread the chunks are written in
    // turn with their reception, from the one buffer.
    lumacord::device::ChunkWriter writer(file, m_transferReceived);
    const bool overlapped = buffers[1] && writer.StartThread();
    int current = 0;
    while (remaining > 0) {
      const DWORD chunk = std::min(remaining, kTransferChunkSize);
      BYTE* buffer = buffers[current].get();
      // No zeroing of the buffer before each request: a chunk reaches the
      // file only when the camera delivered all of it (below), so no byte of
      // an earlier chunk or of the fresh buffer can stand in for missing data.
      UINT params[3] = {objectHandle, offset, chunk};
      UINT received = 0;
      WORD response = 0;
      m_pTransferArrival->BeginChunk(offset);
      const BOOL got = ExecutePtpCommandInData(lumacord::ptp::oc::GetPartialObject, params, 3, buffer,
                                               kTransferChunkSize, &received, &response);
      m_pTransferArrival->EndChunk();
      if (!got) {
        ok = false;
        break;
      }
      // A short chunk would leave zeros in the file where the object's
      // bytes belong: the transfer has failed.
      if (received < chunk) {
        ok = false;
        break;
      }
      // The chunk before is in the file before this one follows it.
      if (!writer.Wait()) break;
      writer.Write(buffer, chunk);
      remaining -= chunk;
      offset += chunk;
      if (overlapped) current ^= 1;
    }
    // A write that failed while the next chunk failed to arrive: the
    // transfer's failure is the one reported.
    if (!writer.Wait() && ok) {
      FailFileStep();
      ok = false;
    }
  }
  m_transferTotal = 0;
  m_transferReceived = 0;
  m_pTransferArrival->Reset();
  if (!file.Close() && ok) {
    FailFileStep();
    ok = false;
  }
  if (!ok) {
    // Only the file this transfer created, never one that held the name before.
    DeleteFileA(createdPath);
    return 0;
  }
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_strLatestDownloadFilePath = createdPath;
  return 1;
}

void CameraDevice::GetTransferProgress(ULONGLONG* received, ULONGLONG* total) const {
  // Total first: a transfer that ends in between reads as received <= total.
  if (total != nullptr) *total = m_transferTotal;
  if (received != nullptr) *received = m_transferReceived;
}

void CameraDevice::GetTransferProgressEx(ULONGLONG* received, ULONGLONG* inFile, ULONGLONG* total) const {
  // The counts of one transfer: read between two reads of the size that
  // agree, so that a transfer ending in between (its size cleared before its
  // counts) is read again, not as one that fell back to 0. What has arrived
  // is never reported below what is in the file nor above the size.
  ULONGLONG size, written, arrived;
  do {
    size = m_transferTotal;
    written = std::min<ULONGLONG>(m_transferReceived, size);
    arrived = std::clamp<ULONGLONG>(m_pTransferArrival->Arrived(), written, size);
  } while (m_transferTotal != size);
  if (total != nullptr) *total = size;
  if (inFile != nullptr) *inFile = written;
  if (received != nullptr) *received = arrived;
}

int CameraDevice::DownloadImage(DWORD objectHandle, int deleteAfter) {
  STRUCT_OBJECTINFO_IMAGE info{};
  CString cameraName;
  SYSTEMTIME captureTime{};
  if (!GetObjectInfo(objectHandle, info, cameraName, captureTime)) return 0;

  CString baseName =
      GetDownloadFileType() != 0 ? SafeFileComponent(GetTempFileNameA()) : CameraDownloadBaseName(cameraName);
  // A camera name with nothing usable left is named by the time instead.
  if (baseName.IsEmpty()) baseName = GetTempFileNameA();

  CString folder;
  {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    folder = m_strOutputDir;
  }
  const LPCSTR extension = GetFileExt(info.ObjectFormat);
  // Not a downloadable format: nothing is transferred, and the object leaves
  // the list so that downloading the list always ends.
  if (extension[0] == '\0') {
    DeleteObjectHandle(objectHandle);
    return 1;
  }
  return TransferObjectToFolder(objectHandle, info.ObjectCompressedSize, folder, baseName, extension, deleteAfter,
                                false);
}

int CameraDevice::TransferObjectToFolder(DWORD objectHandle, DWORD size, const CString& folder,
                                         const CString& baseName, LPCSTR extension, int deleteAfter,
                                         bool nextFreeName) {
  const CString temporaryPath = DownloadPath(folder, baseName, kTemporaryExtension);
  const CString finalPath = DownloadPath(folder, baseName, extension);
  if (!GetLargeObject(objectHandle, size, temporaryPath)) return 0;
  // The transfer named the file it created (a unique name when the plain
  // temporary name was taken); only this thread writes the latest path. The
  // rename never replaces a file: when the final name exists the data goes
  // to the next free name of its series (nextFreeName) or stays under the
  // temporary name, and the latest path names where it is.
  CString createdPath;
  {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    createdPath = m_strLatestDownloadFilePath;
  }
  // When the camera's copy goes next, the file must be the durable one: its
  // data synced before its final name is given, and the folder synced after.
  // Without deletion the camera keeps its copy and nothing waits for a sync.
  const bool dataDurable = deleteAfter != 0 && lumacord::platform::SyncFile(createdPath);
  if (deleteAfter != 0 && !dataDurable) FailFileStep();
  CString renamedPath = finalPath;
  const bool renamed =
      nextFreeName
          ? lumacord::platform::MoveFileToUniqueName(createdPath, DownloadPath(folder, baseName, ""), extension,
                                                     &renamedPath)
          : MoveFileA(createdPath, finalPath) != FALSE;
  if (renamed) {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    m_strLatestDownloadFilePath = renamedPath;
  }

  if (deleteAfter == 0) {
    DeleteObjectHandle(objectHandle);
    return 1;
  }
  // A file not known to survive a crash keeps the camera's copy: the download
  // fails as one whose deletion the camera refused, with the handle left in
  // the list and the whole file on disk.
  if (!dataDurable) return 0;
  if (!lumacord::platform::SyncFolder(folder)) {
    FailFileStep();
    return 0;
  }
  return DeleteObject(objectHandle);
}

int CameraDevice::DownloadLatestImage(int deleteAfter) {
  for (bool first = true;; first = false) {
    DWORD handle;
    {
      std::lock_guard<std::mutex> guard(m_downloadLock);
      if (m_arrObjectHandles.IsEmpty()) return first ? 0 : 1;
      handle = m_arrObjectHandles[0];
    }
    if (!DownloadImage(handle, deleteAfter)) {
      // The failed object leaves the list; those behind it wait for the
      // next attempt. One whose download was cancelled is not at fault and
      // stays.
      if (!IsCancelled()) DeleteObjectHandle(handle);
      return 0;
    }
    if (m_pNewDownloads != nullptr) m_pNewDownloads->push_back(GetLatestDownloadFilePath());
  }
}

int CameraDevice::GetCaptureImagesFromSdRam() {
  // The polling runs over the list as it stands, so that a CaptureComplete
  // ends it when objects wait there already (collected by a command before
  // the shot was complete). It runs on a copy, as the host reads the list
  // under the lock meanwhile; only this thread changes the list, so the
  // copy's new tail is what the polling added.
  CDWordArray handles;
  {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    handles.Copy(m_arrObjectHandles);
  }
  const INT_PTR waiting = handles.GetSize();
  GetObjectHandlesFromEvents(handles, 0);
  {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    for (INT_PTR i = waiting; i < handles.GetSize(); ++i) m_arrObjectHandles.Add(handles[i]);
  }
  // Announcing is the object-added command's: the camera's event for each
  // new object brings one, which names the latest download.
  DownloadLatestImage(0);
  return 1;
}
