// Live view: switching it on and off, fetching frames, and the frame store.
//
// Threads. Everything here runs on the device thread except
// CopyLatestLiveViewFrame and GetLiveViewBuffer, which the host's thread
// calls. The device thread alone creates, fills and releases the store; it
// changes m_pLiveViewMemory and the store's latest and write positions only
// under m_liveViewLock, and a reader touches the store only under that lock.
// A frame is received straight into the slot that latest does not name and
// is published by moving latest under the lock, so a reader copying under the
// lock never sees a slot being rewritten or freed. The pointer
// GetLiveViewBuffer returns stays valid only until the device thread moves
// on (two frames later, or a stop): only the device thread may rely on it.
//
// The store. One zero-filled block of LIVEVIEW_SLOT_COUNT slots of
// LIVEVIEW_SLOT_SIZE bytes. A live-view object is received whole into a slot,
// header first, so its picture already sits at the header length
// (GetLiveViewImageOffset) inside the slot; the frame's 32-bit length is
// written over the last four header bytes, right in front of the picture.
// So a slot holds, from the header length minus four on, the frame length
// followed by that many JPEG bytes, and no frame is copied after it arrives.
//
// When the store cannot be obtained, live view does not start: the start
// fails (error 0x10002) before anything is sent to the camera, and live view
// stays off.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "device/DeviceRecords.h"
#include "device/LiveViewObject.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "transport/ptp/PtpCodes.h"

namespace {

using lumacord::ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION;
using lumacord::ptp::PTP_DPC_RECORDING_MEDIA;
using lumacord::ptp::PTP_OC_END_LIVE_VIEW;
using lumacord::ptp::PTP_OC_GET_LIVE_VIEW_IMAGE;
using lumacord::ptp::PTP_OC_START_LIVE_VIEW;

// No frame is longer than the public bound hosts size their buffers by.
static_assert(CAMERA_LIVEVIEW_FRAME_MAX_BYTES == std::min<DWORD>(LIVEVIEW_BUFFER_SIZE_DEFAULT, LIVEVIEW_SLOT_SIZE) -
                                                     LIVEVIEW_HEADER_SIZE);

// The pause after the start or end operation before the busy wait.
constexpr DWORD kLiveViewSettleMs = 1000;

// The recording medium while live view runs, and the one restored after it
// when the camera did not say which it had before.
constexpr BYTE kRecordingMediaLiveView = 1;
constexpr BYTE kRecordingMediaDefault = 0;

// The frame of a store slot: its length word sits right in front of the
// picture, which starts at the header length.
BYTE* FrameOf(BYTE* slot, DWORD headerLength) { return slot + headerLength; }

DWORD FrameLengthOf(const BYTE* slot, DWORD headerLength) {
  DWORD length;
  std::memcpy(&length, slot + headerLength - sizeof(DWORD), sizeof(length));
  return length;
}

void SetFrameLength(BYTE* slot, DWORD headerLength, DWORD length) {
  std::memcpy(slot + headerLength - sizeof(DWORD), &length, sizeof(length));
}

// The newest frame of a store, or null when it holds none. Call under the
// store's lock.
BYTE* LatestFrame(const STRUCT_LIVEVIEW_MEMORY* store, DWORD headerLength, DWORD* length) {
  if (store == nullptr || store->pLatest == nullptr) return nullptr;
  *length = FrameLengthOf(store->pLatest, headerLength);
  return FrameOf(store->pLatest, headerLength);
}

}  // namespace

// --- Switching ---------------------------------------------------------------

int CameraDevice::StartLiveView(int start) { return StartLiveViewWithSettle(start, kLiveViewSettleMs); }

int CameraDevice::StartLiveViewWithSettle(int start, DWORD settleMs) {
  if (start && m_bLiveView) return 1;
  // Writes back the medium the start found, once.
  auto restoreMedia = [this] {
    SetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, m_nMediaBeforeLiveView);
    m_nMediaBeforeLiveView = kRecordingMediaDefault;
  };

  if (start) {
    // Frames need somewhere to go: without a store the camera is not asked.
    if (!CreateLiveViewMemory()) return 0;
    // The medium the user chose, written back when live view ends.
    BYTE savedMedia = kRecordingMediaDefault;
    if (!GetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, savedMedia)) savedMedia = kRecordingMediaDefault;
    m_nMediaBeforeLiveView = savedMedia;
    SetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, kRecordingMediaLiveView);
    BYTE readBack = 0;
    GetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, readBack);
    DWORD prohibit = 0;
    if (!GetExtendPropDWordValue(PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, prohibit)) prohibit = 0;
    if (prohibit != 0) {
      restoreMedia();
      ReleaseLiveViewMemory();
      return 0;
    }
  } else {
    restoreMedia();
    BYTE readBack = 0;
    GetExtendPropByteValue(PTP_DPC_RECORDING_MEDIA, readBack);
  }

  WORD responseCode = 0;
  if (!ExecutePtpCommandNoData(start ? PTP_OC_START_LIVE_VIEW : PTP_OC_END_LIVE_VIEW, nullptr, 0, &responseCode)) {
    // A failed start leaves live view off and the recording medium as it
    // was before the switch; a failed stop turns live view off but keeps the
    // store and its newest frame until the next start or the device's
    // termination.
    if (start) {
      restoreMedia();
      ReleaseLiveViewMemory();
    } else {
      m_bLiveView = FALSE;
    }
    return 0;
  }

  Sleep(settleMs);
  const BOOL ready = WaitForDeviceBusy();
  // The camera has switched, whatever the busy wait said.
  if (start) {
    m_bLiveView = TRUE;
  } else {
    ReleaseLiveViewMemory();
    m_bLiveView = FALSE;
  }
  return ready ? 1 : 0;
}

// --- Fetching a frame ----------------------------------------------------------

int CameraDevice::GetLiveViewImage() {
  if (!m_bLiveView) return 0;
  // Only this thread changes the store pointer and the write position, so
  // they are read here without the lock.
  STRUCT_LIVEVIEW_MEMORY* store = m_pLiveViewMemory;
  if (store == nullptr) return 0;  // released (the connection ended): nowhere to put a frame
  const DWORD headerLength = GetLiveViewImageOffset();
  if (headerLength < sizeof(DWORD)) return 0;  // no room for the length word in front of the picture

  // The slot being written is never the one latest names, so the object is
  // received straight into it; a failed or rejected fetch leaves latest alone.
  BYTE* slot = store->pWrite;
  const UINT capacity = std::min<UINT>(m_nLiveViewBufferSize, store->dwSlotSize);
  UINT received = 0;
  WORD responseCode = 0;
  if (!ExecutePtpCommandInData(PTP_OC_GET_LIVE_VIEW_IMAGE, nullptr, 0, slot, capacity, &received, &responseCode)) {
    return 0;
  }
  // A short object reads as if the rest of the buffer were zero (the slot
  // still holds an older frame): the display information and the start test
  // see zeros beyond what arrived.
  lumacord::device::ClearBehindLiveViewObject(slot, store->dwSlotSize, received, headerLength);

  SetLiveViewDispInfo(slot);

  DWORD length = 0;
  if (!lumacord::device::LiveViewPictureLength(slot, received, headerLength, length)) return 0;

  SetFrameLength(slot, headerLength, length);
  std::lock_guard<std::mutex> guard(m_liveViewLock);
  store->pLatest = slot;
  store->pWrite = slot + store->dwSlotSize;
  if (store->pWrite >= store->pBase + store->dwTotalSize) store->pWrite = store->pBase;
  return 1;
}

void CameraDevice::SetLiveViewDispInfo(const BYTE* liveViewObject) {
  std::memcpy(&m_liveViewDispInfo, liveViewObject, sizeof(m_liveViewDispInfo));
}

// --- The frame store -------------------------------------------------------------

int CameraDevice::CreateLiveViewMemory() {
  ReleaseLiveViewMemory();
  auto* store = new (std::nothrow) STRUCT_LIVEVIEW_MEMORY{};
  if (store == nullptr) return 0;
  store->pBase = static_cast<BYTE*>(std::calloc(LIVEVIEW_TOTAL_SIZE, 1));
  if (store->pBase == nullptr) {
    delete store;
    return 0;
  }
  store->dwSlotSize = LIVEVIEW_SLOT_SIZE;
  store->dwSlotCount = LIVEVIEW_SLOT_COUNT;
  store->dwTotalSize = LIVEVIEW_TOTAL_SIZE;
  store->pWrite = store->pBase;
  store->pLatest = nullptr;
  std::lock_guard<std::mutex> guard(m_liveViewLock);
  m_pLiveViewMemory = store;
  return 1;
}

void CameraDevice::ReleaseLiveViewMemory() {
  STRUCT_LIVEVIEW_MEMORY* store;
  {
    // Once the store is detached no reader can reach it.
    std::lock_guard<std::mutex> guard(m_liveViewLock);
    store = m_pLiveViewMemory;
    m_pLiveViewMemory = nullptr;
  }
  if (store == nullptr) return;
  std::free(store->pBase);
  *store = STRUCT_LIVEVIEW_MEMORY{};
  delete store;
}

BYTE* CameraDevice::GetLiveViewBuffer(DWORD* pLength) {
  std::lock_guard<std::mutex> guard(m_liveViewLock);
  DWORD length = 0;
  BYTE* frame = LatestFrame(m_pLiveViewMemory, GetLiveViewImageOffset(), &length);
  if (frame != nullptr && pLength != nullptr) *pLength = length;
  return frame;
}

BOOL CameraDevice::LatestLiveViewFrameSize(DWORD* length) {
  std::lock_guard<std::mutex> guard(m_liveViewLock);
  DWORD frameLength = 0;
  if (length == nullptr || LatestFrame(m_pLiveViewMemory, GetLiveViewImageOffset(), &frameLength) == nullptr) {
    return FALSE;
  }
  *length = frameLength;
  return TRUE;
}

BOOL CameraDevice::CopyLatestLiveViewFrame(BYTE* dst, DWORD capacity, DWORD* length) {
  std::lock_guard<std::mutex> guard(m_liveViewLock);
  DWORD frameLength = 0;
  const BYTE* frame = LatestFrame(m_pLiveViewMemory, GetLiveViewImageOffset(), &frameLength);
  if (frame == nullptr || dst == nullptr || frameLength > capacity) return FALSE;
  std::memcpy(dst, frame, frameLength);
  if (length != nullptr) *length = frameLength;
  return TRUE;
}
