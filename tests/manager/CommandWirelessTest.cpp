// The wireless commands through the manager: what goes in, what comes back,
// and what a failure leaves.
#include <cstring>
#include <string>

#include "CommandFixture.h"
#include "device/WirelessRecordText.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

STRUCT_WS_PROFILE Profile(const std::string& name) {
  STRUCT_WS_PROFILE p;
  std::memset(&p, 0, sizeof p);
  p.wDatasetVersion = 1;
  SetText(p.strProfileName, name);
  SetText(p.strCreatedDate, "20240102T030405");
  SetText(p.strModifiedDate, "20240102T030405");
  p.dwIpAddress = 0x0A01A8C0;
  p.bSubnetMaskLen = 24;
  SetText(p.strWvSSID, "STUDIO");
  SetText(p.strWvLanEncryptionKey, "k3y");
  SetText(p.strFtpServerName, "ftp.example.invalid");
  SetText(p.strFtpServerPath, "/in");
  p.wFtpPort = 21;
  SetText(p.strFtpUserId, "user");
  SetText(p.strFtpPassword, "pass");
  p.dwPaireLength = 1;
  SetText(p.pPairedDict[0].strFriendlyName, "phone");
  return p;
}

class CommandWirelessTest : public CommandTest {};

TEST_F(CommandWirelessTest, ProfileSetAndReadBackByteForByte) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  STRUCT_WS_PROFILE sent = Profile("STUDIO");
  EXPECT_EQ(m_manager->WsSetProfile(id.c_str(), 2, 0, &sent), 1);
  const auto stored = camera->WirelessProfiles();
  ASSERT_GT(stored.size(), 2u);
  ASSERT_TRUE(stored[2].has_value());
  EXPECT_EQ(stored[2]->profileName, "STUDIO");

  STRUCT_WS_PROFILE read;
  std::memset(&read, 0x11, sizeof read);
  EXPECT_EQ(m_manager->WsGetProfile(id.c_str(), 2, &read), 1);
  EXPECT_TRUE(SameBytes(read, sent));

  // Inserted at 0 (the others move up), then deleted again.
  STRUCT_WS_PROFILE first = Profile("FIRST");
  EXPECT_EQ(m_manager->WsSetProfile(id.c_str(), 0, 1, &first), 1);
  ASSERT_TRUE(camera->WirelessProfiles()[0].has_value());
  EXPECT_EQ(camera->WirelessProfiles()[0]->profileName, "FIRST");
  EXPECT_EQ(m_manager->WsDeleteProfile(id.c_str(), 0), 1);
  EXPECT_FALSE(camera->WirelessProfiles()[0].has_value());
  EXPECT_EQ(m_manager->WsDeleteProfile(id.c_str(), 0), 0);
}

TEST_F(CommandWirelessTest, AFailedGetLeavesTheCallersRecordByteForByte) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  STRUCT_WS_PROFILE record;
  std::memset(&record, 0x5A, sizeof record);
  const STRUCT_WS_PROFILE before = record;
  // No profile at that index, then an error answer.
  EXPECT_EQ(m_manager->WsGetProfile(id.c_str(), 4, &record), 0);
  EXPECT_TRUE(SameBytes(record, before));
  camera->ForceResponse(ptp::PTP_OC_WS_GET_PROFILE, 0x2002);
  EXPECT_EQ(m_manager->WsGetProfile(id.c_str(), 0, &record), 0);
  EXPECT_TRUE(SameBytes(record, before));
  EXPECT_EQ(Device(id)->GetErrorCode(), CameraCommandErrorCode(CMD_WS_GET_PROFILE));
}

TEST_F(CommandWirelessTest, ResponderConfigurationAuthenticationModeAndSrf) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  STRUCT_WS_RESPONDER_CFG config;
  std::memset(&config, 0x33, sizeof config);
  EXPECT_EQ(m_manager->WsGetResponderCfg(id.c_str(), &config), 1);
  EXPECT_EQ(std::memcmp(&config, Device(id)->GetWsResponderCfg(), sizeof config), 0);
  EXPECT_EQ(Text(config.strFriendlyName), "VARKO W 8");

  camera->SetWirelessPassword("s3cret");
  char wrong[] = "wrong";
  char right[] = "s3cret";
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), wrong), 0);
  EXPECT_FALSE(camera->Authenticated());
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), right), 1);
  EXPECT_TRUE(camera->Authenticated());
  // Too long for the device: refused without reaching the camera.
  std::string tooLong(128, 'p');
  camera->ClearTrace();
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), tooLong.data()), 0);
  EXPECT_FALSE(Traced(*camera, ptp::PTP_OC_WS_AUTHENTICATE));

  EXPECT_EQ(m_manager->WsResetPassword(id.c_str()), 1);
  EXPECT_EQ(camera->WirelessPassword(), "");

  EXPECT_EQ(m_manager->WsSetProfileMode(id.c_str(), 1), 1);
  EXPECT_EQ(camera->ProfileMode(), 1u);

  camera->SetSrfEnabled(true);
  EXPECT_EQ(m_manager->InquireSRFEnable(id.c_str()), 1);
  camera->SetSrfEnabled(false);
  EXPECT_EQ(m_manager->InquireSRFEnable(id.c_str()), 0);
}

// A set without a profile sends nothing, not even the profile the device
// last held (with its secrets), and fails.
TEST_F(CommandWirelessTest, ASetWithoutAProfileSendsNothingAndFails) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  STRUCT_WS_PROFILE held = Profile("HELD");
  ASSERT_EQ(m_manager->WsSetProfile(id.c_str(), 0, 0, &held), 1);
  STRUCT_WS_PROFILE read;
  ASSERT_EQ(m_manager->WsGetProfile(id.c_str(), 0, &read), 1);
  const auto before = camera->WirelessProfiles();
  camera->ClearTrace();
  EXPECT_EQ(m_manager->WsSetProfile(id.c_str(), 3, 0, nullptr), 0);
  EXPECT_FALSE(Traced(*camera, ptp::PTP_OC_WS_SET_PROFILE));
  EXPECT_EQ(Device(id)->GetErrorCode(), CameraCommandErrorCode(CMD_WS_SET_PROFILE));
  EXPECT_EQ(camera->WirelessProfiles().size(), before.size());
  ASSERT_GT(camera->WirelessProfiles().size(), 3u);
  EXPECT_FALSE(camera->WirelessProfiles()[3].has_value());
  // A profile given again is sent as usual.
  EXPECT_EQ(m_manager->WsSetProfile(id.c_str(), 3, 0, &held), 1);
  EXPECT_TRUE(Traced(*camera, ptp::PTP_OC_WS_SET_PROFILE));
}

// A camera without the wireless function: every wireless command fails.
TEST_F(CommandWirelessTest, AModelWithoutTheWirelessFunctionRefuses) {
  const std::string id = Connect("VARKO P5313");
  STRUCT_WS_PROFILE profile = Profile("X");
  STRUCT_WS_RESPONDER_CFG config;
  char password[] = "pw";
  EXPECT_EQ(m_manager->WsSetProfile(id.c_str(), 0, 0, &profile), 0);
  EXPECT_EQ(m_manager->WsGetProfile(id.c_str(), 0, &profile), 0);
  EXPECT_EQ(m_manager->WsGetResponderCfg(id.c_str(), &config), 0);
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), password), 0);
  EXPECT_EQ(m_manager->WsDeleteProfile(id.c_str(), 0), 0);
}

}  // namespace
}  // namespace lumacord::test
