/* The flat C interface of Lumacord.
 *
 * Plain C functions over one opaque camera manager, for C programs and for
 * bindings of other languages (they need no C++ name mangling, no classes and
 * no exceptions). Each manager function forwards to the CameraManager method
 * named in its comment and returns what that method returns: 1 on success and
 * 0 on failure unless the comment says otherwise. A NULL manager gives the
 * failure value and does nothing. No C++ exception leaves any function here:
 * one raised inside (running out of memory, say) ends the call with its
 * failure value.
 *
 * Records are the packed records of lumacord/CameraTypes.h, byte for byte;
 * text is narrow, NUL-terminated UTF-8. Strings handed to callbacks and
 * visitors are valid only during the call.
 *
 * Threads. A manager is used from one thread, the host thread: the thread
 * that calls lumacord_initialize. Its notifications (the callbacks, device
 * arrivals, and WM_CAMERA_NOTIFY to the host window) are delivered while that
 * thread dispatches its messages: with lumacord_pump_messages, or by polling
 * lumacord_get_queue_fd() and calling lumacord_dispatch_messages when it is
 * readable. A thread that never dispatches gets no callbacks and no automatic
 * reconnection. Two functions are the exception and may be called from
 * any thread while the host thread is inside another call:
 * lumacord_cancel_transaction (to end a command the host thread waits for,
 * from a thread that watches for a signal, say) and
 * lumacord_get_last_error_detail.
 *
 * A session:
 *
 *   lumacord_hwnd host = lumacord_create_host_window(NULL, NULL);
 *   lumacord_manager* m = lumacord_manager_create();
 *   lumacord_set_connected_callback(m, on_connected);
 *   if (lumacord_initialize(m, host) && lumacord_connect(m, 30000) == 0) {
 *     ... commands by device ID, lumacord_pump_messages(100) in the loop ...
 *   }
 *   lumacord_terminate(m);
 *   lumacord_manager_destroy(m);
 *   lumacord_destroy_host_window(host);
 *
 * Link with the library (pkg-config --cflags --libs lumacord-c).
 */
#ifndef LUMACORD_LUMACORD_C_H
#define LUMACORD_LUMACORD_C_H

#include <stddef.h>
#include <stdint.h>

#include "lumacord/CameraTypes.h"
#include "lumacord/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A camera manager (CameraManager). */
typedef struct lumacord_manager lumacord_manager;

/* A window handle (HWND): a message target owned by the thread that created
 * it. Its value fits in 32 bits. */
typedef struct HWND__* lumacord_hwnd;

/* Waits without a time limit. */
#define LUMACORD_INFINITE 0xFFFFFFFFu

/* The notification the manager and the device threads post to a window:
 * wParam is one of the LUMACORD_NOTIFY_ codes; in a host window lParam is 0
 * after lumacord_connect brought a camera up and 1 after lumacord_disconnect. */
#define LUMACORD_WM_CAMERA_NOTIFY 2136u
#define LUMACORD_NOTIFY_CONNECTED 0x10000u
#define LUMACORD_NOTIFY_DISCONNECTED 0x20000u
#define LUMACORD_NOTIFY_IMAGE_ADDED 0x30000u

/* The host callbacks: a new image on a camera (filePath: the camera's latest
 * downloaded file, empty when nothing was downloaded yet), and a camera
 * connected or disconnected. Called on the host thread. */
typedef void (*lumacord_add_item_callback)(const char* deviceId, const char* filePath);
typedef void (*lumacord_device_callback)(const char* deviceId);

/* Receives one device of lumacord_get_device_names. */
typedef void (*lumacord_device_visitor)(void* context, const char* deviceName, const char* deviceId);

/* Handles a message dispatched to a host window; the result is the
 * message's result. */
typedef intptr_t (*lumacord_window_proc)(void* context, lumacord_hwnd window, unsigned int message,
                                         uintptr_t wParam, intptr_t lParam);

/* ---- The manager ---------------------------------------------------------- */

/* A new manager (the CameraManager constructor), or NULL when it could not be
 * made. No platform call. */
LUMACORD_API lumacord_manager* lumacord_manager_create(void);
/* Deletes the manager. Call lumacord_terminate first: destroying ends no
 * camera thread. NULL is ignored. */
LUMACORD_API void lumacord_manager_destroy(lumacord_manager* manager);

/* Initialize: makes the calling thread the host thread; hostWindow (may be
 * NULL) receives LUMACORD_WM_CAMERA_NOTIFY from the manager. */
LUMACORD_API int lumacord_initialize(lumacord_manager* manager, lumacord_hwnd hostWindow);
/* Terminate: ends every camera thread and releases what Initialize made. */
LUMACORD_API void lumacord_terminate(lumacord_manager* manager);
/* Connect: finds cameras and connects them, waiting up to timeoutMs for each.
 * 0 all connected, -1 device list unreadable, -3 no camera, -5 a camera did
 * not connect in time, -6 a camera failed to connect; -99 for a NULL
 * manager. */
LUMACORD_API int lumacord_connect(lumacord_manager* manager, uint32_t timeoutMs);
/* DisConnect: ends the camera's thread and forgets it. */
LUMACORD_API int lumacord_disconnect(lumacord_manager* manager, const char* deviceId);

/* SetAddItemCallback, SetConnectedCallback, SetDisConnectedCallback (NULL
 * clears). */
LUMACORD_API void lumacord_set_add_item_callback(lumacord_manager* manager, lumacord_add_item_callback callback);
LUMACORD_API void lumacord_set_connected_callback(lumacord_manager* manager, lumacord_device_callback callback);
LUMACORD_API void lumacord_set_disconnected_callback(lumacord_manager* manager,
                                                     lumacord_device_callback callback);

/* GetDeviceNames: calls visitor once per camera in the map, with its name and
 * its device ID. 1 when there was at least one camera; 0 for none, or for a
 * NULL visitor (then nothing is called). */
LUMACORD_API int lumacord_get_device_names(lumacord_manager* manager, lumacord_device_visitor visitor,
                                           void* context);

/* GetModelName / GetImageComment: the text goes into buffer, cut at a
 * character boundary to fit capacity bytes with its NUL; *length (when not
 * NULL) receives the whole text's length in bytes without the NUL, so a
 * caller can tell that the text was cut (*length >= capacity) and ask again
 * with a larger buffer. On failure buffer and *length are untouched. A NULL
 * buffer or a capacity of 0 only reports the length. */
LUMACORD_API int lumacord_get_model_name(lumacord_manager* manager, const char* deviceId, char* buffer,
                                         size_t capacity, size_t* length);
LUMACORD_API int lumacord_get_image_comment(lumacord_manager* manager, const char* deviceId, char* buffer,
                                            size_t capacity, size_t* length);

/* LiveView(id, start) and LiveView(start) on every camera. */
LUMACORD_API int lumacord_live_view(lumacord_manager* manager, const char* deviceId, int start);
LUMACORD_API int lumacord_live_view_all(lumacord_manager* manager, int start);
/* GetLiveViewImageData: copies the newest frame (JPEG bytes) to buffer and
 * its length to *imageSize; 0 when there is none or it exceeds bufferSize
 * (buffer and *imageSize untouched). */
LUMACORD_API int lumacord_get_live_view_image_data(lumacord_manager* manager, const char* deviceId,
                                                   uint8_t* buffer, uint32_t bufferSize, uint32_t* imageSize);

/* TakePicture(id): releases the shutter of every camera, waits for this one. */
LUMACORD_API int lumacord_take_picture(lumacord_manager* manager, const char* deviceId);

/* SetCameraMode(id, mode) and SetCameraMode(mode) on every camera. */
LUMACORD_API int lumacord_set_camera_mode(lumacord_manager* manager, const char* deviceId, int cameraMode);
LUMACORD_API int lumacord_set_camera_mode_all(lumacord_manager* manager, int cameraMode);
/* SetRecordingMedia(id, media) and SetRecordingMedia(media) on every camera
 * (0 memory card, 1 camera memory). */
LUMACORD_API int lumacord_set_recording_media(lumacord_manager* manager, const char* deviceId, int mediaType);
LUMACORD_API int lumacord_set_recording_media_all(lumacord_manager* manager, int mediaType);

/* SetAutoDownload: new captures are downloaded into outputDir (deleted on the
 * camera when deleteAfter is non-zero). ChangeAutoDownloadMode: turns
 * automatic download off (the camera's device ignores enable).
 * SetDownloadFileType: non-zero names downloads by UTC date and time, 0 by
 * the camera's file name. */
LUMACORD_API int lumacord_set_auto_download(lumacord_manager* manager, const char* deviceId,
                                            const char* outputDir, int deleteAfter);
LUMACORD_API int lumacord_change_auto_download_mode(lumacord_manager* manager, const char* deviceId, int enable);
LUMACORD_API int lumacord_set_download_file_type(lumacord_manager* manager, const char* deviceId,
                                                 int dateTimeNames);

/* GetExposureInfo, GetBatteryStatus, GetStorageInfo, GetExposuresRemaining:
 * outputs are written only on success, except that GetStorageInfo zeroes both
 * records first. */
LUMACORD_API int lumacord_get_exposure_info(lumacord_manager* manager, const char* deviceId,
                                            STRUCT_EXPOSURE_INFO* info);
LUMACORD_API int lumacord_get_battery_status(lumacord_manager* manager, const char* deviceId,
                                             uint8_t* batteryLevel, uint8_t* externalPower);
LUMACORD_API int lumacord_get_storage_info(lumacord_manager* manager, const char* deviceId,
                                           STRUCT_STORAGE_INFO* first, STRUCT_STORAGE_INFO* second);
LUMACORD_API int lumacord_get_exposures_remaining(lumacord_manager* manager, const char* deviceId,
                                                  int* remaining);

/* The wireless commands: WsAuthenticate (password of at most 127 bytes),
 * WsGetResponderCfg, WsGetProfile (the record is untouched on failure),
 * WsSetProfile (the record is only read; NULL fails and sends nothing), WsDeleteProfile, WsSetProfileMode,
 * WsResetPassword, InquireSRFEnable. */
LUMACORD_API int lumacord_ws_authenticate(lumacord_manager* manager, const char* deviceId, const char* password);
LUMACORD_API int lumacord_ws_get_responder_cfg(lumacord_manager* manager, const char* deviceId,
                                               STRUCT_WS_RESPONDER_CFG* config);
LUMACORD_API int lumacord_ws_get_profile(lumacord_manager* manager, const char* deviceId, uint32_t index,
                                         STRUCT_WS_PROFILE* profile);
LUMACORD_API int lumacord_ws_set_profile(lumacord_manager* manager, const char* deviceId, uint32_t index,
                                         uint32_t insertMode, const STRUCT_WS_PROFILE* profile);
LUMACORD_API int lumacord_ws_delete_profile(lumacord_manager* manager, const char* deviceId, uint32_t index);
LUMACORD_API int lumacord_ws_set_profile_mode(lumacord_manager* manager, const char* deviceId,
                                              uint32_t profileMode);
LUMACORD_API int lumacord_ws_reset_password(lumacord_manager* manager, const char* deviceId);
LUMACORD_API int lumacord_inquire_srf_enable(lumacord_manager* manager, const char* deviceId);

/* ---- Why a command failed, and ending one (any thread) -------------------- */

/* What made a camera's last command fail, beside its error code: */
/* no exchange or file step failed: the command failed on its own terms
 * (nothing new to collect, an input refused, a missing ability, an answer
 * it could not use), or it succeeded */
#define LUMACORD_FAILURE_NONE 0
/* the camera answered a transaction with this response code (PTP, e.g.
 * 0x2019 DeviceBusy, 0x200F AccessDenied) */
#define LUMACORD_FAILURE_RESPONSE 1
/* a transaction ended without the camera's answer: the link failed or
 * stalled, the camera was removed, or its data was refused */
#define LUMACORD_FAILURE_NO_RESPONSE 2
/* a step on the download file (creating, writing, closing or syncing it)
 * failed with this system error (errno: ENOSPC, EROFS, EIO ...) */
#define LUMACORD_FAILURE_FILE 3
/* lumacord_cancel_transaction ended it */
#define LUMACORD_FAILURE_CANCELLED 4

/* GetLastErrorDetail: for the camera's last command, *errorCode its error
 * code (0 when it succeeded; 0x10000 + command - 1 otherwise), *failure one
 * of the LUMACORD_FAILURE_ codes, *responseCode the camera's answer to the
 * failing transaction (LUMACORD_FAILURE_RESPONSE, else 0) and *systemError
 * the errno of the failing file step (LUMACORD_FAILURE_FILE, else 0). Any
 * of them may be NULL. 0 when deviceId names no camera (outputs untouched).
 * Any thread; called after a command returned, it describes that command. */
LUMACORD_API int lumacord_get_last_error_detail(lumacord_manager* manager, const char* deviceId, uint32_t* errorCode,
                                                uint16_t* responseCode, int* systemError, int* failure);

/* CancelTransaction: ends, as soon as it can, the command the camera is
 * running and the one a host thread waits for on it: a download stops
 * between two chunks and removes its file (the camera keeps its copy), a busy
 * wait or an event polling stops, a command not started yet fails as it
 * starts. That command returns 0 with its own error code, and
 * lumacord_get_last_error_detail reports LUMACORD_FAILURE_CANCELLED. Commands
 * called after this one run normally (lumacord_live_view(m, id, 0) to stop
 * live view, for one); with nothing running it changes nothing. 1 when
 * deviceId names a camera, else 0. ANY thread may call it, also while the
 * host thread waits inside a command of that camera (a thread that watches
 * for SIGINT, say); it never waits for the camera. */
LUMACORD_API int lumacord_cancel_transaction(lumacord_manager* manager, const char* deviceId);

/* ---- The host thread's window and messages ------------------------------- */

/* A window owned by the calling thread, for lumacord_initialize's hostWindow.
 * Every message dispatched to it goes to proc (when not NULL) with context;
 * NULL when it could not be made. Destroy it with lumacord_destroy_host_window
 * (any thread; also from inside proc). */
LUMACORD_API lumacord_hwnd lumacord_create_host_window(lumacord_window_proc proc, void* context);
/* 1, or 0 when window was not made by lumacord_create_host_window or was
 * destroyed already. */
LUMACORD_API int lumacord_destroy_host_window(lumacord_hwnd window);

/* Waits up to timeoutMs (LUMACORD_INFINITE: no limit, 0: not at all) until a
 * message waits in the calling thread's queue, then dispatches the messages
 * waiting (also those posted meanwhile, until the queue is empty): the number
 * dispatched (0 when none came in time), or -1 when a quit message
 * (lumacord_post_quit) was taken; the messages behind it stay queued. -2 when
 * a handler failed with an exception (the messages behind it stay queued). */
LUMACORD_API int lumacord_pump_messages(uint32_t timeoutMs);
/* lumacord_pump_messages(0): dispatches what waits now, without blocking. */
LUMACORD_API int lumacord_dispatch_messages(void);
/* A descriptor of the calling thread's queue that polls readable exactly
 * while messages wait (then call lumacord_dispatch_messages). It belongs to
 * the queue: do not read, write or close it. -1 when it cannot be made. */
LUMACORD_API int lumacord_get_queue_fd(void);
/* Posts a quit message to the calling thread's queue; lumacord_pump_messages
 * returns -1 when it takes it. */
LUMACORD_API void lumacord_post_quit(int exitCode);

#ifdef __cplusplus
}
#endif

#endif /* LUMACORD_LUMACORD_C_H */
