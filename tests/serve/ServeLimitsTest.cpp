// serve's HTTP server on its own, with small limits, against clients that
// misbehave: each bound of ServeLimits, and what stays served meanwhile.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gmock/gmock.h>

#include "ServeFixture.h"
#include "ServeHead.h"
#include "ServeHttp.h"

namespace lumacord::test {
namespace {

using cli::HeadScan;
using cli::ServeLimits;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Runs the host thread's tasks as serve's host loop does, except while held.
class HostThread {
 public:
  explicit HostThread(cli::HostTasks& tasks)
      : m_tasks(tasks), m_wake(eventfd(0, EFD_CLOEXEC)), m_thread([this] { Run(); }) {}
  ~HostThread() {
    Set([&] { m_stop = true; });
    m_thread.join();
    close(m_wake);
  }
  void Hold(bool held) {
    Set([&] { m_held = held; });
  }

 private:
  void Set(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      change();
    }
    m_changed.notify_all();
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
  }
  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_stop || !m_held; });
        if (m_stop) return;
      }
      m_tasks.RunPending();
      pollfd fds[2] = {{m_tasks.Fd(), POLLIN, 0}, {m_wake, POLLIN, 0}};
      poll(fds, 2, -1);
      uint64_t count = 0;
      if (fds[1].revents != 0) (void)!read(m_wake, &count, sizeof count);
    }
  }

  cli::HostTasks& m_tasks;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_stop = false;
  int m_wake;
  std::thread m_thread;
};

class ServeLimitsTest : public ::testing::Test {
 protected:
  static constexpr size_t kLarge = 16u << 20;

  // Limits whose timeouts no test waits out unless it sets them small.
  static ServeLimits Patient() {
    ServeLimits limits;
    limits.idleTimeout = seconds(60);
    limits.headTimeout = seconds(60);
    limits.bodyTimeout = seconds(60);
    limits.writeTimeout = seconds(60);
    return limits;
  }

  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("lumacord-serve-limits-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    std::ofstream(m_folder / "SMALL.JPG") << "small";
    // Far more than the sockets between the server and a client that does
    // not read can hold (Stuck).
    std::ofstream(m_folder / "LARGE.JPG") << std::string(kLarge, 'x');
  }

  void TearDown() override {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  void Start(const ServeLimits& limits) {
    m_pictures = std::make_unique<cli::PictureFolder>(m_folder.string());
    m_host = std::make_unique<HostThread>(m_tasks);
    cli::ServeActions actions{[] { return true; },
                              [] { return cli::Json{{"camera", {{"id", "test"}}}}; },
                              [] {},
                              [](bool) {},
                              [] { return cli::SettingAnswer{}; },
                              [](WORD) { return cli::SettingAnswer{}; },
                              [](WORD, const std::string&) { return cli::SettingAnswer{}; },
                              {}, {}, {}, {}, {}};
    m_http = std::make_unique<cli::ServeHttp>(m_tasks, m_frames, *m_pictures, actions, limits);
    m_http->Bind(cli::ParseListenAddress("127.0.0.1:0"));
    m_http->Start();
    const std::string url = m_http->Url();
    m_port = std::stoi(url.substr(url.rfind(':') + 1));
  }

  // As serve ends: the waiters released, then the server stopped.
  void Stop() {
    if (!m_http) return;
    m_tasks.Close();
    m_frames.Close();
    m_pictures->Close();
    m_http->Stop();
    m_http.reset();
    m_host.reset();
  }

  int Port() const { return m_port; }
  void HoldHost(bool held) { m_host->Hold(held); }

  // A request sent on a connection of its own, kept open.
  std::unique_ptr<RawConnection> Send(const std::string& target, const std::string& from = "127.0.0.1",
                                      const std::string& method = "GET", int receiveBuffer = 0) {
    auto connection = std::make_unique<RawConnection>(m_port, from, receiveBuffer);
    connection->Send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return connection;
  }
  // A download of LARGE.JPG whose reader reads nothing after the answer's
  // head: its worker is stuck in writing.
  std::unique_ptr<RawConnection> Stuck() {
    auto download = Send("/pictures/LARGE.JPG", "127.0.0.1", "GET", 4096);
    EXPECT_EQ(StatusOf(*download), 200);
    return download;
  }
  // The status of the first answer on the connection (0: none, or closed first).
  static int StatusOf(RawConnection& connection, milliseconds limit = milliseconds(30000)) {
    if (!connection.ReadUntil("\r\n\r\n", limit)) return 0;
    return ParseAnswer(connection.Received()).status;
  }

 private:
  std::filesystem::path m_folder;
  cli::HostTasks m_tasks;
  cli::FrameStore m_frames{2};
  std::unique_ptr<cli::PictureFolder> m_pictures;
  std::unique_ptr<HostThread> m_host;
  std::unique_ptr<cli::ServeHttp> m_http;
  int m_port = 0;
};

TEST(ServeHeadScan, FindsTheEndOfAHeadWhereTheHttpLibraryDoes) {
  struct Case {
    const char* bytes;
    HeadScan::Result result;
    size_t length;
  };
  const std::string head = "GET /api/status?x=1 HTTP/1.1\r\nHost: a\r\n\r\n";
  for (const Case& c : {
           Case{"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadScan::kComplete, 27},
           Case{"GET / HTTP/1.0\r\n\r\nGET /next HTTP/1.1\r\n", HeadScan::kComplete, 18},  // pipelined
           Case{"GET / HTTP/1.1\r\nHost: a\r\n", HeadScan::kIncomplete, 0},
           Case{"GET / HTTP/1.1\r\nHost: a\n\n", HeadScan::kIncomplete, 0},  // bare LF ends no head
           Case{"GET / HTTP/1.1\r\nX: y\n\r\n", HeadScan::kComplete, 23},
           Case{"GET / HTTP/1.1", HeadScan::kIncomplete, 0},
           Case{"GET /\r\n\r\n", HeadScan::kMalformed, 0},
           Case{"GET / HTTP/2\r\n\r\n", HeadScan::kMalformed, 0},
           Case{"get / HTTP/1.1\r\n\r\n", HeadScan::kMalformed, 0},
           Case{" / HTTP/1.1\r\n\r\n", HeadScan::kMalformed, 0},
           Case{"GET  HTTP/1.1\r\n\r\n", HeadScan::kMalformed, 0},
           Case{"GET / HTTP/1.1\n\n", HeadScan::kMalformed, 0},
           Case{"\r\nGET / HTTP/1.1\r\n\r\n", HeadScan::kMalformed, 0},
       }) {
    const HeadScan scan = cli::ScanHead(c.bytes, 1024, 10);
    EXPECT_EQ(scan.result, c.result) << c.bytes;
    EXPECT_EQ(scan.length, c.length) << c.bytes;
  }
  const HeadScan scan = cli::ScanHead(head, 1024, 10);
  EXPECT_EQ(scan.method, "GET");
  EXPECT_EQ(scan.target, "/api/status?x=1");
  EXPECT_EQ(cli::TargetPath("/api/liveview/%73tream?x=%41"), "/api/liveview/stream");
}

TEST(ServeHeadScan, HoldsTheBoundsToTheByteAndTheLine) {
  const std::string start = "GET / HTTP/1.1\r\n";
  // A head of `lines` lines in all (the empty one included) and `bytes` bytes.
  auto head = [&](size_t lines, size_t bytes) {
    std::string text = start;
    for (size_t i = 1; i + 2 < lines; ++i) text += "X-" + std::to_string(i) + ": y\r\n";
    const size_t fill = bytes - text.size() - 2 - 2;  // the filler's line end and the empty line
    return text + "Z: " + std::string(fill - 3, 'z') + "\r\n\r\n";
  };
  EXPECT_EQ(cli::ScanHead(head(5, 1024), 1024, 6).result, HeadScan::kComplete);
  EXPECT_EQ(cli::ScanHead(head(5, 1025), 1024, 6).result, HeadScan::kTooLarge);
  EXPECT_EQ(cli::ScanHead(head(6, 500), 1024, 6).result, HeadScan::kComplete);
  EXPECT_EQ(cli::ScanHead(head(7, 500), 1024, 6).result, HeadScan::kTooLarge);
  // Too large is told as soon as the bound is passed, not at the head's end.
  const std::string endless = head(5, 2000).substr(0, 1025);
  EXPECT_EQ(cli::ScanHead(endless, 1024, 6).result, HeadScan::kTooLarge);
  EXPECT_EQ(cli::ScanHead(endless.substr(0, 1023), 1024, 6).result, HeadScan::kIncomplete);
}

TEST_F(ServeLimitsTest, AHeadThatTricklesInIsCutOffAtTheHeadTimeout) {
  ServeLimits limits = Patient();
  limits.headTimeout = milliseconds(300);
  limits.maxHeadLines = 1000;  // more than the test sends: only the time cuts it off
  Start(limits);
  RawConnection slow(Port());
  ASSERT_TRUE(slow.Send("GET /api/status HTTP/1.1\r\n"));
  // A line every 50 ms: each read finds new bytes at once, yet the head
  // as a whole is late.
  bool answered = false;
  for (int line = 0; line < 600 && !answered; ++line) {
    slow.Send("X-Line-" + std::to_string(line) + ": more\r\n");
    answered = slow.Answered(milliseconds(50));
  }
  ASSERT_TRUE(answered) << "the trickling head was never cut off";
  bool closed = false;
  const cli::Json body = cli::Json::parse(ParseAnswer(slow.ReadToEnd(seconds(30), &closed)).body);
  EXPECT_EQ(ParseAnswer(slow.Received()).status, 408);
  EXPECT_THAT(body["error"].get<std::string>(), HasSubstr("within 0.3 s"));
  EXPECT_TRUE(closed);
}

TEST_F(ServeLimitsTest, AConnectionThatSendsNothingIsClosedAfterTheIdleTimeout) {
  ServeLimits limits = Patient();
  limits.idleTimeout = milliseconds(200);
  Start(limits);
  // New, and never a byte.
  RawConnection silent(Port());
  bool closed = false;
  EXPECT_EQ(silent.ReadToEnd(seconds(30), &closed), "");
  EXPECT_TRUE(closed);
  // Kept alive after an answer, and then quiet.
  auto kept = Send("/api/pictures");
  EXPECT_EQ(StatusOf(*kept), 200);
  kept->ReadToEnd(seconds(30), &closed);
  EXPECT_TRUE(closed);
}

TEST_F(ServeLimitsTest, AHeadPastItsBoundIsRefusedWith431) {
  ServeLimits limits = Patient();
  limits.maxHeadBytes = 1024;
  limits.maxHeadLines = 8;
  Start(limits);
  const std::string start = "GET /api/pictures HTTP/1.1\r\nHost: 127.0.0.1\r\n";  // two lines
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string filler = "X: " + std::string(1024 - start.size() - 4 - 3, 'a') + "\r\n\r\n";
  const std::string lines = "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n";  // seven lines with the start
  for (const Case& c : {Case{"1024 bytes", start + filler, 200}, Case{"1025 bytes", start + "Y" + filler, 431},
                        Case{"8 lines", start + lines + "\r\n", 200},
                        Case{"9 lines", start + lines + "F: 6\r\n\r\n", 431}}) {
    RawConnection client(Port());
    client.Send(c.head);
    EXPECT_EQ(StatusOf(client), c.status) << c.what;
  }
}

TEST_F(ServeLimitsTest, ANewConnectionTakesThePlaceOfTheSlowestHeadOfItsAddress) {
  ServeLimits limits = Patient();
  limits.maxConnectionsPerAddress = 3;
  Start(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<RawConnection>(Port()));
    slow.back()->Send("GET /api/status HTTP/1.1\r\n");
    // Each head is read before the next connection comes (one thread reads
    // them in turn), so their order is known.
    ASSERT_EQ(StatusOf(*Send("/api/pictures", "127.0.0.2")), 200);
  }
  // A fourth from the same address is served; the oldest slow head made room.
  auto status = Send("/api/status");
  EXPECT_EQ(StatusOf(*status), 200);
  EXPECT_EQ(StatusOf(*slow[0]), 503);
  EXPECT_THAT(slow[0]->Received(), HasSubstr("too many connections"));
  EXPECT_FALSE(slow[1]->Answered());
  EXPECT_FALSE(slow[2]->Answered());
}

TEST_F(ServeLimitsTest, AnAddressWhoseConnectionsAreAllBusyIsAnswered503AtOnce) {
  ServeLimits limits = Patient();
  limits.maxConnectionsPerAddress = 2;
  Start(limits);
  HoldHost(true);
  auto first = Send("/api/status");
  auto second = Send("/api/status");
  // Another address is served meanwhile (and once it is, both heads have
  // been read: they wait for the host thread).
  EXPECT_EQ(StatusOf(*Send("/api/pictures", "127.0.0.2")), 200);
  // A third from their address finds no room.
  auto third = Send("/api/pictures");
  EXPECT_EQ(StatusOf(*third), 503);
  EXPECT_THAT(third->Received(), HasSubstr("too many connections from this address"));
  HoldHost(false);
  EXPECT_EQ(StatusOf(*first), 200);
  EXPECT_EQ(StatusOf(*second), 200);
}

// (RawGet waits for the end of its connection, which the server closes
// only once the worker is free again.)
TEST_F(ServeLimitsTest, EachKindOfRequestHasWorkersOfItsOwn) {
  ServeLimits limits = Patient();
  limits.workers = {1, 1, 1, 1};
  Start(limits);
  // A download whose reader does not read holds the only file worker.
  auto download = Stuck();
  const RawAnswer refused = RawGet(Port(), "/pictures/SMALL.JPG");
  EXPECT_EQ(refused.status, 503);
  EXPECT_THAT(refused.body, HasSubstr("the server is busy"));
  // The status has a worker of its own.
  EXPECT_EQ(RawGet(Port(), "/api/status").status, 200);

  // A status waiting for the host holds the only page worker: the next page
  // request is refused at once, and a POST still has its own.
  HoldHost(true);
  auto waiting = Send("/api/status");
  EXPECT_EQ(RawGet(Port(), "/api/pictures").status, 503);
  auto action = Send("/api/liveview/start", "127.0.0.1", "POST");
  HoldHost(false);
  EXPECT_EQ(StatusOf(*waiting), 200);
  EXPECT_EQ(StatusOf(*action), 200);
}

TEST_F(ServeLimitsTest, StoppingEndsSlowClientsAndUnfinishedAnswersWithinTheGrace) {
  ServeLimits limits = Patient();
  limits.stopGrace = milliseconds(200);
  Start(limits);
  RawConnection slow(Port());
  slow.Send("GET /api/status HTTP/1.1\r\n");
  auto download = Stuck();
  auto stopped = std::async(std::launch::async, [this] { Stop(); });
  EXPECT_EQ(stopped.wait_for(seconds(30)), std::future_status::ready) << "the server did not stop";
  stopped.get();
  bool closed = false;
  slow.ReadToEnd(seconds(30), &closed);
  EXPECT_TRUE(closed);
  // The download was cut: the reader finds the end before the file's.
  download->ReadToEnd(seconds(30), &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(download->Received().size(), kLarge);
}

TEST_F(ServeLimitsTest, RequestsOnOneConnectionAreAnsweredInOrderUpToItsLimit) {
  ServeLimits limits = Patient();
  limits.maxRequestsPerConnection = 3;
  Start(limits);
  RawConnection client(Port());
  const std::string request = "GET /pictures/SMALL.JPG HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Two at once, then one more: all answered, and the third closes.
  client.Send(request + "GET /api/pictures HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(client.ReadUntil("\"pictures\"", seconds(30))) << client.Received();
  EXPECT_FALSE(client.Answered());
  client.Send(request);
  bool closed = false;
  const std::string text = client.ReadToEnd(seconds(30), &closed);
  EXPECT_TRUE(closed);
  const size_t first = text.find("HTTP/1.1 200");
  const size_t second = text.find("HTTP/1.1 200", first + 1);
  const size_t third = text.find("HTTP/1.1 200", second + 1);
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_THAT(text.substr(0, second), HasSubstr("\r\n\r\nsmall"));
  EXPECT_THAT(text.substr(second, third - second), HasSubstr("{\"ok\":true,\"pictures\":[]}"));
  EXPECT_THAT(text.substr(third), HasSubstr("Connection: close"));
  EXPECT_THAT(text.substr(third), HasSubstr("small"));
}

}  // namespace
}  // namespace lumacord::test
