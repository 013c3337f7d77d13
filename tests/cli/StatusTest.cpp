// list, info, mode and media against simulated cameras, and the errors
// every subcommand shares: no camera, an unknown device, a choice needed.
#include "CliFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace dpc = ptp::dpc;

// Device IDs are numbered in the order the cameras were plugged in, and both output forms must
// keep that order.
TEST_F(CliTest, ListShowsEveryCameraInTextAndJson) {
  Plug("P5313");
  Plug("W8");
  const CliResult text = Run({"list"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("sim:port1  P5313"));
  EXPECT_THAT(text.out, HasSubstr("sim:port2  W8"));

  const CliResult json = Run({"list", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json cameras = json.Json()["cameras"];
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0]["id"], "sim:port1");
  EXPECT_EQ(cameras[0]["model"], "P5313");
  EXPECT_EQ(cameras[1]["id"], "sim:port2");
  EXPECT_EQ(cameras[1]["model"], "W8");
}

TEST_F(CliTest, NoCameraSaysSoAndSuggestsTheSimulator) {
  for (const char* subcommand : {"list", "info", "liveview", "wifi"}) {
    std::vector<std::string> args = {subcommand};
    // wifi needs an action of its own; without one it would fail as a usage error with 2 before
    // any camera is looked for.
    if (args[0] == "wifi") args.push_back("status");
    const CliResult text = Run(args);
    EXPECT_EQ(text.exitCode, 3) << subcommand;
    EXPECT_THAT(text.err, HasSubstr("no camera found")) << subcommand;
    EXPECT_THAT(text.err, HasSubstr("--sim P5313")) << subcommand;
  }
  // With --json the failure is a document too, and it repeats the exit code for a reader that sees
  // only the output.
  const CliResult json = Run({"--json", "info"});
  EXPECT_EQ(json.exitCode, 3);
  EXPECT_EQ(json.Json()["error"]["exitCode"], 3);
  EXPECT_THAT(json.Json()["error"]["message"].get<std::string>(), HasSubstr("no camera found"));
}

TEST_F(CliTest, UnknownDeviceIsNamedWithTheConnectedOnes) {
  Plug("P5313");
  const std::string folder = Folder("out");
  // Each command is complete and right for the one camera present, so the device ID is the only
  // thing that can fail.
  const std::vector<std::vector<std::string>> commands = {
      {"info"},         {"capture"},         {"download", folder}, {"liveview", "--frames", "1"},
      {"mode", "host"}, {"media", "memory"}, {"wifi", "status"},
  };
  // Copied, not referenced, because the device option is appended to each list.
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), {"--device", "sim:port9"});
    const CliResult result = Run(args);
    // The same code as for no camera at all, although one is connected; the message then lists
    // that one so the user can correct the ID.
    EXPECT_EQ(result.exitCode, 3) << args[0];
    EXPECT_THAT(result.err, HasSubstr("no camera with the device ID 'sim:port9'")) << args[0];
    EXPECT_THAT(result.err, HasSubstr("sim:port1 (P5313)")) << args[0];
  }
}

TEST_F(CliTest, CommandsForOneCameraAskWhichWhenSeveralAreConnected) {
  Plug("P5313");
  Plug("P4");
  // Each of these acts on a single camera unless told otherwise, whereas list and info cover every
  // camera without asking.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"liveview"}, {"capture"}, {"mode", "host"}, {"wifi", "srf"}}) {
    const CliResult result = Run(args);
    // Nothing is wrong with the cameras; the command line lacks a choice, hence 2 and not 3.
    EXPECT_EQ(result.exitCode, 2) << args[0];
    EXPECT_THAT(result.err, HasSubstr("choose one with --device")) << args[0];
  }
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  Plug("P5313");
  // Each line is wrong in one way: an unknown word, no subcommand, options that exclude each
  // other, an unknown mode or model, a missing folder or action, or --delete without the
  // --download it depends on. A camera is plugged in, so 3 cannot hide the usage error.
  const std::vector<std::vector<std::string>> commands = {
      {"frobnicate"},
      {},
      {"capture", "--all", "--device", "sim:port1"},
      {"liveview", "--frames", "3", "--seconds", "1"},
      {"mode", "sideways"},
      {"--sim", "X100", "list"},
      {"download"},
      {"wifi"},
      {"capture", "--delete"},
      {"inf"},
  };
  for (const std::vector<std::string>& args : commands) {
    const CliResult result = Run(args);
    // The empty list has no args[0], so it is given a label of its own.
    EXPECT_EQ(result.exitCode, 2) << (args.empty() ? "(nothing)" : args[0]) << ": " << result.err;
    EXPECT_FALSE(result.err.empty());
  }
  // An unknown model is answered with the models that exist.
  EXPECT_THAT(Run({"--sim", "X100", "list"}).err, HasSubstr("BriskelA, P3, P3480, P4, P5113, P5313, W8, W9"));
  EXPECT_THAT(Run({"capture", "--delete"}).err, HasSubstr("--download"));
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("demo"));
  // Scripts act on the exit codes, so the help has to list each of them with its meaning.
  for (const char* code : {"0    success", "1    a camera failed", "2    wrong command line", "3    no camera",
                           "4    a file or folder", "130  stopped by Ctrl-C or SIGTERM"}) {
    EXPECT_THAT(help.out, HasSubstr(code));
  }
}

// A subcommand misspelt is answered with the one meant; a word far from
// every subcommand gets no guess.
TEST_F(CliTest, AMisspeltSubcommandSuggestsTheOneMeant) {
  // The slips differ in kind: inf and captur lack a letter, while lsit and stauts have two
  // swapped. The last is matched against the actions of wifi, and lsit is recognised although an
  // option with a value precedes it.
  const struct {
    std::vector<std::string> args;
    const char* hint;  // empty: none
  } cases[] = {
      {{"inf"}, "Did you mean 'info'?"},
      {{"--device", "sim:port1", "lsit"}, "Did you mean 'list'?"},
      {{"captur", "--count", "2"}, "Did you mean 'capture'?"},
      {{"wifi", "stauts"}, "Did you mean 'status'?"},
      {{"frobnicate"}, ""},
  };
  for (const auto& c : cases) {
    const CliResult result = Run(c.args);
    // No camera is plugged in, so 2 instead of 3 shows that the command line is checked before
    // cameras are looked for.
    EXPECT_EQ(result.exitCode, 2) << c.args[0];
    if (*c.hint != '\0') {
      EXPECT_THAT(result.err, HasSubstr(c.hint)) << c.args[0];
    } else {
      EXPECT_THAT(result.err, Not(HasSubstr("Did you mean"))) << c.args[0];
    }
  }
}

TEST_F(CliTest, InfoShowsExposurePowerCardsCommentAndMedium) {
  auto camera = Plug("P5313");
  // Program 3 is shown as aperture priority, and the f-number 800, in hundredths, as f/8.
  camera->SetPropertyValue(dpc::ExposureProgramMode, 3);
  camera->SetPropertyValue(dpc::FNumber, 800);
  camera->SetPropertyValue(dpc::ExposureIndex, 400);  // the model's only ISO source
  // The shutter speed is a fraction in 32 bits, the numerator in the upper 16 and the denominator
  // in the lower: (1 << 16) | 250 is 1/250.
  camera->SetPropertyValue(ptp::PTP_DPC_SHUTTER_SPEED, (1u << 16) | 250);
  camera->SetPropertyValue(dpc::WhiteBalance, 4);
  // The property is a signed 16-bit number: 0xFEB3 is 65203, and 65203 - 65536 = -333.
  camera->SetPropertyValue(dpc::ExposureBiasCompensation, 0xFEB3);  // -333 thousandths
  camera->SetPropertyValue(dpc::BatteryLevel, 55);
  camera->SetPropertyValue(ptp::PTP_DPC_EXTERNAL_DC_IN, 1);
  camera->SetPropertyValue(ptp::PTP_DPC_RECORDING_MEDIA, 1);
  camera->SetPropertyString(ptp::PTP_DPC_IMAGE_COMMENT, "Studio A");
  // A copy of the first card's record is changed and handed back, so the fields not set here keep
  // their values.
  ptp::StorageInfo storage = *camera->StorageInfo(1);
  // The ull suffix matters: 8 << 30 is 2 to the power of 33, too large for a 32-bit int.
  storage.maxCapacity = 8ull << 30;
  storage.freeSpaceInBytes = 6ull << 30;
  storage.freeSpaceInImages = 321;
  camera->SetStorageInfo(1, storage);
  // With the second card gone, the 321 images of the first are all that remain, and the text must
  // not mention slot 2.
  camera->RemoveCard(2);

  const CliResult text = Run({"info"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The checks look for pieces of text, so the order of the lines and their other content may
  // change.
  for (const char* expected : {"1/250  f/8  ISO 400  -0.3 EV", "aperture priority", "daylight",
                               "55%, on external power", "shots remaining:  321",
                               "card in slot 1:   6.0 GiB free of 8.0 GiB, room for 321 images",
                               "\"Studio A\"", "camera memory"}) {
    EXPECT_THAT(text.out, HasSubstr(expected));
  }
  EXPECT_THAT(text.out, Not(HasSubstr("slot 2")));

  const CliResult json = Run({"info", "--json", "--device", "sim:port1"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json info = json.Json()["cameras"][0];
  EXPECT_EQ(info["camera"]["id"], "sim:port1");
  EXPECT_EQ(info["exposure"]["shutterSpeed"], "1/250");
  EXPECT_EQ(info["exposure"]["fNumber"], "f/8");
  EXPECT_EQ(info["exposure"]["iso"], 400);
  // JSON keeps the exact -333 that the text rounds to -0.3 EV.
  EXPECT_EQ(info["exposure"]["biasThousandths"], -333);
  EXPECT_EQ(info["exposure"]["mode"], "aperture priority");
  EXPECT_EQ(info["exposure"]["whiteBalance"], "daylight");
  EXPECT_EQ(info["power"]["batteryLevel"], 55);
  EXPECT_EQ(info["power"]["externalPower"], true);
  EXPECT_EQ(info["shotsRemaining"], 321);
  ASSERT_EQ(info["cards"].size(), 1u);
  EXPECT_EQ(info["cards"][0]["slot"], 1);
  // Sizes are given in bytes here, not in the rounded GiB of the text.
  EXPECT_EQ(info["cards"][0]["capacityBytes"], 8ull << 30);
  EXPECT_EQ(info["cards"][0]["freeBytes"], 6ull << 30);
  EXPECT_EQ(info["imageComment"], "Studio A");
  EXPECT_EQ(info["recordingMedium"], "memory");
}

TEST_F(CliTest, InfoLabelsACardInTheSecondSlotOnly) {
  auto camera = Plug("P5313");
  // Only the second slot still holds a card, so its entry comes first in the list but must carry
  // slot number 2: the number follows the slot, not the position in the list.
  camera->RemoveCard(1);
  camera->SetPropertyValue(ptp::PTP_DPC_ACTIVE_SLOT, 3);
  const CliResult json = Run({"info", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json cards = json.Json()["cameras"][0]["cards"];
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["slot"], 2);
}

TEST_F(CliTest, InfoCoversEveryCameraWithoutDevice) {
  Plug("P5313");
  Plug("BriskelA");
  const CliResult json = Run({"info", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json cameras = json.Json()["cameras"];
  // The same command as for one camera; the document has an entry for each, in the order they were
  // plugged in.
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[1]["camera"]["model"], "BriskelA");
  EXPECT_EQ(cameras[1]["cards"].size(), 1u);  // one slot
}

TEST_F(CliTest, FailedCommandNamesTheCameraTheStepAndTheErrorCode) {
  auto camera = Plug("P5313");
  // The camera answers the reading of a property with an error, so the command gets as far as the
  // exposure information and fails there.
  camera->ForceResponse(ptp::oc::GetDevicePropValue, ptp::rc::GeneralError);
  const CliResult text = Run({"info"});
  EXPECT_EQ(text.exitCode, 1);
  // The code tells which step failed, not what the camera answered: the same GeneralError gives
  // 0x10008 here and 0x10007 when the camera mode is set.
  EXPECT_THAT(text.err,
              HasSubstr("camera sim:port1 (P5313): reading the exposure information failed (device error 0x10008)"));

  // Set again so that the second run meets the fault even if the first has used it up.
  camera->ForceResponse(ptp::oc::GetDevicePropValue, ptp::rc::GeneralError);
  const CliResult json = Run({"info", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  const nlohmann::json error = json.Json()["error"];
  // A script finds the camera, the code and the exit code in fields of their own and need not take
  // the message apart.
  EXPECT_EQ(error["camera"], "sim:port1");
  EXPECT_EQ(error["errorCode"], "0x10008");
  EXPECT_EQ(error["exitCode"], 1);
}

// A StorageInfo dataset too large for its record fails the card step (the
// exposure information, which also reads it, came first and took the blame).
TEST_F(CliTest, InfoWhoseStorageInfoDoesNotFitNamesTheCardStep) {
  // With Once a later reading would succeed, yet the run must fail all the same; with Always no
  // reading can succeed.
  for (sim::Repeat repeat : {sim::Repeat::Once, sim::Repeat::Always}) {
    auto camera = Plug("P5313");
    camera->AppendData(ptp::oc::GetStorageInfo, 64 * 1024, repeat);
    const CliResult result = Run({"info"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                HasSubstr("camera sim:port1 (P5313): reading the card information failed (device error 0x1000A)"));
    // Without this the next round's camera would be a second one and not the only sim:port1.
    sim::Bus::Instance().UnplugAll();
  }
}

TEST_F(CliTest, ModeSetsTheCameraModeOnOneOrEveryCamera) {
  auto first = Plug("P5313");
  auto second = Plug("W9");
  // The second camera is chosen by its ID, since two are connected and mode would otherwise ask
  // which.
  CliResult result = Run({"mode", "host", "--device", "sim:port2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(second->CameraMode(), 1u);
  EXPECT_THAT(result.out, HasSubstr("sim:port2: camera mode set to host"));

  // The second camera was just set to host, so its return to 0 shows that --all really changed it.
  result = Run({"mode", "camera", "--all", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(first->CameraMode(), 0u);
  EXPECT_EQ(second->CameraMode(), 0u);
  // The document names the cameras that were set, in list order.
  EXPECT_EQ(result.Json()["cameras"], nlohmann::json({"sim:port1", "sim:port2"}));
  EXPECT_EQ(result.Json()["mode"], "camera");

  // The camera refuses the change itself, so the message must name this step and its own code.
  first->ForceResponse(ptp::PTP_OC_CHANGE_CAMERA_MODE, ptp::rc::GeneralError);
  result = Run({"mode", "host", "--device", "sim:port1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("setting the camera mode failed (device error 0x10007)"));
}

TEST_F(CliTest, MediaSetsTheRecordingMedium) {
  auto camera = Plug("P5313");
  CliResult result = Run({"media", "memory"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Memory is 1 and card is 0. Memory is set first, so that the change back to the card can be
  // seen in the property.
  EXPECT_EQ(camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
  EXPECT_THAT(result.out, HasSubstr("recording medium set to camera memory"));

  result = Run({"media", "card", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 0u);
  EXPECT_EQ(result.Json()["recordingMedium"], "card");

  // A refused write of the property ends the run with 1 and the code of this step.
  camera->ForceResponse(ptp::oc::SetDevicePropValue, ptp::rc::AccessDenied);
  result = Run({"media", "memory"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("setting the recording medium failed (device error 0x1000C)"));
}

}  // namespace
}  // namespace lumacord::test
