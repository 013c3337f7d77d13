/*
 * Runs the random soak: RunSoak plugs in four cameras, then draws one camera per step and hands it
 * to RunOne, which issues a manager call, arms a fault, pumps or replugs. Most calls go through
 * Command, which holds the return value against the device's error code. Each SoakCamera carries
 * what the test believes about its camera, such as whether live view runs, and Replug resets that
 * belief. DownloadAudit looks at the download folders between steps, and a failure ends the loop.
 * The cameras are then brought back fault-free and audited once more before the tally is printed.
 */
#include "Soak.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {

// An empty variable counts as unset. Base 0 lets strtoul take decimal, 0x hexadecimal and
// leading-zero octal, so "0x10" gives 16 and "010" gives 8; text that is no number gives 0, not
// the fallback.
unsigned long SoakSetting(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 0) : fallback;
}

namespace {

namespace oc = ptp::oc;
namespace rc = ptp::rc;

// Operation codes a forced response or a link failure is aimed at.
constexpr uint16_t kTargets[] = {
    oc::GetObjectInfo,          oc::GetPartialObject,       oc::GetDevicePropValue,     oc::SetDevicePropValue,
    oc::GetStorageIDs,          oc::GetStorageInfo,         oc::DeleteObject,           ptp::PTP_OC_GET_EVENT_LIST,
    ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::PTP_OC_START_LIVE_VIEW, ptp::PTP_OC_GET_LIVE_VIEW_IMAGE,
    ptp::PTP_OC_WS_SET_PROFILE, ptp::PTP_OC_WS_GET_PROFILE,
};
constexpr uint16_t kErrors[] = {rc::GeneralError, rc::DeviceBusy, rc::AccessDenied, rc::InvalidParameter};

}  // namespace

// The base fixture goes first because the audit is built on its m_root.
void SoakTest::SetUp() {
  HostTest::SetUp();
  m_audit = std::make_unique<DownloadAudit>(m_root);
}

// The audit outlives the host's teardown and is dropped only afterwards.
void SoakTest::TearDown() {
  HostTest::TearDown();
  m_audit.reset();
}

// Counts the call, runs it under Within and looks the device up only afterwards, so the verdict
// rests on the map as the call left it. Without a device there is no error code to read: the call
// must have failed, and the code check is skipped. Returns true only for a call that succeeded on
// a device still in the map.
bool SoakTest::Command(const std::string& name, SoakCamera& c, DWORD errorCode, const std::function<int()>& call) {
  ++m_tally.calls[name];
  const int result = Within(name + " on " + c.id, call);
  CameraDevice* device = m_manager->GetCameraDeviceObject(c.id.c_str());
  if (result == 0) ++m_tally.failed[name];
  if (device == nullptr) {
    EXPECT_EQ(result, 0) << name << " succeeded for " << c.id << " which is not in the map";
    return false;
  }
  const DWORD code = device->GetErrorCode();
  if (m_verbose) {
    CDWordArray waiting;
    m_manager->GetRegistHandles(c.id.c_str(), &waiting);
    std::printf("%-24s %-10s -> %d (0x%05X), %d waiting\n", name.c_str(), c.id.c_str(), result, code,
                static_cast<int>(waiting.GetSize()));
  }
  if (result != 0) {
    EXPECT_EQ(code, 0u) << name << " on " << c.id << " succeeded but left an error code";
  } else if (name == "GetExposuresRemaining") {
    // This command may also fail with the storage query's code, so either code is accepted here.
    EXPECT_TRUE(code == errorCode || code == CameraCommandErrorCode(CMD_GET_STORAGE_INFO))
        << name << " on " << c.id << " failed with 0x" << std::hex << code;
  } else {
    EXPECT_EQ(code, errorCode) << name << " on " << c.id << " failed with this code";
  }
  return result != 0;
}

// Arms one fault for a later operation to run into, except for the unplug, which takes effect at
// once. The target operation is drawn before the kind and matters only to kinds 0 and 1.
void SoakTest::InjectFault(SoakCamera& c, std::mt19937& random) {
  sim::Camera& camera = *c.camera;
  const uint16_t target = kTargets[random() % std::size(kTargets)];
  const auto kind = random() % 6;
  if (m_verbose) std::printf("fault %lu on %s (operation 0x%04X)\n", static_cast<unsigned long>(kind), c.id.c_str(), target);
  switch (kind) {
    case 0:
      camera.ForceResponse(target, kErrors[random() % std::size(kErrors)]);
      ++m_tally.faults["forced error response"];
      break;
    case 1:
      camera.FailTransport(target);
      ++m_tally.faults["transport failure"];
      break;
    case 2:
      // Hits whichever transaction comes up there, 0 to 7 places after the next one, whatever its
      // operation.
      camera.FailTransactionAt(camera.NextSequence() + random() % 8);
      ++m_tally.faults["transport failure at a later transaction"];
      break;
    case 3:
      camera.ForceBusy(static_cast<int>(1 + random() % 40));
      ++m_tally.faults["busy period"];
      break;
    case 4:
      // The second argument ranges from 0 to 2047.
      camera.RemoveDuringData(random() % 2 ? oc::GetPartialObject : oc::GetObjectInfo, random() % 2048);
      ++m_tally.faults["removal during a transfer"];
      break;
    default:
      // Counted only when Unplug reports success, so a camera that is already out adds nothing to
      // the tally.
      if (Bus().Unplug(c.id)) ++m_tally.faults["unplug"];
      break;
  }
}

// Leaves a camera alone when it is plugged in, in the manager's map and not removed; faults armed
// on it then stay armed. Otherwise it is unplugged if need be, its faults are cleared and it is
// plugged into its old port, where it must get the same id.
void SoakTest::Replug(SoakCamera& c, bool straightBack) {
  CameraBus& bus = Bus();
  const bool plugged = bus.Plugged(*c.camera);
  if (plugged && m_manager->GetCameraDeviceObject(c.id.c_str()) != nullptr && !c.camera->Removed()) return;
  if (plugged) bus.Unplug(c.id);
  CameraDevice* old = m_manager->GetCameraDeviceObject(c.id.c_str());
  const auto noticed = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostCallBoundMs);
  // Waits without pumping until the old device stops reporting a connection, for at most
  // kHostCallBoundMs. With straightBack the wait is skipped, so the camera can return before its
  // removal was noticed.
  while (!straightBack && old != nullptr && old->IsConnect() && std::chrono::steady_clock::now() < noticed) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(straightBack || old == nullptr || !old->IsConnect()) << "the removal of " << c.id << " was never noticed";
  // Has to precede Plug, or a fault still armed could strike the connection being made.
  c.camera->ClearFaults();
  c.liveView = false;
  ++m_tally.replugs;
  if (m_verbose) {
    CameraDevice* before = m_manager->GetCameraDeviceObject(c.id.c_str());
    std::printf("replug %s (plugged %d, removed %d, device %s, IsConnect %d, IsConnected %d)\n", c.id.c_str(),
                plugged, c.camera->Removed(), before ? "in map" : "none", before ? before->IsConnect() : -1,
                before ? before->IsConnected() : -1);
  }
  // The list still holds connections from earlier rounds. With 6 entries now, the search below
  // starts at index 6, so an old entry for this id cannot pass for the new arrival.
  const size_t seen = RecordedHostEvents().connected.size();
  ASSERT_EQ(bus.Plug(c.camera, c.port), c.id);
  // The arrival runs Connect on this thread while it pumps.
  const bool connected = PumpUntil([&] {
    const auto& list = RecordedHostEvents().connected;
    return std::find(list.begin() + static_cast<std::ptrdiff_t>(seen), list.end(), c.id) != list.end();
  });
  CameraDevice* device = m_manager->GetCameraDeviceObject(c.id.c_str());
  EXPECT_TRUE(connected) << c.id << " did not come back: " << (device == nullptr ? "not in the map" : device->IsConnected() ? "connected" : "in the map, not connected");
  // Repeats the settings RunSoak made at the first connection.
  if (c.autoDownload && connected) m_manager->SetAutoDownload(c.id.c_str(), c.folder.c_str(), c.deleteAfter);
  m_manager->SetDownloadFileType(c.id.c_str(), c.dateTimeNames);
}

bool SoakTest::Gone(SoakCamera& c) { return !Bus().Plugged(*c.camera) || c.camera->Removed(); }

// Each line the audit returns becomes a non-fatal failure tagged with `when`; RunSoak sees it
// through HasFailure and leaves its loop.
void SoakTest::Audit(const char* when) {
  for (const std::string& line : m_audit->Check()) ADD_FAILURE() << when << ": " << line;
}

// One step on one camera. The 16 draws are weighted: 3 take a picture, 2 inject a fault, 1
// replugs, and the others issue requests or pump. A camera that is gone is replugged instead half
// of the time.
void SoakTest::RunOne(SoakCamera& c, std::mt19937& random) {
  // A camera that is gone comes back soon, so that commands meet it in
  // every state.
  if (Gone(c) && random() % 2 == 0) return Replug(c, random() % 2 == 0);
  const LPCSTR id = c.id.c_str();
  const bool wireless = c.camera->Preset().wireless;
  switch (random() % 16) {
    case 0:
    case 1:
    case 2:
      Command("TakePicture", c, CameraCommandErrorCode(CMD_TAKE_PICTURE), [&] { return m_manager->TakePicture(id); });
      break;
    case 3:
      Command("DownloadLatestImageItem", c, CameraCommandErrorCode(CMD_DOWNLOAD_LATEST_IMAGE), [&] {
        return m_manager->DownloadLatestImageItem(id, c.folder.c_str(), static_cast<int>(random() % 2));
      });
      break;
    case 4: {
      // With no objects the unknown handle is used without a further draw, which also keeps the
      // modulo below from dividing by zero. Otherwise one draw in five picks 0xBAD0000 to
      // 0xBAD000F.
      const std::vector<uint32_t> handles = c.camera->ObjectHandles();
      // Now and then a handle the camera never had.
      const DWORD handle = handles.empty() || random() % 5 == 0 ? 0xBAD0000u + random() % 16
                                                                : handles[random() % handles.size()];
      Command("DownloadSelectImageItem", c, CameraCommandErrorCode(CMD_DOWNLOAD_SELECTED_IMAGE),
              [&] { return m_manager->DownloadSelectImageItem(id, c.folder.c_str(), handle, 0); });
      break;
    }
    case 5: {
      // Asks for the opposite of the believed state, so starts and stops alternate as long as they
      // succeed.
      const int start = c.liveView ? 0 : 1;
      if (Command("LiveView", c, CameraCommandErrorCode(CMD_LIVE_VIEW),
                  [&] { return m_manager->LiveView(id, start); })) {
        c.liveView = start != 0;
      } else if (!start) {
        c.liveView = false;  // a failed stop still ends live view
      }
      break;
    }
    case 6: {
      std::vector<BYTE> frame(1 << 20);
      UINT size = 0;
      // Counted by hand and not run through Command, because a failure is ordinary here and its
      // error code is not checked.
      ++m_tally.calls["GetLiveViewImageData"];
      if (!Within("GetLiveViewImageData", [&] {
            return m_manager->GetLiveViewImageData(id, frame.data(), static_cast<UINT>(frame.size()), &size);
          })) {
        ++m_tally.failed["GetLiveViewImageData"];  // no frame yet, or live view is off
      } else {
        EXPECT_GE(size, 2u);
        EXPECT_TRUE(size <= frame.size() && frame[0] == 0xFF && frame[1] == 0xD8) << "a frame that is no JPEG";
      }
      break;
    }
    case 7: {
      _STRUCT_EXPOSURE_INFO info{};
      Command("GetExposureInfo", c, CameraCommandErrorCode(CMD_GET_EXPOSURE_INFO),
              [&] { return m_manager->GetExposureInfo(id, &info); });
      break;
    }
    case 8: {
      STRUCT_STORAGE_INFO first{}, second{};
      Command("GetStorageInfo", c, CameraCommandErrorCode(CMD_GET_STORAGE_INFO),
              [&] { return m_manager->GetStorageInfo(id, &first, &second); });
      break;
    }
    case 9: {
      BYTE level = 0, external = 0;
      Command("GetBatteryStatus", c, CameraCommandErrorCode(CMD_GET_BATTERY_STATUS),
              [&] { return m_manager->GetBatteryStatus(id, &level, &external); });
      int remaining = 0;
      Command("GetExposuresRemaining", c, CameraCommandErrorCode(CMD_GET_EXPOSURES_REMAINING),
              [&] { return m_manager->GetExposuresRemaining(id, &remaining); });
      break;
    }
    case 10: {
      CString comment;
      Command("GetImageComment", c, CameraCommandErrorCode(CMD_GET_IMAGE_COMMENT),
              [&] { return m_manager->GetImageComment(id, &comment); });
      Command("SetCameraMode", c, CameraCommandErrorCode(CMD_SET_CAMERA_MODE),
              [&] { return m_manager->SetCameraMode(id, static_cast<int>(random() % 2)); });
      break;
    }
    case 11:
      if (wireless) {
        STRUCT_WS_PROFILE profile{};
        // Five slots, 0 to 4, so later steps often overwrite a profile written earlier.
        const DWORD index = random() % 5;
        std::snprintf(profile.strProfileName, sizeof profile.strProfileName, "soak %u", static_cast<unsigned>(random()));
        std::snprintf(profile.strWvSSID, sizeof profile.strWvSSID, "net-%u", static_cast<unsigned>(index));
        std::snprintf(profile.strFtpServerPath, sizeof profile.strFtpServerPath, "/up/%u", static_cast<unsigned>(random()));
        profile.dwPaireLength = random() % 7;
        profile.dwIpAddress = static_cast<DWORD>(random());
        const bool written = Command("WsSetProfile", c, CameraCommandErrorCode(CMD_WS_SET_PROFILE),
                                     [&] { return m_manager->WsSetProfile(id, index, 0, &profile); });
        STRUCT_WS_PROFILE back{};
        const bool read = Command("WsGetProfile", c, CameraCommandErrorCode(CMD_WS_GET_PROFILE),
                                  [&] { return m_manager->WsGetProfile(id, index, &back); });
        // An armed fault can make either call fail, and then there is nothing to compare.
        if (written && read) {
          EXPECT_STREQ(back.strProfileName, profile.strProfileName);
          EXPECT_STREQ(back.strWvSSID, profile.strWvSSID);
          EXPECT_STREQ(back.strFtpServerPath, profile.strFtpServerPath);
          EXPECT_EQ(DWORD{back.dwIpAddress}, DWORD{profile.dwIpAddress});
        }
      }
      break;
    case 12:
    case 13:
      InjectFault(c, random);
      break;
    case 14:
      // Within expects a callable returning int, hence the 0.
      Within("pump", [&] {
        Pump();
        return 0;
      });
      break;
    default:
      Replug(c, random() % 2 == 0);
      break;
  }
}

// Stops at whichever limit comes first, operations or seconds. The environment values replace the
// arguments, and one seeded generator supplies the random choices.
void SoakTest::RunSoak(unsigned long operations, unsigned long seconds) {
  // Line buffering gets each verbose line out even when stdout is a pipe and the run later hangs
  // or dies.
  if (m_verbose) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  operations = SoakSetting("LUMACORD_SOAK_OPERATIONS", operations);
  seconds = SoakSetting("LUMACORD_SOAK_SECONDS", seconds);
  std::mt19937 random(static_cast<std::mt19937::result_type>(SoakSetting("LUMACORD_SOAK_SEED", 20261222)));

  std::vector<SoakCamera> cameras = {
      {"VARKO P5313", true, 0, 0},  // automatic download, camera names
      {"VARKO P3", true, 1, 1},     // automatic download deleting on the camera, date-time names
      {"BRISKEL A", false, 0, 0},   // downloads on request
      {"VARKO W 8", false, 0, 1},
  };
  for (size_t i = 0; i < cameras.size(); ++i) {
    SoakCamera& c = cameras[i];
    c.camera = sim::Camera::Create(c.model);
    c.camera->SetImageSize(160, 120);
    c.camera->SetLiveViewSize(160, 120);
    c.port = static_cast<int>(i + 1);
    c.folder = NewFolder("camera" + std::to_string(i + 1));
    // The audit follows the camera before it is plugged in, so no download can precede it.
    m_audit->Follow(c.camera, c.folder);
    c.id = PlugAndConnect(c.camera, c.port);
    ASSERT_NE(m_manager->GetCameraDeviceObject(c.id.c_str()), nullptr);
    if (c.autoDownload) m_manager->SetAutoDownload(c.id.c_str(), c.folder.c_str(), c.deleteAfter);
    m_manager->SetDownloadFileType(c.id.c_str(), c.dateTimeNames);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (unsigned long op = 0; op < operations && std::chrono::steady_clock::now() < deadline; ++op) {
    RunOne(cameras[random() % cameras.size()], random);
    m_audit->Refresh();
    ++m_tally.operations;
    // Audits after operations 40, 80, 120 and so on, which makes ten audits in a full run of 400.
    if (op % 40 == 39) Audit("during the soak");
    // Leaves only the loop: the closing checks and the report below still run.
    if (HasFailure()) break;
  }

  // Everything back and quiet: each camera plugged in, no fault pending,
  // the queued downloads finished.
  for (SoakCamera& c : cameras) {
    // Needed although Replug clears faults too, since Replug returns early for a camera that is
    // still connected.
    c.camera->ClearFaults();
    Replug(c);
    // Still true only if Replug found nothing to do, because a real replug resets the flag.
    if (c.liveView) Command("LiveView", c, CameraCommandErrorCode(CMD_LIVE_VIEW), [&] {
      return m_manager->LiveView(c.id.c_str(), 0);
    });
    BYTE level = 0, external = 0;
    EXPECT_TRUE(Command("GetBatteryStatus", c, CameraCommandErrorCode(CMD_GET_BATTERY_STATUS),
                        [&] { return m_manager->GetBatteryStatus(c.id.c_str(), &level, &external); }))
        << c.id << " does not answer after the soak";
  }
  // Pumps before the final audit, so that work still queued is not judged half done.
  Within("pump", [&] {
    Pump();
    return 0;
  });
  Audit("after the soak");

  std::printf("soak: %u operations, %u replugs, %zu final files\n", m_tally.operations, m_tally.replugs,
              m_audit->FinalFiles());
  for (const auto& [kind, n] : m_tally.faults) std::printf("  fault %-42s %u\n", kind.c_str(), n);
  for (const auto& [name, n] : m_tally.calls) {
    // A command that never failed has no entry yet; indexing creates one with 0.
    std::printf("  call  %-42s %u (%u failed)\n", name.c_str(), n, m_tally.failed[name]);
  }
  // Without a single finished file the audits would have passed with nothing to check.
  EXPECT_GT(m_audit->FinalFiles(), 0u);
}

}  // namespace lumacord::test
