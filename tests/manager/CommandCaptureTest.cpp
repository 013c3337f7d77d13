// Capture on one camera and on all, waiting for every device, the captured
// objects, downloads on request and automatic downloads.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandFixture.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class CommandCaptureTest : public CommandTest {
 protected:
  // Connects a test-backend camera whose transactions then wait at a gate.
  std::string ConnectHeld(const std::string& name, std::shared_ptr<Gate>* gate) {
    auto device = m_backend->Add(name);
    EXPECT_EQ(m_manager->Connect(30000), 0);
    *gate = NewGate();
    device->transactGate = *gate;
    return device->deviceId;
  }

  // Turns automatic download on into a new folder, the next capture named
  // `baseName` there; nothing is queued for the host and no callback
  // recorded afterwards. The folder.
  std::string DownloadNextCaptureAs(const std::string& id, const std::string& baseName) {
    const std::string folder = NewFolder(baseName);
    EXPECT_EQ(m_manager->SetAutoDownload(id.c_str(), folder.c_str(), 0), 1);
    EXPECT_EQ(m_manager->SetDownloadFileType(id.c_str(), 0), 1);
    Camera(id)->SetNextCaptureBaseName(baseName);
    Drain();
    callbacks::Clear();
    return folder;
  }

  // Captures on `id` and pumps until its add-item callback has run.
  std::string CaptureAndCollect(const std::string& id) {
    const size_t before = callbacks::Count("A:add");
    EXPECT_EQ(m_manager->TakePicture(id.c_str()), 1);
    EXPECT_TRUE(PumpUntil([&] { return callbacks::Count("A:add") > before; }));
    const auto calls = callbacks::Calls();
    return calls.empty() ? std::string() : calls.back().path;
  }
};

TEST_F(CommandCaptureTest, TakePictureReleasesEveryShutterAndWaitsOnlyForTheNamedCamera) {
  const std::string named = Connect();
  std::shared_ptr<Gate> gate;
  const std::string held = ConnectHeld("held", &gate);
  ASSERT_TRUE(CompletionSet(held));

  // The held camera's capture cannot finish, yet the call returns with the
  // named camera's outcome.
  EXPECT_EQ(m_manager->TakePicture(named.c_str()), 1);
  EXPECT_TRUE(Traced(*Camera(named), ptp::PTP_OC_CAPTURE_IN_MEDIA));
  ASSERT_TRUE(PumpUntil([&] { return gate->Reached(); }));
  // Only the named device's completion event was reset.
  EXPECT_TRUE(CompletionSet(held));
  gate->Open();
  // Its new object is collected and announced before the next capture.
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:add") == 1; }));

  Camera(named)->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x2002);
  EXPECT_EQ(m_manager->TakePicture(named.c_str()), 0);
  EXPECT_EQ(Device(named)->GetErrorCode(), CameraCommandErrorCode(CMD_TAKE_PICTURE));

  // Named the other way round: the simulated camera fails, the named one not.
  Camera(named)->ClearTrace();
  Camera(named)->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x2002);
  EXPECT_EQ(m_manager->TakePicture(held.c_str()), 1);
  ASSERT_TRUE(PumpUntil([&] { return Traced(*Camera(named), ptp::PTP_OC_CAPTURE_IN_MEDIA); }));
}

TEST_F(CommandCaptureTest, TakePictureOnAllCamerasNeedsEveryOneToSucceed) {
  const std::string a = Connect();
  const std::string b = Connect("VARKO W 9");
  EXPECT_EQ(m_manager->TakePicture(DWORD{30000}), 1);
  EXPECT_TRUE(Traced(*Camera(a), ptp::PTP_OC_CAPTURE_IN_MEDIA));
  EXPECT_TRUE(Traced(*Camera(b), ptp::PTP_OC_CAPTURE_IN_MEDIA));
  // Their new objects are collected and announced before the next captures.
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:add") == 2; }));

  Camera(b)->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x2002);
  EXPECT_EQ(m_manager->TakePicture(DWORD{30000}), 0);
  Camera(a)->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x2002);
  Camera(b)->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x2002);
  EXPECT_EQ(m_manager->TakePicture(DWORD{30000}), 0);
  EXPECT_EQ(m_manager->TakePicture(DWORD{30000}), 1);
}

// A capture still running holds its error code, so a wait that ends before
// it does counts the device as failed; a later wait sees it succeed.
TEST_F(CommandCaptureTest, WaitForAllDeviceJudgesARunningCaptureAsFailed) {
  std::shared_ptr<Gate> gate;
  const std::string held = ConnectHeld("held", &gate);
  Manager().ResetEventForAllDevice();
  Manager().PostAllDeviceMessage(CMD_TAKE_PICTURE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return gate->Reached(); }));
  EXPECT_EQ(Manager().WaitForAllDevice(0), 0);
  EXPECT_FALSE(CompletionSet(held));
  gate->Open();
  // Its post was waited for already; now the completion event serves.
  EXPECT_EQ(Manager().WaitForAllDevice(INFINITE), 1);
  EXPECT_TRUE(CompletionSet(held));

  // A round waited for in time.
  Manager().ResetEventForAllDevice();
  Manager().PostAllDeviceMessage(CMD_TAKE_PICTURE, 0, 0);
  EXPECT_EQ(Manager().WaitForAllDevice(30000), 1);
  EXPECT_EQ(Manager().WaitForAllDevice(0), 1);
}

TEST_F(CommandCaptureTest, CapturedObjectsAndDownloadsOnRequest) {
  const std::string id = Connect();
  auto camera = Camera(id);
  ASSERT_EQ(m_manager->SetDownloadFileType(id.c_str(), 0), 1);
  camera->SetNextCaptureBaseName("PICK_0001");
  CaptureAndCollect(id);
  CDWordArray handles;
  handles.Add(0xDEAD);
  ASSERT_EQ(m_manager->GetRegistHandles(id.c_str(), &handles), 1);
  ASSERT_EQ(handles.GetSize(), 1);
  const DWORD captured = handles[0];
  EXPECT_EQ(captured, camera->ObjectHandles().back());

  // A folder that does not exist: nothing reaches the device thread.
  const std::string missing = NewFolder("gone") + "/not-there";
  camera->ClearTrace();
  EXPECT_EQ(m_manager->DownloadLatestImageItem(id.c_str(), missing.c_str(), 0), 0);
  EXPECT_TRUE(CompletionSet(id));
  EXPECT_EQ(m_manager->DownloadSelectImageItem(id.c_str(), missing.c_str(), captured, 0), 0);
  EXPECT_EQ(m_manager->DownloadLatestImageItem(id.c_str(), "", 0), 0);
  EXPECT_EQ(m_manager->DownloadLatestImageItem(id.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(camera->Trace().empty());
  // The selected download had stored its handle and reset the event by then.
  EXPECT_EQ(Device(id)->GetDownloadObjectHandle(), captured);
  EXPECT_FALSE(CompletionSet(id));

  const std::string latest = NewFolder("latest");
  EXPECT_EQ(m_manager->DownloadLatestImageItem(id.c_str(), latest.c_str(), 0), 1);
  ASSERT_EQ(FilesIn(latest), std::vector<std::string>{"PICK_0001.JPG"});
  EXPECT_GT(std::filesystem::file_size(latest + "/PICK_0001.JPG"), 0u);

  const std::string selected = NewFolder("selected");
  EXPECT_EQ(m_manager->DownloadSelectImageItem(id.c_str(), selected.c_str(), captured, 1), 1);
  EXPECT_EQ(FilesIn(selected), std::vector<std::string>{"PICK_0001.JPG"});
  const auto left = camera->ObjectHandles();
  EXPECT_EQ(std::find(left.begin(), left.end(), captured), left.end()) << "not deleted on the camera";
  EXPECT_EQ(m_manager->DownloadSelectImageItem(id.c_str(), selected.c_str(), captured, 0), 0);
}

TEST_F(CommandCaptureTest, AutomaticDownloadNamingAndSwitchingOff) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const std::string folder = NewFolder("auto");
  EXPECT_EQ(m_manager->SetAutoDownload(id.c_str(), folder.c_str(), 0), 1);
  EXPECT_EQ(m_manager->SetDownloadFileType(id.c_str(), 0), 1);
  camera->SetNextCaptureBaseName("HOST_0001");
  EXPECT_EQ(CaptureAndCollect(id), folder + "/HOST_0001.JPG");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"HOST_0001.JPG"});

  // Named by the time instead.
  EXPECT_EQ(m_manager->SetDownloadFileType(id.c_str(), 1), 1);
  camera->SetNextCaptureBaseName("HOST_0002");
  const std::string timed = CaptureAndCollect(id);
  ASSERT_EQ(FilesIn(folder).size(), 2u);
  EXPECT_EQ(timed.find("HOST_0002"), std::string::npos) << timed;
  EXPECT_TRUE(std::filesystem::exists(timed)) << timed;

  // Switched off (whatever the argument): the next capture is not downloaded.
  EXPECT_EQ(m_manager->ChangeAutoDownloadMode(id.c_str(), 1), 1);
  EXPECT_EQ(CaptureAndCollect(id), timed);
  EXPECT_EQ(FilesIn(folder).size(), 2u);

  // A folder the device refuses still gives 1.
  EXPECT_EQ(m_manager->SetAutoDownload(id.c_str(), (folder + "/missing").c_str(), 0), 1);
}

// A RAW+JPEG shot downloaded automatically: the camera announces two
// objects, and each callback names its own file, each file once.
TEST_F(CommandCaptureTest, EachFileOfARawPlusJpegShotIsAnnouncedUnderItsOwnName) {
  const std::string id = Connect();
  const std::string folder = DownloadNextCaptureAs(id, "PAIR_0001");
  Camera(id)->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  ASSERT_EQ(m_manager->TakePicture(id.c_str()), 1);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:add") >= 2; }));
  Drain();
  std::vector<std::string> named;
  for (const CallbackCall& call : callbacks::Calls()) named.push_back(call.path);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{folder + "/PAIR_0001.JPG", folder + "/PAIR_0001.NEF"}));
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"PAIR_0001.JPG", "PAIR_0001.NEF"}));
}

// A picture downloaded just before DisConnect still reaches the add-item
// callback: its notice waits in the host's queue, and DisConnect dispatches
// while it waits for the thread, which is still in the map.
TEST_F(CommandCaptureTest, APictureDownloadedJustBeforeDisConnectIsAnnounced) {
  const std::string id = Connect();
  const std::string folder = DownloadNextCaptureAs(id, "LAST_0001");
  ASSERT_EQ(m_manager->TakePicture(id.c_str()), 1);
  // Not pumped: the device posts its notice once the file is in the folder.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_ALLINPUT), WAIT_OBJECT_0);
  ASSERT_EQ(FilesIn(folder), std::vector<std::string>{"LAST_0001.JPG"});
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 1);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:add", id, folder + "/LAST_0001.JPG"}}));
}

// The same when the notice is the last thing the thread did before it ended
// (here on its own, so the wait finds the thread ended before it looks at
// the queue): the notice is still dispatched before DisConnect returns.
TEST_F(CommandCaptureTest, ThePictureOfAThreadThatEndedIsAnnouncedByDisConnect) {
  const std::string id = Connect();
  const std::string folder = DownloadNextCaptureAs(id, "LAST_0002");
  CameraDevice* device = Device(id);
  ASSERT_NE(device, nullptr);
  HANDLE thread = platform::RetainHandle(device->m_hThread);
  const DWORD threadId = device->m_nThreadID;
  ASSERT_EQ(m_manager->TakePicture(id.c_str()), 1);
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_ALLINPUT), WAIT_OBJECT_0);
  ASSERT_TRUE(PostThreadMessageA(threadId, WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 1);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:add", id, folder + "/LAST_0002.JPG"}}));
}

}  // namespace
}  // namespace lumacord::test
