// `lumacord serve` against hostile clients, with the limits it runs with:
// heads that come one line at a time and never end, heads that never stop
// growing, and what the page and Ctrl-C get meanwhile.
#include <future>

#include <gmock/gmock.h>

#include "ServeFixture.h"

namespace lumacord::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kHeadStart = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Connections that each send the start of a request head and then one more
// header line every `every`, never the end of the head, until Stop. A
// connection the server answers or closes is opened again at once, as an
// attacker's would be.
class Tricklers {
 public:
  Tricklers(int port, size_t count, milliseconds every)
      : m_thread([this, port, count, every] { Run(port, count, every); }) {}
  ~Tricklers() { Stop(); }

  // Waits until every connection has sent its first line.
  bool WaitStarted() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, seconds(60), [&] { return m_started; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run(int port, size_t count, milliseconds every) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    auto open = [&] {
      auto connection = std::make_unique<RawConnection>(port);
      connection->Send(kHeadStart);
      return connection;
    };
    for (size_t i = 0; i < count; ++i) connections.push_back(open());
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_started = true;
    }
    m_changed.notify_all();
    for (unsigned line = 0;; ++line) {
      {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_changed.wait_for(guard, every, [&] { return m_stop; })) return;
      }
      for (auto& connection : connections) {
        if (connection->Answered() || !connection->Send("X-Slow-" + std::to_string(line) + ": still here\r\n")) {
          connection = open();
        }
      }
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_started = false;
  bool m_stop = false;
  std::thread m_thread;
};

TEST_F(ServeTest, SlowHeadsHoldUpNeitherTheStatusNorCtrlC) {
  Plug("P5313");
  Start({"--no-liveview"});
  Tricklers slow(Port(), 60, milliseconds(200));
  ASSERT_TRUE(slow.WaitStarted());

  // The page's status is answered while every slow head is still coming.
  const httplib::Result status = Client(seconds(20))->Get("/api/status");
  EXPECT_TRUE(status) << httplib::to_string(status.error());
  EXPECT_EQ(status ? status->status : 0, 200);

  // Ctrl-C ends the server while they go on.
  auto stopped = std::async(std::launch::async, [this] { return Stop(); });
  const bool ended = stopped.wait_for(seconds(20)) == std::future_status::ready;
  slow.Stop();
  const ServeRun run = stopped.get();
  EXPECT_TRUE(ended) << "Ctrl-C did not end the server while slow clients were connected";
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(ServeTest, AHeadThatNeverEndsIsRefusedOnceItIsTooLong) {
  Plug("P5313");
  Start({"--no-liveview"});
  // Far more than any head the server takes.
  constexpr size_t kGiveUp = 64u << 20;
  struct Case {
    const char* what;
    size_t valueLength;
  };
  for (const Case& c : {Case{"many short lines", 8}, Case{"long lines", 4000}}) {
    RawConnection client(Port());
    ASSERT_TRUE(client.Send(kHeadStart)) << c.what;
    std::string lines;
    for (int i = 0; lines.size() < 64 * 1024; ++i) {
      lines += "X-Filler-" + std::to_string(i) + ": " + std::string(c.valueLength, 'a') + "\r\n";
    }
    size_t sent = 0;
    while (sent < kGiveUp && !client.Answered() && client.Send(lines)) sent += lines.size();
    const RawAnswer answer = ParseAnswer(client.ReadToEnd(seconds(30)));
    EXPECT_EQ(answer.status, 431) << c.what << ", after " << sent << " bytes";
  }
  // The server goes on answering.
  EXPECT_EQ(RawGet(Port(), "/api/status").status, 200);
}

}  // namespace
}  // namespace lumacord::test
