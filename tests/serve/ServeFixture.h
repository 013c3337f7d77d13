// `lumacord serve` run in-process on a host thread of its own, against
// simulated cameras the test plugs in, and HTTP clients for its endpoints.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "lumacord/platform/Clock.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// Output that the test reads while the command still writes it.
class OutputLog : public std::streambuf {
 public:
  std::string Text() const;
  // Waits until the text holds `needle` (true) or the writer has finished
  // or `limit` passed without it (false).
  bool WaitFor(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(60)) const;
  void Finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_grown;
  std::string m_text;
  bool m_finished = false;
};

// A whole answer read from a raw request (the target sent exactly as given;
// extra headers end with CRLF, and one beginning with "Host:" replaces the
// usual Host header).
struct RawAnswer {
  int status = 0;
  std::string body;
};
RawAnswer RawGet(int port, const std::string& target, const std::string& extraHeaders = "");
// The same for any method.
RawAnswer RawRequest(int port, const std::string& method, const std::string& target,
                     const std::string& extraHeaders = "");
// The status and body of an answer's text.
RawAnswer ParseAnswer(const std::string& text);

// A connection of the test's own to the server, for what no HTTP library
// sends: heads that never end, connections that only wait. Every wait is
// bounded; sends never block for more than ten seconds.
class RawConnection {
 public:
  // Connects to 127.0.0.1:port from the loopback address `from`; a
  // `receiveBuffer` of so many bytes makes a client that reads nothing
  // stop the server's writes soon.
  explicit RawConnection(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return m_fd >= 0; }
  // False once the server no longer takes bytes (it answered and closed).
  bool Send(const std::string& bytes);
  // Whether the server has answered or closed, waiting up to `limit`.
  bool Answered(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
  // Everything the server sends until it closes the connection or `limit`
  // passes (then `*closed` is false).
  std::string ReadToEnd(std::chrono::milliseconds limit, bool* closed = nullptr);
  // Reads until the text holds `needle` (true), the server closes or `limit` passes.
  bool ReadUntil(const std::string& needle, std::chrono::milliseconds limit);
  // What was read so far.
  const std::string& Received() const { return m_received; }
  void Close();

 private:
  int m_fd = -1;
  std::string m_received;
};

// Waits (real time, up to `limit`) until done() holds, asking again every
// few milliseconds; returns its last answer.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

// Whether the bytes decode as a whole JPEG picture.
bool IsJpeg(const std::string& bytes);

struct ServeRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<sim::Camera> Plug(const std::string& model = "P5313");
  // Starts `lumacord serve --listen 127.0.0.1:0 --download <Folder()>
  // extra...` and waits until it serves.
  void Start(const std::vector<std::string>& extra = {});
  // Ctrl-C, then waits for the command's end.
  ServeRun Stop();
  bool Running() const { return m_host.joinable(); }

  // A client of the server; its reads time out after `timeout`.
  std::unique_ptr<httplib::Client> Client(std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  // GET or POST (no body) a JSON endpoint; *status gets the HTTP status.
  nlohmann::json Get(const std::string& path, int* status = nullptr) const;
  nlohmann::json Post(const std::string& path, int* status = nullptr, const httplib::Headers& headers = {}) const;
  // POST `body` as `contentType`; *retryAfter (when given) gets the
  // answer's Retry-After header.
  nlohmann::json PostBody(const std::string& path, const std::string& body, int* status = nullptr,
                          const std::string& contentType = "application/json", const httplib::Headers& headers = {},
                          std::string* retryAfter = nullptr) const;

  // The download folder (created by SetUp) and the test's scratch folder.
  const std::string& Folder() const { return m_folder; }
  const std::filesystem::path& Scratch() const { return m_scratch; }
  int Port() const { return m_port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  std::unique_ptr<platform::ScopedFastClock> m_clock;
  std::filesystem::path m_scratch;
  std::string m_folder;
  OutputLog m_out, m_err;
  std::thread m_host;
  int m_exitCode = -1;
  int m_port = 0;
};

}  // namespace lumacord::test
