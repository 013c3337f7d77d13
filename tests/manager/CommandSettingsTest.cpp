// The camera's settings through the manager: listing, describing, reading
// and setting properties (outputs only on success, the refusal's detail
// otherwise), and the property-changed callback the hidden window calls
// when the camera reports a change.
#include <string>
#include <utility>
#include <vector>

#include "CommandFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace dpc = ptp::dpc;

std::vector<std::pair<std::string, WORD>>& Changes() {
  static std::vector<std::pair<std::string, WORD>> changes;  // the test's thread only
  return changes;
}
void OnChanged(const char* id, WORD code) { Changes().emplace_back(id, code); }

class CommandSettingsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    Changes().clear();
  }
  struct Detail {
    DWORD errorCode = 0;
    WORD responseCode = 0;
    int failure = -1;
  };
  Detail DetailOf(const std::string& id) {
    Detail d;
    EXPECT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &d.errorCode, &d.responseCode, nullptr, &d.failure), 1);
    return d;
  }
};

TEST_F(CommandSettingsTest, ListsDescribesReadsAndSetsProperties) {
  const std::string id = Connect("VARKO P4");  // a model with the vendor's ISO property too
  auto camera = Camera(id);
  CDWordArray codes;
  codes.Add(0xBAD);
  ASSERT_EQ(m_manager->GetDevicePropertiesSupported(id.c_str(), &codes), 1);
  const auto supported = camera->DeviceInfo().devicePropertiesSupported;
  EXPECT_EQ(std::vector<DWORD>(codes.begin(), codes.end()), std::vector<DWORD>(supported.begin(), supported.end()));

  CameraPropDesc desc;
  ASSERT_EQ(m_manager->GetDevicePropDesc(id.c_str(), dpc::ExposureIndex, &desc), 1);
  EXPECT_EQ(desc.propertyCode, dpc::ExposureIndex);
  EXPECT_EQ(FormatCameraPropValue(desc.propertyCode, desc.current), "ISO 200");
  std::vector<std::string> allowed;
  for (const CameraPropValue& v : desc.enumeration) allowed.push_back(FormatCameraPropValue(dpc::ExposureIndex, v).str());
  EXPECT_EQ(allowed.front(), "ISO 100");
  EXPECT_EQ(allowed.back(), "ISO 12800");

  ASSERT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::ExposureIndex, "800"), 1);
  CameraPropValue value;
  ASSERT_EQ(m_manager->GetDevicePropValue(id.c_str(), dpc::ExposureIndex, &value), 1);
  EXPECT_EQ(FormatCameraPropValue(dpc::ExposureIndex, value), "ISO 800");
  ASSERT_EQ(m_manager->GetDevicePropValue(id.c_str(), ptp::PTP_DPC_ISO_SENSITIVITY, &value), 1);
  EXPECT_EQ(FormatCameraPropValue(ptp::PTP_DPC_ISO_SENSITIVITY, value), "ISO 800") << "the camera's other view";

  CameraPropValue f8;
  ASSERT_TRUE(ParseCameraPropValue(dpc::FNumber, PTP_DATATYPE_UINT16, "f/8", nullptr, &f8));
  ASSERT_EQ(m_manager->SetDevicePropValue(id.c_str(), dpc::FNumber, f8), 1);
  EXPECT_EQ(camera->PropertyValue(dpc::FNumber), 800u);
  // What the exposure information reads follows.
  _STRUCT_EXPOSURE_INFO info{};
  ASSERT_EQ(m_manager->GetExposureInfo(id.c_str(), &info), 1);
  EXPECT_EQ(info.wFNumber, 800);
  EXPECT_EQ(info.dwIsoValue, 800u);
}

TEST_F(CommandSettingsTest, AFailureLeavesTheOutputsAndTellsWhy) {
  const std::string id = Connect();
  auto camera = Camera(id);
  CameraPropDesc desc;
  desc.propertyCode = 0x1234;
  EXPECT_EQ(m_manager->GetDevicePropDesc(id.c_str(), 0xD999, &desc), 0);
  EXPECT_EQ(desc.propertyCode, 0x1234);
  Detail d = DetailOf(id);
  EXPECT_EQ(d.errorCode, 0x11013u);
  EXPECT_EQ(d.failure, CAMERA_FAILURE_RESPONSE);
  EXPECT_EQ(d.responseCode, ptp::rc::DevicePropNotSupported);

  CameraPropValue value;
  ASSERT_TRUE(CameraPropValue::FromInteger(PTP_DATATYPE_UINT8, 7, &value));
  const CameraPropValue before = value;
  camera->OverrideData(ptp::oc::GetDevicePropValue, {0x01, 0x02});
  EXPECT_EQ(m_manager->GetDevicePropValue(id.c_str(), dpc::BatteryLevel, &value), 0) << "two bytes for a UINT8";
  EXPECT_EQ(value, before);
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_NONE);

  EXPECT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::BatteryLevel, "50%"), 0);
  d = DetailOf(id);
  EXPECT_EQ(d.errorCode, 0x11015u);
  EXPECT_EQ(d.failure, CAMERA_FAILURE_READ_ONLY);
  EXPECT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::WhiteBalance, "cloudy"), 0);
  EXPECT_EQ(DetailOf(id).failure, CAMERA_FAILURE_VALUE_REFUSED);
  camera->RefusePropertySet(dpc::WhiteBalance, ptp::rc::DeviceBusy);
  EXPECT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::WhiteBalance, "daylight"), 0);
  d = DetailOf(id);
  EXPECT_EQ(d.failure, CAMERA_FAILURE_RESPONSE);
  EXPECT_EQ(d.responseCode, ptp::rc::DeviceBusy);

  // Nothing reaches a camera for an ID that is not in the map, or without text.
  camera->ClearTrace();
  CDWordArray codes;
  codes.Add(1);
  EXPECT_EQ(m_manager->GetDevicePropertiesSupported("sim:port9", &codes), 0);
  EXPECT_EQ(codes.GetSize(), 1);
  EXPECT_EQ(m_manager->GetDevicePropDesc("sim:port9", dpc::FNumber, &desc), 0);
  EXPECT_EQ(m_manager->GetDevicePropValue(nullptr, dpc::FNumber, &value), 0);
  EXPECT_EQ(m_manager->SetDevicePropValue("sim:port9", dpc::FNumber, value), 0);
  EXPECT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::FNumber, nullptr), 0);
  EXPECT_TRUE(camera->TraceCodes().empty());
}

// A dial turned on the camera reaches the host's callback on the host
// thread, with the device ID and each property that changed; the host
// window hears nothing of it.
TEST_F(CommandSettingsTest, ThePropertyChangedCallbackFollowsTheCamerasDials) {
  const std::string id = Connect();
  auto camera = Camera(id);
  m_manager->SetDevicePropChangedCallback(&OnChanged);
  m_host->received.clear();
  ASSERT_TRUE(camera->TurnDial(ptp::PTP_DPC_SHUTTER_SPEED));
  ASSERT_TRUE(PumpUntil([] { return Changes().size() >= 2; }));
  EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, WORD>>{{id, ptp::PTP_DPC_SHUTTER_SPEED},
                                                                  {id, dpc::ExposureTime}}));
  CameraPropValue value;
  ASSERT_EQ(m_manager->GetDevicePropValue(id.c_str(), ptp::PTP_DPC_SHUTTER_SPEED, &value), 1);
  EXPECT_EQ(FormatCameraPropValue(ptp::PTP_DPC_SHUTTER_SPEED, value), "1/100");

  // A new exposure program: the program, and what became read-only.
  Changes().clear();
  ASSERT_EQ(m_manager->SetDevicePropValueText(id.c_str(), dpc::ExposureProgramMode, "aperture priority"), 1);
  ASSERT_TRUE(PumpUntil([] { return Changes().size() >= 3; }));
  EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, WORD>>{
                           {id, dpc::ExposureProgramMode}, {id, dpc::ExposureTime}, {id, ptp::PTP_DPC_SHUTTER_SPEED}}));
  CameraPropDesc desc;
  ASSERT_EQ(m_manager->GetDevicePropDesc(id.c_str(), ptp::PTP_DPC_SHUTTER_SPEED, &desc), 1);
  EXPECT_TRUE(desc.readOnly);
  for (const auto& [wParam, lParam] : m_host->received) {
    EXPECT_NE(wParam & 0xFFFF0000u, NOTIFY_DEVICE_PROP_CHANGED) << "the host window is not told";
  }

  // Cleared, it is not called; and not for a camera that DisConnect ends.
  m_manager->SetDevicePropChangedCallback(nullptr);
  Changes().clear();
  camera->TurnDial(dpc::WhiteBalance);
  ASSERT_EQ(m_manager->GetDevicePropDesc(id.c_str(), dpc::WhiteBalance, &desc), 1);
  Drain();
  EXPECT_TRUE(Changes().empty());
  m_manager->SetDevicePropChangedCallback(&OnChanged);
  camera->TurnDial(dpc::WhiteBalance);
  ASSERT_EQ(m_manager->DisConnect(id.c_str()), 1);
  Drain();
  EXPECT_TRUE(Changes().empty());
}

}  // namespace
}  // namespace lumacord::test
