// Capture: releasing the shutter, polling the camera's event list for new
// objects, collecting the downloadable ones into the captured-object list,
// reading object information, and deleting objects on the camera.
//
// Everything here runs on the device thread. The captured-object lists
// (m_arrObjectHandles, m_arrFileNames) are also read by the host thread, so
// every access to them takes m_downloadLock; the lock is never held across a
// camera exchange.
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "device/DeviceRecords.h"
#include "device/DownloadNames.h"
#include "device/EventList.h"
#include "device/ObjectInfoImage.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"
#include "transport/ptp/VendorDatasets.h"

namespace {

using namespace lumacord::ptp;
using lumacord::device::ReadEventEntries;
using lumacord::device::WalkEventList;

// The event list: receive buffer, the empty polls allowed and the pause after
// each of them.
constexpr UINT kEventListBufferSize = 1024;
constexpr int kEmptyEventPollBudget = 20;
constexpr DWORD kEmptyEventPollPauseMs = 50;

// The capture modes of GetLatestTakeCaptureImages.
constexpr DWORD kCollectUntilCaptureComplete = 0;
constexpr DWORD kCollectFirstObject = 16;

// PTP_OC_CAPTURE_IN_MEDIA's parameters: any storage, default format.
constexpr UINT kCaptureAnyStorage = 0xFFFFFFFF;
constexpr UINT kCaptureDefaultFormat = 0;

// Entries of a received event list that a stopped walk did not reach. The
// camera hands out its whole pending list with each request, so entries
// behind the point where one polling stops (a second capture's objects, for
// example) would otherwise be lost; the next polling on this device's thread
// walks them before it asks the camera again. Each device has its own thread.
thread_local std::vector<EventListEntry> t_unwalkedEvents;

// Objects a collection could not list (its polling failed, or their
// information could not be read for a reason that may pass) are walked
// first by the next polling on this thread, before what it left unwalked.
void KeepForNextPolling(const CDWordArray& handles) {
  std::vector<EventListEntry> kept;
  for (DWORD handle : handles) kept.push_back(EventListEntry{ec::ObjectAdded, handle});
  t_unwalkedEvents.insert(t_unwalkedEvents.begin(), kept.begin(), kept.end());
}

// Walks the entries the last polling left unwalked into `handles`, up to a
// StoreFull (what follows it stays for the next polling).
void TakeUnwalkedEvents(CDWordArray& handles) {
  while (!t_unwalkedEvents.empty()) {
    std::vector<EventListEntry> entries;
    entries.swap(t_unwalkedEvents);
    const auto walked = WalkEventList(entries, handles, 0);
    if (!walked) return;
    t_unwalkedEvents.assign(entries.begin() + static_cast<std::ptrdiff_t>(*walked), entries.end());
    if (entries[*walked - 1].code == ec::StoreFull) return;
  }
}

}  // namespace

int CameraDevice::TakePictureInMedia() {
  UINT params[2] = {kCaptureAnyStorage, kCaptureDefaultFormat};
  WORD response = 0;
  return ExecutePtpCommandNoData(PTP_OC_CAPTURE_IN_MEDIA, params, 2, &response) ? 1 : 0;
}

int CameraDevice::GetObjectHandlesFromEvents(CDWordArray& handles, DWORD maxCount) {
  // Entries left over from the previous polling count as a first poll.
  std::vector<EventListEntry> entries;
  entries.swap(t_unwalkedEvents);
  m_bEventPollFailed = false;
  BYTE buffer[kEventListBufferSize];
  int budget = kEmptyEventPollBudget;
  size_t listsWithEntries = 0;
  for (;;) {
    if (entries.empty()) {
      if (budget <= 0 || listsWithEntries >= CAMERA_EVENT_LIST_POLL_LIMIT) break;
      std::memset(buffer, 0, sizeof(buffer));
      UINT received = 0;
      WORD response = 0;
      if (!ExecutePtpCommandInData(PTP_OC_GET_EVENT_LIST, nullptr, 0, buffer, sizeof(buffer), &received,
                                   &response)) {
        m_bEventPollFailed = true;
        break;
      }
      // A list that announces entries it does not carry is an empty poll.
      entries = ReadEventEntries(buffer, received);
      if (entries.empty()) {
        --budget;
        Sleep(kEmptyEventPollPauseMs);
        continue;
      }
      ++listsWithEntries;
    }
    // A poll that returned entries does not use up the budget.
    if (const auto walked = WalkEventList(entries, handles, maxCount)) {
      t_unwalkedEvents.assign(entries.begin() + static_cast<std::ptrdiff_t>(*walked), entries.end());
      break;
    }
    entries.clear();
  }
  return handles.IsEmpty() ? 0 : 1;
}

int CameraDevice::GetLatestTakeCaptureImages(DWORD mode) {
  const bool backup = IsBackupSave() != 0;
  DWORD maxCount;
  if (mode == kCollectUntilCaptureComplete) {
    maxCount = 0;
  } else if (mode == kCollectFirstObject) {
    maxCount = 1;
  } else {
    return 1;
  }
  CDWordArray found;
  const int polled = GetObjectHandlesFromEvents(found, maxCount);
  if (m_bEventPollFailed) {
    // A polling that broke off is no "nothing new": the collection fails,
    // and what it had walked waits for the next one (its objects are not
    // read over a link that just failed).
    LatchFailure();
    KeepForNextPolling(found);
    return 0;
  }
  // Collecting until the capture is complete takes the entries the polling
  // stopped in front of as well: they are events the camera has handed out
  // already, and the object-added command that would have collected them
  // may have been folded into this one (see device/WpdEventCallback.h).
  if (maxCount == 0) TakeUnwalkedEvents(found);
  if (found.IsEmpty()) return polled;
  // The objects of one polling join the lists together: the host never sees
  // a capture's RAW without its JPEG because it looked in between.
  CStringArray names;
  CDWordArray handles;
  CDWordArray unread;
  bool failed = false;
  for (DWORD handle : found) {
    STRUCT_OBJECTINFO_IMAGE info{};
    CString fileName;
    SYSTEMTIME captureTime{};
    if (!GetObjectInfo(handle, info, fileName, captureTime)) {
      // An object the camera does not have is passed over. Any other
      // failure fails the collection; an object whose information did not
      // arrive (no answer, an error answer) is read again by the next
      // collection, one whose information could not be used is not.
      if (m_lastStep.failure == CAMERA_FAILURE_RESPONSE && m_lastStep.responseCode == rc::InvalidObjectHandle) {
        continue;
      }
      LatchFailure();
      failed = true;
      if (m_lastStep.failure != CAMERA_FAILURE_NONE) unread.Add(handle);
      continue;
    }
    // With backup recording the second slot holds a copy of each picture.
    if (backup && info.StorageID == STORAGE_ID_SLOT2) continue;
    if (GetFileExt(info.ObjectFormat)[0] == '\0') continue;
    names.Add(fileName);
    handles.Add(handle);
  }
  KeepForNextPolling(unread);
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_arrFileNames.Append(names);
  m_arrObjectHandles.Append(handles);
  return failed ? 0 : 1;
}

int CameraDevice::GetObjectInfo(DWORD objectHandle, STRUCT_OBJECTINFO_IMAGE& info, CString& fileName,
                                SYSTEMTIME& captureTime) {
  BYTE buffer[lumacord::device::kObjectInfoBufferSize] = {};
  UINT param = objectHandle;
  UINT received = 0;
  WORD response = 0;
  if (!ExecutePtpCommandInData(oc::GetObjectInfo, &param, 1, buffer, sizeof(buffer), &received, &response)) {
    return 0;
  }
  return lumacord::device::DecodeObjectInfoImage(buffer, received, info, fileName, captureTime) ? 1 : 0;
}

LPCSTR CameraDevice::GetFileExt(WORD objectFormat) { return lumacord::device::FormatExtension(objectFormat); }

int CameraDevice::DeleteObject(DWORD objectHandle) {
  UINT param = objectHandle;
  WORD response = 0;
  ExecutePtpCommandNoData(oc::DeleteObject, &param, 1, &response);
  // A write-protected object counts as done: it stays on the camera, but it
  // is not waiting for anything any more.
  if (response != rc::OK && response != rc::ObjectWriteProtected) return 0;
  DeleteObjectHandle(objectHandle);
  return 1;
}

void CameraDevice::DeleteObjectHandle(DWORD objectHandle) {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  for (INT_PTR i = 0; i < m_arrObjectHandles.GetSize(); ++i) {
    if (m_arrObjectHandles[i] != objectHandle) continue;
    m_arrObjectHandles.RemoveAt(i);
    if (i < m_arrFileNames.GetSize()) m_arrFileNames.RemoveAt(i);
    return;
  }
}
