// Ending a command from another thread (CameraDevice::CancelTransaction): a
// download between two chunks, a busy wait and an event polling stop at
// their next exchange, the command fails with its own code, what it leaves
// behind is as after any failure of it, and the commands after it run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureFixture.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kChunk = 0xF00000;
constexpr auto kBound = std::chrono::seconds(60);

class CancelTest : public CaptureTest {
 protected:
  // Posts the command, waits until the camera holds the transaction `op`,
  // cancels from this thread (not the device's), lets the transaction go
  // and waits for the command: its error code.
  DWORD CancelDuring(CameraDevice* device, sim::Camera& camera, uint16_t op, WPARAM command, LPARAM lParam) {
    camera.StallNext(op);
    ULONGLONG ticket = 0;
    EXPECT_TRUE(device->PostCommandMessage(command, lParam, &ticket));
    EXPECT_TRUE(camera.WaitStalled(kBound));
    device->CancelTransaction();
    camera.ReleaseStall();
    EXPECT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
    return device->GetErrorCode();
  }
};

// A large download cancelled during its first chunk stops before the second,
// leaves no file, and the camera keeps the object; the next download works.
TEST_F(CancelTest, ADownloadStopsBetweenChunksAndLeavesNothingBehind) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const WPARAM command : {CMD_DOWNLOAD_SELECTED_IMAGE, CMD_DOWNLOAD_LATEST_IMAGE}) {
    SCOPED_TRACE(command == CMD_DOWNLOAD_LATEST_IMAGE ? "the list" : "one object");
    sim::ObjectSpec spec = Spec("LARGE.JPG");
    spec.generatedSize = 7ull * kChunk;
    const uint32_t large = camera->AddObject(spec);
    device->SetList({large});
    device->SetDownloadObjectHandle(large);
    camera->ClearTrace();
    EXPECT_EQ(CancelDuring(device, *camera, ptp::oc::GetPartialObject, command, 1), CameraCommandErrorCode(command));
    EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_CANCELLED);
    EXPECT_EQ(TraceOf(*camera, ptp::oc::GetPartialObject).size(), 1u) << "no chunk after the one in flight";
    EXPECT_TRUE(TraceOf(*camera, ptp::oc::DeleteObject).empty());
    EXPECT_TRUE(Entries(m_dir).empty());
    EXPECT_TRUE(camera->Object(large).has_value());
    // Not the object's fault: it stays in the list for the next download.
    CDWordArray list;
    device->CopyObjectHandles(list);
    EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), std::vector<DWORD>{large});

    const uint32_t small = camera->AddObject(Spec("SMALL.JPG"));
    device->SetDownloadObjectHandle(small);
    EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"SMALL.JPG"});
    fs::remove(m_dir + "SMALL.JPG");
    camera->RemoveObject(large);
  }
}

// The chunk in flight itself is ended: a camera that holds the transaction
// (and would hold it for ever) does not keep the cancelled download waiting.
TEST_F(CancelTest, TheChunkInFlightIsEndedWhileTheCameraHoldsIt) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("HELD.JPG");
  spec.generatedSize = 3ull * kChunk;
  const uint32_t held = camera->AddObject(spec);
  device->SetDownloadObjectHandle(held);
  camera->StallNext(ptp::oc::GetPartialObject);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_DOWNLOAD_SELECTED_IMAGE, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(kBound));
  device->CancelTransaction();
  // The stall is never released before the command has ended.
  EXPECT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  camera->ReleaseStall();
  EXPECT_EQ(device->GetErrorCode(), CameraCommandErrorCode(CMD_DOWNLOAD_SELECTED_IMAGE));
  EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_CANCELLED);
  EXPECT_TRUE(Entries(m_dir).empty());
  EXPECT_TRUE(camera->Object(held).has_value());
  // The connection goes on.
  const uint32_t small = camera->AddObject(Spec("AFTER.JPG"));
  device->SetDownloadObjectHandle(small);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"AFTER.JPG"});
}

// A busy wait and an event polling stop at their next exchange.
TEST_F(CancelTest, ABusyWaitAndAnEventPollingStop) {
  struct Case {
    const char* what;
    uint16_t op;
    WPARAM command;
    LPARAM lParam;
    std::function<void(sim::Camera&)> prepare;
    // Runs the command again after the cancelled one, and what it gives.
    WPARAM next;
    LPARAM nextParam;
  };
  const std::vector<Case> cases = {
      {"the busy wait after live view starts", ptp::PTP_OC_DEVICE_READY, CMD_LIVE_VIEW, 1,
       [](sim::Camera& c) { c.ForceResponse(ptp::PTP_OC_DEVICE_READY, ptp::rc::DeviceBusy, sim::Repeat::Always); },
       CMD_LIVE_VIEW, 0},
      {"the event polling of a collection", ptp::PTP_OC_GET_EVENT_LIST, CMD_GET_CAPTURED_IMAGES, 0,
       [](sim::Camera&) {}, CMD_GET_CAPTURED_IMAGES, 0},
  };
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*camera);
    camera->ClearTrace();
    EXPECT_EQ(CancelDuring(device, *camera, c.op, c.command, c.lParam), CameraCommandErrorCode(c.command));
    EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_CANCELLED);
    EXPECT_EQ(TraceOf(*camera, c.op).size(), 1u) << "no exchange after the one in flight";
    camera->ClearFaults();
    if (c.next == CMD_GET_CAPTURED_IMAGES) AddCaptured(*camera, Spec("AFTER.JPG"));
    EXPECT_EQ(RunCommand(device, c.next, c.nextParam), 0u);
  }
}

// A command still in the queue when the cancel comes fails as it starts,
// without reaching the camera; one posted after the cancel runs.
TEST_F(CancelTest, AQueuedCommandFailsAsItStartsAndOnePostedAfterRuns) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t handle = camera->AddObject(Spec("QUEUED.JPG"));
  Gate gate;
  device->onImageComment = [&] { gate.Pass(); };
  // As each command is taken, the one before it has left its code.
  std::mutex lock;
  std::vector<DWORD> codes;
  device->onCommandTaken = [&](WPARAM, LPARAM) {
    std::lock_guard<std::mutex> guard(lock);
    codes.push_back(device->GetErrorCode());
  };
  ULONGLONG running = 0, queued = 0, after = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &running));
  ASSERT_TRUE(gate.WaitReached());
  device->SetDownloadObjectHandle(handle);
  ASSERT_TRUE(device->PostCommandMessage(CMD_DOWNLOAD_SELECTED_IMAGE, 0, &queued));
  camera->ClearTrace();
  device->CancelTransaction();
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_EXPOSURE_INFO, 0, &after));
  gate.Open();
  ASSERT_EQ(device->WaitForCommand(after, 60000), WAIT_OBJECT_0);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Taken: the comment (before anything), the download, the exposure.
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[1], 0x10004u) << "the comment, running when the cancel came";
    EXPECT_EQ(codes[2], 0x10006u) << "the download, queued when the cancel came";
  }
  EXPECT_EQ(device->GetErrorCode(), 0u) << "the exposure, posted after the cancel";
  for (const auto& read : TraceOf(*camera, ptp::oc::GetDevicePropValue)) {
    EXPECT_NE(read.params, std::vector<uint32_t>{ptp::PTP_DPC_IMAGE_COMMENT});
  }
  EXPECT_FALSE(TraceOf(*camera, ptp::oc::GetDevicePropValue).empty());
  EXPECT_TRUE(TraceOf(*camera, ptp::oc::GetObjectInfo).empty());
  EXPECT_TRUE(Entries(m_dir).empty());
}

// A camera that cannot be opened, whose connection is cancelled during the
// first attempt: no further attempt is made.
TEST_F(CancelTest, AConnectionMakesNoFurtherAttempt) {
  struct GatedConnect : TestDevice {
    Gate gate;
    std::atomic<int> attempts{0};
    BOOL Connect(LPCSTR) override {
      if (++attempts == 1) gate.Pass();
      return FALSE;
    }
  };
  auto* device = StartDeviceOf<GatedConnect>("sim:port99");
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_CONNECT, 0, &ticket));
  ASSERT_TRUE(device->gate.WaitReached());
  device->CancelTransaction();
  device->gate.Open();
  ASSERT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetErrorCode(), CAMERA_ERROR_CONNECT);
  EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_CANCELLED);
  EXPECT_EQ(device->attempts, 1);
}

// A round of idle work ends like a command: the download of a picture in
// camera memory stops between two chunks, and a later round downloads the
// picture again, from its start.
TEST_F(CancelTest, ARoundOfIdleWorkStops) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("MEMORY.JPG", ptp::fmt::ExifJpeg, sim::kCameraMemoryStorageId);
  spec.generatedSize = 3ull * kChunk;
  camera->StallNext(ptp::oc::GetPartialObject);
  ASSERT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 1), 0u);
  const uint32_t handle = AddCaptured(*camera, spec);
  ASSERT_TRUE(camera->WaitStalled(kBound));
  device->CancelTransaction();
  camera->ReleaseStall();
  ASSERT_TRUE(m_window->WaitUntil([&] { return Entries(m_dir) == std::vector<std::string>{"MEMORY.JPG"}; }));
  std::vector<uint32_t> offsets;
  for (const auto& chunk : TraceOf(*camera, ptp::oc::GetPartialObject)) {
    EXPECT_EQ(chunk.params.at(0), handle);
    offsets.push_back(chunk.params.at(1));
  }
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 0, kChunk, 2 * kChunk}));
}

// With nothing running and nothing queued a cancel changes nothing.
TEST_F(CancelTest, ACancelWithNothingRunningIsHarmless) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  device->CancelTransaction();
  device->CancelTransaction();
  EXPECT_EQ(RunCommand(device, CMD_GET_EXPOSURE_INFO), 0u);
  EXPECT_EQ(device->GetLastFailure(), CAMERA_FAILURE_NONE);
  const uint32_t handle = camera->AddObject(Spec("IDLE.JPG"));
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"IDLE.JPG"});
}

}  // namespace
}  // namespace lumacord::test
