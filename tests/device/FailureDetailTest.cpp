// Why a command failed, beside its error code: the camera's response code
// to the failing transaction, a transaction without an answer, the system
// error of a failing step on the download file, or none of them; read on
// the device once the command has completed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CaptureFixture.h"
#include "lumacord/models/W8.h"
#include "lumacord/platform/File.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;

struct Detail {
  DWORD errorCode;
  int failure;
  WORD responseCode;
  int systemError;
  bool operator==(const Detail&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Detail& d) {
  return out << "{error 0x" << std::hex << d.errorCode << ", failure " << std::dec << d.failure << ", response 0x"
             << std::hex << d.responseCode << ", errno " << std::dec << d.systemError << "}";
}

Detail DetailOf(CameraDevice* device) {
  return {device->GetErrorCode(), device->GetLastFailure(), device->GetLastResponseCode(),
          device->GetLastSystemError()};
}

// Fails every step of one kind on the files below a folder with an errno,
// for as long as it lives.
class FileRefusal {
 public:
  FileRefusal(platform::FileStep step, int systemError, std::string folder)
      : m_previous(platform::SetFileObserver(
            [step, systemError, folder = std::move(folder)](platform::FileStep seen, const char* path) {
              return seen == step && std::string(path).rfind(folder, 0) == 0 ? systemError : 0;
            })) {}
  ~FileRefusal() { platform::SetFileObserver(m_previous); }

 private:
  platform::FileObserver m_previous;
};

class FailureDetailTest : public CaptureTest {
 protected:
  // A connected W8 (a model with the wireless abilities) on a wireless camera.
  CameraDevice* ConnectedWirelessCamera(std::shared_ptr<sim::Camera>& camera) {
    camera = PlugCamera("VARKO W 8");
    auto* device = StartDeviceOf<DeviceThreadRunner<W8>>(m_deviceId);
    EXPECT_EQ(RunCommand(device, CMD_CONNECT), 0u);
    return device;
  }
  DWORD Download(CameraDevice* device, DWORD handle, int deleteAfter) {
    device->SetDownloadObjectHandle(handle);
    return RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, deleteAfter);
  }
};

// A download whose file cannot be made, written or made durable reports the
// system's error, not the camera's: the camera keeps its copy.
TEST_F(FailureDetailTest, AFailingFileStepReportsTheSystemError) {
  struct Case {
    const char* what;
    platform::FileStep step;
    int systemError;
    int deleteAfter;
  };
  const std::vector<Case> cases = {
      {"a read-only folder", platform::FileStep::Create, EROFS, 0},
      {"a full disk", platform::FileStep::Write, ENOSPC, 0},
      {"a failing storage, before the camera's copy is deleted", platform::FileStep::Sync, EIO, 1},
  };
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t handle = camera->AddObject(Spec("FULL.JPG"));
    {
      FileRefusal refusal(c.step, c.systemError, m_dir);
      EXPECT_EQ(Download(device, handle, c.deleteAfter), 0x10006u);
    }
    EXPECT_EQ(DetailOf(device), (Detail{0x10006, CAMERA_FAILURE_FILE, 0, c.systemError}));
    EXPECT_TRUE(camera->Object(handle).has_value());
    for (const std::string& name : Entries(m_dir)) fs::remove(m_dir + name);
  }
  // Without an injection: the folder went away after it was chosen.
  const uint32_t handle = camera->AddObject(Spec("GONE.JPG"));
  fs::remove_all(m_dir);
  EXPECT_EQ(Download(device, handle, 0), 0x10006u);
  EXPECT_EQ(DetailOf(device), (Detail{0x10006, CAMERA_FAILURE_FILE, 0, ENOENT}));
}

// The camera's answer to the transaction that failed stands beside the
// command's error code; a transaction without an answer has none.
TEST_F(FailureDetailTest, TheCamerasAnswerOrItsAbsenceIsReported) {
  struct Case {
    const char* what;
    std::function<void(sim::Camera&)> inject;
    WPARAM command;
    LPARAM lParam;
    Detail detail;
  };
  const std::vector<Case> cases = {
      {"a busy camera refuses the capture",
       [](sim::Camera& c) { c.ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::DeviceBusy); }, CMD_TAKE_PICTURE,
       0, {0x10000, CAMERA_FAILURE_RESPONSE, ptp::rc::DeviceBusy, 0}},
      {"a camera that stays busy after live view starts",
       [](sim::Camera& c) { c.ForceResponse(ptp::PTP_OC_DEVICE_READY, ptp::rc::DeviceBusy, sim::Repeat::Always); },
       CMD_LIVE_VIEW, 1, {0x10002, CAMERA_FAILURE_RESPONSE, ptp::rc::DeviceBusy, 0}},
      {"the link breaks while a property is read",
       [](sim::Camera& c) { c.FailTransport(ptp::oc::GetDevicePropValue); }, CMD_GET_EXPOSURE_INFO, 0,
       {0x10008, CAMERA_FAILURE_NO_RESPONSE, 0, 0}},
      // The ISO read that the camera refuses, and that the exposure record
      // takes from ExposureIndex instead, is not what failed.
      {"the storage list breaks after a refused read was recovered from",
       [](sim::Camera& c) { c.FailTransport(ptp::oc::GetStorageIDs); }, CMD_GET_EXPOSURE_INFO, 0,
       {0x10008, CAMERA_FAILURE_NO_RESPONSE, 0, 0}},
      // Steps that run after the failing one do not replace it ...
      {"the first card's information is refused, the second's read",
       [](sim::Camera& c) { c.ForceResponse(ptp::oc::GetStorageInfo, ptp::rc::GeneralError); }, CMD_GET_STORAGE_INFO,
       0, {0x1000A, CAMERA_FAILURE_RESPONSE, ptp::rc::GeneralError, 0}},
      {"the slot read is refused, the storage refresh after it succeeds",
       [](sim::Camera& c) { c.ForceResponse(ptp::oc::GetDevicePropValue, ptp::rc::GeneralError); },
       CMD_GET_EXPOSURES_REMAINING, 0, {0x10009, CAMERA_FAILURE_RESPONSE, ptp::rc::GeneralError, 0}},
      // ... unless the error code is theirs.
      {"the slot read is refused, then the storage refresh breaks",
       [](sim::Camera& c) {
         c.ForceResponse(ptp::oc::GetDevicePropValue, ptp::rc::GeneralError);
         c.FailTransport(ptp::oc::GetStorageIDs);
       },
       CMD_GET_EXPOSURES_REMAINING, 0, {0x1000A, CAMERA_FAILURE_NO_RESPONSE, 0, 0}},
  };
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera->ClearFaults();
    c.inject(*camera);
    EXPECT_EQ(RunCommand(device, c.command, c.lParam), c.detail.errorCode);
    EXPECT_EQ(DetailOf(device), c.detail);
  }
  camera->ClearFaults();
  // A command that succeeds reports nothing.
  EXPECT_EQ(RunCommand(device, CMD_GET_EXPOSURE_INFO), 0u);
  EXPECT_EQ(DetailOf(device), (Detail{0, CAMERA_FAILURE_NONE, 0, 0}));
}

TEST_F(FailureDetailTest, AWrongWirelessPasswordIsTheCamerasAccessDenied) {
  std::shared_ptr<sim::Camera> camera;
  CameraDevice* device = ConnectedWirelessCamera(camera);
  camera->SetWirelessPassword("right");
  char wrong[] = "wrong";
  device->SetWsPassword(wrong);
  EXPECT_EQ(RunCommand(device, CMD_WS_AUTHENTICATE), 0x1F09Fu);
  EXPECT_EQ(DetailOf(device), (Detail{0x1F09F, CAMERA_FAILURE_RESPONSE, ptp::rc::AccessDenied, 0}));
  char right[] = "right";
  device->SetWsPassword(right);
  EXPECT_EQ(RunCommand(device, CMD_WS_AUTHENTICATE), 0u);
  EXPECT_EQ(DetailOf(device), (Detail{0, CAMERA_FAILURE_NONE, 0, 0}));
}

// Finding nothing new is a failure of the collection's own: no exchange
// failed, although the camera refused a property read on the way (a model
// without the active-slot property).
TEST_F(FailureDetailTest, NothingNewIsNoFailingStep) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera, "VARKO P3480");
  EXPECT_EQ(RunCommand(device, CMD_GET_CAPTURED_IMAGES, 0), 0x10003u);
  EXPECT_EQ(DetailOf(device), (Detail{0x10003, CAMERA_FAILURE_NONE, 0, 0}));
  ASSERT_FALSE(TraceOf(*camera, ptp::oc::GetDevicePropValue).empty());
  EXPECT_NE(TraceOf(*camera, ptp::oc::GetDevicePropValue).back().responseCode, ptp::rc::OK);
}

// An object-added command fails with its collection's code, and with its
// collection's detail: the automatic download that follows a collection
// that found nothing new is attempted, and its own failure is not named.
TEST_F(FailureDetailTest, AnObjectAddedCommandReportsItsCollection) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  device->SetAutoDownload(m_dir.c_str(), 0);
  device->SetList({camera->AddObject(Spec("WAITING.JPG"))});
  camera->ClearTrace();
  camera->FailTransport(ptp::oc::GetObjectInfo);
  EXPECT_EQ(RunCommand(device, CMD_OBJECT_ADDED, 0), 0x10003u);
  EXPECT_EQ(DetailOf(device), (Detail{0x10003, CAMERA_FAILURE_NONE, 0, 0}));
  const auto reads = TraceOf(*camera, ptp::oc::GetObjectInfo);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].outcome, sim::Outcome::TransportFailure);
}

// The event sink's notices leave the detail of the command before them, as
// they leave its error code.
TEST_F(FailureDetailTest, ASinkNoticeLeavesTheCommandsDetail) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::StoreFull);
  EXPECT_EQ(RunCommand(device, CMD_TAKE_PICTURE), 0x10000u);
  camera->FailTransport(ptp::PTP_OC_GET_EVENT_LIST, sim::Repeat::Always);
  camera->RaiseEvent(ptp::Event{ptp::ec::ObjectAdded, {0x1234}});
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
  EXPECT_EQ(DetailOf(device), (Detail{0x10000, CAMERA_FAILURE_RESPONSE, ptp::rc::StoreFull, 0}));
}

}  // namespace
}  // namespace lumacord::test
