// Which device a command reaches: IDs that name none, devices that left the
// map or whose thread ended, the device list, and the per-device state that
// needs no command.
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "CommandFixture.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::test {
namespace {

constexpr BYTE kFill = 0xAB;

template <class Record>
bool AllBytesAre(const Record& record, BYTE value) {
  return SameBytes(record, Filled<Record>(value));
}

// Calls every per-device method with id: each must give 0 (or NULL) and
// leave its outputs as they were, except the two that clear theirs first.
void ExpectEveryMethodRefuses(CommandManager& manager, LPCSTR id, const std::string& existingFolder) {
  SCOPED_TRACE(id != nullptr ? "id '" + std::string(id) + "'" : "null id");
  const char* folder = existingFolder.c_str();
  EXPECT_EQ(manager.LiveView(id, 1), 0);
  EXPECT_EQ(manager.TakePicture(id), 0);
  EXPECT_EQ(manager.DownloadLatestImageItem(id, folder, 0), 0);
  EXPECT_EQ(manager.DownloadSelectImageItem(id, folder, 7, 0), 0);
  EXPECT_EQ(manager.SetCameraMode(id, 0), 0);
  EXPECT_EQ(manager.SetRecordingMedia(id, 0), 0);
  EXPECT_EQ(manager.WsResetPassword(id), 0);
  EXPECT_EQ(manager.WsDeleteProfile(id, 0), 0);
  EXPECT_EQ(manager.WsSetProfileMode(id, 1), 0);
  EXPECT_EQ(manager.InquireSRFEnable(id), 0);
  EXPECT_EQ(manager.SetAutoDownload(id, folder, 0), 0);
  EXPECT_EQ(manager.ChangeAutoDownloadMode(id, 1), 0);
  EXPECT_EQ(manager.SetDownloadFileType(id, 0), 0);
  EXPECT_EQ(manager.GetCameraDeviceObject(id), nullptr);
  char password[] = "secret";
  EXPECT_EQ(manager.WsAuthenticate(id, password), 0);
  STRUCT_WS_PROFILE toSet = Filled<STRUCT_WS_PROFILE>(kFill);
  EXPECT_EQ(manager.WsSetProfile(id, 0, 0, &toSet), 0);

  CString comment("untouched");
  EXPECT_EQ(manager.GetImageComment(id, &comment), 0);
  EXPECT_STREQ(comment, "untouched");
  CString model("untouched");
  EXPECT_EQ(manager.GetModelName(id, &model), 0);
  EXPECT_STREQ(model, "untouched");
  auto exposure = Filled<STRUCT_EXPOSURE_INFO>(kFill);
  EXPECT_EQ(manager.GetExposureInfo(id, &exposure), 0);
  EXPECT_TRUE(AllBytesAre(exposure, kFill));
  int remaining = 4242;
  EXPECT_EQ(manager.GetExposuresRemaining(id, &remaining), 0);
  EXPECT_EQ(remaining, 4242);
  BYTE level = 7;
  BYTE external = 7;
  EXPECT_EQ(manager.GetBatteryStatus(id, &level, &external), 0);
  EXPECT_EQ(level, 7);
  EXPECT_EQ(external, 7);
  auto config = Filled<STRUCT_WS_RESPONDER_CFG>(kFill);
  EXPECT_EQ(manager.WsGetResponderCfg(id, &config), 0);
  EXPECT_TRUE(AllBytesAre(config, kFill));
  auto profile = Filled<STRUCT_WS_PROFILE>(kFill);
  EXPECT_EQ(manager.WsGetProfile(id, 0, &profile), 0);
  EXPECT_TRUE(AllBytesAre(profile, kFill));
  auto frame = Filled<std::array<BYTE, 64>>(kFill);
  UINT frameSize = 99;
  EXPECT_EQ(manager.GetLiveViewImageData(id, frame.data(), static_cast<UINT>(frame.size()), &frameSize), 0);
  EXPECT_TRUE(AllBytesAre(frame, kFill));
  EXPECT_EQ(frameSize, 99u);
  DWORD errorCode = 7;
  WORD responseCode = 7;
  int systemError = 7;
  int failure = 7;
  EXPECT_EQ(manager.GetLastErrorDetail(id, &errorCode, &responseCode, &systemError, &failure), 0);
  EXPECT_EQ(errorCode, 7u);
  EXPECT_EQ(responseCode, 7);
  EXPECT_EQ(systemError, 7);
  EXPECT_EQ(failure, 7);
  EXPECT_EQ(manager.CancelTransaction(id), 0);

  // These two clear their outputs before looking the device up.
  CDWordArray handles;
  handles.Add(1);
  handles.Add(2);
  EXPECT_EQ(manager.GetRegistHandles(id, &handles), 0);
  EXPECT_EQ(handles.GetSize(), 0);
  auto first = Filled<STRUCT_STORAGE_INFO>(kFill);
  auto second = Filled<STRUCT_STORAGE_INFO>(kFill);
  EXPECT_EQ(manager.GetStorageInfo(id, &first, &second), 0);
  EXPECT_TRUE(AllBytesAre(first, 0));
  EXPECT_TRUE(AllBytesAre(second, 0));
}

class CommandLookupTest : public CommandTest {};

TEST_F(CommandLookupTest, AnIdNotInTheMapReachesNoDeviceAndWaitsForNothing) {
  const std::string id = Connect();
  auto camera = Camera(id);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, id);
  ClearSleeps();
  const std::string folder = NewFolder("out");
  for (const std::string& other : {std::string("sim:port9"), std::string(), upper, id + " ", id.substr(0, id.size() - 1)}) {
    ExpectEveryMethodRefuses(Manager(), other.c_str(), folder);
  }
  ExpectEveryMethodRefuses(Manager(), nullptr, folder);
  // The one device there is was neither commanded nor touched.
  EXPECT_TRUE(camera->Trace().empty());
  EXPECT_TRUE(CompletionSet(id));
  EXPECT_EQ(Device(id)->GetDownloadObjectHandle(), 0u);
  EXPECT_EQ(SleepsOf(CAMERA_POST_RETRY_PAUSE_MS), 0u);
}

TEST_F(CommandLookupTest, ADisconnectedDeviceIsNoLongerReached) {
  const std::string gone = Connect();
  const std::string kept = Connect("VARKO W 9");
  ASSERT_EQ(m_manager->DisConnect(gone.c_str()), 1);
  ExpectEveryMethodRefuses(Manager(), gone.c_str(), NewFolder("out"));
  CStringArray names;
  CStringArray ids;
  EXPECT_EQ(m_manager->GetDeviceNames(&names, &ids), 1);
  ASSERT_EQ(ids.GetSize(), 1);
  EXPECT_STREQ(ids[0], kept.c_str());
}

// A thread that ended without the manager has deleted its device object: no
// method may reach it (AddressSanitizer would report the use).
TEST_F(CommandLookupTest, ADeviceWhoseThreadEndedIsNotReached) {
  const std::string id = Connect();
  HANDLE thread = platform::RetainHandle(Device(id)->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(Device(id)->m_nThreadID, WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ExpectEveryMethodRefuses(Manager(), id.c_str(), NewFolder("out"));
  CStringArray names;
  CStringArray ids;
  EXPECT_EQ(m_manager->GetDeviceNames(&names, &ids), 0);
  EXPECT_EQ(m_manager->SetCameraMode(0), 1);
  EXPECT_EQ(m_manager->TakePicture(DWORD{1000}), 0);
}

TEST_F(CommandLookupTest, DeviceNamesWithoutDevices) {
  CStringArray names;
  CStringArray ids;
  names.Add("old name");
  ids.Add("old id");
  // A null array: nothing is touched.
  EXPECT_EQ(m_manager->GetDeviceNames(nullptr, &ids), 0);
  EXPECT_EQ(m_manager->GetDeviceNames(&names, nullptr), 0);
  ASSERT_EQ(names.GetSize(), 1);
  ASSERT_EQ(ids.GetSize(), 1);
  EXPECT_STREQ(names[0], "old name");
  EXPECT_STREQ(ids[0], "old id");
  // No device: both emptied, 0.
  EXPECT_EQ(m_manager->GetDeviceNames(&names, &ids), 0);
  EXPECT_EQ(names.GetSize(), 0);
  EXPECT_EQ(ids.GetSize(), 0);
}

TEST_F(CommandLookupTest, DeviceNamesPairEachNameWithItsId) {
  const std::string first = Connect("VARKO P5313");
  const std::string second = Connect("VARKO W 9");
  CStringArray names;
  CStringArray ids;
  names.Add("old name");
  EXPECT_EQ(m_manager->GetDeviceNames(&names, &ids), 1);
  ASSERT_EQ(names.GetSize(), 2);
  ASSERT_EQ(ids.GetSize(), 2);
  for (INT_PTR i = 0; i < 2; ++i) {
    auto camera = Camera(ids[i].str());
    ASSERT_NE(camera, nullptr) << ids[i].str();
    EXPECT_EQ(names[i].str(), camera->ModelString());
  }
  EXPECT_NE(ids[0].str(), ids[1].str());
}

TEST_F(CommandLookupTest, ModelNameAndDeviceObject) {
  const std::string p5313 = Connect("VARKO P5313");
  const std::string w9 = Connect("VARKO W 9");
  CString model("previous");
  EXPECT_EQ(m_manager->GetModelName(p5313.c_str(), &model), 1);
  EXPECT_STREQ(model, "P5313");
  EXPECT_EQ(m_manager->GetModelName(w9.c_str(), &model), 1);
  EXPECT_STREQ(model, "W9");
  CameraDevice* device = m_manager->GetCameraDeviceObject(w9.c_str());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device, Device(w9));
  EXPECT_STREQ(device->GetDeviceID(), w9.c_str());
}

}  // namespace
}  // namespace lumacord::test
