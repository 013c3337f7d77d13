/* A scripted stand-in for the native library, for the managed tests.
 *
 * It exports the manager functions of lumacord/lumacord_c.h (the header is
 * included, so the signatures are the library's own) and records what each
 * call received: its name, the device ID, its integer arguments, and the text
 * or record it was given. Its answers come from a script the test sets: the
 * result of every call, the bytes copied into output records and the live-view
 * frame, the text of a model name or an image comment. The callbacks the
 * managed layer registers are kept so a test can fire them.
 *
 * Built under the library's run-time name into a folder of its own, beside a
 * copy of Lumabridge.dll, which then loads it instead of the library. Only
 * one thread uses it at a time. The host-window functions are not here: the
 * tests that need them run against the library.
 */
#include <stdint.h>
#include <string.h>

#include "lumacord/lumacord_c.h"

#define SCRIPTED_API __attribute__((visibility("default")))
#define MAX_BYTES 8192
#define MAX_FUNCTIONS 64

static struct {
  int result;
  int createFails;
  uint8_t reply[MAX_BYTES];
  size_t replySize;
  char text[MAX_BYTES];

  char lastFunction[64];
  char lastDevice[MAX_BYTES];
  int64_t lastArgs[4];
  uint8_t lastBytes[MAX_BYTES];
  size_t lastBytesSize;

  struct {
    const char* name;
    int count;
  } counts[MAX_FUNCTIONS];
  int totalCalls;

  lumacord_add_item_callback addItem;
  lumacord_device_callback connected;
  lumacord_device_callback disconnected;
} g;

/* The manager handle the stand-in hands out. */
static char g_manager;

static void Record(const char* function, const char* deviceId, int64_t a0, int64_t a1) {
  strncpy(g.lastFunction, function, sizeof g.lastFunction - 1);
  g.lastDevice[0] = '\0';
  if (deviceId != NULL) strncpy(g.lastDevice, deviceId, sizeof g.lastDevice - 1);
  g.lastArgs[0] = a0;
  g.lastArgs[1] = a1;
  g.lastBytesSize = 0;
  ++g.totalCalls;
  for (int i = 0; i < MAX_FUNCTIONS; ++i) {
    if (g.counts[i].name == NULL) g.counts[i].name = function;
    if (strcmp(g.counts[i].name, function) == 0) {
      ++g.counts[i].count;
      return;
    }
  }
}

static void RecordBytes(const void* bytes, size_t size) {
  if (size > MAX_BYTES) size = MAX_BYTES;
  memcpy(g.lastBytes, bytes, size);
  g.lastBytesSize = size;
}

/* Copies the scripted reply, from offset, into an output record. */
static void Reply(void* out, size_t size, size_t offset) {
  memset(out, 0, size);
  if (offset < g.replySize) {
    size_t n = g.replySize - offset < size ? g.replySize - offset : size;
    memcpy(out, g.reply + offset, n);
  }
}

/* ---- The script ---------------------------------------------------------- */

SCRIPTED_API void scripted_reset(void) {
  memset(&g, 0, sizeof g);
  g.result = 1;
}
SCRIPTED_API void scripted_set_result(int result) { g.result = result; }
SCRIPTED_API void scripted_set_create_fails(int fails) { g.createFails = fails; }
SCRIPTED_API void scripted_set_reply(const uint8_t* bytes, size_t size) {
  g.replySize = size < MAX_BYTES ? size : MAX_BYTES;
  memcpy(g.reply, bytes, g.replySize);
}
/* size bytes of text, which may hold NULs (the device list); a NUL follows. */
SCRIPTED_API void scripted_set_text(const char* text, size_t size) {
  if (size > sizeof g.text - 2) size = sizeof g.text - 2;
  memcpy(g.text, text, size);
  g.text[size] = '\0';
  g.text[size + 1] = '\0';
}

SCRIPTED_API int scripted_total_calls(void) { return g.totalCalls; }
SCRIPTED_API int scripted_count(const char* function) {
  for (int i = 0; i < MAX_FUNCTIONS && g.counts[i].name != NULL; ++i) {
    if (strcmp(g.counts[i].name, function) == 0) return g.counts[i].count;
  }
  return 0;
}
SCRIPTED_API const char* scripted_last_function(void) { return g.lastFunction; }
SCRIPTED_API const char* scripted_last_device(void) { return g.lastDevice; }
SCRIPTED_API int64_t scripted_last_arg(int index) { return index >= 0 && index < 4 ? g.lastArgs[index] : 0; }
/* The text or record the last call was given; returns its size. */
SCRIPTED_API size_t scripted_last_bytes(uint8_t* out, size_t capacity) {
  size_t n = g.lastBytesSize < capacity ? g.lastBytesSize : capacity;
  memcpy(out, g.lastBytes, n);
  return g.lastBytesSize;
}

/* Calls the registered callback; 0 when none is registered. */
SCRIPTED_API int scripted_fire_add_item(const char* deviceId, const char* filePath) {
  if (g.addItem == NULL) return 0;
  g.addItem(deviceId, filePath);
  return 1;
}
SCRIPTED_API int scripted_fire_connected(const char* deviceId) {
  if (g.connected == NULL) return 0;
  g.connected(deviceId);
  return 1;
}
SCRIPTED_API int scripted_fire_disconnected(const char* deviceId) {
  if (g.disconnected == NULL) return 0;
  g.disconnected(deviceId);
  return 1;
}

/* ---- The manager functions ----------------------------------------------- */

lumacord_manager* lumacord_manager_create(void) {
  Record(__func__, NULL, 0, 0);
  return g.createFails ? NULL : (lumacord_manager*)&g_manager;
}
void lumacord_manager_destroy(lumacord_manager* m) { Record(__func__, NULL, (int64_t)(intptr_t)m, 0); }
int lumacord_initialize(lumacord_manager* m, lumacord_hwnd hostWindow) {
  (void)m;
  Record(__func__, NULL, (int64_t)(intptr_t)hostWindow, 0);
  return g.result;
}
void lumacord_terminate(lumacord_manager* m) { Record(__func__, NULL, (int64_t)(intptr_t)m, 0); }
int lumacord_connect(lumacord_manager* m, uint32_t timeoutMs) {
  (void)m;
  Record(__func__, NULL, timeoutMs, 0);
  return g.result;
}
int lumacord_disconnect(lumacord_manager* m, const char* deviceId) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  return g.result;
}

void lumacord_set_add_item_callback(lumacord_manager* m, lumacord_add_item_callback callback) {
  (void)m;
  Record(__func__, NULL, callback != NULL, 0);
  g.addItem = callback;
}
void lumacord_set_connected_callback(lumacord_manager* m, lumacord_device_callback callback) {
  (void)m;
  Record(__func__, NULL, callback != NULL, 0);
  g.connected = callback;
}
void lumacord_set_disconnected_callback(lumacord_manager* m, lumacord_device_callback callback) {
  (void)m;
  Record(__func__, NULL, callback != NULL, 0);
  g.disconnected = callback;
}

/* Visits the scripted text as NUL-separated pairs: name, ID, name, ID, ... */
int lumacord_get_device_names(lumacord_manager* m, lumacord_device_visitor visitor, void* context) {
  (void)m;
  Record(__func__, NULL, 0, 0);
  int visited = 0;
  for (const char* at = g.text; *at != '\0';) {
    const char* name = at;
    const char* id = name + strlen(name) + 1;
    visitor(context, name, id);
    ++visited;
    at = id + strlen(id) + 1;
  }
  return visited > 0 ? g.result : 0;
}

static int ScriptedText(const char* function, const char* deviceId, char* buffer, size_t capacity, size_t* length) {
  Record(function, deviceId, (int64_t)capacity, 0);
  if (g.result == 0) return 0;
  const size_t n = strlen(g.text);
  if (buffer != NULL && capacity > 0) {
    const size_t copied = n < capacity - 1 ? n : capacity - 1;
    memcpy(buffer, g.text, copied);
    buffer[copied] = '\0';
  }
  if (length != NULL) *length = n;
  return g.result;
}
int lumacord_get_model_name(lumacord_manager* m, const char* deviceId, char* buffer, size_t capacity,
                            size_t* length) {
  (void)m;
  return ScriptedText(__func__, deviceId, buffer, capacity, length);
}
int lumacord_get_image_comment(lumacord_manager* m, const char* deviceId, char* buffer, size_t capacity,
                               size_t* length) {
  (void)m;
  return ScriptedText(__func__, deviceId, buffer, capacity, length);
}

int lumacord_live_view(lumacord_manager* m, const char* deviceId, int start) {
  (void)m;
  Record(__func__, deviceId, start, 0);
  return g.result;
}
int lumacord_live_view_all(lumacord_manager* m, int start) {
  (void)m;
  Record(__func__, NULL, start, 0);
  return g.result;
}
/* The reply is the frame; the block's contents on entry are recorded. */
int lumacord_get_live_view_image_data(lumacord_manager* m, const char* deviceId, uint8_t* buffer,
                                      uint32_t bufferSize, uint32_t* imageSize) {
  (void)m;
  Record(__func__, deviceId, bufferSize, 0);
  RecordBytes(buffer, bufferSize);
  if (g.result == 0 || g.replySize == 0 || g.replySize > bufferSize) return 0;
  memcpy(buffer, g.reply, g.replySize);
  *imageSize = (uint32_t)g.replySize;
  return g.result;
}

int lumacord_take_picture(lumacord_manager* m, const char* deviceId) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  return g.result;
}
int lumacord_set_camera_mode(lumacord_manager* m, const char* deviceId, int cameraMode) {
  (void)m;
  Record(__func__, deviceId, cameraMode, 0);
  return g.result;
}
int lumacord_set_camera_mode_all(lumacord_manager* m, int cameraMode) {
  (void)m;
  Record(__func__, NULL, cameraMode, 0);
  return g.result;
}
int lumacord_set_recording_media(lumacord_manager* m, const char* deviceId, int mediaType) {
  (void)m;
  Record(__func__, deviceId, mediaType, 0);
  return g.result;
}
int lumacord_set_recording_media_all(lumacord_manager* m, int mediaType) {
  (void)m;
  Record(__func__, NULL, mediaType, 0);
  return g.result;
}
int lumacord_set_auto_download(lumacord_manager* m, const char* deviceId, const char* outputDir, int deleteAfter) {
  (void)m;
  Record(__func__, deviceId, deleteAfter, 0);
  RecordBytes(outputDir, strlen(outputDir) + 1);
  return g.result;
}
int lumacord_change_auto_download_mode(lumacord_manager* m, const char* deviceId, int enable) {
  (void)m;
  Record(__func__, deviceId, enable, 0);
  return g.result;
}
int lumacord_set_download_file_type(lumacord_manager* m, const char* deviceId, int dateTimeNames) {
  (void)m;
  Record(__func__, deviceId, dateTimeNames, 0);
  return g.result;
}

/* Output records are written only when the call succeeds, as the library's
 * are (GetStorageInfo zeroes its records first). */
int lumacord_get_exposure_info(lumacord_manager* m, const char* deviceId, STRUCT_EXPOSURE_INFO* info) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  if (g.result != 0) Reply(info, sizeof *info, 0);
  return g.result;
}
int lumacord_get_battery_status(lumacord_manager* m, const char* deviceId, uint8_t* batteryLevel,
                                uint8_t* externalPower) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  if (g.result != 0) {
    *batteryLevel = g.reply[0];
    *externalPower = g.reply[1];
  }
  return g.result;
}
int lumacord_get_storage_info(lumacord_manager* m, const char* deviceId, STRUCT_STORAGE_INFO* first,
                              STRUCT_STORAGE_INFO* second) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  memset(first, 0, sizeof *first);
  memset(second, 0, sizeof *second);
  if (g.result != 0) {
    Reply(first, sizeof *first, 0);
    Reply(second, sizeof *second, sizeof *first);
  }
  return g.result;
}
int lumacord_get_exposures_remaining(lumacord_manager* m, const char* deviceId, int* remaining) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  if (g.result != 0) memcpy(remaining, g.reply, sizeof *remaining);
  return g.result;
}

int lumacord_ws_authenticate(lumacord_manager* m, const char* deviceId, const char* password) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  RecordBytes(password, strlen(password) + 1);
  return g.result;
}
int lumacord_ws_get_responder_cfg(lumacord_manager* m, const char* deviceId, STRUCT_WS_RESPONDER_CFG* config) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  if (g.result != 0) Reply(config, sizeof *config, 0);
  return g.result;
}
int lumacord_ws_get_profile(lumacord_manager* m, const char* deviceId, uint32_t index, STRUCT_WS_PROFILE* profile) {
  (void)m;
  Record(__func__, deviceId, index, 0);
  if (g.result != 0) Reply(profile, sizeof *profile, 0);
  return g.result;
}
int lumacord_ws_set_profile(lumacord_manager* m, const char* deviceId, uint32_t index, uint32_t insertMode,
                            const STRUCT_WS_PROFILE* profile) {
  (void)m;
  Record(__func__, deviceId, index, insertMode);
  RecordBytes(profile, sizeof *profile);
  return g.result;
}
int lumacord_ws_delete_profile(lumacord_manager* m, const char* deviceId, uint32_t index) {
  (void)m;
  Record(__func__, deviceId, index, 0);
  return g.result;
}
int lumacord_ws_set_profile_mode(lumacord_manager* m, const char* deviceId, uint32_t profileMode) {
  (void)m;
  Record(__func__, deviceId, profileMode, 0);
  return g.result;
}
int lumacord_ws_reset_password(lumacord_manager* m, const char* deviceId) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  return g.result;
}
int lumacord_inquire_srf_enable(lumacord_manager* m, const char* deviceId) {
  (void)m;
  Record(__func__, deviceId, 0, 0);
  return g.result;
}

/* ---- The host thread's messages: there are none -------------------------- */

int lumacord_pump_messages(uint32_t timeoutMs) {
  (void)timeoutMs;
  return 0;
}
int lumacord_dispatch_messages(void) { return 0; }
