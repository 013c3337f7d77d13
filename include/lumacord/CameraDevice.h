/// \file
/// CameraDevice: one camera, served by its own worker thread.
///
/// A CameraDevice is at once the camera's state and a thread with a
/// first-in-first-out message queue. Everything that talks to the camera runs
/// on that thread: the commands posted to it as "CameraCommandMessage"
/// (wParam = command code, lParam = argument) and, while its queue is empty,
/// the idle polling of live-view frames or of pictures held in camera memory.
///
/// Threads:
///   - the device thread runs every operation (the protected members below);
///   - the manager's (host) thread writes a command's inputs through the
///     accessors, posts the command, waits for its completion and reads the
///     results back (PostCommandMessage / WaitForCommand, or the completion
///     event);
///   - the event sink, on a transport thread, posts CMD_OBJECT_ADDED and
///     CMD_DISCONNECT;
///   - any thread may end the device thread's work (CancelTransaction) and
///     read why the last command failed (GetLastFailure and its companions).
/// The object belongs to its thread: with m_bAutoDelete (the manager sets it)
/// it deletes itself when the thread ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "lumacord/CLogFile.h"
#include "lumacord/CameraTypes.h"
#include "lumacord/Export.h"
#include "lumacord/platform/Collections.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Time.h"
#include "lumacord/platform/Types.h"

class IPortableDevice;
class WpdEventCallback;
namespace lumacord::device {
class DeviceLifetime;
class PendingPropertyChanges;
struct PropertyExchange;
struct CardExchange;
class TransferArrival;
}
struct _STRUCT_OBJECTINFO_IMAGE;
/// An object's ObjectInfo as the library decodes it (internal record).
typedef _STRUCT_OBJECTINFO_IMAGE STRUCT_OBJECTINFO_IMAGE;
/// The largest live-view frame (JPEG bytes, without the camera's header)
/// that CameraManager::GetLiveViewImageData hands out: a buffer of this size always takes
/// the newest frame.
constexpr UINT CAMERA_LIVEVIEW_FRAME_MAX_BYTES = 921288;

struct _STRUCT_LIVEVIEW_MEMORY;
/// The live-view frame store (internal record).
typedef _STRUCT_LIVEVIEW_MEMORY STRUCT_LIVEVIEW_MEMORY;

///@{
/// Command codes (wParam of "CameraCommandMessage").
constexpr WPARAM CMD_CONNECT = 0;
constexpr WPARAM CMD_TAKE_PICTURE = 1;
constexpr WPARAM CMD_LIVE_VIEW = 3;
constexpr WPARAM CMD_GET_CAPTURED_IMAGES = 4;
constexpr WPARAM CMD_GET_IMAGE_COMMENT = 5;
constexpr WPARAM CMD_DOWNLOAD_LATEST_IMAGE = 6;
constexpr WPARAM CMD_DOWNLOAD_SELECTED_IMAGE = 7;
constexpr WPARAM CMD_SET_CAMERA_MODE = 8;
constexpr WPARAM CMD_GET_EXPOSURE_INFO = 9;
constexpr WPARAM CMD_GET_EXPOSURES_REMAINING = 10;
constexpr WPARAM CMD_GET_STORAGE_INFO = 11;
constexpr WPARAM CMD_GET_BATTERY_STATUS = 12;
constexpr WPARAM CMD_SET_RECORDING_MEDIA = 13;
constexpr WPARAM CMD_DISCONNECT = 0x1001;
constexpr WPARAM CMD_OBJECT_ADDED = 0x1002;
constexpr WPARAM CMD_INQUIRE_SRF_ENABLE = 0x944B;
constexpr WPARAM CMD_WS_AUTHENTICATE = 0xF0A0;
constexpr WPARAM CMD_WS_RESET_PASSWORD = 0xF0A2;
constexpr WPARAM CMD_WS_GET_RESPONDER_CFG = 0xF0A3;
constexpr WPARAM CMD_WS_GET_PROFILE = 0xF0A5;
constexpr WPARAM CMD_WS_SET_PROFILE = 0xF0A6;
constexpr WPARAM CMD_WS_DELETE_PROFILE = 0xF0A7;
constexpr WPARAM CMD_WS_SET_PROFILE_MODE = 0xF0A8;
///@}

///@{
/// Commands beyond the table above: the camera's settings (its ISO 15740
/// device properties). They are posted and completed like the others, take
/// the property code in lParam (where they name one) and fail with the error
/// code of the same rule (0x1100F, 0x11013, 0x11014, 0x11015).
///   CMD_GET_DEVICE_PROPERTIES_SUPPORTED  DeviceInfo's DevicePropertiesSupported
///   CMD_GET_DEVICE_PROP_DESC             GetDevicePropDesc (0x1014)
///   CMD_GET_DEVICE_PROP_VALUE            GetDevicePropValue (0x1015)
///   CMD_SET_DEVICE_PROP_VALUE            SetDevicePropValue (0x1016), checked first
/// CMD_DEVICE_PROP_CHANGED is the event sink's notice that the camera
/// reported DevicePropChanged (0x4006), like CMD_OBJECT_ADDED; the device
/// posts NOTIFY_DEVICE_PROP_CHANGED for each property the camera named.
constexpr WPARAM CMD_DEVICE_PROP_CHANGED = 0x1003;
constexpr WPARAM CMD_GET_DEVICE_PROPERTIES_SUPPORTED = 0x1010;
constexpr WPARAM CMD_GET_DEVICE_PROP_DESC = 0x1014;
constexpr WPARAM CMD_GET_DEVICE_PROP_VALUE = 0x1015;
constexpr WPARAM CMD_SET_DEVICE_PROP_VALUE = 0x1016;
///@}

///@{
/// Commands beyond the table above: the camera's cards (lumacord/
/// CameraObjects.h). Posted and completed like the others, with their inputs
/// and results in the device's card exchange (and the object handle in
/// lParam where they name one), failing with the error code of the same
/// rule (0x11003, 0x11006, 0x11007, 0x11008, 0x11009, 0x1100A, 0x11011).
///   CMD_GET_STORAGE_IDS        GetStorageIDs (0x1004), then GetStorageInfo
///                              (0x1005) of each storage
///   CMD_GET_OBJECT_HANDLES     GetObjectHandles (0x1007): storage, format, parent
///   CMD_GET_OBJECT_INFO        GetObjectInfo (0x1008) of each handle given
///   CMD_GET_OBJECT             an object into a folder, as the download of
///                              CMD_DOWNLOAD_SELECTED_IMAGE (lParam: delete after)
///   CMD_GET_THUMB              GetThumb (0x100A)
///   CMD_DELETE_OBJECT          DeleteObject (0x100B)
///   CMD_SET_OBJECT_PROTECTION  SetObjectProtection (0x1012)
constexpr WPARAM CMD_GET_STORAGE_IDS = 0x1004;
constexpr WPARAM CMD_GET_OBJECT_HANDLES = 0x1007;
constexpr WPARAM CMD_GET_OBJECT_INFO = 0x1008;
constexpr WPARAM CMD_GET_OBJECT = 0x1009;
constexpr WPARAM CMD_GET_THUMB = 0x100A;
constexpr WPARAM CMD_DELETE_OBJECT = 0x100B;
constexpr WPARAM CMD_SET_OBJECT_PROTECTION = 0x1012;
///@}

/// Error code of a failed CMD_CONNECT; every other command fails with
/// 0x10000 + its code - 1 (CMD_OBJECT_ADDED with CMD_GET_CAPTURED_IMAGES's).
constexpr DWORD CAMERA_ERROR_CONNECT = 0xFFFF;
/// The error code a failed command leaves: CAMERA_ERROR_CONNECT for
/// CMD_CONNECT, that of CMD_GET_CAPTURED_IMAGES for CMD_OBJECT_ADDED, and
/// 0x10000 + command - 1 for every other command.
constexpr DWORD CameraCommandErrorCode(WPARAM command) {
  return command == CMD_CONNECT         ? CAMERA_ERROR_CONNECT
         : command == CMD_OBJECT_ADDED ? 0x10000u + static_cast<DWORD>(CMD_GET_CAPTURED_IMAGES) - 1u
                                       : 0x10000u + static_cast<DWORD>(command) - 1u;
}

/// Notification posted to the device's window: wParam one of the NOTIFY_
/// codes, lParam the posting device thread's ID.
constexpr UINT WM_CAMERA_NOTIFY = 2136;  ///< 0x858
constexpr WPARAM NOTIFY_CONNECTED = 0x10000;     ///< the camera connected
constexpr WPARAM NOTIFY_DISCONNECTED = 0x20000;  ///< the camera was removed or its link lost
constexpr WPARAM NOTIFY_IMAGE_ADDED = 0x30000;   ///< a new picture was collected (and downloaded when automatic)
/// The camera reported that a property changed (its dial turned, say): wParam
/// is NOTIFY_DEVICE_PROP_CHANGED | the property code (low 16 bits).
constexpr WPARAM NOTIFY_DEVICE_PROP_CHANGED = 0x40000;

/// The registered message ID of "CameraCommandMessage" (registered when the
/// library is loaded; the same value in the whole process).
LUMACORD_API UINT GetCameraCommandMessage();

///@{
/// Attempts and pauses of the connection procedure.
constexpr int CAMERA_CONNECT_ATTEMPTS = 5;
constexpr DWORD CAMERA_CONNECT_RETRY_PAUSE_MS = 1000;
///@}
/// The idle polls (live view, camera memory) pause this long between two polls.
constexpr DWORD CAMERA_IDLE_POLL_PAUSE_MS = 35;
/// WaitForDeviceBusy polls the camera's readiness this often ...
constexpr DWORD CAMERA_BUSY_POLL_PAUSE_MS = 50;
/// ... and gives up (fails) once the camera has reported itself busy for this
/// long in total, counted in the requested pauses (2 minutes).
constexpr DWORD CAMERA_BUSY_WAIT_LIMIT_MS = 120000;
/// One event polling asks for at most this many event lists that carry
/// entries (each holds up to 170): a camera that keeps handing out events
/// cannot hold the device thread. Entries it has not handed out by then wait
/// in the camera for the next polling.
constexpr size_t CAMERA_EVENT_LIST_POLL_LIMIT = 64;

/// What made a command fail, beside its error code (CameraDevice::
/// GetLastFailure): the step of the command that failed, or none.
/// The command failed on its own terms: no exchange or file step failed
/// (nothing new to collect, an input refused, a missing ability, an answer
/// that could not be used), or the command succeeded.
constexpr int CAMERA_FAILURE_NONE = 0;
/// The camera answered a transaction with a response code other than OK
/// (GetLastResponseCode).
constexpr int CAMERA_FAILURE_RESPONSE = 1;
/// A transaction ended without the camera's answer: the link failed or
/// stalled, the camera was removed, or the layer refused the data it sent.
constexpr int CAMERA_FAILURE_NO_RESPONSE = 2;
/// A step on the download file failed (creating, writing, closing or
/// syncing it) with the system error GetLastSystemError. (A rename that
/// fails is no failure: the data stays under the temporary name.)
constexpr int CAMERA_FAILURE_FILE = 3;
/// CancelTransaction ended the command.
constexpr int CAMERA_FAILURE_CANCELLED = 4;
/// CMD_SET_DEVICE_PROP_VALUE: the camera's description says the property
/// cannot be set now (read-only, or not in the current exposure program);
/// nothing was sent.
constexpr int CAMERA_FAILURE_READ_ONLY = 5;
/// CMD_SET_DEVICE_PROP_VALUE: the value is not one the camera's description
/// allows (another data type, outside the range or its step, not in the
/// enumeration, or text that is no value of the property); nothing was sent.
constexpr int CAMERA_FAILURE_VALUE_REFUSED = 6;

/// One camera and the worker thread that serves it (see the file's
/// description for which thread may call what). A model class derives from
/// it and overrides IsTargetCamera and the few operations where its camera
/// differs.
class LUMACORD_API CameraDevice : public CWinThread {
  DECLARE_DYNCREATE(CameraDevice)

 public:
  /// A device with no camera yet: the manager names it (SetDeviceID,
  /// SetModelName, SetDeviceName, SetHwnd) and starts its thread. Any thread.
  CameraDevice();
  /// Runs when the thread deletes the object (auto-delete) or its owner does;
  /// the connection was released by ExitInstance.
  ~CameraDevice() override;

  /// Device thread, once: enters the COM apartment; TRUE (the loop runs).
  BOOL InitInstance() override;
  /// Device thread: takes the command messages ("CameraCommandMessage") and
  /// the release of a removed camera's connection out of the loop and runs
  /// them; TRUE for those, the base class's answer for anything else.
  BOOL PreTranslateMessage(MSG* pMsg) override;
  /// Device thread, while the queue is empty: one poll of the newest
  /// live-view frame while live view runs, or of pictures held in camera
  /// memory while the recording medium is the camera's memory, each followed
  /// by a pause of CAMERA_IDLE_POLL_PAUSE_MS; TRUE while either polls.
  BOOL OnIdle(LONG lCount) override;
  /// Device thread, once at the end: closes the completion event, releases
  /// the connection (Terminate) and leaves the apartment. Returns the exit code.
  int ExitInstance() override;

  /// TRUE (1) when this model class serves a camera whose model string is
  /// `modelName` (already normalised by the manager). The base class accepts
  /// none; each model class overrides it. Any thread.
  virtual int IsTargetCamera(LPCSTR modelName);
  /// The number of card slots the camera has (2 unless a model says
  /// otherwise); below 2 the slot queries report nothing. Any thread.
  virtual int GetSlotNumber();
  /// The camera's device ID (the key of the manager's map). Set once by the
  /// manager before the thread starts.
  virtual void SetDeviceID(LPCSTR deviceId);
  /// The camera's model string as found. Set once before the thread starts.
  virtual void SetModelName(LPCSTR modelName);
  /// The camera's friendly name as found. Set once before the thread starts.
  virtual void SetDeviceName(LPCSTR deviceName);
  /// The device ID given with SetDeviceID.
  virtual CString GetDeviceID();
  /// TRUE while a connection is open and its event sink reports the camera
  /// attached. Any thread (asked under the sink's lock).
  virtual BOOL IsConnect();
  /// The model string given with SetModelName.
  virtual CString GetModelName();
  /// The friendly name given with SetDeviceName.
  virtual CString GetDeviceName();
  /// The text result of CMD_GET_IMAGE_COMMENT (owned by the device, NULL
  /// before one succeeded); read it after the command completed.
  virtual char* GetPropString();
  /// The result of CMD_GET_EXPOSURES_REMAINING; read after completion.
  virtual int GetPropIntValue();
  /// The battery level CMD_GET_BATTERY_STATUS read; read after completion.
  virtual int GetPropValue();
  /// 1 when CMD_GET_BATTERY_STATUS found external power, else 0.
  virtual int GetPropFlag();
  /// The manual-reset event set as every command completes (the device
  /// owns it; closed when the thread ends). Prefer WaitForCommand, which
  /// waits for one command exactly.
  virtual HANDLE GetCompleteEvent();
  /// Resets the completion event. Any thread.
  virtual void ResetCompleteEvent();
  /// Sets the completion event. Any thread.
  virtual void SetCompleteEvent();
  /// TRUE when the last command left a non-zero error code. Any thread.
  virtual BOOL IsError();
  /// The download folder: outputDir when it names an existing folder (a
  /// trailing '/' is added), 1; otherwise the folder is cleared, 0. Any
  /// thread (a download running meanwhile sees the old or the new folder).
  virtual int SetOutputDir(LPCSTR outputDir);
  /// The object CMD_DOWNLOAD_SELECTED_IMAGE downloads. Any thread.
  virtual void SetDownloadObjectHandle(DWORD objectHandle);
  /// The object set with SetDownloadObjectHandle. Any thread.
  virtual DWORD GetDownloadObjectHandle();
  /// The newest live-view frame's JPEG bytes inside the frame store (and
  /// *pLength its length), or NULL when there is none. The pointer is only
  /// safe on the device thread; other threads use CopyLatestLiveViewFrame.
  virtual BYTE* GetLiveViewBuffer(DWORD* pLength);
  /// The window that receives WM_CAMERA_NOTIFY (the manager's hidden
  /// window). Set before the thread starts.
  virtual void SetHwnd(HWND hWnd);
  /// The StorageInfo records CMD_GET_STORAGE_INFO read (the device owns
  /// them); read after completion.
  virtual CPtrArray& GetStorageInfoArray();
  /// The storage IDs CMD_GET_STORAGE_INFO read; read after completion.
  virtual CDWordArray& GetStorageIdArray();
  /// How downloads name their files: non-zero (the default, 1) for a name
  /// made of the UTC time of the download, 0 for the camera's own file name
  /// made safe. Any thread.
  virtual void SetDownloadFileType(int fileType);
  /// The value given with SetDownloadFileType. Any thread.
  virtual int GetDownloadFileType();
  /// Turns automatic download on: each new picture goes into outputDir (as
  /// SetOutputDir), deleted from the camera afterwards when deleteAfter is
  /// non-zero. Any thread.
  virtual void SetAutoDownload(LPCSTR outputDir, int deleteAfter);
  /// Turns automatic download off (whatever `mode` is). Any thread.
  virtual void SetAutoDownloadMode(int mode);
  /// The path of the file the latest download wrote (empty before one).
  /// Any thread.
  virtual CString GetLatestDownloadFilePath();
  /// Device thread: reads the ISO sensitivity into isoValue; 1 on success,
  /// 0 (isoValue untouched) when the camera reports neither of its ISO
  /// properties. Models with another ISO property override it.
  virtual int GetISO(DWORD& isoValue);
  /// Device thread: releases the connection, its event sink, the live-view
  /// store and the results held for the host. Safe to repeat.
  virtual void Terminate();
  /// The model's ability bits (0x10, 0x20, 0x40: the wireless profile
  /// operations); 0 for the base class, which then refuses them. Any thread.
  virtual DWORD GetAbility();
  /// Nothing to stop in the base class; returns 0. Any thread.
  virtual int Stop();

 protected:
  /// \cond LUMACORD_INTERNAL
  // The operations, one per camera exchange, on the device thread. A model
  // class overrides the few where its camera differs (see the page on
  // adding a camera model); the rest are the library's own and are left
  // out of the reference.
  virtual BOOL Connect(LPCSTR deviceId);
  virtual BOOL PostMessageX(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL RegistWpdEvent(LPCSTR deviceId);
  virtual int TakePictureInMedia();
  virtual BOOL ExecutePtpCommandNoData(WORD opCode, UINT* params, int paramCount, WORD* responseCode);
  virtual BOOL ExecutePtpCommandInData(WORD opCode, UINT* params, int paramCount, BYTE* buffer, UINT capacity,
                                       UINT* receivedSize, WORD* responseCode);
  virtual BOOL ExecutePtpCommandOutData(WORD opCode, UINT* params, int paramCount, const BYTE* data, UINT size,
                                        BYTE* unusedBuffer, UINT unusedSize, WORD* responseCode);
  virtual void ClearResponseParameters();
  virtual int StartLiveView(int start);
  virtual BOOL WaitForDeviceBusy();
  virtual BOOL DeviceReady(WORD* responseCode);
  virtual void AllocPropString(int size);
  virtual int SetExtendPropDWordValue(WORD propCode, DWORD value);
  virtual int SetExtendPropByteValue(WORD propCode, BYTE value);
  virtual int GetExtendPropStringValue(WORD propCode, int size);
  virtual int GetExtendPropByteValue(WORD propCode, BYTE& value);
  virtual int SetExtendPropWordValue(WORD propCode, WORD value);
  virtual int GetExtendPropDWordValue(WORD propCode, DWORD& value);
  virtual int GetExtendPropWordValue(WORD propCode, WORD& value);
  virtual int GetLatestTakeCaptureImages(DWORD mode);
  virtual int GetObjectHandlesFromEvents(CDWordArray& handles, DWORD maxCount);
  virtual int IsBackupSave();
  virtual int GetSlotInfo(DWORD& slotInfo);
  virtual int GetObjectInfo(DWORD objectHandle, STRUCT_OBJECTINFO_IMAGE& info, CString& fileName,
                            SYSTEMTIME& captureTime);
  virtual LPCSTR GetFileExt(WORD objectFormat);
  virtual int GetLiveViewImage();
  virtual void SetLiveViewDispInfo(const BYTE* liveViewObject);
  virtual DWORD GetLiveViewImageOffset();
  virtual int GetImageComment();
  virtual int IsExistDirectory(LPCSTR path);
  virtual int DownloadLatestImage(int deleteAfter);
  virtual int DownloadImage(DWORD objectHandle, int deleteAfter);
  virtual int GetLargeObject(DWORD objectHandle, DWORD size, LPCSTR filePath);
  virtual int DeleteObject(DWORD objectHandle);
  virtual int CreateLiveViewMemory();
  virtual void ReleaseLiveViewMemory();
  virtual void DeleteObjectHandle(DWORD objectHandle);
  virtual int SetCameraMode(int mode);
  virtual int GetExposureInfo();
  virtual int SetRecordingMedia(int media);
  virtual int GetCaptureImagesFromSdRam();
  virtual CString GetTempFileNameA();
  virtual int GetStorageID();
  virtual int GetStorageInfo();
  /// \endcond
  /// Device thread: reads which card slot records new pictures into slot; 1
  /// on success, 0 when the camera does not report it. Models whose cameras
  /// report no active slot override it.
  virtual int GetActiveSlot(BYTE& slot);
  /// \cond LUMACORD_INTERNAL
  virtual int GetExposuresRemaining(int& remaining);
  virtual void ReleaseDeviceInfos();
  virtual int GetBatteryStatus(BYTE& level, int& externalPower);
  virtual void WriteLog(const char* text, int level);
  virtual int WsGetResponderCfg();
  virtual int WsGetProfile(DWORD index);
  virtual int WsAuthenticate(char* password);
  virtual int WsSetProfile(STRUCT_WS_PROFILE* profile, DWORD index, DWORD insertMode);
  virtual int WsDeleteProfile(DWORD index);
  virtual int WsSetProfileMode(DWORD profileMode);
  virtual int WsResetPassword();
  virtual int InquireSRFEnable();
  /// \endcond

  /// The text encoders of the wireless datasets, for operations and model
  /// classes that build a dataset in a buffer of their own. Stateless; they
  /// write at buffer + offset and return the number of bytes written.
  /// convertAsciiStringToPTPString writes `text` (UTF-8; NULL is empty) as a
  /// PTP string and returns 2 x count + 1 (count = UTF-16 units + 1): little-
  /// endian UTF-16 with flag true, each unit's low byte moved into its high
  /// byte with flag false. It writes at most 511 bytes: text needing more than
  /// 254 units is cut to its first 254 at a character boundary.
  int convertAsciiStringToPTPString(const char* text, BYTE* buffer, WORD offset, bool flag);
  /// convertAsciiStringToAUInt8 writes `text` as a byte array (a UINT32
  /// length, then the bytes without terminator) and returns length + 4. The
  /// caller provides room for that many bytes.
  int convertAsciiStringToAUInt8(const char* text, BYTE* buffer, WORD offset);

 public:
  ///@{
  // --- Non-virtual accessors ---------------------------------------------
  /// The captured-object list. The reference is only safe to use while the
  /// device thread is not collecting or downloading (after a command's
  /// completion, with automatic download and camera-memory polling off);
  /// CopyObjectHandles is safe at any time.
  CDWordArray& GetObjectHandles();
  ///@}
  /// The record CMD_GET_EXPOSURE_INFO fills; read it after completion.
  _STRUCT_EXPOSURE_INFO* GetExposureInfoData();
  /// The window given with SetHwnd.
  HWND GetHandle();
  ///@{
  /// Stores a password of at most 127 characters. A longer one, or none
  /// (null), stores nothing usable: the stored password is wiped and marked
  /// refused, and CMD_WS_AUTHENTICATE then fails without contacting the camera.
  void SetWsPassword(char* password);
  ///@}
  /// The profile CMD_WS_GET_PROFILE read last; read after completion.
  STRUCT_WS_PROFILE* GetWsLatestProfile();
  ///@{
  /// Copies the profile CMD_WS_SET_PROFILE sends. Null stores nothing to
  /// send: the command then fails without contacting the camera (it never
  /// sends the profile the device held before) until a profile is given.
  void SetWsTargetProfile(STRUCT_WS_PROFILE* profile);
  ///@}
  /// The profile index the wireless profile commands use.
  void SetWsProfileIndex(DWORD index);
  /// The configuration CMD_WS_GET_RESPONDER_CFG read; read after completion.
  STRUCT_WS_RESPONDER_CFG* GetWsResponderCfg();

  // --- Posting a command and waiting for exactly its completion ----------
  /// Posts "CameraCommandMessage" (command, lParam) with a ticket that ties
  /// the completion to this post. Returns FALSE (and *pTicket 0) when the
  /// message could not be queued. Any thread may call it.
  BOOL PostCommandMessage(WPARAM command, LPARAM lParam, ULONGLONG* pTicket);
  /// The same post to each of `count` devices, all queued before any device
  /// thread is woken (PostThreadMessagesTogether), in array order: tickets[i]
  /// names device i's post, or is 0 when it could not be queued. Returns how
  /// many were queued. Any thread; the devices must exist during the call.
  static size_t PostCommandMessages(CameraDevice* const* devices, size_t count, WPARAM command, LPARAM lParam,
                                    ULONGLONG* tickets);
  /// Waits until the command posted with `ticket` has completed:
  /// WAIT_OBJECT_0, or WAIT_TIMEOUT after timeoutMs (platform clock). A
  /// CMD_OBJECT_ADDED or CMD_DISCONNECT completing in between does not end the
  /// wait, nor does any other command: each ticket completes on its own, in
  /// whatever order posts from several threads reached the queue. WAIT_FAILED
  /// for ticket 0; at once WAIT_OBJECT_0 for a ticket no queued command holds.
  DWORD WaitForCommand(ULONGLONG ticket, DWORD timeoutMs);
  /// The error code the last command left (0 = success).
  DWORD GetErrorCode();
  ///@{
  /// What made the last command fail, beside its error code: one of the
  /// CAMERA_FAILURE_ codes, the camera's response code to the failing
  /// transaction (CAMERA_FAILURE_RESPONSE; 0 otherwise) and the system error
  /// (errno) of the failing file step (CAMERA_FAILURE_FILE; 0 otherwise). Set
  /// as the command completes, like the error code, and all 0 after a
  /// success; while a command runs they read 0. The event sink's notices and
  /// the idle polling leave them alone. Any thread.
  int GetLastFailure();
  WORD GetLastResponseCode();
  int GetLastSystemError();
  ///@}
  /// @brief Records that the host refused to post `command` (an input it
  /// needs is missing): the error code becomes the command's, the failure
  /// CAMERA_FAILURE_NONE, as if the command had failed on its own terms.
  /// @param command The command code (CMD_) that was not posted.
  /// @note Host thread, between two commands of this device (like posting
  /// one); nothing reaches the device thread.
  void RefuseCommand(WPARAM command);
  /// A copy of the captured-object list, taken under its lock.
  void CopyObjectHandles(CDWordArray& out);
  /// Asks the device thread to release the connection (Terminate) on its own
  /// thread, after the commands already queued. FALSE when it cannot be posted.
  BOOL PostReleaseConnection();
  /// TRUE between a successful CMD_CONNECT and CMD_DISCONNECT.
  BOOL IsConnected();
  /// TRUE while live view runs.
  BOOL IsLiveViewRunning();
  /// TRUE once for each connection the device made by itself after a
  /// removal rather than on CMD_CONNECT (the camera was back before the
  /// removal reached the thread), so that whoever relays the device's
  /// NOTIFY_CONNECTED can announce that connection as Connect announces the
  /// ones it makes. Any thread.
  BOOL TakeReconnectedByItself();
  /// What another thread may keep of the device beyond the object's life
  /// (internal to the library; see device/DeviceLifetime.h).
  std::shared_ptr<lumacord::device::DeviceLifetime> GetLifetime();
  /// The inputs and results of the settings commands (internal to the
  /// library; see device/PropertyExchange.h): written by the host thread
  /// before it posts one, by the device thread before it completes one.
  lumacord::device::PropertyExchange& GetPropertyExchange();
  /// The same for the card commands (see device/CardExchange.h).
  lumacord::device::CardExchange& GetCardExchange();
  /// Copies the newest live-view frame (its JPEG bytes) into dst under the
  /// frame store's lock, so the device thread can neither rewrite nor release
  /// the slot during the copy. TRUE and *length = the frame's length when a
  /// frame exists and fits `capacity`; otherwise FALSE with dst and *length
  /// untouched. Any thread may call it. This is the only safe way to read a
  /// frame from another thread: the pointer GetLiveViewBuffer returns points
  /// into the store and is only safe to use on the device thread.
  BOOL CopyLatestLiveViewFrame(BYTE* dst, DWORD capacity, DWORD* length);
  /// @brief The length in bytes of the newest live-view frame, read under
  /// the frame store's lock like CopyLatestLiveViewFrame.
  /// @param length Receives the length (untouched on failure).
  /// @return FALSE when there is no frame (or length is NULL).
  /// @note Any thread.
  BOOL LatestLiveViewFrameSize(DWORD* length);

  /// The object transfer in progress: the bytes that have reached its file so
  /// far and the object's size, both 0 when no transfer runs. Any thread may
  /// call it (a host showing a progress bar while it waits for a download).
  void GetTransferProgress(ULONGLONG* received, ULONGLONG* total) const;
  /// The same transfer as the camera delivers it: *received the bytes that
  /// have arrived from the camera so far, the chunk in flight included (at
  /// most *total, and never less than *inFile; it never falls during one
  /// transfer), *inFile the bytes that have reached its file (what
  /// GetTransferProgress reports), *total the object's size; all 0 when no
  /// transfer runs. Any output may be NULL. Any thread; it takes no lock.
  void GetTransferProgressEx(ULONGLONG* received, ULONGLONG* inFile, ULONGLONG* total) const;

  /// Ends, as soon as it can, what the device thread is doing when this is
  /// called (a command, the collection of an object-added notice, a round of
  /// idle polling) and every command posted with PostCommandMessage (every
  /// manager command) that has not completed by then: a transfer stops
  /// between two chunks (the chunk in flight is cut where the connection can
  /// end a command in progress; otherwise it runs to its end first) and
  /// removes its file, a busy wait or an event polling stops, a
  /// command still queued fails as soon as it starts. Each such command fails
  /// with its own error code (GetLastFailure: CAMERA_FAILURE_CANCELLED); the
  /// camera's copy of an object is never deleted by a cancelled download, and
  /// objects a cancelled collection could not list wait for the next one.
  /// Commands posted after the call run normally, and with nothing running
  /// and nothing queued the call changes nothing. Any thread; it never waits
  /// for the device thread.
  void CancelTransaction();

 protected:
  ///@{
  /// Runs one command on the device thread (the dispatch table) and leaves its
  /// error code in m_nErrorCode.
  void DispatchCommand(WPARAM command, LPARAM lParam);
  ///@}
  /// CMD_CONNECT on the device thread: the connection procedure
  /// (CAMERA_CONNECT_ATTEMPTS attempts, CAMERA_CONNECT_RETRY_PAUSE_MS apart).
  void RunConnect();
  /// CMD_DISCONNECT (the event sink's removal notice) on the device thread:
  /// marks the device disconnected, ends live view and posts
  /// NOTIFY_DISCONNECTED; the connection itself is released later, when the
  /// window hands the release back (PostReleaseConnection).
  void RunDisconnect();
  /// After the event sink's removal notice: one connection attempt, which
  /// succeeds only when the camera is presented again (plugged in again, or
  /// its link back, before the removal reached this thread, so that its
  /// arrival found the old connection still looking alive and connected
  /// nothing). Leaves the error code alone.
  void RunReconnectAfterRemoval();
  /// Opens the connection once; on success announces it (NOTIFY_CONNECTED)
  /// and marks the device connected. byItself: not on CMD_CONNECT (see
  /// TakeReconnectedByItself).
  BOOL ConnectAndAnnounce(bool byItself);
  /// Collects the new objects, downloads them when automatic download is on
  /// and posts NOTIFY_IMAGE_ADDED `announcements` times (once for each event
  /// the command stands for); the collecting's result.
  int RunObjectAdded(LPARAM lParam, unsigned announcements = 1);
  /// Marks the command with this ticket (0 = untracked) complete.
  void CompleteTicket(ULONGLONG ticket);
  ///@{
  /// The settings commands (PropertyDescriptors.cpp), on the device thread;
  /// each the command's result. The property code is the command's lParam;
  /// inputs and results are in GetPropertyExchange().
  ///   GetDevicePropertiesSupported: GetDeviceInfo; the list of codes.
  ///   GetDevicePropDesc: the property's description, refused when the
  ///     camera's does not decode as one true description of that property.
  ///   GetDevicePropValue: its description (for the data type), then the
  ///     value, which must be exactly one value of that type.
  ///   SetDevicePropValue: its description, then the value (given, or read
  ///     from text against the description) checked against it; only a
  ///     value the description allows, of a property it says may be set, is
  ///     sent.
  int GetDevicePropertiesSupported();
  int GetDevicePropDesc(WORD propCode);
  int GetDevicePropValue(WORD propCode);
  int SetDevicePropValue(WORD propCode);
  ///@}
  /// Runs a settings command, leaving its error code on failure; false when
  /// `command` is none of them.
  bool DispatchSettingsCommand(WPARAM command, LPARAM lParam);
  /// Posts NOTIFY_DEVICE_PROP_CHANGED for each property the event sink has
  /// noted since the last time, and for the one in lParam (when not 0).
  void RunDevicePropChanged(LPARAM lParam);
  ///@{
  /// The card commands (CardObjects.cpp), on the device thread; each the
  /// command's result, inputs and results in GetCardExchange(). Every
  /// dataset is decoded from exactly the camera's bytes (device/
  /// CardRecords.h); one that cannot be true fails the command with no
  /// failing exchange (CAMERA_FAILURE_NONE).
  ///   GetCardStorages: every storage GetStorageIDs lists and its StorageInfo.
  ///   GetCardObjectHandles: the handles under the exchange's filters.
  ///   GetCardObjectInfos: the ObjectInfo of each handle to read; an object
  ///     the camera no longer has (InvalidObjectHandle) is passed over and
  ///     counted, any other failure fails the command.
  ///   DownloadCardObject: the object into the exchange's folder under the
  ///     camera's file name made safe, at the next free name when it is
  ///     taken (the download path of DownloadImage); a folder is refused.
  ///   GetCardThumbnail, DeleteCardObject, SetCardObjectProtection: the
  ///     operation on the handle; the camera's refusal is its response code.
  int GetCardStorages();
  int GetCardObjectHandles();
  int GetCardObjectInfos();
  int DownloadCardObject(DWORD objectHandle, int deleteAfter);
  int GetCardThumbnail(DWORD objectHandle);
  int DeleteCardObject(DWORD objectHandle);
  int SetCardObjectProtection(DWORD objectHandle);
  ///@}
  /// Runs a card command, leaving its error code on failure; false when
  /// `command` is none of them.
  bool DispatchCardCommand(WPARAM command, LPARAM lParam);
  /// The download of one object that DownloadImage and DownloadCardObject
  /// share: `size` bytes in chunks into a new temporary file in `folder`
  /// (ending in '/', or empty), then renamed to baseName + extension (when
  /// that name is taken: with nextFreeName the next free name of its
  /// series, otherwise the data stays under the temporary name), and with
  /// deleteAfter the camera's copy deleted once the file is durable. The
  /// latest download path names the file the data is in.
  int TransferObjectToFolder(DWORD objectHandle, DWORD size, const CString& folder, const CString& baseName,
                             LPCSTR extension, int deleteAfter, bool nextFreeName);

  /// StartLiveView's switching procedure with the pause the camera needs to
  /// settle after the start or end operation (before WaitForDeviceBusy); a
  /// model whose camera settles differently overrides StartLiveView with it.
  int StartLiveViewWithSettle(int start, DWORD settleMs);

  /// \cond LUMACORD_INTERNAL
  // --- Members, in their fixed order -------------------------------------
  // The device's state: written on the device thread, read by the host
  // thread through the accessors after a command completed (or under the
  // locks below). Left out of the reference.
  CString m_strDeviceID;
  CString m_strModelName;
  CString m_strDeviceName;
  HANDLE m_hCompleteEvent;
  std::atomic<DWORD> m_nErrorCode;
  HWND m_hNotifyWnd;
  char* m_pPropString;
  int m_nPropIntValue;
  int m_nPropValue;
  int m_bPropFlag;
  STRUCT_LIVEVIEW_DISPINFO m_liveViewDispInfo;
  std::atomic<IPortableDevice*> m_pDevice;
  std::atomic<WpdEventCallback*> m_pEventCallback;
  CStringArray m_arrFileNames;
  CDWordArray m_arrObjectHandles;
  CDWordArray m_arrStorageIDs;
  CPtrArray m_arrStorageInfos;
  DWORD* m_pResponseParams;
  int m_nResponseParamCount;
  std::atomic<BOOL> m_bLiveView;
  DWORD m_nLiveViewBufferSize;
  CString m_strOutputDir;
  CString m_strLatestDownloadFilePath;
  DWORD m_dwDownloadObjectHandle;
  STRUCT_LIVEVIEW_MEMORY* m_pLiveViewMemory;
  BOOL m_bAutoDownload;
  int m_nAutoDownloadMode;
  _STRUCT_EXPOSURE_INFO m_exposureInfo;
  int m_nDownloadFileType;
  std::atomic<int> m_nRecordingMedia;
  std::atomic<BOOL> m_bConnected;
  CLogFile m_logFile;
  STRUCT_WS_RESPONDER_CFG m_wsResponderCfg;
  STRUCT_WS_PROFILE m_wsProfile;
  DWORD m_nWsProfileIndex;
  char m_szWsPassword[128];
  /// \endcond
  /// TRUE when the last SetWsPassword was given a password that could not be
  /// stored (too long, or null); m_szWsPassword is then empty.
  BOOL m_bWsPasswordRefused = FALSE;
  /// TRUE when the last SetWsTargetProfile was given no profile.
  BOOL m_bWsTargetProfileMissing = FALSE;

  // --- Cross-thread bookkeeping ------------------------------------------
  /// Guards the captured-object lists, the output folder, the latest download
  /// path and the download settings, which the host thread reaches through
  /// the accessors while the device thread downloads.
  std::mutex m_downloadLock;
  /// Guards the live-view frame store against a reader copying a frame while
  /// the device thread rewrites or releases it.
  std::mutex m_liveViewLock;
  ///@{
  /// The object transfer in progress, written by the device thread only.
  std::atomic<ULONGLONG> m_transferReceived{0};
  std::atomic<ULONGLONG> m_transferTotal{0};
  /// Its bytes as they arrive (see device/TransferArrival.h).
  const std::unique_ptr<lumacord::device::TransferArrival> m_pTransferArrival;
  ///@}

 private:
  /// The object-added events the event sink has counted since the device
  /// thread took the last CMD_OBJECT_ADDED it posted (see
  /// device/WpdEventCallback.h). Shared with every sink the device makes.
  const std::shared_ptr<std::atomic<unsigned>> m_pObjectsAdded = std::make_shared<std::atomic<unsigned>>(0);
  /// Device thread: whether the latest event polling ended at an exchange
  /// that failed (rather than at what the camera's events said).
  bool m_bEventPollFailed = false;
  /// The properties DevicePropChanged events named that the device thread
  /// has not announced yet (see device/PropertyChanges.h). Shared with every
  /// sink the device makes.
  const std::shared_ptr<lumacord::device::PendingPropertyChanges> m_pPropertyChanges;
  /// See GetPropertyExchange.
  std::unique_ptr<lumacord::device::PropertyExchange> m_pPropertyExchange;
  /// See GetCardExchange.
  std::unique_ptr<lumacord::device::CardExchange> m_pCardExchange;
  /// Device thread: the recording medium the camera had before live view
  /// switched it; the stop (or a start that fails after the switch) writes it
  /// back. 0 (the memory card) when the camera did not say, or when no live
  /// view has been started on this device.
  BYTE m_nMediaBeforeLiveView = 0;
  /// Records that the settings command refuses its input (a CAMERA_FAILURE_
  /// code) without an exchange.
  void NoteRefusal(int failure);

  // --- Why a command failed (device thread; see FailureDetail.cpp) --------
  struct FailureDetail {
    int failure = CAMERA_FAILURE_NONE;
    WORD responseCode = 0;
    int systemError = 0;
  };
  /// Records how a transaction ended: its result, the response code when the
  /// camera's answer was read, and whether the camera's data phase was longer
  /// than the caller could take (an answer, not a failed link).
  void NoteTransaction(BOOL result, bool answered, WORD responseCode, bool tooLong = false);
  /// Records a failed step on a download file, with its errno.
  void NoteFileFailure(int systemError);
  /// The same with errno as the failed step left it, as the step that makes
  /// the command fail.
  void FailFileStep();
  /// The step just recorded is what makes the command fail: kept as the
  /// command's failure unless an earlier step was kept already (or replace).
  void LatchFailure(bool replace = false);
  /// At the start of a unit of work: nothing recorded yet.
  void ResetFailure();
  ///@{
  /// As a command completes: publishes the failure the accessors report.
  void PublishFailure();
  FailureDetail m_lastStep;
  FailureDetail m_latchedFailure;
  bool m_bFailureLatched = false;
  ///@}
  std::atomic<int> m_nLastFailure{CAMERA_FAILURE_NONE};
  std::atomic<WORD> m_nLastResponseCode{0};
  std::atomic<int> m_nLastSystemError{0};

  ///@{
  // --- Cancelling (see CancelTransaction.cpp) -----------------------------
  /// A unit of work begins on the device thread: the message with `ticket`
  /// (0 for one without) or a round of idle work. Cancelled from the start
  /// when CancelTransaction named its ticket.
  void BeginWork(ULONGLONG ticket);
  void EndWork();
  ///@}
  /// Device thread: whether the unit of work in progress has been cancelled.
  bool IsCancelled() const;
  ///@{
  /// The transaction in flight on `device` belongs to the unit in progress,
  /// until EndTransactionInFlight.
  void BeginTransactionInFlight(IPortableDevice* device);
  void EndTransactionInFlight();
  ///@}
  /// Any thread: asks the connection to end the transaction in flight when
  /// it belongs to unit `work`.
  void CancelInFlight(ULONGLONG work);
  /// The unit of work in progress (0: none) and the one cancelled last.
  std::atomic<ULONGLONG> m_nWorkInProgress{0};
  std::atomic<ULONGLONG> m_nCancelledWork{0};
  ///@{
  /// Under m_ticketLock: the last unit's number, and the tickets of commands
  /// cancelled before they started.
  ULONGLONG m_nLastWork = 0;
  std::set<ULONGLONG> m_cancelledTickets;
  ///@}
  ///@{
  /// The transaction in flight and its unit, for CancelInFlight.
  std::mutex m_inFlightLock;
  IPortableDevice* m_pTransactionInFlight = nullptr;
  ULONGLONG m_nTransactionInFlightWork = 0;
  ///@}

  ///@{
  /// Tickets handed out and queued whose commands have not completed yet.
  /// Each completes on its own: posts from several threads may reach the
  /// queue in another order than their tickets were taken.
  std::mutex m_ticketLock;
  std::condition_variable m_ticketDone;
  ULONGLONG m_nextTicket = 1;
  std::set<ULONGLONG> m_pendingTickets;
  ///@}
  ///@{
  /// Device thread only: connections made so far, and the count at the
  /// latest removal notice (0: none yet). The release a window hands over
  /// after a removal spares a connection made since that removal.
  unsigned m_nConnectionsMade = 0;
  unsigned m_nConnectionsAtRemoval = 0;
  ///@}
  /// A connection made by the device itself that nobody has announced yet.
  std::atomic<bool> m_bReconnectedByItself{false};
  /// Shared with the manager; detached when the thread ends.
  std::shared_ptr<lumacord::device::DeviceLifetime> m_lifetime;
  /// Device thread only: while RunObjectAdded downloads, where
  /// DownloadLatestImage lists the files it wrote, in order (each of the
  /// notices that follow names one); null otherwise.
  std::vector<CString>* m_pNewDownloads = nullptr;
  /// Guards the event sink's pointer: IsConnect reads the sink on any thread
  /// while the device thread may release it.
  std::mutex m_sinkLock;
};
