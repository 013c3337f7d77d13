// Downloads against the simulated camera: the download folder, file naming,
// the chunked transfer, what a failure leaves behind, files that already
// exist, hostile camera file names, automatic download and the polling of
// camera memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CaptureFixture.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;
namespace ec = ptp::ec;

constexpr DWORD kChunk = 0xF00000;

bool IsTimestampName(const std::string& name) {
  if (name.size() != 18 || name[8] != '_') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// Records every sync the library makes while it lives: the path, the
// number of the camera's next transaction at that moment (a sync made
// before a transaction of the camera has a number no greater than its
// sequence), and whether `watched` existed then. Fails the syncs of
// `failing`. What it records is shared with the observer, which a device
// thread may still be running when the recorder ends.
class SyncRecorder {
 public:
  struct Sync {
    std::string path;
    uint64_t beforeSequence;
    bool watchedExisted;
  };
  SyncRecorder(std::shared_ptr<sim::Camera> camera, std::string watched, std::string failing = "")
      : m_state(std::make_shared<State>()) {
    m_state->camera = std::move(camera);
    m_state->watched = std::move(watched);
    m_state->failing = std::move(failing);
    m_previous = platform::SetFileObserver([state = m_state](platform::FileStep step, const char* path) {
      if (step != platform::FileStep::Sync) return 0;
      std::lock_guard<std::mutex> guard(state->lock);
      state->syncs.push_back({path, state->camera->NextSequence(), fs::exists(state->watched)});
      return path == state->failing ? EIO : 0;
    });
  }
  ~SyncRecorder() { platform::SetFileObserver(m_previous); }
  std::vector<Sync> Syncs() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->syncs;
  }

 private:
  struct State {
    std::shared_ptr<sim::Camera> camera;
    std::string watched;
    std::string failing;
    std::mutex lock;
    std::vector<Sync> syncs;
  };
  std::shared_ptr<State> m_state;
  platform::FileObserver m_previous;
};

TEST_F(CaptureTest, OutputFolderEndsInASeparator) {
  CaptureDevice* device = StartCaptureDevice("sim:port99");
  WriteFile(m_root + "/plain-file", "x");
  const std::string noSlash = m_dir.substr(0, m_dir.size() - 1);
  const std::string plainFile = m_root + "/plain-file";
  struct Case {
    const char* what;
    const char* path;
    int result;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"with a separator", m_dir.c_str(), 1, m_dir},
      {"without one", noSlash.c_str(), 1, m_dir},
      {"the root", "/", 1, "/"},
      {"empty", "", 0, ""},
      {"null", nullptr, 0, ""},
      {"missing", "/no/such/folder/", 0, ""},
      {"a file", plainFile.c_str(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(device->SetOutputDir(m_root.c_str()), 1);  // a folder stored before
    EXPECT_EQ(device->SetOutputDir(c.path), c.result);
    EXPECT_EQ(std::string(device->OutputDir()), c.stored);
  }
}

// Sets the process's local time zone (TZ) and restores it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) m_previous = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_previous) {
      setenv("TZ", m_previous->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_previous;
};

// The name is the platform clock's UTC time to the millisecond. The local
// zone is nine hours ahead, where the instant falls on the next day.
TEST_F(CaptureTest, TemporaryNameIsTheUtcTime) {
  const ScopedTimeZone zone("LCT-9");
  const std::chrono::system_clock::time_point instant(std::chrono::milliseconds(1709669229042));
  const platform::ScopedWallClock clock([instant] { return instant; });  // 2024-03-05 20:07:09.042 UTC
  CaptureDevice* device = StartCaptureDevice("sim:port99");
  CString name;
  device->RunOnDeviceThread([&] { name = device->GetTempFileNameA(); });
  EXPECT_STREQ(name, "20240305_200709042");
}

TEST_F(CaptureTest, DownloadWithTheCameraName) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t handle = camera->AddObject(Spec("DSC_0001.JPG"));
  device->SetList({handle});
  camera->ClearTrace();
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"DSC_0001.JPG"});
  EXPECT_EQ(ReadFile(m_dir + "DSC_0001.JPG"), ObjectData(*camera, handle));
  EXPECT_EQ(std::string(device->GetLatestDownloadFilePath()), m_dir + "DSC_0001.JPG");
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_TRUE(TraceOf(*camera, ptp::oc::DeleteObject).empty());
}

TEST_F(CaptureTest, DownloadNamedByTheTimeAndDeletedAfterwards) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  device->SetDownloadFileType(1);
  const uint32_t handle = camera->AddObject(Spec("DSC_0002.JPG", ptp::fmt::Undefined));
  const std::vector<uint8_t> data = ObjectData(*camera, handle);
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 1), 0u);
  const auto entries = Entries(m_dir);
  ASSERT_EQ(entries.size(), 1u);
  const std::string& name = entries[0];
  ASSERT_EQ(name.size(), 22u);
  EXPECT_TRUE(IsTimestampName(name.substr(0, 18))) << name;
  EXPECT_EQ(name.substr(18), ".NEF");
  EXPECT_EQ(ReadFile(m_dir + name), data);
  EXPECT_FALSE(camera->Object(handle).has_value());
}

TEST_F(CaptureTest, ExtensionIsRemovedEverywhereFromTheCameraName) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t handle = camera->AddObject(Spec("A.JPGB.JPG", ptp::fmt::Tiff));
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"AB.TIF"});
}

TEST_F(CaptureTest, EmptyObjectGivesAnEmptyFile) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("EMPTY.JPG");
  spec.data = {};
  const uint32_t handle = camera->AddObject(spec);
  // The simulator fills an empty spec with content; size 0 comes from the info.
  camera->OverrideData(ptp::oc::GetObjectInfo, [&] {
    ptp::ObjectInfo info = camera->Object(handle)->info;
    info.objectCompressedSize = 0;
    ptp::ByteWriter writer;
    ptp::Encode(writer, info);
    return writer.Take();
  }());
  camera->ClearTrace();
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->DownloadImage(handle, 0), 1); });
  EXPECT_TRUE(TraceOf(*camera, ptp::oc::GetPartialObject).empty());
  ASSERT_EQ(Entries(m_dir), std::vector<std::string>{"EMPTY.JPG"});
  EXPECT_EQ(fs::file_size(m_dir + "EMPTY.JPG"), 0u);
}

TEST_F(CaptureTest, LargeObjectTravelsInChunks) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("BIG.JPG");
  spec.data.resize(kChunk + 1);
  for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = static_cast<uint8_t>(i * 31 + (i >> 16));
  const uint32_t handle = camera->AddObject(spec);
  camera->ClearTrace();
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  const auto requests = TraceOf(*camera, ptp::oc::GetPartialObject);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].params, (std::vector<uint32_t>{handle, 0, kChunk}));
  EXPECT_EQ(requests[1].params, (std::vector<uint32_t>{handle, kChunk, 1}));
  EXPECT_EQ(ReadFile(m_dir + "BIG.JPG"), spec.data);
}

// A host can follow a transfer: the object's size is known while its first
// chunk is still on the way, and nothing is reported once it has ended.
TEST_F(CaptureTest, TransferProgressIsReadableWhileTheObjectTravels) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("BIG.JPG");
  spec.data.assign(kChunk + 1, 0x5A);
  const uint32_t handle = camera->AddObject(spec);
  device->SetDownloadObjectHandle(handle);
  camera->StallNext(ptp::oc::GetPartialObject);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_DOWNLOAD_SELECTED_IMAGE, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(std::chrono::seconds(60)));
  ULONGLONG received = 1, total = 0;
  device->GetTransferProgress(&received, &total);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(total, static_cast<ULONGLONG>(kChunk) + 1);
  camera->ReleaseStall();
  ASSERT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetErrorCode(), 0u);
  device->GetTransferProgress(&received, &total);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(ReadFile(m_dir + "BIG.JPG"), spec.data);
}

// The camera sends the next chunk while the chunk before is written: the
// write of the first chunk is held until the second has been asked for.
TEST_F(CaptureTest, TheNextChunkTravelsWhileTheChunkBeforeIsWritten) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("TWO.JPG");
  spec.data.resize(2 * kChunk);
  for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = static_cast<uint8_t>(i * 7 + (i >> 20));
  const uint32_t handle = camera->AddObject(spec);
  device->SetDownloadObjectHandle(handle);
  std::mutex lock;
  std::condition_variable changed;
  bool writing = false, go = false;
  const std::string folder = m_dir;
  struct Restore {
    platform::FileObserver previous;
    ~Restore() { platform::SetFileObserver(previous); }
  } restore{platform::SetFileObserver([&](platform::FileStep step, const char* path) {
    if (step != platform::FileStep::Write || std::string(path).rfind(folder, 0) != 0) return 0;
    std::unique_lock<std::mutex> guard(lock);
    writing = true;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(60), [&] { return go; });
    return 0;
  })};
  camera->StallNext(ptp::oc::GetPartialObject);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_DOWNLOAD_SELECTED_IMAGE, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(std::chrono::seconds(60)));
  camera->StallNext(ptp::oc::GetPartialObject);  // the second chunk's request, once it comes
  camera->ReleaseStall();
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return writing; }));
  }
  EXPECT_TRUE(camera->WaitStalled(std::chrono::seconds(30))) << "the second chunk is asked for during the first's write";
  {
    std::lock_guard<std::mutex> guard(lock);
    go = true;
  }
  changed.notify_all();
  camera->ClearFaults();  // releases the second request, or spares it the stall when it has not come
  ASSERT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetErrorCode(), 0u);
  EXPECT_EQ(ReadFile(m_dir + "TWO.JPG"), spec.data);
}

// The final name is taken: nothing is replaced, the data stays under the
// temporary name, and that is the latest download.
TEST_F(CaptureTest, ExistingFinalFileIsKept) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  WriteFile(m_dir + "DSC_0001.JPG", "the user's own file");
  const uint32_t handle = camera->AddObject(Spec("DSC_0001.JPG"));
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"DSC_0001.JPG", "DSC_0001.tmp"}));
  const std::vector<uint8_t> kept = ReadFile(m_dir + "DSC_0001.JPG");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own file");
  EXPECT_EQ(ReadFile(m_dir + "DSC_0001.tmp"), ObjectData(*camera, handle));
  EXPECT_EQ(std::string(device->GetLatestDownloadFilePath()), m_dir + "DSC_0001.tmp");
}

// A temporary name that is taken is never opened or truncated: the transfer
// goes to a new name beside it.
TEST_F(CaptureTest, ExistingTemporaryFileIsNeverTruncated) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  WriteFile(m_dir + "DSC_0001.tmp", "an earlier download");
  const uint32_t first = camera->AddObject(Spec("DSC_0001.JPG"));
  const uint32_t second = camera->AddObject(Spec("DSC_0001.JPG"));
  device->SetList({first, second});
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 0), 0u);
  // The first became DSC_0001.JPG (via DSC_0001_1.tmp); the second found
  // DSC_0001.JPG taken and stays in DSC_0001_1.tmp.
  EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"DSC_0001.JPG", "DSC_0001.tmp", "DSC_0001_1.tmp"}));
  const std::vector<uint8_t> earlier = ReadFile(m_dir + "DSC_0001.tmp");
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "an earlier download");
  EXPECT_EQ(ReadFile(m_dir + "DSC_0001.JPG"), ObjectData(*camera, first));
  EXPECT_EQ(ReadFile(m_dir + "DSC_0001_1.tmp"), ObjectData(*camera, second));
  EXPECT_EQ(std::string(device->GetLatestDownloadFilePath()), m_dir + "DSC_0001_1.tmp");
}

TEST_F(CaptureTest, ListWithAFailingSecondDownload) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t first = camera->AddObject(Spec("ONE.JPG"));
  const uint32_t gone = camera->AddObject(Spec("TWO.JPG"));
  const uint32_t third = camera->AddObject(Spec("THREE.JPG"));
  camera->RemoveObject(gone);
  device->SetList({first, gone, third});
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 0), 0x10005u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"ONE.JPG"});
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), std::vector<DWORD>{third});
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"ONE.JPG", "THREE.JPG"}));
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 0), 0x10005u);  // empty list
}

// Objects whose format has no extension leave the list without a file, so
// downloading the list always ends.
TEST_F(CaptureTest, ObjectsWithoutExtensionLeaveTheList) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t wav = camera->AddObject(Spec("SOUND.WAV", ptp::fmt::Wav));
  const uint32_t jpeg = camera->AddObject(Spec("PIC.JPG"));
  device->SetList({wav, jpeg, wav});
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 0), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"PIC.JPG"});
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_TRUE(camera->Object(wav).has_value());
}

// Deleting after the download: the camera's copy goes only once the file
// would survive a crash, that is once its data was synced and then, after
// the rename, the folder that holds its final name.
TEST_F(CaptureTest, DeleteAfterDownloadWaitsUntilTheFileIsDurable) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t handle = camera->AddObject(Spec("DSC_0001.JPG"));
  SyncRecorder recorder(camera, m_dir + "DSC_0001.JPG");
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 1), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"DSC_0001.JPG"});
  EXPECT_FALSE(camera->Object(handle).has_value());
  const auto deletes = TraceOf(*camera, ptp::oc::DeleteObject);
  ASSERT_EQ(deletes.size(), 1u);
  const auto syncs = recorder.Syncs();
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0].path, m_dir + "DSC_0001.tmp");
  EXPECT_FALSE(syncs[0].watchedExisted);  // the data first, under the temporary name
  EXPECT_EQ(syncs[1].path, m_dir);
  EXPECT_TRUE(syncs[1].watchedExisted);  // the folder after the rename
  for (const auto& sync : syncs) EXPECT_LE(sync.beforeSequence, deletes[0].sequence) << sync.path;
}

// A file that is not known to be durable keeps the camera's copy: the
// download fails as one whose deletion the camera refused (error, handle
// still in the list) and leaves the whole file under its final name.
TEST_F(CaptureTest, DeleteAfterDownloadIsHeldBackWhenASyncFails) {
  struct Case {
    const char* what;
    std::string name;
    std::string failing;
  };
  const std::vector<Case> cases = {
      {"the file's sync fails", "FILE_0001", m_dir + "FILE_0001.tmp"},
      {"the folder's sync fails", "DIR_0001", m_dir},
  };
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t handle = camera->AddObject(Spec(c.name + ".JPG"));
    device->SetList({handle});
    camera->ClearTrace();
    SyncRecorder recorder(camera, "", c.failing);
    device->SetDownloadObjectHandle(handle);
    EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 1), 0x10006u);
    EXPECT_FALSE(recorder.Syncs().empty());
    EXPECT_TRUE(TraceOf(*camera, ptp::oc::DeleteObject).empty());
    ASSERT_TRUE(camera->Object(handle).has_value());
    EXPECT_EQ(ReadFile(m_dir + c.name + ".JPG"), ObjectData(*camera, handle));
    EXPECT_EQ(std::string(device->GetLatestDownloadFilePath()), m_dir + c.name + ".JPG");
    CDWordArray left;
    device->CopyObjectHandles(left);
    EXPECT_EQ(std::vector<DWORD>(left.begin(), left.end()), std::vector<DWORD>{handle});
  }
}

TEST_F(CaptureTest, DeleteAfterDownloadOfAWriteProtectedObjectSucceeds) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  sim::ObjectSpec spec = Spec("LOCKED.JPG");
  spec.writeProtected = true;
  const uint32_t handle = camera->AddObject(spec);
  device->SetList({handle});
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 1), 0u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"LOCKED.JPG"});
  EXPECT_TRUE(camera->Object(handle).has_value());
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_TRUE(list.IsEmpty());
}

// A transfer that breaks off leaves nothing in the folder (so every ".tmp"
// that remains holds a whole object; a temporary name that was taken before
// stays as it was), an error, the camera's copy although the download was to
// delete it, and the latest path where it was. Downloading the list drops the
// failed handle; downloading the one object keeps it.
TEST_F(CaptureTest, FailedTransferLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(sim::Camera&)> inject;
    bool removes = false;  // the camera goes: CMD_DISCONNECT follows and clears the error code
    bool temporaryNameTaken = false;
  };
  const std::vector<Case> cases = {
      {"transport failure on the second chunk",
       [](sim::Camera& c) { c.FailTransactionAt(c.NextSequence() + 2); }},  // info, chunk 1, chunk 2
      {"refused chunk", [](sim::Camera& c) { c.ForceResponse(ptp::oc::GetPartialObject, ptp::rc::GeneralError); }},
      {"short chunk", [](sim::Camera& c) { c.OverrideData(ptp::oc::GetPartialObject, std::vector<uint8_t>(10, 1)); }},
      {"removal during the data", [](sim::Camera& c) { c.RemoveDuringData(ptp::oc::GetPartialObject, 4096); }, true},
      {"transport failure on the second chunk, the temporary name taken",
       [](sim::Camera& c) { c.FailTransactionAt(c.NextSequence() + 2); }, false, true},
  };
  for (const Case& c : cases) {
    for (const bool list : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (list ? ", downloading the list" : ", downloading the object"));
      std::shared_ptr<sim::Camera> camera;
      CaptureDevice* device = ConnectedCamera(camera);
      if (c.temporaryNameTaken) WriteFile(m_dir + "PART.tmp", "an earlier download");
      sim::ObjectSpec spec = Spec("PART.JPG");
      spec.data.assign(kChunk + 100, 0x5A);
      const uint32_t handle = camera->AddObject(spec);
      device->SetList({handle});
      c.inject(*camera);
      if (c.removes) {
        device->RunOnDeviceThread(
            [&] { EXPECT_EQ(list ? device->DownloadLatestImage(1) : device->DownloadImage(handle, 1), 0); });
      } else if (list) {
        EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_LATEST_IMAGE, 1), 0x10005u);
      } else {
        device->SetDownloadObjectHandle(handle);
        EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 1), 0x10006u);
      }
      if (c.temporaryNameTaken) {
        EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"PART.tmp"});
        const std::vector<uint8_t> earlier = ReadFile(m_dir + "PART.tmp");
        EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "an earlier download");
      } else {
        EXPECT_EQ(Entries(m_dir), std::vector<std::string>{});
      }
      EXPECT_TRUE(camera->Object(handle).has_value());
      EXPECT_TRUE(TraceOf(*camera, ptp::oc::DeleteObject).empty());
      EXPECT_EQ(std::string(device->GetLatestDownloadFilePath()), "");
      CDWordArray left;
      device->CopyObjectHandles(left);
      const std::vector<DWORD> expectedLeft = list ? std::vector<DWORD>{} : std::vector<DWORD>{handle};
      EXPECT_EQ(std::vector<DWORD>(left.begin(), left.end()), expectedLeft);
      StopDevice(device);
      sim::Bus::Instance().UnplugAll();
      fs::remove_all(m_dir);
      fs::create_directory(m_dir);
    }
  }
}

TEST_F(CaptureTest, FileThatCannotBeCreatedFailsTheDownload) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  const uint32_t handle = camera->AddObject(Spec("X.JPG"));
  fs::remove_all(m_dir);  // the folder went away after it was chosen
  device->SetDownloadObjectHandle(handle);
  EXPECT_EQ(RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0), 0x10006u);
  EXPECT_FALSE(fs::exists(m_dir));
}

// Every hostile name becomes one plain file inside the download folder.
TEST_F(CaptureTest, HostileCameraNamesStayInsideTheFolder) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  // Where "../../outside.JPG" and "/absolute.JPG" would land if taken as paths.
  const std::string escapes[] = {fs::path(m_root).parent_path().string() + "/outside.JPG", "/absolute.JPG"};
  const bool existedBefore[] = {fs::exists(escapes[0]), fs::exists(escapes[1])};
  const std::vector<uint32_t> handles = camera->AddHostileObjects();
  ASSERT_EQ(handles.size(), sim::HostileFileNames().size());
  size_t downloaded = 0;
  for (uint32_t handle : handles) {
    const std::string name = camera->Object(handle)->info.filename;
    SCOPED_TRACE(::testing::PrintToString(name));
    device->SetDownloadObjectHandle(handle);
    const DWORD error = RunCommand(device, CMD_DOWNLOAD_SELECTED_IMAGE, 0);
    if (name.size() > 100) {
      // Its ObjectInfo does not fit the receive buffer.
      EXPECT_EQ(error, 0x10006u);
      continue;
    }
    EXPECT_EQ(error, 0u);
    ++downloaded;
    const std::string latest(device->GetLatestDownloadFilePath());
    EXPECT_EQ(fs::path(latest).parent_path(), fs::path(m_dir).parent_path());
    EXPECT_EQ(ReadFile(latest), ObjectData(*camera, handle));
  }
  // Nothing outside the download folder, nothing but plain visible files in it.
  EXPECT_EQ(Entries(m_root), std::vector<std::string>{"out"});
  EXPECT_EQ(fs::exists(escapes[0]), existedBefore[0]);
  EXPECT_EQ(fs::exists(escapes[1]), existedBefore[1]);
  const auto names = Entries(m_dir);
  EXPECT_EQ(names.size(), downloaded);
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::is_regular_file(m_dir + name)) << name;
    EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    EXPECT_TRUE(std::none_of(name.begin(), name.end(),
                             [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        << name;
  }
}

TEST_F(CaptureTest, AutomaticDownloadAfterObjectAdded) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  device->SetAutoDownload(m_dir.c_str(), 1);
  camera->SetNextCaptureBaseName("AUTO_0001");
  const std::vector<uint32_t> shot = camera->PressShutter();
  ASSERT_EQ(shot.size(), 1u);
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"AUTO_0001.JPG"});
  EXPECT_EQ(device->NotifiedPaths(), std::vector<std::string>{m_dir + "AUTO_0001.JPG"});
  EXPECT_FALSE(camera->Object(shot[0]).has_value());  // deleted after the download

  // Off again: the next capture is collected, not downloaded.
  device->SetAutoDownloadMode(1);
  const std::vector<uint32_t> next = camera->PressShutter();
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED, 2));
  EXPECT_EQ(Entries(m_dir).size(), 1u);
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_EQ(std::vector<DWORD>(list.begin(), list.end()), std::vector<DWORD>(next.begin(), next.end()));
  // The window is told the latest earlier download.
  EXPECT_EQ(device->NotifiedPaths().back(), m_dir + "AUTO_0001.JPG");
}

// The collection fails (the event list cannot be read): the automatic
// download still runs over the objects collected before, the window hears of
// the new image all the same, and the command leaves the collection's code.
TEST_F(CaptureTest, AutomaticDownloadRunsAfterAFailedCollection) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  device->SetList({camera->AddObject(Spec("EARLY_01.JPG"))});
  device->SetAutoDownload(m_dir.c_str(), 0);
  camera->FailTransport(ptp::PTP_OC_GET_EVENT_LIST);
  EXPECT_EQ(RunCommand(device, CMD_OBJECT_ADDED), 0x10003u);
  EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"EARLY_01.JPG"});
  EXPECT_EQ(device->NotifiedPaths(), std::vector<std::string>{m_dir + "EARLY_01.JPG"});
  EXPECT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
}

TEST_F(CaptureTest, SetAutoDownloadStoresItsSettings) {
  CaptureDevice* device = StartCaptureDevice("sim:port99");
  device->SetAutoDownload("/no/such/folder", 1);
  EXPECT_EQ(std::string(device->OutputDir()), "");
  device->RunOnDeviceThread([&] {
    EXPECT_TRUE(device->m_bAutoDownload);
    EXPECT_EQ(device->m_nAutoDownloadMode, 1);
  });
  device->SetAutoDownloadMode(1);
  device->RunOnDeviceThread([&] { EXPECT_FALSE(device->m_bAutoDownload); });
}

// Two cameras download objects of the same names into one folder at once:
// every object arrives intact in a file of its own.
TEST_F(CaptureTest, TwoCamerasAutoDownloadIntoOneFolder) {
  constexpr int kShots = 4;
  std::shared_ptr<sim::Camera> cameras[2];
  CaptureDevice* devices[2];
  for (int i = 0; i < 2; ++i) {
    devices[i] = ConnectedCamera(cameras[i]);
    cameras[i]->SetImageSize(320 + 64 * i, 240);
    devices[i]->SetAutoDownload(m_dir.c_str(), 0);
  }
  std::vector<uint32_t> handles[2];
  for (int shot = 0; shot < kShots; ++shot) {
    for (int i = 0; i < 2; ++i) {
      cameras[i]->SetNextCaptureBaseName("SHOT_" + std::to_string(shot));
      for (uint32_t h : cameras[i]->PressShutter()) handles[i].push_back(h);
    }
  }
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED, 2 * kShots));

  std::multiset<std::vector<uint8_t>> expected, found;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(handles[i].size(), static_cast<size_t>(kShots));
    for (uint32_t h : handles[i]) expected.insert(ObjectData(*cameras[i], h));
  }
  for (const std::string& name : Entries(m_dir)) found.insert(ReadFile(m_dir + name));
  EXPECT_EQ(found.size(), expected.size()) << ::testing::PrintToString(Entries(m_dir));
  EXPECT_TRUE(found == expected);
  for (int shot = 0; shot < kShots; ++shot) EXPECT_TRUE(fs::exists(m_dir + "SHOT_" + std::to_string(shot) + ".JPG"));
}

// Recording to camera memory: the idle polling finds the new object and
// downloads it without deleting (the camera drops it once read), and tells
// nobody itself; the object-added notice that the camera's event brings
// names the new file.
TEST_F(CaptureTest, CameraMemoryIsPolledWhileIdle) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  EXPECT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 1), 0u);
  ASSERT_EQ(camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
  // A sound object first: it has no extension and must not stop the list.
  AddCaptured(*camera, Spec("MEMO.WAV", ptp::fmt::Wav, sim::kCameraMemoryStorageId));
  sim::ObjectSpec spec = Spec("MEM_0001.JPG", ptp::fmt::ExifJpeg, sim::kCameraMemoryStorageId);
  spec.data.assign(5000, 0xA5);
  const uint32_t picture = AddCaptured(*camera, spec);
  ASSERT_TRUE(m_window->WaitUntil([&] { return Entries(m_dir) == std::vector<std::string>{"MEM_0001.JPG"}; }));
  EXPECT_EQ(ReadFile(m_dir + "MEM_0001.JPG"), spec.data);
  EXPECT_FALSE(camera->Object(picture).has_value());
  EXPECT_TRUE(TraceOf(*camera, ptp::oc::DeleteObject).empty());
  device->RunOnDeviceThread([] {});  // the poll that downloaded it has ended
  m_window->Drain();
  EXPECT_EQ(m_window->Count(NOTIFY_IMAGE_ADDED), 0u);

  camera->RaiseEvent(ptp::Event{ec::ObjectAdded, {picture}});
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
  EXPECT_EQ(device->NotifiedPaths(), std::vector<std::string>{m_dir + "MEM_0001.JPG"});

  // Back to the card: the polling stops.
  EXPECT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 0), 0u);
  CDWordArray list;
  device->CopyObjectHandles(list);
  EXPECT_TRUE(list.IsEmpty());
}

// Recording to camera memory on a device that is not connected (the camera
// was removed, its connection not yet released): the idle work does not poll,
// nothing goes to the camera, and the thread blocks until its next message.
TEST_F(CaptureTest, CameraMemoryIsNotPolledWhileNotConnected) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  EXPECT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 1), 0u);
  ResetEvent(device->idleEnded);  // the polling keeps the idle work going from here
  EXPECT_EQ(RunCommand(device, CMD_DISCONNECT), 0u);
  camera->ClearTrace();
  EXPECT_FALSE(device->IsConnected());
  ASSERT_EQ(WaitForSingleObject(device->idleEnded, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(camera->Trace().empty());
  device->RunOnDeviceThread([&] { EXPECT_EQ(device->m_nRecordingMedia, 1); });
}

// A shot taken into camera memory is announced once per picture it made:
// one image-added notice per object the camera reported (also where the
// sink folded the shot's events into one object-added command), whether the
// object-added command or the camera-memory poll reads the shot's events
// first, and none from the poll's downloads.
TEST_F(CaptureTest, CameraMemoryShotIsAnnouncedOncePerPicture) {
  struct Case {
    const char* what;
    sim::CaptureKind kind;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"JPEG", sim::CaptureKind::Jpeg, {"SDRAM_01.JPG"}},
      {"RAW+JPEG", sim::CaptureKind::RawPlusJpeg, {"SDRAM_01.JPG", "SDRAM_01.NEF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<sim::Camera> camera;
    CaptureDevice* device = ConnectedCamera(camera);
    // Shared with the device thread, which may still collect after a failed check.
    auto collections = std::make_shared<std::atomic<size_t>>(0);
    device->onCollectCaptures = [collections] { ++*collections; };
    camera->SetCaptureKind(c.kind);
    EXPECT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 1), 0u);
    camera->SetNextCaptureBaseName("SDRAM_01");
    m_window->Drain();
    m_window->received.clear();
    EXPECT_EQ(RunCommand(device, CMD_TAKE_PICTURE), 0u);
    // Every picture downloaded and announced, by no more collections than
    // there are objects.
    ASSERT_TRUE(m_window->WaitUntil(
        [&] { return Entries(m_dir) == c.files && m_window->Count(NOTIFY_IMAGE_ADDED) >= c.files.size(); }));
    device->RunOnDeviceThread([] {});  // both have ended, and all they posted is queued
    m_window->Drain();
    EXPECT_EQ(m_window->Count(NOTIFY_IMAGE_ADDED), c.files.size());
    EXPECT_GE(*collections, 1u);
    EXPECT_LE(*collections, c.files.size());
    StopDevice(device);
    sim::Bus::Instance().UnplugAll();
    fs::remove_all(m_dir);
    fs::create_directory(m_dir);
  }
}

// The camera-memory poll ends where a CaptureComplete finds objects waiting
// in the list. Here the host collected the first object of a shot (mode 16),
// which leaves the shot's CaptureComplete to the poll: the poll walks it,
// stops and downloads the waiting picture without asking the camera for its
// events again.
TEST_F(CaptureTest, CameraMemoryPollStopsAtCaptureComplete) {
  std::shared_ptr<sim::Camera> camera;
  CaptureDevice* device = ConnectedCamera(camera);
  EXPECT_EQ(RunCommand(device, CMD_SET_RECORDING_MEDIA, 1), 0u);
  device->RunOnDeviceThread([&] {
    AddCaptured(*camera, Spec("MEM_0002.JPG", ptp::fmt::ExifJpeg, sim::kCameraMemoryStorageId));
    camera->EnqueueEventListEntry(ec::CaptureComplete, 0);
    EXPECT_EQ(device->GetLatestTakeCaptureImages(16), 1);
    camera->ClearTrace();
  });
  ASSERT_TRUE(m_window->WaitUntil([&] { return Entries(m_dir) == std::vector<std::string>{"MEM_0002.JPG"}; }));
  const std::vector<uint16_t> codes = camera->TraceCodes();
  const auto download = std::find(codes.begin(), codes.end(), ptp::oc::GetObjectInfo);
  ASSERT_NE(download, codes.end());
  EXPECT_EQ(std::count(codes.begin(), download, ptp::PTP_OC_GET_EVENT_LIST), 0);
}

}  // namespace
}  // namespace lumacord::test
