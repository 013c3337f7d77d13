// The camera's cards through the C interface: storages into the caller's
// records only whole, a listing read in batches into packed records, one
// object's information, a download by handle, the thumbnail into the
// caller's buffer only whole, protection and deletion with the camera's
// refusals, and the transfer progress.
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CApiFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace oc = ptp::oc;
namespace rc = ptp::rc;

// A field of a packed record, copied out (a reference would be misaligned).
template <class T>
T Value(T field) {
  return field;
}

class CCardsTest : public CApiCameraTest {
 protected:
  // The error code and the camera's answer of the last command.
  std::pair<uint32_t, uint16_t> Detail() {
    uint32_t error = 0;
    uint16_t response = 0;
    EXPECT_EQ(lumacord_get_last_error_detail(m_manager, m_id.c_str(), &error, &response, nullptr, nullptr), 1);
    return {error, response};
  }
};

TEST_F(CCardsTest, StoragesAndAListingInBatches) {
  m_camera->AddPictures(ptp::kStorageSlot1, 5);
  size_t count = 0;
  lumacord_storage one[1] = {};
  one[0].storageId = 7;
  ASSERT_EQ(lumacord_get_storages(m_manager, m_id.c_str(), one, 1, &count), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Value(one[0].storageId), 7u) << "two do not fit one";
  lumacord_storage two[2] = {};
  ASSERT_EQ(lumacord_get_storages(m_manager, m_id.c_str(), two, 2, &count), 1);
  EXPECT_EQ(Value(two[1].storageId), ptp::kStorageSlot2);
  EXPECT_STREQ(two[0].description, "SD CARD");
  EXPECT_EQ(Value(two[0].maxCapacity), m_camera->StorageInfo(1)->maxCapacity);

  lumacord_object_listing* listing = nullptr;
  ASSERT_EQ(lumacord_open_object_listing(m_manager, m_id.c_str(), ptp::kStorageSlot1, ptp::fmt::ExifJpeg,
                                         LUMACORD_PARENT_ALL, &listing), 1);
  ASSERT_EQ(lumacord_object_listing_count(listing), 7u);
  std::vector<lumacord_object_info> entries(4);
  std::vector<lumacord_object_info> all;
  for (;;) {
    ASSERT_EQ(lumacord_read_object_listing(m_manager, m_id.c_str(), listing, entries.data(), entries.size(), &count),
              1);
    if (count == 0) break;
    all.insert(all.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count));
  }
  EXPECT_EQ(lumacord_object_listing_position(listing), 7u);
  ASSERT_EQ(all.size(), 7u);
  const auto object = m_camera->Object(all[2].handle);
  ASSERT_TRUE(object);
  EXPECT_EQ(Value(all[2].handle), lumacord_object_listing_handle(listing, 2));
  EXPECT_STREQ(all[2].name, object->info.filename.c_str());
  EXPECT_EQ(Value(all[2].size), object->Size());
  EXPECT_EQ(Value(all[2].parent), object->info.parentObject);
  EXPECT_EQ(Value(all[2].thumbWidth), 160u);
  EXPECT_EQ(Value(all[6].hasCaptureTime), 1);
  EXPECT_EQ(Value(all[6].captureTime[0]), 2026) << "year";
  EXPECT_EQ(Value(all[6].captureTime[5]), 4) << "minute: the fifth picture, a minute apart";
  EXPECT_EQ(lumacord_read_object_listing(m_manager, m_id.c_str(), listing, entries.data(), 0, &count), 0);
  lumacord_object_listing_free(listing);
  lumacord_object_listing_free(nullptr);

  lumacord_object_info info{};
  ASSERT_EQ(lumacord_get_object_info(m_manager, m_id.c_str(), all[0].handle, &info), 1);
  EXPECT_STREQ(info.name, all[0].name);
  m_camera->RemoveObject(all[0].handle);
  info.handle = 99;
  EXPECT_EQ(lumacord_get_object_info(m_manager, m_id.c_str(), all[0].handle, &info), 0);
  EXPECT_EQ(Detail(), std::make_pair(0x11007u, rc::InvalidObjectHandle));
  EXPECT_EQ(Value(info.handle), 99u);
}

TEST_F(CCardsTest, DownloadThumbnailProtectionAndDeletion) {
  const uint32_t handle = m_camera->ObjectHandles().front();
  const std::string folder = NewFolder("c-cards");
  char saved[512] = "untouched";
  size_t length = 0;
  ASSERT_EQ(lumacord_download_object(m_manager, m_id.c_str(), folder.c_str(), handle, 0, saved, sizeof saved, &length),
            1);
  EXPECT_EQ(std::string(saved), folder + "/" + m_camera->Object(handle)->info.filename);
  EXPECT_EQ(length, std::string(saved).size());
  std::ifstream in(saved, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> content;
  m_camera->Object(handle)->AppendContent(0, static_cast<size_t>(m_camera->Object(handle)->Size()), content);
  EXPECT_EQ(bytes, content);
  uint64_t received = 1, total = 1;
  ASSERT_EQ(lumacord_get_transfer_progress(m_manager, m_id.c_str(), &received, &total), 1);
  EXPECT_EQ(total, 0u) << "nothing in progress";
  EXPECT_EQ(lumacord_get_transfer_progress(m_manager, "no such camera", &received, &total), 0);

  std::vector<uint8_t> small(16, 0xAA);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(lumacord_get_object_thumb(m_manager, m_id.c_str(), handle, small.data(), small.size(), &length, &width,
                                      &height), 1);
  EXPECT_EQ(length, m_camera->Object(handle)->Thumbnail().size());
  EXPECT_EQ(small, std::vector<uint8_t>(16, 0xAA)) << "only whole";
  std::vector<uint8_t> thumb(LUMACORD_THUMBNAIL_MAX_BYTES);
  ASSERT_EQ(lumacord_get_object_thumb(m_manager, m_id.c_str(), handle, thumb.data(), thumb.size(), &length, &width,
                                      &height), 1);
  thumb.resize(length);
  EXPECT_EQ(thumb, m_camera->Object(handle)->Thumbnail());
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);

  ASSERT_EQ(lumacord_set_object_protection(m_manager, m_id.c_str(), handle, 1), 1);
  EXPECT_EQ(lumacord_delete_object(m_manager, m_id.c_str(), handle), 0);
  EXPECT_EQ(Detail(), std::make_pair(0x1100Au, rc::ObjectWriteProtected));
  m_camera->ForceResponse(oc::SetObjectProtection, rc::AccessDenied);
  EXPECT_EQ(lumacord_set_object_protection(m_manager, m_id.c_str(), handle, 0), 0);
  EXPECT_EQ(Detail(), std::make_pair(0x11011u, rc::AccessDenied));
  ASSERT_EQ(lumacord_set_object_protection(m_manager, m_id.c_str(), handle, 0), 1);
  ASSERT_EQ(lumacord_delete_object(m_manager, m_id.c_str(), handle), 1);
  EXPECT_FALSE(m_camera->Object(handle));
  EXPECT_EQ(lumacord_delete_object(nullptr, m_id.c_str(), handle), 0);
}

// Read from another thread while the camera holds the first chunk part way:
// what has arrived, what is in the file, the size, each in its place.
TEST_F(CCardsTest, TheProgressOfTheChunkInFlight) {
  sim::ObjectSpec spec;
  spec.fileName = "HELD.JPG";
  spec.generatedSize = 0xF00000 + 10;
  const uint32_t handle = m_camera->AddObject(spec);
  constexpr uint64_t kHeldAt = 3u << 20;
  m_camera->HoldDataAfter(oc::GetPartialObject, kHeldAt);
  uint64_t received = 0, inFile = 1, total = 0;
  int answered = -1;
  std::thread follower([&] {
    if (!m_camera->WaitStalled(std::chrono::seconds(60))) return;
    answered = lumacord_get_transfer_progress_ex(m_manager, m_id.c_str(), &received, &inFile, &total);
    m_camera->ReleaseStall();
  });
  const std::string folder = NewFolder("c-held");
  EXPECT_EQ(lumacord_download_object(m_manager, m_id.c_str(), folder.c_str(), handle, 0, nullptr, 0, nullptr), 1);
  follower.join();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(received, kHeldAt);
  EXPECT_EQ(inFile, 0u);
  EXPECT_EQ(total, spec.generatedSize);
  EXPECT_EQ(lumacord_get_transfer_progress_ex(m_manager, "no such camera", &received, &inFile, &total), 0);
}

// A card function given no place for what it needs fails like its command
// would on its own terms: the command's error code, no camera answer. Each
// follows a success, so a detail left over from before would show.
TEST_F(CCardsTest, AMissingArgumentLeavesTheCommandsErrorCode) {
  lumacord_object_listing* listing = nullptr;
  ASSERT_EQ(lumacord_open_object_listing(m_manager, m_id.c_str(), LUMACORD_STORAGE_ALL, LUMACORD_FORMAT_ALL,
                                         LUMACORD_PARENT_ALL, &listing), 1);
  lumacord_object_info entry;
  const std::string folder = NewFolder("missing-argument");
  struct Case {
    const char* what;
    std::function<int()> call;
    uint32_t errorCode;
  };
  const Case cases[] = {
      {"no listing to open into",
       [&] {
         return lumacord_open_object_listing(m_manager, m_id.c_str(), LUMACORD_STORAGE_ALL, LUMACORD_FORMAT_ALL,
                                             LUMACORD_PARENT_ALL, nullptr);
       },
       0x11006u},
      {"no listing to read",
       [&] { return lumacord_read_object_listing(m_manager, m_id.c_str(), nullptr, &entry, 1, nullptr); }, 0x11007u},
      {"no entries to read into",
       [&] { return lumacord_read_object_listing(m_manager, m_id.c_str(), listing, nullptr, 1, nullptr); }, 0x11007u},
      {"no folder to download into",
       [&] { return lumacord_download_object(m_manager, m_id.c_str(), nullptr, 1, 0, nullptr, 0, nullptr); },
       0x11008u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lumacord_get_storages(m_manager, m_id.c_str(), nullptr, 0, nullptr), 1);
    ASSERT_EQ(Detail(), std::make_pair(0u, uint16_t{0}));
    EXPECT_EQ(c.call(), 0);
    int failure = -1;
    uint32_t error = 0;
    EXPECT_EQ(lumacord_get_last_error_detail(m_manager, m_id.c_str(), &error, nullptr, nullptr, &failure), 1);
    EXPECT_EQ(error, c.errorCode);
    EXPECT_EQ(failure, LUMACORD_FAILURE_NONE);
  }
  lumacord_object_listing_free(listing);
}

}  // namespace
}  // namespace lumacord::test
