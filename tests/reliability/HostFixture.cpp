/*
 * Runs a camera manager on the test's own thread while a second thread aborts the process if a
 * guarded call overruns its deadline. SetUp builds the clock, scratch folders, window and manager
 * in that order, and TearDown ends the manager before the window and clock it ran with. The
 * callbacks append to one record shared by the whole process, which tests read after pumping
 * messages.
 */
#include "HostFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lumacord::test {

// m_thread is the last member declared, so the lock, condition and flags that Run uses are already
// constructed when it starts.
Watchdog::Watchdog() : m_thread([this] { Run(); }) {}

// With the flag set under the lock, Run either sees it before waiting or is woken by the notify.
// The join keeps the members alive until Run has left.
Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

// Arming again replaces the deadline, so a nested Within would leave the outer call unguarded once
// the inner one disarms.
void Watchdog::Arm(const std::string& what, DWORD boundMs) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_what = what;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  }
  m_changed.notify_all();
}

void Watchdog::Disarm() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_deadline.reset();
  }
  m_changed.notify_all();
}

void Watchdog::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    if (!m_deadline) {
      m_changed.wait(lock);
      continue;
    }
    // Waiting releases the lock, so m_deadline may change meanwhile. A timeout counts only if the
    // same deadline still stands; after a Disarm or a new Arm the comparison fails and the loop
    // starts over.
    const auto deadline = *m_deadline;
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_deadline == deadline) {
      std::fprintf(stderr, "HANG: '%s' did not return within its bound\n", m_what.c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
}

size_t HostEvents::Connected(const std::string& id) const {
  return static_cast<size_t>(std::count(connected.begin(), connected.end(), id));
}
size_t HostEvents::Disconnected(const std::string& id) const {
  return static_cast<size_t>(std::count(disconnected.begin(), disconnected.end(), id));
}

HostEvents& RecordedHostEvents() {
  static HostEvents events;
  return events;
}

namespace {
// A null pointer cannot initialize a std::string, so it is recorded as empty text.
void OnAdded(const char* id, const char* path) {
  RecordedHostEvents().added.emplace_back(id != nullptr ? id : "", path != nullptr ? path : "");
}
void OnConnected(const char* id) { RecordedHostEvents().connected.emplace_back(id != nullptr ? id : ""); }
void OnDisconnected(const char* id) { RecordedHostEvents().disconnected.emplace_back(id != nullptr ? id : ""); }
}  // namespace

namespace {
class SimBus : public CameraBus {
 public:
  std::string Plug(const std::shared_ptr<sim::Camera>& camera, int port) override {
    return sim::Bus::Instance().Plug(camera, port);
  }
  bool Unplug(const std::string& id) override { return sim::Bus::Instance().Unplug(id); }
  bool Plugged(const sim::Camera& camera) override { return !sim::Bus::Instance().DeviceIdOf(camera).empty(); }
  void UnplugAll() override { sim::Bus::Instance().UnplugAll(); }
};
}  // namespace

CameraBus& SimulatorBus() {
  static SimBus bus;
  return bus;
}

BEGIN_MESSAGE_MAP(HostWindow, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

HostWindow::HostWindow() { CreateEx(0, AfxRegisterWndClass(0), "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
HostWindow::~HostWindow() { DestroyWindow(); }
LRESULT HostWindow::OnCameraNotify(WPARAM, LPARAM) { return 0; }

void HostTest::SetUp() {
  // Created first and released after the manager, so that the library's sleeps stay instant for
  // the manager's whole life.
  m_clock = std::make_unique<platform::ScopedFastClock>();
  Bus().UnplugAll();
  // The record is static and outlives each test, so entries of the previous one are dropped here.
  RecordedHostEvents() = HostEvents{};
  char pattern[] = "/tmp/lumacord-reliability-XXXXXX";
  // mkdtemp writes the chosen name into the array, so it must be writable. If this assertion
  // fails, SetUp returns with m_manager still null, which TearDown checks for.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_root = pattern;
  m_downloads = m_root / "host" / "app" / "downloads";
  std::filesystem::create_directories(m_downloads);
  std::filesystem::create_directories(m_root / "outside");
  m_host = std::make_unique<HostWindow>();
  m_manager = std::make_unique<CameraManager>();
  ASSERT_TRUE(m_manager->Initialize(m_host->GetSafeHwnd()));
  m_manager->_SetAddItemCallback(OnAdded);
  m_manager->_SetConnectedCallback(OnConnected);
  m_manager->_SetDisConnectedCallback(OnDisconnected);
}

void HostTest::TearDown() {
  if (m_manager) {
    Within("Terminate", [&] {
      m_manager->Terminate();
      // Within stores the call's result in a variable, so the lambda has to return something.
      return 0;
    });
    m_manager.reset();
  }
  Bus().UnplugAll();
  // Takes messages still queued for this thread off the queue while the host window exists, so
  // they do not run in the next test.
  Pump();
  m_host.reset();
  m_clock.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_root, ignored);
}

void HostTest::Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool HostTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Pumping comes before the test of done(), so even a timeout of 0 dispatches what is queued
    // and checks once.
    Pump();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Sleeps until a message arrives, but 100 ms at most, since done() may depend on something
    // that posts no message. With 250 ms left it waits up to 100, with 40 left up to 40.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 100)), QS_ALLINPUT);
  }
}

std::string HostTest::Plug(const std::shared_ptr<sim::Camera>& camera, int port) {
  const std::string id = Bus().Plug(camera, port);
  EXPECT_FALSE(id.empty());
  return id;
}

std::string HostTest::PlugAndConnect(const std::shared_ptr<sim::Camera>& camera, int port) {
  // Callbacks run only while the host pumps, so none is missed in between.
  const size_t seen = RecordedHostEvents().connected.size();
  const std::string id = Plug(camera, port);
  EXPECT_TRUE(PumpUntil([&] {
    const auto& connected = RecordedHostEvents().connected;
    // The search skips entries recorded before the plug, so an ID that connected earlier in the
    // test does not count: with 2 entries seen, it starts at index 2.
    return std::find(connected.begin() + static_cast<std::ptrdiff_t>(seen), connected.end(), id) != connected.end();
  })) << id << " did not connect";
  return id;
}

std::string HostTest::NewFolder(const std::string& name) {
  const std::filesystem::path folder = m_downloads / name;
  std::filesystem::create_directories(folder);
  // Tests append file names directly to this string, so they rely on the slash.
  return folder.string() + "/";
}

}  // namespace lumacord::test
