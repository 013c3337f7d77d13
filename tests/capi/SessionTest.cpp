// A whole session through the C interface alone: connect, exposure and
// storage information, a capture downloaded automatically and announced by
// the add-item callback, live-view frames, a profile written and read back,
// and the end of the session.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

struct Devices {
  std::vector<std::pair<std::string, std::string>> list;  // name, ID
};

void CollectDevice(void* context, const char* name, const char* id) {
  static_cast<Devices*>(context)->list.emplace_back(name, id);
}

template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

std::vector<uint8_t> FileStart(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class SessionTest : public CApiTest {};

TEST_F(SessionTest, AWholeSessionThroughTheCInterface) {
  auto camera = Plug("VARKO W 8");
  ASSERT_TRUE(camera->SetPropertyValue(ptp::dpc::FNumber, 0x0380));
  HostLog window;
  lumacord_hwnd host = lumacord_create_host_window(&CApiTest::Record, &window);
  ASSERT_NE(host, nullptr);
  lumacord_manager* m = lumacord_manager_create();
  ASSERT_NE(m, nullptr);
  lumacord_set_add_item_callback(m, &CApiTest::OnAdded);
  lumacord_set_connected_callback(m, &CApiTest::OnConnected);
  lumacord_set_disconnected_callback(m, &CApiTest::OnDisconnected);
  ASSERT_EQ(lumacord_initialize(m, host), 1);

  // Connect, and learn the camera's ID.
  ASSERT_EQ(lumacord_connect(m, 30000), 0);
  Devices devices;
  ASSERT_EQ(lumacord_get_device_names(m, &CollectDevice, &devices), 1);
  ASSERT_EQ(devices.list.size(), 1u);
  EXPECT_EQ(devices.list[0].first, "VARKO W 8");
  const std::string id = devices.list[0].second;
  const char* dev = id.c_str();
  ASSERT_TRUE(PumpUntil([&] { return !Log().connected.empty(); }));
  EXPECT_EQ(Log().connected, std::vector<std::string>{id});
  EXPECT_EQ(window.messages.at(0), (WindowMessage{LUMACORD_WM_CAMERA_NOTIFY, LUMACORD_NOTIFY_CONNECTED, 0}));

  char text[64];
  size_t length = 0;
  ASSERT_EQ(lumacord_get_model_name(m, dev, text, sizeof text, &length), 1);
  EXPECT_STREQ(text, "W8");
  EXPECT_EQ(length, 2u);

  // Exposure and storage information.
  STRUCT_EXPOSURE_INFO exposure;
  std::memset(&exposure, 0xAB, sizeof exposure);
  ASSERT_EQ(lumacord_get_exposure_info(m, dev, &exposure), 1);
  uint16_t fNumber;
  std::memcpy(&fNumber, reinterpret_cast<const uint8_t*>(&exposure) + 2, sizeof fNumber);
  EXPECT_EQ(fNumber, 0x0380);
  STRUCT_STORAGE_INFO first;
  STRUCT_STORAGE_INFO second;
  ASSERT_EQ(lumacord_get_storage_info(m, dev, &first, &second), 1);
  uint64_t capacity;
  std::memcpy(&capacity, reinterpret_cast<const uint8_t*>(&first) + 6, sizeof capacity);
  EXPECT_EQ(capacity, camera->StorageInfo(1)->maxCapacity);
  uint8_t level = 0;
  uint8_t external = 9;
  EXPECT_EQ(lumacord_get_battery_status(m, dev, &level, &external), 1);
  EXPECT_LE(external, 1);
  int remaining = -1;
  EXPECT_EQ(lumacord_get_exposures_remaining(m, dev, &remaining), 1);
  EXPECT_GE(remaining, 0);

  // A capture, downloaded automatically under the camera's name.
  const std::string folder = NewFolder("downloads");
  ASSERT_EQ(lumacord_set_download_file_type(m, dev, 0), 1);
  ASSERT_EQ(lumacord_set_auto_download(m, dev, folder.c_str(), 0), 1);
  camera->SetNextCaptureBaseName("SESSION_0001");
  ASSERT_EQ(lumacord_take_picture(m, dev), 1);
  ASSERT_TRUE(PumpUntil([&] { return !Log().added.empty(); }));
  const std::string path = folder + "/SESSION_0001.JPG";
  EXPECT_EQ(Log().added.at(0), std::make_pair(id, path));
  EXPECT_EQ(FileStart(path, 2), (std::vector<uint8_t>{0xFF, 0xD8}));

  // Live view frames.
  ASSERT_EQ(lumacord_live_view(m, dev, 1), 1);
  std::vector<uint8_t> frame(1 << 20);
  uint32_t frameSize = 0;
  ASSERT_TRUE(PumpUntil([&] {
    return lumacord_get_live_view_image_data(m, dev, frame.data(), static_cast<uint32_t>(frame.size()), &frameSize) ==
           1;
  }));
  ASSERT_GE(frameSize, 2u);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
  const uint32_t delivered = camera->LiveViewFrameCounter();
  ASSERT_TRUE(PumpUntil([&] { return camera->LiveViewFrameCounter() > delivered; }));
  ASSERT_EQ(lumacord_live_view(m, dev, 0), 1);

  // A profile written and read back.
  STRUCT_WS_PROFILE profile;
  std::memset(&profile, 0, sizeof profile);
  profile.wDatasetVersion = 1;
  Put(profile.strProfileName, "C HOST");
  Put(profile.strCreatedDate, "20240102T030405");
  Put(profile.strModifiedDate, "20240102T030405");
  Put(profile.strWvSSID, "C-NET");
  Put(profile.strFtpServerName, "ftp.example.invalid");
  ASSERT_EQ(lumacord_ws_set_profile(m, dev, 1, 0, &profile), 1);
  // No record: nothing is sent (the device's copy of the last one stays home).
  const size_t setsBefore = camera->Trace().size();
  EXPECT_EQ(lumacord_ws_set_profile(m, dev, 2, 0, nullptr), 0);
  EXPECT_EQ(camera->Trace().size(), setsBefore);
  EXPECT_FALSE(camera->WirelessProfiles()[2].has_value());
  STRUCT_WS_PROFILE back;
  std::memset(&back, 0xEE, sizeof back);
  ASSERT_EQ(lumacord_ws_get_profile(m, dev, 1, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &profile, sizeof profile), 0);
  STRUCT_WS_RESPONDER_CFG config;
  EXPECT_EQ(lumacord_ws_get_responder_cfg(m, dev, &config), 1);
  const uint32_t profiles = config.dwNumProfiles;  // a copy: the field is not aligned
  EXPECT_EQ(profiles, 2u);

  // The end: the host window hears of it, the camera is gone from the list.
  ASSERT_EQ(lumacord_disconnect(m, dev), 1);
  ASSERT_TRUE(PumpUntil([&] {
    return window.messages.back() == WindowMessage{LUMACORD_WM_CAMERA_NOTIFY, LUMACORD_NOTIFY_DISCONNECTED, 1};
  }));
  devices.list.clear();
  EXPECT_EQ(lumacord_get_device_names(m, &CollectDevice, &devices), 0);
  EXPECT_TRUE(devices.list.empty());
  EXPECT_EQ(lumacord_take_picture(m, dev), 0);
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
  EXPECT_EQ(lumacord_destroy_host_window(host), 1);
  EXPECT_EQ(lumacord_destroy_host_window(host), 0);
}

}  // namespace
}  // namespace lumacord::test
