// Claiming a camera's interface: a kernel driver that holds it is detached
// for the session and bound again after; a driver that cannot be detached,
// and another program that holds the camera, are named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UsbFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test::usb {
namespace {

using transport::TransportStatus;

// Another process that keeps a file open until it is ended.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only raw system calls between fork and the end: the parent has
      // other threads (and umockdev's wrappers take locks).
      close(ready[0]);
      const long fd = syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY);
      const char ok = fd >= 0 ? 1 : 0;
      syscall(SYS_write, ready[1], &ok, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    opened_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Opened() const { return opened_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

TEST_F(UsbTest, AKernelDriverIsDetachedForTheSessionAndBoundAgainAfter) {
  EmulatedCameraOptions options;
  options.kernelDriver = "stillcam";
  EmulatedCamera& camera = NewCamera("VARKO P5313", options);
  const std::string id = PlugIn(camera);
  EXPECT_EQ("VARKO P5313", backend_->Describe(id)->model) << "DeviceInfo was read";
  EXPECT_EQ("stillcam", camera.BoundKernelDriver()) << "bound again after the listing";

  auto transport = Open(id);
  ASSERT_TRUE(transport);
  EXPECT_EQ("", camera.BoundKernelDriver());
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok,
            transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  transport->Close();
  EXPECT_EQ("stillcam", camera.BoundKernelDriver());
  const EmulatorStats stats = camera.Stats();
  EXPECT_EQ(2, stats.kernelDriverDetaches);
  EXPECT_EQ(2, stats.kernelDriverReattaches);
  EXPECT_TRUE(backend_->CameraProblem(id).empty());
}

TEST_F(UsbTest, AKernelDriverThatCannotBeDetachedIsNamed) {
  EmulatedCameraOptions options;
  options.kernelDriver = "stillcam";
  options.kernelDriverDetachable = false;
  EmulatedCamera& camera = NewCamera("VARKO P5313", options);
  const std::string id = PlugIn(camera);
  const std::string expected = "the camera's interface is held by the kernel driver \"stillcam\", which could not "
                               "be detached";
  EXPECT_EQ(0u, backend_->CameraProblem(id).find(expected)) << backend_->CameraProblem(id);

  auto transport = backend_->Connect(id);
  ASSERT_TRUE(transport);
  EXPECT_EQ(TransportStatus::IoError, transport->OpenSession());
  EXPECT_EQ(0u, backend_->CameraProblem(id).find(expected)) << backend_->CameraProblem(id);
  EXPECT_EQ(0, camera.Stats().claims);
}

TEST_F(UsbTest, AnotherProgramHoldingTheCameraIsNamed) {
  EmulatedCamera& camera = NewCamera();
  camera.SetClaimedByAnotherProgram(true);
  // Plugged in before the backend starts, so that the other program has
  // the device open when the backend first looks.
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  Holder other(UsbTestBed::Get().RootDir() + camera.NodePath());
  ASSERT_TRUE(other.Opened());
  backend_->Refresh();
  ASSERT_EQ(1u, backend_->Enumerate().size());
  const std::string id = backend_->Enumerate().front().deviceId;
  const std::string problem = backend_->CameraProblem(id);
  EXPECT_EQ(0u, problem.find("the camera is in use by another program: ")) << problem;
  EXPECT_NE(std::string::npos, problem.find("(pid " + std::to_string(other.Pid()) + ")")) << problem;

  auto transport = backend_->Connect(id);
  ASSERT_TRUE(transport);
  EXPECT_EQ(TransportStatus::IoError, transport->OpenSession());
  EXPECT_NE(std::string::npos, backend_->CameraProblem(id).find("(pid " + std::to_string(other.Pid()) + ")"));
}

}  // namespace
}  // namespace lumacord::test::usb
