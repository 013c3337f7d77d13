// The PtpTransport conformance suite (see TransportConformance.h), run here
// against the sim backend and against the ptpip backend talking to the
// simulator's PTP/IP server in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "TransportConformance.h"
#include "sim/Bus.h"
#include "sim/server/PtpIpServer.h"
#include "transport/TransportBackend.h"
#include "transport/ptpip/backend/PtpIpBackend.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::transport::testing {
namespace {

// Collects a data phase and checks the sink contract.
class RecordingSink : public DataSink {
 public:
  bool Begin(uint64_t total) override {
    ++begins;
    announced = total;
    return accept;
  }
  bool Write(const uint8_t* data, size_t size) override {
    EXPECT_EQ(1, begins) << "Write before Begin";
    bytes.insert(bytes.end(), data, data + size);
    EXPECT_LE(bytes.size(), announced) << "more than announced";
    return true;
  }
  uint8_t* Space(size_t) override {
    ++rooms;
    return nullptr;
  }
  bool accept = true;
  int begins = 0;
  int rooms = 0;  // times room was asked for
  uint64_t announced = 0;
  std::vector<uint8_t> bytes;
};

// Holds the transaction in Begin until the test opens it; counts the bytes
// that reach it after.
class GateSink : public DataSink {
 public:
  bool Begin(uint64_t total) override {
    std::unique_lock<std::mutex> lock(mutex_);
    announced_ = total;
    began_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return true;
  }
  bool Write(const uint8_t*, size_t size) override {
    std::lock_guard<std::mutex> guard(mutex_);
    bytes_ += size;
    return true;
  }
  bool WaitBegun() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return began_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  uint64_t Bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
  }
  uint64_t Announced() {
    std::lock_guard<std::mutex> guard(mutex_);
    return announced_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool began_ = false;
  bool open_ = false;
  uint64_t announced_ = 0;
  uint64_t bytes_ = 0;
};

// What the handlers saw.
class HandlerLog {
 public:
  std::function<void(const ptp::Event&)> OnEvent() {
    return [this](const ptp::Event& e) {
      std::lock_guard<std::mutex> guard(mutex_);
      events_.push_back(e);
      threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  std::function<void()> OnRemoved() {
    return [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      ++removals_;
      threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  // Waits for an event with `code`; its thread, or none.
  bool WaitForEvent(uint16_t code, std::thread::id* thread = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].code == code) {
          if (thread) *thread = threads_[i];
          return true;
        }
      }
      return false;
    });
  }
  bool WaitForRemoval() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return removals_ > 0; });
  }
  size_t EventCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_.size();
  }
  int Removals() {
    std::lock_guard<std::mutex> guard(mutex_);
    return removals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ptp::Event> events_;
  std::vector<std::thread::id> threads_;
  int removals_ = 0;
};

class TransportConformance : public ::testing::TestWithParam<TransportFactory> {
 protected:
  void SetUp() override {
    t_ = GetParam().make("VARKO P5313");
    ASSERT_TRUE(t_.transport);
  }
  void TearDown() override {
    t_.transport.reset();
    if (t_.cleanUp) t_.cleanUp();
  }
  void Open() { ASSERT_EQ(TransportStatus::Ok, t_.transport->OpenSession()); }
  TransportStatus NoData(uint16_t code, ptp::Response& r, std::vector<uint32_t> params = {}) {
    return t_.transport->Transact({code, std::move(params)}, ptp::DataPhase::None, nullptr, nullptr, r);
  }

  TransportUnderTest t_;
};

TEST_P(TransportConformance, TransactBeforeTheSessionIsNotOpen) {
  ptp::Response r;
  EXPECT_EQ(TransportStatus::NotOpen, NoData(ptp::PTP_OC_DEVICE_READY, r));
}

TEST_P(TransportConformance, NoDataTransactionAndAFailureResponse) {
  Open();
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
  EXPECT_TRUE(r.code == ptp::rc::OK || r.code == ptp::rc::DeviceBusy) << std::hex << r.code;
  // A failure response is an answer, not a transport failure.
  ASSERT_EQ(TransportStatus::Ok, NoData(0x9FFF, r));
  EXPECT_EQ(ptp::rc::OperationNotSupported, r.code);
}

TEST_P(TransportConformance, CameraToHostDataIsAnnouncedThenDelivered) {
  Open();
  RecordingSink sink;
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok,
            t_.transport->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(1, sink.begins);
  EXPECT_EQ(sink.announced, sink.bytes.size());
  ptp::ByteReader reader(sink.bytes.data(), sink.bytes.size());
  ptp::DeviceInfo info;
  ASSERT_TRUE(ptp::Decode(reader, info));
  EXPECT_EQ(t_.camera->DeviceInfo().model, info.model);
}

// Refused when it is announced, however long: nothing of it reaches the
// sink, and the link goes on.
TEST_P(TransportConformance, RefusedDataLeavesTheLinkUsable) {
  Open();
  const uint32_t handle = t_.camera->ObjectHandles().front();
  struct Case {
    const char* what;
    ptp::Request request;
    size_t appended;
  };
  for (const Case& c : {Case{"a dataset", {ptp::oc::GetDeviceInfo, {}}, 0},
                        Case{"hundreds of MiB", {ptp::oc::GetObjectInfo, {handle}}, 300u << 20}}) {
    SCOPED_TRACE(c.what);
    if (c.appended > 0) t_.camera->AppendData(c.request.code, c.appended);
    RecordingSink refusing;
    refusing.accept = false;
    ptp::Response r;
    EXPECT_EQ(TransportStatus::Refused,
              t_.transport->Transact(c.request, ptp::DataPhase::DeviceToHost, nullptr, &refusing, r));
    EXPECT_EQ(1, refusing.begins);
    EXPECT_GT(refusing.announced, c.appended);
    EXPECT_TRUE(refusing.bytes.empty());
    EXPECT_EQ(0, refusing.rooms);
    ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
    RecordingSink again;
    ASSERT_EQ(TransportStatus::Ok,
              t_.transport->Transact(c.request, ptp::DataPhase::DeviceToHost, nullptr, &again, r));
    EXPECT_EQ(ptp::rc::OK, r.code);
    EXPECT_EQ(again.announced, again.bytes.size());
  }
}

TEST_P(TransportConformance, HostToCameraDataReachesTheCamera) {
  Open();
  const uint8_t media = 1;
  DataSource source{&media, 1};
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok,
            t_.transport->Transact({ptp::oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}},
                                   ptp::DataPhase::HostToDevice, &source, nullptr, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(1u, t_.camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA).value_or(99));
}

TEST_P(TransportConformance, EventsArriveOnABackendThread) {
  HandlerLog log;
  t_.transport->SetHandlers(log.OnEvent(), log.OnRemoved());
  Open();
  // Raised inside a transaction on this thread ...
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_CAPTURE_IN_MEDIA, r, {0xFFFFFFFF, 0}));
  std::thread::id thread;
  ASSERT_TRUE(log.WaitForEvent(ptp::ec::ObjectAdded, &thread));
  EXPECT_NE(std::this_thread::get_id(), thread);
  // ... and on the camera body.
  t_.camera->RaiseEvent({ptp::ec::DevicePropChanged, {ptp::PTP_DPC_RECORDING_MEDIA}});
  ASSERT_TRUE(log.WaitForEvent(ptp::ec::DevicePropChanged, &thread));
  EXPECT_NE(std::this_thread::get_id(), thread);
}

TEST_P(TransportConformance, NewHandlersReplaceTheOld) {
  HandlerLog first, second;
  t_.transport->SetHandlers(first.OnEvent(), first.OnRemoved());
  Open();
  t_.camera->RaiseEvent({ptp::ec::StoreFull, {}});
  ASSERT_TRUE(first.WaitForEvent(ptp::ec::StoreFull));
  t_.transport->SetHandlers(second.OnEvent(), second.OnRemoved());
  size_t before = first.EventCount();
  t_.camera->RaiseEvent({ptp::ec::StorageInfoChanged, {}});
  ASSERT_TRUE(second.WaitForEvent(ptp::ec::StorageInfoChanged));
  EXPECT_EQ(before, first.EventCount());
}

TEST_P(TransportConformance, RemovalIsReportedOnceAndEveryLaterCallFails) {
  HandlerLog log;
  t_.transport->SetHandlers(log.OnEvent(), log.OnRemoved());
  Open();
  t_.removeCamera();
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
  ASSERT_TRUE(log.WaitForRemoval());
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
  t_.transport->Close();
  EXPECT_EQ(1, log.Removals());
}

TEST_P(TransportConformance, RemovalDuringTheDataPhase) {
  HandlerLog log;
  t_.transport->SetHandlers(log.OnEvent(), log.OnRemoved());
  Open();
  t_.camera->RemoveDuringData(ptp::oc::GetDeviceInfo, 10);
  RecordingSink sink;
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected,
            t_.transport->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, r));
  ASSERT_TRUE(log.WaitForRemoval());
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
}

TEST_P(TransportConformance, CloseIsIdempotentAndEndsTheConnection) {
  HandlerLog log;
  t_.transport->SetHandlers(log.OnEvent(), log.OnRemoved());
  Open();
  t_.transport->Close();
  t_.transport->Close();
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected, NoData(ptp::PTP_OC_DEVICE_READY, r));
  EXPECT_FALSE(t_.camera->SessionOpen()) << "closing ended the session";
}

// How long a cancelled transaction may take to end: far more than any
// backend needs, so that only one the cancel does not end reaches it.
constexpr std::chrono::seconds kCancelBound{10};

// Cancelled from another thread while its data phase runs (the receiver
// holds it at the start): it ends as cancelled, short of its data, and the
// connection goes on with the next transaction in step.
TEST_P(TransportConformance, ALongDataPhaseCancelledFromAnotherThreadEnds) {
  Open();
  sim::ObjectSpec spec;
  spec.generatedSize = 32u << 20;  // far more than a link's buffers hold
  const uint32_t handle = t_.camera->AddObject(spec);
  ASSERT_NE(0u, handle);
  GateSink gate;
  ptp::Response r;
  auto transfer = std::async(std::launch::async, [&] {
    return t_.transport->Transact({ptp::oc::GetObject, {handle}}, ptp::DataPhase::DeviceToHost, nullptr, &gate, r);
  });
  ASSERT_TRUE(gate.WaitBegun());
  t_.transport->Cancel();
  t_.transport->Cancel();  // idempotent
  gate.Open();
  ASSERT_EQ(std::future_status::ready, transfer.wait_for(kCancelBound)) << "the cancel did not end the transfer";
  EXPECT_EQ(TransportStatus::Cancelled, transfer.get());
  EXPECT_EQ(spec.generatedSize, gate.Announced());
  EXPECT_LT(gate.Bytes(), spec.generatedSize);

  // The next transactions find the link in step.
  ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
  RecordingSink part;
  ASSERT_EQ(TransportStatus::Ok, t_.transport->Transact({ptp::oc::GetPartialObject, {handle, 0, 1u << 20}},
                                                        ptp::DataPhase::DeviceToHost, nullptr, &part, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  std::vector<uint8_t> expected;
  t_.camera->Object(handle)->AppendContent(0, 1u << 20, expected);
  EXPECT_EQ(expected, part.bytes);
}

// A camera that holds its answer back: the cancel ends the wait.
TEST_P(TransportConformance, ATransactionTheCameraHoldsBackIsCancelled) {
  Open();
  t_.holdNextAnswer(ptp::PTP_OC_DEVICE_READY);
  ptp::Response r;
  auto waiting = std::async(std::launch::async, [&] { return NoData(ptp::PTP_OC_DEVICE_READY, r); });
  ASSERT_TRUE(t_.waitHeld());
  t_.transport->Cancel();
  const bool ended = waiting.wait_for(kCancelBound) == std::future_status::ready;
  if (!ended) t_.camera->ClearFaults();  // lets the camera answer, so that the test ends
  EXPECT_TRUE(ended) << "the cancel did not end the transaction";
  EXPECT_EQ(TransportStatus::Cancelled, waiting.get());
  ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
}

// With nothing in progress a cancel does nothing: the next transactions run
// in full.
TEST_P(TransportConformance, ACancelWithNothingInProgressIsHarmless) {
  t_.transport->Cancel();  // before the session, too
  Open();
  t_.transport->Cancel();
  t_.transport->Cancel();
  ptp::Response r;
  ASSERT_EQ(TransportStatus::Ok, NoData(ptp::PTP_OC_DEVICE_READY, r));
  RecordingSink sink;
  ASSERT_EQ(TransportStatus::Ok,
            t_.transport->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, r));
  EXPECT_EQ(ptp::rc::OK, r.code);
  EXPECT_EQ(sink.announced, sink.bytes.size());
  t_.transport->Close();
  t_.transport->Cancel();  // and after Close
}

// A backend's own test program may include this file to run the suite over
// its link; it defines LUMACORD_CONFORMANCE_OTHER_BACKEND to leave out the
// instantiations below.
#ifndef LUMACORD_CONFORMANCE_OTHER_BACKEND

// ---- the sim backend ---------------------------------------------------

// The camera holds an answer back as the simulator stalls a transaction.
void HoldWithStalls(TransportUnderTest& t) {
  sim::Camera* camera = t.camera.get();
  t.holdNextAnswer = [camera](uint16_t opCode) { camera->StallNext(opCode); };
  t.waitHeld = [camera] { return camera->WaitStalled(std::chrono::seconds(30)); };
}

std::shared_ptr<TransportBackend> SimBackendFromRegistry() {
  for (const auto& backend : TransportBackends()) {
    if (std::string(backend->Name()) == "sim") return backend;
  }
  return nullptr;
}

TransportUnderTest MakeSimTransportUnderTest(const std::string& model) {
  TransportUnderTest t;
  t.camera = sim::Camera::Create(model);
  std::string id = sim::Bus::Instance().Plug(t.camera);
  std::shared_ptr<TransportBackend> backend = SimBackendFromRegistry();
  if (!backend || id.empty()) return t;
  t.transport = backend->Connect(id);
  t.removeCamera = [id] { sim::Bus::Instance().Unplug(id); };
  t.cleanUp = [id] { sim::Bus::Instance().Unplug(id); };
  HoldWithStalls(t);
  return t;
}

// ---- the ptpip backend -------------------------------------------------

// A server on a free loopback port and a backend of the test's own that
// knows only its address; the camera goes away as a network camera does:
// both connections drop.
TransportUnderTest MakePtpIpTransportUnderTest(const std::string& model) {
  TransportUnderTest t;
  t.camera = sim::Camera::Create(model);
  sim::PtpIpServerOptions serverOptions;
  serverOptions.port = 0;
  auto server = std::make_shared<sim::PtpIpServer>(t.camera, serverOptions);
  if (!server->Start()) return t;
  auto backend = std::make_shared<PtpIpBackend>();
  const std::string id = backend->AddCamera(server->Address());
  backend->Refresh();
  t.transport = backend->Connect(id);
  t.removeCamera = [server] { server->DropSession(); };
  HoldWithStalls(t);
  t.cleanUp = [server, backend]() mutable {
    backend.reset();
    server->Stop();
  };
  return t;
}

INSTANTIATE_TEST_SUITE_P(Backends, TransportConformance,
                         ::testing::Values(TransportFactory{"sim", &MakeSimTransportUnderTest},
                                           TransportFactory{"ptpip", &MakePtpIpTransportUnderTest}),
                         [](const ::testing::TestParamInfo<TransportFactory>& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace lumacord::transport::testing
