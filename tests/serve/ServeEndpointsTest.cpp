// The page's endpoints against a simulated camera: status, capture, live
// view on and off, the pictures list, refused requests, and the end.
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>

#include "MjpegReader.h"
#include "ServeFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace dpc = ptp::dpc;

// Takes the bytes unchanged. A missing file gives an empty string, which then fails the JPEG or
// content check of the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(ServeTest, StatusShowsTheCameraAsItIsNow) {
  auto camera = Plug("P5313");
  Start();
  nlohmann::json status = Get("/api/status");
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["camera"]["id"], "sim:port1");
  EXPECT_EQ(status["camera"]["model"], "P5313");
  EXPECT_EQ(status["exposure"]["shutterSpeed"], "1/125");
  EXPECT_EQ(status["exposure"]["fNumber"], "f/5.6");
  EXPECT_EQ(status["exposure"]["iso"], 200);
  EXPECT_EQ(status["exposure"]["bias"], "0.0 EV");
  EXPECT_EQ(status["power"]["externalPower"], false);
  EXPECT_TRUE(status.contains("shotsRemaining"));
  EXPECT_TRUE(status.contains("recordingMedium"));
  EXPECT_EQ(status["pictures"], 0);

  // Live view runs from the start, and its rate is measured.
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status");
    return status["liveView"]["running"] == true && status["liveView"]["frames"].get<int>() >= 5 &&
           status["liveView"]["framesPerSecond"].get<double>() > 0;
  })) << status.dump();

  // The f-number is held in hundredths: 800 is shown as f/8.
  camera->SetPropertyValue(dpc::FNumber, 800);
  // The shutter speed is a fraction in one 32-bit value, numerator in the upper half and
  // denominator in the lower: 1 and 250 give "1/250".
  camera->SetPropertyValue(ptp::PTP_DPC_SHUTTER_SPEED, (1u << 16) | 250);
  camera->SetPropertyValue(dpc::ExposureBiasCompensation, 0xFEB3);  // -333 thousandths
  camera->SetPropertyValue(dpc::BatteryLevel, 55);
  camera->SetPropertyValue(ptp::PTP_DPC_EXTERNAL_DC_IN, 1);
  // The status is read again within a second or so.
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status");
    return status["exposure"]["fNumber"] == "f/8";
  })) << status.dump();
  EXPECT_EQ(status["exposure"]["shutterSpeed"], "1/250");
  // -333 thousandths is shown rounded to one decimal place.
  EXPECT_EQ(status["exposure"]["bias"], "-0.3 EV");
  EXPECT_EQ(status["power"]["batteryLevel"], 55);
  EXPECT_EQ(status["power"]["externalPower"], true);
}

TEST_F(ServeTest, CaptureDownloadsThePictureAndServesIt) {
  auto camera = Plug("P5313");
  // A file from before: served by name, but not one of the new pictures.
  { std::ofstream(Folder() + "/OLD.JPG") << "old"; }
  Start();

  int status = 0;
  const nlohmann::json taken = Post("/api/capture", &status);
  ASSERT_EQ(status, 200) << taken.dump();
  ASSERT_EQ(taken["pictures"].size(), 1u) << taken.dump();
  // The name is taken from the answer and then used for the disk, the URL and the list, so the
  // test does not depend on how the camera numbers its files.
  const std::string name = taken["pictures"][0]["name"];
  const std::string onDisk = ReadFile(Folder() + "/" + name);
  EXPECT_TRUE(IsJpeg(onDisk)) << name;
  EXPECT_EQ(taken["pictures"][0]["bytes"], onDisk.size());
  EXPECT_EQ(taken["pictures"][0]["url"], "/pictures/" + name);

  const httplib::Result served = Client()->Get(("/pictures/" + name).c_str());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/jpeg");
  // The served body must match the file on disk, which ties the answer, the folder and the URL to
  // one picture.
  EXPECT_EQ(served->body, onDisk);
  EXPECT_EQ(RawGet(Port(), "/pictures/OLD.JPG").body, "old");

  // A picture taken with the camera's own shutter button arrives too.
  camera->PressShutter();
  nlohmann::json list;
  ASSERT_TRUE(Eventually([&] {
    list = Get("/api/pictures")["pictures"];
    return list.size() == 2;
  })) << list.dump();
  // The list is in order of arrival: the picture from the request comes first, the one from the
  // shutter button second.
  EXPECT_EQ(list[0]["name"], name);
  EXPECT_TRUE(IsJpeg(ReadFile(Folder() + "/" + list[1]["name"].get<std::string>())));
  // Two, not three: OLD.JPG can be fetched by name but is not counted.
  EXPECT_EQ(Get("/api/status")["pictures"], 2);

  const ServeRun run = Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("stopped; 2 new picture(s)"));
}

// The camera holds the picture's data part way: the transfer shows what has
// arrived, while the capture still waits for its file; none once it is saved.
TEST_F(ServeTest, TheCapturesDownloadShowsAsItArrives) {
  auto camera = Plug("P5313");
  Start({"--no-liveview"});
  EXPECT_EQ(Get("/api/transfer")["transfer"], nullptr);
  constexpr size_t kHeldAt = 1024;
  // The hold must be in place before the capture starts, or the data could pass the 1024 bytes
  // before anyone looks.
  camera->HoldDataAfter(ptp::oc::GetPartialObject, kHeldAt);
  int status = 0;
  nlohmann::json taken;
  // The request returns only once the file is saved, and that needs the release below, so it runs
  // on its own thread. Its two results are read only after the join.
  std::thread capture([&] { taken = Post("/api/capture", &status); });
  nlohmann::json transfer;
  // The outcome is kept and asserted after the join. A failing ASSERT here would leave the
  // function with the thread still joinable, and destroying such a thread ends the whole program.
  const bool held = camera->WaitStalled(std::chrono::seconds(60));
  if (held) transfer = Get("/api/transfer")["transfer"];
  // Released whether or not the stall was seen, since otherwise the join could wait on a held
  // transfer.
  camera->ReleaseStall();
  capture.join();
  ASSERT_TRUE(held);
  ASSERT_EQ(status, 200) << taken.dump();
  const uint64_t size = taken["pictures"][0]["bytes"];
  // The received count stands exactly at the hold, while the total is already the full size that
  // the finished capture reports later.
  EXPECT_EQ(transfer, nlohmann::json({{"received", kHeldAt}, {"total", size}}));
  EXPECT_EQ(Get("/api/status")["transfer"], nullptr);
}

TEST_F(ServeTest, APictureWhoseNameIsTakenIsKeptAndListedUnderItsTemporaryName) {
  auto camera = Plug("P5313");
  // The coming picture would be SHOT.JPG, the very name already taken in the folder.
  camera->SetNextCaptureBaseName("SHOT");
  { std::ofstream(Folder() + "/SHOT.JPG") << "earlier"; }
  Start({"--no-liveview"});
  int status = 0;
  const nlohmann::json taken = Post("/api/capture", &status);
  ASSERT_EQ(status, 200) << taken.dump();
  ASSERT_EQ(taken["pictures"].size(), 1u) << taken.dump();
  // The answer gives the name the file really has, so its URL works; the request still counts as a
  // success.
  EXPECT_EQ(taken["pictures"][0]["name"], "SHOT.tmp");
  EXPECT_TRUE(IsJpeg(RawGet(Port(), "/pictures/SHOT.tmp").body));
  EXPECT_EQ(ReadFile(Folder() + "/SHOT.JPG"), "earlier");
  const ServeRun run = Stop();
  // The user is told on the error output where the picture ended up.
  EXPECT_THAT(run.err, HasSubstr("kept as " + Folder() + "/SHOT.tmp"));
}

TEST_F(ServeTest, LiveViewButtonsSwitchTheCamera) {
  auto camera = Plug("P5313");
  Start({"--no-liveview"});
  EXPECT_EQ(Get("/api/status")["liveView"]["running"], false);
  EXPECT_FALSE(camera->LiveViewRunning());
  // With live view off there is nothing to stream, and the request is refused as a conflict
  // instead of waiting for frames.
  EXPECT_EQ(RawGet(Port(), "/api/liveview/stream").status, 409);

  int status = 0;
  nlohmann::json answer = Post("/api/liveview/start", &status);
  ASSERT_EQ(status, 200) << answer.dump();
  // The answer comes after the switch has been made: it already says running, and the camera
  // agrees on the next line.
  EXPECT_EQ(answer["liveView"]["running"], true);
  EXPECT_TRUE(camera->LiveViewRunning());
  ASSERT_TRUE(Eventually([&] { return Get("/api/status")["liveView"]["frames"].get<int>() > 0; }));

  answer = Post("/api/liveview/stop", &status);
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["liveView"]["running"], false);
  EXPECT_FALSE(camera->LiveViewRunning());

  // A camera that refuses live view: the page is told why.
  camera->SetPropertyValue(ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 1);
  answer = Post("/api/liveview/start", &status);
  EXPECT_EQ(status, 502);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_THAT(answer["error"].get<std::string>(), HasSubstr("camera sim:port1 (P5313)"));
  EXPECT_EQ(Get("/api/status")["liveView"]["running"], false);
}

TEST_F(ServeTest, FailedCaptureIsReportedWithTheCamerasError) {
  auto camera = Plug("P5313");
  Start({"--no-liveview"});
  // The response is forced on the operation that the capture request uses. A capture sent by
  // another operation would succeed and fail this test.
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::GeneralError);
  int status = 0;
  const nlohmann::json answer = Post("/api/capture", &status);
  EXPECT_EQ(status, 502);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_THAT(answer["error"].get<std::string>(), HasSubstr("taking a picture failed"));
  // A failed capture must leave no entry behind in the list.
  EXPECT_EQ(Get("/api/pictures")["pictures"].size(), 0u);
}

TEST_F(ServeTest, ACameraThatIsUnpluggedIsReportedAndTheServerGoesOn) {
  auto camera = Plug("P5313");
  Start();
  // Waiting for a frame makes sure that the camera is pulled out while live view is really
  // running.
  ASSERT_TRUE(Eventually([&] { return Get("/api/status")["liveView"]["frames"].get<int>() > 0; }));
  ASSERT_TRUE(sim::Bus::Instance().Unplug("sim:port1"));
  nlohmann::json status;
  int code = 0;
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status", &code);
    return code == 502;
  })) << status.dump();
  EXPECT_EQ(status["ok"], false);
  EXPECT_THAT(status["error"].get<std::string>(), HasSubstr("camera sim:port1 (P5313)"));
  Post("/api/capture", &code);
  EXPECT_EQ(code, 502);
  // The page itself needs no camera, so it is still served after the loss.
  EXPECT_EQ(RawGet(Port(), "/").status, 200);
  const ServeRun run = Stop();
  // Losing the camera is not a failure of the run: the exit code stays 0.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("sim:port1: disconnected"));
}

TEST_F(ServeTest, LiveViewResumesByItselfWhenTheCameraComesBack) {
  auto camera = Plug("P5313");
  Start();
  nlohmann::json status;
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status");
    return status["liveView"]["frames"].get<int>() > 0;
  })) << status.dump();

  // Away: the status says so, and live view is not running.
  ASSERT_TRUE(sim::Bus::Instance().Unplug("sim:port1"));
  int code = 0;
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status", &code);
    return status["connected"] == false;
  })) << status.dump();
  EXPECT_EQ(code, 502);
  EXPECT_EQ(status["ok"], false);
  // The default turns a missing error field into an empty string, so the check fails with a
  // message instead of throwing.
  EXPECT_THAT(status.value("error", ""), HasSubstr("camera sim:port1 (P5313) is disconnected"));
  EXPECT_EQ(status["liveView"]["running"], false);
  // Taken while the camera is away. With 40 frames counted here, the wait below needs at least 44,
  // so frames from before the break cannot satisfy it.
  const uint64_t framesBefore = status["liveView"]["frames"];

  // Back: without a press of a button frames flow again, and the status is clean.
  ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), "sim:port1");
  ASSERT_TRUE(Eventually([&] {
    status = Get("/api/status", &code);
    return code == 200 && status["liveView"]["running"] == true &&
           status["liveView"]["frames"].get<uint64_t>() > framesBefore + 3;
  })) << status.dump();
  EXPECT_EQ(status["ok"], true);
  EXPECT_EQ(status["connected"], true);
  EXPECT_FALSE(status.contains("error")) << status.dump();
  EXPECT_TRUE(camera->LiveViewRunning());
  auto client = Client(std::chrono::seconds(30));
  // The stream has no end of its own; the predicate ends the reading at the third frame, hence
  // exactly three.
  const MjpegRead read = ReadMjpeg(*client, "/api/liveview/stream", [](const auto& frames) { return frames.size() >= 3; });
  EXPECT_EQ(read.frames.size(), 3u);

  const ServeRun run = Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("sim:port1: connected again"));
  EXPECT_THAT(run.out, HasSubstr("sim:port1: live view resumed"));
  EXPECT_FALSE(camera->LiveViewRunning());
}

// Live view that was off when the camera left, or that was switched off
// while it was away, stays off when it is back.
class ServeReplugTest : public ServeTest {
 protected:
  // The flag chooses both halves of the case. True starts with live view on and switches it off
  // during the absence; false starts with --no-liveview and sends no request while the camera is
  // away.
  void ExpectLiveViewStaysOff(bool stopWhileAway) {
    auto camera = Plug("P5313");
    Start(stopWhileAway ? std::vector<std::string>{} : std::vector<std::string>{"--no-liveview"});
    nlohmann::json status;
    // Live view is expected to run at first just when it is to be stopped later, so the flag is
    // also the expected state.
    ASSERT_TRUE(Eventually([&] { return (status = Get("/api/status"))["liveView"]["running"] == stopWhileAway; }));
    ASSERT_TRUE(sim::Bus::Instance().Unplug("sim:port1"));
    ASSERT_TRUE(Eventually([&] { return (status = Get("/api/status"))["connected"] == false; })) << status.dump();
    int code = 0;
    if (stopWhileAway) {
      // Stopping succeeds although the camera cannot be reached: the wish is kept and decides what
      // happens on its return.
      const nlohmann::json answer = Post("/api/liveview/stop", &code);
      EXPECT_EQ(code, 200) << answer.dump();
      EXPECT_EQ(answer["liveView"]["running"], false);
    }
    ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), "sim:port1");
    ASSERT_TRUE(Eventually([&] {
      status = Get("/api/status", &code);
      return code == 200;
    })) << status.dump();
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["liveView"]["running"], false);
    EXPECT_FALSE(camera->LiveViewRunning());
    const ServeRun run = Stop();
    // The output covers the time up to the stop, so a resume that came after the status check
    // above would still be found here.
    EXPECT_THAT(run.out, Not(HasSubstr("live view resumed")));
  }
};

TEST_F(ServeReplugTest, LiveViewThatWasOffStaysOffWhenTheCameraComesBack) { ExpectLiveViewStaysOff(false); }

TEST_F(ServeReplugTest, LiveViewSwitchedOffWhileTheCameraWasAwayStaysOff) { ExpectLiveViewStaysOff(true); }

TEST_F(ServeTest, RequestsFromOtherSitesAreRefused) {
  auto camera = Plug("P5313");
  Start({"--no-liveview"});
  // A capture that got through would add an object, so the unchanged count shows that the camera
  // took no picture.
  const size_t objects = camera->ObjectHandles().size();
  int status = 0;
  Post("/api/capture", &status, {{"Origin", "http://elsewhere.example"}});
  EXPECT_EQ(status, 403);
  // Browsers send the literal "null" for a page without an origin of its own, such as a sandboxed
  // frame; it must not pass as a missing header.
  Post("/api/liveview/start", &status, {{"Origin", "null"}});
  EXPECT_EQ(status, 403);
  EXPECT_EQ(camera->ObjectHandles().size(), objects);
  EXPECT_FALSE(camera->LiveViewRunning());
  // Foreign names that resolve to this computer.
  for (const char* host : {"camera.example:80", "127.0.0.1.example", "127.example:8080", "localhost.example"}) {
    EXPECT_EQ(RawGet(Port(), "/api/status", std::string("Host: ") + host + "\r\n").status, 403) << host;
  }
  // The rest of the 127 range and the IPv6 loopback count as local too. The port is not compared:
  // "localhost:1" passes although the server listens elsewhere.
  for (const char* host : {"localhost:1", "127.0.0.2", "[::1]:8080"}) {
    EXPECT_EQ(RawGet(Port(), "/api/status", std::string("Host: ") + host + "\r\n").status, 200) << host;
  }
  // Two Host headers make the request malformed, so the answer is 400 and not 403, even with a
  // local name first.
  EXPECT_EQ(RawGet(Port(), "/api/status", "Host: 127.0.0.1\r\nHost: camera.example\r\n").status, 400);
  // Two Origin headers: the page's own beside another does not vouch for the request.
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(Port()) + "\r\n";
  const std::string foreign = "Origin: http://elsewhere.example\r\n";
  // The page's own origin given twice is refused as well: the header's being repeated is enough,
  // whatever its values.
  for (const std::string& origins : {own + foreign, foreign + own, own + own}) {
    EXPECT_EQ(RawRequest(Port(), "POST", "/api/liveview/start", origins).status, 403) << origins;
  }
  EXPECT_FALSE(camera->LiveViewRunning());

  // The page's own requests pass.
  Post("/api/liveview/start", &status, {{"Origin", "http://127.0.0.1:" + std::to_string(Port())}});
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(camera->LiveViewRunning());
}

TEST_F(ServeTest, ThePageIsServedWithItsControls) {
  Plug("P5313");
  Start();
  const httplib::Result page = Client()->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  // These are matched as literal text, quotes included. Renaming an id or changing the quoting in
  // the page has to be followed here.
  for (const char* id : {"id=\"live\"", "id=\"capture\"", "id=\"liveview-start\"", "id=\"liveview-stop\"",
                         "id=\"strip\"", "/api/liveview/stream", "/api/status"}) {
    EXPECT_THAT(page->body, HasSubstr(id));
  }
  // The settings' controls, and the endpoints they read and set.
  for (const char* setting : {"ExposureProgramMode", "ExposureTime", "FNumber", "ExposureIndex", "WhiteBalance",
                              "ExposureBiasCompensation"}) {
    EXPECT_THAT(page->body, HasSubstr(std::string("data-setting=\"") + setting + "\"")) << setting;
  }
  // Pieces of the page's script and markup, again matched to the letter: the settings URL is
  // searched for as the expression that builds it.
  for (const char* used : {"'/api/settings/' + name", "settingsChanges", "id=\"settings-error\""}) {
    EXPECT_THAT(page->body, HasSubstr(used));
  }
  EXPECT_EQ(RawGet(Port(), "/nothing-here").status, 404);
}

TEST_F(ServeTest, CtrlCStopsLiveViewOnTheCameraAndEndsCleanly) {
  auto camera = Plug("P5313");
  Start();
  // The camera is asked directly, so the stop is sure to meet a running live view and has
  // something to switch off.
  ASSERT_TRUE(Eventually([&] { return camera->LiveViewRunning(); }));
  const ServeRun run = Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("sim:port1: live view stopped"));
  EXPECT_FALSE(camera->LiveViewRunning());
  // Status 0 stands for no answer at all, which shows that the port is closed once the run has
  // ended.
  EXPECT_EQ(RawGet(Port(), "/api/status").status, 0) << "still answering after the end";
}

TEST_F(ServeTest, JsonOutputReportsTheAddressAndTheEnd) {
  Plug("P5313");
  Start({"--json", "--no-liveview"});
  const ServeRun run = Stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<nlohmann::json> events;
  std::istringstream lines(run.out);
  // Each line is parsed by itself, so a line of plain text among the output throws and fails the
  // test.
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(events.size(), 2u) << run.out;
  EXPECT_EQ(events[0]["event"], "serving");
  EXPECT_EQ(events[0]["url"], Url());
  EXPECT_EQ(events[0]["folder"], Folder());
  // The whole object is compared, so an extra field would fail too. The count is 0 because no
  // picture was taken.
  EXPECT_EQ(events[1], nlohmann::json({{"event", "stopped"}, {"pictures", 0}}));
}

}  // namespace
}  // namespace lumacord::test
