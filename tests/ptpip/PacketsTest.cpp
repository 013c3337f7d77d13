// The PTP/IP packets, byte for byte: what an independent initiator sends
// (captured from one), the rest in the same layout, and what a decoder must
// refuse.
#include <gtest/gtest.h>

#include "ptp/Golden.h"
#include "transport/ptpip/PtpIpPacket.h"

namespace lumacord::ptpip {
namespace {

using ptp::testing::ExpectGolden;

Guid CountingGuid() {
  Guid guid;
  for (size_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(i + 1);
  return guid;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<uint8_t> kGuidBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(PtpipPackets, InitCommandRequestAsAnIndependentInitiatorSendsIt) {
  ExpectGolden(Join({{0x22, 0, 0, 0, 0x01, 0, 0, 0},      // length 34, type 1
                     kGuidBytes,                          // initiator GUID
                     {'v', 0, 'm', 0, 0, 0},              // "vm", UTF-16LE, 0x0000
                     {0x00, 0x00, 0x01, 0x00}}),          // version 1.0
               InitCommandRequest{CountingGuid(), "vm", 0x00010000});
}

TEST(PtpipPackets, InitCommandAckWithItsConnectionNumber) {
  ExpectGolden(Join({{0x2a, 0, 0, 0, 0x02, 0, 0, 0},      // length 42, type 2
                     {0x05, 0, 0, 0},                     // connection number 5
                     kGuidBytes,                          // responder GUID
                     {'C', 0, 'a', 0, 'm', 0, 0xe9, 0, 0, 0},  // "Cam\u00e9"
                     {0x00, 0x00, 0x01, 0x00}}),
               InitCommandAck{5, CountingGuid(), "Cam\xc3\xa9", 0x00010000});
}

TEST(PtpipPackets, EventConnectionInitAndFailure) {
  ExpectGolden({0x0c, 0, 0, 0, 0x03, 0, 0, 0, 0x01, 0, 0, 0}, InitEventRequest{1});
  ExpectGolden({0x08, 0, 0, 0, 0x04, 0, 0, 0}, InitEventAck{});
  ExpectGolden({0x0c, 0, 0, 0, 0x05, 0, 0, 0, 0x02, 0, 0, 0}, InitFail{kInitFailBusy});
}

TEST(PtpipPackets, OperationRequestCarriesOnlyTheParametersUsed) {
  ExpectGolden({0x16, 0, 0, 0, 0x06, 0, 0, 0,  // length 22, type 6
                0x01, 0, 0, 0,                 // no data or data to the initiator
                0x02, 0x10,                    // OpenSession
                0, 0, 0, 0,                    // transaction 0
                0x01, 0, 0, 0},                // session ID 1
               OperationRequest{kNoDataOrDataIn, 0x1002, 0, {1}});
  ExpectGolden({0x12, 0, 0, 0, 0x06, 0, 0, 0, 0x02, 0, 0, 0, 0x16, 0x10, 0x07, 0, 0, 0},
               OperationRequest{kDataOut, 0x1016, 7, {}});
  ExpectGolden(Join({{0x26, 0, 0, 0, 0x06, 0, 0, 0, 0x01, 0, 0, 0, 0x1b, 0x10, 0x09, 0, 0, 0},
                     {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}}),
               OperationRequest{kNoDataOrDataIn, 0x101B, 9, {1, 2, 3, 4, 5}});
}

TEST(PtpipPackets, ResponsesAndEvents) {
  ExpectGolden({0x0e, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0x20, 0, 0, 0, 0}, OperationResponse{0x2001, 0, {}});
  ExpectGolden({0x12, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0x20, 0x03, 0, 0, 0, 0x00, 0x10, 0, 0},
               OperationResponse{0x2001, 3, {0x1000}});
  ExpectGolden({0x12, 0, 0, 0, 0x08, 0, 0, 0, 0x02, 0x40, 0x05, 0, 0, 0, 0x01, 0, 0x01, 0},
               EventPacket{0x4002, 5, {0x00010001}});
}

TEST(PtpipPackets, DataPhasePackets) {
  ExpectGolden({0x14, 0, 0, 0, 0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0}, StartData{7, 4});
  ExpectGolden({0x10, 0, 0, 0, 0x0c, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0, 0, 0}, EndData{7, {1, 0, 0, 0}});
  ExpectGolden({0x0c, 0, 0, 0, 0x0c, 0, 0, 0, 0x07, 0, 0, 0}, EndData{7, {}});
  ExpectGolden({0x0e, 0, 0, 0, 0x0a, 0, 0, 0, 0x08, 0, 0, 0, 0xab, 0xcd}, DataPacket{8, {0xab, 0xcd}});
  ExpectGolden({0x0c, 0, 0, 0, 0x0b, 0, 0, 0, 0x08, 0, 0, 0}, Cancel{8});
  ExpectGolden({0x08, 0, 0, 0, 0x0d, 0, 0, 0}, ProbeRequest{});
  ExpectGolden({0x08, 0, 0, 0, 0x0e, 0, 0, 0}, ProbeResponse{});

  std::array<uint8_t, kDataHeaderSize> header{};
  ASSERT_TRUE(EncodeDataHeader(PacketType::Data, 8, 2, header));
  EXPECT_EQ((std::array<uint8_t, 12>{0x0e, 0, 0, 0, 0x0a, 0, 0, 0, 0x08, 0, 0, 0}), header);
  EXPECT_FALSE(EncodeDataHeader(PacketType::Data, 8, 0xFFFFFFFFu, header));
}

// Packets whose announced length does not fit what their type carries.
TEST(PtpipPackets, DecodersRefuseLengthsTheTypeCannotHave) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool (*decode)(ptp::ByteReader&);
  };
  auto as = [](auto value) {
    return +[](ptp::ByteReader& r) {
      decltype(value) v;
      return Decode(r, v);
    };
  };
  const Case cases[] = {
      {"length below the header", {0x04, 0, 0, 0, 0x07, 0, 0, 0}, as(OperationResponse{})},
      {"response of another type", {0x0e, 0, 0, 0, 0x08, 0, 0, 0, 0x01, 0x20, 0, 0, 0, 0}, as(OperationResponse{})},
      {"parameter cut short", {0x10, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0x20, 0, 0, 0, 0, 1, 0}, as(OperationResponse{})},
      {"six parameters",
       Join({{0x26, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0x20, 0, 0, 0, 0}, std::vector<uint8_t>(24, 0)}),
       as(OperationResponse{})},
      {"response without its transaction ID", {0x0a, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0x20}, as(OperationResponse{})},
      {"start data one byte long", {0x15, 0, 0, 0, 0x09, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
       as(StartData{})},
      {"probe with a payload", {0x09, 0, 0, 0, 0x0d, 0, 0, 0, 0}, as(ProbeRequest{})},
      {"odd name field", Join({{0x21, 0, 0, 0, 0x01, 0, 0, 0}, kGuidBytes, {'v', 0, 0, 0, 0, 1, 0}}),
       as(InitCommandRequest{})},
      {"ack shorter than its fixed fields", {0x10, 0, 0, 0, 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
       as(InitCommandAck{})},
      {"name longer than any", Join({{0x00, 0x10, 0, 0, 0x01, 0, 0, 0}, std::vector<uint8_t>(0x1000 - 8, 'a')}),
       as(InitCommandRequest{})},
      {"data without its transaction ID", {0x0a, 0, 0, 0, 0x0a, 0, 0, 0, 1, 2}, as(DataPacket{})},
  };
  for (const Case& c : cases) {
    ptp::ByteReader reader(c.bytes);
    EXPECT_FALSE(c.decode(reader)) << c.what;
  }
}

TEST(PtpipPackets, EncodersRefuseWhatTheWireCannotCarry) {
  EXPECT_TRUE(EncodePacket(OperationRequest{kNoDataOrDataIn, 0x1001, 1, {1, 2, 3, 4, 5, 6}}).empty());
  EXPECT_TRUE(EncodePacket(EventPacket{0x4002, 1, {1, 2, 3, 4}}).empty());
  EXPECT_TRUE(EncodePacket(InitCommandRequest{Guid{}, std::string(kMaxNameUnits, 'n'), kProtocolVersion}).empty());
  EXPECT_FALSE(EncodePacket(InitCommandRequest{Guid{}, std::string(kMaxNameUnits - 1, 'n'), kProtocolVersion}).empty());
}

TEST(PtpipPackets, EventsFromOtherRespondersMayCarryFiveParameters) {
  const std::vector<uint8_t> bytes = Join({{0x22, 0, 0, 0, 0x08, 0, 0, 0, 0x01, 0xC1, 2, 0, 0, 0},
                                           {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}});
  ptp::ByteReader reader(bytes);
  EventPacket event;
  ASSERT_TRUE(Decode(reader, event));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), event.params);
}

TEST(PtpipPackets, NamesEndAtTheirFirstZeroUnit) {
  const std::vector<uint8_t> bytes =
      Join({{0x24, 0, 0, 0, 0x01, 0, 0, 0}, kGuidBytes, {'a', 0, 0, 0, 'b', 0, 0, 0}, {0, 0, 1, 0}});
  ptp::ByteReader reader(bytes);
  InitCommandRequest request;
  ASSERT_TRUE(Decode(reader, request));
  EXPECT_EQ("a", request.friendlyName);
}

TEST(PtpipPackets, GuidHexRoundTrip) {
  const Guid guid = CountingGuid();
  EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", guid.ToHex());
  EXPECT_EQ(guid, Guid::FromHex("01020304-0506-0708-090A-0B0C0D0E0F10"));
  EXPECT_FALSE(Guid::FromHex("0102"));
  EXPECT_FALSE(Guid::FromHex("0102030405060708090a0b0c0d0e0f1011"));
  EXPECT_FALSE(Guid::FromHex("0102030405060708090a0b0c0d0e0fzz"));
}

}  // namespace
}  // namespace lumacord::ptpip
