/** \file
 * The flat C interface of Lumacord.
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
 * reconnection. Four functions are the exception and may be called from
 * any thread while the host thread is inside another call:
 * lumacord_cancel_transaction (to end a command the host thread waits for,
 * from a thread that watches for a signal, say),
 * lumacord_get_last_error_detail, lumacord_get_transfer_progress and
 * lumacord_get_transfer_progress_ex. The functions of the property table and
 * of a property description (lumacord_prop_*, lumacord_find_prop_code,
 * lumacord_format_*, lumacord_parse_*) need no manager and may be called
 * from any thread.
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

#include "lumacord/CameraCodes.h"
#include "lumacord/CameraTypes.h"
#include "lumacord/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A camera manager (CameraManager). */
typedef struct lumacord_manager lumacord_manager;

/** A window handle (HWND): a message target owned by the thread that created
 * it. Its value fits in 32 bits. */
typedef struct HWND__* lumacord_hwnd;

/** Waits without a time limit. */
#define LUMACORD_INFINITE 0xFFFFFFFFu

/**@{*/
/** The notification the manager and the device threads post to a window:
 * wParam is one of the LUMACORD_NOTIFY_ codes; in a host window lParam is 0
 * after lumacord_connect brought a camera up and 1 after lumacord_disconnect. */
#define LUMACORD_WM_CAMERA_NOTIFY 2136u
#define LUMACORD_NOTIFY_CONNECTED 0x10000u
#define LUMACORD_NOTIFY_DISCONNECTED 0x20000u
#define LUMACORD_NOTIFY_IMAGE_ADDED 0x30000u
/**@}*/

/**@{*/
/** The host callbacks: a new image on a camera (filePath: the camera's latest
 * downloaded file, empty when nothing was downloaded yet), and a camera
 * connected or disconnected. Called on the host thread. */
typedef void (*lumacord_add_item_callback)(const char* deviceId, const char* filePath);
typedef void (*lumacord_device_callback)(const char* deviceId);
/**@}*/

/** Receives one device of lumacord_get_device_names. */
typedef void (*lumacord_device_visitor)(void* context, const char* deviceName, const char* deviceId);

/** Handles a message dispatched to a host window; the result is the
 * message's result. */
typedef intptr_t (*lumacord_window_proc)(void* context, lumacord_hwnd window, unsigned int message,
                                         uintptr_t wParam, intptr_t lParam);

/* ---- The manager ---------------------------------------------------------- */

/** A new manager (the CameraManager constructor), or NULL when it could not be
 * made. No platform call. */
LUMACORD_API lumacord_manager* lumacord_manager_create(void);
/** Deletes the manager. Call lumacord_terminate first: destroying ends no
 * camera thread. NULL is ignored. */
LUMACORD_API void lumacord_manager_destroy(lumacord_manager* manager);

/** Initialize: makes the calling thread the host thread; hostWindow (may be
 * NULL) receives LUMACORD_WM_CAMERA_NOTIFY from the manager. */
LUMACORD_API int lumacord_initialize(lumacord_manager* manager, lumacord_hwnd hostWindow);
/** Terminate: ends every camera thread and releases what Initialize made. */
LUMACORD_API void lumacord_terminate(lumacord_manager* manager);
/** Connect: finds cameras and connects them, waiting up to timeoutMs for each.
 * 0 all connected, -1 device list unreadable, -3 no camera, -5 a camera did
 * not connect in time, -6 a camera failed to connect; -99 for a NULL
 * manager. */
LUMACORD_API int lumacord_connect(lumacord_manager* manager, uint32_t timeoutMs);
/** DisConnect: ends the camera's thread and forgets it. */
LUMACORD_API int lumacord_disconnect(lumacord_manager* manager, const char* deviceId);

/**@{*/
/** SetAddItemCallback, SetConnectedCallback, SetDisConnectedCallback (NULL
 * clears). */
LUMACORD_API void lumacord_set_add_item_callback(lumacord_manager* manager, lumacord_add_item_callback callback);
LUMACORD_API void lumacord_set_connected_callback(lumacord_manager* manager, lumacord_device_callback callback);
LUMACORD_API void lumacord_set_disconnected_callback(lumacord_manager* manager,
                                                     lumacord_device_callback callback);
/**@}*/
/** The protocol trace of every camera in the process (SetProtocolTrace):
 * callback receives one line per PTP transaction (operation, parameters,
 * response, data size, time; never data bytes), on the camera's own
 * thread, one call at a time; it must return at once without calling into
 * the library. NULL turns it off; no manager is needed. */
typedef void (*lumacord_protocol_trace_callback)(const char* deviceId, const char* line, void* context);
/** Installs the protocol trace callback (with its context) for every camera in the process, or turns the trace off
 *  with NULL; once it returns the previous callback is not called any more. Any thread. */
LUMACORD_API void lumacord_set_protocol_trace(lumacord_protocol_trace_callback callback, void* context);

/** GetDeviceNames: calls visitor once per camera in the map, with its name and
 * its device ID. 1 when there was at least one camera; 0 for none, or for a
 * NULL visitor (then nothing is called). */
LUMACORD_API int lumacord_get_device_names(lumacord_manager* manager, lumacord_device_visitor visitor,
                                           void* context);

/**@{*/
/** GetModelName / GetImageComment: the text goes into buffer, cut at a
 * character boundary to fit capacity bytes with its NUL; *length (when not
 * NULL) receives the whole text's length in bytes without the NUL, so a
 * caller can tell that the text was cut (*length >= capacity) and ask again
 * with a larger buffer. On failure buffer and *length are untouched. A NULL
 * buffer or a capacity of 0 only reports the length. */
LUMACORD_API int lumacord_get_model_name(lumacord_manager* manager, const char* deviceId, char* buffer,
                                         size_t capacity, size_t* length);
LUMACORD_API int lumacord_get_image_comment(lumacord_manager* manager, const char* deviceId, char* buffer,
                                            size_t capacity, size_t* length);
/**@}*/

/**@{*/
/** LiveView(id, start) and LiveView(start) on every camera. */
LUMACORD_API int lumacord_live_view(lumacord_manager* manager, const char* deviceId, int start);
LUMACORD_API int lumacord_live_view_all(lumacord_manager* manager, int start);
/**@}*/
/** GetLiveViewImageData: copies the newest frame (JPEG bytes) to buffer and
 * its length to *imageSize; 0 when there is none or it exceeds bufferSize
 * (buffer and *imageSize untouched). */
LUMACORD_API int lumacord_get_live_view_image_data(lumacord_manager* manager, const char* deviceId,
                                                   uint8_t* buffer, uint32_t bufferSize, uint32_t* imageSize);
/** The largest live-view frame lumacord_get_live_view_image_data hands out
 * (JPEG bytes): a buffer of this size always takes the newest frame. */
#define LUMACORD_LIVEVIEW_FRAME_MAX_BYTES 921288u
/** @brief GetLiveViewImageSize: the length of the newest live-view frame,
 * to size a buffer before lumacord_get_live_view_image_data.
 * @param manager The manager.
 * @param deviceId The camera's device ID.
 * @param imageSize Receives the length in bytes; may be NULL.
 * @return 1; 0 when there is no frame or deviceId names no camera
 * (*imageSize untouched).
 * @note Host thread. A newer frame may arrive before the copy; it is never
 * longer than LUMACORD_LIVEVIEW_FRAME_MAX_BYTES. */
LUMACORD_API int lumacord_get_live_view_image_size(lumacord_manager* manager, const char* deviceId,
                                                   uint32_t* imageSize);

/** TakePicture(id): releases the shutter of every camera, waits for this one. */
LUMACORD_API int lumacord_take_picture(lumacord_manager* manager, const char* deviceId);
/** @brief TakePicture(timeout): releases the shutter of every camera and
 * waits up to timeoutMs for each in turn.
 * @param manager The manager.
 * @param timeoutMs The wait for each camera, in milliseconds.
 * @return 1 only when there is a camera and none reports an error.
 * @note Host thread. */
LUMACORD_API int lumacord_take_picture_all(lumacord_manager* manager, uint32_t timeoutMs);

/** @brief GetRegistHandles: the object handles of the camera's captured
 * images that wait to be downloaded, in list order.
 * @param manager The manager.
 * @param deviceId The camera's device ID.
 * @param capacity How many handles fit handles.
 * @param handles Receives the handles when all of them fit capacity (NULL
 * or 0 only counts).
 * @param count Receives their number; may be NULL.
 * @return 1; 0 when deviceId names no camera (or the manager is NULL).
 * @note Host thread; nothing is sent to the camera. */
LUMACORD_API int lumacord_get_regist_handles(lumacord_manager* manager, const char* deviceId, uint32_t* handles,
                                             size_t capacity, size_t* count);
/** @brief DownloadLatestImageItem: downloads the newest captured object
 * into outputDir (an existing folder), named as
 * lumacord_set_download_file_type says, and deletes it on the camera when
 * deleteAfter is non-zero.
 * @param manager The manager.
 * @param deviceId The camera's device ID.
 * @param outputDir The folder.
 * @param deleteAfter Non-zero deletes the object on the camera once the file is durable.
 * @return 1 on success; 0 on failure (lumacord_get_last_error_detail says
 * why: a NULL folder leaves the command's error code with
 * LUMACORD_FAILURE_NONE; a folder that does not exist fails at once and
 * leaves the detail as it was; nothing is sent in either case).
 * lumacord_get_latest_download_path names the file.
 * @note Host thread. */
LUMACORD_API int lumacord_download_latest_image_item(lumacord_manager* manager, const char* deviceId,
                                                     const char* outputDir, int deleteAfter);
/** @brief DownloadSelectImageItem: downloads the captured object
 * objectHandle (one of lumacord_get_regist_handles) the same way.
 * @param manager The manager.
 * @param deviceId The camera's device ID.
 * @param outputDir The folder.
 * @param objectHandle The object's handle.
 * @param deleteAfter Non-zero deletes the object on the camera once the file is durable.
 * @return 1 on success, 0 on failure (as lumacord_download_latest_image_item).
 * @note Host thread. */
LUMACORD_API int lumacord_download_select_image_item(lumacord_manager* manager, const char* deviceId,
                                                     const char* outputDir, uint32_t objectHandle, int deleteAfter);
/** @brief The path of the camera's latest download (what the add-item
 * callback names when a notice has no file of its own), as
 * lumacord_get_model_name hands out text; empty before the first.
 * @param manager The manager.
 * @param deviceId The camera's device ID.
 * @param buffer Receives the path, cut to fit capacity with its NUL.
 * @param capacity The buffer's size in bytes.
 * @param length Receives the path's whole length; may be NULL.
 * @return 1; 0 when deviceId names no camera.
 * @note Host thread. */
LUMACORD_API int lumacord_get_latest_download_path(lumacord_manager* manager, const char* deviceId, char* buffer,
                                                   size_t capacity, size_t* length);

/**@{*/
/** SetCameraMode(id, mode) and SetCameraMode(mode) on every camera. */
LUMACORD_API int lumacord_set_camera_mode(lumacord_manager* manager, const char* deviceId, int cameraMode);
LUMACORD_API int lumacord_set_camera_mode_all(lumacord_manager* manager, int cameraMode);
/**@}*/
/**@{*/
/** SetRecordingMedia(id, media) and SetRecordingMedia(media) on every camera
 * (0 memory card, 1 camera memory). */
LUMACORD_API int lumacord_set_recording_media(lumacord_manager* manager, const char* deviceId, int mediaType);
LUMACORD_API int lumacord_set_recording_media_all(lumacord_manager* manager, int mediaType);
/**@}*/

/**@{*/
/** SetAutoDownload: new captures are downloaded into outputDir (deleted on the
 * camera when deleteAfter is non-zero). ChangeAutoDownloadMode: turns
 * automatic download off (the camera's device ignores enable).
 * SetDownloadFileType: non-zero names downloads by UTC date and time, 0 by
 * the camera's file name. */
/** The library names downloads by UTC time ("YYYYMMDD_HHMMSSmmm" and the
 * format's extension: 20240102_030405678.JPG) until
 * lumacord_set_download_file_type(m, id, 0) asks for the camera's names
 * (DSC_0001.JPG); the lumacord command uses the camera's names. An
 * existing file is never replaced. The add-item callback names the file
 * of its own notice: a RAW+JPEG shot gives two calls, the RAW file and
 * the JPEG, in the order they were written. */
LUMACORD_API int lumacord_set_auto_download(lumacord_manager* manager, const char* deviceId,
                                            const char* outputDir, int deleteAfter);
LUMACORD_API int lumacord_change_auto_download_mode(lumacord_manager* manager, const char* deviceId, int enable);
LUMACORD_API int lumacord_set_download_file_type(lumacord_manager* manager, const char* deviceId,
                                                 int dateTimeNames);
/**@}*/

/**@{*/
/** GetExposureInfo, GetBatteryStatus, GetStorageInfo, GetExposuresRemaining:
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
/**@}*/

/**@{*/
/** The wireless commands: WsAuthenticate (password of at most 127 bytes),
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
/**@}*/

/* ---- Why a command failed, and ending one (any thread) -------------------- */

/** What made a camera's last command fail, beside its error code: */
/** no exchange or file step failed: the command failed on its own terms
 * (nothing new to collect, an input refused, a missing ability, an answer
 * it could not use), or it succeeded */
#define LUMACORD_FAILURE_NONE 0
/** the camera answered a transaction with this response code (PTP, e.g.
 * 0x2019 DeviceBusy, 0x200F AccessDenied) */
#define LUMACORD_FAILURE_RESPONSE 1
/** a transaction ended without the camera's answer: the link failed or
 * stalled, the camera was removed, or its data was refused */
#define LUMACORD_FAILURE_NO_RESPONSE 2
/** a step on the download file (creating, writing, closing or syncing it)
 * failed with this system error (errno: ENOSPC, EROFS, EIO ...) */
#define LUMACORD_FAILURE_FILE 3
/** lumacord_cancel_transaction ended it */
#define LUMACORD_FAILURE_CANCELLED 4

/** GetLastErrorDetail: for the camera's last command, *errorCode its error
 * code (0 when it succeeded; 0x10000 + command - 1 otherwise), *failure one
 * of the LUMACORD_FAILURE_ codes, *responseCode the camera's answer to the
 * failing transaction (LUMACORD_FAILURE_RESPONSE, else 0) and *systemError
 * the errno of the failing file step (LUMACORD_FAILURE_FILE, else 0). Any
 * of them may be NULL. 0 when deviceId names no camera (outputs untouched).
 * Any thread; called after a command returned, it describes that command. */
LUMACORD_API int lumacord_get_last_error_detail(lumacord_manager* manager, const char* deviceId, uint32_t* errorCode,
                                                uint16_t* responseCode, int* systemError, int* failure);

/** CancelTransaction: ends, as soon as it can, the command the camera is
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

/* ---- Camera settings: the device properties (ISO 15740) ------------------
 *
 * A camera's settings are its device properties, each named by its 16-bit
 * code (0x500F ExposureIndex, 0xD100 the vendor's shutter speed ...). A
 * value travels as its data type (LUMACORD_DATATYPE_) and its bytes in the
 * camera's encoding: integers little-endian in their width, a string as a
 * PTP string (a count byte, then UTF-16LE units and a zero unit), an array
 * as a UINT32 count and its elements. The functions below read and write
 * values in that form and turn them into text and back, by the one property
 * table of lumacord/CameraProperties.h (names, labels, and values written
 * as photographers write them: 1/250, f/8, ISO 800, +0.7 EV, daylight).
 *
 * Byte outputs (uint8_t* buffer, size_t capacity, size_t* length): *length
 * (when not NULL) receives the value's size in bytes; the bytes go into
 * buffer only when all of them fit capacity, else buffer is untouched and
 * the caller asks again with a buffer of *length bytes. A NULL buffer or a
 * capacity of 0 only reports the size. Text outputs follow
 * lumacord_get_model_name: cut at a character boundary to fit with a NUL,
 * *length the whole text's length. On failure every output is untouched.
 *
 * The camera commands are host-thread calls like the others: 0 on failure,
 * and lumacord_get_last_error_detail tells why (error codes 0x1100F list,
 * 0x11013 describe, 0x11014 read, 0x11015 set). A description or value the
 * camera could not truly give (a range with step 0, a minimum above its
 * maximum, an enumeration longer than its data, a value of another width,
 * an unknown data type) fails with LUMACORD_FAILURE_NONE. */

/**@{*/
/** The ISO 15740 data types of property values (PTP_DATATYPE_ in
 * lumacord/CameraProperties.h). */
#define LUMACORD_DATATYPE_INT8 0x0001u
#define LUMACORD_DATATYPE_UINT8 0x0002u
#define LUMACORD_DATATYPE_INT16 0x0003u
#define LUMACORD_DATATYPE_UINT16 0x0004u
#define LUMACORD_DATATYPE_INT32 0x0005u
#define LUMACORD_DATATYPE_UINT32 0x0006u
#define LUMACORD_DATATYPE_INT64 0x0007u
#define LUMACORD_DATATYPE_UINT64 0x0008u
#define LUMACORD_DATATYPE_INT128 0x0009u
#define LUMACORD_DATATYPE_UINT128 0x000Au
/**@}*/
/**@{*/
/** An array of the scalar type in the low byte (AINT8 0x4001 ... AUINT128 0x400A). */
#define LUMACORD_DATATYPE_ARRAY 0x4000u
#define LUMACORD_DATATYPE_STR 0xFFFFu
/**@}*/

/**@{*/
/** The forms of a description: any value of the type, a range (minimum,
 * maximum, step), an enumeration of the allowed values. */
#define LUMACORD_FORM_NONE 0
#define LUMACORD_FORM_RANGE 1
#define LUMACORD_FORM_ENUMERATION 2
/**@}*/

/**@{*/
/** More reasons a command failed (lumacord_get_last_error_detail), for a
 * set: the camera's description says the property cannot be set now
 * (read-only, or not in the exposure program in use), or it does not
 * allow the value (another data type, outside the range or its step, not
 * enumerated, text that is no value of the property). Nothing was sent. */
#define LUMACORD_FAILURE_READ_ONLY 5
#define LUMACORD_FAILURE_VALUE_REFUSED 6
/**@}*/

/** The camera reported that a property changed: posted by the camera's
 * thread to the manager's hidden window with the property code in the low
 * 16 bits of wParam (LUMACORD_NOTIFY_DEVICE_PROP_CHANGED | code); the host
 * learns of it through the callback below (its window is not told). */
#define LUMACORD_NOTIFY_DEVICE_PROP_CHANGED 0x40000u

/** A property changed on a camera: a dial turned, a new exposure program
 * made the aperture read-only, the camera took a value the host set. Called
 * on the host thread while it dispatches, once for each property the camera
 * named since the last call (reports of one property close together may
 * come as one call); the ID is valid during the call. */
typedef void (*lumacord_prop_changed_callback)(const char* deviceId, uint16_t propCode);
/** SetDevicePropChangedCallback (NULL clears). */
LUMACORD_API void lumacord_set_prop_changed_callback(lumacord_manager* manager,
                                                     lumacord_prop_changed_callback callback);

/** GetDevicePropertiesSupported: the codes of the properties the camera
 * supports, each once in the camera's order: the first capacity of them
 * into codes, and their number into *count (when not NULL). */
LUMACORD_API int lumacord_get_device_properties_supported(lumacord_manager* manager, const char* deviceId,
                                                          uint16_t* codes, size_t capacity, size_t* count);

/** A property's description, as the camera gave it. Made by
 * lumacord_get_device_prop_desc, owned by the caller, freed with
 * lumacord_prop_desc_free (NULL is ignored); not tied to the manager or
 * the camera, and read by the functions below from any thread. */
typedef struct lumacord_prop_desc lumacord_prop_desc;

/** GetDevicePropDesc (0x1014): *desc receives a new description. A property
 * the camera does not have fails with its answer (LUMACORD_FAILURE_RESPONSE,
 * typically 0x200A). */
LUMACORD_API int lumacord_get_device_prop_desc(lumacord_manager* manager, const char* deviceId, uint16_t propCode,
                                               lumacord_prop_desc** desc);
/** Frees a description made by lumacord_get_device_prop_desc; NULL is
 * ignored. Any thread. */
LUMACORD_API void lumacord_prop_desc_free(lumacord_prop_desc* desc);
/**@{*/
/** The description's property code, data type, form, whether the host may
 * set it now (read-only 0) and the number of enumerated values (0 unless
 * LUMACORD_FORM_ENUMERATION); 0 for a NULL description (read-only 1). */
LUMACORD_API uint16_t lumacord_prop_desc_code(const lumacord_prop_desc* desc);
LUMACORD_API uint16_t lumacord_prop_desc_data_type(const lumacord_prop_desc* desc);
LUMACORD_API int lumacord_prop_desc_read_only(const lumacord_prop_desc* desc);
LUMACORD_API int lumacord_prop_desc_form(const lumacord_prop_desc* desc);
LUMACORD_API size_t lumacord_prop_desc_count(const lumacord_prop_desc* desc);
/**@}*/

/**@{*/
/** The values of a description. */
#define LUMACORD_PROP_FACTORY_DEFAULT 0
#define LUMACORD_PROP_CURRENT 1
#define LUMACORD_PROP_MINIMUM 2    /**< LUMACORD_FORM_RANGE */
#define LUMACORD_PROP_MAXIMUM 3    /**< LUMACORD_FORM_RANGE */
#define LUMACORD_PROP_STEP 4       /**< LUMACORD_FORM_RANGE */
#define LUMACORD_PROP_ENUMERATED 5 /**< LUMACORD_FORM_ENUMERATION: value number `index` */
/**@}*/
/**@{*/
/** One of them as bytes (of the description's data type), or as text the
 * way photographers write it. 0 when the description has no such value
 * (index is only read for LUMACORD_PROP_ENUMERATED). */
LUMACORD_API int lumacord_prop_desc_value(const lumacord_prop_desc* desc, int which, size_t index, uint8_t* buffer,
                                          size_t capacity, size_t* length);
LUMACORD_API int lumacord_prop_desc_text(const lumacord_prop_desc* desc, int which, size_t index, char* buffer,
                                         size_t capacity, size_t* length);
/**@}*/
/** 1 when the description allows the value: of its data type, within the
 * range on its step or enumerated (whether the property may be set at all
 * is lumacord_prop_desc_read_only). */
LUMACORD_API int lumacord_prop_desc_allows(const lumacord_prop_desc* desc, uint16_t dataType, const uint8_t* bytes,
                                           size_t size);

/** GetDevicePropValue (0x1015): the value, of the data type the camera's
 * description gives (read just before): *dataType and the bytes. */
LUMACORD_API int lumacord_get_device_prop_value(lumacord_manager* manager, const char* deviceId, uint16_t propCode,
                                                uint16_t* dataType, uint8_t* buffer, size_t capacity, size_t* length);
/** SetDevicePropValue (0x1016): checked against the camera's description
 * first; nothing is sent unless the property may be set now
 * (LUMACORD_FAILURE_READ_ONLY) and the description allows the value, which
 * must be exactly one value of the property's data type
 * (LUMACORD_FAILURE_VALUE_REFUSED). The camera's refusal is its answer
 * (LUMACORD_FAILURE_RESPONSE: 0x2019 DeviceBusy, 0x201C
 * InvalidDevicePropValue, 0x200F AccessDenied ...). */
LUMACORD_API int lumacord_set_device_prop_value(lumacord_manager* manager, const char* deviceId, uint16_t propCode,
                                                uint16_t dataType, const uint8_t* bytes, size_t size);
/** The same with the value as text, read against the camera's description
 * ("1/250", "f/8", "ISO 800", "+0.7 EV", "daylight", or raw: "0x0320"). */
LUMACORD_API int lumacord_set_device_prop_text(lumacord_manager* manager, const char* deviceId, uint16_t propCode,
                                               const char* text);

/** The property table (no manager needed, any thread). The names and labels
 * are static: valid for as long as the library is loaded. Each output
 * pointer may be NULL. */
LUMACORD_API size_t lumacord_prop_info_count(void);
/** Entry number index (from 0, in code order); 0 past the last. */
LUMACORD_API int lumacord_prop_info_at(size_t index, uint16_t* propCode, const char** name, const char** label,
                                       uint16_t* dataType);
/** The entry of a code; 0 when the table does not know it. */
LUMACORD_API int lumacord_prop_info(uint16_t propCode, const char** name, const char** label, uint16_t* dataType);
/** The code a name stands for: an entry's name ("ExposureIndex") or alias
 * ("iso", "aperture", "shutter", "wb", "bias", "program" ...), compared
 * without regard to case, spaces, hyphens and underscores, or a code in hex
 * ("0x500F"). 0 when it names none. */
LUMACORD_API int lumacord_find_prop_code(const char* name, uint16_t* propCode);
/**@{*/
/** A value as photographers write it (by the table's way for propCode; a
 * property the table does not know in the raw form), or in the raw form of
 * its type. 0 when the bytes are no value of the type. */
LUMACORD_API int lumacord_format_prop_value(uint16_t propCode, uint16_t dataType, const uint8_t* bytes, size_t size,
                                            char* buffer, size_t capacity, size_t* length);
LUMACORD_API int lumacord_format_raw_prop_value(uint16_t dataType, const uint8_t* bytes, size_t size, char* buffer,
                                                size_t capacity, size_t* length);
/**@}*/
/**@{*/
/** Text as a value of the property of that type (the bytes). With a
 * description (may be NULL), text meaning one of its enumerated values as
 * near as photographers round gives exactly that value ("+0.7 EV" is +2/3
 * EV). 0 when the text is no value of the type. The raw variant reads only
 * the raw forms ("0x" and hex digits, decimal integers, the text of a
 * string, "1, 2, 3" for an array). */
LUMACORD_API int lumacord_parse_prop_value(uint16_t propCode, uint16_t dataType, const char* text,
                                           const lumacord_prop_desc* desc, uint8_t* buffer, size_t capacity,
                                           size_t* length);
LUMACORD_API int lumacord_parse_raw_prop_value(uint16_t dataType, const char* text, uint8_t* buffer, size_t capacity,
                                               size_t* length);
/**@}*/
/**@{*/
/** An integer value of up to 64 bits as a number (sign-extended for the
 * signed types; a UINT64 beyond INT64_MAX fails), and the bytes of one. */
LUMACORD_API int lumacord_prop_value_to_integer(uint16_t dataType, const uint8_t* bytes, size_t size, int64_t* value);
LUMACORD_API int lumacord_prop_value_from_integer(uint16_t dataType, int64_t value, uint8_t* buffer, size_t capacity,
                                                  size_t* length);
/**@}*/

/* ---- The camera's cards: storages, folders and objects -------------------
 *
 * A card's objects are known by their ISO 15740 object handles; a folder is
 * an object of format LUMACORD_FORMAT_ASSOCIATION whose handle is the
 * parent of what it holds (0 at a storage's root). The functions forward to
 * CameraManager's card commands (lumacord/CameraManager.h and
 * lumacord/CameraObjects.h); they are host-thread calls like the others: 0
 * on failure, every output then untouched, and lumacord_get_last_error_detail
 * tells why (error codes 0x11003 storages, 0x11006 listing, 0x11007 object
 * information, 0x11008 download, 0x11009 thumbnail, 0x1100A delete, 0x11011
 * protection). A dataset the camera could not truly give fails with
 * LUMACORD_FAILURE_NONE; the camera's refusal is its answer
 * (LUMACORD_FAILURE_RESPONSE: 0x2009 InvalidObjectHandle, 0x200D
 * ObjectWriteProtected, 0x2010 NoThumbnailPresent ...). Records are packed
 * (1-byte alignment) at the offsets their comments give; text in them is
 * UTF-8 cut at a character boundary to fit its field with a NUL. */

#define LUMACORD_STORAGE_ALL 0xFFFFFFFFu      /**< listing filter: every storage */
#define LUMACORD_FORMAT_ALL 0u                /**< listing filter: every format */
#define LUMACORD_PARENT_ALL 0u                /**< listing filter: every object, in whatever folder */
#define LUMACORD_PARENT_ROOT 0xFFFFFFFFu      /**< listing filter: the storage's root only */
#define LUMACORD_FORMAT_ASSOCIATION 0x3001u   /**< the object format of a folder */
#define LUMACORD_PROTECTION_NONE 0u           /**< protectionStatus: not protected */
#define LUMACORD_PROTECTION_READ_ONLY 1u      /**< protectionStatus: the camera refuses to delete it */
#define LUMACORD_THUMBNAIL_MAX_BYTES (1024u * 1024u) /**< the largest thumbnail taken from a camera */
#define LUMACORD_OBJECT_TEXT_BYTES 256        /**< width of the records' text fields, NUL included */

#pragma pack(push, 1)
/** One storage (GetStorageInfo), 542 bytes. */
typedef struct lumacord_storage {
  uint32_t storageId;         /**< offset 0: the StorageID */
  uint16_t storageType;       /**< offset 4: StorageType (1 fixed ROM, 2 removable ROM, 3 fixed RAM, 4 removable RAM) */
  uint16_t filesystemType;    /**< offset 6: FilesystemType (1 flat, 2 hierarchical, 3 DCF) */
  uint16_t accessCapability;  /**< offset 8: 0 read-write, 1 read-only, 2 read-only with deletion */
  uint64_t maxCapacity;       /**< offset 10: MaxCapacity in bytes */
  uint64_t freeSpaceInBytes;  /**< offset 18: FreeSpaceInBytes */
  uint32_t freeSpaceInImages; /**< offset 26: FreeSpaceInImages (0xFFFFFFFF when not given) */
  char description[LUMACORD_OBJECT_TEXT_BYTES]; /**< offset 30: StorageDescription */
  char volumeLabel[LUMACORD_OBJECT_TEXT_BYTES]; /**< offset 286: VolumeLabel */
} lumacord_storage;

/** One object (GetObjectInfo), 350 bytes. Times are SYSTEMTIME's fields
 * (year, month, day of week, day, hour, minute, second, milliseconds),
 * valid when their flag is 1. */
typedef struct lumacord_object_info {
  uint32_t handle;              /**< offset 0: the object's handle */
  uint32_t storageId;           /**< offset 4: the StorageID */
  uint32_t parent;              /**< offset 8: the folder's handle, 0 at the root */
  uint16_t format;              /**< offset 12: ISO 15740 object format (0x3801 EXIF/JPEG, 0x3001 folder ...) */
  uint16_t protectionStatus;    /**< offset 14: LUMACORD_PROTECTION_NONE or LUMACORD_PROTECTION_READ_ONLY */
  uint64_t size;                /**< offset 16: 0xFFFFFFFF stands for 4 GiB or more */
  uint16_t thumbFormat;         /**< offset 24: 0 when there is no thumbnail */
  uint16_t associationType;     /**< offset 26: folders: 1 generic folder */
  uint32_t thumbSize;           /**< offset 28: thumbnail bytes */
  uint32_t thumbWidth;          /**< offset 32: thumbnail width in pixels */
  uint32_t thumbHeight;         /**< offset 36: thumbnail height in pixels */
  uint32_t imageWidth;          /**< offset 40: image width in pixels (0 where not given) */
  uint32_t imageHeight;         /**< offset 44: image height in pixels (0 where not given) */
  uint32_t imageBitDepth;       /**< offset 48: bit depth (0 where not given) */
  uint32_t associationDesc;     /**< offset 52: AssociationDesc (folders) */
  uint32_t sequenceNumber;      /**< offset 56: SequenceNumber */
  uint8_t hasCaptureTime;       /**< offset 60: 1 when captureTime holds the camera's date */
  uint8_t hasModificationTime;  /**< offset 61: 1 when modificationTime holds the camera's date */
  uint16_t captureTime[8];      /**< offset 62: capture date (SYSTEMTIME fields) */
  uint16_t modificationTime[8]; /**< offset 78: modification date (SYSTEMTIME fields) */
  char name[LUMACORD_OBJECT_TEXT_BYTES]; /**< offset 94: the camera's file name */
} lumacord_object_info;
#pragma pack(pop)

/** Every storage the camera lists, in its order: *count receives their
 * number; the records go into storages only when all of them fit capacity
 * (NULL or 0 only counts). */
LUMACORD_API int lumacord_get_storages(lumacord_manager* manager, const char* deviceId, lumacord_storage* storages,
                                       size_t capacity, size_t* count);

/** A listing in progress (CameraObjectListing): the handle list fetched once
 * by lumacord_open_object_listing, read in batches. Owned by the caller,
 * freed with lumacord_object_listing_free (NULL is ignored); it holds no
 * camera resource. */
typedef struct lumacord_object_listing lumacord_object_listing;
/** GetObjectHandles with storageId (or LUMACORD_STORAGE_ALL), format (or
 * LUMACORD_FORMAT_ALL) and parent (a folder's handle, LUMACORD_PARENT_ROOT,
 * or LUMACORD_PARENT_ALL for every folder): *listing receives a new one. */
LUMACORD_API int lumacord_open_object_listing(lumacord_manager* manager, const char* deviceId, uint32_t storageId,
                                              uint16_t format, uint32_t parent, lumacord_object_listing** listing);
/** Frees a listing made by lumacord_open_object_listing; NULL is ignored. */
LUMACORD_API void lumacord_object_listing_free(lumacord_object_listing* listing);
/**@{*/
/** The handles listed, the position (handles read or passed over), and the
 * objects gone between the list and their reading (0 for NULL). */
LUMACORD_API size_t lumacord_object_listing_count(const lumacord_object_listing* listing);
LUMACORD_API size_t lumacord_object_listing_position(const lumacord_object_listing* listing);
LUMACORD_API size_t lumacord_object_listing_gone(const lumacord_object_listing* listing);
/**@}*/
/** The handle at index (0 past the end), e.g. to read one again. */
LUMACORD_API uint32_t lumacord_object_listing_handle(const lumacord_object_listing* listing, size_t index);
/** Reads the next up to capacity objects into entries (*count of them);
 * objects the camera no longer has are passed over. At the end: 1 with
 * *count 0. On failure the position stays. capacity 0 fails at once. */
LUMACORD_API int lumacord_read_object_listing(lumacord_manager* manager, const char* deviceId,
                                              lumacord_object_listing* listing, lumacord_object_info* entries,
                                              size_t capacity, size_t* count);
/** One object's information; an object the camera no longer has fails with
 * 0x2009. */
LUMACORD_API int lumacord_get_object_info(lumacord_manager* manager, const char* deviceId, uint32_t handle,
                                          lumacord_object_info* info);
/** Downloads the object into outputDir with the guarantees of
 * lumacord_download_select_image_item: under the camera's name made safe,
 * at the next free name when it is taken, never replacing a file, nothing
 * left half-written, deleted on the camera (deleteAfter non-zero) only once
 * the file is durable. savedPath receives the file's path like
 * lumacord_get_model_name's text (may be NULL). */
LUMACORD_API int lumacord_download_object(lumacord_manager* manager, const char* deviceId, const char* outputDir,
                                          uint32_t handle, int deleteAfter, char* savedPath, size_t capacity,
                                          size_t* length);
/** The object's thumbnail (GetThumb): its bytes go into buffer only whole
 * (a buffer of LUMACORD_THUMBNAIL_MAX_BYTES always takes it), *length its
 * size; for a JPEG *width and *height its size in pixels (else 0). Each
 * output may be NULL. */
LUMACORD_API int lumacord_get_object_thumb(lumacord_manager* manager, const char* deviceId, uint32_t handle,
                                           uint8_t* buffer, size_t capacity, size_t* length, uint32_t* width,
                                           uint32_t* height);
/** DeleteObject; a protected object fails with 0x200D. */
LUMACORD_API int lumacord_delete_object(lumacord_manager* manager, const char* deviceId, uint32_t handle);
/** SetObjectProtection: protect non-zero makes it read-only, 0 clears it. */
LUMACORD_API int lumacord_set_object_protection(lumacord_manager* manager, const char* deviceId, uint32_t handle,
                                                int protect);
/** The object transfer in progress on the device (a download by any of the
 * download functions): the bytes that reached its file and its size, both
 * 0 when none runs. Any thread, like lumacord_cancel_transaction; 0 when
 * the ID names no device whose thread is running. */
LUMACORD_API int lumacord_get_transfer_progress(lumacord_manager* manager, const char* deviceId, uint64_t* received,
                                                uint64_t* total);
/** The same with the bytes that have arrived from the camera, the chunk in
 * flight included: *received moves as the camera delivers (never below
 * *inFile, never above *total), *inFile is what
 * lumacord_get_transfer_progress reports. Any output may be NULL. Any
 * thread. */
LUMACORD_API int lumacord_get_transfer_progress_ex(lumacord_manager* manager, const char* deviceId,
                                                   uint64_t* received, uint64_t* inFile, uint64_t* total);

/* ---- The transports: network and simulated cameras ---------------------- */

/** Receives one attached camera that cannot be used, and why (a sentence:
 * no permission, a kernel driver or another program holds it). */
typedef void (*lumacord_unusable_visitor)(void* context, const char* deviceId, const char* problem);

/** @brief Adds a network camera's address ("host" or "host:port", port
 * 15740 by default) to those the PTP/IP transport looks for
 * (lumacord/Transports.h: AddPtpIpCamera); the next lumacord_connect
 * finds it once it answers, and a device arrival follows when it does.
 * @param address The address.
 * @param deviceId Receives its device ID ("ptpip:host:port") as
 * lumacord_get_model_name hands out text; may be NULL.
 * @param capacity deviceId's size in bytes.
 * @param length Receives the ID's whole length; may be NULL.
 * @return 1; 0 when the address cannot be read or is NULL.
 * @note Any thread; needs no manager. */
LUMACORD_API int lumacord_add_ptpip_camera(const char* address, char* deviceId, size_t capacity, size_t* length);
/** @brief Removes a network camera by its address or device ID; its open
 * connection reports removal.
 * @param addressOrDeviceId The address as added, or the device ID.
 * @return 1 when it was configured, else 0 (also for NULL).
 * @note Any thread. */
LUMACORD_API int lumacord_remove_ptpip_camera(const char* addressOrDeviceId);
/** @brief Plugs a simulated camera reporting the model string (for example
 * "VARKO P5313") into the simulated bus; a device arrival follows.
 * @param model The model string.
 * @param deviceId Receives its device ID ("sim:portN"); may be NULL.
 * @param capacity deviceId's size in bytes.
 * @param length Receives the ID's whole length; may be NULL.
 * @return 1; 0 for a NULL or empty model or when no port is free.
 * @note Any thread. */
LUMACORD_API int lumacord_plug_simulated_camera(const char* model, char* deviceId, size_t capacity, size_t* length);
/** @brief Unplugs a simulated camera, as if its cable were pulled.
 * @param deviceId Its device ID.
 * @return 1, or 0 when no simulated camera has that ID.
 * @note Any thread. */
LUMACORD_API int lumacord_unplug_simulated_camera(const char* deviceId);
/** @brief Calls visitor (when not NULL) for each attached camera the
 * transports see but cannot use now, in the order they appeared.
 * @param visitor Called with context, the device ID and the problem; may be NULL.
 * @param context Handed to visitor.
 * @param count Receives how many there are; may be NULL.
 * @return 1.
 * @note Any thread; up to date after a lumacord_connect. */
LUMACORD_API int lumacord_get_unusable_cameras(lumacord_unusable_visitor visitor, void* context, size_t* count);

/* ---- The host thread's window and messages ------------------------------- */

/** A window owned by the calling thread, for lumacord_initialize's hostWindow.
 * Every message dispatched to it goes to proc (when not NULL) with context;
 * NULL when it could not be made. Destroy it with lumacord_destroy_host_window
 * (any thread; also from inside proc). */
LUMACORD_API lumacord_hwnd lumacord_create_host_window(lumacord_window_proc proc, void* context);
/** 1, or 0 when window was not made by lumacord_create_host_window or was
 * destroyed already. */
LUMACORD_API int lumacord_destroy_host_window(lumacord_hwnd window);

/** Waits up to timeoutMs (LUMACORD_INFINITE: no limit, 0: not at all) until a
 * message waits in the calling thread's queue, then dispatches the messages
 * waiting (also those posted meanwhile, until the queue is empty): the number
 * dispatched (0 when none came in time), or -1 when a quit message
 * (lumacord_post_quit) was taken; the messages behind it stay queued. -2 when
 * a handler failed with an exception (the messages behind it stay queued). */
LUMACORD_API int lumacord_pump_messages(uint32_t timeoutMs);
/** lumacord_pump_messages(0): dispatches what waits now, without blocking. */
LUMACORD_API int lumacord_dispatch_messages(void);
/** A descriptor of the calling thread's queue that polls readable exactly
 * while messages wait (then call lumacord_dispatch_messages). It belongs to
 * the queue: do not read, write or close it. -1 when it cannot be made. */
LUMACORD_API int lumacord_get_queue_fd(void);
/** Posts a quit message to the calling thread's queue; lumacord_pump_messages
 * returns -1 when it takes it. */
LUMACORD_API void lumacord_post_quit(int exitCode);

#ifdef __cplusplus
}
#endif

#endif /* LUMACORD_LUMACORD_C_H */
