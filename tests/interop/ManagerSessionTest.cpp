// The library driving lumacord-camsim over PTP/IP through CameraManager, on
// the test's thread as host: connect, exposure information, a capture with
// automatic download, live-view frames, a wireless profile written and read
// back; then the server stops (the removal reaches the disconnected
// callback) and starts again on its port (the arrival connects the camera,
// the connected callback names the same device ID).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Camsim.h"
#include "device/WirelessRecordText.h"
#include "lumacord/CameraManager.h"
#include "lumacord/platform/MessageMap.h"
#include "lumacord/platform/Window.h"
#include "sim/Content.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;
using test::SetText;
using test::Text;

// What the callbacks reported, in the order they came: device IDs in the first two lists, file
// paths in the third. Entries are only added during a session, so a second connection shows as a
// second entry.
struct Calls {
  std::vector<std::string> connected, disconnected, added;
};
Calls g_calls;  // written by the callbacks, on the test's own thread
// The text is copied into a string, so an entry does not depend on how long the caller's pointer
// stays valid.
void Connected(const char* id) { g_calls.connected.emplace_back(id); }
void Disconnected(const char* id) { g_calls.disconnected.emplace_back(id); }
void Added(const char*, const char* path) { g_calls.added.emplace_back(path); }

// A message-only window: it is never shown and exists to give the manager a handle to notify. Its
// handler does nothing, because the test follows the session through the callbacks instead.
class HostWindow : public CWnd {
 public:
  HostWindow() { CreateEx(0, AfxRegisterWndClass(0), "interop host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
  ~HostWindow() override { DestroyWindow(); }
  LRESULT OnCameraNotify(WPARAM, LPARAM) { return 0; }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostWindow, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

// Dispatches the thread's messages until done() or the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Checked after the queue is drained and before the deadline, so a condition met by the last
    // messages still counts when the time is up.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps until a message arrives, but for 100 ms at most, so that a condition no message
    // announces, such as a new live-view frame, is still checked regularly.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(PtpipManagerSession, AWholeSessionThenTheServerGoesAndComesBack) {
  // The record is global, so a repeated run in the same process would otherwise start with the
  // previous run's entries.
  g_calls = {};
  const std::vector<std::string> camsimArgs = {"--model", "VARKO W 8", "--image-size", "400x300", "--liveview-size",
                                               "320x240"};
  auto camsim = std::make_unique<Camsim>(camsimArgs);
  ASSERT_TRUE(camsim->Serving()) << camsim->Output();
  const uint16_t port = camsim->Port();
  // Registered before the manager starts, so the camera is there for Connect to find. The
  // registration also outlasts the server's stop below, which lets the camera return without being
  // added again.
  const std::string id = transport::AddPtpIpCamera(camsim->Address());
  ASSERT_EQ("ptpip:" + camsim->Address(), id);

  // Declared before the manager and so destroyed after it: the window handle stays valid for as
  // long as the manager exists.
  HostWindow host;
  CameraManager manager;
  ASSERT_TRUE(manager.Initialize(host.GetSafeHwnd()));
  manager._SetConnectedCallback(Connected);
  manager._SetDisConnectedCallback(Disconnected);
  manager._SetAddItemCallback(Added);
  // Success is 0 here, while the camera calls below return 1 for it.
  ASSERT_EQ(0, manager.Connect(30000)) << camsim->Output();
  ASSERT_TRUE(PumpUntil([] { return !g_calls.connected.empty(); }));
  EXPECT_EQ(id, g_calls.connected.front());
  CString model;
  ASSERT_EQ(1, manager.GetModelName(id.c_str(), &model));
  // camsim was given "VARKO W 8"; the name the manager reports has to contain W8 without the
  // space.
  EXPECT_NE(std::string::npos, std::string(model.str()).find("W8")) << model.str();

  _STRUCT_EXPOSURE_INFO exposure;
  std::memset(&exposure, 0, sizeof exposure);
  EXPECT_EQ(1, manager.GetExposureInfo(id.c_str(), &exposure));
  EXPECT_EQ(80, test::Copy(exposure.wBatteryLevel));

  ScratchFolder downloads("ptpip-downloads");
  // Set before the picture is taken, so that this capture is downloaded; the added callback then
  // gives the path of the saved file.
  ASSERT_EQ(1, manager.SetAutoDownload(id.c_str(), downloads.Path().c_str(), 0));
  ASSERT_EQ(1, manager.TakePicture(id.c_str()));
  ASSERT_TRUE(PumpUntil([] { return !g_calls.added.empty(); }));
  const std::string picture = g_calls.added.front();
  EXPECT_EQ(downloads.Path(), std::filesystem::path(picture).parent_path().string());
  const std::vector<uint8_t> bytes = FileBytes(picture);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(sim::DecodeJpeg(bytes.data(), bytes.size(), &width, &height)) << picture;
  EXPECT_EQ(400u, width);
  EXPECT_EQ(300u, height);

  ASSERT_EQ(1, manager.LiveView(id.c_str(), 1));
  std::vector<BYTE> frame(1 << 20);
  std::vector<std::vector<BYTE>> frames;
  // Each check asks for the current frame and keeps it only if it differs from the last one kept.
  // Polling faster than the camera produces frames therefore adds nothing, and two kept frames
  // mean that the live view is moving. Only the first size bytes of the buffer belong to a frame.
  ASSERT_TRUE(PumpUntil([&] {
    UINT size = 0;
    if (manager.GetLiveViewImageData(id.c_str(), frame.data(), static_cast<UINT>(frame.size()), &size) == 1 &&
        (frames.empty() || frames.back() != std::vector<BYTE>(frame.begin(), frame.begin() + size))) {
      frames.emplace_back(frame.begin(), frame.begin() + size);
    }
    return frames.size() >= 2;
  })) << "frames seen: " << frames.size();
  ASSERT_TRUE(sim::DecodeJpeg(frames.back().data(), frames.back().size(), &width, &height));
  EXPECT_EQ(320u, width);
  EXPECT_EQ(1, manager.LiveView(id.c_str(), 0));

  STRUCT_WS_PROFILE profile;
  std::memset(&profile, 0, sizeof profile);
  profile.wDatasetVersion = 1;
  SetText(profile.strProfileName, "ROOFTOP");
  SetText(profile.strCreatedDate, "20250101T120000");
  SetText(profile.strModifiedDate, "20250101T120000");
  SetText(profile.strWvSSID, "ROOF-NET");
  SetText(profile.strFtpServerName, "ftp.example.invalid");
  profile.wFtpPort = 2121;
  profile.dwIpAddress = 0x0B01A8C0;
  ASSERT_EQ(1, manager.WsSetProfile(id.c_str(), 3, 0, &profile));
  STRUCT_WS_PROFILE back;
  // Filled with a pattern instead of zeros, so the fields compared below can match only if
  // WsGetProfile wrote them.
  std::memset(&back, 0x5A, sizeof back);
  ASSERT_EQ(1, manager.WsGetProfile(id.c_str(), 3, &back));
  EXPECT_EQ("ROOFTOP", Text(back.strProfileName));
  EXPECT_EQ("ROOF-NET", Text(back.strWvSSID));
  EXPECT_EQ("ftp.example.invalid", Text(back.strFtpServerName));
  EXPECT_EQ(2121, test::Copy(back.wFtpPort));
  EXPECT_EQ(0x0B01A8C0u, test::Copy(back.dwIpAddress));

  // The server goes: the camera is removed.
  EXPECT_EQ(0, camsim->Stop());
  ASSERT_TRUE(PumpUntil([] { return !g_calls.disconnected.empty(); }));
  // Comparing the whole list also rules out a second report of the same removal.
  EXPECT_EQ(std::vector<std::string>{id}, g_calls.disconnected);
  EXPECT_NE(1, manager.GetExposureInfo(id.c_str(), &exposure));

  // It comes back on its port: the arrival connects it again, same ID.
  camsim = std::make_unique<Camsim>(camsimArgs, port);
  ASSERT_TRUE(camsim->Serving()) << camsim->Output();
  // The entry from the first connection is still in the list, so the second one is the
  // reconnection. The test does not call Connect again: pumping messages is enough.
  ASSERT_TRUE(PumpUntil([] { return g_calls.connected.size() >= 2; }));
  EXPECT_EQ(id, g_calls.connected.back());
  EXPECT_EQ(1, manager.GetExposureInfo(id.c_str(), &exposure));

  // The manager is shut down first, so the camera is not unregistered under a running session.
  manager.Terminate();
  EXPECT_TRUE(transport::RemovePtpIpCamera(id));
}

}  // namespace
}  // namespace lumacord::interop
