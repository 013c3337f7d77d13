// The whole library over USB: a CameraManager on the test's thread (the
// host thread, which pumps its messages), the device threads, the
// portable-device layer, the USB backend and real libusb, against emulated
// cameras plugged into the test bed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "UsbFixture.h"
#include "device/WirelessRecordText.h"
#include "lumacord/CameraManager.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test::usb {
namespace {

// What the host callbacks saw.
struct CallbackLog {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // (callback, device ID or path)

  void Add(const char* which, const char* text) {
    std::lock_guard<std::mutex> guard(mutex);
    calls.emplace_back(which, text != nullptr ? text : "");
  }
  size_t Count(const std::string& which) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == which; }));
  }
  std::string Last(const std::string& which) {
    std::lock_guard<std::mutex> guard(mutex);
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->first == which) return it->second;
    }
    return {};
  }
};
CallbackLog g_log;

void OnAdd(const char*, const char* path) { g_log.Add("add", path); }
void OnConnected(const char* id) { g_log.Add("connected", id); }
void OnDisconnected(const char* id) { g_log.Add("disconnected", id); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

STRUCT_WS_PROFILE Profile(const std::string& name) {
  STRUCT_WS_PROFILE p;
  std::memset(&p, 0, sizeof p);
  p.wDatasetVersion = 1;
  SetText(p.strProfileName, name);
  SetText(p.strCreatedDate, "20240102T030405");
  SetText(p.strModifiedDate, "20240102T030405");
  SetText(p.strWvSSID, "STUDIO");
  p.dwIpAddress = 0x0A01A8C0;
  p.bSubnetMaskLen = 24;
  return p;
}

class UsbManagerTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    // The library's own pauses (the live view's settling, the idle polls)
    // pass at a tenth of their length; waits keep their real limits.
    clock_ = std::make_unique<platform::ScopedFastClock>(0.1, 1.0);
    {
      std::lock_guard<std::mutex> guard(g_log.mutex);
      g_log.calls.clear();
    }
    host_.CreateEx(0, AfxRegisterWndClass(0), "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
    ASSERT_TRUE(manager_.Initialize(host_.GetSafeHwnd()));
    manager_._SetAddItemCallback(OnAdd);
    manager_._SetConnectedCallback(OnConnected);
    manager_._SetDisConnectedCallback(OnDisconnected);
    folder_ = std::filesystem::temp_directory_path() /
              ("lumacord-usb-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    manager_.Terminate();
    Drain();
    host_.DestroyWindow();
    clock_.reset();
    std::filesystem::remove_all(folder_);
    UsbTest::TearDown();
  }

  void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // Dispatches the host thread's messages until done() or 30 s passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + 30000;
    for (;;) {
      Drain();
      if (done()) return true;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                QS_ALLINPUT);
    }
  }
  // Plugs the camera in and pumps until the arrival connected it.
  std::string PlugAndConnect(EmulatedCamera& camera, int port = 1) {
    const size_t before = g_log.Count("connected");
    EXPECT_TRUE(UsbTestBed::Get().Plug(camera, port));
    EXPECT_TRUE(PumpUntil([&] { return g_log.Count("connected") > before; })) << "no connected callback";
    return g_log.Last("connected");
  }
  uint32_t AddObject(EmulatedCamera& camera, uint64_t size, const std::string& name) {
    sim::ObjectSpec spec;
    spec.generatedSize = size;
    spec.fileName = name;
    return camera.Camera().AddObject(spec);
  }
  std::vector<uint8_t> ContentOf(EmulatedCamera& camera, uint32_t handle) {
    std::vector<uint8_t> content;
    if (auto object = camera.Camera().Object(handle)) object->AppendContent(0, object->Size(), content);
    return content;
  }
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(folder_ / name);
    return (folder_ / name).string();
  }

  std::unique_ptr<platform::ScopedFastClock> clock_;
  CWnd host_;
  CameraManager manager_;
  std::filesystem::path folder_;
};

TEST_F(UsbManagerTest, ASessionFromTheManagerDownToLibusb) {
  EmulatedCamera& camera = NewCamera("VARKO W 8");
  const std::string id = PlugAndConnect(camera);
  EXPECT_EQ("usb:1209:0007:" + camera.Serial(), id);
  CString model;
  ASSERT_EQ(1, manager_.GetModelName(id.c_str(), &model));

  // Exposure information.
  _STRUCT_EXPOSURE_INFO exposure{};
  ASSERT_EQ(1, manager_.GetExposureInfo(id.c_str(), &exposure));
  const uint16_t fNumber = exposure.wFNumber;
  EXPECT_EQ(camera.Camera().PropertyValue(ptp::dpc::FNumber).value_or(0), fNumber);

  // A capture, downloaded by itself: the file is the camera's object.
  const std::string automatic = Folder("auto");
  ASSERT_EQ(1, manager_.SetAutoDownload(id.c_str(), automatic.c_str(), 0));
  ASSERT_EQ(1, manager_.SetDownloadFileType(id.c_str(), 0));
  camera.Camera().SetNextCaptureBaseName("USB_0001");
  const size_t added = g_log.Count("add");
  ASSERT_EQ(1, manager_.TakePicture(id.c_str()));
  ASSERT_TRUE(PumpUntil([&] { return g_log.Count("add") > added; }));
  const std::string path = g_log.Last("add");
  EXPECT_EQ(automatic + "/USB_0001.JPG", path);
  const uint32_t captured = camera.Camera().ObjectHandles().back();
  EXPECT_TRUE(FileBytes(path) == ContentOf(camera, captured)) << "the file differs from the camera's object";
  ASSERT_EQ(1, manager_.ChangeAutoDownloadMode(id.c_str(), 0));

  // Live view: frames arrive, and it ends.
  ASSERT_EQ(1, manager_.LiveView(id.c_str(), 1));
  std::vector<BYTE> frame(1u << 20);
  UINT frameSize = 0;
  ASSERT_TRUE(PumpUntil([&] {
    return manager_.GetLiveViewImageData(id.c_str(), frame.data(), static_cast<UINT>(frame.size()), &frameSize) == 1;
  }));
  ASSERT_GT(frameSize, 2u);
  EXPECT_EQ(0xFF, frame[0]);
  EXPECT_EQ(0xD8, frame[1]) << "a JPEG";
  ASSERT_EQ(1, manager_.LiveView(id.c_str(), 0));
  EXPECT_FALSE(camera.Camera().LiveViewRunning());

  // A wireless profile written and read back.
  STRUCT_WS_PROFILE sent = Profile("STUDIO");
  ASSERT_EQ(1, manager_.WsSetProfile(id.c_str(), 2, 0, &sent));
  STRUCT_WS_PROFILE read;
  std::memset(&read, 0x11, sizeof read);
  ASSERT_EQ(1, manager_.WsGetProfile(id.c_str(), 2, &read));
  EXPECT_EQ(0, std::memcmp(&read, &sent, sizeof read));

  // An object of 0xF00001 bytes (a whole chunk and one byte), and one whose
  // chunk fills its container to a packet boundary (a zero-length packet
  // ends it).
  for (uint64_t size : {uint64_t{0xF00001}, uint64_t{1024 - 12}}) {
    SCOPED_TRACE(size);
    const uint32_t handle = AddObject(camera, size, "OBJ_" + std::to_string(size) + ".JPG");
    const int zeroLengthPackets = camera.Stats().zeroLengthPacketsSent;
    const std::string selected = Folder("selected-" + std::to_string(size));
    ASSERT_EQ(1, manager_.DownloadSelectImageItem(id.c_str(), selected.c_str(), handle, 0));
    const std::string file = selected + "/OBJ_" + std::to_string(size) + ".JPG";
    EXPECT_EQ(size, std::filesystem::file_size(file));
    EXPECT_TRUE(FileBytes(file) == ContentOf(camera, handle)) << "the file differs from the camera's object";
    if (size == 1024 - 12) {
      EXPECT_EQ(zeroLengthPackets + 1, camera.Stats().zeroLengthPacketsSent);
    }
  }
  const EmulatorStats stats = camera.Stats();
  EXPECT_TRUE(stats.violations.empty()) << stats.violations.front();
}

TEST_F(UsbManagerTest, PlugInPullOutInTheMiddleOfADownloadAndPlugInAgain) {
  EmulatedCamera& camera = NewCamera();
  const std::string id = PlugAndConnect(camera, 1);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(0u, g_log.Count("disconnected"));

  // The cable goes after 4 MiB of a 15 MiB object.
  const uint32_t handle = AddObject(camera, 0xF00001, "PULLED.JPG");
  camera.Camera().RemoveDuringData(ptp::oc::GetPartialObject, 4u << 20);
  const std::string folder = Folder("pulled");
  EXPECT_EQ(0, manager_.DownloadSelectImageItem(id.c_str(), folder.c_str(), handle, 0));
  ASSERT_TRUE(PumpUntil([&] { return g_log.Count("disconnected") == 1; }));
  EXPECT_EQ(id, g_log.Last("disconnected"));
  for (const std::string& name : FilesIn(folder)) {
    EXPECT_NE("PULLED.JPG", name) << "a final file after a failed download";
  }
  _STRUCT_EXPOSURE_INFO exposure{};
  EXPECT_EQ(0, manager_.GetExposureInfo(id.c_str(), &exposure)) << "a command to a camera that is gone";

  // Plugged in again (on another port): connected again, under the same ID.
  EXPECT_EQ(id, PlugAndConnect(camera, 2));
  EXPECT_EQ(1, manager_.GetExposureInfo(id.c_str(), &exposure));
}

}  // namespace
}  // namespace lumacord::test::usb
