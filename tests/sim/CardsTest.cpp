// The simulated camera's cards as an initiator browses them: DCIM folders
// listed by parent, thousands of cheap pictures with real content and
// thumbnails, SetObjectProtection, and objects that go between the list
// and their reading.
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "sim/Content.h"

namespace lumacord::sim::testing {
namespace {

namespace oc = ptp::oc;
namespace rc = ptp::rc;
// As the parent in GetObjectHandles this asks for the objects at the top of a card, while a parent
// of 0 sets no such condition and lists files and folders at every level. As the storage ID it
// stands for all cards.
constexpr uint32_t kRoot = 0xFFFFFFFF;

TEST(SimCards, FoldersAreListedByParentAndDescribedAsAssociations) {
  SimCamera sim;
  const auto root = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, kRoot}).handles;
  ASSERT_EQ(root.size(), 1u);
  const auto dcim = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {root[0]});
  EXPECT_EQ(dcim.filename, "DCIM");
  EXPECT_EQ(dcim.objectFormat, ptp::fmt::Association);
  EXPECT_EQ(dcim.associationType, 1);
  // An object at the top of the card gives 0 as its parent, although it is listed by asking for
  // kRoot.
  EXPECT_EQ(dcim.parentObject, 0u);
  EXPECT_EQ(dcim.storageId, ptp::kStorageSlot1);
  const auto inDcim = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, root[0]}).handles;
  ASSERT_EQ(inDcim.size(), 1u);
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {inDcim[0]}).filename, "100VARKO");
  const auto pictures =
      sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, inDcim[0]}).handles;
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {pictures[0]}).parentObject, inDcim[0]);
  // A capture goes into the folder too.
  ASSERT_EQ(sim.camera->PressShutter().size(), 1u);
  // The card starts with two pictures, and the capture makes three.
  EXPECT_EQ(sim.Run(oc::GetNumObjects, {ptp::kStorageSlot1, 0, inDcim[0]}).response.params, std::vector<uint32_t>{3});

  // A parent that does not exist and a parent that is a picture are told apart: the first is an
  // invalid handle, the second a valid one that cannot hold objects.
  EXPECT_EQ(sim.Read(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, 0x7777}).code(), rc::InvalidObjectHandle);
  EXPECT_EQ(sim.Read(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, pictures[0]}).code(), rc::InvalidParentObject);
  // A folder has a handle like a file but no content and no thumbnail, and the DCIM folder cannot
  // be deleted.
  EXPECT_EQ(sim.Read(oc::GetObject, {root[0]}).code(), rc::InvalidObjectFormatCode);
  EXPECT_EQ(sim.Read(oc::GetThumb, {root[0]}).code(), rc::NoThumbnailPresent);
  EXPECT_EQ(sim.Run(oc::DeleteObject, {root[0]}).code(), rc::AccessDenied);
  // Two cards with DCIM and a picture folder each make four folders. Two pictures on each card and
  // the capture make five files.
  EXPECT_EQ(sim.camera->FolderHandles().size(), 4u);
  EXPECT_EQ(sim.camera->ObjectHandles().size(), 5u) << "files only";

  // A flat card has none.
  ASSERT_TRUE(sim.camera->RemoveCard(2));
  CardSpec flat;
  // With the folder name cleared, the card gets no DCIM either: its two pictures lie at the top,
  // and the first handle listed there is a JPEG and not a folder.
  flat.pictureFolder.clear();
  ASSERT_TRUE(sim.camera->InsertCard(2, flat));
  const auto flatRoot = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot2, 0, kRoot}).handles;
  EXPECT_EQ(flatRoot.size(), 2u);
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {flatRoot[0]}).objectFormat, ptp::fmt::ExifJpeg);
}

TEST(SimCards, ThousandsOfPicturesShareRealContentAndThumbnails) {
  SimCamera sim;
  const std::vector<uint32_t> handles = sim.camera->AddPictures(ptp::kStorageSlot1, 10000, 3);
  ASSERT_EQ(handles.size(), 10000u);
  // An unknown storage ID adds nothing and gives back an empty list.
  EXPECT_TRUE(sim.camera->AddPictures(0x12345, 5).empty());
  const auto listed = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot1, 0, 0}).handles;
  // A parent of 0 lists the whole card: the 10000 new pictures, the two it came with, and its two
  // folders.
  EXPECT_EQ(listed.size(), 10000u + 2 + 2);
  for (uint32_t handle : {handles.front(), handles[3], handles.back()}) {
    const auto info = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {handle});
    // The content is really read and decoded, so the size and width in the object info must hold
    // for the picture that is served, not just for the dataset. The same goes for the thumbnail.
    const Result content = sim.Read(oc::GetObject, {handle});
    ASSERT_EQ(content.code(), rc::OK);
    EXPECT_EQ(content.data.size(), info.objectCompressedSize);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(DecodeJpeg(content.data.data(), content.data.size(), &width, &height));
    EXPECT_EQ(width, info.imagePixWidth);
    const Result thumb = sim.Read(oc::GetThumb, {handle});
    ASSERT_EQ(thumb.code(), rc::OK);
    EXPECT_EQ(thumb.data.size(), info.thumbCompressedSize);
    EXPECT_TRUE(DecodeJpeg(thumb.data.data(), thumb.data.size(), &width, &height));
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    // Of the three pictures sampled, the first one is write-protected.
    EXPECT_EQ(info.protectionStatus, handle == handles.front() ? 1 : 0);
  }
  const auto last = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {handles.back()});
  // The last picture comes 9999 minutes after the first. Six days are 8640 minutes, and the 1359
  // left are 22 hours and 39 minutes, which gives 7 January, 22:39.
  EXPECT_EQ(last.captureDate, "20260107T223900") << "a minute apart from 2026-01-01 00:00";
}

TEST(SimCards, ProtectionIsSetAndClearedWhereTheCardAllows) {
  SimCamera sim;
  const uint32_t handle = sim.camera->ObjectHandles().front();
  EXPECT_EQ(sim.Run(oc::SetObjectProtection, {handle, 1}).code(), rc::OK);
  EXPECT_EQ(sim.camera->Object(handle)->info.protectionStatus, 1);
  // Protection makes the camera refuse the delete, and the object stays, so the steps below can
  // still use its handle.
  EXPECT_EQ(sim.Run(oc::DeleteObject, {handle}).code(), rc::ObjectWriteProtected);
  EXPECT_EQ(sim.Run(oc::SetObjectProtection, {handle, 2}).code(), rc::InvalidParameter);
  EXPECT_EQ(sim.Run(oc::SetObjectProtection, {0x4444, 0}).code(), rc::InvalidObjectHandle);
  EXPECT_EQ(sim.Run(oc::SetObjectProtection, {handle, 0}).code(), rc::OK);
  EXPECT_EQ(sim.camera->Object(handle)->info.protectionStatus, 0);
  CardSpec readOnly;
  readOnly.readOnly = true;
  ASSERT_TRUE(sim.camera->RemoveCard(2));
  ASSERT_TRUE(sim.camera->InsertCard(2, readOnly));
  // The second parameter filters by object format. 0x3801 is PTP's code for EXIF/JPEG, so folders
  // are left out and the first handle is a picture. Without the filter the list could hold folders
  // too.
  const auto onReadOnly = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {ptp::kStorageSlot2, 0x3801, 0});
  ASSERT_FALSE(onReadOnly.handles.empty());
  EXPECT_EQ(sim.Run(oc::SetObjectProtection, {onReadOnly.handles[0], 1}).code(), rc::StoreReadOnly);
  // The operation also has to be in the device info, where an initiator looks up what a camera can
  // do.
  const auto& ops = sim.camera->DeviceInfo().operationsSupported;
  EXPECT_NE(std::find(ops.begin(), ops.end(), oc::SetObjectProtection), ops.end());
}

TEST(SimCards, ObjectsVanishBetweenTheListAndTheirReading) {
  SimCamera sim;
  sim.camera->VanishAfterListing(1);
  const auto listed = sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {kRoot, 0, 0}).handles;
  // Two pictures and two folders on each of the two cards. The file that goes is still in this
  // list, since it vanishes after the list was made.
  ASSERT_EQ(listed.size(), 8u);
  // Folders come last; the last file listed is the one that went.
  const uint32_t lastFile = sim.camera->ObjectHandles().back() + 1;
  // Handles of the files follow one another, so the missing file's handle is one above the highest
  // that is left.
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {lastFile}).code(), rc::InvalidObjectHandle);
  EXPECT_EQ(sim.camera->ObjectHandles().size(), 3u);
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectHandles>(oc::GetObjectHandles, {kRoot, 0, 0}).handles.size(), 7u)
      << "once";
}

}  // namespace
}  // namespace lumacord::sim::testing
