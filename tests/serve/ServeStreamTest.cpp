// The live-view stream: several viewers at once, viewers that leave, and
// streams that end with live view or with the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "MjpegReader.h"
#include "ServeFixture.h"

namespace lumacord::test {
namespace {

constexpr const char* kStream = "/api/liveview/stream";

int Streams(const nlohmann::json& status) {
  return status["liveView"]["streams"].get<int>();
}

// Every frame is a whole JPEG, sent once, in the order the camera made them.
void ExpectDistinctFramesInOrder(const MjpegRead& read, const std::string& label) {
  EXPECT_EQ(read.status, 200) << label;
  EXPECT_EQ(read.contentType, "multipart/x-mixed-replace; boundary=lumacordframe") << label;
  EXPECT_FALSE(read.malformed) << label;
  std::set<std::string> seen;
  uint64_t previous = 0;
  for (const MjpegFrame& frame : read.frames) {
    EXPECT_GT(frame.sequence, previous) << label;
    previous = frame.sequence;
    EXPECT_TRUE(IsJpeg(frame.jpeg)) << label << " frame " << frame.sequence;
    EXPECT_TRUE(seen.insert(frame.jpeg).second) << label << ": frame " << frame.sequence << " sent twice";
  }
}

// A viewer on its own thread that reads the stream until the server ends it.
struct Viewer {
  explicit Viewer(std::unique_ptr<httplib::Client> client)
      : thread([this, c = std::move(client)] {
          read = ReadMjpeg(*c, kStream, [this](const std::vector<MjpegFrame>&) {
            receiving = true;
            return false;
          });
        }) {}
  ~Viewer() {
    if (thread.joinable()) thread.join();
  }
  const MjpegRead& Join() {
    thread.join();
    return read;
  }

  std::atomic<bool> receiving{false};
  MjpegRead read;
  std::thread thread;
};

TEST_F(ServeTest, TwoViewersAtOnceGetTheCamerasFramesEachOnce) {
  auto camera = Plug("P5313");
  Start();
  constexpr size_t kFrames = 12;
  std::atomic<int> started{0};
  MjpegRead reads[2];
  std::vector<std::thread> viewers;
  for (MjpegRead& read : reads) {
    viewers.emplace_back([&] {
      auto client = Client(std::chrono::seconds(30));
      read = ReadMjpeg(*client, kStream, [&](const std::vector<MjpegFrame>& frames) {
        if (frames.size() == 1) ++started;
        // Both stay open until each has had its first frames.
        return frames.size() >= kFrames && started == 2;
      });
    });
  }
  // While both are open the server counts two viewers.
  int streams = 0;
  EXPECT_TRUE(Eventually([&] { return started == 2 && (streams = Streams(Get("/api/status"))) == 2; }))
      << streams;
  for (std::thread& viewer : viewers) viewer.join();

  for (int i = 0; i < 2; ++i) {
    ExpectDistinctFramesInOrder(reads[i], "viewer " + std::to_string(i + 1));
    EXPECT_GE(reads[i].frames.size(), kFrames);
  }
  // Never faster than the camera: no frame numbered beyond those the camera
  // delivered; where both got the same number, they got the same picture.
  const uint64_t published = Get("/api/status")["liveView"]["frames"];
  EXPECT_LE(published, camera->LiveViewFrameCounter());
  std::map<uint64_t, std::string> first;
  for (const MjpegFrame& frame : reads[0].frames) first[frame.sequence] = frame.jpeg;
  for (const MjpegFrame& frame : reads[1].frames) {
    EXPECT_LE(frame.sequence, published);
    if (first.count(frame.sequence) != 0) {
      EXPECT_EQ(first[frame.sequence], frame.jpeg) << frame.sequence;
    }
  }
  for (const MjpegFrame& frame : reads[0].frames) EXPECT_LE(frame.sequence, published);

  // The viewers hung up: their streams are gone.
  EXPECT_TRUE(Eventually([&] { return Streams(Get("/api/status")) == 0; }));
}

TEST_F(ServeTest, AViewerThatLeavesFreesItsStream) {
  Plug("P5313");
  Start();
  // A viewer that reads the start of the stream and then disappears.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = std::string("GET ") + kStream + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string start;
  char buffer[4096];
  while (start.find("Content-Type: image/jpeg") == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << start;
    start.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(Streams(Get("/api/status")), 1);
  close(fd);
  EXPECT_TRUE(Eventually([&] { return Streams(Get("/api/status")) == 0; }));

  // The next viewer is served as usual.
  auto client = Client(std::chrono::seconds(30));
  const MjpegRead read = ReadMjpeg(*client, kStream, [](const auto& frames) { return frames.size() >= 3; });
  ExpectDistinctFramesInOrder(read, "next viewer");
  EXPECT_EQ(read.frames.size(), 3u);
}

TEST_F(ServeTest, StreamsEndWhenLiveViewStops) {
  auto camera = Plug("P5313");
  Start();
  Viewer viewer(Client(std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return viewer.receiving.load(); }));
  int status = 0;
  Post("/api/liveview/stop", &status);
  EXPECT_EQ(status, 200);
  const MjpegRead& read = viewer.Join();
  EXPECT_TRUE(read.complete);
  ExpectDistinctFramesInOrder(read, "viewer");
  EXPECT_FALSE(camera->LiveViewRunning());
  EXPECT_EQ(RawGet(Port(), kStream).status, 409);

  // Live view on again: a new stream starts with a new frame.
  Post("/api/liveview/start", &status);
  ASSERT_EQ(status, 200);
  auto client = Client(std::chrono::seconds(30));
  const MjpegRead again = ReadMjpeg(*client, kStream, [](const auto& frames) { return frames.size() >= 2; });
  ASSERT_EQ(again.frames.size(), 2u);
  EXPECT_GT(again.frames[0].sequence, read.frames.back().sequence);
}

TEST_F(ServeTest, CtrlCEndsOpenStreams) {
  auto camera = Plug("P5313");
  Start();
  Viewer viewer(Client(std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return viewer.receiving.load(); }));
  const ServeRun run = Stop();
  EXPECT_TRUE(viewer.Join().endedByServer);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(camera->LiveViewRunning());
}

}  // namespace
}  // namespace lumacord::test
