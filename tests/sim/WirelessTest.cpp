#include <gtest/gtest.h>

#include "SimFixture.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;

ptp::WsProfile Profile(const std::string& name, size_t pairs = 0) {
  ptp::WsProfile p;
  p.datasetVersion = 3;
  p.profileName = name;
  p.ssid = "ssid-" + name;
  p.encryptionKey = "secret";
  p.ipAddress = 0x0A00A8C0;
  p.ftpPort = 2121;
  for (size_t i = 0; i < pairs; ++i) {
    ptp::WsPair pair;
    pair.deviceId[0] = static_cast<uint8_t>(i + 1);
    pair.friendlyName = "phone" + std::to_string(i);
    p.pairs.push_back(pair);
  }
  p.pairCount = static_cast<uint32_t>(pairs);
  return p;
}

std::vector<uint8_t> Bytes(const ptp::WsProfile& p) { return *ptp::EncodeBytes(p); }

TEST(SimWireless, ProfileDatasetRoundTripsByteForByte) {
  SimCamera sim("VARKO W 8");
  const auto sent = Bytes(Profile("office", 2));
  ASSERT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {1, 0}, sent).code(), rc::OK);
  auto got = sim.Read(ptp::PTP_OC_WS_GET_PROFILE, {1});
  ASSERT_EQ(got.code(), rc::OK);
  EXPECT_EQ(got.data, sent);
  EXPECT_LE(got.data.size(), 10240u);
  EXPECT_EQ(sim.camera->WirelessProfiles()[1], Profile("office", 2));
}

TEST(SimWireless, InsertModeMovesLaterProfilesUpAndDeleteClearsOnePlace) {
  SimCamera sim("VARKO P3");
  for (uint32_t i = 0; i < 5; ++i) sim.camera->SetWirelessProfile(i, std::nullopt);
  ASSERT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {0, 0}, Bytes(Profile("a"))).code(), rc::OK);
  ASSERT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {1, 0}, Bytes(Profile("b"))).code(), rc::OK);
  ASSERT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {0, 1}, Bytes(Profile("c"))).code(), rc::OK);
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : sim.camera->WirelessProfiles()) out.push_back(p ? p->profileName : "-");
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "a", "b", "-", "-"}));
  ASSERT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {1, 0}, Bytes(Profile("d"))).code(), rc::OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "d", "b", "-", "-"})) << "mode 0 replaces";
  EXPECT_EQ(sim.Run(ptp::PTP_OC_WS_DELETE_PROFILE, {1}).code(), rc::OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "-", "b", "-", "-"}));
  EXPECT_EQ(sim.Run(ptp::PTP_OC_WS_DELETE_PROFILE, {1}).code(), rc::InvalidParameter);
  EXPECT_EQ(sim.Read(ptp::PTP_OC_WS_GET_PROFILE, {1}).code(), rc::InvalidParameter);
  EXPECT_EQ(sim.Read(ptp::PTP_OC_WS_GET_PROFILE, {5}).code(), rc::InvalidParameter);
  auto config = sim.ReadDataset<ptp::WsResponderConfig>(ptp::PTP_OC_WS_GET_RESPONDER_CFG);
  EXPECT_EQ(config.numProfiles, 2u);
  EXPECT_EQ(config.maxNumProfiles, 5u);
  EXPECT_EQ(config.friendlyName, "VARKO P3");
}

TEST(SimWireless, MalformedProfileDatasetsAreRefused) {
  SimCamera sim("VARKO P3");
  auto bytes = Bytes(Profile("x", 1));
  const auto before = sim.camera->WirelessProfiles();
  for (size_t cut : {size_t{0}, size_t{10}, bytes.size() - 1}) {
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {2, 0}, truncated).code(), rc::InvalidParameter) << cut;
  }
  bytes.push_back(0);
  EXPECT_EQ(sim.Write(ptp::PTP_OC_WS_SET_PROFILE, {2, 0}, bytes).code(), rc::InvalidParameter);
  EXPECT_EQ(sim.camera->WirelessProfiles(), before);
}

TEST(SimWireless, PasswordAuthenticationResetProfileModeAndSrf) {
  SimCamera sim("VARKO W 9");
  auto ptpString = [](const std::string& s) {
    ptp::ByteWriter w;
    ptp::WritePtpStringTerminated(w, s);
    return w.Take();
  };
  sim.camera->SetWirelessPassword("1234");
  EXPECT_EQ(sim.Write(ptp::PTP_OC_WS_AUTHENTICATE, {}, ptpString("0000")).code(), rc::AccessDenied);
  EXPECT_FALSE(sim.camera->Authenticated());
  EXPECT_EQ(sim.Write(ptp::PTP_OC_WS_AUTHENTICATE, {}, ptpString("1234")).code(), rc::OK);
  EXPECT_TRUE(sim.camera->Authenticated());
  EXPECT_EQ(sim.Run(ptp::PTP_OC_WS_RESET_PASSWORD).code(), rc::OK);
  EXPECT_EQ(sim.camera->WirelessPassword(), "");
  EXPECT_FALSE(sim.camera->Authenticated());
  EXPECT_EQ(sim.Write(ptp::PTP_OC_WS_AUTHENTICATE, {}, {0x01, 0x00, 0x00}).code(), rc::OK) << "empty password";
  EXPECT_EQ(sim.Run(ptp::PTP_OC_WS_SET_PROFILE_MODE, {2}).code(), rc::OK);
  EXPECT_EQ(sim.camera->ProfileMode(), 2u);
  EXPECT_EQ(sim.Run(ptp::PTP_OC_INQUIRE_SRF_ENABLE).code(), rc::OK);
  sim.camera->SetSrfEnabled(false);
  EXPECT_NE(sim.Run(ptp::PTP_OC_INQUIRE_SRF_ENABLE).code(), rc::OK);
}

}  // namespace
}  // namespace lumacord::sim
