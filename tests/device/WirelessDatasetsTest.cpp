// The wireless text encoders and the profile and responder-configuration
// datasets, byte for byte: annotated bytes decode to the record, the record
// encodes to the bytes, and every truncation fails without reading past its
// exact-size buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumacord/CameraDevice.h"
#include "ptp/Golden.h"
#include "WirelessRecordText.h"
#include "wireless/WsDatasets.h"
#include "wireless/WsText.h"

// Records compare as bytes: decoders clear every byte no field covers.
bool operator==(const STRUCT_WS_PROFILE& a, const STRUCT_WS_PROFILE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace lumacord::wireless {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Copy;
using test::SetText;
using test::Text;

STRUCT_WS_PROFILE EmptyProfile() {
  STRUCT_WS_PROFILE p;
  std::memset(&p, 0, sizeof p);
  return p;
}

void ExpectProfileGolden(const Bytes& bytes, const STRUCT_WS_PROFILE& value) {
  ptp::testing::ExpectGolden(
      bytes, value, [](ptp::ByteReader& r, STRUCT_WS_PROFILE& v) { return DecodeWsProfile(r, v); },
      [](ptp::ByteWriter& w, const STRUCT_WS_PROFILE& v) { return EncodeWsProfile(w, v); });
}

bool DecodeProfile(const Bytes& bytes, STRUCT_WS_PROFILE& out) {
  ptp::ByteReader reader(bytes.data(), bytes.size());
  return DecodeWsProfile(reader, out);
}

Bytes EncodeProfile(const STRUCT_WS_PROFILE& profile, bool* ok = nullptr) {
  ptp::ByteWriter writer;
  const bool encoded = EncodeWsProfile(writer, profile);
  if (ok != nullptr) *ok = encoded;
  return writer.Bytes();
}

// --- The two encoders --------------------------------------------------------

// The encoders are members of the device, for the model classes' use.
class EncodingModel : public CameraDevice {
 public:
  using CameraDevice::convertAsciiStringToAUInt8;
  using CameraDevice::convertAsciiStringToPTPString;
};

TEST(WirelessText, PtpStringEncoderWritesCountUnitsAndTerminatorAtTheOffset) {
  EncodingModel model;
  struct Case {
    const char* text;
    bool flag;
    Bytes expected;
  };
  const Case cases[] = {
      {"abc", true, {0x04, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00}},
      {"abc", false, {0x04, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00}},
      {"", true, {0x01, 0x00, 0x00}},
      {"", false, {0x01, 0x00, 0x00}},
      {nullptr, true, {0x01, 0x00, 0x00}},
      // UTF-8 text travels as its characters: U+00E9, U+20AC, then a
      // surrogate pair for U+1F600.
      {"\xC3\xA9", true, {0x02, 0xE9, 0x00, 0x00, 0x00}},
      {"\xE2\x82\xAC", true, {0x02, 0xAC, 0x20, 0x00, 0x00}},
      {"\xF0\x9F\x98\x80", true, {0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},
      // High-byte form: each unit shifted left by 8 bits, kept to 16.
      {"\xE2\x82\xAC", false, {0x02, 0x00, 0xAC, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    Bytes buffer(40, 0xEE);
    const int written = model.convertAsciiStringToPTPString(c.text, buffer.data(), 5, c.flag);
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(Bytes(buffer.begin() + 5, buffer.begin() + 5 + written), c.expected);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), Bytes(5, 0xEE)) << "wrote before the offset";
    EXPECT_EQ(Bytes(buffer.begin() + 5 + written, buffer.end()), Bytes(buffer.size() - 5 - written, 0xEE))
        << "wrote past the string";
  }
}

// The 254 characters' PTP string: count 255, the units, the terminator.
Bytes PtpStringOf254(const std::string& text) {
  EncodingModel model;
  Bytes bytes(kMaxPtpStringBytes + 8, 0xEE);
  EXPECT_EQ(model.convertAsciiStringToPTPString(text.c_str(), bytes.data(), 0, true), 511);
  return bytes;
}

TEST(WirelessText, PtpStringEncoderCutsTextTo254Characters) {
  const Bytes longest = PtpStringOf254(std::string(254, 'x'));
  EXPECT_EQ(longest[0], 255);
  EXPECT_EQ(longest[1], 'x');
  EXPECT_EQ(longest[507], 'x');
  EXPECT_EQ(longest[508], 0x00);
  EXPECT_EQ(longest[509], 0x00);
  EXPECT_EQ(longest[510], 0x00);
  EXPECT_EQ(longest[511], 0xEE) << "wrote past the string";
  for (size_t n : {255, 256, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(PtpStringOf254(std::string(n, 'x')), longest);
  }

  // The limit counts UTF-16 units, and the cut never splits a surrogate pair.
  std::string pairs;
  for (int i = 0; i < 127; ++i) pairs += "\xF0\x9F\x98\x80";
  const Bytes ofPairs = PtpStringOf254(pairs);
  EXPECT_EQ(PtpStringOf254(pairs + "z"), ofPairs);
  EXPECT_EQ(PtpStringOf254(pairs + "\xF0\x9F\x98\x80"), ofPairs);
  Bytes split(kMaxPtpStringBytes + 8, 0xEE);
  EncodingModel model;
  ASSERT_EQ(model.convertAsciiStringToPTPString((std::string(253, 'x') + "\xF0\x9F\x98\x80").c_str(), split.data(), 0, true),
            2 * 254 + 1);
  EXPECT_EQ(split[0], 254) << "253 characters and the terminator";
  EXPECT_EQ(split[505], 'x');
  EXPECT_EQ(split[507], 0x00);
  EXPECT_EQ(split[508], 0x00);
  EXPECT_EQ(split[509], 0xEE) << "wrote past the string";
}

TEST(WirelessText, ByteArrayEncoderWritesLengthThenBytesWithoutTerminator) {
  EncodingModel model;
  Bytes buffer(16, 0xEE);
  ASSERT_EQ(model.convertAsciiStringToAUInt8("abc", buffer.data(), 2), 7);
  EXPECT_EQ(buffer, (Bytes{0xEE, 0xEE, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                           0xEE}));
  Bytes empty(6, 0xEE);
  ASSERT_EQ(model.convertAsciiStringToAUInt8("", empty.data(), 1), 4);
  EXPECT_EQ(empty, (Bytes{0xEE, 0x00, 0x00, 0x00, 0x00, 0xEE}));
}

TEST(WirelessText, PtpStringFieldReadingCutsAtACharacterBoundaryAndStopsAtZeroUnit) {
  struct Case {
    Bytes wire;
    size_t width;
    std::string expected;
  };
  const Case cases[] = {
      {{0x00}, 8, ""},                                         // count 0: the standard's empty string
      {{0x01, 0x00, 0x00}, 8, ""},                             // count 1: just the terminator
      {{0x02, 0x61, 0x00, 0x62, 0x00}, 8, "ab"},               // no terminator: the count decides
      {{0x04, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00}, 8, "a"},  // embedded zero unit ends it
      {{0x04, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00}, 3, "ab"}, // cut to fit with its NUL
      {{0x03, 0xE9, 0x00, 0xE9, 0x00, 0x00, 0x00}, 4, "\xC3\xA9"},       // never half a character
      {{0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}, 5, "\xF0\x9F\x98\x80"},
      {{0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<char> field(c.width + 4, 'Z');
    ptp::ByteReader reader(c.wire);
    ASSERT_TRUE(ReadPtpTextField(reader, field.data(), c.width));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(std::string(field.data()), c.expected);
    for (size_t i = c.expected.size(); i < c.width; ++i) EXPECT_EQ(field[i], '\0') << "byte " << i;
    EXPECT_EQ(std::string(field.data() + c.width, 4), "ZZZZ") << "wrote past the field";
  }
}

// --- The profile dataset -----------------------------------------------------

TEST(WirelessProfileDataset, EmptyProfileIs68Bytes) {
  const Bytes bytes = {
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
      0x00, 0x00, 0x00, 0x00,  // SSID (byte array, length 0)
      0x00, 0x00,              // authentication type, encryption mode
      0x00, 0x00, 0x00, 0x00,  // encryption key (length 0)
      0x00,                    // key index
      0x01, 0x00, 0x00,        // FTP server name ""
      0x01, 0x00, 0x00,        // FTP server path ""
      0x00, 0x00,              // FTP port
      0x00, 0x00, 0x00, 0x00,  // FTP user ID (length 0)
      0x00, 0x00, 0x00, 0x00,  // FTP password (length 0)
      0x00,                    // FTP flag
      0x01, 0x00, 0x00,        // FTP proxy server name ""
      0x00, 0x00,              // FTP proxy port
      0x00, 0x00, 0x00, 0x00,  // pair count 0, no pairs
  };
  ASSERT_EQ(bytes.size(), 68u);
  ExpectProfileGolden(bytes, EmptyProfile());
}

// A profile with every field set to a distinct value and two pairs.
Bytes GoldenProfileBytes() {
  return {
      0x02, 0x01,                                      // dataset version 0x0102
      0x03, 0x48, 0x00, 0x69, 0x00, 0x00, 0x00,        // profile name "Hi"
      0x02, 0x31, 0x00, 0x00, 0x00,                    // created date "1"
      0x01, 0x00, 0x00,                                // modified date ""
      0x11, 0x22, 0x33,                                // profile type, current mode, interface
      0xC0, 0xA8, 0x01, 0x64,                          // IP address 192.168.1.100, wire order
      0x18,                                            // subnet mask length 24
      0xC0, 0xA8, 0x01, 0x01,                          // gateway 192.168.1.1
      0x08, 0x08, 0x04, 0x04,                          // DNS 8.8.4.4
      0x01, 0x02, 0x0B, 0x04,                          // TCP/IP flag, WLAN mode, channel 11, spec
      0x03, 0x00, 0x00, 0x00, 0x4E, 0x65, 0x74,        // SSID "Net"
      0x05, 0x06,                                      // authentication type, encryption mode
      0x02, 0x00, 0x00, 0x00, 0x6B, 0x31,              // encryption key "k1"
      0x02,                                            // key index
      0x02, 0xE9, 0x00, 0x00, 0x00,                    // FTP server name "\u00E9"
      0x02, 0x2F, 0x00, 0x00, 0x00,                    // FTP server path "/"
      0x15, 0x00,                                      // FTP port 21
      0x01, 0x00, 0x00, 0x00, 0x75,                    // FTP user ID "u"
      0x02, 0x00, 0x00, 0x00, 0x70, 0x77,              // FTP password "pw"
      0x01,                                            // FTP flag
      0x01, 0x00, 0x00,                                // FTP proxy server name ""
      0x90, 0x1F,                                      // FTP proxy port 8080
      0x02, 0x00, 0x00, 0x00,                          // pair count 2
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  // pair 0 device ID
      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  //
      0x02, 0x41, 0x00, 0x00, 0x00,                    // pair 0 name "A"
      0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,  // pair 1 device ID
      0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,  //
      0x01, 0x00, 0x00,                                // pair 1 name ""
  };
}

STRUCT_WS_PROFILE GoldenProfile() {
  STRUCT_WS_PROFILE p = EmptyProfile();
  p.wDatasetVersion = 0x0102;
  SetText(p.strProfileName, "Hi");
  SetText(p.strCreatedDate, "1");
  p.bProfileType = 0x11;
  p.bCurrentMode = 0x22;
  p.bInterface = 0x33;
  p.dwIpAddress = 0x6401A8C0;
  p.bSubnetMaskLen = 24;
  p.dwGatewayIpAddr = 0x0101A8C0;
  p.dwDnsIpAddr = 0x04040808;
  p.bTcpIpFlag = 0x01;
  p.bWvLanMode = 0x02;
  p.bWvLanChannel = 11;
  p.bWvLanSpec = 0x04;
  SetText(p.strWvSSID, "Net");
  p.bWvLanAuthType = 0x05;
  p.bWvLanEncryptionMode = 0x06;
  SetText(p.strWvLanEncryptionKey, "k1");
  p.bWvLanKeyIndex = 0x02;
  SetText(p.strFtpServerName, "\xC3\xA9");
  SetText(p.strFtpServerPath, "/");
  p.wFtpPort = 21;
  SetText(p.strFtpUserId, "u");
  SetText(p.strFtpPassword, "pw");
  p.bFtpFlag = 0x01;
  p.wFtpProxyPort = 8080;
  p.dwPaireLength = 2;
  for (int i = 0; i < 16; ++i) {
    p.pPairedDict[0].byDeviceID[i] = static_cast<BYTE>(i);
    p.pPairedDict[1].byDeviceID[i] = static_cast<BYTE>(0xF0 + i);
  }
  SetText(p.pPairedDict[0].strFriendlyName, "A");
  return p;
}

TEST(WirelessProfileDataset, EveryFieldInWireOrder) { ExpectProfileGolden(GoldenProfileBytes(), GoldenProfile()); }

TEST(WirelessProfileDataset, IpAddressBytesLandInTheRecordInWireOrder) {
  STRUCT_WS_PROFILE decoded;
  ASSERT_TRUE(DecodeProfile(GoldenProfileBytes(), decoded));
  const auto* record = reinterpret_cast<const uint8_t*>(&decoded);
  EXPECT_EQ(Bytes(record + 165, record + 169), (Bytes{0xC0, 0xA8, 0x01, 0x64}));
  EXPECT_EQ(Bytes(record + 170, record + 174), (Bytes{0xC0, 0xA8, 0x01, 0x01}));
  EXPECT_EQ(Bytes(record + 174, record + 178), (Bytes{0x08, 0x08, 0x04, 0x04}));
}

// Pairs as the wire carries them: 16-byte ID then the name "Pn".
Bytes PairBytes(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    for (int b = 0; b < 16; ++b) out.push_back(static_cast<uint8_t>(0x10 * i + b));
    out.insert(out.end(), {0x03, 'P', 0x00, static_cast<uint8_t>('0' + i), 0x00, 0x00, 0x00});
  }
  return out;
}

Bytes ProfileWithPairs(uint32_t count, int pairsPresent) {
  Bytes bytes = EncodeProfile(EmptyProfile());
  bytes.resize(bytes.size() - 4);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
  const Bytes pairs = PairBytes(pairsPresent);
  bytes.insert(bytes.end(), pairs.begin(), pairs.end());
  return bytes;
}

TEST(WirelessProfileDataset, SevenPairsDecodeFiveKeepTheCountAndEncodeFive) {
  for (int present : {5, 7}) {
    SCOPED_TRACE(present);
    STRUCT_WS_PROFILE decoded;
    ASSERT_TRUE(DecodeProfile(ProfileWithPairs(7, present), decoded));
    EXPECT_EQ(Copy(decoded.dwPaireLength), 7u);
    for (int i = 0; i < WS_MAX_PAIRED_DEVICES; ++i) {
      EXPECT_EQ(decoded.pPairedDict[i].byDeviceID[0], 0x10 * i);
      EXPECT_EQ(decoded.pPairedDict[i].byDeviceID[15], 0x10 * i + 15);
      EXPECT_EQ(Text(decoded.pPairedDict[i].strFriendlyName), "P" + std::to_string(i));
    }
    bool ok = false;
    EXPECT_EQ(EncodeProfile(decoded, &ok), ProfileWithPairs(5, 5));
    EXPECT_TRUE(ok);
  }
}

TEST(WirelessProfileDataset, PairCountBeyondTheDataFails) {
  for (uint32_t count : {1u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    const Bytes bytes = ProfileWithPairs(count, 0);
    STRUCT_WS_PROFILE decoded;
    ptp::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(DecodeWsProfile(reader, decoded));
    EXPECT_FALSE(reader.Ok());
  }
}

TEST(WirelessProfileDataset, TrailingBytesAreIgnored) {
  Bytes bytes = GoldenProfileBytes();
  bytes.insert(bytes.end(), 40, 0xAB);
  STRUCT_WS_PROFILE decoded;
  ASSERT_TRUE(DecodeProfile(bytes, decoded));
  EXPECT_TRUE(decoded == GoldenProfile());
}

// The offset of the SSID's byte-array length in an empty profile's dataset.
constexpr size_t kEmptyProfileSsidOffset = 2 + 3 * 3 + 3 + 4 + 1 + 4 + 4 + 4;

TEST(WirelessProfileDataset, ByteArrayLongerThanTheDataFails) {
  // 33 bytes follow the SSID's length in an empty profile: taking them all
  // leaves nothing for the fields after it; more runs past the data.
  for (uint32_t length : {33u, 34u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    Bytes bytes = EncodeProfile(EmptyProfile());
    ASSERT_EQ(bytes.size() - kEmptyProfileSsidOffset - 4, 33u);
    for (int i = 0; i < 4; ++i) bytes[kEmptyProfileSsidOffset + i] = static_cast<uint8_t>(length >> (8 * i));
    STRUCT_WS_PROFILE decoded;
    ptp::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(DecodeWsProfile(reader, decoded));
    EXPECT_FALSE(reader.Ok());
  }
}

// Text longer than its field is cut to fit with its NUL (at a character
// boundary), and the fields after it still decode in place.
TEST(WirelessProfileDataset, OverlongTextIsCutInsideItsField) {
  auto ptpString = [](const std::u16string& units) {
    Bytes out{static_cast<uint8_t>(units.size() + 1)};
    for (char16_t u : units) out.insert(out.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
    out.insert(out.end(), {0x00, 0x00});
    return out;
  };
  auto byteArray = [](const std::string& text) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
    return out;
  };
  auto append = [](Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); };

  Bytes b{0x01, 0x00};
  append(b, ptpString(std::u16string(64, u'\u00E9')));  // 128 bytes as UTF-8: one character too many
  append(b, ptpString(u"2024-01-01T00:00:00"));         // 19 characters into 16 bytes
  append(b, ptpString(u""));
  append(b, {0x01, 0x02, 0x03, 0xC0, 0xA8, 0x01, 0x64, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04});
  append(b, byteArray(std::string(200, 's')));  // SSID: 127 fit
  append(b, {0x05, 0x06});
  append(b, byteArray(std::string(300, 'k')));  // encryption key: 255 fit
  append(b, {0x07});
  append(b, ptpString(std::u16string(254, u'n')));  // FTP server name: 255 fit, 254 sent
  append(b, ptpString(u"/up"));
  append(b, {0x15, 0x00});
  append(b, byteArray(std::string(255, 'u') + "\xC3\xA9"));  // user ID: the cut falls before the 2-byte character
  append(b, byteArray("pw"));
  append(b, {0x01});
  append(b, ptpString(u"proxy"));
  append(b, {0x90, 0x1F, 0x01, 0x00, 0x00, 0x00});
  append(b, Bytes(16, 0x42));
  append(b, ptpString(std::u16string(200, u'f')));  // pair name: 127 fit

  STRUCT_WS_PROFILE decoded;
  ASSERT_TRUE(DecodeProfile(b, decoded));
  std::string name;
  for (int i = 0; i < 63; ++i) name += "\xC3\xA9";
  EXPECT_EQ(Text(decoded.strProfileName), name);
  EXPECT_EQ(Text(decoded.strCreatedDate), "2024-01-01T00:0");
  EXPECT_EQ(Copy(decoded.dwIpAddress), 0x6401A8C0u);
  EXPECT_EQ(decoded.bWvLanSpec, 0x04);
  EXPECT_EQ(Text(decoded.strWvSSID), std::string(127, 's'));
  EXPECT_EQ(decoded.bWvLanAuthType, 0x05);
  EXPECT_EQ(Text(decoded.strWvLanEncryptionKey), std::string(255, 'k'));
  EXPECT_EQ(decoded.bWvLanKeyIndex, 0x07);
  EXPECT_EQ(Text(decoded.strFtpServerName), std::string(254, 'n'));
  EXPECT_EQ(Text(decoded.strFtpServerPath), "/up");
  EXPECT_EQ(Copy(decoded.wFtpPort), 21);
  EXPECT_EQ(Text(decoded.strFtpUserId), std::string(255, 'u'));
  EXPECT_EQ(Text(decoded.strFtpPassword), "pw");
  EXPECT_EQ(Text(decoded.strFtpProxyServername), "proxy");
  EXPECT_EQ(Copy(decoded.wFtpProxyPort), 8080);
  EXPECT_EQ(Copy(decoded.dwPaireLength), 1u);
  EXPECT_EQ(Text(decoded.pPairedDict[0].strFriendlyName), std::string(127, 'f'));
  EXPECT_EQ(decoded.pPairedDict[1].byDeviceID[0], 0);
}

TEST(WirelessProfileDataset, DecodingClearsWhatAnEarlierRecordHeld) {
  STRUCT_WS_PROFILE record = GoldenProfile();
  std::memset(record.pPairedDict[4].strFriendlyName, 'x', sizeof record.pPairedDict[4].strFriendlyName);
  ASSERT_TRUE(DecodeProfile(EncodeProfile(EmptyProfile()), record));
  EXPECT_TRUE(record == EmptyProfile());
}

TEST(WirelessProfileDataset, EncoderCutsTextToWhatAPtpStringHolds) {
  STRUCT_WS_PROFILE p = EmptyProfile();
  SetText(p.strFtpServerName, std::string(254, 'a'));
  bool ok = false;
  const Bytes fits = EncodeProfile(p, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(fits.size(), 68u + 2 * 254);

  // Every PTP-string field 256 bytes wide, holding 255 characters and its
  // NUL, and filled without one: the first 254 go out.
  for (size_t offset : {offsetof(STRUCT_WS_PROFILE, strFtpServerName), offsetof(STRUCT_WS_PROFILE, strFtpServerPath),
                        offsetof(STRUCT_WS_PROFILE, strFtpProxyServername)}) {
    for (size_t filled : {255, 256}) {
      SCOPED_TRACE(testing::Message() << "field at " << offset << ", " << filled << " bytes");
      STRUCT_WS_PROFILE q = EmptyProfile();
      std::memset(reinterpret_cast<char*>(&q) + offset, 'a', filled);
      const Bytes bytes = EncodeProfile(q, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(bytes.size(), 68u + 2 * 254);
      STRUCT_WS_PROFILE decoded;
      ASSERT_TRUE(DecodeProfile(bytes, decoded));
      const char* field = reinterpret_cast<const char*>(&decoded) + offset;
      EXPECT_EQ(std::string(field, strnlen(field, 256)), std::string(254, 'a'));
    }
  }
}

// A native caller that breaks the record's contract (a field without NUL)
// still gets nothing read beyond that field's width.
TEST(WirelessProfileDataset, EncoderReadsNoTextBeyondItsField) {
  STRUCT_WS_PROFILE p = EmptyProfile();
  std::memset(p.strWvSSID, 's', sizeof p.strWvSSID);
  p.bWvLanAuthType = 'A';
  std::memset(p.strCreatedDate, 'c', sizeof p.strCreatedDate);
  p.strModifiedDate[0] = 'm';
  bool ok = false;
  const Bytes bytes = EncodeProfile(p, &ok);
  ASSERT_TRUE(ok);
  STRUCT_WS_PROFILE decoded;
  ASSERT_TRUE(DecodeProfile(bytes, decoded));
  EXPECT_EQ(Text(decoded.strWvSSID), std::string(127, 's'));
  EXPECT_EQ(decoded.bWvLanAuthType, 'A');
  EXPECT_EQ(Text(decoded.strCreatedDate), std::string(15, 'c'));
  EXPECT_EQ(Text(decoded.strModifiedDate), "m");
  // 128 SSID bytes and 16 date characters went out, nothing more.
  EXPECT_EQ(bytes.size(), 68u + 128 + 2 * 16 + 2);
}

TEST(WirelessProfileDataset, EncoderStopsAtTheWritersCapacity) {
  const STRUCT_WS_PROFILE p = GoldenProfile();
  const size_t full = GoldenProfileBytes().size();
  for (size_t capacity = 0; capacity < full; ++capacity) {
    auto writer = ptp::ByteWriter::WithCapacity(capacity);
    EXPECT_FALSE(EncodeWsProfile(writer, p)) << capacity;
    EXPECT_LE(writer.Size(), capacity);
  }
  auto writer = ptp::ByteWriter::WithCapacity(full);
  EXPECT_TRUE(EncodeWsProfile(writer, p));
}

// --- The responder configuration -------------------------------------------

TEST(WirelessResponderCfgDataset, FixedPartThenFriendlyName) {
  const Bytes bytes = {
      0x03, 0x00,                                      // database version 3
      0x02, 0x00, 0x00, 0x00,                          // number of profiles 2
      0x05, 0x00, 0x00, 0x00,                          // maximum number of profiles 5
      0x01, 0x00, 0x00, 0x00,                          // active profile index 1
      0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // device ID
      0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  //
      0x04, 0x43, 0x00, 0x61, 0x00, 0x6D, 0x00, 0x00, 0x00,  // friendly name "Cam"
  };
  STRUCT_WS_RESPONDER_CFG expected;
  std::memset(&expected, 0, sizeof expected);
  expected.wDatabaseVersion = 3;
  expected.dwNumProfiles = 2;
  expected.dwMaxNumProfiles = 5;
  expected.dwActiveProfileIndex = 1;
  for (int i = 0; i < 16; ++i) expected.byDeviceID[i] = static_cast<BYTE>(0xA0 + i);
  SetText(expected.strFriendlyName, "Cam");

  {
    STRUCT_WS_RESPONDER_CFG decoded;
    std::memset(&decoded, 0x5A, sizeof decoded);
    ptp::ByteReader reader(bytes);
    ASSERT_TRUE(DecodeWsResponderCfg(reader, decoded));
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0);
    EXPECT_TRUE(reader.AtEnd());
  }
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    STRUCT_WS_RESPONDER_CFG decoded;
    ptp::ByteReader reader(cut.data(), cut.size());
    EXPECT_FALSE(DecodeWsResponderCfg(reader, decoded)) << "decoded the first " << n << " bytes";
    EXPECT_FALSE(reader.Ok());
  }
  // Anything after the name is ignored.
  Bytes longer = bytes;
  longer.insert(longer.end(), 100, 0xCD);
  STRUCT_WS_RESPONDER_CFG decoded;
  ptp::ByteReader reader(longer);
  ASSERT_TRUE(DecodeWsResponderCfg(reader, decoded));
  EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0);
}

TEST(WirelessResponderCfgDataset, EmptyAndOverlongNames) {
  Bytes fixed(30, 0x01);
  {
    Bytes bytes = fixed;
    bytes.push_back(0x00);  // count 0
    STRUCT_WS_RESPONDER_CFG decoded;
    std::memset(&decoded, 'x', sizeof decoded);
    ptp::ByteReader reader(bytes);
    ASSERT_TRUE(DecodeWsResponderCfg(reader, decoded));
    EXPECT_EQ(Text(decoded.strFriendlyName), "");
    EXPECT_EQ(decoded.strFriendlyName[127], '\0');
  }
  {
    Bytes bytes = fixed;
    bytes.push_back(201);
    for (int i = 0; i < 200; ++i) bytes.insert(bytes.end(), {'n', 0x00});
    bytes.insert(bytes.end(), {0x00, 0x00});
    STRUCT_WS_RESPONDER_CFG decoded;
    ptp::ByteReader reader(bytes);
    ASSERT_TRUE(DecodeWsResponderCfg(reader, decoded));
    EXPECT_EQ(Text(decoded.strFriendlyName), std::string(127, 'n'));
  }
}

}  // namespace
}  // namespace lumacord::wireless
