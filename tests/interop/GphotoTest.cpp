// gphoto2, an independent PTP/IP initiator, against lumacord-camsim: the
// summary, the file list, downloading every file byte for byte (a large one
// in partial reads), a capture with its download, and deleting everything.
// Each run gets a fresh HOME, so that gphoto2's settings start anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Camsim.h"
#include "Client.h"
#include "sim/Content.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty vector rather than an error, so a missing
// download shows up as a difference in the comparison that follows.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PtpipGphoto : public ::testing::Test {
 protected:
  // A skip, or a failed assertion here, keeps the test body from running, so the bodies can use
  // camsim_ without a null check.
  void SetUp() override {
    if (!Installed("gphoto2")) GTEST_SKIP() << "gphoto2 is not installed (scripts/install-deps installs it)";
    // A generic camera to gphoto2: no vendor extension it knows. Busy and
    // capture times stay far below its fixed 2.5 s waits.
    camsim_ = std::make_unique<Camsim>(std::vector<std::string>{
        "--verbose", "--vendor-extension-id", "0", "--vendor-extension-desc", "", "--serial-number", "SIM-7",
        "--device-version", "V3.21", "--image-size", "320x240", "--busy-after-capture", "0,100", "--object",
        "kind=raw,storage=1,size=3M,name=BIG.NEF"});
    ASSERT_TRUE(camsim_->Serving()) << camsim_->Output();
  }
  // Runs gphoto2 once, with the connection options ahead of the caller's own. The address carries
  // a command port and an event port; camsim serves both connections on one, so the same number
  // appears twice.
  ChildResult Gphoto(std::vector<std::string> args) {
    ChildOptions options;
    const std::string port = "ptpip:127.0.0.1:" + std::to_string(camsim_->Port()) + ":" + std::to_string(camsim_->Port());
    options.args = {"gphoto2", "--port", port, "--camera", "PTP/IP Camera"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.environment.push_back("HOME=" + home_.Path());
    // gphoto2 saves downloads in its working folder, which is where the tests look for them.
    options.folder = work_.Path();
    return RunChild(options, 60s);
  }
  // Reads the files through a session of its own, which ends when the client goes out of scope at
  // the return; no test holds one while gphoto2 runs. The check is EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  std::map<std::string, std::vector<uint8_t>> CameraFiles() {
    Client client(camsim_->Port());
    EXPECT_TRUE(client.Connected());
    return client.Files();
  }

  // Members are destroyed in reverse order, so the camsim goes before the folders.
  ScratchFolder home_{"gphoto-home"};
  ScratchFolder work_{"gphoto-files"};
  std::unique_ptr<Camsim> camsim_;
};

TEST_F(PtpipGphoto, SummaryShowsTheCamerasDeviceInfoAndStorage) {
  const ChildResult run = Gphoto({"--summary"});
  ASSERT_EQ(0, run.exitCode) << run.out;
  // The version and serial number are those SetUp passed to camsim; a match shows they travelled
  // through DeviceInfo to gphoto2's output.
  for (const char* expected : {"Manufacturer: VARKO", "Model: VARKO P5313", "Version: V3.21", "Serial Number: SIM-7",
                               "store_00010001", "store_00020001", "StorageDescription: SD CARD",
                               "Battery Level(0x5001)"}) {
    EXPECT_NE(std::string::npos, run.out.find(expected)) << expected << "\n" << run.out;
  }
}

TEST_F(PtpipGphoto, ListFilesShowsEveryObject) {
  const std::map<std::string, std::vector<uint8_t>> files = CameraFiles();
  // Two sample pictures on each of two cards, and BIG.NEF from SetUp: 2 + 2 + 1 = 5. BIG.NEF is on
  // storage 1, hence 3 files in the first folder below and 2 in the second.
  ASSERT_EQ(5u, files.size());
  const ChildResult run = Gphoto({"--list-files"});
  ASSERT_EQ(0, run.exitCode) << run.out;
  for (const auto& [name, bytes] : files) EXPECT_NE(std::string::npos, run.out.find(name)) << name << "\n" << run.out;
  EXPECT_NE(std::string::npos, run.out.find("There are 3 files in folder '/store_00010001/DCIM/100VARKO'")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("There are 2 files in folder '/store_00020001/DCIM/100VARKO'")) << run.out;
}

TEST_F(PtpipGphoto, GetAllFilesDownloadsEveryObjectByteForByte) {
  const std::map<std::string, std::vector<uint8_t>> files = CameraFiles();
  const ChildResult run = Gphoto({"--get-all-files", "--force-overwrite"});
  ASSERT_EQ(0, run.exitCode) << run.out;
  // The loop shows that each downloaded file is on the camera with the same bytes; the equal count
  // after it shows that none was left out.
  size_t downloaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work_.Path())) {
    ++downloaded;
    const std::string name = entry.path().filename().string();
    // Must stop the test on failure: files.at() below throws for an unknown name.
    ASSERT_TRUE(files.count(name)) << "not on the camera: " << name;
    EXPECT_TRUE(FileBytes(entry.path()) == files.at(name)) << name << " differs from the camera's object";
  }
  EXPECT_EQ(files.size(), downloaded);
  // The large object went in partial reads.
  EXPECT_NE(std::string::npos, camsim_->Output().find("GetPartialObject")) << camsim_->Output();
}

TEST_F(PtpipGphoto, CaptureImageAndDownload) {
  const size_t before = CameraFiles().size();
  const ChildResult run = Gphoto({"--capture-image-and-download", "--force-overwrite"});
  ASSERT_EQ(0, run.exitCode) << run.out;
  // Its exit status does not tell a failed capture: the output and the file do.
  EXPECT_NE(std::string::npos, run.out.find("New file is in location /store_00010001/")) << run.out;
  const size_t saving = run.out.find("Saving file as ");
  ASSERT_NE(std::string::npos, saving) << run.out;
  // "Saving file as " is 15 characters long, and the name runs from there to the end of the line.
  // With the text found at 100 and the newline at 127, the name starts at 115 and has 127 - 100 -
  // 15 = 12 characters, as DSC_0001.JPG has.
  const std::string name = run.out.substr(saving + 15, run.out.find('\n', saving) - saving - 15);
  const std::vector<uint8_t> picture = FileBytes(std::filesystem::path(work_.Path()) / name);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(sim::DecodeJpeg(picture.data(), picture.size(), &width, &height)) << name;
  // The size SetUp gave as --image-size, so the file is a picture camsim took with those settings.
  EXPECT_EQ(320u, width);
  EXPECT_EQ(240u, height);
  EXPECT_EQ(before, CameraFiles().size()) << "downloaded and then deleted on the camera";
  // 0x4002 is PTP's ObjectAdded event, by which the camera announces the new picture.
  EXPECT_NE(std::string::npos, camsim_->Output().find("event 0x4002")) << camsim_->Output();
}

TEST_F(PtpipGphoto, DeleteAllFilesEmptiesTheCamera) {
  // Without files to begin with, the empty camera at the end would prove nothing.
  ASSERT_FALSE(CameraFiles().empty());
  // The files lie in folders below the stores, so the deletion has to recurse to reach them.
  const ChildResult run = Gphoto({"--delete-all-files", "--recurse"});
  ASSERT_EQ(0, run.exitCode) << run.out;
  EXPECT_TRUE(CameraFiles().empty()) << run.out;
}

}  // namespace
}  // namespace lumacord::interop
