// Camera status: storage information, device properties and the status
// records, and the camera model classes, against the simulated camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceFixture.h"
#include "device/BriskelA.h"
#include "device/DeviceRecords.h"
#include "lumacord/CameraModels.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::test {
namespace {

using namespace lumacord::ptp;

// Packed fields are read through copies (a reference to one would be misaligned).
template <class T>
T Get(T field) {
  return field;
}

// A device of model class Model whose protected status operations a test
// may call on the device thread.
template <class Model>
class Exposed : public DeviceThreadRunner<Model> {
 public:
  using DeviceThreadRunner<Model>::GetActiveSlot;
  using DeviceThreadRunner<Model>::GetSlotInfo;
  using DeviceThreadRunner<Model>::GetISO;
  using DeviceThreadRunner<Model>::GetBatteryStatus;
  using DeviceThreadRunner<Model>::GetExposureInfo;
  using DeviceThreadRunner<Model>::GetExposuresRemaining;
  using DeviceThreadRunner<Model>::GetExtendPropStringValue;
  using DeviceThreadRunner<Model>::GetImageComment;
  using DeviceThreadRunner<Model>::GetStorageInfo;
  using DeviceThreadRunner<Model>::IsBackupSave;
};

class StatusTest : public DeviceTest {
 protected:
  // A device of class Model connected to a simulated camera of `model`.
  template <class Model = CameraDevice>
  Exposed<Model>* Connect(const std::string& model = "VARKO P5313") {
    m_camera = PlugCamera(model);
    auto* device = new Exposed<Model>;
    device->SetHwnd(m_window->GetSafeHwnd());
    device->SetDeviceID(m_deviceId.c_str());
    EXPECT_TRUE(device->CreateThread(CREATE_SUSPENDED));
    device->ResumeThread();
    m_devices.push_back(device);
    ULONGLONG ticket = 0;
    EXPECT_TRUE(device->PostCommandMessage(CMD_CONNECT, 0, &ticket));
    EXPECT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(device->IsConnect());
    m_camera->ClearTrace();
    return device;
  }
  DWORD Run(CameraDevice* device, WPARAM command, LPARAM lParam = 0) { return RunCommand(device, command, lParam); }
  size_t Sent(uint16_t code) {
    auto codes = m_camera->TraceCodes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
  std::shared_ptr<sim::Camera> m_camera;
};

// --- Storage ---------------------------------------------------------------

struct StorageCase {
  const char* name;
  bool slot1, slot2;
  size_t records;
};

TEST_F(StatusTest, StorageInfoHasOneRecordPerCardInTheCamerasOrder) {
  const StorageCase cases[] = {
      {"both cards", true, true, 2},
      {"first slot only", true, false, 1},
      {"second slot only", false, true, 1},
      {"no card", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* device = Connect();
    if (!c.slot1) m_camera->RemoveCard(1);
    if (!c.slot2) m_camera->RemoveCard(2);
    ASSERT_EQ(Run(device, CMD_GET_STORAGE_INFO), 0u);
    ASSERT_EQ(static_cast<size_t>(device->GetStorageInfoArray().GetSize()), c.records);
    ASSERT_EQ(static_cast<size_t>(device->GetStorageIdArray().GetSize()), c.records);
    for (size_t i = 0; i < c.records; ++i) {
      const auto* info = static_cast<const STRUCT_STORAGE_INFO*>(device->GetStorageInfoArray()[i]);
      ASSERT_NE(info, nullptr);
      const int slot = device->GetStorageIdArray()[i] == STORAGE_ID_SLOT1 ? 1 : 2;
      EXPECT_EQ(Get(info->ulMaxCapacity), m_camera->StorageInfo(slot)->maxCapacity);
      EXPECT_EQ(Get(info->dwFreeSpaceInImages), m_camera->StorageInfo(slot)->freeSpaceInImages);
    }
    if (c.records == 1) {
      EXPECT_EQ(device->GetStorageIdArray()[0], c.slot1 ? STORAGE_ID_SLOT1 : STORAGE_ID_SLOT2);
    }
    StopDevice(m_devices.back());
    sim::Bus::Instance().UnplugAll();
  }
}

TEST_F(StatusTest, StorageIdListsAreReadOnlyAsFarAsTheyAreUsable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<DWORD> ids;
    int infos;  // records read
    DWORD error;
  };
  const Case cases[] = {
      {"unknown second store", {2, 0, 0, 0, 1, 0, 1, 0, 2, 0, 1, 0}, {0x00010001, 0x00010002}, 1, 0},
      {"three IDs keep the first", {3, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 3, 0, 3, 0}, {0x00010001}, 1, 0},
      {"count beyond the data", {2, 0, 0, 0, 1, 0, 1, 0}, {0x00010001}, 1, 0},
      {"zero count", {0, 0, 0, 0}, {}, 0, 0},
      {"four IDs do not fit", std::vector<uint8_t>(20, 0), {}, 0, 0x1000A},
  };
  auto* device = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_camera->OverrideData(oc::GetStorageIDs, c.data);
    EXPECT_EQ(Run(device, CMD_GET_STORAGE_INFO), c.error);
    std::vector<DWORD> ids(device->GetStorageIdArray().begin(), device->GetStorageIdArray().end());
    EXPECT_EQ(ids, c.ids);
    int records = 0;
    for (void* p : device->GetStorageInfoArray()) records += p != nullptr ? 1 : 0;
    EXPECT_EQ(records, c.infos);
    EXPECT_EQ(device->GetStorageInfoArray().GetSize(), device->GetStorageIdArray().GetSize());
  }
}

TEST_F(StatusTest, FailedSecondCardReadLeavesANullEntryAndFails) {
  auto* device = Connect();
  m_camera->ClearTrace();
  // The second GetStorageInfo of the refresh fails.
  m_camera->FailTransactionAt(m_camera->NextSequence() + 2);
  EXPECT_EQ(Run(device, CMD_GET_STORAGE_INFO), 0x1000Au);
  ASSERT_EQ(device->GetStorageInfoArray().GetSize(), 2);
  EXPECT_NE(device->GetStorageInfoArray()[0], nullptr);
  EXPECT_EQ(device->GetStorageInfoArray()[1], nullptr);
}

// --- Properties ------------------------------------------------------------

TEST_F(StatusTest, ImageCommentReachesTheHostCutTo36Bytes) {
  struct Case {
    std::string comment;
    std::string expected;
  };
  const std::string forty(40, 'c');
  const Case cases[] = {
      {"ABC", "ABC"},
      {"", ""},
      {forty, forty.substr(0, 36)},
      // 35 ASCII bytes and a two-byte character: the character does not fit
      // whole in 36 bytes and is left out.
      {std::string(35, 'a') + "\xC3\xA9" + "z", std::string(35, 'a')},
  };
  auto* device = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    ASSERT_TRUE(m_camera->SetPropertyString(PTP_DPC_IMAGE_COMMENT, c.comment));
    ASSERT_EQ(Run(device, CMD_GET_IMAGE_COMMENT), 0u);
    ASSERT_NE(device->GetPropString(), nullptr);
    EXPECT_EQ(std::string(device->GetPropString()), c.expected);
  }
  // No data at all is an empty string too.
  m_camera->OverrideData(oc::GetDevicePropValue, {});
  ASSERT_EQ(Run(device, CMD_GET_IMAGE_COMMENT), 0u);
  EXPECT_STREQ(device->GetPropString(), "");
  // A failed read keeps the previous string.
  ASSERT_TRUE(m_camera->SetPropertyString(PTP_DPC_IMAGE_COMMENT, "kept"));
  ASSERT_EQ(Run(device, CMD_GET_IMAGE_COMMENT), 0u);
  m_camera->ForceResponse(oc::GetDevicePropValue, rc::GeneralError);
  EXPECT_EQ(Run(device, CMD_GET_IMAGE_COMMENT), 0x10004u);
  EXPECT_STREQ(device->GetPropString(), "kept");
}

TEST_F(StatusTest, ExposureInfoCarriesEveryFieldFromTheCamera) {
  auto* device = Connect<CameraDevice>("VARKO P3");
  m_camera->SetPropertyValue(dpc::ExposureProgramMode, 3);
  m_camera->SetPropertyValue(dpc::FNumber, 560);
  m_camera->SetPropertyValue(PTP_DPC_ISO_SENSITIVITY, 800);
  m_camera->SetPropertyValue(PTP_DPC_SHUTTER_SPEED, (1u << 16) | 125u);
  m_camera->SetPropertyValue(dpc::WhiteBalance, 2);
  m_camera->SetPropertyValue(dpc::ExposureBiasCompensation, 0xFC18);  // -1000
  m_camera->SetPropertyValue(dpc::BatteryLevel, 80);
  m_camera->SetPropertyValue(PTP_DPC_EXTERNAL_DC_IN, 1);
  m_camera->SetPropertyValue(PTP_DPC_RECORDING_MEDIA, 0);
  m_camera->SetPropertyValue(PTP_DPC_ACTIVE_SLOT, 1);
  ASSERT_EQ(Run(device, CMD_GET_EXPOSURE_INFO), 0u);
  const _STRUCT_EXPOSURE_INFO info = *device->GetExposureInfoData();
  EXPECT_EQ(Get(info.wExposureMode), 3);
  EXPECT_EQ(Get(info.wFNumber), 560);
  EXPECT_EQ(Get(info.dwIsoValue), 800u);
  EXPECT_EQ(Get(info.wShutterSpeedNum), 1);
  EXPECT_EQ(Get(info.wShutterSpeedDen), 125);
  EXPECT_EQ(Get(info.wWhiteBalanceMode), 2);
  EXPECT_EQ(Get(info.wBias), 0xFC18);
  EXPECT_EQ(Get(info.wBatteryLevel), 80);
  EXPECT_EQ(Get(info.bExternalDCIN), 1);
  EXPECT_EQ(Get(info.nRemaining), static_cast<int>(m_camera->StorageInfo(1)->freeSpaceInImages));
  EXPECT_EQ(Get(info.wRecordingMedia), 0);
}

TEST_F(StatusTest, ExposureInfoStopsAtTheFirstFailedReadKeepingWhatWasRead) {
  auto* device = Connect();
  device->GetExposureInfoData()->wWhiteBalanceMode = 0x7777;
  device->GetExposureInfoData()->wBias = 0x6666;
  m_camera->SetPropertyValue(dpc::FNumber, 400);
  m_camera->SetPropertyValue(PTP_DPC_SHUTTER_SPEED, (1u << 16) | 60u);
  m_camera->RemoveProperty(dpc::WhiteBalance);
  EXPECT_EQ(Run(device, CMD_GET_EXPOSURE_INFO), 0x10008u);
  const _STRUCT_EXPOSURE_INFO info = *device->GetExposureInfoData();
  EXPECT_EQ(Get(info.wFNumber), 400);
  EXPECT_EQ(Get(info.wShutterSpeedDen), 60);
  EXPECT_EQ(Get(info.wWhiteBalanceMode), 0x7777);
  EXPECT_EQ(Get(info.wBias), 0x6666);
}

TEST_F(StatusTest, IsoFallsBackToExposureIndexExceptOnModelsThatOnlyHaveIt) {
  auto* device = Connect<CameraDevice>("VARKO P4");
  m_camera->SetPropertyValue(dpc::ExposureIndex, 400);
  m_camera->ForceResponse(oc::GetDevicePropValue, rc::DevicePropNotSupported, sim::Repeat::Once);
  DWORD iso = 0;
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->GetISO(iso), 1); });
  EXPECT_EQ(iso, 400u);

  StopDevice(m_devices.back());
  sim::Bus::Instance().UnplugAll();
  auto* p5113 = Connect<P5113>("VARKO P5113");
  m_camera->SetPropertyValue(dpc::ExposureIndex, 1600);
  p5113->RunOnDeviceThread([&] { EXPECT_EQ(p5113->GetISO(iso), 1); });
  EXPECT_EQ(iso, 1600u);
  for (const auto& entry : m_camera->Trace()) {
    if (entry.code == oc::GetDevicePropValue) {
      EXPECT_NE(entry.params.at(0), PTP_DPC_ISO_SENSITIVITY);
    }
  }
}

TEST_F(StatusTest, BatteryStatusNeedsBothReads) {
  auto* device = Connect();
  struct Case {
    uint64_t dcIn;
    bool dcInFails;
    DWORD error;
    int level, flag;
  };
  const Case cases[] = {
      {1, false, 0, 57, 1},
      {2, false, 0, 57, 0},  // only 1 means external power
      {0, false, 0, 57, 0},
      {1, true, 0x1000B, 255, 0},  // the presets stay
  };
  m_camera->SetPropertyValue(dpc::BatteryLevel, 57);
  for (const auto& c : cases) {
    m_camera->SetPropertyValue(PTP_DPC_EXTERNAL_DC_IN, c.dcIn);
    if (c.dcInFails) m_camera->RemoveProperty(PTP_DPC_EXTERNAL_DC_IN);
    EXPECT_EQ(Run(device, CMD_GET_BATTERY_STATUS), c.error);
    EXPECT_EQ(device->GetPropValue(), c.level);
    EXPECT_EQ(device->GetPropFlag(), c.flag);
  }
}

TEST_F(StatusTest, ExposuresRemainingFollowsTheActiveSlot) {
  struct Case {
    uint64_t activeSlot;
    bool secondCard;
    DWORD error;
    int remaining;
  };
  const Case cases[] = {
      {1, true, 0, 120},
      {2, true, 0, 340},
      {3, true, 0, 340},  // both active: the second card's count
      {3, false, 0, 120},
      {2, false, 0x10009, 0},  // second slot active but only one card
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.activeSlot);
    auto* device = Connect();
    auto first = *m_camera->StorageInfo(1);
    first.freeSpaceInImages = 120;
    m_camera->SetStorageInfo(1, first);
    if (c.secondCard) {
      auto second = *m_camera->StorageInfo(2);
      second.freeSpaceInImages = 340;
      m_camera->SetStorageInfo(2, second);
    } else {
      m_camera->RemoveCard(2);
    }
    m_camera->SetPropertyValue(PTP_DPC_ACTIVE_SLOT, c.activeSlot);
    EXPECT_EQ(Run(device, CMD_GET_EXPOSURES_REMAINING), c.error);
    EXPECT_EQ(device->GetPropIntValue(), c.remaining);
    StopDevice(m_devices.back());
    sim::Bus::Instance().UnplugAll();
  }
}

TEST_F(StatusTest, ExposuresRemainingErrorCodesOfItsTwoSteps) {
  auto* device = Connect();
  m_camera->RemoveProperty(PTP_DPC_ACTIVE_SLOT);
  EXPECT_EQ(Run(device, CMD_GET_EXPOSURES_REMAINING), 0x10009u);  // the storage refresh still succeeds
  m_camera->FailTransport(oc::GetStorageIDs, sim::Repeat::Always);
  EXPECT_EQ(Run(device, CMD_GET_EXPOSURES_REMAINING), 0x1000Au);
  EXPECT_EQ(device->GetPropIntValue(), 0);
}

TEST_F(StatusTest, BackupSaveNeedsTwoSlotsBothActiveAndTheBackupSetting) {
  auto* device = Connect();
  struct Case {
    uint64_t activeSlot, slotInfo;
    int backup;
  };
  const Case cases[] = {{3, 1, 1}, {3, 0, 0}, {1, 1, 0}, {2, 1, 0}};
  for (const auto& c : cases) {
    m_camera->SetPropertyValue(PTP_DPC_ACTIVE_SLOT, c.activeSlot);
    m_camera->SetPropertyValue(PTP_DPC_SLOT_INFO, c.slotInfo);
    device->RunOnDeviceThread([&] { EXPECT_EQ(device->IsBackupSave(), c.backup); });
  }
}

TEST_F(StatusTest, OneSlotModelNeverAsksAboutBackup) {
  auto* device = Connect<BriskelA>("BRISKEL A");
  device->RunOnDeviceThread([&] {
    EXPECT_EQ(device->IsBackupSave(), 0);
    DWORD info = 7;
    EXPECT_EQ(device->GetSlotInfo(info), 0);
    EXPECT_EQ(info, 0u);
  });
  EXPECT_TRUE(m_camera->Trace().empty());
}

TEST_F(StatusTest, BriskelLiveViewSettlesTwoSecondsAndOthersOne) {
  auto* briskel = Connect<BriskelA>("BRISKEL A");
  ASSERT_EQ(Run(briskel, CMD_LIVE_VIEW, 1), 0u);
  ASSERT_EQ(Run(briskel, CMD_LIVE_VIEW, 0), 0u);
  auto sleeps = SleepsRequested();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 2000u), 2);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 0);

  StopDevice(m_devices.back());
  sim::Bus::Instance().UnplugAll();
  auto* p5313 = Connect<P5313>("VARKO P5313");
  ASSERT_EQ(Run(p5313, CMD_LIVE_VIEW, 1), 0u);
  sleeps = SleepsRequested();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 1);
}

TEST_F(StatusTest, P3480AlwaysReportsTheFirstCard) {
  auto* device = Connect<P3480>("VARKO P3480");
  auto second = *m_camera->StorageInfo(2);
  second.freeSpaceInImages = 5;
  m_camera->SetStorageInfo(2, second);
  EXPECT_EQ(Run(device, CMD_GET_EXPOSURES_REMAINING), 0u);
  EXPECT_EQ(device->GetPropIntValue(), static_cast<int>(m_camera->StorageInfo(1)->freeSpaceInImages));
  for (const auto& entry : m_camera->Trace()) {
    if (entry.code == oc::GetDevicePropValue) {
      EXPECT_NE(entry.params.at(0), PTP_DPC_ACTIVE_SLOT);
    }
  }
}

TEST_F(StatusTest, RecordingMediumIsSetOnlyWhenTheCameraTakesIt) {
  auto* device = Connect();
  EXPECT_EQ(Run(device, CMD_SET_RECORDING_MEDIA, 0), 0u);
  EXPECT_EQ(m_camera->PropertyValue(PTP_DPC_RECORDING_MEDIA), 0u);
  m_camera->ForceResponse(oc::SetDevicePropValue, rc::InvalidDevicePropValue);
  EXPECT_EQ(Run(device, CMD_SET_RECORDING_MEDIA, 1), 0x1000Cu);
  EXPECT_EQ(m_camera->PropertyValue(PTP_DPC_RECORDING_MEDIA), 0u);
}

TEST_F(StatusTest, CameraModeIsPassedThrough) {
  auto* device = Connect();
  EXPECT_EQ(Run(device, CMD_SET_CAMERA_MODE, 1), 0u);
  EXPECT_EQ(m_camera->CameraMode(), 1u);
  m_camera->ForceResponse(PTP_OC_CHANGE_CAMERA_MODE, rc::GeneralError);
  EXPECT_EQ(Run(device, CMD_SET_CAMERA_MODE, 0), 0x10007u);
}

// --- Models ----------------------------------------------------------------

// The class that accepts a normalised model string, if any, and that no
// other class accepts it too.
std::string AcceptingClass(const char* model) {
  std::string found;
  int accepted = 0;
  ForEachRuntimeClass([&](CRuntimeClass* c) {
    if (!c->IsDerivedFrom(RUNTIME_CLASS(CameraDevice))) return true;
    std::unique_ptr<CObject> object(c->CreateObject());
    if (object && static_cast<CameraDevice*>(object.get())->IsTargetCamera(model)) {
      found = c->m_lpszClassName;
      ++accepted;
    }
    return true;
  });
  EXPECT_LE(accepted, 1) << model;
  return found;
}

TEST(CameraModels, EachModelStringFindsItsClass) {
  const std::pair<const char*, const char*> cases[] = {
      {"P3480", "P3480"}, {"p3480", "P3480"}, {"P3", "P3"},       {"p3", "P3"},         {"P4", "P4"},
      {"P5113", "P5113"}, {"P5313", "P5313"}, {"BRISKELA", "BriskelA"}, {"briskela", "BriskelA"},
      {"W8", "W8"},       {"w8", "W8"},       {"W8_2", "W8"},     {"W98", "W9"},        {"W", ""},
      {"BRISKEL A", ""},  {"P7", ""},         {"", ""},           {"P34", ""},
  };
  for (const auto& [model, cls] : cases) EXPECT_EQ(AcceptingClass(model), cls) << model;
}

TEST(CameraModels, RegistryOrderAndFixedAnswers) {
  std::vector<std::string> order;
  ForEachRuntimeClass([&](CRuntimeClass* c) {
    if (c->IsDerivedFrom(RUNTIME_CLASS(CameraDevice))) order.emplace_back(c->m_lpszClassName);
    return true;
  });
  const std::vector<std::string> library = {"W9", "W8", "P5313", "P5113", "P4", "P3480", "P3", "BriskelA",
                                            "CameraDevice"};
  // Classes registered by the library, newest first (a test may add its own in front).
  std::vector<std::string> libraryOnly;
  for (const auto& name : order) {
    if (std::find(library.begin(), library.end(), name) != library.end()) libraryOnly.push_back(name);
  }
  EXPECT_EQ(libraryOnly, library);

  struct Answers {
    CRuntimeClass* cls;
    DWORD ability;
    int slots;
  };
  const Answers answers[] = {
      {RUNTIME_CLASS(CameraDevice), 0, 2}, {RUNTIME_CLASS(BriskelA), 0, 1}, {RUNTIME_CLASS(P3), 0x70, 2},
      {RUNTIME_CLASS(P3480), 0, 2},        {RUNTIME_CLASS(P4), 0x70, 2},    {RUNTIME_CLASS(P5113), 0, 2},
      {RUNTIME_CLASS(P5313), 0, 2},        {RUNTIME_CLASS(W8), 0x70, 2},    {RUNTIME_CLASS(W9), 0x70, 2},
  };
  for (const auto& a : answers) {
    std::unique_ptr<CObject> object(a.cls->CreateObject());
    auto* device = static_cast<CameraDevice*>(object.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAbility(), a.ability) << a.cls->m_lpszClassName;
    EXPECT_EQ(device->GetSlotNumber(), a.slots) << a.cls->m_lpszClassName;
    EXPECT_EQ(device->IsTargetCamera("P7"), 0);
  }
}

}  // namespace
}  // namespace lumacord::test
