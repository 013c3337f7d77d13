// Reading packets through one buffer: several packets from one receive,
// headers split across receives, bulk bytes handed out in place, and the
// ends of a wait.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <numeric>
#include <thread>

#include "transport/ptpip/PacketReader.h"

namespace lumacord::ptpip {
namespace {

using namespace std::chrono_literals;

class PtpipPacketReader : public ::testing::Test {
 protected:
  PtpipPacketReader() {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    ours_ = Socket(fds[0]);
    theirs_ = Socket(fds[1]);
  }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(IoStatus::Ok, theirs_.SendAll(bytes.data(), bytes.size(), DeadlineAfter(10s)));
  }
  Socket ours_, theirs_;
};

TEST_F(PtpipPacketReader, SeveralPacketsFromOneSend) {
  std::vector<uint8_t> bytes = EncodePacket(ProbeRequest{});
  const std::vector<uint8_t> response = EncodePacket(OperationResponse{0x2001, 4, {9}});
  bytes.insert(bytes.end(), response.begin(), response.end());
  Send(bytes);
  PacketReader reader(ours_);
  Header header;
  ASSERT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
  EXPECT_EQ((Header{8, 13}), header);
  EXPECT_TRUE(reader.Buffered());
  ASSERT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
  ptp::ByteReader payload;
  ASSERT_EQ(IoStatus::Ok, reader.ReadPayload(header.length - kHeaderSize, payload, DeadlineAfter(10s)));
  OperationResponse decoded;
  ASSERT_TRUE(DecodePayload(payload, decoded));
  EXPECT_EQ((OperationResponse{0x2001, 4, {9}}), decoded);
  EXPECT_FALSE(reader.Buffered());
}

TEST_F(PtpipPacketReader, AHeaderArrivingByteByByte) {
  const std::vector<uint8_t> bytes = EncodePacket(Cancel{5});
  std::thread writer([&] {
    for (uint8_t b : bytes) Send({b});
  });
  PacketReader reader(ours_);
  Header header;
  ptp::ByteReader payload;
  EXPECT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
  EXPECT_EQ(IoStatus::Ok, reader.ReadPayload(4, payload, DeadlineAfter(10s)));
  writer.join();
  Cancel cancel;
  EXPECT_TRUE(DecodePayload(payload, cancel));
  EXPECT_EQ(5u, cancel.transactionId);
}

TEST_F(PtpipPacketReader, BulkBytesComeInPiecesNoLargerThanTheBuffer) {
  std::vector<uint8_t> data(1 << 20);
  std::iota(data.begin(), data.end(), 0);
  std::thread writer([&] { Send(data); });
  PacketReader reader(ours_, 64 * 1024);
  std::vector<uint8_t> received;
  size_t largest = 0;
  ASSERT_EQ(IoStatus::Ok, reader.ConsumeBulk(
                              data.size(),
                              [&](const uint8_t* piece, size_t size) {
                                largest = std::max(largest, size);
                                received.insert(received.end(), piece, piece + size);
                              },
                              DeadlineAfter(10s)));
  writer.join();
  EXPECT_EQ(data, received);
  EXPECT_LE(largest, 64u * 1024);
}

// Bulk bytes in place: what the buffer already holds goes to the consumer,
// the rest is received straight into the room offered; where none is
// offered the bytes pass through the buffer. Bytes of the next packet stay
// in the buffer.
TEST_F(PtpipPacketReader, BulkBytesAreReceivedInPlaceWhereRoomIsOffered) {
  std::vector<uint8_t> data(3 << 20);
  std::iota(data.begin(), data.end(), 0);
  std::vector<uint8_t> stream = EncodePacket(Cancel{5});
  stream.insert(stream.end(), data.begin(), data.end());
  const std::vector<uint8_t> next = EncodePacket(Cancel{6});
  stream.insert(stream.end(), next.begin(), next.end());
  for (const bool offerEverySecond : {false, true}) {
    SCOPED_TRACE(offerEverySecond ? "room now and then" : "room always");
    std::thread writer([&] { Send(stream); });
    PacketReader reader(ours_, 64 * 1024);
    Header header;
    ptp::ByteReader payload;
    ASSERT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
    ASSERT_EQ(IoStatus::Ok, reader.ReadPayload(4, payload, DeadlineAfter(10s)));
    std::vector<uint8_t> target(data.size());
    size_t filled = 0, consumed = 0, placed = 0, asked = 0;
    ASSERT_EQ(IoStatus::Ok,
              reader.ConsumeBulkInPlace(
                  data.size(),
                  [&](const uint8_t* piece, size_t size) {
                    ASSERT_LE(filled + size, target.size());
                    std::copy(piece, piece + size, target.begin() + static_cast<std::ptrdiff_t>(filled));
                    filled += size;
                    consumed += size;
                  },
                  [&](size_t size) -> uint8_t* {
                    EXPECT_LE(size, target.size() - filled) << "room asked for past the packet";
                    return offerEverySecond && ++asked % 2 == 0 ? nullptr : target.data() + filled;
                  },
                  [&](size_t size) {
                    filled += size;
                    placed += size;
                  },
                  [deadline = DeadlineAfter(10s)] { return deadline; }));
    ASSERT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
    ASSERT_EQ(IoStatus::Ok, reader.ReadPayload(4, payload, DeadlineAfter(10s)));
    writer.join();
    Cancel cancel;
    EXPECT_TRUE(DecodePayload(payload, cancel));
    EXPECT_EQ(6u, cancel.transactionId) << "the next packet after the bulk bytes";
    EXPECT_EQ(data, target);
    EXPECT_GT(placed, 0u);
    EXPECT_GT(consumed, 0u);  // at least what came with the header
  }
}

TEST_F(PtpipPacketReader, AWaitEndsWithTheDeadlineOrTheEndOfTheStream) {
  PacketReader reader(ours_);
  Header header;
  EXPECT_EQ(IoStatus::TimedOut, reader.ReadHeader(header, DeadlineAfter(20ms)));
  Send({0x08, 0, 0});  // part of a header, then the end
  theirs_.Shutdown();
  EXPECT_EQ(IoStatus::Closed, reader.ReadHeader(header, DeadlineAfter(10s)));
}

TEST(PtpipSocket, ShuttingDownWakesAWaitingThread) {
  Socket listener;
  uint16_t port = 0;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, listener, port, nullptr));
  std::thread accepting([&] {
    Socket accepted;
    EXPECT_EQ(IoStatus::Closed, AcceptTcp(listener, accepted, kNoDeadline));
  });
  listener.Shutdown();
  accepting.join();
}

}  // namespace
}  // namespace lumacord::ptpip
