/* A first program in C: connect to a camera, read its exposure, set the
 * exposure bias, take a picture that is downloaded by itself, and save one
 * live-view frame.
 *
 *   example_first_camera_c [FOLDER]
 *
 * The picture and the frame go into FOLDER (default: the current folder),
 * which must exist. Which cameras the program sees is the transport's
 * business; for the simulator name a model: LUMACORD_SIM_CAMERAS="VARKO P5313".
 * Build: cc first_camera.c $(pkg-config --cflags --libs lumacord-c) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumacord/lumacord_c.h"

/* What the callbacks saw (they run on this thread, inside the pumps). */
static char g_device[256];
static int g_picture_arrived;

static void on_connected(const char* deviceId) { printf("connected: %s\n", deviceId); }

static void on_image_added(const char* deviceId, const char* filePath) {
  printf("new picture on %s, downloaded to %s\n", deviceId, filePath);
  g_picture_arrived = 1;
}

static void remember_first(void* context, const char* deviceName, const char* deviceId) {
  (void)context;
  if (g_device[0] == '\0') {
    printf("camera: %s (%s)\n", deviceName, deviceId);
    snprintf(g_device, sizeof g_device, "%s", deviceId);
  }
}

/* Why the last command on the camera failed. */
static void explain(lumacord_manager* m, const char* what) {
  uint32_t code = 0;
  uint16_t response = 0;
  int systemError = 0, failure = 0;
  lumacord_get_last_error_detail(m, g_device, &code, &response, &systemError, &failure);
  fprintf(stderr, "%s failed: error code 0x%X, failure %d, camera response 0x%04X, errno %d\n", what,
          (unsigned)code, failure, (unsigned)response, systemError);
}

/* Dispatches this thread's messages until *flag is set or about timeoutMs passed. */
static void pump_until(const int* flag, int timeoutMs) {
  for (int waited = 0; !*flag && waited < timeoutMs; waited += 100) lumacord_pump_messages(100);
}

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : ".";
  int status = 1;

  /* The host thread: this one. It owns the window and pumps the messages. */
  lumacord_hwnd window = lumacord_create_host_window(NULL, NULL);
  lumacord_manager* m = lumacord_manager_create();
  lumacord_set_connected_callback(m, on_connected);
  lumacord_set_add_item_callback(m, on_image_added);
  if (!lumacord_initialize(m, window)) {
    fprintf(stderr, "the manager could not be initialised\n");
    goto done;
  }
  if (lumacord_connect(m, 30000) != 0 || !lumacord_get_device_names(m, remember_first, NULL)) {
    fprintf(stderr, "no camera connected\n");
    goto done;
  }
  lumacord_dispatch_messages(); /* the connected callback */

  /* Exposure: the f-number in hundredths, the bias in thousandths of a stop. */
  STRUCT_EXPOSURE_INFO info;
  if (!lumacord_get_exposure_info(m, g_device, &info)) {
    explain(m, "GetExposureInfo");
    goto done;
  }
  printf("exposure mode 0x%04X, f/%.1f, ISO %u, shutter %u/%u, bias %d\n", info.wExposureMode,
         info.wFNumber / 100.0, (unsigned)info.dwIsoValue, info.wShutterSpeedNum, info.wShutterSpeedDen,
         (int)(int16_t)info.wBias);

  /* Set the exposure bias (ExposureBiasCompensation, 0x5010) as text. */
  if (!lumacord_set_device_prop_text(m, g_device, 0x5010, "+0.7 EV")) {
    explain(m, "setting the exposure bias");
    goto done;
  }
  char text[64];
  uint8_t value[8];
  uint16_t type = 0;
  size_t length = 0;
  if (lumacord_get_device_prop_value(m, g_device, 0x5010, &type, value, sizeof value, &length) &&
      lumacord_format_prop_value(0x5010, type, value, length, text, sizeof text, NULL)) {
    printf("exposure bias now %s\n", text);
  }

  /* A picture, downloaded into the folder as soon as the camera has it. */
  if (!lumacord_set_auto_download(m, g_device, folder, 0)) {
    explain(m, "SetAutoDownload");
    goto done;
  }
  if (!lumacord_take_picture(m, g_device)) {
    explain(m, "TakePicture");
    goto done;
  }
  pump_until(&g_picture_arrived, 30000);
  if (!g_picture_arrived) {
    fprintf(stderr, "the picture did not arrive\n");
    goto done;
  }

  /* One live-view frame (a JPEG), saved beside the picture. */
  if (!lumacord_live_view(m, g_device, 1)) {
    explain(m, "LiveView");
    goto done;
  }
  static uint8_t frame[4 * 1024 * 1024];
  uint32_t frameSize = 0;
  for (int tries = 0; tries < 300 && frameSize == 0; ++tries) {
    lumacord_pump_messages(10);
    if (!lumacord_get_live_view_image_data(m, g_device, frame, sizeof frame, &frameSize)) frameSize = 0;
  }
  lumacord_live_view(m, g_device, 0);
  if (frameSize == 0) {
    fprintf(stderr, "no live-view frame came\n");
    goto done;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/liveview.jpg", folder);
  FILE* out = fopen(path, "wb");
  if (out == NULL || fwrite(frame, 1, frameSize, out) != frameSize) {
    fprintf(stderr, "could not write %s\n", path);
    if (out != NULL) fclose(out);
    goto done;
  }
  fclose(out);
  printf("live-view frame: %u bytes in %s\n", (unsigned)frameSize, path);
  status = 0;

done:
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
  lumacord_destroy_host_window(window);
  return status;
}
