// The status commands (exposure record, exposures remaining, battery, image
// comment, storage records) and the mode settings with their mappings, on
// one device and on every device.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CommandFixture.h"
#include "device/WirelessRecordText.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A GetStorageIDs dataset: the count, then the IDs.
Bytes StorageIds(std::vector<uint32_t> ids) {
  Bytes out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(ids.size()));
  for (uint32_t id : ids) put(id);
  return out;
}

class CommandStatusTest : public CommandTest {};

TEST_F(CommandStatusTest, ExposureRecordIsCopiedWholeOnlyAfterSuccess) {
  const std::string id = Connect();
  auto camera = Camera(id);
  ASSERT_TRUE(camera->SetPropertyValue(ptp::dpc::FNumber, 0x0560));
  ASSERT_TRUE(camera->SetPropertyValue(ptp::dpc::WhiteBalance, 0x0004));
  auto info = Filled<STRUCT_EXPOSURE_INFO>(0xAB);
  ASSERT_EQ(m_manager->GetExposureInfo(id.c_str(), &info), 1);
  EXPECT_TRUE(SameBytes(info, *Device(id)->GetExposureInfoData()));
  EXPECT_EQ(Copy(info.wFNumber), 0x0560);
  EXPECT_EQ(Copy(info.wWhiteBalanceMode), 0x0004);

  // A failed command: the caller's record stays, the error stays on the device.
  const STRUCT_EXPOSURE_INFO before = Filled<STRUCT_EXPOSURE_INFO>(0x5C);
  info = before;
  camera->ForceResponse(ptp::oc::GetDevicePropValue, 0x2002);
  EXPECT_EQ(m_manager->GetExposureInfo(id.c_str(), &info), 0);
  EXPECT_TRUE(SameBytes(info, before));
  EXPECT_EQ(Device(id)->GetErrorCode(), CameraCommandErrorCode(CMD_GET_EXPOSURE_INFO));
  // The next command clears it.
  EXPECT_EQ(m_manager->GetExposureInfo(id.c_str(), &info), 1);
  EXPECT_FALSE(Device(id)->IsError());
}

TEST_F(CommandStatusTest, ExposuresRemainingBatteryAndComment) {
  const std::string id = Connect();
  auto camera = Camera(id);
  for (int slot : {1, 2}) {
    auto storage = camera->StorageInfo(slot);
    ASSERT_TRUE(storage.has_value());
    storage->freeSpaceInImages = 321;
    ASSERT_TRUE(camera->SetStorageInfo(slot, *storage));
  }
  int remaining = -1;
  EXPECT_EQ(m_manager->GetExposuresRemaining(id.c_str(), &remaining), 1);
  EXPECT_EQ(remaining, 321);

  ASSERT_TRUE(camera->SetPropertyValue(ptp::dpc::BatteryLevel, 77));
  ASSERT_TRUE(camera->SetPropertyValue(ptp::PTP_DPC_EXTERNAL_DC_IN, 1));
  BYTE level = 0;
  BYTE external = 0;
  EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 1);
  EXPECT_EQ(level, 77);
  EXPECT_EQ(external, 1);
  ASSERT_TRUE(camera->SetPropertyValue(ptp::PTP_DPC_EXTERNAL_DC_IN, 0));
  EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 1);
  EXPECT_EQ(external, 0);

  ASSERT_TRUE(camera->SetPropertyString(ptp::PTP_DPC_IMAGE_COMMENT, "Caf\xC3\xA9 comment"));
  CString comment("previous");
  EXPECT_EQ(m_manager->GetImageComment(id.c_str(), &comment), 1);
  EXPECT_STREQ(comment, "Caf\xC3\xA9 comment");

  // Failures leave every output as it was.
  camera->ForceResponse(ptp::oc::GetDevicePropValue, 0x2002, sim::Repeat::Always);
  remaining = 5;
  level = 9;
  external = 9;
  EXPECT_EQ(m_manager->GetExposuresRemaining(id.c_str(), &remaining), 0);
  EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 0);
  EXPECT_EQ(m_manager->GetImageComment(id.c_str(), &comment), 0);
  EXPECT_EQ(remaining, 5);
  EXPECT_EQ(level, 9);
  EXPECT_EQ(external, 9);
  EXPECT_STREQ(comment, "Caf\xC3\xA9 comment");
}

// Which records reach the caller for each set of storages the camera lists.
TEST_F(CommandStatusTest, StorageRecordsForOneTwoAndThreeStorages) {
  const std::string id = Connect();
  auto camera = Camera(id);
  auto slot2 = camera->StorageInfo(2);
  ASSERT_TRUE(slot2.has_value());
  slot2->maxCapacity = 64ull << 30;
  slot2->freeSpaceInImages = 555;
  ASSERT_TRUE(camera->SetStorageInfo(2, *slot2));
  const auto slot1 = *camera->StorageInfo(1);

  enum Expect { Zero, Slot1, Slot2 };
  const struct {
    const char* name;
    std::function<void()> arrange;
    int result;
    Expect first, second;
  } cases[] = {
      {"two cards", [] {}, 1, Slot1, Slot2},
      {"one storage", [&] { camera->OverrideData(ptp::oc::GetStorageIDs, StorageIds({ptp::kStorageSlot1})); }, 1,
       Slot1, Zero},
      {"three storages",
       [&] {
         camera->OverrideData(ptp::oc::GetStorageIDs,
                              StorageIds({ptp::kStorageSlot1, ptp::kStorageSlot2, 0x00030001}));
       },
       1, Slot1, Zero},
      {"a first storage that is no card slot",
       [&] { camera->OverrideData(ptp::oc::GetStorageIDs, StorageIds({0x00030001, ptp::kStorageSlot2})); }, 1,
       Zero, Slot2},
      {"no storage", [&] { camera->OverrideData(ptp::oc::GetStorageIDs, StorageIds({})); }, 0, Zero, Zero},
      {"a failed command", [&] { camera->ForceResponse(ptp::oc::GetStorageIDs, 0x2002); }, 0, Zero, Zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto first = Filled<STRUCT_STORAGE_INFO>(0xAB);
    auto second = Filled<STRUCT_STORAGE_INFO>(0xAB);
    EXPECT_EQ(m_manager->GetStorageInfo(id.c_str(), &first, &second), c.result);
    auto check = [](const STRUCT_STORAGE_INFO& got, Expect expect, const ptp::StorageInfo& slot) {
      if (expect == Zero) {
        EXPECT_TRUE(SameBytes(got, Filled<STRUCT_STORAGE_INFO>(0)));
        return;
      }
      EXPECT_EQ(Copy(got.wStorageType), slot.storageType);
      EXPECT_EQ(Copy(got.ulMaxCapacity), slot.maxCapacity);
      EXPECT_EQ(Copy(got.ulFreeSpaceInBytes), slot.freeSpaceInBytes);
      EXPECT_EQ(Copy(got.dwFreeSpaceInImages), slot.freeSpaceInImages);
    };
    check(first, c.first, c.first == Slot2 ? *slot2 : slot1);
    check(second, c.second, *slot2);
    camera->ClearFaults();
  }
}

TEST_F(CommandStatusTest, CameraModeIsInvertedAndLiveViewFlagReduced) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const struct {
    int argument;
    uint32_t posted;
  } modes[] = {{0, 1}, {5, 0}, {1, 0}, {-1, 0}, {0, 1}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.argument);
    EXPECT_EQ(m_manager->SetCameraMode(id.c_str(), m.argument), 1);
    EXPECT_EQ(camera->CameraMode(), m.posted);
  }
  camera->ForceResponse(ptp::PTP_OC_CHANGE_CAMERA_MODE, 0x2002);
  EXPECT_EQ(m_manager->SetCameraMode(id.c_str(), 1), 0);

  EXPECT_EQ(m_manager->LiveView(id.c_str(), 7), 1);
  EXPECT_TRUE(camera->LiveViewRunning());
  EXPECT_EQ(m_manager->LiveView(id.c_str(), 0), 1);
  EXPECT_FALSE(camera->LiveViewRunning());
}

TEST_F(CommandStatusTest, RecordingMediaGoesToTheCamera) {
  const std::string id = Connect();
  auto camera = Camera(id);
  EXPECT_EQ(m_manager->SetRecordingMedia(id.c_str(), 1), 1);
  EXPECT_EQ(camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
  EXPECT_EQ(m_manager->SetRecordingMedia(id.c_str(), 0), 1);
  EXPECT_EQ(camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 0u);
  camera->ForceResponse(ptp::oc::SetDevicePropValue, 0x2002);
  EXPECT_EQ(m_manager->SetRecordingMedia(id.c_str(), 1), 0);
}

TEST_F(CommandStatusTest, EveryDeviceFormsWalkTheWholeMap) {
  // No device: the walks succeed, the capture on all cameras does not.
  EXPECT_EQ(m_manager->LiveView(1), 1);
  EXPECT_EQ(m_manager->SetCameraMode(0), 1);
  EXPECT_EQ(m_manager->SetRecordingMedia(0), 1);
  EXPECT_EQ(m_manager->TakePicture(DWORD{1000}), 0);

  const std::string a = Connect();
  const std::string b = Connect("VARKO W 9");
  EXPECT_EQ(m_manager->SetCameraMode(0), 1);
  EXPECT_EQ(Camera(a)->CameraMode(), 1u);
  EXPECT_EQ(Camera(b)->CameraMode(), 1u);
  EXPECT_EQ(m_manager->SetRecordingMedia(1), 1);
  EXPECT_EQ(Camera(a)->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
  EXPECT_EQ(Camera(b)->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
  EXPECT_EQ(m_manager->SetRecordingMedia(0), 1);

  // One failure fails the walk but does not stop it.
  for (const std::string& failing : {a, b}) {
    SCOPED_TRACE(failing);
    Camera(failing)->ForceResponse(ptp::PTP_OC_CHANGE_CAMERA_MODE, 0x2002);
    EXPECT_EQ(m_manager->SetCameraMode(3), 0);
    EXPECT_EQ(Camera(failing == a ? b : a)->CameraMode(), 0u);
    EXPECT_EQ(m_manager->SetCameraMode(0), 1);
  }

  EXPECT_EQ(m_manager->LiveView(5), 1);
  EXPECT_TRUE(Camera(a)->LiveViewRunning());
  EXPECT_TRUE(Camera(b)->LiveViewRunning());
  EXPECT_EQ(m_manager->LiveView(0), 1);
  EXPECT_FALSE(Camera(a)->LiveViewRunning());
  EXPECT_FALSE(Camera(b)->LiveViewRunning());
}

}  // namespace
}  // namespace lumacord::test
