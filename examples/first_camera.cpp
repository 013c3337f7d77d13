// A first program in C++: connect to a camera, read its exposure, set the
// exposure bias, take a picture that is downloaded by itself, and save one
// live-view frame.
//
//   example_first_camera [FOLDER]
//
// The picture and the frame go into FOLDER (default: the current folder),
// which must exist. Which cameras the program sees is the transport's
// business; for the simulator name a model: LUMACORD_SIM_CAMERAS="VARKO P5313".
// Build: c++ -std=c++20 first_camera.cpp $(pkg-config --cflags --libs lumacord)
#include <poll.h>

#include <cstdio>
#include <vector>

#include "lumacord/CameraManager.h"
#include "lumacord/CameraProperties.h"
#include "lumacord/platform/Thread.h"

namespace {

// What the callback saw (it runs on this thread, inside the pump).
bool g_pictureArrived = false;

void OnImageAdded(const char* deviceId, const char* filePath) {
  std::printf("new picture on %s, downloaded to %s\n", deviceId, filePath);
  g_pictureArrived = true;
}

// Dispatches this thread's messages until `done` holds or about timeoutMs
// passed: the queue's descriptor is readable while messages wait.
template <class Done>
void PumpUntil(Done done, int timeoutMs) {
  const int queueFd = lumacord::platform::GetThreadQueueFd();
  for (int waited = 0; !done() && waited < timeoutMs; waited += 10) {
    pollfd fd = {queueFd, POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
  }
}

// Why the last command on the camera failed.
int Explain(CameraManager& manager, LPCSTR device, const char* what) {
  DWORD code = 0;
  WORD response = 0;
  int systemError = 0, failure = 0;
  manager.GetLastErrorDetail(device, &code, &response, &systemError, &failure);
  std::fprintf(stderr, "%s failed: error code 0x%X, failure %d, camera response 0x%04X, errno %d\n", what,
               static_cast<unsigned>(code), failure, static_cast<unsigned>(response), systemError);
  return 1;
}

int Run(CameraManager& manager, const char* folder) {
  // The host thread: this one. The manager's hidden window lives here and
  // the callbacks run here while the thread pumps its messages.
  manager._SetAddItemCallback(OnImageAdded);
  if (!manager.Initialize(nullptr)) return std::fprintf(stderr, "the manager could not be initialised\n"), 1;
  CStringArray names, ids;
  if (manager.Connect(30000) != 0 || !manager.GetDeviceNames(&names, &ids)) {
    return std::fprintf(stderr, "no camera connected\n"), 1;
  }
  const CString device = ids[0];
  std::printf("camera: %s (%s)\n", names[0].GetString(), device.GetString());

  // Exposure: the f-number in hundredths, the bias in thousandths of a stop.
  STRUCT_EXPOSURE_INFO info{};
  if (!manager.GetExposureInfo(device, &info)) return Explain(manager, device, "GetExposureInfo");
  std::printf("exposure mode 0x%04X, f/%.1f, ISO %u, shutter %u/%u, bias %d\n", info.wExposureMode,
              info.wFNumber / 100.0, static_cast<unsigned>(info.dwIsoValue), info.wShutterSpeedNum,
              info.wShutterSpeedDen, static_cast<int>(static_cast<int16_t>(info.wBias)));

  // Set the exposure bias (ExposureBiasCompensation, 0x5010) as text.
  if (!manager.SetDevicePropValueText(device, 0x5010, "+0.7 EV")) {
    return Explain(manager, device, "setting the exposure bias");
  }
  CameraPropValue bias;
  if (manager.GetDevicePropValue(device, 0x5010, &bias)) {
    std::printf("exposure bias now %s\n", FormatCameraPropValue(0x5010, bias).GetString());
  }

  // A picture, downloaded into the folder as soon as the camera has it.
  if (!manager.SetAutoDownload(device, folder, 0)) return Explain(manager, device, "SetAutoDownload");
  if (!manager.TakePicture(device)) return Explain(manager, device, "TakePicture");
  PumpUntil([] { return g_pictureArrived; }, 30000);
  if (!g_pictureArrived) return std::fprintf(stderr, "the picture did not arrive\n"), 1;

  // One live-view frame (a JPEG), saved beside the picture.
  if (!manager.LiveView(device, 1)) return Explain(manager, device, "LiveView");
  std::vector<BYTE> frame(4 * 1024 * 1024);
  UINT frameSize = 0;
  PumpUntil([&] { return manager.GetLiveViewImageData(device, frame.data(), frame.size(), &frameSize) != 0; },
            3000);
  manager.LiveView(device, 0);
  if (frameSize == 0) return std::fprintf(stderr, "no live-view frame came\n"), 1;
  const CString path = CString(folder) + "/liveview.jpg";
  std::FILE* out = std::fopen(path, "wb");
  const bool written = out != nullptr && std::fwrite(frame.data(), 1, frameSize, out) == frameSize;
  if (out != nullptr) std::fclose(out);
  if (!written) return std::fprintf(stderr, "could not write %s\n", path.GetString()), 1;
  std::printf("live-view frame: %u bytes in %s\n", frameSize, path.GetString());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CameraManager manager;
  const int status = Run(manager, argc > 1 ? argv[1] : ".");
  manager.Terminate();
  return status;
}
