/*
 * Checks captures, readiness polling, live view and the camera mode on the simulated camera,
 * partly through PTP operations sent by SimCamera and partly through the camera's own control
 * calls. The capture tests share a fixture whose listener records events as they are raised, while
 * EventList reads the list an initiator polls, so both ways of reporting can be compared. The
 * order of steps matters: reading the event list empties it, and busy answers and free space are
 * used up by the calls before.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SimFixture.h"
#include "sim/Content.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;
namespace ec = ptp::ec;
using Entries = std::vector<ptp::EventListEntry>;

// Reads the event list with one transaction and decodes it. The read also empties the list, so
// call it exactly where the test wants to see what has piled up since the last call. Data that
// does not decode fails the test and gives an empty list, so callers can compare the result
// without a check of their own.
Entries EventList(SimCamera& sim) {
  auto raw = sim.Read(ptp::PTP_OC_GET_EVENT_LIST);
  EXPECT_EQ(raw.code(), rc::OK);
  EXPECT_LE(raw.data.size(), 1024u);
  auto list = ptp::DecodeBytes<ptp::EventList>(raw.data);
  EXPECT_TRUE(list);
  return list ? list->entries : Entries{};
}

class SimCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener runs on the thread that raises the event. These tests press the shutter and
    // send operations from their own thread, so the two vectors need no lock; a test that captures
    // from another thread would need one.
    sim.camera->AddEventListener([this](const ptp::Event& e) {
      events.push_back(e);
      threads.push_back(std::this_thread::get_id());
    });
  }
  SimCamera sim;
  std::vector<ptp::Event> events;
  std::vector<std::thread::id> threads;
};

TEST_F(SimCapture, CaptureInMediaMakesAJpegOnTheActiveCardAndReportsIt) {
  const uint32_t freeBefore = sim.camera->StorageInfo(1)->freeSpaceInImages;
  ASSERT_EQ(sim.Run(ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0}).code(), rc::OK);
  // A new object is listed last, which is how the test finds the handle of the picture it just
  // took.
  const uint32_t h = sim.camera->ObjectHandles().back();
  EXPECT_EQ(EventList(sim), (Entries{{ec::ObjectAdded, h}, {ec::CaptureComplete, 0}}));
  EXPECT_EQ(EventList(sim), Entries{}) << "the list empties once read";
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, ec::ObjectAdded);
  EXPECT_EQ(events[0].params, std::vector<uint32_t>{h});
  EXPECT_EQ(events[1].code, ec::CaptureComplete);
  EXPECT_EQ(threads[0], std::this_thread::get_id()) << "raised on the thread that ran the capture";
  auto info = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {h});
  EXPECT_EQ(info.storageId, ptp::kStorageSlot1);
  EXPECT_EQ(info.objectFormat, ptp::fmt::ExifJpeg);
  auto data = sim.Read(oc::GetObject, {h}).data;
  EXPECT_TRUE(DecodeJpeg(data.data(), data.size(), nullptr, nullptr));
  // One picture was written, so the card has room for exactly one fewer.
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInImages, freeBefore - 1);
}

TEST_F(SimCapture, RawPlusJpegOnTheSecondSlotWithAVendorEventCode) {
  sim.camera->SetCaptureKind(CaptureKind::RawPlusJpeg);
  sim.camera->SetObjectAddedEventCode(ptp::PTP_EC_VENDOR_OBJECT_ADDED_A);
  ASSERT_TRUE(sim.camera->SetPropertyValue(ptp::PTP_DPC_ACTIVE_SLOT, 2));
  ASSERT_EQ(sim.Run(oc::InitiateCapture, {0, 0}).code(), rc::OK);
  auto handles = sim.camera->ObjectHandles();
  // The raw file is stored before the JPEG, so the last two handles are raw and then JPEG. The
  // event list below has the same order, with one CaptureComplete for the pair.
  const uint32_t raw = handles[handles.size() - 2], jpeg = handles.back();
  EXPECT_EQ(EventList(sim), (Entries{{ptp::PTP_EC_VENDOR_OBJECT_ADDED_A, raw},
                                     {ptp::PTP_EC_VENDOR_OBJECT_ADDED_A, jpeg},
                                     {ec::CaptureComplete, 0}}));
  auto rawInfo = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {raw});
  auto jpegInfo = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {jpeg});
  // The raw file is reported with the Undefined format, so an initiator has to tell it by its
  // extension.
  EXPECT_EQ(rawInfo.objectFormat, ptp::fmt::Undefined);
  EXPECT_EQ(rawInfo.storageId, ptp::kStorageSlot2);
  // Both files of a shot share the first eight characters of the name; what follows from index 8
  // is the extension.
  EXPECT_EQ(rawInfo.filename.substr(0, 8), jpegInfo.filename.substr(0, 8));
  EXPECT_EQ(rawInfo.filename.substr(8), ".NEF");
  EXPECT_EQ(jpegInfo.filename.substr(8), ".JPG");
}

TEST_F(SimCapture, BackupRecordingWritesACopyToTheSecondCard) {
  // With these two properties set, one press of the shutter makes two objects, the first on slot 1
  // and the copy on slot 2.
  sim.camera->SetPropertyValue(ptp::PTP_DPC_ACTIVE_SLOT, 3);
  sim.camera->SetPropertyValue(ptp::PTP_DPC_SLOT_INFO, 1);
  auto handles = sim.camera->PressShutter();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(sim.camera->Object(handles[0])->info.storageId, ptp::kStorageSlot1);
  EXPECT_EQ(sim.camera->Object(handles[1])->info.storageId, ptp::kStorageSlot2);
  // Two added objects and one CaptureComplete.
  EXPECT_EQ(EventList(sim).size(), 3u);
}

TEST_F(SimCapture, AFullCardReportsStoreFull) {
  ptp::StorageInfo info = *sim.camera->StorageInfo(1);
  // Room for one picture lets the next capture succeed and fill the card, so StoreFull comes after
  // that capture's own two events. The capture after it is refused, and its list holds StoreFull
  // alone because no object was made.
  info.freeSpaceInImages = 1;
  sim.camera->SetStorageInfo(1, info);
  ASSERT_EQ(sim.Run(ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0}).code(), rc::OK);
  const uint32_t h = sim.camera->ObjectHandles().back();
  EXPECT_EQ(EventList(sim),
            (Entries{{ec::ObjectAdded, h}, {ec::CaptureComplete, 0}, {ec::StoreFull, ptp::kStorageSlot1}}));
  EXPECT_EQ(sim.Run(ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0}).code(), rc::StoreFull);
  EXPECT_EQ(EventList(sim), (Entries{{ec::StoreFull, ptp::kStorageSlot1}}));
}

TEST_F(SimCapture, CameraMemoryObjectsDisappearOnceDownloaded) {
  // Recording media 1 sends captures to the camera's memory, so the free space of the card must
  // not change.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}, {1}).code(), rc::OK);
  const uint32_t freeBefore = sim.camera->StorageInfo(1)->freeSpaceInImages;
  auto handles = sim.camera->PressShutter();
  ASSERT_EQ(handles.size(), 1u);
  const uint32_t h = handles[0];
  EXPECT_EQ(sim.camera->StorageInfo(1)->freeSpaceInImages, freeBefore) << "no card was written";
  auto info = sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {h});
  EXPECT_EQ(info.storageId, kCameraMemoryStorageId);
  // Chunked download: the object stays until its last byte is read.
  const uint32_t half = info.objectCompressedSize / 2;
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {h, 0, half}).code(), rc::OK);
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {h}).code(), rc::OK);
  // Halving rounds down, so the second read asks for the size less the first half: of 1001 bytes,
  // 500 and then 501. Asking for half twice would leave the last byte of an odd size unread, and
  // the object would stay.
  EXPECT_EQ(sim.Read(oc::GetPartialObject, {h, half, info.objectCompressedSize - half}).code(), rc::OK);
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {h}).code(), rc::InvalidObjectHandle);
  // A whole-object read removes it at once.
  const uint32_t second = sim.camera->PressShutter().at(0);
  EXPECT_EQ(sim.Read(oc::GetObject, {second}).code(), rc::OK);
  EXPECT_FALSE(sim.camera->Object(second));
}

TEST(SimReadiness, BusyForTheSetNumberOfPollsAfterCaptureAndLiveViewStart) {
  SimCamera sim;
  // Counts the DeviceBusy answers before the first different one. Each poll uses up one of the
  // busy answers that were set, and the poll that ends the loop is not counted. A camera that
  // never stopped being busy would keep this loop going for good.
  auto polls = [&] {
    int busy = 0;
    while (sim.Run(ptp::PTP_OC_DEVICE_READY).code() == rc::DeviceBusy) ++busy;
    return busy;
  };
  EXPECT_EQ(polls(), 0);
  sim.camera->SetBusyAfterCapture(3);
  sim.camera->PressShutter();
  EXPECT_EQ(polls(), 3);
  sim.camera->SetBusyAfterLiveViewStart(2);
  ASSERT_EQ(sim.Run(ptp::PTP_OC_START_LIVE_VIEW).code(), rc::OK);
  // The three busy answers of the capture were used up above, so the start of live view adds its
  // two to nothing.
  EXPECT_EQ(polls(), 2);
  sim.camera->ForceBusy(1);
  EXPECT_EQ(polls(), 1);
  EXPECT_EQ(sim.Run(ptp::PTP_OC_DEVICE_READY).code(), rc::OK);
}

TEST(SimLiveView, FramesAreHeaderJpegAndPaddingWithAChangingCounter) {
  SimCamera sim;
  // Reading a frame does not start live view by itself: the initiator has to start it first. This
  // refused read is not counted as a frame either, as the counter at the end is 2.
  EXPECT_EQ(sim.Read(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE).code(), rc::AccessDenied) << "not running yet";
  sim.camera->SetLiveViewSize(320, 240);
  sim.camera->SetLiveViewPadding(1000);
  ASSERT_EQ(sim.Run(ptp::PTP_OC_START_LIVE_VIEW).code(), rc::OK);
  EXPECT_TRUE(sim.camera->LiveViewRunning());
  std::vector<std::vector<uint8_t>> pictures;
  for (int frame = 0; frame < 2; ++frame) {
    auto r = sim.Read(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE);
    ASSERT_EQ(r.code(), rc::OK);
    ASSERT_LE(r.data.size(), 921672u) << "fits the library's default buffer";
    auto header = ptp::DecodeBytes<ptp::LiveViewHeader>(r.data);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->jpgWidth, 320);
    EXPECT_EQ(header->jpgHeight, 240);
    EXPECT_GE(header->totalWidth, header->displayWidth);
    EXPECT_EQ(header->displayCenterX, 160);
    // The picture starts right after the 384 bytes of header, with the two bytes that open every
    // JPEG.
    EXPECT_EQ(r.data[384], 0xFF);
    EXPECT_EQ(r.data[385], 0xD8);
    ASSERT_GT(r.data.size(), 384u + 1000u);
    EXPECT_TRUE(std::all_of(r.data.end() - 1000, r.data.end(), [](uint8_t b) { return b == 0; }));
    // A JPEG closes with the bytes FF D9, so the last byte before the 1000 zeros cannot be zero
    // itself.
    EXPECT_NE(r.data[r.data.size() - 1001], 0) << "the JPEG ends right before the padding";
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    // Header and padding are both cut off, so the decoder gets the JPEG alone. Its real size must
    // match the size the header gave.
    ASSERT_TRUE(DecodeJpeg(r.data.data() + 384, r.data.size() - 384 - 1000, &w, &h, &rgb));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    pictures.push_back(rgb);
  }
  EXPECT_NE(pictures[0], pictures[1]) << "the picture moves and the counter changes";
  EXPECT_EQ(sim.camera->LiveViewFrameCounter(), 2u);
  EXPECT_EQ(sim.Run(ptp::PTP_OC_END_LIVE_VIEW).code(), rc::OK);
  EXPECT_FALSE(sim.camera->LiveViewRunning());
}

TEST(SimLiveView, TheProhibitConditionRefusesTheStart) {
  SimCamera sim;
  // The property is 32 bits wide and sent with the low byte first, so 4 is read back as 4, 0, 0,
  // 0.
  sim.camera->SetPropertyValue(ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 0x4);
  EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION}).data,
            (std::vector<uint8_t>{4, 0, 0, 0}));
  // The test leaves the exact refusal code open; what counts is that the start fails and live view
  // stays off.
  EXPECT_NE(sim.Run(ptp::PTP_OC_START_LIVE_VIEW).code(), rc::OK);
  EXPECT_FALSE(sim.camera->LiveViewRunning());
}

TEST(SimCameraMode, ChangeCameraModeIsStored) {
  SimCamera sim;
  EXPECT_EQ(sim.Run(ptp::PTP_OC_CHANGE_CAMERA_MODE, {1}).code(), rc::OK);
  EXPECT_EQ(sim.camera->CameraMode(), 1u);
  EXPECT_EQ(sim.Run(ptp::PTP_OC_CHANGE_CAMERA_MODE, {9}).code(), rc::InvalidParameter);
}

}  // namespace
}  // namespace lumacord::sim
