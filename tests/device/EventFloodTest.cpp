// Bursts of object-added events: the device thread spends about one
// collection on a burst, not one per event, so the host's commands are
// answered during a flood; and one collection takes every event the camera
// has handed out, so that no picture waits for an event that was folded
// into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureFixture.h"
#include "transport/LayerClient.h"

namespace lumacord::test {
namespace {

using transport::testing::EventRecorder;

class EventFloodTest : public CaptureTest {};

TEST_F(EventFloodTest, ACaptureQueuedBehindAFloodOfEventsIsAnsweredAtOnce) {
  constexpr size_t kEvents = 2000;
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  // Sees each of the layer's events after the device's own sink has.
  auto recorder = platform::ComPtr<EventRecorder>::Adopt(new EventRecorder);
  transport::testing::Advise(device->m_pDevice.load(), recorder.Get());

  // The whole burst reaches the sink while the thread is busy with a command.
  Gate gate;
  device->onImageComment = [&] { gate.Pass(); };
  ULONGLONG busy = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &busy));
  ASSERT_TRUE(gate.WaitReached());
  for (size_t i = 0; i < kEvents; ++i) {
    camera->RaiseEvent(ptp::Event{ptp::ec::ObjectAdded, {0xBAD00000u + static_cast<uint32_t>(i)}});
  }
  ASSERT_EQ(recorder->WaitFor(kEvents).size(), kEvents);
  ULONGLONG capture = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_TAKE_PICTURE, 0, &capture));
  camera->ClearTrace();
  gate.Open();
  ASSERT_EQ(device->WaitForCommand(capture, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetErrorCode(), 0u);

  // What ran before the capture: one collection's empty polls.
  size_t polls = 0;
  for (const auto& entry : camera->Trace()) {
    if (entry.code == ptp::PTP_OC_CAPTURE_IN_MEDIA) break;
    polls += entry.code == ptp::PTP_OC_GET_EVENT_LIST ? 1 : 0;
  }
  EXPECT_LE(polls, 20u);
  // The capture's own object still arrives.
  ASSERT_TRUE(m_window->WaitUntil([&] {
    CDWordArray list;
    device->CopyObjectHandles(list);
    return list.GetSize() == 1;
  }));
}

// Two captures whose events the camera hands out in one list: one
// collection takes the objects of both.
TEST_F(EventFloodTest, OneCollectionTakesEveryEventHandedOut) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const WPARAM command : {CMD_GET_CAPTURED_IMAGES, CMD_OBJECT_ADDED}) {
    const std::string name = command == CMD_OBJECT_ADDED ? "ADDED" : "COLLECTED";
    SCOPED_TRACE(name);
    std::vector<DWORD> both = AddCapturedRawPlusJpeg(*camera, name + "_1");
    const std::vector<DWORD> second = AddCapturedRawPlusJpeg(*camera, name + "_2");
    both.insert(both.end(), second.begin(), second.end());
    device->SetList({});
    EXPECT_EQ(RunCommand(device, command, 0), 0u);
    CDWordArray list;
    device->CopyObjectHandles(list);
    EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), both);
  }
}

}  // namespace
}  // namespace lumacord::test
