#include <gtest/gtest.h>

#include "Golden.h"
#include "transport/ptp/WirelessDatasets.h"

namespace lumacord::ptp {
namespace {

using testing::ExpectGolden;

TEST(WsProfile, GoldenEmptyProfileIs68Bytes) {
  const std::vector<uint8_t> bytes = {
      0x00, 0x00,              // dataset version
      0x01, 0x00, 0x00,        // profile name ""
      0x01, 0x00, 0x00,        // created date ""
      0x01, 0x00, 0x00,        // modified date ""
      0x00, 0x00, 0x00,        // profile type, current mode, interface
      0x00, 0x00, 0x00, 0x00,  // IP address
      0x00,                    // subnet mask length
      0x00, 0x00, 0x00, 0x00,  // gateway
      0x00, 0x00, 0x00, 0x00,  // DNS
      0x00, 0x00, 0x00, 0x00,  // TCP/IP flag, WLAN mode, channel, spec
      0x00, 0x00, 0x00, 0x00,  // SSID (byte array, empty)
      0x00, 0x00,              // authentication type, encryption mode
      0x00, 0x00, 0x00, 0x00,  // encryption key (empty)
      0x00,                    // key index
      0x01, 0x00, 0x00,        // FTP server name ""
      0x01, 0x00, 0x00,        // FTP server path ""
      0x00, 0x00,              // FTP port
      0x00, 0x00, 0x00, 0x00,  // FTP user ID (empty)
      0x00, 0x00, 0x00, 0x00,  // FTP password (empty)
      0x00,                    // FTP flag
      0x01, 0x00, 0x00,        // FTP proxy server name ""
      0x00, 0x00,              // FTP proxy port
      0x00, 0x00, 0x00, 0x00,  // pair count
  };
  ASSERT_EQ(bytes.size(), 68u);
  ExpectGolden<WsProfile>(bytes, WsProfile{});
}

WsProfile SampleProfile() {
  WsProfile p;
  p.datasetVersion = 0x0102;
  p.profileName = "Ab";
  p.createdDate = "1";
  p.modifiedDate = "2";
  p.profileType = 3;
  p.currentMode = 4;
  p.interfaceCode = 5;
  p.ipAddress = 0x0101A8C0;  // 192.168.1.1 in wire order
  p.subnetMaskLen = 24;
  p.gatewayIpAddr = 0xFE01A8C0;
  p.dnsIpAddr = 0x08080808;
  p.tcpIpFlag = 1;
  p.wlanMode = 2;
  p.wlanChannel = 11;
  p.wlanSpec = 6;
  p.ssid = "net";
  p.wlanAuthType = 7;
  p.wlanEncryptionMode = 8;
  p.encryptionKey = "k";
  p.keyIndex = 9;
  p.ftpServerName = "f";
  p.ftpServerPath = "/";
  p.ftpPort = 21;
  p.ftpUserId = "u";
  p.ftpPassword = "pw";
  p.ftpFlag = 1;
  p.ftpProxyServerName = "";
  p.ftpProxyPort = 8080;
  WsPair pair;
  for (size_t i = 0; i < pair.deviceId.size(); ++i) pair.deviceId[i] = static_cast<uint8_t>(0xA0 + i);
  pair.friendlyName = "Ph";
  p.pairs = {pair};
  p.pairCount = 1;
  return p;
}

TEST(WsProfile, GoldenFilledProfileWithOnePair) {
  const std::vector<uint8_t> bytes = {
      0x02, 0x01,                                // dataset version 0x0102
      0x03, 0x41, 0x00, 0x62, 0x00, 0x00, 0x00,  // profile name "Ab"
      0x02, 0x31, 0x00, 0x00, 0x00,              // created date "1"
      0x02, 0x32, 0x00, 0x00, 0x00,              // modified date "2"
      0x03, 0x04, 0x05,                          // profile type, current mode, interface
      0xC0, 0xA8, 0x01, 0x01,                    // IP address, bytes as on the wire
      0x18,                                      // subnet mask length 24
      0xC0, 0xA8, 0x01, 0xFE,                    // gateway
      0x08, 0x08, 0x08, 0x08,                    // DNS
      0x01, 0x02, 0x0B, 0x06,                    // TCP/IP flag, WLAN mode, channel 11, spec
      0x03, 0x00, 0x00, 0x00, 0x6E, 0x65, 0x74,  // SSID "net" as a byte array
      0x07, 0x08,                                // authentication type, encryption mode
      0x01, 0x00, 0x00, 0x00, 0x6B,              // encryption key "k"
      0x09,                                      // key index
      0x02, 0x66, 0x00, 0x00, 0x00,              // FTP server name "f"
      0x02, 0x2F, 0x00, 0x00, 0x00,              // FTP server path "/"
      0x15, 0x00,                                // FTP port 21
      0x01, 0x00, 0x00, 0x00, 0x75,              // FTP user ID "u"
      0x02, 0x00, 0x00, 0x00, 0x70, 0x77,        // FTP password "pw"
      0x01,                                      // FTP flag
      0x01, 0x00, 0x00,                          // FTP proxy server name ""
      0x90, 0x1F,                                // FTP proxy port 8080
      0x01, 0x00, 0x00, 0x00,                    // pair count 1
      0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // pair 0 device ID
      0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
      0x03, 0x50, 0x00, 0x68, 0x00, 0x00, 0x00,  // pair 0 friendly name "Ph"
  };
  ExpectGolden<WsProfile>(bytes, SampleProfile());
}

TEST(WsProfile, ReportedPairCountIsKeptAndPairsAreLimited) {
  WsProfile seven = SampleProfile();
  seven.pairs.assign(7, seven.pairs[0]);
  for (size_t i = 0; i < 7; ++i) seven.pairs[i].deviceId[0] = static_cast<uint8_t>(i);
  auto bytes = EncodeBytes(seven);
  ASSERT_TRUE(bytes);
  ByteReader r(*bytes);
  WsProfile decoded;
  ASSERT_TRUE(Decode(r, decoded, 5));
  EXPECT_EQ(decoded.pairCount, 7u);
  ASSERT_EQ(decoded.pairs.size(), 5u);
  EXPECT_EQ(decoded.pairs[4].deviceId[0], 4);
  EXPECT_GT(r.Remaining(), 0u) << "the two pairs beyond the limit are left unread";
}

TEST(WsProfile, PairCountBeyondTheDataFailsBeforeAllocating) {
  auto bytes = EncodeBytes(WsProfile{});
  ASSERT_TRUE(bytes);
  (*bytes)[64] = 0xFF, (*bytes)[65] = 0xFF, (*bytes)[66] = 0xFF, (*bytes)[67] = 0x7F;
  ByteReader r(*bytes);
  WsProfile decoded;
  EXPECT_FALSE(Decode(r, decoded));
}

TEST(WsProfile, ByteArrayLongerThanTheDataFails) {
  auto bytes = EncodeBytes(SampleProfile());
  ASSERT_TRUE(bytes);
  (*bytes)[40] = 0x01;  // SSID length 0x103 instead of 3
  ByteReader r(*bytes);
  WsProfile decoded;
  EXPECT_FALSE(Decode(r, decoded));
}

TEST(WsResponderConfig, Golden) {
  WsResponderConfig c;
  c.databaseVersion = 1;
  c.numProfiles = 2;
  c.maxNumProfiles = 5;
  c.activeProfileIndex = 1;
  for (size_t i = 0; i < c.deviceId.size(); ++i) c.deviceId[i] = static_cast<uint8_t>(i);
  c.friendlyName = "Cam";
  ExpectGolden<WsResponderConfig>(
      {
          0x01, 0x00,                                      // database version
          0x02, 0x00, 0x00, 0x00,                          // number of profiles
          0x05, 0x00, 0x00, 0x00,                          // maximum number
          0x01, 0x00, 0x00, 0x00,                          // active profile index
          0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  // device ID
          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
          0x04, 0x43, 0x00, 0x61, 0x00, 0x6D, 0x00, 0x00, 0x00,  // friendly name "Cam" at offset 30
      },
      c);
}

}  // namespace
}  // namespace lumacord::ptp
