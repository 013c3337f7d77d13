/// \file
/// CameraManager: the host's entry point to every camera.
///
/// One manager serves all cameras. It finds the cameras the portable-device
/// layer presents, starts one CameraDevice worker thread per camera (of the
/// first registered model class that accepts the camera's model), keeps them
/// in a map under their device IDs, connects them, and tells the host what
/// happens to them through three callbacks and through WM_CAMERA_NOTIFY posted
/// to the host's window.
///
/// Threads. Every member is called on the host thread: the thread that called
/// Initialize. The hidden receive window lives on that thread, and everything
/// it does (reconnecting after a device arrival, releasing a removed camera,
/// every host callback) runs there while that thread dispatches its messages:
/// with GetMessageA/DispatchMessageA, or by polling
/// lumacord::platform::GetThreadQueueFd() and draining the queue with
/// PeekMessageA/DispatchMessageA. A host that does not pump that thread gets
/// no callbacks and no automatic reconnection. Two members are the exception
/// and may be called from any thread, also while the host thread waits inside
/// a command: CancelTransaction (to end that command, from a thread that
/// watches for a signal, say) and GetLastErrorDetail. The manager's only lock
/// serves them (the host thread changes its records of the device threads
/// under it); the device threads never touch the map.
///
/// Ownership. The manager owns the map, the hidden window and its apartment
/// entry; the device objects belong to their threads and delete themselves
/// when their thread ends (the map only refers to them). Strings handed to
/// callbacks are valid only during the call.
///
/// Ending a device thread. The manager posts WM_QUIT and waits for the thread
/// to end. A thread that cannot be told to quit (the quit message could not
/// be queued) is waited for at most DEVICE_THREAD_UNQUITTABLE_WAIT_MS, and one
/// that does not end after being told at most DEVICE_THREAD_END_WAIT_LIMIT_MS;
/// either way its entry then leaves the map (the thread, when it ends later,
/// still deletes itself). Terminate gives such threads one more bounded wait.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lumacord/CLogFile.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/CameraObjects.h"
#include "lumacord/CameraProperties.h"
#include "lumacord/CameraTypes.h"
#include "lumacord/Export.h"
#include "lumacord/platform/Collections.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Types.h"

class IPortableDeviceManager;
class RecvWnd;

/// The properties read for one device while looking for cameras. Each text
/// holds at most 255 bytes and a NUL; a text that does not fit is left empty.
typedef struct _STRUCT_WPD_DEV_PROP {
  char szDeviceID[256];  ///< the device ID, narrowed (UTF-8)
  char szProtocol[256];  ///< WPD_DEVICE_PROTOCOL, e.g. "PTP"
  char szModel[256];     ///< WPD_DEVICE_MODEL as the device reports it, e.g. "VARKO P5313"
  DWORD dwDeviceType;    ///< WPD_DEVICE_TYPE (1 = camera)
} STRUCT_WPD_DEV_PROP;

///@{
/// The host callbacks. The strings are valid only during the call.
typedef void (*CAMERA_ADD_ITEM_CALLBACK)(const char* deviceId, const char* filePath);
typedef void (*CAMERA_DEVICE_CALLBACK)(const char* deviceId);
///@}
/// The camera reported that a property changed (see
/// SetDevicePropChangedCallback).
typedef void (*CAMERA_DEVICE_PROP_CHANGED_CALLBACK)(const char* deviceId, WORD propCode);
/// One line of the protocol trace (see SetProtocolTrace).
typedef void (*CAMERA_PROTOCOL_TRACE_CALLBACK)(const char* deviceId, const char* line, void* context);

///@{
/// Posting to a device thread: this many attempts, this far apart.
constexpr int CAMERA_POST_ATTEMPTS = 5;
constexpr DWORD CAMERA_POST_RETRY_PAUSE_MS = 100;
///@}
/// The timeout of the Connect that a device arrival runs.
constexpr DWORD CAMERA_ARRIVAL_CONNECT_TIMEOUT_MS = 30000;
/// How long the manager waits for a device thread that was told to quit. It
/// exceeds the longest step a device thread cannot interrupt (a busy camera is
/// waited for at most CAMERA_BUSY_WAIT_LIMIT_MS), so only a thread that hangs
/// is given up.
constexpr DWORD DEVICE_THREAD_END_WAIT_LIMIT_MS = 180000;
/// How long it waits for a thread the quit message could not be posted to
/// (a thread that is ending already finishes within it).
constexpr DWORD DEVICE_THREAD_UNQUITTABLE_WAIT_MS = 1000;

/// The host's entry point to every camera: discovery, one CameraDevice
/// thread per camera, the commands by device ID and the notifications (see
/// the file's description for its threads and ownership).
class LUMACORD_API CameraManager : public CObject {
 public:
  /// Members at their initial values; no platform call.
  CameraManager();
  ///@{
  /// Destroys the map and the log file, and the hidden window if Terminate
  /// did not (its handlers would otherwise reach a destroyed manager). Ends no
  /// device thread and releases no device manager: Terminate does.
  ~CameraManager() override;
  ///@}
  /// Not copyable: the manager owns its window and its device threads.
  CameraManager(const CameraManager&) = delete;
  /// Not copyable.
  CameraManager& operator=(const CameraManager&) = delete;

  /// Enters the calling thread (from now on the host thread) into an
  /// apartment, creates the portable-device manager and the hidden window.
  /// hWnd, the host's window, is stored in any case; it receives
  /// WM_CAMERA_NOTIFY from the manager itself. FALSE when the apartment or
  /// the device manager failed (then there is no hidden window).
  BOOL Initialize(HWND hWnd);
  /// Ends every device thread, destroys the hidden window, releases the
  /// device manager and leaves the apartment Initialize entered.
  void Terminate();
  /// TRUE between a successful Initialize and Terminate.
  BOOL IsInitialized();

  /// Looks for new cameras, starts their threads and connects every camera in
  /// the map that is not connected, waiting up to timeout ms for each.
  ///    0  every camera in the map is connected
  ///   -1  the device list could not be read
  ///   -3  no camera in the map
  ///   -5  a camera did not finish connecting in time (or the command could
  ///       not be queued)
  ///   -6  a camera finished connecting with an error
  /// With several failures the code is that of the last in the walk. Cameras
  /// that failed are ended and leave the map.
  int Connect(DWORD timeout);

  ///@{
  // --- Callbacks (NULL clears); the new pointer serves the next notification.
  /// Sets the host callback for a new image (a CAMERA_ADD_ITEM_CALLBACK),
  /// a camera connected, a camera disconnected (CAMERA_DEVICE_CALLBACK).
  /// NULL clears; the new pointer serves the next notification. The
  /// callbacks run on the host thread. Host thread.
  void SetAddItemCallback(void* pFunc);
  void SetConnectedCallback(void* pFunc);
  void SetDisConnectedCallback(void* pFunc);
  void _SetAddItemCallback(CAMERA_ADD_ITEM_CALLBACK pFunc);
  void _SetConnectedCallback(CAMERA_DEVICE_CALLBACK pFunc);
  void _SetDisConnectedCallback(CAMERA_DEVICE_CALLBACK pFunc);
  ///@}
  /// The protocol trace of every camera in the process (NULL turns it off):
  /// pFunc receives one line per PTP transaction, such as
  ///   "GetPartialObject (0x101B) [0x10001 0x0 0xF00000] -> OK (0x2001),
  ///    15728640 bytes in, 41.2 ms"
  /// (the operation, its parameters, the response or "no answer", the size
  /// and direction of the data phase, the time taken). Lines carry sizes,
  /// never data, so no profile, key or password reaches them. Unlike the
  /// host callbacks it is called on the camera's device thread, one call at
  /// a time across all cameras, and must return at once without calling into
  /// the library; once SetProtocolTrace returns, the previous one is not
  /// called any more. Any thread.
  static void SetProtocolTrace(CAMERA_PROTOCOL_TRACE_CALLBACK pFunc, void* context);
  ///@{
  /// Call the matching callback, when set, on the calling thread.
  void OnAddImageFile(LPCSTR deviceId, LPCSTR filePath);
  void OnConnectedDevice(LPCSTR deviceId);
  void OnDisconnectedDevice(LPCSTR deviceId);
  ///@}

  /// The device ID whose worker thread has this ID; empty when none has.
  CString GetDeviceByThreadId(int threadId);
  /// Ends the device's thread (dispatching the host thread's messages while it
  /// waits, so callbacks may run inside), posts NOTIFY_DISCONNECTED with
  /// lParam 1 to the host window and removes the entry: 1. 0 when the ID is
  /// not in the map (or is being ended already). Calls no callback.
  int DisConnect(LPCSTR pDeviceID);

  // --- Per-device commands ---------------------------------------------------
  // Each names its camera by device ID (the exact, case-sensitive key of the
  // map) and returns 1 on success, 0 on failure; the failing command's error
  // code stays on the device (GetCameraDeviceObject(id)->IsError()). An ID
  // that is not in the map, or names a device whose thread has ended on its
  // own, gives 0 at once: nothing is posted and no output changes (except
  // where a method clears its outputs first, as noted). The walks over every
  // device skip such devices too.
  //
  // The commands hand their inputs to the device, post the command to the
  // device thread and block, with no time limit, until that very command has
  // completed; a command that cannot be queued returns 0 at once. Outputs are
  // copied from the device only after a successful command. Call them on the
  // host thread, one at a time per device (a host callback may call them).

  /// Starts (bStartFlag non-zero) or stops live view.
  int LiveView(LPCSTR pDeviceID, int bStartFlag);
  /// The same on every device in turn: 1 when none failed (also for none).
  int LiveView(int bStartFlag);
  /// Releases the shutter of EVERY camera in the map and waits for the named
  /// one: 1 when its capture succeeded.
  int TakePicture(LPCSTR pDeviceID);
  /// Captures on every camera and waits up to timeout ms for each in turn: 1
  /// only when there is a camera and none reports an error.
  int TakePicture(DWORD timeout);
  /// *comment receives the camera's image comment.
  int GetImageComment(LPCSTR pDeviceID, CString* comment);
  /// Downloads the newest captured object into outputDir (an existing folder;
  /// otherwise 0 and nothing is posted), deleting it on the camera when
  /// bDeleteFlag is non-zero.
  int DownloadLatestImageItem(LPCSTR pDeviceID, LPCSTR outputDir, int bDeleteFlag);
  /// Downloads the object objectHandle the same way.
  int DownloadSelectImageItem(LPCSTR pDeviceID, LPCSTR outputDir, DWORD objectHandle, int bDeleteFlag);
  /// Sets the camera mode; the camera receives 1 for a bCameraMode of 0 and 0
  /// for any other value.
  int SetCameraMode(LPCSTR pDeviceID, int bCameraMode);
  /// The same on every device in turn: 1 when none failed (also for none).
  int SetCameraMode(int bCameraMode);
  /// Sets the recording medium (0 memory card, 1 camera memory).
  int SetRecordingMedia(LPCSTR pDeviceID, int mediaType);
  /// The same on every device in turn: 1 when none failed (also for none).
  int SetRecordingMedia(int mediaType);
  /// *pExposureInfo receives the camera's 26-byte exposure record.
  int GetExposureInfo(LPCSTR pDeviceID, _STRUCT_EXPOSURE_INFO* pExposureInfo);
  /// *remaining receives the exposures remaining.
  int GetExposuresRemaining(LPCSTR pDeviceID, int* remaining);
  /// Both records are zeroed first (whatever the outcome); then the first
  /// card's record goes to *pStorageInfo1 and, when the camera has exactly
  /// two, the second's to *pStorageInfo2. 0 also when the camera listed none.
  int GetStorageInfo(LPCSTR pDeviceID, STRUCT_STORAGE_INFO* pStorageInfo1, STRUCT_STORAGE_INFO* pStorageInfo2);
  /// *batteryLevel receives the battery level, *externalDCINFlag 1 when
  /// external power is connected, else 0.
  int GetBatteryStatus(LPCSTR pDeviceID, BYTE* batteryLevel, BYTE* externalDCINFlag);

  ///@{
  /// Wireless commands. These post once, straight to the device thread.
  /// Authenticates with password (at most 127 characters; a longer one, or
  /// NULL, makes the command fail without reaching the camera). The device
  /// keeps its own copy; the caller's text is only read.
  int WsAuthenticate(LPCSTR pDeviceID, char* password);
  ///@}
  /// Resets the camera's wireless password (models with the wireless
  /// abilities only).
  int WsResetPassword(LPCSTR pDeviceID);
  /// *responderCfg receives the 158-byte responder configuration.
  int WsGetResponderCfg(LPCSTR pDeviceID, STRUCT_WS_RESPONDER_CFG* responderCfg);
  /// *profile receives the 2578-byte profile at index; on failure it is left
  /// exactly as it was.
  int WsGetProfile(LPCSTR pDeviceID, DWORD index, STRUCT_WS_PROFILE* profile);
  /// Writes *profile (copied in) at index with insertMode. A NULL profile
  /// fails (the device's error code is that of the command) and nothing
  /// reaches the camera.
  int WsSetProfile(LPCSTR pDeviceID, DWORD index, DWORD insertMode, STRUCT_WS_PROFILE* profile);
  /// Deletes the camera's profile at index.
  int WsDeleteProfile(LPCSTR pDeviceID, DWORD index);
  /// Sets the camera's profile mode; a model with only the local-profile
  /// ability succeeds without asking the camera.
  int WsSetProfileMode(LPCSTR pDeviceID, DWORD profileMode);
  /// Asks the camera whether its wireless (SRF) function is enabled: 1 when
  /// the camera answers OK.
  int InquireSRFEnable(LPCSTR pDeviceID);

  // --- Camera settings: the device properties (lumacord/CameraProperties.h) --
  /// Commands like the others above: host thread, one at a time per device,
  /// each waits for exactly its own completion; 1 on success, 0 on failure,
  /// and then the outputs are untouched and GetLastErrorDetail tells why (the
  /// error code is the command's: 0x1100F, 0x11013, 0x11014, 0x11015). The
  /// camera's answers are checked before anything is handed out: a
  /// description or a value the camera could not truly give (an unknown data
  /// type, a range whose step is 0 or whose minimum lies above its maximum,
  /// an enumeration longer than its data, a value of another width, a
  /// description of another property) fails with CAMERA_FAILURE_NONE.
  ///
  /// *propCodes is emptied and receives the codes of the properties the
  /// camera supports (DeviceInfo's DevicePropertiesSupported, read anew on
  /// every call), each once, in the camera's order.
  int GetDevicePropertiesSupported(LPCSTR pDeviceID, CDWordArray* propCodes);
  /// *desc receives the property's description (GetDevicePropDesc, 0x1014):
  /// data type, whether it may be set now, factory default, current value
  /// and form. A property the camera does not have fails with its answer
  /// (CAMERA_FAILURE_RESPONSE, typically 0x200A DevicePropNotSupported).
  int GetDevicePropDesc(LPCSTR pDeviceID, WORD propCode, CameraPropDesc* desc);
  /// *value receives the property's current value (GetDevicePropValue,
  /// 0x1015), of the data type its description gives (read just before).
  int GetDevicePropValue(LPCSTR pDeviceID, WORD propCode, CameraPropValue* value);
  /// Sets the property (SetDevicePropValue, 0x1016). The camera's description
  /// is read first, and nothing is sent unless the property may be set now
  /// (else CAMERA_FAILURE_READ_ONLY) and the description allows the value,
  /// which must be of the property's data type (else
  /// CAMERA_FAILURE_VALUE_REFUSED). A camera that refuses it fails the
  /// command with its answer (CAMERA_FAILURE_RESPONSE: 0x2019 DeviceBusy,
  /// 0x201C InvalidDevicePropValue, 0x200F AccessDenied ...).
  int SetDevicePropValue(LPCSTR pDeviceID, WORD propCode, const CameraPropValue& value);
  /// The same with the value as text (ParseCameraPropValue against the
  /// camera's description, read on the device thread just before the set):
  /// "1/250", "f/8", "ISO 800", "+0.7 EV", "daylight", or a raw form. Text
  /// that is no value of the property fails with CAMERA_FAILURE_VALUE_REFUSED.
  /// NULL text fails at once (nothing is posted).
  int SetDevicePropValueText(LPCSTR pDeviceID, WORD propCode, LPCSTR text);
  /// The callback for a camera's report that a property changed
  /// (DevicePropChanged, 0x4006: a dial turned on the camera, a new exposure
  /// program making the aperture read-only, the camera taking a value the
  /// host set): called on the host thread, from the hidden window, with the
  /// device ID and the property code, once for each property the camera
  /// named since the last call for that device (a burst of reports of one
  /// property may come as one call). The device thread posts
  /// WM_CAMERA_NOTIFY with NOTIFY_DEVICE_PROP_CHANGED | code to the hidden
  /// window; the host window is not told. Nothing for a device that
  /// DisConnect is ending or that left the map. NULL clears; the new
  /// pointer serves the next notification.
  void SetDevicePropChangedCallback(CAMERA_DEVICE_PROP_CHANGED_CALLBACK pFunc);
  /// Calls that callback, when set, on the calling thread.
  void OnDevicePropChanged(LPCSTR deviceId, WORD propCode);

  // --- The camera's cards: storages, folders and objects (lumacord/CameraObjects.h)
  /// Commands like the others above: host thread, one at a time per device,
  /// each waits for exactly its own completion; 1 on success, 0 on failure,
  /// and then the outputs are untouched and GetLastErrorDetail tells why (the
  /// error code is the command's: 0x11003, 0x11006, 0x11007, 0x11008,
  /// 0x11009, 0x1100A, 0x11011). A dataset the camera could not truly give (a
  /// count longer than its data, a string that runs past it) fails with
  /// CAMERA_FAILURE_NONE; the camera's refusal is its response code
  /// (CAMERA_FAILURE_RESPONSE: 0x2009 InvalidObjectHandle for an object it
  /// no longer has, 0x200D ObjectWriteProtected, 0x2010 NoThumbnailPresent,
  /// 0x200F AccessDenied ...). CancelTransaction ends any of them.
  ///
  /// *storages is emptied and receives every storage the camera lists
  /// (GetStorageIDs, then GetStorageInfo of each), in the camera's order.
  int GetCameraStorages(LPCSTR pDeviceID, std::vector<CameraStorage>* storages);
  /// Starts a listing: the handles of the objects under the filters
  /// (GetObjectHandles: storageId or CAMERA_STORAGE_ALL; an ISO 15740 format
  /// or CAMERA_FORMAT_ALL; a folder's handle, CAMERA_PARENT_ROOT for the
  /// storage's root or CAMERA_PARENT_ALL for every object in every folder),
  /// fetched once. *listing is replaced, its position at the start.
  int OpenCameraObjectListing(LPCSTR pDeviceID, DWORD storageId, WORD format, DWORD parent,
                              CameraObjectListing* listing);
  /// Reads the next entries of the listing: *entries is emptied and receives
  /// the information of up to maxCount objects from its position on, in the
  /// listing's order, and the position moves past them. Objects the camera
  /// no longer has are passed over (the listing's `gone` counts them), so a
  /// batch may hold fewer; at the end it holds none (1, AtEnd()). On failure
  /// the position stays where it was, so that asking again reads the same
  /// objects. maxCount 0 or a NULL listing fails at once.
  int ReadCameraObjectListing(LPCSTR pDeviceID, CameraObjectListing* listing, size_t maxCount,
                              std::vector<CameraObjectInfo>* entries);
  /// *info receives the information of one object (GetObjectInfo); an object
  /// the camera no longer has fails with 0x2009.
  int GetCameraObjectInfo(LPCSTR pDeviceID, DWORD objectHandle, CameraObjectInfo* info);
  /// Downloads the object into outputDir (an existing folder; else 0 at
  /// once), as DownloadSelectImageItem downloads: in chunks into a new
  /// temporary file, renamed to the camera's file name reduced to one safe
  /// path component (its extension kept when it is a plain one, else that of
  /// its format), or when that name is taken to the next free one of its
  /// series (NAME_1.JPG, NAME_2.JPG ...); an existing file is never
  /// replaced, and a download that fails removes what it wrote. With
  /// bDeleteFlag the camera's copy is deleted once the file is durable (its
  /// data and its folder synced); a write-protected object stays on the
  /// card and the download still succeeds. *savedPath (may be NULL)
  /// receives the file's path, which is also the device's latest download
  /// path. A folder is refused (CAMERA_FAILURE_NONE). Progress:
  /// GetTransferProgress, from any thread.
  int DownloadCameraObject(LPCSTR pDeviceID, LPCSTR outputDir, DWORD objectHandle, int bDeleteFlag,
                           CString* savedPath);
  /// *thumbnail receives the object's thumbnail (GetThumb, 0x100A), at most
  /// CAMERA_THUMBNAIL_MAX_BYTES; a JPEG one must be a JPEG whose frame
  /// header gives its size.
  int GetCameraObjectThumb(LPCSTR pDeviceID, DWORD objectHandle, CameraThumbnail* thumbnail);
  /// Deletes the object on the camera (DeleteObject, 0x100B); a protected
  /// one fails with the camera's answer (0x200D ObjectWriteProtected).
  int DeleteCameraObject(LPCSTR pDeviceID, DWORD objectHandle);
  /// Sets (bProtect non-zero: read-only) or clears the object's protection
  /// (SetObjectProtection, 0x1012) where the camera allows.
  int SetCameraObjectProtection(LPCSTR pDeviceID, DWORD objectHandle, int bProtect);

  // --- Per-device state (nothing is posted; they return at once) -------------
  /// Empties *handles first (also when the ID is unknown), then appends the
  /// object handles of the device's captured images, in list order.
  int GetRegistHandles(LPCSTR pDeviceID, CDWordArray* handles);
  /// *modelName receives the normalised model name the device was matched by.
  int GetModelName(LPCSTR pDeviceID, CString* modelName);
  /// Copies the newest live-view frame (JPEG bytes) to the start of buffer and
  /// sets *imageSize to its length. 0 when there is no frame or it is longer
  /// than bufferSize (then buffer and *imageSize are untouched). The copy is
  /// taken under the frame store's lock: it is always one whole frame.
  int GetLiveViewImageData(LPCSTR pDeviceID, BYTE* buffer, UINT bufferSize, UINT* imageSize);
  /// @brief The length of the newest live-view frame, so that a host can
  /// size its buffer before GetLiveViewImageData.
  /// @param pDeviceID The camera's device ID.
  /// @param imageSize Receives the frame's length in bytes (at most
  /// CAMERA_LIVEVIEW_FRAME_MAX_BYTES); may be NULL.
  /// @return 1, or 0 when the ID is unknown or there is no frame (then
  /// *imageSize is untouched).
  /// @note Host thread, like GetLiveViewImageData. A newer frame may have
  /// arrived by the time of the copy; it is never longer than the bound.
  int GetLiveViewImageSize(LPCSTR pDeviceID, UINT* imageSize);
  /// The add-item callback names the file of its own notice: a RAW+JPEG
  /// shot gives two calls, one with the RAW file and one with the JPEG, in
  /// the order they were written; a notice with no file of its own (no
  /// automatic download) names the device's latest download.
  /// Turns automatic download on into outputDir (deleting on the camera when
  /// bDeleteFlag is non-zero): 1 for a known device, whatever it made of the
  /// folder.
  int SetAutoDownload(LPCSTR pDeviceID, LPCSTR outputDir, int bDeleteFlag);
  /// Turns automatic download off (the device ignores enable): 1.
  int ChangeAutoDownloadMode(LPCSTR pDeviceID, int enable);
  /// How downloads are named: non-zero for a UTC date and time, 0 for the
  /// camera's file name: 1.
  /// The library's own default is the UTC time name
  /// ("YYYYMMDD_HHMMSSmmm" of the moment of the download, in UTC, with the
  /// extension of the object's format: 20240102_030405678.JPG); the
  /// camera's name ("DSC_0001.JPG", made one safe path component) only
  /// after SetDownloadFileType(id, 0). The lumacord command names by the
  /// camera's name unless told otherwise (--filename). Either way an
  /// existing file is never replaced.
  int SetDownloadFileType(LPCSTR pDeviceID, int bDateTimeMode);
  /// The device object (owned by its thread; valid while it is in the map),
  /// or NULL when the ID is not in the map.
  CameraDevice* GetCameraDeviceObject(LPCSTR pDeviceID);
  /// Empties both arrays and fills them in map order, entry i of each
  /// belonging to the same device: 1 when there is at least one device, 0
  /// otherwise (and 0, touching nothing, when either pointer is NULL).
  int GetDeviceNames(CStringArray* names, CStringArray* ids);

  // --- The outcome of a command, and ending one (any thread) ----------------
  /// What made the device's last command fail, beside its error code (see
  /// CameraDevice::GetLastFailure): *errorCode its error code (0: it
  /// succeeded), *failure one of the CAMERA_FAILURE_ codes, *responseCode the
  /// camera's answer to the failing transaction (CAMERA_FAILURE_RESPONSE),
  /// *systemError the errno of the failing step on the download file
  /// (CAMERA_FAILURE_FILE); each may be NULL. 1, or 0 when the ID names no
  /// device whose thread is running (the outputs are then untouched). Any
  /// thread may call it; read after a command has returned, the values are
  /// that command's.
  int GetLastErrorDetail(LPCSTR pDeviceID, DWORD* errorCode, WORD* responseCode, int* systemError, int* failure);
  /// Ends, as soon as it can, what the device thread is doing (a command, an
  /// automatic download after a new picture, a round of idle polling) and
  /// every command posted to it that has not completed, which is the one a
  /// host thread waits for (ISO 15740 calls ending a transaction early
  /// CancelTransaction); for a host that wants to stop, say on Ctrl-C. See
  /// CameraDevice::CancelTransaction: a download stops between two chunks and
  /// removes its file (the camera keeps its copy), a busy wait or an event
  /// polling stops, a command not started yet fails as it starts; the
  /// command returns 0 with its own error code, and GetLastErrorDetail
  /// reports CAMERA_FAILURE_CANCELLED. Commands
  /// posted after this call run normally (stopping live view, for one), and
  /// with no command running or waiting it changes nothing. 1 when the ID
  /// names a device whose thread is running, else 0. ANY thread may call it,
  /// also while the host thread waits inside a command of this device; it
  /// never waits for the device thread, and a device whose thread ends
  /// meanwhile is not touched.
  int CancelTransaction(LPCSTR pDeviceID);
  /// The object transfer in progress on the device (any download: the
  /// specified ones, automatic download, DownloadCameraObject): the bytes
  /// that have reached its file and the object's size, both 0 when none
  /// runs (CameraDevice::GetTransferProgress). 1, or 0 with the outputs
  /// untouched when the ID names no device whose thread is running. Any
  /// thread, like CancelTransaction: a host showing overall progress over a
  /// list of downloads adds this to the sizes of the files it has done.
  int GetTransferProgress(LPCSTR pDeviceID, ULONGLONG* received, ULONGLONG* total);
  /// The same with the bytes that have arrived from the camera, the chunk in
  /// flight included (CameraDevice::GetTransferProgressEx): *received moves
  /// as the camera delivers, *inFile is what GetTransferProgress reports.
  /// Any thread.
  int GetTransferProgressEx(LPCSTR pDeviceID, ULONGLONG* received, ULONGLONG* inFile, ULONGLONG* total);

 protected:
  friend class RecvWnd;

  /// Ends every device thread (without dispatching messages) and empties the map.
  virtual void ClearCameraDeviceList();
  /// Reads the device list and starts a thread for every new camera; FALSE
  /// when the list could not be read.
  BOOL FindDevices();
  /// Opens the device and reads its type, protocol and model into *pProp (the
  /// caller has filled szDeviceID). FALSE on any failure (fields written so
  /// far stay).
  BOOL GetWpdDeviceProperty(LPCWSTR deviceId, STRUCT_WPD_DEV_PROP* pProp);
  /// Tries every registered class in registry order until one accepts.
  BOOL EnumCameras(LPCSTR modelName, LPCSTR deviceId);
  /// Whether pClass (a CameraDevice class) accepts the normalised model; if
  /// so, starts the device's thread and returns TRUE whatever that gave.
  BOOL _EnumCameras(CRuntimeClass* pClass, LPCSTR modelName, LPCSTR deviceId);
  /// Creates the device of pClass with a suspended thread, hands it the
  /// hidden window, its name, ID and model, resumes it and enters it in the map.
  BOOL StartDeviceThread(CRuntimeClass* pClass, LPCSTR deviceName, LPCSTR deviceId, LPCSTR modelName);
  /// Whether the ID is in the map.
  BOOL IsConnect(LPCSTR deviceId);
  /// Posts a thread message to the device thread: up to CAMERA_POST_ATTEMPTS
  /// attempts, each resuming the thread first, CAMERA_POST_RETRY_PAUSE_MS
  /// apart. 1 when queued, 0 otherwise (also for a NULL device).
  int PostThreadMessageA(CameraDevice* device, UINT message, WPARAM wParam, LPARAM lParam);

  /// The body of DisConnect; Connect uses it for cameras that failed.
  int OnDisConnect(LPCSTR pDeviceID);
  /// Removes the entry (1) or returns 0 when absent. Neither stops the thread
  /// nor touches the device; the manager stops tracking the thread.
  int RemoveCameraDeviceObject(LPCSTR pDeviceID);
  /// Creates the hidden window and registers it for device broadcasts; 1.
  int CreateRecvWnd();
  /// Unregisters and destroys the hidden window (nothing when there is none).
  void DestroyRecvWnd();

  ///@{
  /// The hidden window's handlers (run on the host thread).
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeviceChangeMessage(WPARAM wParam, LPARAM lParam);
  ///@}

  // --- For derived classes: walks over every device --------------------------
  /// Resets every device's completion event (and forgets which posts the next
  /// WaitForAllDevice waits for).
  void ResetEventForAllDevice();
  /// Waits for each device in turn, at most timeout ms each, for the command
  /// that PostAllDeviceMessage or PostSelectedDeviceCommandMessage posted to it
  /// (for a device without one: for its completion event), then reads its
  /// error code. 1 when no device reports an error (also for none); a device
  /// still busy is judged by its error code at that moment (a running capture
  /// counts as failed), and a device the command could not be queued to fails.
  int WaitForAllDevice(DWORD timeout);
  /// Posts "CameraCommandMessage" (wParam, lParam) to every device, with the
  /// retries of PostThreadMessageA, sleeping pause ms between two devices
  /// (never after the last one when pause is non-zero). Waits for nothing.
  void PostAllDeviceMessage(WPARAM wParam, LPARAM lParam, DWORD pause);
  /// The same over the caller's list of CameraDevice objects, in list order;
  /// NULL entries are skipped, and the countdown that decides the pauses
  /// starts at the list's count (NULL entries included).
  void PostSelectedDeviceCommandMessage(CObList& devices, WPARAM wParam, LPARAM lParam, DWORD pause);
  /// Posts WM_CAMERA_NOTIFY (wParam, lParam) to the host window given to
  /// Initialize: the post's result, or 0 when that window does not exist.
  int PostEventMessage(WPARAM wParam, LPARAM lParam);

  // --- For the per-device commands ---------------------------------------
  /// The device in the map under this ID, or NULL when it is absent, holds a
  /// NULL object, or is being ended.
  CameraDevice* FindDevice(LPCSTR deviceId);
  /// Posts "CameraCommandMessage" with the retries of PostThreadMessageA; on
  /// success *pTicket names the post for CameraDevice::WaitForCommand.
  BOOL PostDeviceCommand(CameraDevice* device, WPARAM command, LPARAM lParam, ULONGLONG* pTicket);
  /// PostDeviceCommand to every device (NULL entries skipped, ticket 0), the
  /// first attempts of all queued together before any device thread wakes
  /// (CameraDevice::PostCommandMessages): the tickets, in the devices' order.
  std::vector<ULONGLONG> PostDeviceCommandTogether(const std::vector<CameraDevice*>& devices, WPARAM command,
                                                   LPARAM lParam);
  /// Resets the completion event, posts the command and waits up to timeoutMs
  /// for exactly its completion: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED
  /// when it could not be queued (nothing is waited for then).
  DWORD RunDeviceCommand(CameraDevice* device, WPARAM command, LPARAM lParam, DWORD timeoutMs);

  /// \cond LUMACORD_INTERNAL
  // --- Members, in their fixed order -------------------------------------
  // The manager's state, host thread only (left out of the reference).
  void* m_pAddItemCallback;
  void* m_pConnectedCallback;
  void* m_pDisConnectedCallback;
  IPortableDeviceManager* m_pDeviceManager;
  BOOL m_bInitialized;
  HWND m_hHostWnd;
  RecvWnd* m_pRecvWnd;
  CMapStringToOb m_mapDevices;
  CLogFile m_logFile;
  /// \endcond

 private:
  /// What the manager keeps about each thread it started, so that it can end
  /// and wait for a thread without touching a device object that may be gone.
  struct DeviceThread {
    CameraDevice* device = nullptr;
    HANDLE hThread = nullptr;  ///< the manager's own reference, taken before the thread ran
    DWORD threadId = 0;
    bool ending = false;       ///< being ended by OnDisConnect / ClearCameraDeviceList
    /// Reaches the device only while it exists, and keeps its latest
    /// download path after it is gone (taken before the thread ran).
    std::shared_ptr<lumacord::device::DeviceLifetime> lifetime;
  };

  DeviceThread* FindThread(const std::string& deviceId);
  DeviceThread* FindThread(const CameraDevice* device);
  /// Resumes the device's thread; FALSE when that fails.
  BOOL ResumeDevice(CameraDevice* device);
  /// Tells the thread to quit and waits for it within the bounds above; the
  /// record goes, and a thread that did not end is remembered for Terminate.
  void EndDeviceThread(const std::string& deviceId, bool dispatchWhileWaiting);
  /// Gives the threads that did not end in time a last bounded wait.
  void WaitForAbandonedThreads();
  /// The host window, when it names a live window.
  HWND LiveHostWindow() const;
  /// The device a command may be given to: FindDevice's, but NULL as well
  /// when its thread has ended (the object is gone).
  CameraDevice* CommandTarget(LPCSTR deviceId);
  /// Every device a walk visits, in map order, with its ID.
  std::vector<std::pair<std::string, CameraDevice*>> CommandTargets();
  /// Posts the command (retrying or once), waits without a time limit for
  /// exactly its completion and reads the error code: TRUE when it ran
  /// without error, FALSE at once when it could not be queued.
  BOOL RunCommand(CameraDevice* device, WPARAM command, LPARAM lParam, bool once);
  /// The all-device walk of LiveView(int), SetCameraMode(int) and
  /// SetRecordingMedia(int).
  int RunCommandOnAllDevices(WPARAM command, LPARAM lParam);
  /// Posts one command for a walk and remembers its ticket under the ID.
  void PostForWalk(const std::string& deviceId, CameraDevice* device, WPARAM wParam, LPARAM lParam);

  /// Runs fn on the device with this ID while it exists: false when there
  /// is none (or its thread has ended). Any thread.
  bool VisitDevice(LPCSTR deviceId, const std::function<void(CameraDevice&)>& fn);

  ///@{
  /// Changed only on the host thread, and then under m_threadsLock, so that
  /// the host thread reads it freely and other threads (VisitDevice) under
  /// the lock.
  std::map<std::string, DeviceThread> m_deviceThreads;
  std::mutex m_threadsLock;
  std::vector<HANDLE> m_abandonedThreads;
  ///@}
  ///@{
  /// The posts of PostAllDeviceMessage / PostSelectedDeviceCommandMessage that
  /// WaitForAllDevice waits for, by device ID (0: the post failed).
  std::map<std::string, ULONGLONG> m_walkTickets;
  ///@}
  /// TRUE when Initialize entered the apartment that Terminate leaves.
  bool m_bApartmentEntered = false;
  /// The host's property-changed callback (host thread).
  CAMERA_DEVICE_PROP_CHANGED_CALLBACK m_pDevicePropChangedCallback = nullptr;
};
