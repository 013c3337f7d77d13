// The initiator against a scripted responder: the Init exchanges, transaction
// IDs, data phases in both directions and in any split, cancelling refused
// data, cancelling from another thread, probes, and every way a peer can
// break the protocol or go silent.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>

#include "ScriptedPeer.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptpip::testing {
namespace {

using namespace std::chrono_literals;

// What the initiator's callbacks saw.
class Callbacks {
 public:
  std::function<void(const ptp::Event&)> OnEvent() {
    return [this](const ptp::Event& e) {
      std::lock_guard<std::mutex> guard(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    };
  }
  std::function<void()> OnLost() {
    return [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      ++losses_;
      changed_.notify_all();
    };
  }
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
  }
  bool WaitForLoss() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return losses_ > 0; });
  }
  std::vector<ptp::Event> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  int Losses() {
    std::lock_guard<std::mutex> guard(mutex_);
    return losses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ptp::Event> events_;
  int losses_ = 0;
};

class CollectingSink : public DataSink {
 public:
  bool Begin(uint64_t total) override {
    announced = total;
    ++begins;
    return acceptBegin;
  }
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return bytes.size() <= refuseBeyond;
  }
  bool acceptBegin = true;
  size_t refuseBeyond = SIZE_MAX;
  int begins = 0;
  uint64_t announced = 0;
  std::vector<uint8_t> bytes;
};

using Script = std::vector<std::vector<uint8_t>>;  // packets a responder sends

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> Bulk(PacketType type, uint32_t id, const uint8_t* data, size_t size) {
  std::array<uint8_t, kDataHeaderSize> header{};
  EncodeDataHeader(type, id, size, header);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), data, data + size);
  return bytes;
}

class PtpipInitiator : public ::testing::Test {
 protected:
  // The responder goes first, so that closing does not wait for its answers.
  void TearDown() override {
    peer_.Close();
    initiator_.reset();
  }
  void Connect(InitiatorOptions options = TestOptions()) {
    auto accepted = std::async(std::launch::async, [&] { return peer_.AcceptSession(); });
    initiator_ = Initiator::Connect("127.0.0.1", peer_.Port(), options);
    ASSERT_TRUE(accepted.get());
    ASSERT_TRUE(initiator_);
    initiator_->Start(callbacks_.OnEvent(), callbacks_.OnLost());
  }
  // Runs a transaction on another thread while the test plays the responder.
  std::future<TransportStatus> Begin(ptp::Request request, ptp::DataPhase phase = ptp::DataPhase::None,
                                     const DataSource* source = nullptr, DataSink* sink = nullptr) {
    return std::async(std::launch::async, [this, request, phase, source, sink] {
      return initiator_->Transact(request, phase, source, sink, response_);
    });
  }
  // The request the responder receives next.
  OperationRequest Request() {
    std::optional<RawPacket> packet = peer_.Read(Channel::Command);
    EXPECT_TRUE(packet);
    return packet ? packet->As<OperationRequest>() : OperationRequest{};
  }
  void OpenSession() {
    auto tx = Begin({ptp::oc::OpenSession, {1}});
    const OperationRequest request = Request();
    EXPECT_EQ(0u, request.transactionId);
    peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, request.transactionId, {}});
    ASSERT_EQ(TransportStatus::Ok, tx.get());
  }

  Callbacks callbacks_;
  ScriptedPeer peer_;
  std::unique_ptr<Initiator> initiator_;
  ptp::Response response_;
};

TEST_F(PtpipInitiator, InitExchangesCarryTheHostIdentityAndTheConnectionNumber) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(TestOptions().guid, peer_.commandRequest.guid);
  EXPECT_EQ("test host", peer_.commandRequest.friendlyName);
  EXPECT_EQ(0x00010000u, peer_.commandRequest.version);
  EXPECT_EQ(1u, peer_.eventRequest.connectionNumber);
  EXPECT_EQ("scripted", initiator_->Responder().friendlyName);
}

TEST_F(PtpipInitiator, InitFailGivesNoInitiatorAndTheReason) {
  auto accepted = std::async(std::launch::async, [&] { return peer_.AcceptSession(kInitFailBusy); });
  ConnectError error;
  EXPECT_FALSE(Initiator::Connect("127.0.0.1", peer_.Port(), TestOptions(), &error));
  EXPECT_TRUE(accepted.get());
  EXPECT_EQ(kInitFailBusy, error.initFailReason.value_or(0));
  EXPECT_NE(std::string::npos, error.message.find("Init Fail"));
}

TEST_F(PtpipInitiator, NothingListeningFailsWithinTheConnectLimit) {
  Socket unused;
  uint16_t port = 0;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, unused, port, nullptr));
  unused.Close();  // the port is free and refuses
  ConnectError error;
  EXPECT_FALSE(Initiator::Connect("127.0.0.1", port, TestOptions(), &error));
  EXPECT_FALSE(error.initFailReason);
  EXPECT_FALSE(error.message.empty());
}

TEST_F(PtpipInitiator, TransactionIdsAreZeroOutsideTheSessionAndCountFromOneInside) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  auto info = Begin({ptp::oc::GetDeviceInfo, {}});
  EXPECT_EQ(0u, Request().transactionId);
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, 0, {}});
  ASSERT_EQ(TransportStatus::Ok, info.get());
  OpenSession();
  for (uint32_t expected : {1u, 2u, 3u}) {
    auto tx = Begin({ptp::PTP_OC_DEVICE_READY, {}});
    const OperationRequest request = Request();
    EXPECT_EQ(expected, request.transactionId);
    EXPECT_EQ(kNoDataOrDataIn, request.dataPhase);
    peer_.Send(Channel::Command, OperationResponse{ptp::rc::DeviceBusy, expected, {7}});
    ASSERT_EQ(TransportStatus::Ok, tx.get());
    EXPECT_EQ(ptp::rc::DeviceBusy, response_.code);
    EXPECT_EQ(std::vector<uint32_t>{7}, response_.params);
  }
}

TEST_F(PtpipInitiator, DataToTheResponderTravelsInPacketsOfAtMostSixtyFourKiB) {
  struct Case {
    size_t size;
    std::vector<std::pair<PacketType, size_t>> packets;  // after Start Data
  };
  const Case cases[] = {
      {0, {{PacketType::EndData, 0}}},
      {1, {{PacketType::EndData, 1}}},
      {65536, {{PacketType::EndData, 65536}}},
      {65537, {{PacketType::Data, 65536}, {PacketType::EndData, 1}}},
      {150000, {{PacketType::Data, 65536}, {PacketType::Data, 65536}, {PacketType::EndData, 18928}}},
  };
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> data = Pattern(c.size);
    DataSource source{data.data(), data.size()};
    auto tx = Begin({ptp::oc::SetDevicePropValue, {0xD10B}}, ptp::DataPhase::HostToDevice, &source);
    const OperationRequest request = Request();
    EXPECT_EQ(kDataOut, request.dataPhase);
    std::optional<RawPacket> start = peer_.Read(Channel::Command);
    ASSERT_TRUE(start);
    EXPECT_EQ((StartData{request.transactionId, c.size}), start->As<StartData>());
    std::vector<uint8_t> received;
    for (const auto& [type, size] : c.packets) {
      std::optional<RawPacket> packet = peer_.Read(Channel::Command);
      ASSERT_TRUE(packet);
      EXPECT_EQ(static_cast<uint32_t>(type), packet->type);
      ASSERT_EQ(kDataHeaderSize + size, packet->bytes.size());
      received.insert(received.end(), packet->bytes.begin() + kDataHeaderSize, packet->bytes.end());
    }
    EXPECT_EQ(data, received);
    peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, request.transactionId, {}});
    EXPECT_EQ(TransportStatus::Ok, tx.get());
  }
}

TEST_F(PtpipInitiator, DataFromTheResponderIsReassembledFromAnySplit) {
  const std::vector<uint8_t> data = Pattern(300000);
  // Each case: the Data packets' sizes; the rest goes in End Data, or, with
  // `endData` false, the response follows the last Data packet.
  struct Case {
    const char* what;
    std::vector<size_t> pieces;
    bool endData;
  };
  const Case cases[] = {
      {"one End Data", {}, true},
      {"many Data and the rest in End Data", {65536, 65536, 65536, 65536}, true},
      {"uneven Data, empty End Data", {1, 299998, 1}, true},
      {"Data only", {100000, 200000}, false},
  };
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingSink sink;
    auto tx = Begin({ptp::oc::GetObject, {0x10001}}, ptp::DataPhase::DeviceToHost, nullptr, &sink);
    const uint32_t id = Request().transactionId;
    peer_.Send(Channel::Command, StartData{id, data.size()});
    size_t offset = 0;
    for (size_t piece : c.pieces) {
      peer_.Write(Channel::Command, Bulk(PacketType::Data, id, data.data() + offset, piece));
      offset += piece;
    }
    if (c.endData) peer_.Write(Channel::Command, Bulk(PacketType::EndData, id, data.data() + offset, data.size() - offset));
    peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, id, {}});
    ASSERT_EQ(TransportStatus::Ok, tx.get());
    EXPECT_EQ(1, sink.begins);
    EXPECT_EQ(data.size(), sink.announced);
    EXPECT_EQ(data, sink.bytes);
  }
}

// Takes the data in place, into memory of its own, and counts what came
// through Write instead (a second copy).
class InPlaceSink : public DataSink {
 public:
  bool Begin(uint64_t total) override {
    bytes.resize(total);
    return true;
  }
  bool Write(const uint8_t* data, size_t size) override {
    if (size > bytes.size() - filled) return false;
    std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += size;
    written += size;
    return true;
  }
  uint8_t* Space(size_t size) override { return size <= bytes.size() - filled ? bytes.data() + filled : nullptr; }
  bool Placed(size_t size) override {
    if (size > bytes.size() - filled) return false;
    filled += size;
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t filled = 0, written = 0;
};

TEST_F(PtpipInitiator, LargeDataPacketsLandInTheSinksMemoryWithoutPassingThroughTheReader) {
  // A camera's GetPartialObject: 64 KiB Data packets sent back to back, as
  // fast as the responder can, so that many are waiting whenever the
  // initiator reads a header.
  const std::vector<uint8_t> data = Pattern(40 * 65536 + 1000);
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  InPlaceSink sink;
  auto tx = Begin({ptp::oc::GetPartialObject, {0x10001, 0, static_cast<uint32_t>(data.size())}},
                  ptp::DataPhase::DeviceToHost, nullptr, &sink);
  const uint32_t id = Request().transactionId;
  std::vector<uint8_t> stream = EncodePacket(StartData{id, data.size()});
  for (size_t offset = 0; offset < data.size(); offset += 65536) {
    const size_t piece = std::min<size_t>(65536, data.size() - offset);
    const bool last = offset + piece == data.size();
    const std::vector<uint8_t> packet =
        Bulk(last ? PacketType::EndData : PacketType::Data, id, data.data() + offset, piece);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  const std::vector<uint8_t> response = EncodePacket(OperationResponse{ptp::rc::OK, id, {}});
  stream.insert(stream.end(), response.begin(), response.end());
  peer_.Write(Channel::Command, stream);
  ASSERT_EQ(TransportStatus::Ok, tx.get());
  EXPECT_EQ(ptp::rc::OK, response_.code);
  EXPECT_EQ(data, sink.bytes);
  EXPECT_EQ(0u, sink.written) << "payload bytes copied out of the reader's buffer";
  // The link stays in step for the next transaction.
  auto next = Begin({ptp::oc::GetDeviceInfo, {}});
  const uint32_t nextId = Request().transactionId;
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, nextId, {}});
  EXPECT_EQ(TransportStatus::Ok, next.get());
}

TEST_F(PtpipInitiator, AFailureBeforeTheDataPhaseIsAResponseAlone) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  CollectingSink sink;
  auto tx = Begin({ptp::oc::GetObject, {0x999}}, ptp::DataPhase::DeviceToHost, nullptr, &sink);
  const uint32_t id = Request().transactionId;
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::InvalidObjectHandle, id, {}});
  ASSERT_EQ(TransportStatus::Ok, tx.get());
  EXPECT_EQ(ptp::rc::InvalidObjectHandle, response_.code);
  EXPECT_EQ(0, sink.begins);
}

TEST_F(PtpipInitiator, RefusedDataIsCancelledAndTheLinkStaysUsable) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  const std::vector<uint8_t> data = Pattern(200000);
  for (bool atBegin : {true, false}) {
    SCOPED_TRACE(atBegin ? "refused when announced" : "refused while arriving");
    CollectingSink sink;
    sink.acceptBegin = atBegin ? false : true;
    sink.refuseBeyond = 65536;
    auto tx = Begin({ptp::oc::GetObject, {0x10001}}, ptp::DataPhase::DeviceToHost, nullptr, &sink);
    const uint32_t id = Request().transactionId;
    peer_.Send(Channel::Command, StartData{id, data.size()});
    if (!atBegin) peer_.Write(Channel::Command, Bulk(PacketType::Data, id, data.data(), 100000));
    // The Cancel goes on the event connection.
    std::optional<RawPacket> cancel = peer_.Read(Channel::Event);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(Cancel{id}, cancel->As<Cancel>());
    // A responder that does not stop at once: the rest is read and dropped.
    if (atBegin) peer_.Write(Channel::Command, Bulk(PacketType::Data, id, data.data(), 100000));
    peer_.Write(Channel::Command, Bulk(PacketType::EndData, id, data.data() + 100000, 50000));
    peer_.Send(Channel::Command, OperationResponse{ptp::rc::TransactionCancelled, id, {}});
    EXPECT_EQ(TransportStatus::Refused, tx.get());
    EXPECT_LE(sink.bytes.size(), atBegin ? 0u : 100000u);
  }
  auto next = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, Request().transactionId, {}});
  EXPECT_EQ(TransportStatus::Ok, next.get());
  EXPECT_EQ(0, callbacks_.Losses());
}

// Cancelled from another thread in the middle of its data phase: a Cancel
// for the transaction goes out on the event connection, what the responder
// still sends is taken and dropped up to its response, and the link goes on.
TEST_F(PtpipInitiator, CancelSendsACancelOnTheEventConnectionAndTakesTheRestUpToTheResponse) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  const std::vector<uint8_t> data = Pattern(200000);
  CollectingSink sink;
  auto tx = Begin({ptp::oc::GetObject, {0x10001}}, ptp::DataPhase::DeviceToHost, nullptr, &sink);
  const uint32_t id = Request().transactionId;
  peer_.Send(Channel::Command, StartData{id, data.size()});
  peer_.Write(Channel::Command, Bulk(PacketType::Data, id, data.data(), 65536));
  initiator_->Cancel();
  std::optional<RawPacket> cancel = peer_.Read(Channel::Event);
  ASSERT_TRUE(cancel);
  const std::vector<uint8_t> expected = {0x0c, 0, 0, 0, 0x0b, 0, 0, 0, static_cast<uint8_t>(id), 0, 0, 0};
  EXPECT_EQ(expected, cancel->bytes);
  initiator_->Cancel();  // once is enough
  // A responder that does not stop at once, then answers.
  peer_.Write(Channel::Command, Bulk(PacketType::Data, id, data.data() + 65536, 65536));
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::TransactionCancelled, id, {}});
  EXPECT_EQ(TransportStatus::Cancelled, tx.get());
  EXPECT_LE(sink.bytes.size(), 65536u);
  EXPECT_FALSE(peer_.Read(Channel::Event, 300ms)) << "a second Cancel";
  auto next = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, Request().transactionId, {}});
  EXPECT_EQ(TransportStatus::Ok, next.get());
  EXPECT_EQ(0, callbacks_.Losses());
}

// The responder answered in full before it saw the Cancel: the transaction
// is not cancelled after all.
TEST_F(PtpipInitiator, ACancelledTransactionTheResponderCompletesAllTheSameIsOk) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  auto tx = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  const uint32_t id = Request().transactionId;
  initiator_->Cancel();
  ASSERT_TRUE(peer_.Read(Channel::Event));
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, id, {5}});
  EXPECT_EQ(TransportStatus::Ok, tx.get());
  EXPECT_EQ(ptp::rc::OK, response_.code);
  EXPECT_EQ(std::vector<uint32_t>{5}, response_.params);
}

TEST_F(PtpipInitiator, AResponderThatIgnoresTheCancelLosesTheLinkWithinTheGrace) {
  InitiatorOptions options = TestOptions();
  options.cancelGrace = 300ms;
  ASSERT_NO_FATAL_FAILURE(Connect(options));
  OpenSession();
  auto tx = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  Request();
  initiator_->Cancel();
  ASSERT_TRUE(peer_.Read(Channel::Event));
  ASSERT_EQ(std::future_status::ready, tx.wait_for(5s)) << "the grace did not end the transaction";
  EXPECT_EQ(TransportStatus::Cancelled, tx.get());
  EXPECT_TRUE(callbacks_.WaitForLoss());
  EXPECT_TRUE(initiator_->Lost());
}

// Only the transaction of the caller named is cancelled; with none, nothing
// is sent and the next transaction runs in full.
TEST_F(PtpipInitiator, CancelReachesOnlyTheTransactionOfItsCaller) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  int mine = 0, theirs = 0;
  initiator_->Cancel(&mine);
  initiator_->Cancel();
  EXPECT_FALSE(peer_.Read(Channel::Event, 300ms)) << "a Cancel with nothing to cancel";
  auto tx = std::async(std::launch::async, [&] {
    return initiator_->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, response_,
                                &theirs);
  });
  const uint32_t id = Request().transactionId;
  initiator_->Cancel(&mine);
  EXPECT_FALSE(peer_.Read(Channel::Event, 300ms)) << "another caller's transaction was cancelled";
  initiator_->Cancel(&theirs);
  std::optional<RawPacket> cancel = peer_.Read(Channel::Event);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(Cancel{id}, cancel->As<Cancel>());
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::TransactionCancelled, id, {}});
  EXPECT_EQ(TransportStatus::Cancelled, tx.get());
}

TEST_F(PtpipInitiator, ALateAnswerToAnEarlierTransactionIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  auto tx = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  const uint32_t id = Request().transactionId;
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::GeneralError, id - 1, {}});
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, id, {}});
  ASSERT_EQ(TransportStatus::Ok, tx.get());
  EXPECT_EQ(ptp::rc::OK, response_.code);
}

// What a responder may send in place of a proper data phase and response;
// each breaks the exchange, so the link is given up.
TEST_F(PtpipInitiator, APeerBreakingTheProtocolLosesTheLink) {
  const std::vector<uint8_t> four = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<Script(uint32_t id)> packets;
  };
  const Case cases[] = {
      {"data beyond the announced total",
       [&](uint32_t id) { return Script{EncodePacket(StartData{id, 2}), Bulk(PacketType::Data, id, four.data(), 4)}; }},
      {"End Data short of the total",
       [&](uint32_t id) {
         return Script{EncodePacket(StartData{id, 8}), Bulk(PacketType::EndData, id, four.data(), 4),
                            EncodePacket(OperationResponse{ptp::rc::OK, id, {}})};
       }},
      {"response before the data",
       [&](uint32_t id) {
         return Script{EncodePacket(StartData{id, 8}), Bulk(PacketType::Data, id, four.data(), 4),
                            EncodePacket(OperationResponse{ptp::rc::OK, id, {}})};
       }},
      {"data before Start Data", [&](uint32_t id) { return Script{Bulk(PacketType::Data, id, four.data(), 4)}; }},
      {"Start Data twice",
       [&](uint32_t id) { return Script{EncodePacket(StartData{id, 4}), EncodePacket(StartData{id, 4})}; }},
      {"data of another transaction",
       [&](uint32_t id) { return Script{EncodePacket(StartData{id, 4}), Bulk(PacketType::Data, id + 1, four.data(), 4)}; }},
      {"response to a later transaction",
       [&](uint32_t id) { return Script{EncodePacket(OperationResponse{ptp::rc::OK, id + 1, {}})}; }},
      {"a length the type cannot have",
       [&](uint32_t) { return Script{{0x00, 0x01, 0, 0, 0x07, 0, 0, 0}}; }},
      {"a length below the header", [&](uint32_t) { return Script{{0x04, 0, 0, 0, 0x07, 0, 0, 0}}; }},
      {"an unknown packet type", [&](uint32_t) { return Script{{0x08, 0, 0, 0, 0x63, 0, 0, 0}}; }},
      {"an Init packet", [&](uint32_t) { return Script{EncodePacket(InitEventAck{})}; }},
      {"an event on the command connection", [&](uint32_t id) { return Script{EncodePacket(EventPacket{0x4002, id, {}})}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer;
    Callbacks callbacks;
    auto accepted = std::async(std::launch::async, [&] { return peer.AcceptSession(); });
    std::unique_ptr<Initiator> initiator = Initiator::Connect("127.0.0.1", peer.Port(), TestOptions());
    ASSERT_TRUE(accepted.get());
    ASSERT_TRUE(initiator);
    initiator->Start(callbacks.OnEvent(), callbacks.OnLost());
    CollectingSink sink;
    ptp::Response response;
    auto tx = std::async(std::launch::async, [&] {
      return initiator->Transact({ptp::oc::GetObject, {1}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, response);
    });
    std::optional<RawPacket> request = peer.Read(Channel::Command);
    ASSERT_TRUE(request);
    for (const auto& bytes : c.packets(request->As<OperationRequest>().transactionId)) peer.Write(Channel::Command, bytes);
    EXPECT_EQ(TransportStatus::ProtocolError, tx.get());
    EXPECT_TRUE(callbacks.WaitForLoss());
    EXPECT_TRUE(initiator->Lost());
    EXPECT_EQ(TransportStatus::Disconnected,
              initiator->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, response));
    EXPECT_LE(sink.bytes.size(), sink.announced);
    EXPECT_EQ(1, callbacks.Losses());
    peer.Close();
    initiator.reset();
  }
}

TEST_F(PtpipInitiator, ProbesAreAnsweredOnBothConnections) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  peer_.Send(Channel::Event, ProbeRequest{});
  std::optional<RawPacket> answer = peer_.Read(Channel::Event);
  ASSERT_TRUE(answer);
  EXPECT_EQ(static_cast<uint32_t>(PacketType::ProbeResponse), answer->type);

  auto tx = Begin({ptp::PTP_OC_DEVICE_READY, {}});
  const uint32_t id = Request().transactionId;
  peer_.Send(Channel::Command, ProbeRequest{});
  answer = peer_.Read(Channel::Command);
  ASSERT_TRUE(answer);
  EXPECT_EQ(static_cast<uint32_t>(PacketType::ProbeResponse), answer->type);
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, id, {}});
  EXPECT_EQ(TransportStatus::Ok, tx.get());
}

TEST_F(PtpipInitiator, SilenceIsProbedAndAnAnsweredProbeKeepsTheLink) {
  InitiatorOptions options = TestOptions();
  options.probeAfterSilence = 100ms;
  ASSERT_NO_FATAL_FAILURE(Connect(options));
  for (int probe = 0; probe < 2; ++probe) {
    std::optional<RawPacket> request = peer_.Read(Channel::Event);
    ASSERT_TRUE(request);
    EXPECT_EQ(static_cast<uint32_t>(PacketType::ProbeRequest), request->type);
    peer_.Send(Channel::Event, ProbeResponse{});
  }
  // Still there: a third probe follows the next silence, no loss.
  std::optional<RawPacket> third = peer_.Read(Channel::Event);
  ASSERT_TRUE(third);
  EXPECT_EQ(static_cast<uint32_t>(PacketType::ProbeRequest), third->type);
  EXPECT_EQ(0, callbacks_.Losses());
  EXPECT_FALSE(initiator_->Lost());
}

TEST_F(PtpipInitiator, AnUnansweredProbeLosesTheLink) {
  InitiatorOptions options = TestOptions();
  options.probeAfterSilence = 100ms;
  options.probeTimeout = 200ms;
  ASSERT_NO_FATAL_FAILURE(Connect(options));
  std::optional<RawPacket> request = peer_.Read(Channel::Event);
  ASSERT_TRUE(request);
  EXPECT_EQ(static_cast<uint32_t>(PacketType::ProbeRequest), request->type);
  EXPECT_TRUE(callbacks_.WaitForLoss());
  EXPECT_TRUE(peer_.SeesEnd(Channel::Command));
}

TEST_F(PtpipInitiator, AResponseThatDoesNotComeInTimeLosesTheLink) {
  InitiatorOptions options = TestOptions();
  options.stallLimit = 200ms;
  ASSERT_NO_FATAL_FAILURE(Connect(options));
  auto tx = Begin({ptp::oc::GetDeviceInfo, {}});
  ASSERT_TRUE(peer_.Read(Channel::Command));
  EXPECT_EQ(TransportStatus::Disconnected, tx.get());
  EXPECT_TRUE(callbacks_.WaitForLoss());
}

TEST_F(PtpipInitiator, APeerThatClosesLosesTheLinkOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  peer_.Close();
  EXPECT_TRUE(callbacks_.WaitForLoss());
  ptp::Response response;
  EXPECT_EQ(TransportStatus::Disconnected,
            initiator_->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, response));
  initiator_->Close();
  EXPECT_EQ(1, callbacks_.Losses());
}

TEST_F(PtpipInitiator, EventsArriveInOrderWithTheirParameters) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  peer_.Send(Channel::Event, EventPacket{ptp::ec::ObjectAdded, 4, {0x10001}});
  peer_.Send(Channel::Event, EventPacket{ptp::ec::CaptureComplete, 4, {}});
  peer_.Send(Channel::Event, EventPacket{ptp::ec::DevicePropChanged, kNoTransaction, {0xD10B}});
  ASSERT_TRUE(callbacks_.WaitForEvents(3));
  const std::vector<ptp::Event> events = callbacks_.Events();
  EXPECT_EQ(ptp::ec::ObjectAdded, events[0].code);
  EXPECT_EQ(std::vector<uint32_t>{0x10001}, events[0].params);
  EXPECT_EQ(ptp::ec::CaptureComplete, events[1].code);
  EXPECT_EQ(ptp::ec::DevicePropChanged, events[2].code);
  // A malformed event ends the link.
  peer_.Write(Channel::Event, {0x0a, 0, 0, 0, 0x08, 0, 0, 0, 0x02, 0x40});
  EXPECT_TRUE(callbacks_.WaitForLoss());
}

TEST_F(PtpipInitiator, CloseEndsTheSessionThenBothConnections) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  OpenSession();
  auto closing = std::async(std::launch::async, [&] { initiator_->Close(); });
  const OperationRequest request = Request();
  EXPECT_EQ(ptp::oc::CloseSession, request.code);
  EXPECT_EQ(1u, request.transactionId);
  peer_.Send(Channel::Command, OperationResponse{ptp::rc::OK, request.transactionId, {}});
  EXPECT_TRUE(peer_.SeesEnd(Channel::Command));
  EXPECT_TRUE(peer_.SeesEnd(Channel::Event));
  peer_.Close();  // the responder's side of the end, which Close waits for
  closing.get();
  EXPECT_EQ(0, callbacks_.Losses());
  ptp::Response response;
  EXPECT_EQ(TransportStatus::Disconnected,
            initiator_->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, response));
}

}  // namespace
}  // namespace lumacord::ptpip::testing
