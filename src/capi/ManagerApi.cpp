// The C functions over CameraManager: each forwards to the method of the same
// name and turns its types into plain C ones.
#include <cstring>
#include <type_traits>

#include "capi/Boundary.h"
#include "capi/ManagerHandle.h"
#include "capi/ValueBuffers.h"
#include "lumacord/CameraManager.h"
#include "lumacord/Transports.h"
#include "lumacord/lumacord_c.h"
#include "lumacord/platform/Text.h"


using lumacord::capi::Guarded;
using lumacord::capi::GuardedVoid;
using lumacord::capi::CopyText;

namespace {

// The functions below pass uint32_t and uint16_t pointers to the manager without a cast, so a
// platform where DWORD or WORD is another type must stop the build here. UINT is held to its size
// only, which is why lumacord_get_live_view_image_size goes through a local.
static_assert(std::is_same_v<DWORD, uint32_t> && std::is_same_v<WORD, uint16_t> && sizeof(UINT) == sizeof(uint32_t) &&
              sizeof(BYTE) == sizeof(uint8_t));
// Failure numbers cross the interface untranslated: GetLastErrorDetail is given the caller's own
// pointer, and the caller compares the result with the LUMACORD_ names. A value changed on one
// side only would be misread without this check.
static_assert(LUMACORD_FAILURE_NONE == CAMERA_FAILURE_NONE && LUMACORD_FAILURE_RESPONSE == CAMERA_FAILURE_RESPONSE &&
              LUMACORD_FAILURE_NO_RESPONSE == CAMERA_FAILURE_NO_RESPONSE &&
              LUMACORD_FAILURE_FILE == CAMERA_FAILURE_FILE && LUMACORD_FAILURE_CANCELLED == CAMERA_FAILURE_CANCELLED);

// Connect's result for a NULL manager.
constexpr int kNoManager = -99;

}  // namespace

extern "C" {

lumacord_manager* lumacord_manager_create(void) {
  // The caller owns the handle and gives it back through lumacord_manager_destroy. The
  // CameraManager is a member by value, so the two are built and destroyed together.
  return Guarded<lumacord_manager*>(nullptr, [] { return new lumacord_manager; });
}

void lumacord_manager_destroy(lumacord_manager* m) {
  // Deleting NULL does nothing, so the result of a failed create may be passed here. No other call
  // may still be using the handle, since its manager goes with it.
  GuardedVoid([&] { delete m; });
}

int lumacord_initialize(lumacord_manager* m, lumacord_hwnd hostWindow) {
  // Only a result of exactly 1 counts as success. Any other value, 2 or -1 alike, reaches the
  // caller as 0.
  return Guarded(0, [&] { return m != nullptr && m->manager.Initialize(hostWindow) == 1 ? 1 : 0; });
}

void lumacord_terminate(lumacord_manager* m) {
  GuardedVoid([&] {
    // This ends the manager's work but not the handle, which still has to go through
    // lumacord_manager_destroy.
    if (m != nullptr) m->manager.Terminate();
  });
}

int lumacord_connect(lumacord_manager* m, uint32_t timeoutMs) {
  // Connect's own result passes through unchanged, while a NULL manager gives -99 instead of the 0
  // used by the other int functions. The same constant is given to Guarded, so the two uses must
  // stay equal.
  return Guarded(kNoManager, [&] { return m != nullptr ? m->manager.Connect(timeoutMs) : kNoManager; });
}

int lumacord_disconnect(lumacord_manager* m, const char* deviceId) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.DisConnect(deviceId) : 0; });
}

void lumacord_set_add_item_callback(lumacord_manager* m, lumacord_add_item_callback callback) {
  // A NULL manager is ignored without a sign to the caller, as in the other callback setters. The
  // callback itself is passed on unchecked, NULL included.
  if (m != nullptr) m->manager._SetAddItemCallback(callback);
}

void lumacord_set_connected_callback(lumacord_manager* m, lumacord_device_callback callback) {
  if (m != nullptr) m->manager._SetConnectedCallback(callback);
}

void lumacord_set_disconnected_callback(lumacord_manager* m, lumacord_device_callback callback) {
  if (m != nullptr) m->manager._SetDisConnectedCallback(callback);
}

void lumacord_set_protocol_trace(lumacord_protocol_trace_callback callback, void* context) {
  // Called on the class and not on an object, so the trace belongs to no single handle and can be
  // set before one is created.
  CameraManager::SetProtocolTrace(callback, context);
}

int lumacord_get_device_names(lumacord_manager* m, lumacord_device_visitor visitor, void* context) {
  return Guarded(0, [&] {
    // A missing visitor is turned away before the manager is asked, so 0 does not tell a bad
    // argument from a failed listing.
    if (m == nullptr || visitor == nullptr) return 0;
    CStringArray names;
    // The two arrays run in parallel: names[i] and ids[i] describe the same device, and the loop
    // stops at the shorter one. The strings given to the visitor live in these locals, so a
    // visitor that keeps one must copy it.
    CStringArray ids;
    if (!m->manager.GetDeviceNames(&names, &ids)) return 0;
    // Copies: the visitor may call the manager, even end a device.
    for (INT_PTR i = 0; i < ids.GetSize() && i < names.GetSize(); ++i) visitor(context, names[i], ids[i]);
    // Tells that the list was read, even if it was empty and the visitor never ran.
    return 1;
  });
}

int lumacord_get_model_name(lumacord_manager* m, const char* deviceId, char* buffer, size_t capacity,
                            size_t* length) {
  return Guarded(0, [&] {
    CString text;
    // On failure neither buffer nor *length is written, so the caller must look at the result
    // before reading them.
    if (m == nullptr || !m->manager.GetModelName(deviceId, &text)) return 0;
    // A text that is cut still returns 1. With 10 bytes of text and a capacity of 6, at most 5
    // bytes and the NUL are stored and *length becomes 10; the caller sees the cut because *length
    // is not below the capacity, and needs length + 1 bytes for all of it.
    CopyText(text, buffer, capacity, length);
    return 1;
  });
}

int lumacord_get_image_comment(lumacord_manager* m, const char* deviceId, char* buffer, size_t capacity,
                               size_t* length) {
  return Guarded(0, [&] {
    CString text;
    // Compared with 1 and not merely tested for nonzero, so any other result of GetImageComment
    // counts as failure here.
    if (m == nullptr || m->manager.GetImageComment(deviceId, &text) != 1) return 0;
    CopyText(text, buffer, capacity, length);
    return 1;
  });
}

int lumacord_live_view(lumacord_manager* m, const char* deviceId, int start) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.LiveView(deviceId, start) : 0; });
}

int lumacord_live_view_all(lumacord_manager* m, int start) {
  // Leaving out the device ID selects the LiveView overload for all cameras; the other functions
  // ending in _all choose their overload the same way.
  return Guarded(0, [&] { return m != nullptr ? m->manager.LiveView(start) : 0; });
}

int lumacord_get_live_view_image_data(lumacord_manager* m, const char* deviceId, uint8_t* buffer,
                                      uint32_t bufferSize, uint32_t* imageSize) {
  return Guarded(0, [&] {
    // The manager gets the caller's buffer and its size directly; no copy is made on this side,
    // unlike in the text functions.
    return m != nullptr ? m->manager.GetLiveViewImageData(deviceId, buffer, bufferSize, imageSize) : 0;
  });
}

int lumacord_take_picture(lumacord_manager* m, const char* deviceId) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.TakePicture(deviceId) : 0; });
}

int lumacord_set_camera_mode(lumacord_manager* m, const char* deviceId, int cameraMode) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetCameraMode(deviceId, cameraMode) : 0; });
}

int lumacord_set_camera_mode_all(lumacord_manager* m, int cameraMode) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetCameraMode(cameraMode) : 0; });
}

int lumacord_set_recording_media(lumacord_manager* m, const char* deviceId, int mediaType) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetRecordingMedia(deviceId, mediaType) : 0; });
}

int lumacord_set_recording_media_all(lumacord_manager* m, int mediaType) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetRecordingMedia(mediaType) : 0; });
}

int lumacord_set_auto_download(lumacord_manager* m, const char* deviceId, const char* outputDir, int deleteAfter) {
  // A NULL outputDir is left for SetAutoDownload to judge, whereas the two download functions
  // further down turn it away themselves.
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetAutoDownload(deviceId, outputDir, deleteAfter) : 0; });
}

int lumacord_change_auto_download_mode(lumacord_manager* m, const char* deviceId, int enable) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.ChangeAutoDownloadMode(deviceId, enable) : 0; });
}

int lumacord_set_download_file_type(lumacord_manager* m, const char* deviceId, int dateTimeNames) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetDownloadFileType(deviceId, dateTimeNames) : 0; });
}

int lumacord_get_exposure_info(lumacord_manager* m, const char* deviceId, STRUCT_EXPOSURE_INFO* info) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.GetExposureInfo(deviceId, info) : 0; });
}

int lumacord_get_battery_status(lumacord_manager* m, const char* deviceId, uint8_t* batteryLevel,
                                uint8_t* externalPower) {
  return Guarded(0, [&] {
    return m != nullptr ? m->manager.GetBatteryStatus(deviceId, batteryLevel, externalPower) : 0;
  });
}

int lumacord_get_storage_info(lumacord_manager* m, const char* deviceId, STRUCT_STORAGE_INFO* first,
                              STRUCT_STORAGE_INFO* second) {
  return Guarded(0, [&] {
    // With a manager the clearing is GetStorageInfo's task. Only the call that cannot reach it
    // clears the records here, so that the caller does not take old contents for an answer.
    if (m != nullptr) return m->manager.GetStorageInfo(deviceId, first, second);
    // The records are zeroed whatever the outcome.
    if (first != nullptr) std::memset(first, 0, sizeof(*first));
    // Each record is tested on its own, so a caller may ask for one and pass NULL for the other.
    if (second != nullptr) std::memset(second, 0, sizeof(*second));
    return 0;
  });
}

int lumacord_get_exposures_remaining(lumacord_manager* m, const char* deviceId, int* remaining) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.GetExposuresRemaining(deviceId, remaining) : 0; });
}

// The manager's wireless setters take non-const pointers but only read
// through them (the device copies the password and the profile).
int lumacord_ws_authenticate(lumacord_manager* m, const char* deviceId, const char* password) {
  return Guarded(0, [&] {
    // The cast holds only as long as nothing behind WsAuthenticate writes through the pointer,
    // since the caller may pass a string literal. CameraDevice::SetWsPassword takes a copy, and
    // marks a password that does not fit its field with the NUL as refused instead of cutting it.
    return m != nullptr ? m->manager.WsAuthenticate(deviceId, const_cast<char*>(password)) : 0;
  });
}

int lumacord_ws_get_responder_cfg(lumacord_manager* m, const char* deviceId, STRUCT_WS_RESPONDER_CFG* config) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.WsGetResponderCfg(deviceId, config) : 0; });
}

int lumacord_ws_get_profile(lumacord_manager* m, const char* deviceId, uint32_t index, STRUCT_WS_PROFILE* profile) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.WsGetProfile(deviceId, index, profile) : 0; });
}

int lumacord_ws_set_profile(lumacord_manager* m, const char* deviceId, uint32_t index, uint32_t insertMode,
                            const STRUCT_WS_PROFILE* profile) {
  return Guarded(0, [&] {
    // The cast rests on the same rule as the password's. CameraDevice::SetWsTargetProfile copies
    // the whole record and notes a NULL profile as missing, leaving its stored one unchanged.
    return m != nullptr
               ? m->manager.WsSetProfile(deviceId, index, insertMode, const_cast<STRUCT_WS_PROFILE*>(profile))
               : 0;
  });
}

int lumacord_ws_delete_profile(lumacord_manager* m, const char* deviceId, uint32_t index) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.WsDeleteProfile(deviceId, index) : 0; });
}

int lumacord_ws_set_profile_mode(lumacord_manager* m, const char* deviceId, uint32_t profileMode) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.WsSetProfileMode(deviceId, profileMode) : 0; });
}

int lumacord_ws_reset_password(lumacord_manager* m, const char* deviceId) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.WsResetPassword(deviceId) : 0; });
}

int lumacord_inquire_srf_enable(lumacord_manager* m, const char* deviceId) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.InquireSRFEnable(deviceId) : 0; });
}

int lumacord_get_last_error_detail(lumacord_manager* m, const char* deviceId, uint32_t* errorCode,
                                   uint16_t* responseCode, int* systemError, int* failure) {
  return Guarded(0, [&] {
    // Without a manager none of the four outputs is written, so they mean nothing after a 0.
    return m != nullptr ? m->manager.GetLastErrorDetail(deviceId, errorCode, responseCode, systemError, failure) : 0;
  });
}

int lumacord_cancel_transaction(lumacord_manager* m, const char* deviceId) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.CancelTransaction(deviceId) : 0; });
}

int lumacord_take_picture_all(lumacord_manager* m, uint32_t timeoutMs) {
  // DWORD is uint32_t, as asserted above, so the cast does not alter the value. It makes plain
  // that the overload taking a timeout is meant, not the one taking a device ID.
  return Guarded(0, [&] { return m != nullptr ? m->manager.TakePicture(static_cast<DWORD>(timeoutMs)) : 0; });
}

int lumacord_get_regist_handles(lumacord_manager* m, const char* deviceId, uint32_t* handles, size_t capacity,
                                size_t* count) {
  return Guarded(0, [&] {
    CDWordArray list;
    if (m == nullptr || !m->manager.GetRegistHandles(deviceId, &list)) return 0;
    const size_t size = static_cast<size_t>(list.GetSize());
    // The handles are copied all or not at all. With 5 handles and a capacity of 3 the array stays
    // untouched, *count becomes 5 and the result is still 1, so the caller must compare *count
    // with its capacity before reading.
    if (handles != nullptr && size <= capacity) {
      for (size_t i = 0; i < size; ++i) handles[i] = list[static_cast<INT_PTR>(i)];
    }
    if (count != nullptr) *count = size;
    return 1;
  });
}

int lumacord_download_latest_image_item(lumacord_manager* m, const char* deviceId, const char* outputDir,
                                        int deleteAfter) {
  return Guarded(0, [&] {
    // This test comes first because a refusal is recorded on a camera, which can only be found
    // through a manager.
    if (m == nullptr) return 0;
    if (outputDir == nullptr) return lumacord::capi::Refuse(m, deviceId, CMD_DOWNLOAD_LATEST_IMAGE);
    return m->manager.DownloadLatestImageItem(deviceId, outputDir, deleteAfter);
  });
}

int lumacord_download_select_image_item(lumacord_manager* m, const char* deviceId, const char* outputDir,
                                        uint32_t objectHandle, int deleteAfter) {
  return Guarded(0, [&] {
    if (m == nullptr) return 0;
    // The command must be the one this function stands for, not the latest-image one used above,
    // because the camera's last error is derived from it.
    if (outputDir == nullptr) return lumacord::capi::Refuse(m, deviceId, CMD_DOWNLOAD_SELECTED_IMAGE);
    return m->manager.DownloadSelectImageItem(deviceId, outputDir, objectHandle, deleteAfter);
  });
}

int lumacord_get_latest_download_path(lumacord_manager* m, const char* deviceId, char* buffer, size_t capacity,
                                      size_t* length) {
  return Guarded(0, [&] {
    // Reads the device object directly and posts no command, so it does not wait for the device
    // thread. GetLatestDownloadFilePath returns a copy made under the download lock, so a download
    // running meanwhile cannot change the text being copied out.
    CameraDevice* device = m != nullptr && deviceId != nullptr ? m->manager.GetCameraDeviceObject(deviceId) : nullptr;
    if (device == nullptr) return 0;
    CopyText(device->GetLatestDownloadFilePath(), buffer, capacity, length);
    // An empty path is a success too, with *length set to 0.
    return 1;
  });
}

int lumacord_get_live_view_image_size(lumacord_manager* m, const char* deviceId, uint32_t* imageSize) {
  return Guarded(0, [&] {
    // The manager writes a UINT, which need not be the same type as uint32_t, so the size is taken
    // here and converted on assignment. This also leaves *imageSize untouched on failure.
    UINT size = 0;
    if (m == nullptr || !m->manager.GetLiveViewImageSize(deviceId, &size)) return 0;
    if (imageSize != nullptr) *imageSize = size;
    return 1;
  });
}

}  // extern "C"
