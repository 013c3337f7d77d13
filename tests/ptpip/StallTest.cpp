// A responder that keeps talking without making progress: probes, stale
// answers, data a byte at a time. The transaction fails once it has gone
// the stall limit without progress, whatever the responder sends meanwhile;
// a slow responder that keeps delivering above the floor is waited for.
#include <gtest/gtest.h>

#include <future>

#include "ScriptedPeer.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptpip::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stall limit the initiator is given, and how long a responder keeps
// chattering at most: far beyond the limit, so that an initiator the chatter
// keeps waiting is seen to wait.
constexpr std::chrono::milliseconds kStall = 1500ms;
constexpr std::chrono::milliseconds kChatterFor = 8000ms;
// Between two packets of a chattering or slow responder.
constexpr std::chrono::milliseconds kPace = 200ms;

class CountingSink : public DataSink {
 public:
  bool Begin(uint64_t) override { return true; }
  bool Write(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  size_t bytes = 0;
};

std::vector<uint8_t> Bulk(PacketType type, uint32_t id, size_t size, uint8_t fill = 0x5A) {
  std::array<uint8_t, kDataHeaderSize> header{};
  EncodeDataHeader(type, id, size, header);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + size, fill);
  return bytes;
}

// One initiator connected to its own scripted responder.
struct Link {
  Link() {
    InitiatorOptions options = TestOptions();
    options.stallLimit = kStall;
    auto accepted = std::async(std::launch::async, [&] { return peer.AcceptSession(); });
    initiator = Initiator::Connect("127.0.0.1", peer.Port(), options);
    EXPECT_TRUE(accepted.get());
    if (!initiator) return;
    initiator->Start({}, {});
    // In a session: transaction IDs from 1, so that an earlier one exists.
    auto opening = std::async(std::launch::async, [this] {
      return initiator->Transact({ptp::oc::OpenSession, {1}}, ptp::DataPhase::None, nullptr, nullptr, response);
    });
    std::optional<RawPacket> request = peer.Read(Channel::Command);
    EXPECT_TRUE(request);
    if (request) peer.Send(Channel::Command, OperationResponse{ptp::rc::OK, request->As<OperationRequest>().transactionId, {}});
    EXPECT_EQ(TransportStatus::Ok, opening.get());
  }
  ~Link() {
    peer.Close();
    initiator.reset();
  }
  // GetPartialObject of 1 MiB on another thread; `request` receives what the responder got.
  std::future<TransportStatus> Download(OperationRequest& request) {
    auto tx = std::async(std::launch::async, [this] {
      return initiator->Transact({ptp::oc::GetPartialObject, {1, 0, 1u << 20}}, ptp::DataPhase::DeviceToHost,
                                 nullptr, &sink, response);
    });
    std::optional<RawPacket> packet = peer.Read(Channel::Command);
    EXPECT_TRUE(packet);
    if (packet) request = packet->As<OperationRequest>();
    return tx;
  }
  // Packets of `type` the initiator sent on the command connection since.
  int Sent(PacketType type) {
    int count = 0;
    while (std::optional<RawPacket> packet = peer.Read(Channel::Command, 500ms)) {
      count += packet->type == static_cast<uint32_t>(type);
    }
    return count;
  }

  ScriptedPeer peer;
  std::unique_ptr<Initiator> initiator;
  CountingSink sink;
  ptp::Response response;
};

TEST(PtpipStall, ChatterWithoutProgressEndsTheTransactionAtTheStallLimit) {
  struct Case {
    const char* what;
    // What the responder sends in round `round` (every kPace) of transaction `id`.
    std::function<std::vector<uint8_t>(uint32_t id, int round)> next;
    bool probes = false;  // the initiator answers each
  };
  const Case cases[] = {
      {"a probe every time", [](uint32_t, int) { return EncodePacket(ProbeRequest{}); }, true},
      {"a stale response every time",
       [](uint32_t id, int) { return EncodePacket(OperationResponse{ptp::rc::OK, id - 1, {}}); }},
      {"the data a byte at a time",
       [](uint32_t id, int round) {
         if (round > 0) return std::vector<uint8_t>{0x42};
         std::vector<uint8_t> start = EncodePacket(StartData{id, 1u << 20});
         std::array<uint8_t, kDataHeaderSize> header{};
         EncodeDataHeader(PacketType::Data, id, 1u << 20, header);  // one packet of the whole megabyte
         start.insert(start.end(), header.begin(), header.end());
         return start;
       }},
      {"a data packet of one byte every time",
       [](uint32_t id, int round) {
         return round == 0 ? EncodePacket(StartData{id, 1u << 20}) : Bulk(PacketType::Data, id, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    ASSERT_TRUE(link.initiator);
    const auto start = Clock::now();
    OperationRequest request;
    std::future<TransportStatus> tx = link.Download(request);
    for (int round = 0; Clock::now() - start < kChatterFor; ++round) {
      link.peer.Write(Channel::Command, c.next(request.transactionId, round));
      if (tx.wait_for(kPace) == std::future_status::ready) break;
    }
    const auto elapsed = Clock::now() - start;
    // Probes were answered all the while.
    const int probeAnswers = link.Sent(PacketType::ProbeResponse);
    if (c.probes) {
      EXPECT_GT(probeAnswers, 0);
    }
    link.peer.Close();  // a chatter that kept the transaction: it ends now
    EXPECT_EQ(TransportStatus::Disconnected, tx.get());
    EXPECT_GE(elapsed, kStall);
    EXPECT_LT(elapsed, kStall + 3000ms) << "the chatter kept the transaction waiting";
    EXPECT_TRUE(link.initiator->Lost());
    EXPECT_LT(link.sink.bytes, 1000u);
  }
}

// 80 KiB in pieces of 2 KiB, one every 50 ms: far above the floor, and
// longer in all than the stall limit.
TEST(PtpipStall, ASlowButSteadyResponderIsWaitedFor) {
  Link link;
  ASSERT_TRUE(link.initiator);
  constexpr size_t kPiece = 2048;
  constexpr int kPieces = 40;
  const auto start = Clock::now();
  auto tx = std::async(std::launch::async, [&] {
    return link.initiator->Transact({ptp::oc::GetObject, {1}}, ptp::DataPhase::DeviceToHost, nullptr, &link.sink,
                                    link.response);
  });
  std::optional<RawPacket> packet = link.peer.Read(Channel::Command);
  ASSERT_TRUE(packet);
  const uint32_t id = packet->As<OperationRequest>().transactionId;
  link.peer.Send(Channel::Command, StartData{id, kPiece * kPieces});
  for (int i = 0; i < kPieces; ++i) {
    link.peer.Write(Channel::Command, Bulk(i + 1 < kPieces ? PacketType::Data : PacketType::EndData, id, kPiece));
    ASSERT_NE(std::future_status::ready, tx.wait_for(50ms)) << "ended after " << i + 1 << " pieces";
  }
  link.peer.Send(Channel::Command, OperationResponse{ptp::rc::OK, id, {}});
  ASSERT_EQ(TransportStatus::Ok, tx.get());
  EXPECT_GT(Clock::now() - start, kStall);
  EXPECT_EQ(kPiece * kPieces, link.sink.bytes);
  EXPECT_EQ(ptp::rc::OK, link.response.code);
  EXPECT_FALSE(link.initiator->Lost());
}

}  // namespace
}  // namespace lumacord::ptpip::testing
