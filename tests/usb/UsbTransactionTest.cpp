// Transactions through the USB backend and real libusb against an emulated
// camera: transaction IDs, data phases of every size, the zero-length-packet
// rule both ways, a response in place of data, refused data, recovery after
// a stall and a timeout, events, a shared session, and the camera going in
// the middle of a transfer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "UsbFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test::usb {
namespace {

using transport::DataSink;
using transport::DataSource;
using transport::PtpTransport;
using transport::TransportStatus;
using namespace std::chrono_literals;

constexpr uint8_t kBulkIn = 0x81;

// Collects a data phase; refuses it when told to.
class CollectingSink : public DataSink {
 public:
  bool Begin(uint64_t total) override {
    ++begins;
    announced = total;
    return acceptBegin;
  }
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    largestPiece = std::max(largestPiece, size);
    return refuseBeyond == 0 || bytes.size() < refuseBeyond;
  }
  bool acceptBegin = true;
  size_t refuseBeyond = 0;  // refuses once this many bytes arrived (0: never)
  int begins = 0;
  uint64_t announced = 0;
  size_t largestPiece = 0;
  std::vector<uint8_t> bytes;
};

class UsbTransactionTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    camera_ = &NewCamera();
    id_ = PlugIn(*camera_);
    transport_ = Open(id_);
    ASSERT_TRUE(transport_);
  }
  void TearDown() override {
    transport_.reset();
    UsbTest::TearDown();
  }

  TransportStatus NoData(uint16_t code, ptp::Response& response, std::vector<uint32_t> params = {}) {
    return transport_->Transact({code, std::move(params)}, ptp::DataPhase::None, nullptr, nullptr, response);
  }
  TransportStatus Read(uint16_t code, std::vector<uint32_t> params, DataSink& sink, ptp::Response& response) {
    return transport_->Transact({code, std::move(params)}, ptp::DataPhase::DeviceToHost, nullptr, &sink, response);
  }
  TransportStatus Send(uint16_t code, std::vector<uint32_t> params, const std::vector<uint8_t>& data,
                       ptp::Response& response) {
    DataSource source{data.data(), data.size()};
    return transport_->Transact({code, std::move(params)}, ptp::DataPhase::HostToDevice, &source, nullptr, response);
  }
  // An object of `size` bytes of generated content on the first card.
  uint32_t AddObject(uint64_t size) {
    sim::ObjectSpec spec;
    spec.generatedSize = size;
    return camera_->Camera().AddObject(spec);
  }
  std::vector<uint8_t> ContentOf(uint32_t handle) {
    std::optional<sim::ObjectState> object = camera_->Camera().Object(handle);
    std::vector<uint8_t> content;
    if (object) object->AppendContent(0, object->Size(), content);
    return content;
  }
  // The camera is ready and answers as before.
  void ExpectWorking() {
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    CollectingSink info;
    ASSERT_EQ(TransportStatus::Ok, Read(ptp::oc::GetDeviceInfo, {}, info, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    EXPECT_EQ(info.announced, info.bytes.size());
  }

  // Events a transport's handler received (it outlives the transport).
  class EventLog {
   public:
    std::function<void(const ptp::Event&)> Receiver() {
      return [this](const ptp::Event& e) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(e);
        arrived_.notify_all();
      };
    }
    bool WaitFor(const ptp::Event& wanted) {
      std::unique_lock<std::mutex> lock(mutex_);
      return arrived_.wait_for(lock, 30s, [&] {
        return std::any_of(events_.begin(), events_.end(), [&](const ptp::Event& e) {
          return e.code == wanted.code && e.params == wanted.params;
        });
      });
    }

   private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ptp::Event> events_;
  };

  EventLog events_;
  EmulatedCamera* camera_ = nullptr;
  std::string id_;
  std::unique_ptr<PtpTransport> transport_;
};

TEST_F(UsbTransactionTest, TransactionIdsCountFromOneInTheSession) {
  ptp::Response r;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
  const EmulatorStats stats = camera_->Stats();
  std::vector<std::pair<uint16_t, uint32_t>> seen;
  for (const CommandSeen& c : stats.commands) seen.emplace_back(c.code, c.transactionId);
  // DeviceInfo read while the backend listed the camera, outside a session.
  const std::vector<std::pair<uint16_t, uint32_t>> expected = {{ptp::oc::GetDeviceInfo, 0},
                                                               {ptp::oc::OpenSession, 0},
                                                               {ptp::PTP_OC_DEVICE_READY, 1},
                                                               {ptp::PTP_OC_DEVICE_READY, 2},
                                                               {ptp::PTP_OC_DEVICE_READY, 3}};
  EXPECT_EQ(expected, seen);
  EXPECT_EQ(std::vector<uint32_t>{1}, stats.commands[1].params) << "session ID";
  EXPECT_TRUE(stats.violations.empty()) << stats.violations.front();
}

TEST_F(UsbTransactionTest, DataPhasesOfEverySizeArriveWholeInLargeTransfers) {
  const size_t transferSize = transport::usb::UsbSettings{}.transferSize;
  for (uint64_t size : {uint64_t{1}, uint64_t{499}, uint64_t{64 << 10}, uint64_t{3 << 20} + 7, uint64_t{0xF00001}}) {
    SCOPED_TRACE(size);
    const uint32_t handle = AddObject(size);
    camera_->ClearStats();
    CollectingSink sink;
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, Read(ptp::oc::GetObject, {handle}, sink, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    EXPECT_EQ(1, sink.begins);
    EXPECT_EQ(size, sink.announced);
    EXPECT_TRUE(sink.bytes == ContentOf(handle)) << "the bytes differ from the camera's object";
    // Handed on piece by piece, never held whole.
    EXPECT_LE(sink.largestPiece, transferSize);
    if (size > transferSize) {
      EXPECT_EQ(transferSize, camera_->Stats().largestBulkInRequest);
    }
  }
  EXPECT_TRUE(camera_->Stats().violations.empty());
}

// Containers that end on a packet boundary, with and without the camera's
// zero-length packet after them.
TEST_F(UsbTransactionTest, AZeroLengthPacketAtAPacketBoundaryEndsTheData) {
  struct Case {
    const char* what;
    uint64_t size;
  };
  const std::vector<Case> cases = {
      {"one packet", 512 - 12},
      {"the first read exactly", (64 << 10) - 12},
      {"several whole transfers", (3 << 20) - 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t handle = AddObject(c.size);
    camera_->ClearStats();
    CollectingSink sink;
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, Read(ptp::oc::GetObject, {handle}, sink, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    EXPECT_TRUE(sink.bytes == ContentOf(handle));
    EXPECT_EQ(1, camera_->Stats().zeroLengthPacketsSent);
    ExpectWorking();
  }
}

TEST_F(UsbTest, ACameraThatSendsNoZeroLengthPacketIsUnderstoodToo) {
  EmulatedCameraOptions options;
  options.zeroLengthPackets = false;
  EmulatedCamera& camera = NewCamera("VARKO P5313", options);
  auto transport = Open(PlugIn(camera));
  ASSERT_TRUE(transport);
  sim::ObjectSpec spec;
  spec.generatedSize = 1024 - 12;
  const uint32_t handle = camera.Camera().AddObject(spec);
  CollectingSink sink;
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok,
            transport->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(1024u - 12, sink.bytes.size());
  ASSERT_EQ(TransportStatus::Ok,
            transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  EXPECT_EQ(0, camera.Stats().zeroLengthPacketsSent);
}

TEST_F(UsbTransactionTest, HostDataEndsWithAZeroLengthPacketOnAPacketBoundary) {
  struct Case {
    size_t size;
    int zeroLengthPackets;
  };
  // 12 + 500 and 12 + 3 MiB - 12 end on a boundary; the others do not.
  for (const Case& c : {Case{500, 1}, Case{501, 0}, Case{0, 0}, Case{(3u << 20) - 12, 1}, Case{(3u << 20) + 1, 0}}) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> data(c.size);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    camera_->ClearStats();
    camera_->Camera().ClearTrace();
    ptp::Response r;
    ASSERT_EQ(TransportStatus::Ok, Send(ptp::oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}, data, r));
    const EmulatorStats stats = camera_->Stats();
    EXPECT_EQ(c.zeroLengthPackets, stats.zeroLengthPacketsReceived);
    EXPECT_TRUE(stats.violations.empty()) << stats.violations.front();
    const std::vector<sim::TraceEntry> trace = camera_->Camera().Trace();
    ASSERT_FALSE(trace.empty());
    const std::vector<uint8_t>& arrived = trace.back().dataIn;  // its first 64 KiB
    EXPECT_EQ(std::min<size_t>(c.size, 64u << 10), arrived.size());
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), data.begin())) << "the camera got other bytes";
    ExpectWorking();
  }
}

TEST_F(UsbTransactionTest, AResponseWhereDataWasExpected) {
  const uint32_t handle = AddObject(4096);
  camera_->Camera().ForceResponse(ptp::oc::GetObject, ptp::rc::AccessDenied);
  CollectingSink sink;
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, Read(ptp::oc::GetObject, {handle}, sink, r));
  EXPECT_EQ(ptp::rc::AccessDenied, r.code);
  EXPECT_EQ(0, sink.begins) << "no data phase was announced";
  ExpectWorking();
}

TEST_F(UsbTransactionTest, RefusedLongDataIsCancelledAndTheCameraStaysUsable) {
  const uint32_t handle = AddObject(20u << 20);
  struct Case {
    const char* what;
    bool acceptBegin;
    size_t refuseBeyond;
  };
  for (const Case& c : {Case{"refused at once", false, 0}, Case{"refused after a few pieces", true, 2u << 20}}) {
    SCOPED_TRACE(c.what);
    camera_->ClearStats();
    CollectingSink sink;
    sink.acceptBegin = c.acceptBegin;
    sink.refuseBeyond = c.refuseBeyond;
    ptp::Response r;
    EXPECT_EQ(TransportStatus::Refused, Read(ptp::oc::GetObject, {handle}, sink, r));
    EXPECT_LT(sink.bytes.size(), size_t{20u << 20});
    const EmulatorStats stats = camera_->Stats();
    ASSERT_EQ(1u, stats.cancelRequests.size());
    EXPECT_EQ(stats.commands.back().transactionId, stats.cancelRequests[0]);
    ExpectWorking();
  }
}

TEST_F(UsbTransactionTest, AStalledEndpointIsClearedAndTheNextTransactionWorks) {
  camera_->StallBulkInOn(ptp::oc::GetDeviceInfo);
  CollectingSink sink;
  ptp::Response r;
  EXPECT_EQ(TransportStatus::IoError, Read(ptp::oc::GetDeviceInfo, {}, sink, r));
  const EmulatorStats stats = camera_->Stats();
  EXPECT_GE(stats.deviceStatusRequests, 1) << "the camera was asked what happened";
  EXPECT_NE(std::find(stats.clearedHalts.begin(), stats.clearedHalts.end(), kBulkIn), stats.clearedHalts.end());
  ExpectWorking();
}

TEST_F(UsbTransactionTest, EventsFromTheInterruptEndpoint) {
  transport_->SetHandlers(events_.Receiver(), {});
  const std::vector<uint32_t> added = camera_->Camera().PressShutter();
  ASSERT_FALSE(added.empty());
  EXPECT_TRUE(events_.WaitFor(ptp::Event{ptp::ec::ObjectAdded, {added.front()}}));
}

TEST_F(UsbTransactionTest, ConnectionsShareOneSession) {
  auto second = Open(id_);
  ASSERT_TRUE(second);
  auto count = [&](uint16_t code) {
    const EmulatorStats stats = camera_->Stats();
    return std::count_if(stats.commands.begin(), stats.commands.end(), [&](const CommandSeen& c) { return c.code == code; });
  };
  EXPECT_EQ(1, count(ptp::oc::OpenSession));
  transport_->Close();
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
  ASSERT_EQ(TransportStatus::Ok,
            second->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  EXPECT_EQ(0, count(ptp::oc::CloseSession));
  EXPECT_TRUE(camera_->Camera().SessionOpen());
  second->Close();
  EXPECT_EQ(1, count(ptp::oc::CloseSession));
  EXPECT_FALSE(camera_->Camera().SessionOpen());
  EXPECT_EQ(camera_->Stats().claims, camera_->Stats().releases) << "the interface was let go";
}

TEST_F(UsbTransactionTest, ClosingEndsATransactionThatWaitsForTheCamera) {
  camera_->WithholdAnswerTo(ptp::PTP_OC_DEVICE_READY);
  auto waiting = std::async(std::launch::async, [&] {
    ptp::Response r;
    return NoData(ptp::PTP_OC_DEVICE_READY, r);
  });
  ASSERT_TRUE(camera_->WaitFor([](const EmulatorStats& s) {
    return !s.commands.empty() && s.commands.back().code == ptp::PTP_OC_DEVICE_READY;
  }));
  transport_->Close();
  // Long before the response time limit.
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(20s));
  EXPECT_EQ(TransportStatus::Disconnected, waiting.get());
}

TEST_F(UsbTransactionTest, PulledOutInTheMiddleOfALongTransfer) {
  auto removals = std::make_shared<std::atomic<int>>(0);  // outlives the handler
  transport_->SetHandlers({}, [removals] { ++*removals; });
  const uint32_t handle = AddObject(0xF00001);
  camera_->Camera().RemoveDuringData(ptp::oc::GetObject, 5u << 20);
  CollectingSink sink;
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected, Read(ptp::oc::GetObject, {handle}, sink, r));
  EXPECT_LT(sink.bytes.size(), size_t{0xF00001});
  ASSERT_TRUE(Eventually([&] { return removals->load() > 0; }));
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
  ASSERT_TRUE(Eventually([&] { return !Listed(id_); })) << "the backend still lists the camera";
  EXPECT_EQ(1, removals->load());
}

// A short stall limit, for the camera that never answers (long
// enough for every answer that does come, also on a loaded machine).
class UsbTimeoutTest : public UsbTransactionTest {
 protected:
  transport::usb::UsbSettings Settings() const override {
    transport::usb::UsbSettings settings;
    settings.stallLimit = 1000ms;
    settings.recoveryTimeout = recoveryTimeout_;
    return settings;
  }
  std::chrono::milliseconds recoveryTimeout_{3000};
};

// And a short wait for the camera to be ready again, for one that stays busy.
class UsbResetTest : public UsbTimeoutTest {
 protected:
  UsbResetTest() { recoveryTimeout_ = 100ms; }
};

TEST_F(UsbTimeoutTest, ATransactionThatTimesOutIsCancelledAndTheCameraRecovers) {
  camera_->SetBusyAfterCancel(3);
  camera_->WithholdAnswerTo(ptp::PTP_OC_DEVICE_READY);
  ptp::Response r;
  EXPECT_EQ(TransportStatus::IoError, NoData(ptp::PTP_OC_DEVICE_READY, r));
  const EmulatorStats stats = camera_->Stats();
  ASSERT_EQ(1u, stats.cancelRequests.size());
  EXPECT_EQ(stats.commands.back().transactionId, stats.cancelRequests[0]);
  EXPECT_GE(stats.deviceStatusRequests, 4) << "busy three times, then ready";
  EXPECT_EQ(0, stats.deviceResets);
  ExpectWorking();
}

// Answers to an earlier transaction, one every 200 ms, while the camera
// withholds the real one: none of them is progress.
TEST_F(UsbTimeoutTest, StaleAnswersDoNotKeepATransactionPastTheStallLimit) {
  camera_->WithholdAnswerTo(ptp::PTP_OC_DEVICE_READY);
  const auto start = std::chrono::steady_clock::now();
  auto waiting = std::async(std::launch::async, [&] {
    ptp::Response r;
    return NoData(ptp::PTP_OC_DEVICE_READY, r);
  });
  ASSERT_TRUE(camera_->WaitFor([](const EmulatorStats& s) {
    return !s.commands.empty() && s.commands.back().code == ptp::PTP_OC_DEVICE_READY;
  }));
  int stale = 0;
  while (waiting.wait_for(200ms) != std::future_status::ready && std::chrono::steady_clock::now() - start < 8s) {
    camera_->SendStaleResponse();
    ++stale;
  }
  EXPECT_EQ(TransportStatus::IoError, waiting.get()) << "after " << stale << " stale answers";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(1u, camera_->Stats().cancelRequests.size()) << "the stalled transaction was cancelled";
  ExpectWorking();
}

TEST_F(UsbResetTest, ACameraThatStaysBusyAfterTheCancelIsReset) {
  camera_->SetBusyAfterCancel(1 << 30);
  camera_->WithholdAnswerTo(ptp::PTP_OC_DEVICE_READY);
  ptp::Response r;
  EXPECT_EQ(TransportStatus::IoError, NoData(ptp::PTP_OC_DEVICE_READY, r));
  const EmulatorStats stats = camera_->Stats();
  EXPECT_EQ(1u, stats.cancelRequests.size());
  EXPECT_EQ(1, stats.deviceResets);
  // Both pipes are cleared after the reset.
  EXPECT_NE(std::find(stats.clearedHalts.begin(), stats.clearedHalts.end(), kBulkIn), stats.clearedHalts.end());
  ExpectWorking();
}

}  // namespace
}  // namespace lumacord::test::usb
