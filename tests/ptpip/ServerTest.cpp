// The simulator's PTP/IP server as initiators meet it: one session after
// another, a second initiator kept waiting or refused, the event connection
// bound to its session, events carrying their transaction, data phases as
// different initiators end them, cancelling, and the camera's faults on the
// link.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "ScriptedPeer.h"
#include "sim/server/PtpIpServer.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptpip::testing {
namespace {

using namespace std::chrono_literals;

class Bytes : public DataSink {
 public:
  bool Begin(uint64_t) override { return accept; }
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  bool accept = true;
  std::vector<uint8_t> bytes;
};

class PtpipServer : public ::testing::Test {
 protected:
  void Start(sim::PtpIpServerOptions options = {}) {
    options.port = 0;
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(logMutex_);
      log_.push_back(line);
      logged_.notify_all();
    };
    server_ = std::make_unique<sim::PtpIpServer>(camera_, options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  std::unique_ptr<Initiator> Connect(InitiatorOptions options = TestOptions(), ConnectError* error = nullptr) {
    return Initiator::Connect("127.0.0.1", server_->Port(), options, error);
  }
  // A server that keeps a second initiator waiting up to `grace`, and its first initiator.
  std::unique_ptr<Initiator> StartBusy(std::chrono::milliseconds grace) {
    sim::PtpIpServerOptions options;
    options.busyGrace = grace;
    Start(options);
    return server_ ? Connect() : nullptr;
  }
  static TransportStatus NoData(Initiator& i, ptp::Request request, ptp::Response& r) {
    return i.Transact(request, ptp::DataPhase::None, nullptr, nullptr, r);
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> guard(logMutex_);
    return LoggedLocked(text);
  }
  // Waits (generously) until a line with `text` is logged.
  bool WaitLogged(const std::string& text) {
    std::unique_lock<std::mutex> lock(logMutex_);
    return logged_.wait_for(lock, 10s, [&] { return LoggedLocked(text); });
  }
  bool LoggedLocked(const std::string& text) const {
    for (const auto& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<sim::Camera> camera_ = sim::Camera::Create("VARKO P5313");
  std::mutex logMutex_;
  std::condition_variable logged_;
  std::vector<std::string> log_;
  std::unique_ptr<sim::PtpIpServer> server_;
};

TEST_F(PtpipServer, ServesOneSessionAfterAnother) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int round = 1; round <= 3; ++round) {
    std::unique_ptr<Initiator> initiator = Connect();
    ASSERT_TRUE(initiator);
    EXPECT_EQ("VARKO P5313", initiator->Responder().friendlyName);
    EXPECT_EQ(static_cast<uint32_t>(round), initiator->Responder().connectionNumber);
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    Bytes info;
    ASSERT_EQ(TransportStatus::Ok,
              initiator->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &info, r));
    EXPECT_EQ("VARKO P5313", ptp::DecodeBytes<ptp::DeviceInfo>(info.bytes).value_or(ptp::DeviceInfo{}).model);
    initiator->Close();
    EXPECT_FALSE(camera_->SessionOpen());
  }
  EXPECT_TRUE(server_->WaitIdle(10s));
  EXPECT_EQ(3u, server_->SessionsServed());
  EXPECT_TRUE(Logged("0x1001 GetDeviceInfo tid 1 [] -> 0x2001 [], "));
  EXPECT_TRUE(Logged("0x1002 OpenSession tid 0 [0x1] -> 0x2001 []"));
}

TEST_F(PtpipServer, AnInitiatorThatLeavesWithoutClosingEndsTheCamerasSession) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<Initiator> initiator = Connect();
  ASSERT_TRUE(initiator);
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
  ASSERT_TRUE(camera_->SessionOpen());
  server_->DropSession();
  EXPECT_TRUE(server_->WaitIdle(10s));
  EXPECT_FALSE(camera_->SessionOpen());
}

TEST_F(PtpipServer, ASecondInitiatorWaitsForTheFirstOrIsRefusedAsBusy) {
  std::unique_ptr<Initiator> first = StartBusy(200ms);
  ASSERT_TRUE(first);
  ConnectError error;
  EXPECT_FALSE(Connect(TestOptions(), &error));
  EXPECT_EQ(kInitFailBusy, error.initFailReason.value_or(0));
  EXPECT_TRUE(Logged("refused: busy"));
}

TEST_F(PtpipServer, ASecondInitiatorGetsTheCameraOnceTheFirstHasGone) {
  std::unique_ptr<Initiator> first = StartBusy(30s);
  ASSERT_TRUE(first);
  auto second = std::async(std::launch::async, [&] { return Connect(); });
  EXPECT_EQ(std::future_status::timeout, second.wait_for(50ms));  // still waiting (no answer is due yet)
  first->Close();
  std::unique_ptr<Initiator> got = second.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(2u, got->Responder().connectionNumber);
}

TEST_F(PtpipServer, AnEventConnectionMustNameTheSessionsConnectionNumber) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (uint32_t number : {0u, 7u}) {
    Socket socket;
    ASSERT_EQ(IoStatus::Ok, ConnectTcp("127.0.0.1", server_->Port(), 10s, socket));
    const std::vector<uint8_t> request = EncodePacket(InitEventRequest{number});
    ASSERT_EQ(IoStatus::Ok, socket.SendAll(request.data(), request.size(), DeadlineAfter(10s)));
    PacketReader reader(socket);
    Header header;
    ASSERT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
    EXPECT_EQ(static_cast<uint32_t>(PacketType::InitFail), header.type);
  }
  // And a first packet that is no Init request at all closes the connection.
  Socket socket;
  ASSERT_EQ(IoStatus::Ok, ConnectTcp("127.0.0.1", server_->Port(), 10s, socket));
  const std::vector<uint8_t> garbage = {0x08, 0, 0, 0, 0x06, 0, 0, 0};
  ASSERT_EQ(IoStatus::Ok, socket.SendAll(garbage.data(), garbage.size(), DeadlineAfter(10s)));
  uint8_t buffer[64];
  size_t got = 0;
  IoStatus status;
  while ((status = socket.ReceiveSome(buffer, sizeof buffer, got, DeadlineAfter(10s))) == IoStatus::Ok) {
  }
  EXPECT_EQ(IoStatus::Closed, status);
}

TEST_F(PtpipServer, EventsCarryTheTransactionThatRaisedThem) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<PacketRecord> events;
  InitiatorOptions options = TestOptions();
  options.trace = [&](const PacketRecord& record) {
    if (record.type != static_cast<uint32_t>(PacketType::Event)) return;
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(record);
    arrived.notify_all();
  };
  std::unique_ptr<Initiator> initiator = Connect(options);
  ASSERT_TRUE(initiator);
  initiator->Start({}, {});
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
  ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::InitiateCapture, {0, 0}}, r));  // transaction 1
  EXPECT_EQ(ptp::rc::OK, r.code);
  camera_->RaiseEvent({ptp::ec::DevicePropChanged, {ptp::PTP_DPC_RECORDING_MEDIA}});
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return events.size() >= 3; }));
  EXPECT_EQ(ptp::ec::ObjectAdded, events[0].code);
  EXPECT_EQ(1u, events[0].transactionId);
  EXPECT_EQ(ptp::ec::CaptureComplete, events[1].code);
  EXPECT_EQ(1u, events[1].transactionId);
  EXPECT_EQ(ptp::ec::DevicePropChanged, events[2].code);
  EXPECT_EQ(kNoTransaction, events[2].transactionId);
}

// Initiators end a data phase to the responder differently: some send Start
// Data with a total of 0 and nothing more, others an empty End Data too.
TEST_F(PtpipServer, DataToTheCameraEndsAsEitherKindOfInitiatorEndsIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Socket command, event;
  ASSERT_EQ(IoStatus::Ok, ConnectTcp("127.0.0.1", server_->Port(), 10s, command));
  auto send = [](Socket& s, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(IoStatus::Ok, s.SendAll(bytes.data(), bytes.size(), DeadlineAfter(10s)));
  };
  PacketReader commandReader(command);
  auto read = [&](PacketReader& reader) {
    Header header;
    EXPECT_EQ(IoStatus::Ok, reader.ReadHeader(header, DeadlineAfter(10s)));
    ptp::ByteReader payload;
    EXPECT_EQ(IoStatus::Ok, reader.ReadPayload(header.length - kHeaderSize, payload, DeadlineAfter(10s)));
    return std::make_pair(header, payload);
  };
  send(command, EncodePacket(InitCommandRequest{Guid{}, "raw", kProtocolVersion}));
  auto [ackHeader, ackPayload] = read(commandReader);
  InitCommandAck ack;
  ASSERT_TRUE(DecodePayload(ackPayload, ack));
  ASSERT_EQ(IoStatus::Ok, ConnectTcp("127.0.0.1", server_->Port(), 10s, event));
  send(event, EncodePacket(InitEventRequest{ack.connectionNumber}));
  PacketReader eventReader(event);
  EXPECT_EQ(static_cast<uint32_t>(PacketType::InitEventAck), read(eventReader).first.type);

  auto transact = [&](uint32_t id, bool endData, const std::vector<uint8_t>& data) {
    send(command, EncodePacket(OperationRequest{kDataOut, ptp::oc::SetDevicePropValue, id, {ptp::PTP_DPC_RECORDING_MEDIA}}));
    send(command, EncodePacket(StartData{id, data.size()}));
    if (endData || !data.empty()) send(command, EncodePacket(EndData{id, data}));
    auto [header, payload] = read(commandReader);
    EXPECT_EQ(static_cast<uint32_t>(PacketType::OperationResponse), header.type);
    OperationResponse response;
    EXPECT_TRUE(DecodePayload(payload, response));
    EXPECT_EQ(id, response.transactionId);
    return response.code;
  };
  send(command, EncodePacket(OperationRequest{kNoDataOrDataIn, ptp::oc::OpenSession, 0, {1}}));
  read(commandReader);
  EXPECT_NE(ptp::rc::OK, transact(1, false, {}));  // no value: refused, but answered
  EXPECT_NE(ptp::rc::OK, transact(2, true, {}));
  EXPECT_EQ(ptp::rc::OK, transact(3, true, {1}));
  EXPECT_EQ(1u, camera_->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA).value_or(99));
  const std::vector<sim::TraceEntry> trace = camera_->Trace();
  ASSERT_EQ(4u, trace.size());
  EXPECT_EQ(std::vector<uint8_t>{1}, trace[3].dataIn);
}

TEST_F(PtpipServer, ARefusedTransferIsCancelledAndTheSessionGoesOn) {
  // Far more than the connection's buffers hold: the server is still sending
  // when the Cancel comes.
  sim::ObjectSpec big;
  big.generatedSize = 32u << 20;
  const uint32_t handle = camera_->AddObject(big);
  ASSERT_NE(0u, handle);
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<Initiator> initiator = Connect();
  ASSERT_TRUE(initiator);
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
  Bytes refusing;
  refusing.accept = false;
  EXPECT_EQ(TransportStatus::Refused,
            initiator->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &refusing, r));
  EXPECT_TRUE(refusing.bytes.empty());
  EXPECT_EQ(ptp::rc::TransactionCancelled, r.code);
  EXPECT_TRUE(Logged("(cancelled)"));
  Bytes whole;
  ASSERT_EQ(TransportStatus::Ok,
            initiator->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &whole, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(camera_->Object(handle)->Size(), whole.bytes.size());
}

// An initiator cancels in the middle of a long data phase (here from inside
// its receiver): the camera sees a Cancel of that transaction on the event
// connection, answers, and the session goes on.
TEST_F(PtpipServer, AnInitiatorsCancelComesOnTheEventConnection) {
  sim::ObjectSpec big;
  big.generatedSize = 32u << 20;
  const uint32_t handle = camera_->AddObject(big);
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<Initiator> initiator = Connect();
  ASSERT_TRUE(initiator);
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
  class CancellingSink : public Bytes {
   public:
    explicit CancellingSink(Initiator& i) : initiator_(i) {}
    bool Write(const uint8_t* data, size_t size) override {
      initiator_.Cancel();
      return Bytes::Write(data, size);
    }

   private:
    Initiator& initiator_;
  } cancelling(*initiator);
  EXPECT_EQ(TransportStatus::Cancelled,
            initiator->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &cancelling, r));
  EXPECT_LT(cancelling.bytes.size(), big.generatedSize);
  ASSERT_TRUE(WaitLogged("Cancel of tid 1 on the event connection"));
  EXPECT_EQ(std::vector<uint32_t>{1}, server_->CancelsReceived());
  Bytes whole;
  ASSERT_EQ(TransportStatus::Ok,
            initiator->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &whole, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(big.generatedSize, whole.bytes.size());
  EXPECT_EQ(std::vector<uint32_t>{1}, server_->CancelsReceived());
}

TEST_F(PtpipServer, TheCamerasLinkFaultsCloseTheConnections) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* what;
    std::function<void()> inject;
  };
  const Case cases[] = {
      {"transport failure", [&] { camera_->FailTransport(ptp::oc::GetDeviceInfo); }},
      {"removal during the data phase", [&] { camera_->RemoveDuringData(ptp::oc::GetDeviceInfo, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Initiator> initiator = Connect();
    ASSERT_TRUE(initiator);
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
    c.inject();
    Bytes info;
    EXPECT_EQ(TransportStatus::Disconnected,
              initiator->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &info, r));
    EXPECT_LE(info.bytes.size(), 10u);
    initiator.reset();
    // The camera is back for the next initiator.
    ASSERT_TRUE(server_->WaitIdle(10s));
    initiator = Connect();
    ASSERT_TRUE(initiator);
    ASSERT_EQ(TransportStatus::Ok, NoData(*initiator, {ptp::oc::OpenSession, {1}}, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    EXPECT_FALSE(camera_->Removed());
  }
}

TEST_F(PtpipServer, StoppingEndsTheSessionInProgressAndEveryConnection) {
  sim::PtpIpServerOptions options;
  options.initTimeout = std::chrono::hours(1);  // Stop must not wait for a silent connection
  ASSERT_NO_FATAL_FAILURE(Start(options));
  // Connections are taken in order: once the initiator is in, the silent one was taken too.
  Socket silent;
  ASSERT_EQ(IoStatus::Ok, ConnectTcp("127.0.0.1", server_->Port(), 10s, silent));
  std::unique_ptr<Initiator> initiator = Connect();
  ASSERT_TRUE(initiator);
  std::promise<void> lost;
  initiator->Start({}, [&] { lost.set_value(); });
  server_->Stop();
  EXPECT_EQ(std::future_status::ready, lost.get_future().wait_for(10s));
  EXPECT_TRUE(Logged("ended"));
}

}  // namespace
}  // namespace lumacord::ptpip::testing
