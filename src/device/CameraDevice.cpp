// CameraDevice: construction, accessors, the thread's lifecycle, the command
// dispatch and the completion protocol.
#include "lumacord/CameraDevice.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/CardExchange.h"
#include "device/DeviceLifetime.h"
#include "device/DeviceRecords.h"
#include "device/PropertyChanges.h"
#include "device/PropertyExchange.h"
#include "device/TransferArrival.h"
#include "device/WpdEventCallback.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/Window.h"

namespace {

// The private message that hands the release of the connection to the device
// thread (see PostReleaseConnection).
UINT ReleaseConnectionMessage() {
  static const UINT id = RegisterWindowMessageA("CameraReleaseConnectionMessage");
  return id;
}

// Register both messages when the library is loaded.
struct RegisterMessagesAtLoad {
  RegisterMessagesAtLoad() {
    GetCameraCommandMessage();
    ReleaseConnectionMessage();
  }
} registerMessagesAtLoad;

}  // namespace

UINT GetCameraCommandMessage() {
  static const UINT id = RegisterWindowMessageA("CameraCommandMessage");
  return id;
}

CameraDevice::CameraDevice()
    : m_hCompleteEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_nErrorCode(0),
      m_hNotifyWnd(nullptr),
      m_pPropString(nullptr),
      m_nPropIntValue(0),
      m_nPropValue(0),
      m_bPropFlag(0),
      m_liveViewDispInfo{},
      m_pDevice(nullptr),
      m_pEventCallback(nullptr),
      m_pResponseParams(nullptr),
      m_nResponseParamCount(0),
      m_bLiveView(FALSE),
      m_nLiveViewBufferSize(LIVEVIEW_BUFFER_SIZE_DEFAULT),
      m_dwDownloadObjectHandle(0),
      m_pLiveViewMemory(nullptr),
      m_bAutoDownload(FALSE),
      m_nAutoDownloadMode(0),
      m_exposureInfo{},
      m_nDownloadFileType(1),
      m_nRecordingMedia(0),
      m_bConnected(FALSE),
      m_wsResponderCfg{},
      m_wsProfile{},
      m_nWsProfileIndex(0),
      m_szWsPassword{},
      m_pTransferArrival(std::make_unique<lumacord::device::TransferArrival>()),
      m_pPropertyChanges(std::make_shared<lumacord::device::PendingPropertyChanges>()),
      m_pPropertyExchange(std::make_unique<lumacord::device::PropertyExchange>()),
      m_pCardExchange(std::make_unique<lumacord::device::CardExchange>()),
      m_lifetime(std::make_shared<lumacord::device::DeviceLifetime>(this)) {}

CameraDevice::~CameraDevice() {
  // Normally ExitInstance has released everything on the device thread; an
  // object whose thread never ran releases here.
  m_lifetime->Detach(GetLatestDownloadFilePath());
  Terminate();
  ReleaseDeviceInfos();
  if (m_hCompleteEvent != nullptr) {
    CloseHandle(m_hCompleteEvent);
    m_hCompleteEvent = nullptr;
  }
}

// --- Thread lifecycle -------------------------------------------------------

BOOL CameraDevice::InitInstance() {
  CoInitialize(nullptr);
  return TRUE;
}

int CameraDevice::ExitInstance() {
  if (m_hCompleteEvent != nullptr) {
    CloseHandle(m_hCompleteEvent);
    m_hCompleteEvent = nullptr;
  }
  Terminate();
  CoUninitialize();
  const int exitCode = CWinThread::ExitInstance();
  // The last step that others may watch: the object is deleted next.
  m_lifetime->Detach(GetLatestDownloadFilePath());
  return exitCode;
}

BOOL CameraDevice::OnIdle(LONG lCount) {
  // Each poll is a unit of work of its own (CancelTransaction ends it).
  if (m_bLiveView) {
    BeginWork(0);
    GetLiveViewImage();
    EndWork();
    Sleep(CAMERA_IDLE_POLL_PAUSE_MS);
    return TRUE;
  }
  if (m_nRecordingMedia == 1 && m_bConnected) {
    BeginWork(0);
    GetCaptureImagesFromSdRam();
    EndWork();
    Sleep(CAMERA_IDLE_POLL_PAUSE_MS);
    return TRUE;
  }
  return CWinThread::OnIdle(lCount);
}

BOOL CameraDevice::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->hwnd == nullptr && pMsg->message == ReleaseConnectionMessage()) {
    // The release of a removed camera's connection. A camera plugged in
    // again may have been connected anew since the removal was noticed: that
    // connection stays.
    const bool reconnectedSinceRemoval =
        m_nConnectionsAtRemoval != 0 && m_nConnectionsMade != m_nConnectionsAtRemoval;
    if (!reconnectedSinceRemoval) Terminate();
    return TRUE;
  }
  if (pMsg->hwnd != nullptr || pMsg->message != GetCameraCommandMessage()) {
    return CWinThread::PreTranslateMessage(pMsg);
  }
  // The event sink's notices (an object-added or removal notice posted
  // without a ticket) are not commands anyone waits for. They leave the
  // error code alone: it belongs to the command that ran before them, whose
  // caller may be reading it right now.
  const bool sinkNotice = pMsg->extraInfo == 0 && (pMsg->wParam == CMD_OBJECT_ADDED || pMsg->wParam == CMD_DISCONNECT ||
                                                   pMsg->wParam == CMD_DEVICE_PROP_CHANGED);
  BeginWork(pMsg->extraInfo);
  ResetFailure();
  if (sinkNotice) {
    if (pMsg->wParam == CMD_DISCONNECT) {
      RunDisconnect();
      RunReconnectAfterRemoval();
    } else if (pMsg->wParam == CMD_DEVICE_PROP_CHANGED) {
      RunDevicePropChanged(pMsg->lParam);
    } else {
      // Taken before the camera is asked: an object added from now on is
      // not surely in this collection, and posts another.
      const unsigned events = m_pObjectsAdded->exchange(0);
      RunObjectAdded(pMsg->lParam, events > 0 ? events : 1);
    }
  } else {
    m_nErrorCode = 0;
    PublishFailure();
    DispatchCommand(pMsg->wParam, pMsg->lParam);
    PublishFailure();
  }
  EndWork();
  SetCompleteEvent();
  CompleteTicket(pMsg->extraInfo);
  return CWinThread::PreTranslateMessage(pMsg);
}

// --- Dispatch ---------------------------------------------------------------

void CameraDevice::DispatchCommand(WPARAM command, LPARAM lParam) {
  const DWORD errorCode = CameraCommandErrorCode(command);
  // A failing operation leaves the command's code, and the step that made it
  // fail stays the command's failure.
  auto check = [&](int result) {
    if (result) return;
    m_nErrorCode = errorCode;
    LatchFailure();
  };
  switch (command) {
    case CMD_CONNECT:
      RunConnect();
      break;
    case CMD_TAKE_PICTURE:
      // Reads as an error while the capture runs.
      m_nErrorCode = errorCode;
      if (TakePictureInMedia()) m_nErrorCode = 0;
      break;
    case CMD_LIVE_VIEW:
      check(StartLiveView((lParam & 0xFFFF) == 1 ? 1 : 0));
      break;
    case CMD_GET_CAPTURED_IMAGES:
      check(GetLatestTakeCaptureImages(static_cast<DWORD>(lParam)));
      break;
    case CMD_GET_IMAGE_COMMENT:
      check(GetImageComment());
      break;
    case CMD_DOWNLOAD_LATEST_IMAGE:
      check(DownloadLatestImage(static_cast<int>(lParam)));
      break;
    case CMD_DOWNLOAD_SELECTED_IMAGE:
      check(DownloadImage(GetDownloadObjectHandle(), static_cast<int>(lParam)));
      break;
    case CMD_SET_CAMERA_MODE:
      check(SetCameraMode(static_cast<int>(lParam)));
      break;
    case CMD_GET_EXPOSURE_INFO:
      check(GetExposureInfo());
      break;
    case CMD_GET_EXPOSURES_REMAINING: {
      int remaining = 0;
      check(GetExposuresRemaining(remaining));
      m_nPropIntValue = remaining;
      // The storage refresh's failure is the one the code names.
      if (!GetStorageInfo()) {
        m_nErrorCode = CameraCommandErrorCode(CMD_GET_STORAGE_INFO);
        LatchFailure(true);
      }
      break;
    }
    case CMD_GET_STORAGE_INFO:
      check(GetStorageInfo());
      break;
    case CMD_GET_BATTERY_STATUS: {
      BYTE level = 255;
      int externalPower = 0;
      check(GetBatteryStatus(level, externalPower));
      m_nPropValue = level;
      m_bPropFlag = externalPower;
      break;
    }
    case CMD_SET_RECORDING_MEDIA:
      if (SetRecordingMedia(static_cast<int>(lParam))) {
        m_nRecordingMedia = static_cast<int>(lParam);
      } else {
        check(0);
      }
      break;
    case CMD_DISCONNECT:
      RunDisconnect();
      break;
    case CMD_OBJECT_ADDED:
      check(RunObjectAdded(lParam));
      break;
    case CMD_INQUIRE_SRF_ENABLE:
      check(InquireSRFEnable());
      break;
    case CMD_WS_AUTHENTICATE:
      check(WsAuthenticate(m_szWsPassword));
      break;
    case CMD_WS_RESET_PASSWORD:
      check(WsResetPassword());
      break;
    case CMD_WS_GET_RESPONDER_CFG:
      check(WsGetResponderCfg());
      break;
    case CMD_WS_GET_PROFILE:
      check(WsGetProfile(static_cast<DWORD>(lParam)));
      break;
    case CMD_WS_SET_PROFILE:
      check(WsSetProfile(m_bWsTargetProfileMissing ? nullptr : &m_wsProfile, m_nWsProfileIndex,
                         static_cast<DWORD>(lParam)));
      break;
    case CMD_WS_DELETE_PROFILE:
      check(WsDeleteProfile(m_nWsProfileIndex));
      break;
    case CMD_WS_SET_PROFILE_MODE:
      check(WsSetProfileMode(static_cast<DWORD>(lParam)));
      break;
    default:
      // A settings command (PropertyDescriptors.cpp), a card command
      // (CardObjects.cpp), or no command at all: then nothing runs, the code
      // stays 0, completion follows.
      if (!DispatchSettingsCommand(command, lParam)) DispatchCardCommand(command, lParam);
      break;
  }
}

void CameraDevice::RunDisconnect() {
  m_bConnected = FALSE;
  // Live view ran on the connection that is gone; the camera it comes back
  // as has it off. No frame of the old connection is handed out after this.
  m_bLiveView = FALSE;
  ReleaseLiveViewMemory();
  m_nConnectionsAtRemoval = m_nConnectionsMade;
  Stop();
  PostMessageX(WM_CAMERA_NOTIFY, NOTIFY_DISCONNECTED, static_cast<LPARAM>(m_nThreadID));
}

int CameraDevice::RunObjectAdded(LPARAM lParam, unsigned announcements) {
  const int collected = GetLatestTakeCaptureImages(static_cast<DWORD>(lParam));
  // What failed is the collection's, not the download's that follows.
  if (!collected) LatchFailure();
  BOOL autoDownload;
  int mode;
  {
    std::lock_guard<std::mutex> guard(m_downloadLock);
    autoDownload = m_bAutoDownload;
    mode = m_nAutoDownloadMode;
  }
  // Each notice names a file of its own (the two of a RAW+JPEG shot, say),
  // in the order they were written; one with no file of its own names the
  // latest download, whatever wrote it.
  std::vector<CString> downloads;
  if (autoDownload) {
    m_pNewDownloads = &downloads;
    DownloadLatestImage(mode);
    m_pNewDownloads = nullptr;
  }
  for (unsigned i = 0; i < announcements; ++i) {
    m_lifetime->QueueAnnouncedPath(i < downloads.size() ? downloads[i] : GetLatestDownloadFilePath());
    if (!PostMessageX(WM_CAMERA_NOTIFY, NOTIFY_IMAGE_ADDED, static_cast<LPARAM>(m_nThreadID))) {
      m_lifetime->DropLastAnnouncedPath();
    }
  }
  return collected;
}

BOOL CameraDevice::PostMessageX(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hNotifyWnd == nullptr || !IsWindow(m_hNotifyWnd)) return FALSE;
  PostMessageA(m_hNotifyWnd, message, wParam, lParam);
  return TRUE;
}

// --- Completion -------------------------------------------------------------

BOOL CameraDevice::PostCommandMessage(WPARAM command, LPARAM lParam, ULONGLONG* pTicket) {
  CameraDevice* self = this;
  ULONGLONG ticket = 0;
  PostCommandMessages(&self, 1, command, lParam, &ticket);
  if (pTicket != nullptr) *pTicket = ticket;
  return ticket != 0 ? TRUE : FALSE;
}

size_t CameraDevice::PostCommandMessages(CameraDevice* const* devices, size_t count, WPARAM command, LPARAM lParam,
                                         ULONGLONG* tickets) {
  std::vector<lumacord::platform::ThreadPost> posts(count);
  for (size_t i = 0; i < count; ++i) {
    CameraDevice& device = *devices[i];
    {
      // Pending before it is queued: the command may complete before the
      // post returns.
      std::lock_guard<std::mutex> guard(device.m_ticketLock);
      tickets[i] = device.m_nextTicket++;
      device.m_pendingTickets.insert(tickets[i]);
    }
    posts[i] = {device.m_nThreadID, GetCameraCommandMessage(), command, lParam, static_cast<uintptr_t>(tickets[i])};
  }
  std::vector<BOOL> posted(count, FALSE);
  const size_t queued = lumacord::platform::PostThreadMessagesTogether(posts.data(), count, posted.data());
  for (size_t i = 0; i < count; ++i) {
    if (posted[i]) continue;
    std::lock_guard<std::mutex> guard(devices[i]->m_ticketLock);
    devices[i]->m_pendingTickets.erase(tickets[i]);
    tickets[i] = 0;
  }
  return queued;
}

DWORD CameraDevice::WaitForCommand(ULONGLONG ticket, DWORD timeoutMs) {
  if (ticket == 0) return WAIT_FAILED;
  const auto deadline = lumacord::platform::Clock::WaitDeadline(timeoutMs);
  std::unique_lock<std::mutex> lock(m_ticketLock);
  const bool done =
      m_ticketDone.wait_until(lock, deadline, [&] { return m_pendingTickets.count(ticket) == 0; });
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void CameraDevice::CompleteTicket(ULONGLONG ticket) {
  if (ticket == 0) return;
  {
    std::lock_guard<std::mutex> guard(m_ticketLock);
    m_pendingTickets.erase(ticket);
    m_cancelledTickets.erase(ticket);
  }
  m_ticketDone.notify_all();
}

BOOL CameraDevice::PostReleaseConnection() {
  return PostThreadMessageA(m_nThreadID, ReleaseConnectionMessage(), 0, 0);
}

// --- Accessors --------------------------------------------------------------

int CameraDevice::IsTargetCamera(LPCSTR) { return 0; }
int CameraDevice::GetSlotNumber() { return 2; }
DWORD CameraDevice::GetAbility() { return 0; }
int CameraDevice::Stop() { return 0; }
DWORD CameraDevice::GetLiveViewImageOffset() { return LIVEVIEW_HEADER_SIZE; }
void CameraDevice::WriteLog(const char*, int) {}

void CameraDevice::SetDeviceID(LPCSTR deviceId) { m_strDeviceID = deviceId; }
void CameraDevice::SetModelName(LPCSTR modelName) { m_strModelName = modelName; }
void CameraDevice::SetDeviceName(LPCSTR deviceName) { m_strDeviceName = deviceName; }
CString CameraDevice::GetDeviceID() { return m_strDeviceID; }
CString CameraDevice::GetModelName() { return m_strModelName; }
CString CameraDevice::GetDeviceName() { return m_strDeviceName; }
char* CameraDevice::GetPropString() { return m_pPropString; }
int CameraDevice::GetPropIntValue() { return m_nPropIntValue; }
int CameraDevice::GetPropValue() { return m_nPropValue; }
int CameraDevice::GetPropFlag() { return m_bPropFlag; }
HANDLE CameraDevice::GetCompleteEvent() { return m_hCompleteEvent; }
void CameraDevice::ResetCompleteEvent() { ResetEvent(m_hCompleteEvent); }
void CameraDevice::SetCompleteEvent() { SetEvent(m_hCompleteEvent); }
BOOL CameraDevice::IsError() { return m_nErrorCode != 0 ? TRUE : FALSE; }
DWORD CameraDevice::GetErrorCode() { return m_nErrorCode; }
BOOL CameraDevice::IsConnected() { return m_bConnected; }
BOOL CameraDevice::IsLiveViewRunning() { return m_bLiveView; }
BOOL CameraDevice::TakeReconnectedByItself() { return m_bReconnectedByItself.exchange(false) ? TRUE : FALSE; }
std::shared_ptr<lumacord::device::DeviceLifetime> CameraDevice::GetLifetime() { return m_lifetime; }
void CameraDevice::SetHwnd(HWND hWnd) { m_hNotifyWnd = hWnd; }
HWND CameraDevice::GetHandle() { return m_hNotifyWnd; }
CPtrArray& CameraDevice::GetStorageInfoArray() { return m_arrStorageInfos; }
CDWordArray& CameraDevice::GetStorageIdArray() { return m_arrStorageIDs; }
CDWordArray& CameraDevice::GetObjectHandles() { return m_arrObjectHandles; }
_STRUCT_EXPOSURE_INFO* CameraDevice::GetExposureInfoData() { return &m_exposureInfo; }

void CameraDevice::CopyObjectHandles(CDWordArray& out) {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  out.Copy(m_arrObjectHandles);
}

void CameraDevice::SetDownloadObjectHandle(DWORD objectHandle) {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_dwDownloadObjectHandle = objectHandle;
}

DWORD CameraDevice::GetDownloadObjectHandle() {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  return m_dwDownloadObjectHandle;
}

void CameraDevice::SetDownloadFileType(int fileType) {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  m_nDownloadFileType = fileType;
}

int CameraDevice::GetDownloadFileType() {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  return m_nDownloadFileType;
}

CString CameraDevice::GetLatestDownloadFilePath() {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  return m_strLatestDownloadFilePath;
}

void CameraDevice::SetWsPassword(char* password) {
  std::memset(m_szWsPassword, 0, sizeof(m_szWsPassword));
  m_bWsPasswordRefused = TRUE;
  if (password == nullptr) return;
  const size_t length = std::strlen(password);
  if (length >= sizeof(m_szWsPassword)) return;
  std::memcpy(m_szWsPassword, password, length);
  m_bWsPasswordRefused = FALSE;
}

STRUCT_WS_PROFILE* CameraDevice::GetWsLatestProfile() { return &m_wsProfile; }

void CameraDevice::SetWsTargetProfile(STRUCT_WS_PROFILE* profile) {
  m_bWsTargetProfileMissing = profile == nullptr ? TRUE : FALSE;
  if (profile != nullptr) std::memcpy(&m_wsProfile, profile, sizeof(m_wsProfile));
}

void CameraDevice::SetWsProfileIndex(DWORD index) { m_nWsProfileIndex = index; }
STRUCT_WS_RESPONDER_CFG* CameraDevice::GetWsResponderCfg() { return &m_wsResponderCfg; }
