// config list / get / set against simulated cameras: what each model
// offers, names and aliases, several values set in order, and the first
// refusal ending a set with nothing after it sent.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "CliFixture.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PropertyDatasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace dpc = ptp::dpc;

constexpr uint16_t kAperturePriority = 3;

// The properties of the SetDevicePropValue transactions the camera received.
std::vector<uint16_t> PropertiesSet(const sim::Camera& camera) {
  std::vector<uint16_t> codes;
  for (const sim::TraceEntry& entry : camera.Trace()) {
    if (entry.code == ptp::oc::SetDevicePropValue && !entry.params.empty()) {
      codes.push_back(static_cast<uint16_t>(entry.params[0]));
    }
  }
  return codes;
}

// The line of the table that shows the property named `name`.
std::string Row(const std::string& table, const std::string& name) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + " ", 0) == 0) return line;
  }
  return "";
}

// The camera's next description (the command's own look before a set)
// shows the property changed by `change`; its later ones are true.
void DescribeOnceAs(sim::Camera& camera, uint16_t code, const std::function<void(ptp::DevicePropDesc&)>& change) {
  ptp::DevicePropDesc desc = *camera.PropertyDesc(code);
  change(desc);
  ptp::ByteWriter writer;
  ASSERT_TRUE(ptp::Encode(writer, desc));
  camera.OverrideData(ptp::oc::GetDevicePropDesc, writer.Take());
}

std::string Joined(const nlohmann::json& texts) {
  std::string list;
  for (const auto& text : texts) list += (list.empty() ? "" : ", ") + text.get<std::string>();
  return list;
}

// Every property the model's DeviceInfo names is listed, in its order, with
// the camera's read-only mark (the shutter is read-only in aperture
// priority) and its allowed values, in the table and in the documents.
TEST_F(CliTest, ConfigListShowsEveryPropertyWithItsAllowedValuesAndReadOnlyMark) {
  const struct {
    const char* model;
    const char* highestIso;
  } models[] = {{"P5313", "ISO 25600"}, {"P4", "ISO 12800"}};
  for (const auto& model : models) {
    SCOPED_TRACE(model.model);
    sim::Bus::Instance().UnplugAll();
    std::shared_ptr<sim::Camera> camera = Plug(model.model);
    ASSERT_TRUE(camera->SetPropertyValue(dpc::ExposureProgramMode, kAperturePriority));

    const CliResult json = Run({"config", "list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json properties = json.Json()["properties"];
    const std::vector<uint16_t> supported = camera->DeviceInfo().devicePropertiesSupported;
    ASSERT_EQ(properties.size(), supported.size());
    const CliResult text = Run({"config", "list"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (size_t i = 0; i < supported.size(); ++i) {
      const nlohmann::json& doc = properties[i];
      EXPECT_EQ(std::stoul(doc["code"].get<std::string>(), nullptr, 16), supported[i]) << doc;
      const bool readOnly = camera->PropertyDesc(supported[i])->getSet == 0;
      EXPECT_EQ(doc["readOnly"], readOnly) << doc;
      const std::string row = Row(text.out, doc["name"]);
      ASSERT_FALSE(row.empty()) << doc["name"] << "\n" << text.out;
      EXPECT_EQ(row.find("read-only") != std::string::npos, readOnly) << row;
      EXPECT_THAT(row, HasSubstr(doc["value"].get<std::string>()));
      if (doc["form"] == "enumeration") {
        EXPECT_THAT(row, HasSubstr(Joined(doc["allowed"])));
      } else if (doc["form"] == "range") {
        EXPECT_THAT(row, HasSubstr(doc["range"]["min"].get<std::string>() + ".." +
                                   doc["range"]["max"].get<std::string>()));
      }
    }
    EXPECT_THAT(Row(text.out, "ExposureTime"), HasSubstr("read-only"));
    EXPECT_THAT(Row(text.out, "ExposureIndex"), HasSubstr("ISO 100, ISO 125, ISO 160"));
    EXPECT_THAT(Row(text.out, "ExposureIndex"), testing::EndsWith(model.highestIso));
    EXPECT_THAT(Row(text.out, "BatteryLevel"), HasSubstr("80%"));
    EXPECT_THAT(Row(text.out, "BatteryLevel"), HasSubstr("read-only  0%..100%, step 1%"));
  }
}

TEST_F(CliTest, ConfigGetReadsByNameAliasAndCode) {
  std::shared_ptr<sim::Camera> camera = Plug("P5313");
  ASSERT_TRUE(camera->SetPropertyValue(dpc::ExposureIndex, 800));
  ASSERT_TRUE(camera->SetPropertyValue(dpc::FNumber, 800));
  ASSERT_TRUE(camera->SetPropertyValue(dpc::WhiteBalance, 4));
  ASSERT_TRUE(camera->SetPropertyValue(dpc::ExposureBiasCompensation, static_cast<uint16_t>(-667)));
  ASSERT_TRUE(camera->SetPropertyValue(ptp::PTP_DPC_SHUTTER_SPEED, (1u << 16) | 320));
  const struct {
    const char* name;
    uint16_t code;
    const char* line;
  } cases[] = {
      {"ExposureIndex", dpc::ExposureIndex, "ExposureIndex: ISO 800"},
      {"iso", dpc::ExposureIndex, "ExposureIndex: ISO 800"},
      {"aperture", dpc::FNumber, "FNumber: f/8"},
      {"wb", dpc::WhiteBalance, "WhiteBalance: daylight"},
      {"bias", dpc::ExposureBiasCompensation, "ExposureBiasCompensation: -0.7 EV"},
      {"shutter", ptp::PTP_DPC_SHUTTER_SPEED, "ShutterSpeed: 1/320"},
      {"program", dpc::ExposureProgramMode, "ExposureProgramMode: manual"},
      {"0x5001", dpc::BatteryLevel, "BatteryLevel: 80%"},
  };
  std::vector<std::string> args = {"config", "get"};
  for (const auto& c : cases) args.push_back(c.name);
  const CliResult text = Run(args);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.line) + "\n";
  EXPECT_EQ(text.out, expected);

  args.push_back("--json");
  const CliResult json = Run(args);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json properties = json.Json()["properties"];
  ASSERT_EQ(properties.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::stoul(properties[i]["code"].get<std::string>(), nullptr, 16), cases[i].code) << cases[i].name;
    EXPECT_THAT(cases[i].line, testing::EndsWith(": " + properties[i]["value"].get<std::string>()));
  }
}

// The values as photographers write them, snapped to the enumeration
// where they round ("1/320" is 31 ten-thousandths of a second, "+0.7" is
// two thirds), set in the order given and read back. (The vendor's shutter
// speed follows the exposure time, so only one of them is set.)
TEST_F(CliTest, ConfigSetSetsSeveralInOrderAndReadsThemBack) {
  std::shared_ptr<sim::Camera> camera = Plug("P5313");
  const struct {
    const char* assignment;
    uint16_t code;
    uint64_t bits;
    const char* shown;
  } cases[] = {
      {"iso=800", dpc::ExposureIndex, 800, "ISO 800"},
      {"exposuretime=1/320", dpc::ExposureTime, 31, "1/320"},
      {"aperture=8", dpc::FNumber, 800, "f/8"},
      {"bias=+0.7", dpc::ExposureBiasCompensation, 667, "+0.7 EV"},
      {"wb=Daylight", dpc::WhiteBalance, 4, "daylight"},
      {"program=A", dpc::ExposureProgramMode, kAperturePriority, "aperture priority"},
  };
  std::vector<std::string> args = {"config", "set"};
  for (const auto& c : cases) args.push_back(c.assignment);
  args.push_back("--json");
  const CliResult set = Run(args);
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const nlohmann::json documents = set.Json()["set"];
  ASSERT_EQ(documents.size(), std::size(cases));
  std::vector<uint16_t> order;
  std::vector<std::string> names = {"config", "get"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].assignment);
    order.push_back(cases[i].code);
    EXPECT_EQ(camera->PropertyValue(cases[i].code), cases[i].bits);
    EXPECT_EQ(documents[i]["value"], cases[i].shown);
    names.push_back(documents[i]["name"]);
  }
  EXPECT_EQ(PropertiesSet(*camera), order);

  const CliResult get = Run(names);
  ASSERT_EQ(get.exitCode, 0) << get.err;
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_THAT(get.out, HasSubstr(names[i + 2] + ": " + cases[i].shown + "\n"));
  }
}

// The first value refused ends the run; the message says which, why, and
// what was set before it; nothing after it reaches the camera. A value the
// description does not allow and a read-only property are refused before
// anything is sent; a camera that answers busy is named with its answer.
TEST_F(CliTest, ConfigSetStopsAtTheFirstRefusal) {
  const struct {
    const char* what;
    std::vector<std::string> assignments;
    std::function<void(sim::Camera&)> setUp;
    int exitCode;
    std::vector<std::string> message;
    std::vector<uint16_t> sent;
  } cases[] = {
      {"a value not allowed",
       {"iso=800", "iso=900", "wb=daylight"},
       nullptr,
       2,
       {"setting ISO (ExposureIndex) to '900': the camera does not allow ISO 900; allowed: ISO 100, ISO 125",
        "ISO 25600; not sent, set before it: ISO (ExposureIndex) = ISO 800"},
       {dpc::ExposureIndex}},
      {"no value of the property",
       {"wb=purple", "iso=400"},
       nullptr,
       2,
       {"that is no value of White balance (WhiteBalance); allowed: automatic, daylight, fluorescent, tungsten, "
        "flash, manual; not sent, nothing was set"},
       {}},
      {"read-only in the exposure program",
       {"iso=400", "exposuretime=1/250", "wb=daylight"},
       [](sim::Camera& camera) { camera.SetPropertyValue(dpc::ExposureProgramMode, kAperturePriority); },
       1,
       {"the camera does not let Exposure time (ExposureTime) be set now (read-only in the exposure program "
        "'aperture priority'); not sent, set before it: ISO (ExposureIndex) = ISO 400"},
       {dpc::ExposureIndex}},
      {"a busy camera",
       {"iso=400", "aperture=f/8", "wb=daylight"},
       [](sim::Camera& camera) { camera.RefusePropertySet(dpc::FNumber, ptp::rc::DeviceBusy); },
       1,
       {"setting Aperture (FNumber) to 'f/8' failed (device error 0x11015): the camera answered Device Busy "
        "(0x2019); set before it: ISO (ExposureIndex) = ISO 400"},
       {dpc::ExposureIndex, dpc::FNumber}},
      {"read-only by the time the set is made (the library's own check)",
       {"exposuretime=1/250", "wb=daylight"},
       [](sim::Camera& camera) {
         camera.SetPropertyValue(dpc::ExposureProgramMode, kAperturePriority);
         DescribeOnceAs(camera, dpc::ExposureTime, [](ptp::DevicePropDesc& desc) { desc.getSet = 1; });
       },
       1,
       {"setting Exposure time (ExposureTime) to '1/250' failed (device error 0x11015): the camera's description "
        "says it cannot be set now (read-only); nothing was sent; nothing was set"},
       {}},
      {"not allowed by the time the set is made (the library's own check)",
       {"iso=900", "wb=daylight"},
       [](sim::Camera& camera) {
         DescribeOnceAs(camera, dpc::ExposureIndex,
                        [](ptp::DevicePropDesc& desc) { desc.enumeration.push_back(ptp::PropValue{900}); });
       },
       1,
       {"setting ISO (ExposureIndex) to '900' failed (device error 0x11015): the camera's description does not "
        "allow the value; nothing was sent; nothing was set"},
       {}},
      {"an unknown name, before anything is sent",
       {"iso=400", "frobnication=1"},
       nullptr,
       2,
       {"unknown property 'frobnication'"},
       {}},
      {"no NAME=VALUE", {"iso=400", "wb"}, nullptr, 2, {"'wb' is no NAME=VALUE"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Bus::Instance().UnplugAll();
    std::shared_ptr<sim::Camera> camera = Plug("P5313");
    if (c.setUp) c.setUp(*camera);
    const uint64_t whiteBalance = *camera->PropertyValue(dpc::WhiteBalance);
    std::vector<std::string> args = {"config", "set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    args.push_back("--json");
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& part : c.message) EXPECT_THAT(result.err, HasSubstr(part));
    const nlohmann::json error = result.Json()["error"];
    EXPECT_EQ(error["exitCode"], c.exitCode);
    for (const std::string& part : c.message) EXPECT_THAT(error["message"].get<std::string>(), HasSubstr(part));
    EXPECT_EQ(PropertiesSet(*camera), c.sent);
    EXPECT_EQ(camera->PropertyValue(dpc::WhiteBalance), whiteBalance) << "set after the refusal";
  }
}

// Ctrl-C while the camera holds a set cancels it, and nothing after it is sent.
TEST_F(CliTest, ConfigSetIsCancelledByCtrlC) {
  std::shared_ptr<sim::Camera> camera = Plug("P5313");
  camera->StallNext(ptp::oc::SetDevicePropValue);
  WatchedBuffer err;
  const CliResult result = RunWhile({"config", "set", "iso=400", "wb=daylight"}, [&] {
    if (camera->WaitStalled(std::chrono::seconds(60))) kill(getpid(), SIGINT);
    // Released by the cancel; the release only ends a wait that was not.
    err.WaitFor("was interrupted", 30);
    camera->ReleaseStall();
  }, &err);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): setting ISO (ExposureIndex) to '400' was interrupted"));
  EXPECT_EQ(camera->PropertyValue(dpc::ExposureIndex), 200u);
  EXPECT_EQ(PropertiesSet(*camera), std::vector<uint16_t>{dpc::ExposureIndex});
}

TEST_F(CliTest, ConfigGetOfAnUnknownNameIsAUsageErrorAndAPropertyTheCameraLacksItsAnswer) {
  std::shared_ptr<sim::Camera> camera = Plug("P5313");
  const CliResult unknown = Run({"config", "get", "iso", "frobnication"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown property 'frobnication'"));
  EXPECT_EQ(unknown.out, "");

  const CliResult lacking = Run({"config", "get", "iso", "EffectMode"});
  EXPECT_EQ(lacking.exitCode, 1);
  EXPECT_THAT(lacking.err, HasSubstr("reading Effect (EffectMode) failed (device error 0x11013): the camera answered "
                                     "DeviceProp Not Supported (0x200A)"));
  EXPECT_THAT(lacking.err, Not(HasSubstr("nothing was set")));
}

}  // namespace
}  // namespace lumacord::test
