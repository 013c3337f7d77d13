// The ptpip backend: which addresses it presents and how, reachability with
// the arrival broadcast, removal when a camera goes, one session shared by
// every transport, the environment variable, and the process-wide backend.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "sim/server/PtpIpServer.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::transport {
namespace {

using namespace std::chrono_literals;

TEST(PtpipAddress, ParsesHostAndPort) {
  struct Case {
    const char* text;
    std::optional<PtpIpAddress> expected;
  };
  const Case cases[] = {
      {"192.168.1.10", PtpIpAddress{"192.168.1.10", 15740}},
      {" camera.local:5000 ", PtpIpAddress{"camera.local", 5000}},
      {"[::1]", PtpIpAddress{"::1", 15740}},
      {"[fe80::1%eth0]:15741", PtpIpAddress{"fe80::1%eth0", 15741}},
      {"fe80::2", PtpIpAddress{"fe80::2", 15740}},
      {"", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12a", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"two words", std::nullopt},
      {"semi;colon", std::nullopt},
      {"a/b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ParsePtpIpAddress(c.text)) << "'" << c.text << "'";
  }
  EXPECT_EQ("ptpip:10.0.0.2:15740", PtpIpDeviceId({"10.0.0.2", 15740}));
  EXPECT_EQ("ptpip:[::1]:1234", PtpIpDeviceId({"::1", 1234}));
}

TEST(PtpipHost, IdentityIsStableAndHidesTheMachineId) {
  EXPECT_EQ(HostGuid(), HostGuid());
  EXPECT_NE(ptpip::Guid{}, HostGuid());
  EXPECT_FALSE(HostName().empty());
  std::FILE* file = std::fopen("/etc/machine-id", "r");
  if (file != nullptr) {
    char id[64] = "";
    ASSERT_EQ(1, std::fscanf(file, "%63s", id));
    std::fclose(file);
    EXPECT_NE(std::string(id), HostGuid().ToHex());
  }
}

// The device IDs the arrival broadcast named.
class Arrivals {
 public:
  Arrivals() {
    token_ = AddDeviceArrivalListener([this](const std::string& id) {
      std::lock_guard<std::mutex> guard(mutex_);
      ids_.push_back(id);
      changed_.notify_all();
    });
  }
  ~Arrivals() { RemoveDeviceArrivalListener(token_); }
  bool WaitFor(const std::string& id, size_t times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return std::count(ids_.begin(), ids_.end(), id) >= static_cast<long>(times); });
  }
  size_t Count(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<size_t>(std::count(ids_.begin(), ids_.end(), id));
  }

 private:
  int token_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ids_;
};

class Removals {
 public:
  std::function<void()> Handler() {
    return [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ > 0; });
  }
  int Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A port that was free a moment ago.
uint16_t FreePort() {
  ptpip::Socket socket;
  uint16_t port = 0;
  EXPECT_TRUE(ptpip::ListenTcp("127.0.0.1", 0, socket, port, nullptr));
  return port;
}

class PtpipBackend : public ::testing::Test {
 protected:
  PtpipBackend() : backend_(std::make_unique<PtpIpBackend>(Options())) {}
  static PtpIpBackendOptions Options() {
    PtpIpBackendOptions options;
    options.checkInterval = 50ms;
    return options;
  }
  void StartServer(uint16_t port = 0) {
    sim::PtpIpServerOptions options;
    options.port = port;
    server_ = std::make_unique<sim::PtpIpServer>(camera_, options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }
  // A served camera and two transports to it, sharing its one session.
  void OpenTwo(std::unique_ptr<PtpTransport>& first, std::unique_ptr<PtpTransport>& second) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::string id = backend_->AddCamera(Address());
    backend_->Refresh();
    first = backend_->Connect(id);
    second = backend_->Connect(id);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(TransportStatus::Ok, first->OpenSession());
    ASSERT_EQ(TransportStatus::Ok, second->OpenSession());
  }
  // Waits until the backend lists (or no longer lists) the device.
  bool WaitListed(const std::string& id, bool listed) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (backend_->Describe(id).has_value() != listed) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::shared_ptr<sim::Camera> camera_ = sim::Camera::Create("VARKO P5313");
  std::unique_ptr<sim::PtpIpServer> server_;
  std::unique_ptr<PtpIpBackend> backend_;
};

TEST_F(PtpipBackend, PresentsAReachableCameraWithItsDeviceInfo) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string id = backend_->AddCamera(Address());
  EXPECT_EQ("ptpip:" + Address(), id);
  EXPECT_EQ(id, backend_->AddCamera(Address()));  // once
  backend_->Refresh();
  const std::vector<DeviceDescription> devices = backend_->Enumerate();
  ASSERT_EQ(1u, devices.size());
  const DeviceDescription& d = devices[0];
  EXPECT_EQ(id, d.deviceId);
  EXPECT_EQ(1u, d.deviceType);
  EXPECT_EQ("PTP/IP", d.protocol);
  EXPECT_EQ("VARKO P5313", d.model);
  EXPECT_EQ("VARKO", d.manufacturer);
  EXPECT_EQ(camera_->DeviceInfo().serialNumber, d.serialNumber);
  EXPECT_EQ("VARKO P5313", d.friendlyName);
  EXPECT_EQ(std::vector<std::string>{id}, backend_->Cameras());
  EXPECT_FALSE(camera_->SessionOpen()) << "looking is not connecting";
}

TEST_F(PtpipBackend, AnUnreachableCameraIsNotListedUntilItAnswersThenArrives) {
  const uint16_t port = FreePort();
  Arrivals arrivals;
  const std::string id = backend_->AddCamera("127.0.0.1:" + std::to_string(port));
  backend_->Refresh();
  EXPECT_TRUE(backend_->Enumerate().empty());
  EXPECT_FALSE(backend_->Describe(id));
  EXPECT_FALSE(backend_->Connect(id));
  ASSERT_NO_FATAL_FAILURE(StartServer(port));
  ASSERT_TRUE(arrivals.WaitFor(id));
  EXPECT_EQ("VARKO P5313", backend_->Describe(id).value_or(DeviceDescription{}).model);
  EXPECT_TRUE(backend_->Connect(id));
}

TEST_F(PtpipBackend, ACameraThatGoesAwayIsRemovedAndComesBackUnderItsId) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const uint16_t port = server_->Port();
  Arrivals arrivals;
  const std::string id = backend_->AddCamera(Address());
  ASSERT_TRUE(arrivals.WaitFor(id));
  std::unique_ptr<PtpTransport> transport = backend_->Connect(id);
  ASSERT_TRUE(transport);
  Removals removals;
  transport->SetHandlers({}, removals.Handler());
  ASSERT_EQ(TransportStatus::Ok, transport->OpenSession());

  server_->Stop();
  ASSERT_TRUE(removals.Wait());
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected,
            transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  EXPECT_FALSE(backend_->Describe(id));
  transport.reset();

  ASSERT_NO_FATAL_FAILURE(StartServer(port));
  ASSERT_TRUE(arrivals.WaitFor(id, 2));
  transport = backend_->Connect(id);
  ASSERT_TRUE(transport);
  ASSERT_EQ(TransportStatus::Ok, transport->OpenSession());
  EXPECT_EQ(TransportStatus::Ok,
            transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  EXPECT_EQ(1, removals.Count());
}

TEST_F(PtpipBackend, AnIdleCameraThatStopsAnsweringLeavesTheList) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string id = backend_->AddCamera(Address());
  backend_->Refresh();
  ASSERT_TRUE(backend_->Describe(id));
  server_->Stop();
  EXPECT_TRUE(WaitListed(id, false));
}

TEST_F(PtpipBackend, TransportsShareOneSessionAndTheLastCloseEndsIt) {
  std::unique_ptr<PtpTransport> first, second;
  ASSERT_NO_FATAL_FAILURE(OpenTwo(first, second));
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Ok, second->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  first->Close();
  EXPECT_TRUE(camera_->SessionOpen());
  EXPECT_EQ(TransportStatus::Ok, second->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  second->Close();
  EXPECT_FALSE(camera_->SessionOpen());
  const std::vector<uint16_t> codes = camera_->TraceCodes();
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), ptp::oc::OpenSession));
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), ptp::oc::CloseSession));
}

// A transport's Cancel reaches its own transaction, never that of another
// transport sharing the session.
TEST_F(PtpipBackend, ACancelReachesOnlyItsOwnTransportsTransaction) {
  std::unique_ptr<PtpTransport> first, second;
  ASSERT_NO_FATAL_FAILURE(OpenTwo(first, second));
  camera_->StallNext(ptp::PTP_OC_DEVICE_READY);
  ptp::Response r;
  auto held = std::async(std::launch::async, [&] {
    return second->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r);
  });
  ASSERT_TRUE(camera_->WaitStalled(10s));
  first->Cancel();
  EXPECT_NE(std::future_status::ready, held.wait_for(300ms)) << "the other transport's transaction was cancelled";
  EXPECT_TRUE(server_->CancelsReceived().empty());
  second->Cancel();
  const bool ended = held.wait_for(10s) == std::future_status::ready;
  if (!ended) camera_->ReleaseStall();
  ASSERT_TRUE(ended);
  EXPECT_EQ(TransportStatus::Cancelled, held.get());
  EXPECT_EQ(std::vector<uint32_t>{1}, server_->CancelsReceived()) << "the transaction after OpenSession";
  ptp::Response next;
  EXPECT_EQ(TransportStatus::Ok,
            first->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, next));
}

TEST_F(PtpipBackend, EveryTransportOfALostSessionReportsRemoval) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string id = backend_->AddCamera(Address());
  backend_->Refresh();
  std::unique_ptr<PtpTransport> first = backend_->Connect(id), second = backend_->Connect(id);
  Removals one, two;
  first->SetHandlers({}, one.Handler());
  second->SetHandlers({}, two.Handler());
  ASSERT_EQ(TransportStatus::Ok, first->OpenSession());
  ASSERT_EQ(TransportStatus::Ok, second->OpenSession());
  server_->DropSession();
  EXPECT_TRUE(one.Wait());
  EXPECT_TRUE(two.Wait());
}

TEST_F(PtpipBackend, RemovingACameraEndsItsTransports) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string id = backend_->AddCamera(Address());
  backend_->Refresh();
  std::unique_ptr<PtpTransport> transport = backend_->Connect(id);
  Removals removals;
  transport->SetHandlers({}, removals.Handler());
  ASSERT_EQ(TransportStatus::Ok, transport->OpenSession());
  EXPECT_TRUE(backend_->RemoveCamera(Address()));
  EXPECT_TRUE(removals.Wait());
  EXPECT_FALSE(camera_->SessionOpen()) << "the session was closed, not dropped";
  EXPECT_TRUE(backend_->Cameras().empty());
  EXPECT_FALSE(backend_->RemoveCamera(id));
  EXPECT_FALSE(backend_->Describe(id));
}

TEST_F(PtpipBackend, TheEnvironmentVariableNamesCamerasAtEachRefresh) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  PtpIpBackendOptions options = Options();
  options.readEnvironment = true;
  backend_ = std::make_unique<PtpIpBackend>(options);
  const std::string other = "127.0.0.1:" + std::to_string(FreePort());
  ASSERT_EQ(0, setenv("LUMACORD_PTPIP_CAMERAS", (" " + Address() + " ;not an address; " + other + ";;").c_str(), 1));
  backend_->Refresh();
  EXPECT_EQ((std::vector<std::string>{"ptpip:" + Address(), "ptpip:" + other}), backend_->Cameras());
  ASSERT_EQ(1u, backend_->Enumerate().size());
  EXPECT_EQ("ptpip:" + Address(), backend_->Enumerate()[0].deviceId);

  // An entry that leaves the variable leaves the backend, unless it was added.
  backend_->AddCamera(other);
  ASSERT_EQ(0, setenv("LUMACORD_PTPIP_CAMERAS", "", 1));
  backend_->Refresh();
  EXPECT_EQ(std::vector<std::string>{"ptpip:" + other}, backend_->Cameras());
  unsetenv("LUMACORD_PTPIP_CAMERAS");
}

TEST(PtpipDefaultBackend, IsRegisteredAndTakesAddresses) {
  bool registered = false;
  for (const auto& backend : TransportBackends()) registered = registered || std::string(backend->Name()) == "ptpip";
  EXPECT_TRUE(registered);
  const std::string id = AddPtpIpCamera("127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(0u, id.rfind("ptpip:127.0.0.1:", 0));
  EXPECT_TRUE(RemovePtpIpCamera(id));
  EXPECT_EQ("", AddPtpIpCamera("not an address"));
}

}  // namespace
}  // namespace lumacord::transport
