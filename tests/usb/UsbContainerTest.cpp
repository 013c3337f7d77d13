// The still-image class containers: golden bytes, field by field, both ways,
// and truncation at every offset.
#include <gtest/gtest.h>

#include <vector>

#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"
#include "transport/usb/UsbContainer.h"

namespace lumacord::transport::usb {
namespace {

// GetObjectHandles(storage 0x00010001, all formats, root) as transaction 7.
const std::vector<uint8_t> kCommand = {
    0x18, 0x00, 0x00, 0x00,  // length 24: header and three parameters
    0x01, 0x00,              // type 1: command
    0x07, 0x10,              // code 0x1007 GetObjectHandles
    0x07, 0x00, 0x00, 0x00,  // transaction 7
    0x01, 0x00, 0x01, 0x00,  // storage 0x00010001
    0x00, 0x00, 0x00, 0x00,  // any format
    0xFF, 0xFF, 0xFF, 0xFF,  // in the root
};

// OK for transaction 0x01020304 with one parameter.
const std::vector<uint8_t> kResponse = {
    0x10, 0x00, 0x00, 0x00,  // length 16
    0x03, 0x00,              // type 3: response
    0x01, 0x20,              // code 0x2001 OK
    0x04, 0x03, 0x02, 0x01,  // transaction 0x01020304
    0x2A, 0x00, 0x00, 0x00,  // parameter 42
};

TEST(UsbContainer, CommandEncodesFieldByField) {
  std::optional<std::vector<uint8_t>> bytes =
      EncodeParameterContainer({ContainerType::Command, ptp::oc::GetObjectHandles, 7, {0x00010001, 0, 0xFFFFFFFF}});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(kCommand, *bytes);
  std::optional<ParameterContainer> back = DecodeParameterContainer(bytes->data(), bytes->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(ContainerType::Command, back->type);
  EXPECT_EQ(ptp::oc::GetObjectHandles, back->code);
  EXPECT_EQ(7u, back->transactionId);
  EXPECT_EQ((std::vector<uint32_t>{0x00010001, 0, 0xFFFFFFFF}), back->params);
}

TEST(UsbContainer, ResponseDecodesAndEveryTruncationFails) {
  std::optional<ParameterContainer> response = DecodeParameterContainer(kResponse.data(), kResponse.size());
  ASSERT_TRUE(response);
  EXPECT_EQ(ContainerType::Response, response->type);
  EXPECT_EQ(ptp::rc::OK, response->code);
  EXPECT_EQ(0x01020304u, response->transactionId);
  EXPECT_EQ(std::vector<uint32_t>{42}, response->params);
  EXPECT_EQ(kResponse, *EncodeParameterContainer(*response));
  for (size_t size = 0; size < kResponse.size(); ++size) {
    EXPECT_FALSE(DecodeParameterContainer(kResponse.data(), size)) << "decoded from " << size << " bytes";
  }
}

TEST(UsbContainer, ParameterContainersThatAreNotValid) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"length below the header", {0x08, 0, 0, 0, 0x03, 0, 0x01, 0x20, 0, 0, 0, 0}},
      {"a parameter cut in two", {0x0E, 0, 0, 0, 0x03, 0, 0x01, 0x20, 0, 0, 0, 0, 1, 2}},
      {"a data container", {0x0C, 0, 0, 0, 0x02, 0, 0x01, 0x10, 0, 0, 0, 0}},
      {"an unknown type", {0x0C, 0, 0, 0, 0x09, 0, 0x01, 0x20, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeParameterContainer(c.bytes.data(), c.bytes.size())) << c.what;
  }
}

TEST(UsbContainer, BytesAfterTheContainerAndParametersBeyondFive) {
  // A camera that pads its response to a whole packet: the padding is not
  // a parameter.
  std::vector<uint8_t> padded = kResponse;
  padded.resize(64, 0xEE);
  std::optional<ParameterContainer> response = DecodeParameterContainer(padded.data(), padded.size());
  ASSERT_TRUE(response);
  EXPECT_EQ(std::vector<uint32_t>{42}, response->params);

  // Seven parameters on the wire: the first five are kept.
  ParameterContainer event{ContainerType::Event, ptp::ec::ObjectAdded, 3, {1, 2, 3, 4, 5}};
  std::vector<uint8_t> bytes = *EncodeParameterContainer(event);
  bytes[0] = 12 + 7 * 4;
  for (uint8_t extra : {6, 7}) bytes.insert(bytes.end(), {extra, 0, 0, 0});
  std::optional<ParameterContainer> decoded = DecodeParameterContainer(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(ContainerType::Event, decoded->type);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), decoded->params);

  event.params.push_back(6);
  EXPECT_FALSE(EncodeParameterContainer(event)) << "more than five parameters cannot be sent";
}

TEST(UsbContainer, DataHeaderAnnouncesThePayload) {
  std::optional<std::array<uint8_t, kContainerHeaderSize>> header =
      EncodeDataHeader(ptp::oc::GetObject, 0x11, 0xF00001);
  ASSERT_TRUE(header);
  const std::array<uint8_t, kContainerHeaderSize> expected = {
      0x0D, 0x00, 0xF0, 0x00,  // length 0xF0000D: 0xF00001 bytes and the header
      0x02, 0x00,              // type 2: data
      0x09, 0x10,              // code 0x1009 GetObject
      0x11, 0x00, 0x00, 0x00,  // transaction 0x11
  };
  EXPECT_EQ(expected, *header);
  std::optional<ContainerHeader> decoded = DecodeContainerHeader(header->data(), header->size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(0xF0000Du, decoded->length);
  EXPECT_EQ(static_cast<uint16_t>(ContainerType::Data), decoded->type);
  EXPECT_EQ(0x11u, decoded->transactionId);
  EXPECT_FALSE(DecodeContainerHeader(header->data(), kContainerHeaderSize - 1));

  EXPECT_TRUE(EncodeDataHeader(ptp::oc::GetObject, 1, kMaxDataPayload));
  EXPECT_FALSE(EncodeDataHeader(ptp::oc::GetObject, 1, kMaxDataPayload + 1));
}

}  // namespace
}  // namespace lumacord::transport::usb
