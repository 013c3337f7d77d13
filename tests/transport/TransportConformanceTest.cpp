// The PtpTransport conformance suite (see TransportConformance.h), run here
// against the sim backend and against the ptpip backend talking to the
// simulator's PTP/IP server in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

// A backend's own test program may include this file to run the suite over
// its link; it defines LUMACORD_CONFORMANCE_OTHER_BACKEND to leave out the
// instantiations below.
#ifndef LUMACORD_CONFORMANCE_OTHER_BACKEND

// ---- the sim backend ---------------------------------------------------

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
