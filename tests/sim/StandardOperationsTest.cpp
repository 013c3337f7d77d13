/*
 * Takes the simulated camera through sessions, device info, cards and stored objects by sending
 * standard PTP operations and checking the replies. Handles obtained from a listing or from
 * AddObject are passed on to the info, object and thumbnail operations, and the sizes announced by
 * one are compared with the bytes delivered by another. Steps within a test build on each other,
 * as when a card is removed before its slot is filled again, so their order matters.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "sim/Content.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;

TEST(SimSession, OnlyDeviceInfoAndOpenSessionWorkWithoutASession) {
  // The false argument leaves the session closed, so the first requests meet a camera in its
  // initial state.
  SimCamera sim("VARKO P5313", false);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).code(), rc::SessionNotOpen);
  auto info = sim.ReadDataset<ptp::DeviceInfo>(oc::GetDeviceInfo);
  EXPECT_EQ(info.model, "VARKO P5313");
  EXPECT_EQ(info.manufacturer, "VARKO");
  // Session ID 0 is not accepted, and the refusal leaves the camera free to open session 7 next.
  EXPECT_EQ(sim.Run(oc::OpenSession, {0}).code(), rc::InvalidParameter);
  EXPECT_EQ(sim.Run(oc::OpenSession, {7}).code(), rc::OK);
  auto again = sim.Run(oc::OpenSession, {8});
  EXPECT_EQ(again.code(), rc::SessionAlreadyOpen);
  // The refusal names the session that is already open, 7, and not the requested 8.
  EXPECT_EQ(again.response.params, std::vector<uint32_t>{7});
  EXPECT_EQ(sim.Run(oc::CloseSession).code(), rc::OK);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).code(), rc::SessionNotOpen);
}

TEST(SimDeviceInfo, ListsWhatTheCameraAnswersAndCanBeReplaced) {
  SimCamera sim;
  auto info = sim.ReadDataset<ptp::DeviceInfo>(oc::GetDeviceInfo);
  for (uint16_t op : {oc::GetObjectInfo, oc::GetPartialObject, ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::PTP_OC_DEVICE_READY}) {
    EXPECT_NE(std::find(info.operationsSupported.begin(), info.operationsSupported.end(), op),
              info.operationsSupported.end());
  }
  // What the camera lists and what it can describe must agree, so a property added to one place
  // and not the other fails here.
  for (uint16_t prop : info.devicePropertiesSupported) {
    EXPECT_EQ(sim.Read(oc::GetDevicePropDesc, {prop}).code(), rc::OK) << std::hex << prop;
  }
  info.serialNumber = "X1";
  info.vendorExtensionDesc = "custom";
  sim.camera->SetDeviceInfo(info);
  // Comparing the whole dataset shows that the replacement is returned as given, with no field
  // filled in again by the camera.
  EXPECT_EQ(sim.ReadDataset<ptp::DeviceInfo>(oc::GetDeviceInfo), info);
}

TEST(SimStorage, TwoCardsWithStorageInfoThatFitsTheLibrarysBuffers) {
  SimCamera sim;
  auto ids = sim.Read(oc::GetStorageIDs);
  // A PTP array is a 32-bit count followed by its elements, so two storage IDs take 4 + 2 * 4 = 12
  // bytes.
  EXPECT_LE(ids.data.size(), 16u);
  EXPECT_EQ(ptp::DecodeBytes<ptp::StorageIds>(ids.data)->ids,
            (std::vector<uint32_t>{ptp::kStorageSlot1, ptp::kStorageSlot2}));
  for (uint32_t id : {ptp::kStorageSlot1, ptp::kStorageSlot2}) {
    auto raw = sim.Read(oc::GetStorageInfo, {id});
    EXPECT_LE(raw.data.size(), 91u);
    auto info = ptp::DecodeBytes<ptp::StorageInfo>(raw.data);
    ASSERT_TRUE(info);
    EXPECT_GT(info->maxCapacity, info->freeSpaceInBytes);
    EXPECT_GT(info->freeSpaceInImages, 0u);
    EXPECT_FALSE(info->storageDescription.empty());
  }
  EXPECT_EQ(sim.Read(oc::GetStorageInfo, {0x00030001}).code(), rc::InvalidStorageID);
}

TEST(SimStorage, CardsComeAndGo) {
  SimCamera sim;
  std::vector<ptp::Event> events;
  sim.camera->AddEventListener([&](const ptp::Event& e) { events.push_back(e); });
  ASSERT_TRUE(sim.camera->RemoveCard(1));
  EXPECT_EQ(sim.ReadDataset<ptp::StorageIds>(oc::GetStorageIDs).ids, std::vector<uint32_t>{ptp::kStorageSlot2});
  // A removed card's storage ID becomes invalid; it does not turn into a store with an empty list.
  EXPECT_EQ(sim.Read(oc::GetObjectHandles, {ptp::kStorageSlot1}).code(), rc::InvalidStorageID);
  // 0xFFFFFFFF asks for all storages, and without a format filter folders count too: two pictures
  // plus the two folder levels make 4.
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {0xFFFFFFFF}).handles.size(), 4u)
      << "the first card's objects left with it: the second's pictures and its DCIM/100VARKO are left";
  EXPECT_FALSE(sim.camera->InsertCard(3));
  CardSpec card;
  card.freeImages = 5;
  // With no sample pictures the new card starts without them, and its free count is exactly the 5
  // given.
  card.sampleObjects = 0;
  ASSERT_TRUE(sim.camera->InsertCard(1, card));
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInImages, 5u);
  // The refused insertion into slot 3 raised no event, so the removal and the accepted insertion
  // are the two recorded.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, ptp::ec::StoreRemoved);
  EXPECT_EQ(events[1].code, ptp::ec::StoreAdded);
}

TEST(SimObjects, SampleImagesAreDecodableJpegsWithThumbnails) {
  SimCamera sim;
  // The format filter leaves out the folders, so two cards with two pictures each give 4.
  auto handles = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {0xFFFFFFFF, ptp::fmt::ExifJpeg}).handles;
  ASSERT_EQ(handles.size(), 4u) << "two sample pictures per card";
  // The count comes back as a response parameter, so this operation runs without a data phase.
  EXPECT_EQ(sim.Run(oc::GetNumObjects, {ptp::kStorageSlot2, ptp::fmt::ExifJpeg}).response.params,
            std::vector<uint32_t>{2});
  for (uint32_t h : handles) {
    auto rawInfo = sim.Read(oc::GetObjectInfo, {h});
    EXPECT_LE(rawInfo.data.size(), 256u);
    auto info = ptp::DecodeBytes<ptp::ObjectInfo>(rawInfo.data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->objectFormat, ptp::fmt::ExifJpeg);
    EXPECT_EQ(info->filename.substr(info->filename.size() - 4), ".JPG");
    // The form YYYYMMDDThhmmss has 8 + 1 + 6 = 15 characters.
    EXPECT_EQ(info->captureDate.size(), 15u);
    auto object = sim.Read(oc::GetObject, {h});
    ASSERT_EQ(object.data.size(), info->objectCompressedSize);
    uint32_t w = 0, hgt = 0;
    // The dimensions come from decoding the image itself, so the object info is checked against
    // the real picture and not against another stored number.
    EXPECT_TRUE(DecodeJpeg(object.data.data(), object.data.size(), &w, &hgt));
    EXPECT_EQ(w, info->imagePixWidth);
    EXPECT_EQ(hgt, info->imagePixHeight);
    auto thumb = sim.Read(oc::GetThumb, {h});
    EXPECT_EQ(thumb.data.size(), info->thumbCompressedSize);
    EXPECT_TRUE(DecodeJpeg(thumb.data.data(), thumb.data.size(), &w, &hgt));
    EXPECT_EQ(w, info->thumbPixWidth);
  }
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {0x12345}).code(), rc::InvalidObjectHandle);
}

TEST(SimObjects, PartialReadsReassembleTheObject) {
  SimCamera sim;
  const uint32_t h = sim.camera->ObjectHandles().front();
  const auto whole = sim.Read(oc::GetObject, {h}).data;
  std::vector<uint8_t> pieces;
  // The last piece may be shorter than requested: 2500 bytes would arrive as 1000, 1000 and 500.
  // The response parameter carries the number of bytes actually sent.
  for (uint32_t offset = 0; offset < whole.size(); offset += 1000) {
    auto part = sim.Read(oc::GetPartialObject, {h, offset, 1000});
    ASSERT_EQ(part.code(), rc::OK);
    EXPECT_EQ(part.response.params, std::vector<uint32_t>{static_cast<uint32_t>(part.data.size())});
    pieces.insert(pieces.end(), part.data.begin(), part.data.end());
  }
  EXPECT_EQ(pieces, whole);
  // An offset equal to the size is a valid request with nothing left to send; one byte further is
  // an invalid parameter.
  auto atEnd = sim.Read(oc::GetPartialObject, {h, static_cast<uint32_t>(whole.size()), 10});
  EXPECT_EQ(atEnd.code(), rc::OK);
  EXPECT_TRUE(atEnd.data.empty());
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {h, static_cast<uint32_t>(whole.size() + 1), 10}).code(),
            rc::InvalidParameter);
}

TEST(SimObjects, EveryFormatHasRealContent) {
  struct Case {
    uint16_t format;
    std::string extension;
    std::string magic;  // at offset `at`
    size_t at;
    bool thumbnail;
  };
  // The offsets follow the file formats: a QuickTime file opens with a four-byte box size before
  // "ftyp", and a WAV file has "RIFF" and a four-byte length before "WAVE". The two sound formats
  // are the rows without a thumbnail.
  const Case cases[] = {
      {ptp::fmt::Undefined, ".NEF", "SIMRAW", 0, true},     {ptp::fmt::UndefinedImage, ".NEF", "SIMRAW", 0, true},
      {ptp::fmt::ExifJpeg, ".JPG", "\xFF\xD8", 0, true},    {ptp::fmt::Tiff, ".TIF", "II*", 0, true},
      {ptp::fmt::QuickTime, ".MOV", "ftypqt", 4, true},    {ptp::fmt::VendorWav, ".WAV", "RIFF", 0, false},
      {ptp::fmt::Wav, ".WAV", "WAVE", 8, false},
  };
  SimCamera sim;
  for (const auto& c : cases) {
    ObjectSpec spec;
    spec.format = c.format;
    const uint32_t h = sim.camera->AddObject(spec);
    // AddObject reports failure with handle 0.
    ASSERT_NE(h, 0u);
    auto info = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {h});
    EXPECT_EQ(info.objectFormat, c.format);
    EXPECT_EQ(info.filename.substr(info.filename.size() - 4), c.extension);
    auto data = sim.Read(oc::GetObject, {h}).data;
    // Keeps the slice below within the data, and demands at least one byte beyond the end of the
    // magic.
    ASSERT_GT(data.size(), c.at + c.magic.size());
    EXPECT_EQ(std::string(data.begin() + c.at, data.begin() + c.at + c.magic.size()), c.magic) << c.extension;
    EXPECT_EQ(sim.Read(oc::GetThumb, {h}).code(), c.thumbnail ? rc::OK : rc::NoThumbnailPresent);
  }
}

TEST(SimObjects, DeletionFreesSpaceAndWriteProtectedObjectsStay) {
  SimCamera sim;
  ObjectSpec locked;
  locked.writeProtected = true;
  const uint32_t protectedHandle = sim.camera->AddObject(locked);
  const uint32_t plain = sim.camera->ObjectHandles().front();
  // Read after the protected object was added, so the difference of one below comes from the
  // deletion alone.
  const uint32_t freeBefore = sim.camera->StorageInfo(1)->freeSpaceInImages;
  EXPECT_EQ(sim.Run(oc::DeleteObject, {plain}).code(), rc::OK);
  EXPECT_FALSE(sim.camera->Object(plain));
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInImages, freeBefore + 1);
  EXPECT_EQ(sim.Run(oc::DeleteObject, {protectedHandle}).code(), rc::ObjectWriteProtected);
  EXPECT_TRUE(sim.camera->Object(protectedHandle));
  EXPECT_EQ(sim.Run(oc::DeleteObject, {plain}).code(), rc::InvalidObjectHandle);
  // 0xFFFFFFFF asks for the deletion of all objects. The protected one stays, so the reply is
  // PartialDeletion even though the others are gone.
  EXPECT_EQ(sim.Run(oc::DeleteObject, {0xFFFFFFFF}).code(), rc::PartialDeletion);
  EXPECT_EQ(sim.camera->ObjectHandles(), std::vector<uint32_t>{protectedHandle});
}

}  // namespace
}  // namespace lumacord::sim
