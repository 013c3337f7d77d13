/* A C program built against the installed C interface: runs one session
 * with the first camera it finds (a simulated one when LUMACORD_SIM_CAMERAS
 * names a model): connect, exposure and storage information, a capture
 * downloaded automatically into <folder>, live-view frames, a wireless
 * profile written and read back, disconnect.
 *
 * Usage: c_host <folder>. Exits 0 when every step succeeded. */
#include <lumacord/lumacord_c.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

static char g_device[256];
static char g_added[1024];
static int g_connected;
static int g_host_disconnected;

static void on_connected(const char* deviceId) {
  (void)deviceId;
  g_connected = 1;
}

static void on_added(const char* deviceId, const char* filePath) {
  (void)deviceId;
  snprintf(g_added, sizeof g_added, "%s", filePath);
}

static void first_device(void* context, const char* name, const char* id) {
  (void)context;
  if (g_device[0] == '\0') {
    snprintf(g_device, sizeof g_device, "%s", id);
    printf("camera: %s (%s)\n", name, id);
  }
}

static intptr_t host_window(void* context, lumacord_hwnd window, unsigned int message, uintptr_t wParam,
                            intptr_t lParam) {
  (void)context;
  (void)window;
  if (message == LUMACORD_WM_CAMERA_NOTIFY && wParam == LUMACORD_NOTIFY_DISCONNECTED && lParam == 1) {
    g_host_disconnected = 1;
  }
  return 0;
}

/* Pumps messages until *flag is set or 60 s passed. */
static int pump_until(const int* flag) {
  const time_t deadline = time(NULL) + 60;
  while (!*flag) {
    if (time(NULL) > deadline || lumacord_pump_messages(100) < 0) return 0;
  }
  return 1;
}

#define CHECK(what, condition)                    \
  do {                                            \
    if (!(condition)) {                           \
      fprintf(stderr, "c_host: %s failed\n", what); \
      return 1;                                   \
    }                                             \
    printf("%s: ok\n", what);                     \
  } while (0)

static int session(lumacord_manager* m, const char* folder) {
  static uint8_t frame[1 << 20];
  STRUCT_EXPOSURE_INFO exposure;
  STRUCT_STORAGE_INFO first, second;
  STRUCT_WS_PROFILE profile, back;
  uint32_t frameSize = 0;
  int have_frame = 0;
  int downloaded = 0;
  time_t deadline;
  FILE* file;

  CHECK("connect", lumacord_connect(m, 30000) == 0);
  CHECK("device names", lumacord_get_device_names(m, first_device, NULL) == 1);
  CHECK("connected callback", pump_until(&g_connected));
  CHECK("exposure information", lumacord_get_exposure_info(m, g_device, &exposure) == 1);
  CHECK("storage information", lumacord_get_storage_info(m, g_device, &first, &second) == 1);
  printf("storage 1: %llu bytes\n", (unsigned long long)first.ulMaxCapacity);

  CHECK("download naming", lumacord_set_download_file_type(m, g_device, 0) == 1);
  CHECK("automatic download", lumacord_set_auto_download(m, g_device, folder, 0) == 1);
  CHECK("capture", lumacord_take_picture(m, g_device) == 1);
  deadline = time(NULL) + 60;
  while (g_added[0] == '\0' && time(NULL) <= deadline) lumacord_pump_messages(100);
  printf("downloaded: %s\n", g_added);
  file = g_added[0] != '\0' ? fopen(g_added, "rb") : NULL;
  if (file != NULL) {
    downloaded = fgetc(file) == 0xFF && fgetc(file) == 0xD8;
    fclose(file);
  }
  CHECK("add-item callback with a JPEG in the folder",
        downloaded && strncmp(g_added, folder, strlen(folder)) == 0);

  CHECK("live view on", lumacord_live_view(m, g_device, 1) == 1);
  deadline = time(NULL) + 60;
  while (!have_frame && time(NULL) <= deadline) {
    lumacord_pump_messages(50);
    have_frame = lumacord_get_live_view_image_data(m, g_device, frame, sizeof frame, &frameSize) == 1;
  }
  CHECK("live-view frame", have_frame && frameSize > 2 && frame[0] == 0xFF && frame[1] == 0xD8);
  CHECK("live view off", lumacord_live_view(m, g_device, 0) == 1);

  memset(&profile, 0, sizeof profile);
  profile.wDatasetVersion = 1;
  strcpy(profile.strProfileName, "C PROGRAM");
  strcpy(profile.strCreatedDate, "20240102T030405");
  strcpy(profile.strModifiedDate, "20240102T030405");
  strcpy(profile.strWvSSID, "C-NET");
  CHECK("profile written", lumacord_ws_set_profile(m, g_device, 1, 0, &profile) == 1);
  memset(&back, 0xEE, sizeof back);
  CHECK("profile read back", lumacord_ws_get_profile(m, g_device, 1, &back) == 1 &&
                                 memcmp(&back, &profile, sizeof profile) == 0);

  CHECK("disconnect", lumacord_disconnect(m, g_device) == 1);
  CHECK("host window told", pump_until(&g_host_disconnected));
  return 0;
}

int main(int argc, char** argv) {
  lumacord_hwnd window;
  lumacord_manager* m;
  int result;
  if (argc != 2) {
    fprintf(stderr, "usage: c_host <folder>\n");
    return 2;
  }
  window = lumacord_create_host_window(host_window, NULL);
  m = lumacord_manager_create();
  if (window == NULL || m == NULL) return 1;
  lumacord_set_connected_callback(m, on_connected);
  lumacord_set_add_item_callback(m, on_added);
  if (lumacord_initialize(m, window) != 1) {
    fprintf(stderr, "c_host: the manager could not be initialised\n");
    return 1;
  }
  result = session(m, argv[1]);
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
  lumacord_destroy_host_window(window);
  return result;
}
