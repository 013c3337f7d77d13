// The camera's cards through the manager: storages, a card with folders
// listed in pages, an empty card, objects gone between the list and their
// reading, downloading by handle with the download's guarantees, the
// thumbnail, deleting and protecting, and datasets that cannot be true.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommandFixture.h"
#include "lumacord/platform/File.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace oc = ptp::oc;
namespace rc = ptp::rc;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Content(const sim::Camera& camera, uint32_t handle) {
  const auto object = camera.Object(handle);
  if (!object) return {};
  std::vector<uint8_t> bytes;
  object->AppendContent(0, static_cast<size_t>(object->Size()), bytes);
  return bytes;
}

struct Detail {
  DWORD errorCode = 0;
  WORD responseCode = 0;
  int failure = -1;
  bool operator==(const Detail&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Detail& d) {
  return out << "{error 0x" << std::hex << d.errorCode << ", response 0x" << d.responseCode << std::dec
             << ", failure " << d.failure << "}";
}

class CommandCardsTest : public CommandTest {
 protected:
  Detail DetailOf(const std::string& id) {
    Detail d;
    EXPECT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &d.errorCode, &d.responseCode, nullptr, &d.failure), 1);
    return d;
  }
  // The one folder at `parent` of slot 1.
  CameraObjectInfo OnlyEntry(const std::string& id, DWORD parent) {
    CameraObjectListing listing;
    std::vector<CameraObjectInfo> entries;
    EXPECT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), ptp::kStorageSlot1, CAMERA_FORMAT_ALL, parent, &listing), 1);
    EXPECT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 100, &entries), 1);
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? CameraObjectInfo{} : entries.front();
  }
};

TEST_F(CommandCardsTest, ListsTheStoragesAndACardWithFoldersInPages) {
  const std::string id = Connect();
  auto camera = Camera(id);
  camera->AddPictures(ptp::kStorageSlot1, 25);

  std::vector<CameraStorage> storages(1);
  ASSERT_EQ(m_manager->GetCameraStorages(id.c_str(), &storages), 1);
  ASSERT_EQ(storages.size(), 2u);
  EXPECT_EQ(storages[0].storageId, ptp::kStorageSlot1);
  EXPECT_EQ(storages[1].storageId, ptp::kStorageSlot2);
  EXPECT_EQ(storages[0].volumeLabel, camera->StorageInfo(1)->volumeLabel);
  EXPECT_EQ(storages[0].freeSpaceInBytes, camera->StorageInfo(1)->freeSpaceInBytes);

  const CameraObjectInfo dcim = OnlyEntry(id, CAMERA_PARENT_ROOT);
  EXPECT_TRUE(dcim.IsFolder());
  EXPECT_EQ(dcim.name, "DCIM");
  EXPECT_EQ(dcim.parent, 0u);
  const CameraObjectInfo folder = OnlyEntry(id, dcim.handle);
  EXPECT_TRUE(folder.IsFolder());
  EXPECT_EQ(folder.name, "100VARKO");
  EXPECT_EQ(folder.parent, dcim.handle);

  CameraObjectListing listing;
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), ptp::kStorageSlot1, CAMERA_FORMAT_ALL, folder.handle,
                                               &listing), 1);
  ASSERT_EQ(listing.Count(), 27u) << "2 sample pictures and 25 more";
  camera->ClearTrace();
  std::vector<CameraObjectInfo> all, page;
  std::vector<size_t> pages;
  while (!listing.AtEnd()) {
    ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 10, &page), 1);
    pages.push_back(page.size());
    all.insert(all.end(), page.begin(), page.end());
  }
  EXPECT_EQ(pages, (std::vector<size_t>{10, 10, 7}));
  EXPECT_EQ(camera->TraceCodes(), std::vector<uint16_t>(27, oc::GetObjectInfo)) << "each object read once, no list";
  ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 10, &page), 1);
  EXPECT_TRUE(page.empty());

  std::vector<uint32_t> files;
  for (uint32_t h : camera->ObjectHandles()) {
    if (camera->Object(h)->info.storageId == ptp::kStorageSlot1) files.push_back(h);
  }
  ASSERT_EQ(all.size(), files.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto object = camera->Object(files[i]);
    ASSERT_TRUE(object);
    EXPECT_EQ(all[i].handle, files[i]);
    EXPECT_EQ(all[i].name, object->info.filename);
    EXPECT_EQ(all[i].size, object->Size());
    EXPECT_EQ(all[i].format, ptp::fmt::ExifJpeg);
    EXPECT_EQ(all[i].parent, folder.handle);
    EXPECT_EQ(all[i].storageId, ptp::kStorageSlot1);
    EXPECT_EQ(all[i].imageWidth, object->info.imagePixWidth);
    EXPECT_EQ(all[i].thumbSize, object->Thumbnail().size());
    EXPECT_EQ(all[i].thumbWidth, 160u);
    EXPECT_TRUE(all[i].hasCaptureTime);
  }
  // The pictures AddPictures dates a minute apart from 2026-01-01 00:00.
  const CameraObjectInfo& third = all[4];
  EXPECT_EQ(third.captureTime.wYear, 2026);
  EXPECT_EQ(third.captureTime.wMonth, 1);
  EXPECT_EQ(third.captureTime.wDay, 1);
  EXPECT_EQ(third.captureTime.wMinute, 2);
  EXPECT_TRUE(third.hasModificationTime);

  // Every object of every folder, and one format only.
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), ptp::kStorageSlot1, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL,
                                               &listing), 1);
  EXPECT_EQ(listing.Count(), 29u);
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, CAMERA_OBJECT_FORMAT_ASSOCIATION,
                                               CAMERA_PARENT_ALL, &listing), 1);
  EXPECT_EQ(listing.Count(), 4u) << "DCIM and 100VARKO on both cards";
}

TEST_F(CommandCardsTest, AnEmptyCardListsNothing) {
  const std::string id = Connect();
  auto camera = Camera(id);
  ASSERT_TRUE(camera->RemoveCard(2));
  sim::CardSpec empty;
  empty.sampleObjects = 0;
  empty.pictureFolder.clear();
  ASSERT_TRUE(camera->InsertCard(2, empty));
  CameraObjectListing listing;
  listing.handles = {1, 2};
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), ptp::kStorageSlot2, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL,
                                               &listing), 1);
  EXPECT_EQ(listing.Count(), 0u);
  EXPECT_TRUE(listing.AtEnd());
  std::vector<CameraObjectInfo> page(3);
  ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 10, &page), 1);
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 0, &page), 0) << "a batch of nothing";
}

TEST_F(CommandCardsTest, AnObjectGoneBetweenTheListAndItsReadingIsPassedOver) {
  const std::string id = Connect();
  auto camera = Camera(id);
  camera->AddPictures(ptp::kStorageSlot1, 4);
  const std::vector<uint32_t> before = camera->ObjectHandles();
  camera->VanishAfterListing(2);
  CameraObjectListing listing;
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, ptp::fmt::ExifJpeg, CAMERA_PARENT_ALL,
                                               &listing), 1);
  ASSERT_EQ(listing.Count(), before.size());
  std::vector<CameraObjectInfo> page;
  ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 100, &page), 1);
  EXPECT_EQ(page.size(), before.size() - 2);
  EXPECT_EQ(listing.gone, 2u);
  EXPECT_EQ(page.back().handle, before[before.size() - 3]);

  // Asked for by itself, the camera's answer is the failure.
  CameraObjectInfo info;
  info.name = "untouched";
  EXPECT_EQ(m_manager->GetCameraObjectInfo(id.c_str(), before.back(), &info), 0);
  EXPECT_EQ(DetailOf(id), (Detail{0x11007, rc::InvalidObjectHandle, CAMERA_FAILURE_RESPONSE}));
  EXPECT_EQ(info.name, "untouched");
  ASSERT_EQ(m_manager->GetCameraObjectInfo(id.c_str(), before.front(), &info), 1);
  EXPECT_EQ(info.handle, before.front());

  // Any other failure fails the batch, and the listing stays where it was.
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, ptp::fmt::ExifJpeg, CAMERA_PARENT_ALL,
                                               &listing), 1);
  camera->ForceResponse(oc::GetObjectInfo, rc::DeviceBusy);
  EXPECT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 3, &page), 0);
  EXPECT_EQ(DetailOf(id), (Detail{0x11007, rc::DeviceBusy, CAMERA_FAILURE_RESPONSE}));
  EXPECT_EQ(listing.position, 0u);
  ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 3, &page), 1);
  EXPECT_EQ(page.front().handle, before.front());
}

TEST_F(CommandCardsTest, DownloadsByHandleNeverOverwritingNorLeavingHalfAFile) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const std::string folder = NewFolder("cards");
  const uint32_t handle = camera->ObjectHandles().front();
  const std::string name = camera->Object(handle)->info.filename;
  const std::vector<uint8_t> content = Content(*camera, handle);

  CString saved;
  ASSERT_EQ(m_manager->DownloadCameraObject(id.c_str(), folder.c_str(), handle, 0, &saved), 1);
  EXPECT_EQ(saved, CString(folder + "/" + name));
  EXPECT_EQ(ReadFile(folder + "/" + name), content);
  // The name is taken: the next free one, the first file untouched.
  std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc) << "mine";
  ASSERT_EQ(m_manager->DownloadCameraObject(id.c_str(), folder.c_str(), handle, 0, &saved), 1);
  const std::string stem = name.substr(0, name.rfind('.'));
  EXPECT_EQ(saved, CString(folder + "/" + stem + "_1.JPG"));
  EXPECT_EQ(ReadFile(folder + "/" + stem + "_1.JPG"), content);
  EXPECT_EQ(ReadFile(folder + "/" + name), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(camera->Object(handle)) << "kept without the delete flag";

  // A transfer that fails leaves nothing behind, and the camera's copy.
  const std::string empty = NewFolder("failed");
  camera->FailTransport(oc::GetPartialObject);
  EXPECT_EQ(m_manager->DownloadCameraObject(id.c_str(), empty.c_str(), handle, 1, &saved), 0);
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_NO_RESPONSE);
  EXPECT_EQ(DetailOf(id).errorCode, 0x11008u);
  EXPECT_TRUE(FilesIn(empty).empty());
  EXPECT_TRUE(camera->Object(handle));

  // Deleted only once the file is durable: a sync that fails keeps it.
  std::vector<std::string> steps;
  std::mutex stepsLock;
  bool failSync = true;
  platform::SetFileObserver([&](platform::FileStep step, const char*) {
    std::lock_guard<std::mutex> guard(stepsLock);
    if (step != platform::FileStep::Sync) return 0;
    return failSync ? EIO : 0;
  });
  EXPECT_EQ(m_manager->DownloadCameraObject(id.c_str(), empty.c_str(), handle, 1, &saved), 0);
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_FILE);
  EXPECT_TRUE(camera->Object(handle));
  {
    std::lock_guard<std::mutex> guard(stepsLock);
    failSync = false;
  }
  const std::string second = NewFolder("deleted");
  camera->ClearTrace();
  ASSERT_EQ(m_manager->DownloadCameraObject(id.c_str(), second.c_str(), handle, 1, &saved), 1);
  platform::SetFileObserver({});
  EXPECT_EQ(ReadFile(second + "/" + name), content);
  EXPECT_FALSE(camera->Object(handle));
  EXPECT_EQ(camera->TraceCodes().back(), oc::DeleteObject);

  // A camera's name never leads out of the folder, and is the name the host
  // can look for.
  sim::ObjectSpec hostile;
  hostile.fileName = "../../DSC_9999.jpg";
  const uint32_t outside = camera->AddObject(hostile);
  CameraObjectInfo info;
  ASSERT_EQ(m_manager->GetCameraObjectInfo(id.c_str(), outside, &info), 1);
  EXPECT_EQ(CameraObjectFileName(info), "______DSC_9999.jpg");
  ASSERT_EQ(m_manager->DownloadCameraObject(id.c_str(), second.c_str(), outside, 0, &saved), 1);
  EXPECT_EQ(saved, CString(second + "/" + std::string(CameraObjectFileName(info))));
  EXPECT_EQ(FilesIn(second).size(), 2u);

  // A folder is no download; nor is a folder that is not there.
  const DWORD dcim = camera->FolderHandles().front();
  EXPECT_EQ(m_manager->DownloadCameraObject(id.c_str(), second.c_str(), dcim, 0, &saved), 0);
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_NONE);
  EXPECT_EQ(m_manager->DownloadCameraObject(id.c_str(), (second + "/missing").c_str(),
                                            camera->ObjectHandles().front(), 0, &saved), 0);
}

TEST_F(CommandCardsTest, ACancelFromAnotherThreadEndsADownloadByHandleAndAListingsBatch) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const std::string folder = NewFolder("cancelled");
  sim::ObjectSpec spec;
  spec.fileName = "LARGE.JPG";
  spec.generatedSize = 3ull * 0xF00000;
  const uint32_t large = camera->AddObject(spec);
  ULONGLONG received = 1, total = 0;
  auto cancelWhenStalled = [&] {
    if (!camera->WaitStalled(std::chrono::seconds(60))) return;
    m_manager->GetTransferProgress(id.c_str(), &received, &total);
    m_manager->CancelTransaction(id.c_str());
    camera->ReleaseStall();
  };
  camera->StallNext(oc::GetPartialObject);
  std::thread signals(cancelWhenStalled);
  CString saved = "untouched";
  EXPECT_EQ(m_manager->DownloadCameraObject(id.c_str(), folder.c_str(), large, 1, &saved), 0);
  signals.join();
  EXPECT_EQ(DetailOf(id), (Detail{0x11008, 0, CAMERA_FAILURE_CANCELLED}));
  EXPECT_EQ(total, spec.generatedSize) << "the transfer in progress, seen from another thread";
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(saved, "untouched");
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(camera->Object(large));

  CameraObjectListing listing;
  ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, 0, 0, &listing), 1);
  camera->StallNext(oc::GetObjectInfo);
  std::thread again(cancelWhenStalled);
  std::vector<CameraObjectInfo> page;
  EXPECT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 5, &page), 0);
  again.join();
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_CANCELLED);
  EXPECT_EQ(listing.position, 0u);
  ASSERT_EQ(m_manager->ReadCameraObjectListing(id.c_str(), &listing, 5, &page), 1) << "the next batch runs";
  EXPECT_EQ(page.size(), 5u);
}

TEST_F(CommandCardsTest, ThumbnailDeleteAndProtection) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const uint32_t handle = camera->ObjectHandles().front();

  CameraThumbnail thumbnail;
  ASSERT_EQ(m_manager->GetCameraObjectThumb(id.c_str(), handle, &thumbnail), 1);
  EXPECT_EQ(thumbnail.data, camera->Object(handle)->Thumbnail());
  EXPECT_EQ(thumbnail.width, 160u);
  EXPECT_EQ(thumbnail.height, 120u);
  camera->ForceResponse(oc::GetThumb, rc::NoThumbnailPresent);
  EXPECT_EQ(m_manager->GetCameraObjectThumb(id.c_str(), handle, &thumbnail), 0);
  EXPECT_EQ(DetailOf(id), (Detail{0x11009, rc::NoThumbnailPresent, CAMERA_FAILURE_RESPONSE}));
  EXPECT_EQ(thumbnail.width, 160u) << "untouched";

  ASSERT_EQ(m_manager->SetCameraObjectProtection(id.c_str(), handle, 1), 1);
  EXPECT_EQ(camera->Object(handle)->info.protectionStatus, CAMERA_PROTECTION_READ_ONLY);
  CameraObjectInfo info;
  ASSERT_EQ(m_manager->GetCameraObjectInfo(id.c_str(), handle, &info), 1);
  EXPECT_EQ(info.protectionStatus, CAMERA_PROTECTION_READ_ONLY);
  EXPECT_EQ(m_manager->DeleteCameraObject(id.c_str(), handle), 0);
  EXPECT_EQ(DetailOf(id), (Detail{0x1100A, rc::ObjectWriteProtected, CAMERA_FAILURE_RESPONSE}));
  EXPECT_TRUE(camera->Object(handle));

  camera->ForceResponse(oc::SetObjectProtection, rc::AccessDenied);
  EXPECT_EQ(m_manager->SetCameraObjectProtection(id.c_str(), handle, 0), 0);
  EXPECT_EQ(DetailOf(id), (Detail{0x11011, rc::AccessDenied, CAMERA_FAILURE_RESPONSE}));
  EXPECT_EQ(camera->Object(handle)->info.protectionStatus, CAMERA_PROTECTION_READ_ONLY);

  ASSERT_EQ(m_manager->SetCameraObjectProtection(id.c_str(), handle, 0), 1);
  EXPECT_EQ(camera->Object(handle)->info.protectionStatus, CAMERA_PROTECTION_NONE);
  ASSERT_EQ(m_manager->DeleteCameraObject(id.c_str(), handle), 1);
  EXPECT_FALSE(camera->Object(handle));
  EXPECT_EQ(m_manager->DeleteCameraObject(id.c_str(), handle), 0);
  EXPECT_EQ(DetailOf(id).responseCode, rc::InvalidObjectHandle);
}

TEST_F(CommandCardsTest, DatasetsThatCannotBeTrueAreRefused) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const uint32_t handle = camera->ObjectHandles().front();
  std::vector<uint8_t> info = ptp::EncodeBytes(camera->Object(handle)->info).value();
  std::vector<uint8_t> cutInfo(info.begin(), info.end() - 3);  // the last string runs past the end
  std::vector<uint8_t> jpeg = camera->Object(handle)->Thumbnail();
  // A thumbnail whose first segment claims more bytes than there are.
  std::vector<uint8_t> lyingJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x01, 0x02};
  struct Case {
    const char* what;
    uint16_t op;
    std::vector<uint8_t> bytes;
    std::function<int()> run;
    DWORD errorCode;
  };
  std::vector<CameraStorage> storages;
  CameraObjectListing listing;
  std::vector<CameraObjectInfo> page;
  CameraObjectInfo one;
  CameraThumbnail thumbnail;
  const std::vector<Case> cases = {
      {"storage IDs counting more than they hold", oc::GetStorageIDs, {3, 0, 0, 0, 1, 0, 1, 0},
       [&] { return m_manager->GetCameraStorages(id.c_str(), &storages); }, 0x11003},
      {"a storage info cut short", oc::GetStorageInfo, {4, 0, 3, 0},
       [&] { return m_manager->GetCameraStorages(id.c_str(), &storages); }, 0x11003},
      {"handles counting more than they hold", oc::GetObjectHandles, {5, 0, 0, 0, 1, 0, 1, 0},
       [&] { return m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, 0, 0, &listing); }, 0x11006},
      {"handles with bytes after the list", oc::GetObjectHandles, {1, 0, 0, 0, 1, 0, 1, 0, 9},
       [&] { return m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, 0, 0, &listing); }, 0x11006},
      {"an object info whose name runs past its end", oc::GetObjectInfo, cutInfo,
       [&] { return m_manager->ReadCameraObjectListing(id.c_str(), &listing, 5, &page); }, 0x11007},
      {"the same read by itself", oc::GetObjectInfo, cutInfo,
       [&] { return m_manager->GetCameraObjectInfo(id.c_str(), handle, &one); }, 0x11007},
      {"a JPEG thumbnail whose segment runs past its end", oc::GetThumb, lyingJpeg,
       [&] { return m_manager->GetCameraObjectThumb(id.c_str(), handle, &thumbnail); }, 0x11009},
      {"a JPEG thumbnail cut before its frame header", oc::GetThumb,
       std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 22),
       [&] { return m_manager->GetCameraObjectThumb(id.c_str(), handle, &thumbnail); }, 0x11009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(m_manager->OpenCameraObjectListing(id.c_str(), CAMERA_STORAGE_ALL, 0, 0, &listing), 1);
    storages.assign(1, CameraStorage{});
    page.assign(1, CameraObjectInfo{});
    one = CameraObjectInfo{};
    thumbnail = CameraThumbnail{};
    const size_t count = listing.Count();
    camera->OverrideData(c.op, c.bytes);
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(DetailOf(id), (Detail{c.errorCode, 0, CAMERA_FAILURE_NONE}));
    EXPECT_EQ(storages.size(), 1u);
    EXPECT_EQ(page.size(), 1u);
    EXPECT_EQ(one.handle, 0u);
    EXPECT_TRUE(thumbnail.data.empty());
    EXPECT_EQ(listing.Count(), count);
    EXPECT_EQ(listing.position, 0u);
    camera->ClearFaults();
  }
}

}  // namespace
}  // namespace lumacord::test
