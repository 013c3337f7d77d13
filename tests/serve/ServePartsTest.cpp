// The pieces of serve on their own: the frame store, the host thread's task
// queue, a connection's stream and the --listen address.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ExitCodes.h"
#include "ServeConnection.h"
#include "ServeFrames.h"
#include "ServeHostTasks.h"
#include "ServeHttp.h"

namespace lumacord::cli {
namespace {

using Next = FrameStore::Stream::Next;
using std::chrono::milliseconds;

std::unique_ptr<FrameStore::Stream> OpenStream(FrameStore& store) {
  std::unique_ptr<FrameStore::Stream> stream;
  EXPECT_EQ(store.Open(&stream), FrameStore::OpenResult::kOpened);
  return stream;
}

TEST(ServeFrameStore, ANewFrameIsNumberedAndTheSameBytesAgainAreDropped) {
  FrameStore store(4);
  store.SetRunning(true);
  EXPECT_TRUE(store.Publish("one", 3));
  EXPECT_FALSE(store.Publish("one", 3));
  EXPECT_TRUE(store.Publish("one!", 4));
  EXPECT_TRUE(store.Publish("one", 3));  // the same as two frames before: a new frame
  EXPECT_EQ(store.Stats().frames, 3u);
}

TEST(ServeFrameStore, AStreamGetsEachFrameOnceAndSkipsToTheNewestWhenBehind) {
  FrameStore store(4);
  store.SetRunning(true);
  auto stream = OpenStream(store);
  LiveFrame frame;
  EXPECT_EQ(stream->Wait(milliseconds(0), &frame), Next::kIdle);
  store.Publish("a", 1);
  ASSERT_EQ(stream->Wait(milliseconds(0), &frame), Next::kFrame);
  EXPECT_EQ(frame.sequence, 1u);
  EXPECT_EQ(*frame.jpeg, "a");
  EXPECT_EQ(stream->Wait(milliseconds(0), &frame), Next::kIdle);
  store.Publish("b", 1);
  store.Publish("c", 1);
  ASSERT_EQ(stream->Wait(milliseconds(0), &frame), Next::kFrame);
  EXPECT_EQ(frame.sequence, 3u);
  EXPECT_EQ(*frame.jpeg, "c");
  EXPECT_EQ(stream->Wait(milliseconds(0), &frame), Next::kIdle);
}

TEST(ServeFrameStore, AWaitingStreamWakesForTheNextFrame) {
  FrameStore store(4);
  store.SetRunning(true);
  auto stream = OpenStream(store);
  LiveFrame frame;
  Next next = Next::kIdle;
  std::thread viewer([&] { next = stream->Wait(milliseconds(60000), &frame); });
  store.Publish("x", 1);
  viewer.join();
  EXPECT_EQ(next, Next::kFrame);
  EXPECT_EQ(frame.sequence, 1u);
}

TEST(ServeFrameStore, SwitchingLiveViewEndsTheStreamsOfTheRunBefore) {
  FrameStore store(4);
  std::unique_ptr<FrameStore::Stream> stream;
  EXPECT_EQ(store.Open(&stream), FrameStore::OpenResult::kNotRunning);
  store.SetRunning(true);
  store.Publish("a", 1);
  auto before = OpenStream(store);
  store.SetRunning(false);
  LiveFrame frame;
  EXPECT_EQ(before->Wait(milliseconds(0), &frame), Next::kEnded);
  store.SetRunning(true);
  EXPECT_EQ(before->Wait(milliseconds(0), &frame), Next::kEnded);
  // The new run begins without the old run's frame, numbering on.
  auto after = OpenStream(store);
  EXPECT_EQ(after->Wait(milliseconds(0), &frame), Next::kIdle);
  store.Publish("a", 1);
  ASSERT_EQ(after->Wait(milliseconds(0), &frame), Next::kFrame);
  EXPECT_EQ(frame.sequence, 2u);

  store.Close();
  EXPECT_EQ(after->Wait(milliseconds(0), &frame), Next::kEnded);
  EXPECT_EQ(store.Open(&stream), FrameStore::OpenResult::kClosed);
  EXPECT_FALSE(store.Stats().running);
}

TEST(ServeFrameStore, StreamsAreCountedAndCapped) {
  FrameStore store(2);
  store.SetRunning(true);
  auto first = OpenStream(store);
  auto second = OpenStream(store);
  std::unique_ptr<FrameStore::Stream> third;
  EXPECT_EQ(store.Open(&third), FrameStore::OpenResult::kTooMany);
  EXPECT_EQ(store.Stats().streams, 2u);
  first.reset();
  EXPECT_EQ(store.Stats().streams, 1u);
  EXPECT_EQ(store.Open(&third), FrameStore::OpenResult::kOpened);
}

TEST(ServeFrameStore, TheRateCountsTheFramesOfTheLastTwoSeconds) {
  FrameStore store(1);
  store.SetRunning(true);
  EXPECT_EQ(store.Stats().framesPerSecond, 0);
  // 11 frames 100 ms apart, the newest now; 3 older ones fall outside.
  const auto now = FrameStore::Clock::now();
  for (int i = 13; i >= 0; --i) {
    const char byte = static_cast<char>('a' + i);
    store.Publish(&byte, 1, now - milliseconds(100 * i + (i > 10 ? 1500 : 0)));
  }
  EXPECT_NEAR(store.Stats().framesPerSecond, 10.0, 0.5);
}

TEST(ServeHostTasks, ATaskRunsOnTheHostThreadAndItsFailureReachesTheCaller) {
  HostTasks tasks;
  const std::thread::id host = std::this_thread::get_id();
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  bool failed = false;
  std::thread caller([&] {
    tasks.Run([&] { ranOn = std::this_thread::get_id(); });
    try {
      tasks.Run([] { throw CommandError(kExitFailed, "the camera said no"); });
    } catch (const CommandError& error) {
      failed = std::string(error.what()) == "the camera said no";
    }
    done = true;
  });
  while (!done) tasks.RunPending();
  caller.join();
  EXPECT_EQ(ranOn, host);
  EXPECT_TRUE(failed);
}

TEST(ServeHostTasks, ClosingReleasesTheWaitingCallersUnrun) {
  HostTasks tasks;
  std::atomic<int> stopped{0};
  bool ran = false;
  std::thread caller([&] {
    try {
      tasks.Run([&] { ran = true; });
    } catch (const HostStopping&) {
      ++stopped;
    }
  });
  // Closed once the task waits (its wake-up made the descriptor readable).
  pollfd fd{tasks.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 60000), 1);
  tasks.Close();
  caller.join();
  EXPECT_THROW(tasks.Run([&] { ran = true; }), HostStopping);
  tasks.RunPending();
  EXPECT_FALSE(ran);
  EXPECT_EQ(stopped, 1);
}

// A worker waiting on a client that neither reads nor sends is released
// by the server's stop once the grace is over, long before its own limit.
TEST(ServeConnectionStream, AStopEndsAStuckWriteOrReadAtTheEndOfTheGrace) {
  const std::string chunk(64 * 1024, 'x');
  struct Case {
    const char* what;
    std::function<ssize_t(ConnectionStream&)> wait;
  };
  for (const Case& c : {Case{"write", [&](ConnectionStream& s) { return s.write(chunk.data(), chunk.size()); }},
                        Case{"read", [&](ConnectionStream& s) {
                               char byte;
                               return s.read(&byte, 1);
                             }}}) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    // The client's end takes nothing more.
    while (send(ends[0], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    ServeConnection connection;
    connection.fd = ends[0];
    ServeLimits limits;
    limits.writeTimeout = std::chrono::seconds(60);
    limits.bodyTimeout = std::chrono::seconds(60);
    StopSignal stop;
    ConnectionStream stream(connection, stop, limits);
    auto waited = std::async(std::launch::async, [&] { return c.wait(stream); });
    stop.Raise(milliseconds(50));
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
    EXPECT_EQ(waited.get(), -1) << c.what;
    EXPECT_FALSE(stream.is_writable()) << c.what;
    close(ends[0]);
    close(ends[1]);
  }
}

TEST(ServeListenAddress, TakesHostAndPortAndDefaultsToLoopback) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool loopback;
  };
  for (const Case& c : {Case{"127.0.0.1:8080", "127.0.0.1", 8080, true}, Case{"8080", "127.0.0.1", 8080, true},
                        Case{"localhost:0", "localhost", 0, true}, Case{"[::1]:9000", "::1", 9000, true},
                        Case{"127.1.2.3:80", "127.1.2.3", 80, true}, Case{"0.0.0.0:8080", "0.0.0.0", 8080, false},
                        Case{"192.0.2.7:65535", "192.0.2.7", 65535, false}, Case{"[::]:8080", "::", 8080, false},
                        Case{"127.example:80", "127.example", 80, false}}) {
    const ListenAddress address = ParseListenAddress(c.text);
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.port, c.port) << c.text;
    EXPECT_EQ(address.IsLoopback(), c.loopback) << c.text;
  }
  for (const char* text : {"", ":8080", "host:", "host:65536", "host:8a", "::1:8080", "[::1]8080", "[::1]:",
                           "host:-1", "host:123456"}) {
    try {
      ParseListenAddress(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const CommandError& error) {
      EXPECT_EQ(error.ExitCode(), kExitUsage) << text;
    }
  }
}

}  // namespace
}  // namespace lumacord::cli
