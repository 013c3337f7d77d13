// The per-device calls and the transports' calls of the C interface beyond
// the session: captured objects listed and downloaded on request, the
// latest download's path, the size of the newest live-view frame, simulated
// and network cameras added at run time. Each with the way it fails.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::test {
namespace {

class CDeviceCallsTest : public CApiCameraTest {
 protected:
  uint32_t ErrorCode() {
    uint32_t error = 0;
    EXPECT_EQ(lumacord_get_last_error_detail(m_manager, m_id.c_str(), &error, nullptr, nullptr, nullptr), 1);
    return error;
  }
  std::string LatestDownload() {
    char path[1024] = "untouched";
    EXPECT_EQ(lumacord_get_latest_download_path(m_manager, m_id.c_str(), path, sizeof path, nullptr), 1);
    return path;
  }
};

TEST_F(CDeviceCallsTest, CapturedObjectsAreListedAndDownloadedOnRequest) {
  const char* id = m_id.c_str();
  ASSERT_EQ(lumacord_set_download_file_type(m_manager, id, 0), 1);
  m_camera->SetNextCaptureBaseName("ASKED_0001");
  ASSERT_EQ(lumacord_take_picture_all(m_manager, 30000), 1);
  m_camera->SetNextCaptureBaseName("ASKED_0002");
  ASSERT_EQ(lumacord_take_picture(m_manager, id), 1);
  size_t count = 0;
  uint32_t handles[2] = {0, 0};
  ASSERT_TRUE(PumpUntil([&] {
    return lumacord_get_regist_handles(m_manager, id, nullptr, 0, &count) == 1 && count == 2;
  }));
  uint32_t one[1] = {77};
  ASSERT_EQ(lumacord_get_regist_handles(m_manager, id, one, 1, &count), 1);
  EXPECT_EQ(one[0], 77u) << "two do not fit one";
  ASSERT_EQ(lumacord_get_regist_handles(m_manager, id, handles, 2, &count), 1);
  EXPECT_EQ(lumacord_get_regist_handles(m_manager, "no such camera", handles, 2, &count), 0);

  const std::string folder = NewFolder("asked");
  ASSERT_EQ(lumacord_download_select_image_item(m_manager, id, folder.c_str(), handles[1], 0), 1);
  EXPECT_EQ(LatestDownload(), folder + "/ASKED_0002.JPG");
  ASSERT_EQ(lumacord_download_latest_image_item(m_manager, id, folder.c_str(), 1), 1);
  EXPECT_EQ(LatestDownload(), folder + "/ASKED_0001.JPG");
  EXPECT_TRUE(std::filesystem::exists(folder + "/ASKED_0001.JPG"));
  ASSERT_EQ(lumacord_get_regist_handles(m_manager, id, handles, 2, &count), 1);
  EXPECT_EQ(count, 0u);

  // Nothing left to download: the command's error code.
  EXPECT_EQ(lumacord_download_latest_image_item(m_manager, id, folder.c_str(), 0), 0);
  EXPECT_EQ(ErrorCode(), 0x10005u);
  // No folder: refused before anything is posted, with the command's code.
  ASSERT_EQ(lumacord_take_picture(m_manager, id), 1);
  ASSERT_TRUE(PumpUntil([&] { return lumacord_get_regist_handles(m_manager, id, nullptr, 0, &count) && count == 1; }));
  EXPECT_EQ(lumacord_download_select_image_item(m_manager, id, nullptr, 0, 0), 0);
  EXPECT_EQ(ErrorCode(), 0x10006u);
  EXPECT_EQ(lumacord_download_latest_image_item(nullptr, id, folder.c_str(), 0), 0);
  char path[8] = "kept";
  EXPECT_EQ(lumacord_get_latest_download_path(m_manager, "no such camera", path, sizeof path, nullptr), 0);
  EXPECT_STREQ(path, "kept");
}

TEST_F(CDeviceCallsTest, TheNewestLiveViewFrameIsSizedBeforeItIsCopied) {
  const char* id = m_id.c_str();
  uint32_t size = 12345;
  EXPECT_EQ(lumacord_get_live_view_image_size(m_manager, id, &size), 0) << "no frame before live view";
  EXPECT_EQ(size, 12345u);
  ASSERT_EQ(lumacord_live_view(m_manager, id, 1), 1);
  ASSERT_TRUE(PumpUntil([&] { return lumacord_get_live_view_image_size(m_manager, id, &size) == 1; }));
  EXPECT_GT(size, 2u);
  EXPECT_LE(size, LUMACORD_LIVEVIEW_FRAME_MAX_BYTES);
  // A buffer of exactly that size takes the frame (unless a longer one
  // came between the two calls: then ask again).
  std::vector<uint8_t> frame;
  uint32_t copied = 0;
  ASSERT_TRUE(PumpUntil([&] {
    if (lumacord_get_live_view_image_size(m_manager, id, &size) != 1) return false;
    frame.assign(size, 0);
    return lumacord_get_live_view_image_data(m_manager, id, frame.data(), size, &copied) == 1;
  }));
  EXPECT_LE(copied, size);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
  ASSERT_EQ(lumacord_live_view(m_manager, id, 0), 1);
  EXPECT_EQ(lumacord_get_live_view_image_size(m_manager, id, &size), 0) << "no frame after live view";
  EXPECT_EQ(lumacord_get_live_view_image_size(m_manager, "no such camera", &size), 0);
}

TEST_F(CApiTest, CamerasAddedAtRunTime) {
  lumacord_manager* m = lumacord_manager_create();
  ASSERT_EQ(lumacord_initialize(m, nullptr), 1);
  char id[64] = "";
  size_t length = 0;
  ASSERT_EQ(lumacord_plug_simulated_camera("VARKO W 8", id, sizeof id, &length), 1);
  EXPECT_EQ(std::string(id).rfind("sim:", 0), 0u) << id;
  EXPECT_EQ(length, std::string(id).size());
  ASSERT_EQ(lumacord_connect(m, 30000), 0);
  char model[64] = "";
  EXPECT_EQ(lumacord_get_model_name(m, id, model, sizeof model, nullptr), 1);
  EXPECT_EQ(lumacord_unplug_simulated_camera(id), 1);
  EXPECT_EQ(lumacord_unplug_simulated_camera(id), 0);
  EXPECT_EQ(lumacord_plug_simulated_camera("", id, sizeof id, nullptr), 0);
  EXPECT_EQ(lumacord_plug_simulated_camera(nullptr, id, sizeof id, nullptr), 0);
  EXPECT_EQ(lumacord_unplug_simulated_camera(nullptr), 0);

  // A network address that nothing answers at: configured, then removed.
  ASSERT_EQ(lumacord_add_ptpip_camera("127.0.0.1:1", id, sizeof id, nullptr), 1);
  EXPECT_STREQ(id, "ptpip:127.0.0.1:1");
  EXPECT_EQ(lumacord_remove_ptpip_camera(id), 1);
  EXPECT_EQ(lumacord_remove_ptpip_camera("127.0.0.1:1"), 0);
  strcpy(id, "kept");
  EXPECT_EQ(lumacord_add_ptpip_camera("not an address:x", id, sizeof id, nullptr), 0);
  EXPECT_EQ(lumacord_add_ptpip_camera(nullptr, id, sizeof id, nullptr), 0);
  EXPECT_STREQ(id, "kept");
  EXPECT_EQ(lumacord_remove_ptpip_camera(nullptr), 0);

  size_t unusable = 99;
  EXPECT_EQ(lumacord_get_unusable_cameras(nullptr, nullptr, &unusable), 1);
  EXPECT_EQ(unusable, 0u) << "no transport here has a camera it cannot use";
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
}

}  // namespace
}  // namespace lumacord::test
