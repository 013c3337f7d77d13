// A hostile camera against the whole library: file names that try to leave
// the download folder, sizes and lengths that lie, datasets cut short or
// padded, events for objects that do not exist, and a camera that is busy
// forever. Every case ends with a clear outcome (a failure with its
// command's error code, or a download inside the folder), within its bound,
// with nothing written where it does not belong.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "DownloadAudit.h"
#include "HostFixture.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/VendorDatasets.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;
namespace oc = ptp::oc;
using Bytes = std::vector<uint8_t>;

// One receive of GetPartialObject.
constexpr uint32_t kChunk = 0xF00000;

class HostileCameraTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    m_audit = std::make_unique<DownloadAudit>(m_root);
  }
  void TearDown() override {
    if (m_camera) m_camera->ClearFaults();
    HostTest::TearDown();
    m_audit.reset();
  }

  // A connected camera whose downloads go to m_folder, named after the
  // camera's file names.
  void Connect(const std::string& model = "VARKO P5313") {
    m_camera = sim::Camera::Create(model);
    m_camera->SetImageSize(64, 48);
    m_folder = NewFolder("camera");
    m_audit->Follow(m_camera, m_folder);
    m_id = PlugAndConnect(m_camera);
    m_manager->SetDownloadFileType(m_id.c_str(), 0);
  }
  uint32_t AddObject(sim::ObjectSpec spec) {
    const uint32_t handle = m_camera->AddObject(spec);
    m_audit->Remember(*m_camera, handle);
    return handle;
  }
  int Download(DWORD handle) {
    return Within("DownloadSelectImageItem", [&] {
      return m_manager->DownloadSelectImageItem(m_id.c_str(), m_folder.c_str(), handle, 0);
    });
  }
  DWORD ErrorCode() { return m_manager->GetCameraDeviceObject(m_id.c_str())->GetErrorCode(); }
  // The camera's ObjectInfo dataset for `handle`, changed by `change`.
  Bytes ObjectInfoBytes(uint32_t handle, const std::function<void(ptp::ObjectInfo&)>& change) {
    ptp::ObjectInfo info = m_camera->Object(handle)->info;
    change(info);
    ptp::ByteWriter writer;
    ptp::Encode(writer, info);
    return writer.Take();
  }
  void ExpectAuditClean(const std::string& when) {
    for (const std::string& line : m_audit->Check()) ADD_FAILURE() << when << ": " << line;
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  std::unique_ptr<DownloadAudit> m_audit;
  std::shared_ptr<sim::Camera> m_camera;
  std::string m_id;
  std::string m_folder;
};

TEST_F(HostileCameraTest, FileNamesNeverLeaveTheDownloadFolder) {
  Connect();
  std::vector<std::string> names = sim::HostileFileNames();
  names.insert(names.end(), {
                                ".",
                                "...",
                                ".hidden.JPG",
                                "a/../../../b.JPG",
                                "\\\\server\\share\\unc.JPG",
                                "%s%n%x.JPG",             // format directives
                                "tab\there.JPG",
                                std::string(300, 'N') + ".JPG",  // longer than a PTP string holds
                                std::string(90, 'M') + ".JPG",   // fits the dataset, longer than a name is kept
                            });
  std::vector<uint32_t> handles = m_camera->AddHostileObjects();
  for (uint32_t h : handles) m_audit->Remember(*m_camera, h);
  for (size_t i = sim::HostileFileNames().size(); i < names.size(); ++i) {
    sim::ObjectSpec spec;
    spec.fileName = names[i];
    spec.imageWidth = 32;
    spec.imageHeight = 24;
    handles.push_back(AddObject(spec));
  }
  ASSERT_EQ(handles.size(), names.size());

  size_t downloaded = 0;
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE("camera file name '" + names[i] + "'");
    const size_t before = Files().size();
    if (Download(handles[i]) == 1) {
      ++downloaded;
      EXPECT_EQ(Files().size(), before + 1);  // one new file, in the folder
      const fs::path latest(std::string(m_manager->GetCameraDeviceObject(m_id.c_str())->GetLatestDownloadFilePath()));
      EXPECT_EQ(latest.parent_path().string() + "/", m_folder);
    } else {
      // Only a dataset the device cannot take fails: longer than its buffer.
      EXPECT_EQ(ErrorCode(), CameraCommandErrorCode(CMD_DOWNLOAD_SELECTED_IMAGE));
      EXPECT_GT(names[i].size(), 80u);
    }
    // Where the name would lead if it were taken as a path: nothing there.
    const fs::path naive = fs::path(names[i]).is_absolute() ? fs::path(names[i]) : fs::path(m_folder) / names[i];
    const fs::path target = naive.lexically_normal();
    if (target.parent_path() != fs::path(m_folder).lexically_normal().parent_path() && !names[i].empty()) {
      EXPECT_FALSE(fs::is_regular_file(target)) << target;
    }
  }
  EXPECT_GE(downloaded, names.size() - 3);
  ExpectAuditClean("after the hostile names");
  EXPECT_TRUE(fs::is_empty(m_root / "outside"));
}

TEST_F(HostileCameraTest, SizesAndLengthsThatLie) {
  Connect();
  struct Case {
    const char* what;
    std::function<uint32_t()> arrange;  // the object to download, with its fault in place
    bool succeeds;
  };
  sim::ObjectSpec small;
  small.fileName = "SMALL.JPG";
  small.data = Bytes(5000, 0x5A);
  const std::vector<Case> cases = {
      {"4 GB announced, 5000 bytes sent",
       [&] {
         const uint32_t h = AddObject(small);
         m_camera->OverrideData(oc::GetObjectInfo, ObjectInfoBytes(h, [](auto& i) { i.objectCompressedSize = 0xFFFFFFFF; }));
         return h;
       },
       false},
      {"a 4 GB object whose link fails in its third chunk",
       [&] {
         sim::ObjectSpec huge;
         huge.fileName = "HUGE.MOV";
         huge.format = ptp::fmt::QuickTime;
         huge.generatedSize = 0xFFFFFFFFu;
         const uint32_t h = m_camera->AddObject(huge);
         m_camera->FailTransactionAt(m_camera->NextSequence() + 3);  // info, chunk, chunk, chunk
         return h;
       },
       false},
      {"file name count past the dataset's end",
       [&] {
         const uint32_t h = AddObject(small);
         Bytes bytes = ObjectInfoBytes(h, [](auto&) {});
         bytes[52] = 200;  // the Filename string's character count
         m_camera->OverrideData(oc::GetObjectInfo, bytes);
         return h;
       },
       false},
      {"ObjectInfo cut inside its fixed part",
       [&] {
         const uint32_t h = AddObject(small);
         Bytes bytes = ObjectInfoBytes(h, [](auto&) {});
         bytes.resize(40);
         m_camera->OverrideData(oc::GetObjectInfo, bytes);
         return h;
       },
       false},
      {"ObjectInfo padded past its receive buffer",
       [&] {
         const uint32_t h = AddObject(small);
         m_camera->AppendData(oc::GetObjectInfo, 300);
         return h;
       },
       false},
      {"ObjectInfo padded within its receive buffer",
       [&] {
         const uint32_t h = AddObject(small);
         m_camera->AppendData(oc::GetObjectInfo, 20);
         return h;
       },
       true},
      {"a chunk shorter than asked",
       [&] {
         const uint32_t h = AddObject(small);
         m_camera->OverrideData(oc::GetPartialObject, Bytes(100, 1));
         return h;
       },
       false},
      {"a handle the camera does not have", [&] { return 0xDEAD0001u; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t handle = c.arrange();
    EXPECT_EQ(Download(handle), c.succeeds ? 1 : 0);
    if (!c.succeeds) {
      EXPECT_EQ(ErrorCode(), CameraCommandErrorCode(CMD_DOWNLOAD_SELECTED_IMAGE));
    }
    m_camera->ClearFaults();
    ExpectAuditClean(c.what);
    // Partial transfers stay under their temporary names; they go before the next case.
    for (const std::string& name : Files()) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) fs::remove(m_folder + name);
    }
  }
}

// A camera that answers for fewer bytes than its object has: the file holds
// exactly what was announced (the library cannot know more).
TEST_F(HostileCameraTest, AnObjectLongerThanAnnouncedGivesTheAnnouncedBytes) {
  Connect();
  sim::ObjectSpec spec;
  spec.fileName = "SHORT.JPG";
  for (int i = 0; i < 6000; ++i) spec.data.push_back(static_cast<uint8_t>(i * 7));
  const uint32_t handle = m_camera->AddObject(spec);
  m_camera->OverrideData(oc::GetObjectInfo, ObjectInfoBytes(handle, [](auto& i) { i.objectCompressedSize = 1000; }));
  ASSERT_EQ(Download(handle), 1);
  std::ifstream in(m_folder + "SHORT.JPG", std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(file, Bytes(spec.data.begin(), spec.data.begin() + 1000));
}

// Datasets of every kind the device reads, cut short, padded past their
// receive buffer and with counts that promise more than they carry: the
// command fails with its code or succeeds with what arrived, and the camera
// answers normally afterwards.
TEST_F(HostileCameraTest, DatasetsCutShortPaddedOrWithLyingCounts) {
  Connect("VARKO P3");
  const LPCSTR id = m_id.c_str();
  struct Command {
    const char* name;
    uint16_t op;
    DWORD errorCode;
    std::function<int()> run;
    // The manager answers 0 without an error when the camera lists no card.
    bool zeroForNoCard = false;
  };
  STRUCT_STORAGE_INFO first{}, second{};
  CString comment;
  STRUCT_WS_PROFILE profile{};
  STRUCT_WS_RESPONDER_CFG responder{};
  const std::vector<Command> commands = {
      {"GetStorageInfo (IDs)", oc::GetStorageIDs, CameraCommandErrorCode(CMD_GET_STORAGE_INFO),
       [&] { return m_manager->GetStorageInfo(id, &first, &second); }, true},
      {"GetStorageInfo (record)", oc::GetStorageInfo, CameraCommandErrorCode(CMD_GET_STORAGE_INFO),
       [&] { return m_manager->GetStorageInfo(id, &first, &second); }},
      {"GetImageComment", oc::GetDevicePropValue, CameraCommandErrorCode(CMD_GET_IMAGE_COMMENT),
       [&] { return m_manager->GetImageComment(id, &comment); }},
      {"WsGetProfile", ptp::PTP_OC_WS_GET_PROFILE, CameraCommandErrorCode(CMD_WS_GET_PROFILE),
       [&] { return m_manager->WsGetProfile(id, 0, &profile); }},
      {"WsGetResponderCfg", ptp::PTP_OC_WS_GET_RESPONDER_CFG, CameraCommandErrorCode(CMD_WS_GET_RESPONDER_CFG),
       [&] { return m_manager->WsGetResponderCfg(id, &responder); }},
  };
  struct Mutation {
    const char* what;
    std::function<Bytes(Bytes)> change;
    bool padPastBuffer = false;
  };
  const std::vector<Mutation> mutations = {
      {"empty", [](Bytes) { return Bytes{}; }},
      {"one byte", [](Bytes b) { return Bytes(b.begin(), b.begin() + std::min<size_t>(1, b.size())); }},
      {"cut in half", [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }},
      {"last byte missing", [](Bytes b) { b.pop_back(); return b; }},
      {"first byte (count) 0xFF", [](Bytes b) { b[0] = 0xFF; return b; }},
      {"first word (count) 0xFFFFFFFF", [](Bytes b) { std::memset(b.data(), 0xFF, std::min<size_t>(4, b.size())); return b; }},
      {"padded within reach", [](Bytes b) { b.resize(b.size() + 8, 0); return b; }},
      {"padded past the receive buffer", [](Bytes b) { b.resize(b.size() + 11000, 0xEE); return b; }, true},
  };
  for (const Command& command : commands) {
    // The real dataset, as the camera sends it.
    Bytes real;
    ptp::Response response;
    const uint32_t param = command.op == oc::GetStorageInfo ? ptp::kStorageSlot1
                           : command.op == oc::GetDevicePropValue ? ptp::PTP_DPC_IMAGE_COMMENT
                                                                  : 0;
    m_camera->Transact({command.op, {param}}, ptp::DataPhase::DeviceToHost, nullptr, 0, real, response);
    ASSERT_EQ(response.code, ptp::rc::OK) << command.name;
    for (const Mutation& mutation : mutations) {
      SCOPED_TRACE(std::string(command.name) + ", dataset " + mutation.what);
      m_camera->OverrideData(command.op, mutation.change(real));
      const int result = Within(command.name, command.run);
      if (result == 0) {
        const DWORD code = ErrorCode();
        EXPECT_TRUE(code == command.errorCode || (command.zeroForNoCard && code == 0)) << "error code 0x" << std::hex << code;
      } else {
        EXPECT_FALSE(mutation.padPastBuffer) << "a dataset larger than its buffer was taken";
      }
      m_camera->ClearFaults();
      EXPECT_EQ(Within(command.name, command.run), 1) << "the camera's own dataset afterwards";
    }
  }
}

TEST_F(HostileCameraTest, EventsForObjectsThatDoNotExist) {
  Connect();
  m_manager->SetAutoDownload(m_id.c_str(), m_folder.c_str(), 1);
  for (uint32_t handle : {0xDEAD0001u, 0u, 0xFFFFFFFFu}) {
    m_camera->EnqueueEventListEntry(ptp::ec::ObjectAdded, handle);
  }
  m_camera->EnqueueEventListEntry(ptp::ec::CaptureComplete, 0);
  const size_t added = RecordedHostEvents().added.size();
  m_camera->RaiseEvent(ptp::Event{ptp::ec::ObjectAdded, {0xDEAD0001u}});
  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().added.size() > added; }));
  EXPECT_EQ(RecordedHostEvents().added.back().second, "");  // nothing was downloaded
  CDWordArray waiting;
  m_manager->GetRegistHandles(m_id.c_str(), &waiting);
  EXPECT_EQ(waiting.GetSize(), 0);
  EXPECT_TRUE(Files().empty());
  // A real capture afterwards arrives as usual.
  const size_t before = RecordedHostEvents().added.size();
  EXPECT_EQ(Within("TakePicture", [&] { return m_manager->TakePicture(m_id.c_str()); }), 1);
  ASSERT_TRUE(PumpUntil([&] {
    return RecordedHostEvents().added.size() > before && !RecordedHostEvents().added.back().second.empty();
  }));
  ExpectAuditClean("after the capture");
  EXPECT_EQ(m_audit->FinalFiles(), 1u);
}

TEST_F(HostileCameraTest, ACameraBusyForeverEndsEveryCommandWithItsCode) {
  Connect();
  m_camera->ForceResponse(ptp::PTP_OC_DEVICE_READY, ptp::rc::DeviceBusy, sim::Repeat::Always);
  EXPECT_EQ(Within("LiveView", [&] { return m_manager->LiveView(m_id.c_str(), 1); }), 0);
  EXPECT_EQ(ErrorCode(), CameraCommandErrorCode(CMD_LIVE_VIEW));
  size_t polls = 0;
  for (const auto& entry : m_camera->Trace()) polls += entry.code == ptp::PTP_OC_DEVICE_READY ? 1 : 0;
  // The busy wait gives up after its limit, counted in its pauses.
  EXPECT_EQ(polls, CAMERA_BUSY_WAIT_LIMIT_MS / CAMERA_BUSY_POLL_PAUSE_MS + 1);

  // Busy for everything.
  for (uint16_t op : {oc::GetDevicePropValue, oc::GetStorageIDs, oc::GetObjectInfo, ptp::PTP_OC_CAPTURE_IN_MEDIA,
                      ptp::PTP_OC_GET_EVENT_LIST, ptp::PTP_OC_END_LIVE_VIEW, oc::SetDevicePropValue}) {
    m_camera->ForceResponse(op, ptp::rc::DeviceBusy, sim::Repeat::Always);
  }
  _STRUCT_EXPOSURE_INFO info{};
  STRUCT_STORAGE_INFO s1{}, s2{};
  struct Step {
    const char* name;
    WPARAM command;
    std::function<int()> run;
  } steps[] = {
      {"GetExposureInfo", CMD_GET_EXPOSURE_INFO, [&] { return m_manager->GetExposureInfo(m_id.c_str(), &info); }},
      {"GetStorageInfo", CMD_GET_STORAGE_INFO, [&] { return m_manager->GetStorageInfo(m_id.c_str(), &s1, &s2); }},
      {"TakePicture", CMD_TAKE_PICTURE, [&] { return m_manager->TakePicture(m_id.c_str()); }},
      {"DownloadSelectImageItem", CMD_DOWNLOAD_SELECTED_IMAGE, [&] { return Download(m_camera->ObjectHandles()[0]); }},
      {"LiveView stop", CMD_LIVE_VIEW, [&] { return m_manager->LiveView(m_id.c_str(), 0); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Within(step.name, step.run), 0);
    EXPECT_EQ(ErrorCode(), CameraCommandErrorCode(step.command));
  }
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace lumacord::test
