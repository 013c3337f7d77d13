// The wireless profile and pairing operations on a real device thread
// against the simulated camera: the ability gate, what goes on the wire,
// round trips through the camera's profile table, and failures that leave
// the device's records as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "lumacord/models/P5313.h"
#include "lumacord/models/W8.h"
#include "transport/ptp/PtpCodes.h"
#include "WirelessRecordText.h"
#include "wireless/WsDatasets.h"

namespace lumacord::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A device of class Base whose wireless members a test may look at.
template <class Base>
class WsDevice : public DeviceThreadRunner<Base> {
 public:
  using CameraDevice::m_bWsPasswordRefused;
  using CameraDevice::m_szWsPassword;
};

// A device with any ability mask.
class MaskDevice : public WsDevice<CameraDevice> {
 public:
  explicit MaskDevice(DWORD mask) : m_mask(mask) {}
  DWORD GetAbility() override { return m_mask; }

 private:
  const DWORD m_mask;
};

bool IsWirelessCode(uint16_t code) {
  switch (code) {
    case ptp::PTP_OC_WS_AUTHENTICATE:
    case ptp::PTP_OC_WS_RESET_PASSWORD:
    case ptp::PTP_OC_WS_GET_RESPONDER_CFG:
    case ptp::PTP_OC_WS_GET_PROFILE:
    case ptp::PTP_OC_WS_SET_PROFILE:
    case ptp::PTP_OC_WS_DELETE_PROFILE:
    case ptp::PTP_OC_WS_SET_PROFILE_MODE:
    case ptp::PTP_OC_INQUIRE_SRF_ENABLE: return true;
    default: return false;
  }
}

bool SameProfile(const STRUCT_WS_PROFILE& a, const STRUCT_WS_PROFILE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A profile with every field set, its text as wide as a PTP string or the
// field allows, UTF-8 included, and five pairs.
STRUCT_WS_PROFILE FullProfile() {
  STRUCT_WS_PROFILE p;
  std::memset(&p, 0, sizeof p);
  p.wDatasetVersion = 2;
  SetText(p.strProfileName, "Caf\xC3\xA9 \xE2\x82\xAC " + std::string(117, 'n'));  // 127 bytes
  SetText(p.strCreatedDate, "20240102T030405");
  SetText(p.strModifiedDate, "20250607T080910");
  p.bProfileType = 3;
  p.bCurrentMode = 4;
  p.bInterface = 5;
  p.dwIpAddress = 0x0A01A8C0;
  p.bSubnetMaskLen = 16;
  p.dwGatewayIpAddr = 0xFE01A8C0;
  p.dwDnsIpAddr = 0x01010101;
  p.bTcpIpFlag = 1;
  p.bWvLanMode = 2;
  p.bWvLanChannel = 13;
  p.bWvLanSpec = 7;
  SetText(p.strWvSSID, std::string(127, 's'));
  p.bWvLanAuthType = 8;
  p.bWvLanEncryptionMode = 9;
  SetText(p.strWvLanEncryptionKey, std::string(255, 'k'));
  p.bWvLanKeyIndex = 3;
  SetText(p.strFtpServerName, std::string(254, 'f'));
  SetText(p.strFtpServerPath, "/photos/\xE6\x97\xA5");
  p.wFtpPort = 2121;
  SetText(p.strFtpUserId, std::string(255, 'u'));
  SetText(p.strFtpPassword, "p\xC3\xA4ss" + std::string(200, 'w'));
  p.bFtpFlag = 1;
  SetText(p.strFtpProxyServername, "proxy.example.invalid");
  p.wFtpProxyPort = 3128;
  p.dwPaireLength = 5;
  for (int i = 0; i < WS_MAX_PAIRED_DEVICES; ++i) {
    for (int b = 0; b < 16; ++b) p.pPairedDict[i].byDeviceID[b] = static_cast<BYTE>(i * 16 + b + 1);
    SetText(p.pPairedDict[i].strFriendlyName, std::string(127, static_cast<char>('A' + i)));
  }
  return p;
}

class WirelessTest : public DeviceTest {
 protected:
  // A wireless camera and a connected device of class Device (constructed
  // with args), with the trace cleared.
  template <class Device, class... Args>
  Device* Connect(Args... args) {
    m_camera = PlugCamera("VARKO W 8");
    auto* device = StartDeviceOf<Device>(m_deviceId, args...);
    EXPECT_EQ(RunCommand(device, CMD_CONNECT), 0u);
    m_camera->ClearTrace();
    return device;
  }

  WsDevice<W8>* ConnectW8() { return Connect<WsDevice<W8>>(); }

  // The wireless transactions the camera saw.
  std::vector<sim::TraceEntry> WirelessTrace() {
    std::vector<sim::TraceEntry> out;
    for (const auto& e : m_camera->Trace()) {
      if (IsWirelessCode(e.code)) out.push_back(e);
    }
    return out;
  }

  DWORD Authenticate(CameraDevice* device, const char* password) {
    std::string copy = password ? password : "";
    device->SetWsPassword(password ? copy.data() : nullptr);
    return RunCommand(device, CMD_WS_AUTHENTICATE);
  }

  DWORD SetProfile(CameraDevice* device, STRUCT_WS_PROFILE profile, DWORD index, DWORD insertMode) {
    device->SetWsTargetProfile(&profile);
    device->SetWsProfileIndex(index);
    return RunCommand(device, CMD_WS_SET_PROFILE, static_cast<LPARAM>(insertMode));
  }

  std::shared_ptr<sim::Camera> m_camera;
};

// --- The ability gate ------------------------------------------------------

struct GatedCommand {
  WPARAM command;
  LPARAM lParam;
  DWORD error;
};
const GatedCommand kGatedCommands[] = {
    {CMD_WS_AUTHENTICATE, 0, 0x1F09F},     {CMD_WS_RESET_PASSWORD, 0, 0x1F0A1}, {CMD_WS_GET_RESPONDER_CFG, 0, 0x1F0A2},
    {CMD_WS_GET_PROFILE, 0, 0x1F0A4},      {CMD_WS_SET_PROFILE, 0, 0x1F0A5},    {CMD_WS_DELETE_PROFILE, 0, 0x1F0A6},
    {CMD_WS_SET_PROFILE_MODE, 1, 0x1F0A7},
};

TEST_F(WirelessTest, AModelWithoutAbilitiesSendsNothingButTheSrfInquiry) {
  auto* device = Connect<WsDevice<P5313>>();
  ASSERT_EQ(device->GetAbility(), 0u);
  STRUCT_WS_PROFILE target = FullProfile();
  device->SetWsTargetProfile(&target);
  device->SetWsPassword(const_cast<char*>(""));
  for (const GatedCommand& c : kGatedCommands) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(RunCommand(device, c.command, c.lParam), c.error);
  }
  EXPECT_TRUE(m_camera->Trace().empty());
  EXPECT_TRUE(SameProfile(*device->GetWsLatestProfile(), target));

  m_camera->SetSrfEnabled(true);
  EXPECT_EQ(RunCommand(device, CMD_INQUIRE_SRF_ENABLE), 0u);
  EXPECT_EQ(m_camera->TraceCodes(), (std::vector<uint16_t>{ptp::PTP_OC_INQUIRE_SRF_ENABLE}));
}

TEST_F(WirelessTest, EachAbilityBitOpensTheGate) {
  for (DWORD mask : {0x10u, 0x20u, 0x40u}) {
    SCOPED_TRACE(mask);
    auto* device = Connect<MaskDevice>(mask);
    EXPECT_EQ(RunCommand(device, CMD_WS_RESET_PASSWORD), 0u);
    EXPECT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0u);
    EXPECT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, 0), 0u);
    EXPECT_EQ(WirelessTrace().size(), 3u);
    StopDevice(device);
    sim::Bus::Instance().UnplugAll();
  }
}

// The profile mode goes to the camera with 0x20 or 0x40; with 0x10 alone it
// succeeds without traffic, with none of them it fails.
TEST_F(WirelessTest, ProfileModeByAbility) {
  struct Case {
    DWORD mask;
    DWORD error;
    bool sent;
  };
  for (const Case& c : {Case{0x00, 0x1F0A7, false}, Case{0x10, 0, false}, Case{0x20, 0, true}, Case{0x40, 0, true},
                        Case{0x8F, 0x1F0A7, false}}) {
    SCOPED_TRACE(c.mask);
    auto* device = Connect<MaskDevice>(c.mask);
    EXPECT_EQ(RunCommand(device, CMD_WS_SET_PROFILE_MODE, 7), c.error);
    EXPECT_EQ(WirelessTrace().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(m_camera->ProfileMode(), c.sent ? 7u : 0u);
    StopDevice(device);
    sim::Bus::Instance().UnplugAll();
  }
}

// --- Profiles --------------------------------------------------------------

TEST_F(WirelessTest, SetProfileThenGetItBackIdentical) {
  auto* device = ConnectW8();
  const STRUCT_WS_PROFILE sent = FullProfile();
  ASSERT_EQ(SetProfile(device, sent, 2, 0), 0u);
  // After a set the device still holds exactly what was sent.
  EXPECT_TRUE(SameProfile(*device->GetWsLatestProfile(), sent));

  const auto stored = m_camera->WirelessProfiles();
  ASSERT_GT(stored.size(), 2u);
  ASSERT_TRUE(stored[2].has_value());
  EXPECT_EQ(stored[2]->profileName, Text(sent.strProfileName));
  EXPECT_EQ(stored[2]->ssid, std::string(127, 's'));
  EXPECT_EQ(stored[2]->encryptionKey, std::string(255, 'k'));
  EXPECT_EQ(stored[2]->ftpServerName, std::string(254, 'f'));
  EXPECT_EQ(stored[2]->ftpServerPath, "/photos/\xE6\x97\xA5");
  EXPECT_EQ(stored[2]->ipAddress, 0x0A01A8C0u);
  EXPECT_EQ(stored[2]->pairs.size(), 5u);

  STRUCT_WS_PROFILE blank;
  std::memset(&blank, 0, sizeof blank);
  device->SetWsTargetProfile(&blank);
  ASSERT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, 2), 0u);
  EXPECT_TRUE(SameProfile(*device->GetWsLatestProfile(), sent));
}

TEST_F(WirelessTest, GetReadsTheCamerasProfile) {
  auto* device = ConnectW8();
  ASSERT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, 0), 0u);
  const STRUCT_WS_PROFILE& p = *device->GetWsLatestProfile();
  EXPECT_EQ(Copy(p.wDatasetVersion), 1);
  EXPECT_EQ(Text(p.strProfileName), "HOME");
  EXPECT_EQ(Text(p.strCreatedDate), "20240101T000000");
  EXPECT_EQ(Copy(p.dwIpAddress), 0x6401A8C0u);
  EXPECT_EQ(p.bSubnetMaskLen, 24);
  EXPECT_EQ(Text(p.strWvSSID), "SIMNET");
  EXPECT_EQ(Text(p.strFtpServerName), "ftp.example.invalid");
  EXPECT_EQ(Copy(p.wFtpPort), 21);
  EXPECT_EQ(Text(p.strFtpUserId), "VARKO W 8");
  EXPECT_EQ(Copy(p.dwPaireLength), 0u);
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].params, (std::vector<uint32_t>{0}));
}

TEST_F(WirelessTest, IndexAndInsertModeGoOutUnchangedInThatOrder) {
  auto* device = ConnectW8();
  const std::pair<DWORD, DWORD> cases[] = {{0, 0}, {1, 1}, {4, 2}, {0xFFFFFFFF, 0x12345678}};
  for (const auto& [index, insertMode] : cases) {
    SCOPED_TRACE(index);
    m_camera->ClearTrace();
    SetProfile(device, FullProfile(), index, insertMode);
    const auto trace = WirelessTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].code, ptp::PTP_OC_WS_SET_PROFILE);
    EXPECT_EQ(trace[0].params, (std::vector<uint32_t>{index, insertMode}));
  }
}

TEST_F(WirelessTest, SetSendsTheEncodedDataset) {
  auto* device = ConnectW8();
  const STRUCT_WS_PROFILE sent = FullProfile();
  ASSERT_EQ(SetProfile(device, sent, 1, 0), 0u);
  ptp::ByteWriter expected;
  ASSERT_TRUE(wireless::EncodeWsProfile(expected, sent));
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].dataIn, expected.Bytes());
}

TEST_F(WirelessTest, InsertModeMovesTheLaterProfilesUp) {
  auto* device = ConnectW8();
  STRUCT_WS_PROFILE inserted = FullProfile();
  SetText(inserted.strProfileName, "NEW");
  ASSERT_EQ(SetProfile(device, inserted, 0, 1), 0u);
  const auto stored = m_camera->WirelessProfiles();
  ASSERT_TRUE(stored[0] && stored[1]);
  EXPECT_EQ(stored[0]->profileName, "NEW");
  EXPECT_EQ(stored[1]->profileName, "HOME");
}

TEST_F(WirelessTest, DeleteSendsTheStoredIndexNotTheMessageArgument) {
  auto* device = ConnectW8();
  ASSERT_EQ(SetProfile(device, FullProfile(), 3, 0), 0u);
  m_camera->ClearTrace();
  device->SetWsProfileIndex(3);
  EXPECT_EQ(RunCommand(device, CMD_WS_DELETE_PROFILE, 1), 0u);
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].params, (std::vector<uint32_t>{3}));
  EXPECT_FALSE(m_camera->WirelessProfiles()[3].has_value());
  EXPECT_TRUE(m_camera->WirelessProfiles()[0].has_value());

  // Gone: reading it fails, deleting it again fails.
  EXPECT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, 3), 0x1F0A4u);
  EXPECT_EQ(RunCommand(device, CMD_WS_DELETE_PROFILE), 0x1F0A6u);
}

// A get that fails in any way leaves the record that was there (here the
// profile set last).
TEST_F(WirelessTest, AFailedGetLeavesThePreviousRecord) {
  auto* device = ConnectW8();
  const STRUCT_WS_PROFILE previous = FullProfile();
  ASSERT_EQ(SetProfile(device, previous, 1, 0), 0u);

  // A real dataset cut short. The transport failure comes last: it may end
  // the session.
  std::vector<uint8_t> real;
  {
    ptp::ByteWriter writer;
    ASSERT_TRUE(wireless::EncodeWsProfile(writer, FullProfile()));
    real = writer.Bytes();
  }
  const Bytes truncated(real.begin(), real.begin() + 200);
  const std::vector<std::pair<std::string, std::function<void()>>> faults = {
      {"error response", [&] { m_camera->ForceResponse(ptp::PTP_OC_WS_GET_PROFILE, 0x2002); }},
      {"truncated dataset", [&] { m_camera->OverrideData(ptp::PTP_OC_WS_GET_PROFILE, truncated); }},
      {"empty dataset", [&] { m_camera->OverrideData(ptp::PTP_OC_WS_GET_PROFILE, {}); }},
      {"larger than the receive buffer", [&] { m_camera->AppendData(ptp::PTP_OC_WS_GET_PROFILE, 10240); }},
      {"no such profile", [] {}},
      {"transport failure", [&] { m_camera->FailTransport(ptp::PTP_OC_WS_GET_PROFILE); }},
  };
  for (const auto& [name, inject] : faults) {
    SCOPED_TRACE(name);
    inject();
    EXPECT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, name == "no such profile" ? 4 : 0), 0x1F0A4u);
    EXPECT_TRUE(SameProfile(*device->GetWsLatestProfile(), previous));
    m_camera->ClearFaults();
  }
}

TEST_F(WirelessTest, ExtraBytesAfterTheProfileAreIgnored) {
  auto* device = ConnectW8();
  ASSERT_EQ(SetProfile(device, FullProfile(), 1, 0), 0u);
  m_camera->AppendData(ptp::PTP_OC_WS_GET_PROFILE, 1000);
  STRUCT_WS_PROFILE blank;
  std::memset(&blank, 0, sizeof blank);
  device->SetWsTargetProfile(&blank);
  ASSERT_EQ(RunCommand(device, CMD_WS_GET_PROFILE, 1), 0u);
  EXPECT_TRUE(SameProfile(*device->GetWsLatestProfile(), FullProfile()));
}

// A 256-byte field holds 255 characters; a PTP string carries 254 of them.
TEST_F(WirelessTest, TextLongerThanAPtpStringIsSentCut) {
  auto* device = ConnectW8();
  STRUCT_WS_PROFILE p = FullProfile();
  SetText(p.strFtpServerPath, std::string(255, 'x'));
  ASSERT_EQ(SetProfile(device, p, 1, 0), 0u);
  const auto stored = m_camera->WirelessProfiles();
  ASSERT_TRUE(stored[1]);
  EXPECT_EQ(stored[1]->ftpServerPath, std::string(254, 'x'));
  EXPECT_EQ(stored[1]->ftpServerName, Text(p.strFtpServerName)) << "the other fields whole";
}

// --- Responder configuration -----------------------------------------------

TEST_F(WirelessTest, ResponderConfigurationAndItsFailures) {
  auto* device = ConnectW8();
  ASSERT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0u);
  const ptp::WsResponderConfig expected = m_camera->ResponderConfig();
  STRUCT_WS_RESPONDER_CFG got = *device->GetWsResponderCfg();
  EXPECT_EQ(Copy(got.wDatabaseVersion), expected.databaseVersion);
  EXPECT_EQ(Copy(got.dwNumProfiles), 1u);
  EXPECT_EQ(Copy(got.dwMaxNumProfiles), expected.maxNumProfiles);
  EXPECT_EQ(Copy(got.dwActiveProfileIndex), expected.activeProfileIndex);
  EXPECT_EQ(0, std::memcmp(got.byDeviceID, expected.deviceId.data(), 16));
  EXPECT_EQ(Text(got.strFriendlyName), "VARKO W 8");

  m_camera->ForceResponse(ptp::PTP_OC_WS_GET_RESPONDER_CFG, 0x2002);
  EXPECT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0x1F0A2u);
  EXPECT_EQ(0, std::memcmp(device->GetWsResponderCfg(), &got, sizeof got));

  m_camera->OverrideData(ptp::PTP_OC_WS_GET_RESPONDER_CFG, Bytes(20, 0x01));
  EXPECT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0x1F0A2u);
  EXPECT_EQ(0, std::memcmp(device->GetWsResponderCfg(), &got, sizeof got));

  m_camera->AppendData(ptp::PTP_OC_WS_GET_RESPONDER_CFG, 1024);
  EXPECT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0x1F0A2u);
  EXPECT_EQ(0, std::memcmp(device->GetWsResponderCfg(), &got, sizeof got));

  // A name longer than the field is cut inside it.
  ptp::WsResponderConfig longName = expected;
  longName.friendlyName = std::string(200, 'c');
  m_camera->SetResponderConfig(longName);
  ASSERT_EQ(RunCommand(device, CMD_WS_GET_RESPONDER_CFG), 0u);
  EXPECT_EQ(Text(device->GetWsResponderCfg()->strFriendlyName), std::string(127, 'c'));
}

// --- Password, mode, SRF -----------------------------------------------------

TEST_F(WirelessTest, AuthenticationSucceedsOnlyWithTheCamerasPassword) {
  auto* device = ConnectW8();
  m_camera->SetWirelessPassword("s3cret");
  EXPECT_EQ(Authenticate(device, "wrong"), 0x1F09Fu);
  EXPECT_FALSE(m_camera->Authenticated());
  EXPECT_EQ(Authenticate(device, "s3cret"), 0u);
  EXPECT_TRUE(m_camera->Authenticated());
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(trace[1].params.empty());
  EXPECT_EQ(trace[1].dataIn, (Bytes{0x07, 's', 0, '3', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0, 0, 0}));
  // The stored password stays until it is overwritten.
  EXPECT_EQ(std::string(device->m_szWsPassword), "s3cret");
}

TEST_F(WirelessTest, PasswordsOf0And127CharactersOnTheWire) {
  auto* device = ConnectW8();
  m_camera->SetWirelessPassword("");
  EXPECT_EQ(Authenticate(device, ""), 0u);
  const std::string longest(127, 'p');
  m_camera->SetWirelessPassword(longest);
  EXPECT_EQ(Authenticate(device, longest.c_str()), 0u);
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].dataIn, (Bytes{0x01, 0x00, 0x00}));
  ASSERT_EQ(trace[1].dataIn.size(), 257u);
  EXPECT_EQ(trace[1].dataIn[0], 128);
  for (size_t i = 0; i < 127; ++i) {
    EXPECT_EQ(trace[1].dataIn[1 + 2 * i], 'p');
    EXPECT_EQ(trace[1].dataIn[2 + 2 * i], 0);
  }
  EXPECT_EQ(trace[1].dataIn[255], 0);
  EXPECT_EQ(trace[1].dataIn[256], 0);
}

// A password that could not be stored is refused, never sent as an empty
// one (which a camera after a reset would accept).
TEST_F(WirelessTest, APasswordThatCannotBeStoredIsRefused) {
  auto* device = ConnectW8();
  m_camera->SetWirelessPassword("");
  ASSERT_EQ(Authenticate(device, "old"), 0x1F09Fu);
  m_camera->ClearTrace();
  const std::string tooLong(128, 'p');
  EXPECT_EQ(Authenticate(device, tooLong.c_str()), 0x1F09Fu);
  EXPECT_EQ(Authenticate(device, nullptr), 0x1F09Fu);
  EXPECT_TRUE(WirelessTrace().empty());
  EXPECT_FALSE(m_camera->Authenticated());
  // Nothing of the refused or the earlier password stays behind.
  EXPECT_EQ(Bytes(device->m_szWsPassword, device->m_szWsPassword + 128), Bytes(128, 0));
  // A password that fits works again.
  EXPECT_EQ(Authenticate(device, ""), 0u);
  EXPECT_TRUE(m_camera->Authenticated());
}

TEST_F(WirelessTest, ResetPasswordClearsTheCamerasPassword) {
  auto* device = ConnectW8();
  m_camera->SetWirelessPassword("s3cret");
  EXPECT_EQ(RunCommand(device, CMD_WS_RESET_PASSWORD), 0u);
  EXPECT_EQ(m_camera->WirelessPassword(), "");
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].code, ptp::PTP_OC_WS_RESET_PASSWORD);
  EXPECT_TRUE(trace[0].params.empty());
  EXPECT_TRUE(trace[0].dataIn.empty());
  EXPECT_EQ(Authenticate(device, ""), 0u);

  m_camera->ForceResponse(ptp::PTP_OC_WS_RESET_PASSWORD, 0x2002);
  EXPECT_EQ(RunCommand(device, CMD_WS_RESET_PASSWORD), 0x1F0A1u);
}

TEST_F(WirelessTest, ProfileModeGoesOutAsGiven) {
  auto* device = ConnectW8();
  for (DWORD mode : {0u, 1u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    m_camera->ClearTrace();
    EXPECT_EQ(RunCommand(device, CMD_WS_SET_PROFILE_MODE, static_cast<LPARAM>(mode)), 0u);
    EXPECT_EQ(m_camera->ProfileMode(), mode);
    const auto trace = WirelessTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].params, (std::vector<uint32_t>{mode}));
  }
  m_camera->ForceResponse(ptp::PTP_OC_WS_SET_PROFILE_MODE, 0x2002);
  EXPECT_EQ(RunCommand(device, CMD_WS_SET_PROFILE_MODE, 1), 0x1F0A7u);
}

TEST_F(WirelessTest, SrfInquiryIsTheOperationsOwnOutcome) {
  auto* device = ConnectW8();
  m_camera->SetSrfEnabled(true);
  EXPECT_EQ(RunCommand(device, CMD_INQUIRE_SRF_ENABLE), 0u);
  m_camera->SetSrfEnabled(false);
  EXPECT_EQ(RunCommand(device, CMD_INQUIRE_SRF_ENABLE), 0x1944Au);
  const auto trace = WirelessTrace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_TRUE(trace[0].params.empty());
}

}  // namespace
}  // namespace lumacord::test
