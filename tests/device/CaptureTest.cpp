// Capture against the simulated camera: the shutter, the event-list polling,
// collecting the new objects into the captured-object list, object
// information and deletion on the camera.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "CaptureFixture.h"

namespace lumacord::test {
namespace {

using ptp::EventListEntry;
namespace ec = ptp::ec;

constexpr uint16_t kVendorAddedA = ptp::PTP_EC_VENDOR_OBJECT_ADDED_A;
constexpr uint16_t kVendorAddedB = ptp::PTP_EC_VENDOR_OBJECT_ADDED_B;

TEST_F(CaptureTest, EventPolling) {
  struct Case {
    const char* what;
    std::vector<DWORD> before;                      // the list handed in
    DWORD maxCount;
    std::vector<std::vector<EventListEntry>> polls;  // scripted answers; later polls are empty
    std::vector<DWORD> handles;                     // the list afterwards
    size_t requests;                                // event lists asked for
    size_t pauses;                                  // 50 ms pauses
    int result;
    std::vector<DWORD> carried;                     // collected by the next polling: entries not walked
  };
  const std::vector<Case> cases = {
      {"twenty empty lists", {}, 0, {}, {}, 20, 20, 0, {}},
      {"two objects, then the capture completes", {}, 0,
       {{{ec::ObjectAdded, 0x11}, {ec::ObjectAdded, 0x12}, {ec::CaptureComplete, 0}}}, {0x11, 0x12}, 1, 0, 1, {}},
      {"completion first ends the polling at the next object", {}, 0,
       {{{ec::CaptureComplete, 0}, {ec::ObjectAdded, 0x11}, {ec::ObjectAdded, 0x12}}}, {0x11}, 1, 0, 1, {0x12}},
      {"the completion mark does not carry over to the next poll", {}, 0,
       {{{ec::CaptureComplete, 0}}, {{ec::ObjectAdded, 0x11}}}, {0x11}, 22, 20, 1, {}},
      {"maximum count 1 ends at the first ObjectAdded", {}, 1,
       {{{ec::ObjectAdded, 0x11}, {ec::ObjectAdded, 0x12}}}, {0x11}, 1, 0, 1, {0x12}},
      {"maximum count 1 is not reached by the vendor event", {}, 1, {{{kVendorAddedA, 0x11}}}, {0x11}, 21, 20, 1, {}},
      {"the maximum counts the elements already in the list", {0x99}, 2,
       {{{ec::ObjectAdded, 0x11}, {ec::ObjectAdded, 0x12}}}, {0x99, 0x11}, 1, 0, 1, {0x12}},
      {"StoreFull ends the polling with nothing collected", {}, 0, {{{ec::StoreFull, 0x10001}}}, {}, 1, 0, 0, {}},
      {"StoreFull ends the polling at once", {}, 0,
       {{{ec::ObjectAdded, 0x11}, {ec::StoreFull, 0x10001}, {ec::ObjectAdded, 0x12}}}, {0x11}, 1, 0, 1, {0x12}},
      {"earlier elements make the result 1", {0x99}, 0, {{{ec::StoreFull, 0x10001}}}, {0x99}, 1, 0, 1, {}},
      {"other events are ignored, both vendor codes collect", {}, 0,
       {{{ec::DevicePropChanged, 0x5001}, {kVendorAddedB, 0x13}, {kVendorAddedA, 0x14}, {ec::CaptureComplete, 0}}},
       {0x13, 0x14}, 1, 0, 1, {}},
      {"a poll with entries does not use up the budget", {}, 0,
       {{{ec::DevicePropChanged, 1}}, {{ec::DevicePropChanged, 2}}, {{ec::ObjectAdded, 0x11}}}, {0x11}, 23, 20, 1, {}},
  };
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera->ClearFaults();
    for (const auto& poll : c.polls) camera->OverrideData(ptp::PTP_OC_GET_EVENT_LIST, EventListBytes(poll));
    camera->ClearTrace();
    ClearSleeps();
    CDWordArray list;
    for (DWORD h : c.before) list.Add(h);
    int result = -1;
    device->RunOnDeviceThread([&] { result = device->GetObjectHandlesFromEvents(list, c.maxCount); });
    EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), c.handles);
    EXPECT_EQ(TraceOf(*camera, ptp::PTP_OC_GET_EVENT_LIST).size(), c.requests);
    EXPECT_EQ(SleepsOf(50), c.pauses);
    EXPECT_EQ(result, c.result);
    // What the camera handed out behind the stop is walked by the next
    // polling, before the camera is asked again.
    CDWordArray next;
    device->RunOnDeviceThread([&] { device->GetObjectHandlesFromEvents(next, 0); });
    EXPECT_EQ(std::vector<DWORD>(next.begin(), next.end()), c.carried);
  }
}

// Entries are read only as far as the received data reaches; a list that
// announces entries it does not carry is an empty poll.
TEST_F(CaptureTest, EventPollingReadsNoFurtherThanTheData) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  std::vector<uint8_t> oneOfFive = EventListBytes({{ec::ObjectAdded, 0x11}});
  oneOfFive[0] = 5;
  camera->OverrideData(ptp::PTP_OC_GET_EVENT_LIST, {3, 0});  // three entries announced, none there
  camera->OverrideData(ptp::PTP_OC_GET_EVENT_LIST, oneOfFive);
  camera->OverrideData(ptp::PTP_OC_GET_EVENT_LIST, {0x01});  // not even a count
  camera->ClearTrace();
  CDWordArray list;
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectHandlesFromEvents(list, 0), 1); });
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), std::vector<DWORD>{0x11});
  // Twenty empty polls (the two malformed ones among them) and the one with the entry.
  EXPECT_EQ(TraceOf(*camera, ptp::PTP_OC_GET_EVENT_LIST).size(), 21u);
}

TEST_F(CaptureTest, EventPollingStopsAtAFailedExchange) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const auto run = [&](auto inject) {
    camera->ClearFaults();
    inject();
    camera->ClearTrace();
    ClearSleeps();
    CDWordArray list;
    device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectHandlesFromEvents(list, 0), 0); });
    EXPECT_EQ(TraceOf(*camera, ptp::PTP_OC_GET_EVENT_LIST).size(), 1u);
    EXPECT_EQ(SleepsOf(50), 0u);
  };
  run([&] { camera->FailTransport(ptp::PTP_OC_GET_EVENT_LIST); });
  run([&] { camera->ForceResponse(ptp::PTP_OC_GET_EVENT_LIST, ptp::rc::GeneralError); });
  // More than 170 entries do not fit the 1024-byte buffer.
  run([&] { camera->AppendData(ptp::PTP_OC_GET_EVENT_LIST, 1024); });
}

// A camera that keeps handing out events (here 200 full lists, then none;
// one that never stops is the same to the polling) does not hold the
// polling: it ends after CAMERA_EVENT_LIST_POLL_LIMIT lists with entries,
// whatever count the lists claim.
TEST_F(CaptureTest, EventPollingEndsAfterItsLimitOfListsWithEntries) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const std::vector<EventListEntry> full(170, EventListEntry{ec::DevicePropChanged, 0x5001});
  std::vector<uint8_t> claimsAll = EventListBytes(full);
  claimsAll[0] = claimsAll[1] = 0xFF;  // 65535 entries claimed, 170 there
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {{"full lists", EventListBytes(full)},
                                                                 {"lists claiming 0xFFFF", claimsAll}};
  for (const auto& [what, list] : cases) {
    SCOPED_TRACE(what);
    camera->ClearFaults();
    for (int i = 0; i < 200; ++i) camera->OverrideData(ptp::PTP_OC_GET_EVENT_LIST, list);
    camera->ClearTrace();
    CDWordArray handles;
    device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectHandlesFromEvents(handles, 0), 0); });
    EXPECT_EQ(TraceOf(*camera, ptp::PTP_OC_GET_EVENT_LIST).size(), CAMERA_EVENT_LIST_POLL_LIMIT);
  }
}

TEST_F(CaptureTest, TakePictureReleasesTheShutterInMedia) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const size_t before = camera->ObjectHandles().size();
  camera->ClearTrace();
  EXPECT_EQ(RunCommand(device, CMD_TAKE_PICTURE), 0u);
  const auto captures = TraceOf(*camera, ptp::PTP_OC_CAPTURE_IN_MEDIA);
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].params, (std::vector<uint32_t>{0xFFFFFFFF, 0}));
  EXPECT_EQ(captures[0].phase, ptp::DataPhase::None);
  EXPECT_EQ(camera->ObjectHandles().size(), before + 1);

  // The capture's object-added command has run (the error code is the last
  // command's, so none may follow the next capture).
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::StoreFull);
  EXPECT_EQ(RunCommand(device, CMD_TAKE_PICTURE), 0x10000u);
}

TEST_F(CaptureTest, CollectingKeepsDownloadableObjectsWithTheirNames) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const std::vector<DWORD> pair = AddCapturedRawPlusJpeg(*camera, "PAIR_0001");
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0u);
  std::vector<DWORD> handles;
  std::vector<std::string> names;
  device->Lists(handles, names);
  EXPECT_EQ(handles, pair);
  EXPECT_EQ(names, (std::vector<std::string>{"PAIR_0001.NEF", "PAIR_0001.JPG"}));
}

// The host reads the list while a polling reads its objects' information:
// it sees all of that polling's objects or none of them.
TEST_F(CaptureTest, TheHostSeesTheObjectsOfOnePollingAllAtOnce) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const std::vector<DWORD> pair = AddCapturedRawPlusJpeg(*camera, "PAIR_0002");
  constexpr auto kBound = std::chrono::seconds(60);
  camera->StallNext(ptp::oc::GetObjectInfo);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_CAPTURED_IMAGES, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(kBound));  // at the RAW's information
  camera->StallNext(ptp::oc::GetObjectInfo);
  camera->ReleaseStall();
  ASSERT_TRUE(camera->WaitStalled(kBound));  // at the JPEG's: the RAW's has been read
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_EQ(list.GetSize(), 0) << "the RAW was listed while its JPEG was still being read";
  camera->ReleaseStall();
  ASSERT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), pair);
}

TEST_F(CaptureTest, ModeSixteenStopsAtTheFirstObjectAndOtherModesDoNothing) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t first = AddCaptured(*camera, Spec("A.NEF", ptp::fmt::Undefined));
  const uint32_t second = AddCaptured(*camera, Spec("A.JPG"));
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 16), 0u);
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), std::vector<DWORD>{first});

  const uint32_t third = AddCaptured(*camera, Spec("B.JPG"));
  camera->ClearTrace();
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 5), 0u);
  EXPECT_TRUE(TraceOf(*camera, ptp::PTP_OC_GET_EVENT_LIST).empty());
  EXPECT_EQ(camera->PendingEventList().size(), 1u);
  // The object the first polling did not walk comes with the next one.
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0u);
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), (std::vector<DWORD>{first, second, third}));
  // Nothing new: the polling's failure is the command's.
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0x10003u);
}

TEST_F(CaptureTest, CollectingDropsObjectsWithoutExtensionOrInformation) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  AddCaptured(*camera, Spec("SOUND.WAV", ptp::fmt::Wav));
  const uint32_t vendorWav = AddCaptured(*camera, Spec("MEMO.WAV", ptp::fmt::VendorWav));
  const uint32_t tiff = AddCaptured(*camera, Spec("PIC.TIF", ptp::fmt::Tiff));
  camera->EnqueueEventListEntry(ec::ObjectAdded, 0xDEAD);  // no such object: no information
  camera->EnqueueEventListEntry(ec::CaptureComplete, 0);
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0u);
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), (std::vector<DWORD>{vendorWav, tiff}));
}

// A collection whose event polling, or whose reading of an object's
// information, fails (the link breaks, the camera answers with an error, or
// goes while it sends) fails, rather than finding nothing, and the objects
// it could not list wait for the next collection.
TEST_F(CaptureTest, ACollectionThatFailsKeepsItsObjectsForTheNext) {
  struct Case {
    const char* what;
    std::function<void(sim::Camera&)> inject;
    int failure;
    bool afterEntries = false;  // the failing poll follows entries the polling walked
    bool removes = false;       // the camera goes, and is plugged in and connected again
  };
  const std::vector<Case> cases = {
      {"the link breaks at the object's information",
       [](sim::Camera& c) { c.FailTransport(ptp::oc::GetObjectInfo); }, CAMERA_FAILURE_NO_RESPONSE},
      {"the camera refuses the object's information",
       [](sim::Camera& c) { c.ForceResponse(ptp::oc::GetObjectInfo, ptp::rc::GeneralError); },
       CAMERA_FAILURE_RESPONSE},
      {"the camera goes while it sends the object's information",
       [](sim::Camera& c) { c.RemoveDuringData(ptp::oc::GetObjectInfo); }, CAMERA_FAILURE_NO_RESPONSE, false, true},
      {"the link breaks at a poll after entries",
       [](sim::Camera& c) { c.FailTransport(ptp::PTP_OC_GET_EVENT_LIST); }, CAMERA_FAILURE_NO_RESPONSE, true},
      {"the camera refuses a poll after entries",
       [](sim::Camera& c) { c.ForceResponse(ptp::PTP_OC_GET_EVENT_LIST, ptp::rc::GeneralError); },
       CAMERA_FAILURE_RESPONSE, true},
      {"the camera goes during a poll after entries",
       [](sim::Camera& c) { c.RemoveDuringData(ptp::PTP_OC_GET_EVENT_LIST); }, CAMERA_FAILURE_NO_RESPONSE, true, true},
  };
  for (const Case& c : cases) {
    for (const WPARAM command : {CMD_GET_CAPTURED_IMAGES, CMD_OBJECT_ADDED}) {
      if (c.removes && command == CMD_OBJECT_ADDED) continue;
      SCOPED_TRACE(std::string(c.what) + (command == CMD_OBJECT_ADDED ? ", on an object-added command" : ""));
      std::shared_ptr<sim::Camera> camera;
      CaptureDevice* device = ConnectedCamera(camera);
      std::vector<DWORD> before;
      if (c.afterEntries) before.push_back(AddCaptured(*camera, Spec("FIRST.JPG")));
      const uint32_t handle = AddCaptured(*camera, Spec("KEPT.JPG"));
      // The first object is collected alone; the second, handed out with it,
      // waits to be walked by the next polling, which then polls again.
      if (c.afterEntries) {
        EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 16), 0u);
      }
      c.inject(*camera);
      if (c.removes) {
        const size_t removals = m_window->Count(NOTIFY_DISCONNECTED);
        device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetLatestTakeCaptureImages(0), 0); });
        ASSERT_TRUE(m_window->WaitFor(NOTIFY_DISCONNECTED, removals + 1));
        ASSERT_EQ(sim::Bus::Instance().Plug(camera, sim::Bus::PortOf(m_deviceId)), m_deviceId);
        ASSERT_EQ(RunCommand(device, CMD_CONNECT), 0u);
      } else {
        EXPECT_EQ(RunCommand(device, command, 0), 0x10003u);
        EXPECT_EQ(device->GetLastFailure(), c.failure);
      }
      CDWordArray list;
      device->CopyObjectHandles(list);
      EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), before);
      camera->ClearFaults();
      EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0u);
      device->CopyObjectHandles(list);
      before.push_back(handle);
      EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), before);
      StopDevice(device);
      sim::Bus::Instance().UnplugAll();
    }
  }
}

// An object whose information arrives but cannot be used (too short to
// decode, too long for its buffer) fails the collection once; asking again
// would get the same answer, so it is not read again.
TEST_F(CaptureTest, AnObjectWhoseInformationCannotBeUsedFailsTheCollectionOnce) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const std::vector<std::pair<const char*, std::function<uint32_t()>>> cases = {
      {"a dataset too short to decode",
       [&] {
         camera->OverrideData(ptp::oc::GetObjectInfo, std::vector<uint8_t>(20, 0));
         return AddCaptured(*camera, Spec("SHORT.JPG"));
       }},
      {"a dataset too long for its buffer",
       [&] { return AddCaptured(*camera, Spec(std::string(200, 'L') + ".JPG")); }},
  };
  for (const auto& [what, add] : cases) {
    SCOPED_TRACE(what);
    add();
    EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0x10003u);
    EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_NONE);
    camera->ClearTrace();
    EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0x10003u);
    EXPECT_TRUE(TraceOf(*camera, ptp::oc::GetObjectInfo).empty());
    CDWordArray list;
    device->CopyObjectHandles(list);
    EXPECT_EQ(list.GetSize(), 0);
  }
}

// With backup recording on (both slots, slot info 1) the second slot's copy
// is not listed; with it off an object on the second slot is.
TEST_F(CaptureTest, BackupCopiesOnTheSecondSlotAreNotListed) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const auto collect = [&] {
    device->SetList({});
    const uint32_t first = AddCaptured(*camera, Spec("C.JPG", ptp::fmt::ExifJpeg, STORAGE_ID_SLOT1));
    const uint32_t second = AddCaptured(*camera, Spec("C.JPG", ptp::fmt::ExifJpeg, STORAGE_ID_SLOT2));
    camera->EnqueueEventListEntry(ec::CaptureComplete, 0);
    EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0u);
    CDWordArray list;
    device->CopyObjectHandles(list);
    return std::make_tuple(first, second, std::vector<DWORD>(list.begin(), list.end()));
  };
  // Backup recording: both slots active and slot info 1.
  camera->SetPropertyValue(ptp::PTP_DPC_ACTIVE_SLOT, 3);
  camera->SetPropertyValue(ptp::PTP_DPC_SLOT_INFO, 1);
  auto [first, second, listed] = collect();
  EXPECT_EQ(listed, std::vector<DWORD>{first});
  camera->SetPropertyValue(ptp::PTP_DPC_ACTIVE_SLOT, 1);
  std::tie(first, second, listed) = collect();
  EXPECT_EQ(listed, (std::vector<DWORD>{first, second}));
}

TEST_F(CaptureTest, FileExtensions) {
  CaptureDevice* device = StartCaptureDevice("sim:port99");
  const std::pair<WORD, std::string> cases[] = {
      {0x3000, ".NEF"}, {0x3800, ".NEF"}, {0x3801, ".JPG"}, {0x380D, ".TIF"}, {0x300D, ".MOV"},
      {0x3808, ".WAV"}, {0x3008, ""},     {0x3001, ""},     {0x0000, ""},     {0xFFFF, ""},
  };
  for (const auto& [format, ext] : cases) {
    LPCSTR got = device->GetFileExt(format);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), ext) << std::hex << format;
  }
}

TEST_F(CaptureTest, ObjectInformationFromTheCamera) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec;
  spec.storageId = STORAGE_ID_SLOT2;
  spec.format = ptp::fmt::Tiff;
  spec.fileName = "DSC_0042.TIF";
  spec.data.assign(1234, 7);
  spec.captureDate = "20240315T134502.5";
  const uint32_t handle = camera->AddObject(spec);
  STRUCT_OBJECTINFO_IMAGE info{};
  CString name;
  SYSTEMTIME time{};
  time.wDayOfWeek = 9;
  time.wMilliseconds = 999;
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectInfo(handle, info, name, time), 1); });
  EXPECT_EQ(info.StorageID, STORAGE_ID_SLOT2);
  EXPECT_EQ(info.ObjectFormat, ptp::fmt::Tiff);
  EXPECT_EQ(info.ObjectCompressedSize, 1234u);
  EXPECT_EQ(info.FilenameLength & 0xFF, 13);        // 12 characters and the terminator
  EXPECT_EQ(info.FilenameLength >> 8, 'D');         // the first character's low byte
  EXPECT_EQ(std::string(name), "DSC_0042.TIF");
  EXPECT_EQ(time.wYear, 2024);
  EXPECT_EQ(time.wMonth, 3);
  EXPECT_EQ(time.wDay, 15);
  EXPECT_EQ(time.wHour, 13);
  EXPECT_EQ(time.wMinute, 45);
  EXPECT_EQ(time.wSecond, 2);
  EXPECT_EQ(time.wDayOfWeek, 9);  // not written
  EXPECT_EQ(time.wMilliseconds, 999);

  // A failed exchange leaves the outputs as they were.
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectInfo(0xDEAD, info, name, time), 0); });
  EXPECT_EQ(std::string(name), "DSC_0042.TIF");
  EXPECT_EQ(info.ObjectFormat, ptp::fmt::Tiff);
}

// The ObjectInfo dataset must fit the 256-byte buffer: a name too long for it
// fails the read.
TEST_F(CaptureTest, ObjectInformationOverTheBufferFails) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec;
  spec.fileName = std::string(200, 'L') + ".JPG";
  const uint32_t handle = camera->AddObject(spec);
  STRUCT_OBJECTINFO_IMAGE info{};
  CString name = "before";
  SYSTEMTIME time{};
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetObjectInfo(handle, info, name, time), 0); });
  EXPECT_EQ(std::string(name), "before");
}

TEST_F(CaptureTest, DeleteObjectByResponseCode) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec plain, locked;
  locked.writeProtected = true;
  const uint32_t a = camera->AddObject(plain);
  const uint32_t b = camera->AddObject(locked);
  const uint32_t c = camera->AddObject(plain);
  device->SetList({a, b, c});

  device->RunOnDeviceThread([&] { EXPECT_EQ(device->DeleteObject(a), 1); });
  EXPECT_FALSE(camera->Object(a).has_value());
  // Write-protected counts as done: the object stays, its handle leaves.
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->DeleteObject(b), 1); });
  EXPECT_TRUE(camera->Object(b).has_value());
  // Any other answer, or none, fails and leaves the list alone.
  camera->ForceResponse(ptp::oc::DeleteObject, ptp::rc::StoreReadOnly);
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->DeleteObject(c), 0); });
  camera->FailTransport(ptp::oc::DeleteObject);
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->DeleteObject(c), 0); });
  std::vector<DWORD> handles;
  std::vector<std::string> names;
  device->Lists(handles, names);
  EXPECT_EQ(handles, std::vector<DWORD>{c});
  EXPECT_TRUE(camera->Object(c).has_value());
}

TEST_F(CaptureTest, DeleteObjectHandleRemovesTheFirstMatchAndItsName) {
  CaptureDevice* device = StartCaptureDevice("sim:port99");
  std::vector<DWORD> handles;
  std::vector<std::string> names;
  device->RunOnDeviceThread([&] {
    for (DWORD h : {1u, 2u, 3u, 2u}) device->m_arrObjectHandles.Add(h);
    for (const char* n : {"one", "two", "three"}) device->m_arrFileNames.Add(n);
    device->DeleteObjectHandle(2);
    device->DeleteObjectHandle(7);  // not in the list
    device->DeleteObjectHandle(2);  // index 2: past the names
  });
  device->Lists(handles, names);
  EXPECT_EQ(handles, (std::vector<DWORD>{1, 3}));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
}

}  // namespace
}  // namespace lumacord::test
