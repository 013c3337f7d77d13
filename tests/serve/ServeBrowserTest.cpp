// The page in a real browser: headless Chromium shows the live view, the
// picture changes from one screenshot to the next, and the capture button
// brings a new thumbnail from the download folder; the card view shows the
// camera's pictures, downloads one and deletes one.
#include <algorithm>

#include <gmock/gmock.h>

#include "Chromium.h"
#include "ServeFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using std::chrono::seconds;

class Page {
 public:
  Page(DevTools& devtools, const std::string& url) : m_devtools(devtools) {
    const std::string target = m_devtools.Call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    m_target = target;
    m_session = m_devtools.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    m_devtools.Call("Page.enable", nlohmann::json::object(), m_session);
    m_devtools.Call("Page.navigate", {{"url", url}}, m_session);
  }

  // The value of a script expression.
  nlohmann::json Eval(const std::string& expression) {
    const nlohmann::json result = m_devtools.Call(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, m_session);
    return result["result"].value("value", nlohmann::json());
  }

  // A PNG of the element's box, as the protocol gives it (base64).
  std::string Screenshot(const std::string& id) {
    const nlohmann::json box = Eval("(() => { const r = document.getElementById('" + id +
                                    "').getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, "
                                    "height: r.height}; })()");
    nlohmann::json clip = box;
    clip["scale"] = 1;
    return m_devtools.Call("Page.captureScreenshot", {{"format", "png"}, {"clip", clip}}, m_session)["data"];
  }

  void Close() { m_devtools.Call("Target.closeTarget", {{"targetId", m_target}}); }

 private:
  DevTools& m_devtools;
  std::string m_target;
  std::string m_session;
};

TEST_F(ServeTest, InTheBrowserLiveViewMovesAndCaptureAddsAThumbnail) {
  auto camera = Plug("P5313");
  Start();
  HeadlessChromium chromium((Scratch() / "chromium-profile").string());
  DevTools devtools(chromium.DevToolsUrl());
  Page page(devtools, Url());

  // The live view shows frames from the stream.
  ASSERT_TRUE(Eventually([&] { return page.Eval("Number(document.getElementById('live').dataset.frame || 0)") > 0; },
                         seconds(60)))
      << chromium.Log();
  const std::string first = page.Screenshot("live");
  ASSERT_FALSE(first.empty());
  std::string second;
  EXPECT_TRUE(Eventually([&] { return (second = page.Screenshot("live")) != first; }, seconds(60)))
      << "the live-view picture did not change";

  // The status is filled in and the rate shown.
  ASSERT_TRUE(Eventually([&] { return page.Eval("document.getElementById('aperture').textContent") == "f/5.6"; },
                         seconds(30)));
  EXPECT_EQ(page.Eval("document.getElementById('shutter').textContent"), "1/125");
  EXPECT_EQ(page.Eval("document.getElementById('iso').textContent"), "200");
  EXPECT_EQ(page.Eval("document.getElementById('model').textContent"), "P5313");
  EXPECT_TRUE(Eventually(
      [&] { return page.Eval("document.getElementById('rate').textContent").get<std::string>().find(
                       "frames/s from the camera") != std::string::npos; },
      seconds(30)));

  // The capture button: a new thumbnail, loaded from the download folder.
  EXPECT_EQ(page.Eval("document.querySelectorAll('#strip img').length"), 0);
  page.Eval("document.getElementById('capture').click()");
  ASSERT_TRUE(Eventually(
      [&] {
        return page.Eval("(() => { const i = document.querySelector('#strip img');"
                         " return !!i && i.complete && i.naturalWidth > 0; })()") == true;
      },
      seconds(60)))
      << page.Eval("document.getElementById('message').textContent");
  const std::string source = page.Eval("document.querySelector('#strip img').getAttribute('src')");
  ASSERT_THAT(source, ::testing::StartsWith("/pictures/"));
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder() + "/" + source.substr(std::string("/pictures/").size())))
      << source;
  EXPECT_THAT(page.Eval("document.getElementById('message').textContent").get<std::string>(), HasSubstr("Saved"));

  // A capture whose download the camera holds part way: the message tells
  // how much has arrived, then what was saved.
  camera->HoldDataAfter(ptp::oc::GetPartialObject, 1024);
  page.Eval("document.getElementById('capture').click()");
  ASSERT_TRUE(camera->WaitStalled(seconds(60)));
  const bool downloading = Eventually(
      [&] {
        const std::string text = page.Eval("document.getElementById('message').textContent");
        return text.find("Downloading the picture\u2026 ") == 0 && text.find("(1.0 KiB of ") != std::string::npos;
      },
      seconds(60));
  const std::string whileHeld = page.Eval("document.getElementById('message').textContent");
  camera->ReleaseStall();
  EXPECT_TRUE(downloading) << whileHeld;
  EXPECT_TRUE(Eventually(
      [&] {
        return page.Eval("document.getElementById('message').textContent").get<std::string>().find("Saved") == 0;
      },
      seconds(60)));

  // The browser's tab goes: its stream ends with it.
  EXPECT_EQ(Get("/api/status")["liveView"]["streams"], 1);
  page.Close();
  EXPECT_TRUE(Eventually([&] { return Get("/api/status")["liveView"]["streams"] == 0; }));
}

TEST_F(ServeTest, InTheBrowserACameraThatGoesAwayIsShownAndItsButtonsWaitForIt) {
  auto camera = Plug("P5313");
  Start();
  HeadlessChromium chromium((Scratch() / "chromium-profile").string());
  DevTools devtools(chromium.DevToolsUrl());
  Page page(devtools, Url());
  // (Until the page has loaded, its expressions have no value.)
  auto shownFrame = [&] {
    const nlohmann::json frame = page.Eval("Number(document.getElementById('live').dataset.frame || 0)");
    return frame.is_number() ? frame.get<int>() : 0;
  };
  auto text = [&](const std::string& id) {
    const nlohmann::json value = page.Eval("document.getElementById('" + id + "').textContent");
    return value.is_string() ? value.get<std::string>() : std::string("(none)");
  };
  auto disabled = [&](const std::string& id) {
    return page.Eval("document.getElementById('" + id + "').disabled") == true;
  };
  ASSERT_TRUE(Eventually([&] { return shownFrame() > 0; }, seconds(60))) << chromium.Log();

  // A failure from before the camera goes: the camera refuses a capture.
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::GeneralError);
  page.Eval("document.getElementById('capture').click()");
  ASSERT_TRUE(Eventually([&] { return text("message").find("failed") != std::string::npos; }, seconds(60)));

  // Away: the page says so, and no button can be pressed.
  ASSERT_TRUE(sim::Bus::Instance().Unplug("sim:port1"));
  ASSERT_TRUE(Eventually([&] { return page.Eval("document.getElementById('away').hidden") == false; }, seconds(60)));
  EXPECT_THAT(text("away"), HasSubstr("disconnected"));
  EXPECT_THAT(text("off"), HasSubstr("disconnected"));
  for (const char* button : {"capture", "liveview-start", "liveview-stop"}) EXPECT_TRUE(disabled(button)) << button;
  const int before = shownFrame();

  // Back: the notice and the old failure are gone, live view moves again,
  // and the buttons work.
  ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), "sim:port1");
  ASSERT_TRUE(Eventually([&] { return shownFrame() > before; }, seconds(60))) << text("message");
  EXPECT_EQ(page.Eval("document.getElementById('away').hidden"), true);
  EXPECT_EQ(text("message"), "");
  EXPECT_EQ(text("status-error"), "");
  EXPECT_FALSE(disabled("capture"));
  EXPECT_FALSE(disabled("liveview-stop"));
  EXPECT_TRUE(disabled("liveview-start"));
}

// The settings' controls as the page makes them: only the allowed values,
// following a dial turned on the camera, disabled by the exposure program
// chosen on the page, and a refusal shown with the value the camera kept.
TEST_F(ServeTest, InTheBrowserTheSettingsFollowTheCameraAndAreSetFromThePage) {
  namespace dpc = ptp::dpc;
  auto camera = Plug("P5313");
  Start({"--no-liveview"});
  HeadlessChromium chromium((Scratch() / "chromium-profile").string());
  DevTools devtools(chromium.DevToolsUrl());
  Page page(devtools, Url());
  auto control = [&](const std::string& name, const std::string& what) {
    return page.Eval("(() => { const c = document.getElementById('set-" + name + "'); return c ? c." + what +
                     " : null; })()");
  };
  auto choose = [&](const std::string& name, const std::string& value) {
    page.Eval("(() => { const c = document.getElementById('set-" + name + "'); c.value = '" + value +
              "'; c.dispatchEvent(new Event('change')); })()");
  };

  // (The page reads its six settings one after the other.)
  ASSERT_TRUE(Eventually([&] { return page.Eval("document.querySelectorAll('.setting > *').length") == 6; },
                         seconds(60)))
      << chromium.Log();
  EXPECT_EQ(control("ExposureIndex", "value"), "ISO 200");
  EXPECT_EQ(control("ExposureIndex", "tagName"), "SELECT");
  EXPECT_EQ(control("ExposureIndex", "options.length"), 25);
  EXPECT_EQ(page.Eval("document.getElementById('iso').hidden"), true) << "the control takes the status's place";
  for (const char* name : {"ExposureProgramMode", "ExposureTime", "FNumber", "WhiteBalance", "ExposureBiasCompensation"}) {
    EXPECT_EQ(control(name, "disabled"), false) << name;
  }
  EXPECT_EQ(control("ExposureProgramMode", "value"), "manual");

  ASSERT_TRUE(camera->TurnDial(dpc::ExposureIndex));
  EXPECT_TRUE(Eventually([&] { return control("ExposureIndex", "value") == "ISO 250"; }, seconds(30)));

  choose("ExposureProgramMode", "aperture priority");
  ASSERT_TRUE(Eventually([&] { return control("ExposureTime", "disabled") == true; }, seconds(30)));
  EXPECT_EQ(camera->PropertyValue(dpc::ExposureProgramMode), 3u);
  EXPECT_EQ(control("FNumber", "disabled"), false);

  camera->RefusePropertySet(dpc::WhiteBalance, ptp::rc::DeviceBusy);
  choose("WhiteBalance", "daylight");
  ASSERT_TRUE(Eventually(
      [&] {
        return page.Eval("document.getElementById('settings-error').textContent").get<std::string>().find(
                   "Device Busy") != std::string::npos;
      },
      seconds(30)));
  EXPECT_TRUE(Eventually([&] { return control("WhiteBalance", "value") == "automatic"; }, seconds(30)));
}

// The card view: the camera's pictures newest first, their thumbnails
// loaded as they come into sight, a download into the folder, a delete
// only after the tile's question, and a protected file's Delete disabled.
TEST_F(ServeTest, InTheBrowserTheCardViewShowsThumbnailsDownloadsAndDeletes) {
  auto camera = Plug("P5313");
  const uint32_t locked = camera->AddPictures(ptp::kStorageSlot1, 60, 1).front();
  std::vector<uint32_t> newestFirst = camera->ObjectHandles();
  auto date = [&](uint32_t h) { return camera->Object(h)->info.captureDate; };
  std::sort(newestFirst.begin(), newestFirst.end(),
            [&](uint32_t a, uint32_t b) { return date(a) != date(b) ? date(a) > date(b) : a > b; });
  Start({"--no-liveview"});
  HeadlessChromium chromium((Scratch() / "chromium-profile").string());
  DevTools devtools(chromium.DevToolsUrl());
  Page page(devtools, Url());
  auto count = [&](const std::string& selector) {
    const nlohmann::json n = page.Eval("document.querySelectorAll('" + selector + "').length");
    return n.is_number() ? n.get<int>() : -1;
  };
  auto eval = [&](const std::string& expression) { return page.Eval("(() => { " + expression + " })()"); };

  ASSERT_TRUE(Eventually([&] { return page.Eval("!!document.getElementById('tab-card')") == true; }, seconds(60)))
      << chromium.Log();
  page.Eval("document.getElementById('tab-card').click()");
  ASSERT_TRUE(Eventually([&] { return count(".card-picture") == 50; }, seconds(60)));
  EXPECT_EQ(eval("return document.querySelector('.card-picture').dataset.handle;"), std::to_string(newestFirst[0]));
  ASSERT_TRUE(Eventually(
      [&] {
        return eval("const i = document.querySelector('.card-picture img');"
                    " return i.dataset.loaded === '1' && i.naturalWidth === 160 && i.naturalHeight === 120;") == true;
      },
      seconds(60)));
  EXPECT_LT(count(".card-picture img[data-loaded]"), 50) << "the tiles out of sight wait for their thumbnails";

  page.Eval("document.getElementById('card-more').click()");
  ASSERT_TRUE(Eventually([&] { return count(".card-picture") == static_cast<int>(newestFirst.size()); }, seconds(60)));
  EXPECT_EQ(page.Eval("document.getElementById('card-more').hidden"), true);
  EXPECT_EQ(eval("return document.querySelector('.card-picture[data-handle=\"" + std::to_string(locked) +
                 "\"] .delete').disabled;"),
            true);

  page.Eval("document.querySelector('.card-picture .download').click()");
  const std::string name = camera->Object(newestFirst[0])->info.filename;
  ASSERT_TRUE(Eventually([&] { return page.Eval("document.getElementById('card-message').textContent") ==
                                      "Saved " + name + " in the download folder"; },
                         seconds(60)))
      << page.Eval("document.getElementById('card-error').textContent");
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder() + "/" + name));

  page.Eval("document.querySelector('.card-picture .delete').click()");
  EXPECT_EQ(count(".card-picture .confirm-delete"), 1);
  EXPECT_TRUE(camera->Object(newestFirst[0]).has_value()) << "asked first";
  page.Eval("document.querySelector('.card-picture .confirm-delete').click()");
  ASSERT_TRUE(Eventually([&] { return !camera->Object(newestFirst[0]).has_value(); }, seconds(60)));
  EXPECT_TRUE(Eventually([&] { return count(".card-picture") == static_cast<int>(newestFirst.size()) - 1; },
                         seconds(30)));
  EXPECT_EQ(eval("return document.querySelector('.card-picture').dataset.handle;"), std::to_string(newestFirst[1]));
}

}  // namespace
}  // namespace lumacord::test
