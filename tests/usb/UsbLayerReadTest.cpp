// Reads through the portable-device layer over the USB backend and real
// libusb: a small read that the camera answers with a data phase of hundreds
// of MiB is refused when the camera announces it, the camera is told to give
// the transfer up, and the connection goes on.
#include <gtest/gtest.h>

#include <cstdio>

#include "UsbFixture.h"
#include "platform/TaskMemory.h"
#include "transport/LayerClient.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test::usb {
namespace {

using transport::testing::Outcome;
using transport::testing::RunRead;

TEST_F(UsbTest, ASmallReadAnsweredWithHundredsOfMiBIsRefusedAndTheConnectionGoesOn) {
  constexpr size_t kHugeDataPhase = 300u << 20;
  constexpr uint32_t kObjectInfoCapacity = 256;
  transport::testing::ComApartment apartment;
  EmulatedCamera& camera = NewCamera();
  const std::string id = PlugIn(camera);
  HRESULT hr = E_FAIL;
  platform::ComPtr<IPortableDevice> device = transport::testing::OpenDevice(id, &hr);
  ASSERT_EQ(S_OK, hr);
  const uint32_t handle = camera.Camera().ObjectHandles().front();
  camera.Camera().AppendData(ptp::oc::GetObjectInfo, kHugeDataPhase);
  camera.ClearStats();

  platform::ResetLargestTaskMemoryBlock();
  Outcome refused = RunRead(device.Get(), ptp::oc::GetObjectInfo, {handle}, kObjectInfoCapacity, kObjectInfoCapacity);
  const size_t largest = platform::LargestTaskMemoryBlock();
  std::printf("ObjectInfo over usb, %zu bytes announced: largest task-memory block %zu bytes\n", kHugeDataPhase,
              largest);
  EXPECT_EQ(transport::kInsufficientBuffer, refused.hr);
  EXPECT_LT(largest, size_t{64} << 10);
  const EmulatorStats stats = camera.Stats();
  EXPECT_EQ(1u, stats.cancelRequests.size()) << "the camera was told to give the transfer up";
  EXPECT_TRUE(stats.violations.empty()) << ::testing::PrintToString(stats.violations);

  Outcome next = RunRead(device.Get(), ptp::oc::GetObjectInfo, {handle}, kObjectInfoCapacity, kObjectInfoCapacity);
  EXPECT_EQ(S_OK, next.hr);
  EXPECT_EQ(ptp::rc::OK, next.responseCode);
  EXPECT_EQ(next.announcedTotal, next.data.size());
}

}  // namespace
}  // namespace lumacord::test::usb
