// The camera's settings over HTTP against a simulated camera: the list,
// one setting, a set read back, the refusals and why, requests that are
// not a setting's, and a dial turned on the camera reaching the count of
// changes the page polls.
#include <algorithm>

#include <gmock/gmock.h>

#include "ServeFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
namespace dpc = ptp::dpc;
namespace oc = ptp::oc;

std::string Value(const std::string& text) { return nlohmann::json{{"value", text}}.dump(); }

class ServeSettingsTest : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    m_camera = Plug("P5313");
    Start({"--no-liveview"});
  }
  nlohmann::json Set(const std::string& name, const std::string& text, int* status) {
    return PostBody("/api/settings/" + name, Value(text), status);
  }
  uint64_t Changes() { return Get("/api/status")["settingsChanges"].get<uint64_t>(); }

  std::shared_ptr<sim::Camera> m_camera;
};

TEST_F(ServeSettingsTest, EverySettingIsListedAndOneIsSetAndReadBack) {
  int status = 0;
  const nlohmann::json list = Get("/api/settings", &status);
  ASSERT_EQ(status, 200) << list.dump();
  EXPECT_EQ(list["ok"], true);
  const auto& supported = m_camera->DeviceInfo().devicePropertiesSupported;
  ASSERT_EQ(list["settings"].size(), supported.size()) << list.dump();
  std::vector<std::string> names;
  for (const nlohmann::json& setting : list["settings"]) names.push_back(setting["name"]);
  for (const char* name : {"ExposureProgramMode", "ExposureTime", "FNumber", "ExposureIndex", "WhiteBalance",
                           "ExposureBiasCompensation"}) {
    EXPECT_THAT(names, Contains(name));
  }
  const auto iso = std::find_if(list["settings"].begin(), list["settings"].end(),
                                [](const nlohmann::json& s) { return s["name"] == "ExposureIndex"; });
  ASSERT_NE(iso, list["settings"].end());
  EXPECT_EQ((*iso)["value"], "ISO 200");
  EXPECT_EQ((*iso)["form"], "enumeration");
  EXPECT_THAT((*iso)["allowed"], Contains("ISO 800"));

  // One setting, by its name, an alias or its code: the same description.
  for (const char* name : {"ExposureIndex", "iso", "0x500F"}) {
    const nlohmann::json one = Get(std::string("/api/settings/") + name, &status);
    EXPECT_EQ(status, 200) << name;
    EXPECT_EQ(one["setting"], *iso) << name;
  }

  // After a set the page reads its controls again, also when the camera
  // reports nothing (as it does not for the value it has).
  const uint64_t before = Changes();
  ASSERT_EQ(Set("iso", "ISO 200", &status)["setting"]["value"], "ISO 200");
  EXPECT_GT(Changes(), before);

  const nlohmann::json set = Set("iso", "800", &status);
  ASSERT_EQ(status, 200) << set.dump();
  EXPECT_EQ(set["setting"]["value"], "ISO 800");
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureIndex), 800u);
  EXPECT_EQ(Get("/api/settings/ExposureIndex")["setting"]["value"], "ISO 800");
  // Photographers' forms reach the camera as the value they mean.
  ASSERT_EQ(Set("shutter", "1/250", &status)["setting"]["value"], "1/250");
  ASSERT_EQ(Set("aperture", "f/8", &status)["setting"]["value"], "f/8");
  EXPECT_EQ(m_camera->PropertyValue(dpc::FNumber), 800u);
  EXPECT_EQ(Get("/api/status")["exposure"]["fNumber"], "f/8") << "the status follows a set at once";
}

TEST_F(ServeSettingsTest, ASettingTheCameraCannotDescribeIsListedWithWhy) {
  m_camera->OverrideData(oc::GetDevicePropDesc, {0x01, 0x50, 0x02});  // the first description, cut short
  int status = 0;
  const nlohmann::json list = Get("/api/settings", &status);
  ASSERT_EQ(status, 200) << list.dump();
  ASSERT_EQ(list["settings"].size(), m_camera->DeviceInfo().devicePropertiesSupported.size());
  const nlohmann::json& first = list["settings"][0];
  EXPECT_EQ(first["name"], "BatteryLevel");
  EXPECT_THAT(first.value("error", ""), HasSubstr("reading the description of Battery level failed"));
  EXPECT_FALSE(first.contains("value"));
  EXPECT_TRUE(list["settings"][1].contains("value")) << "the others are described";
}

TEST_F(ServeSettingsTest, AValueTheCameraDoesNotAllowIsRefusedWithTheAllowedOnes) {
  int status = 0;
  m_camera->ClearTrace();
  const nlohmann::json refused = Set("iso", "123", &status);
  EXPECT_EQ(status, 422);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["reason"], "not-allowed");
  EXPECT_THAT(refused["allowed"], Contains("ISO 100"));
  EXPECT_THAT(refused["allowed"], Contains("ISO 12800"));
  EXPECT_THAT(refused["error"].get<std::string>(), HasSubstr("'123' is not an allowed value of ISO; allowed: ISO 100"));
  EXPECT_EQ(refused["setting"]["value"], "ISO 200");
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureIndex), 200u);
  EXPECT_THAT(m_camera->TraceCodes(), ::testing::Not(Contains(oc::SetDevicePropValue)));
}

TEST_F(ServeSettingsTest, InAperturePriorityTheShutterIsReadOnlyAndTheApertureIsNot) {
  int status = 0;
  ASSERT_EQ(Set("program", "aperture priority", &status)["setting"]["value"], "aperture priority");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(Get("/api/settings/ExposureTime")["setting"]["readOnly"], true);
  const uint64_t shutter = m_camera->PropertyValue(dpc::ExposureTime).value();

  const nlohmann::json refused = Set("ExposureTime", "1/250", &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(refused["reason"], "read-only");
  EXPECT_EQ(refused["program"], "aperture priority");
  EXPECT_THAT(refused["error"].get<std::string>(),
              HasSubstr("Exposure time cannot be set now: the camera has it read-only in its exposure program "
                        "(aperture priority)"));
  EXPECT_EQ(refused["setting"]["readOnly"], true);
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureTime), shutter);

  EXPECT_EQ(Set("FNumber", "f/11", &status)["setting"]["value"], "f/11");
  EXPECT_EQ(status, 200);
}

TEST_F(ServeSettingsTest, ABusyCameraIsAnswered503WithItsResponseCode) {
  m_camera->RefusePropertySet(dpc::WhiteBalance, ptp::rc::DeviceBusy);
  int status = 0;
  std::string retryAfter;
  const nlohmann::json busy =
      PostBody("/api/settings/wb", Value("daylight"), &status, "application/json", {}, &retryAfter);
  EXPECT_EQ(status, 503);
  EXPECT_EQ(retryAfter, "1");
  EXPECT_EQ(busy["reason"], "busy");
  EXPECT_EQ(busy["responseCode"], "0x2019");
  EXPECT_THAT(busy["error"].get<std::string>(), HasSubstr("Device Busy (0x2019)"));
  // Refused once: the next set passes.
  EXPECT_EQ(Set("wb", "daylight", &status)["setting"]["value"], "daylight");
  EXPECT_EQ(status, 200);
}

TEST_F(ServeSettingsTest, ASettingTheCameraDoesNotHaveIsNotFoundAndNeverAsked) {
  Get("/api/settings");  // the camera's list is known
  m_camera->ClearTrace();
  for (const char* name : {"NoSuchSetting", "0xD999", "iso%00x", ".."}) {
    int status = 0;
    nlohmann::json answer = Get(std::string("/api/settings/") + name, &status);
    EXPECT_EQ(status, 404) << name;
    EXPECT_EQ(answer["reason"], "unknown-property") << name << answer.dump();
    answer = Set(name, "1", &status);
    EXPECT_EQ(status, 404) << name;
    EXPECT_EQ(answer["reason"], "unknown-property") << name << answer.dump();
  }
  const std::vector<uint16_t> trace = m_camera->TraceCodes();
  EXPECT_THAT(trace, ::testing::Not(Contains(oc::GetDevicePropDesc)));
  EXPECT_THAT(trace, ::testing::Not(Contains(oc::SetDevicePropValue)));
}

TEST_F(ServeSettingsTest, ARequestThatIsNotASettingsValueIsRefusedAndNothingIsSet) {
  struct Case {
    std::string contentType, body;
    int status;
  } cases[] = {
      {"text/plain", Value("800"), 415},
      {"application/x-www-form-urlencoded", "value=800", 415},
      {"application/json", "800", 400},
      {"application/json", "{\"value\": 800}", 400},
      {"application/json", "{\"value\": \"800\", \"code\": \"0x5007\"}", 400},
      {"application/json", "{}", 400},
      {"application/json", "{\"value\": \"\"}", 400},
      {"application/json", "{\"value\": \"800", 400},
      {"application/json", Value(std::string(300, '8')), 400},
      {"application/json", Value(std::string(2000, '8')), 413},
      {"application/json", Value(std::string(100000, '8')), 413},
  };
  for (const Case& c : cases) {
    int status = 0;
    const nlohmann::json answer = PostBody("/api/settings/iso", c.body, &status, c.contentType);
    EXPECT_EQ(status, c.status) << c.contentType << " " << c.body.substr(0, 40);
    EXPECT_EQ(answer["reason"], "bad-request") << answer.dump();
  }
  // No body at all, and a set from another site's page.
  EXPECT_EQ(RawRequest(Port(), "POST", "/api/settings/iso", "Content-Type: application/json\r\n").status, 411);
  int status = 0;
  PostBody("/api/settings/iso", Value("800"), &status, "application/json", {{"Origin", "http://elsewhere.example"}});
  EXPECT_EQ(status, 403);
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureIndex), 200u);
  // The connection of a refused request serves the next one.
  auto client = Client();
  client->set_keep_alive(true);
  for (const std::string& body : {std::string("nonsense"), Value("400")}) {
    const httplib::Result result = client->Post("/api/settings/iso", body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, body == "nonsense" ? 400 : 200) << result->body;
  }
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureIndex), 400u);
}

// A dial on the camera: the count in the status moves (what the page
// polls), and the settings read anew show the camera's value.
TEST_F(ServeSettingsTest, ADialTurnedOnTheCameraReachesTheChangeCountAndTheSettings) {
  uint64_t before = Changes();
  ASSERT_TRUE(m_camera->TurnDial(dpc::ExposureIndex));
  nlohmann::json status;
  ASSERT_TRUE(Eventually([&] { return (status = Get("/api/status"))["settingsChanges"].get<uint64_t>() > before; }))
      << status.dump();
  EXPECT_EQ(Get("/api/settings/iso")["setting"]["value"], "ISO 250");

  // The program turned on the camera: what it makes read-only shows too.
  before = status["settingsChanges"].get<uint64_t>();
  ASSERT_TRUE(m_camera->SetPropertyValue(dpc::ExposureProgramMode, 3, true));  // aperture priority
  ASSERT_TRUE(Eventually([&] { return Changes() > before; }));
  const nlohmann::json shutter = Get("/api/settings/ExposureTime")["setting"];
  EXPECT_EQ(shutter["readOnly"], true);
  EXPECT_EQ(Get("/api/settings/program")["setting"]["value"], "aperture priority");
}

// A camera that comes back may offer other settings: they are listed anew,
// and the count tells the page to read its controls again.
TEST_F(ServeSettingsTest, ACameraThatComesBackIsAskedAnewForItsSettings) {
  int status = 0;
  Get("/api/settings/0x5015", &status);  // Sharpness
  ASSERT_EQ(status, 404);
  const uint64_t before = Changes();
  ASSERT_TRUE(sim::Bus::Instance().Unplug("sim:port1"));
  ASSERT_TRUE(Eventually([&] { return Get("/api/status")["connected"] == false; }));
  ptp::DevicePropDesc sharpness = m_camera->PropertyDesc(dpc::ExposureIndex).value();
  sharpness.propertyCode = dpc::Sharpness;
  m_camera->DefineProperty(sharpness);
  ASSERT_EQ(sim::Bus::Instance().Plug(m_camera, 1), "sim:port1");
  nlohmann::json answer;
  ASSERT_TRUE(Eventually([&] {
    answer = Get("/api/status", &status);
    return status == 200 && answer["settingsChanges"].get<uint64_t>() > before;
  })) << answer.dump();
  answer = Get("/api/settings/0x5015", &status);
  EXPECT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["setting"]["name"], "Sharpness");
}

}  // namespace
}  // namespace lumacord::test
