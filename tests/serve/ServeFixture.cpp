/*
 * Runs the serve command inside the test process and talks to it over loopback. ServeTest::Start
 * launches cli::Run on a host thread that writes into two OutputLogs, waits for "serving" and
 * reads the port from the same text. Requests then go through httplib clients or through
 * RawConnection, which sends its bytes untouched. Stop raises SIGINT, joins the thread and only
 * then collects exit code and output. SetUp must come before Start, since it makes the download
 * folder, and TearDown stops a running command before removing it.
 */
#include "ServeFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "Cli.h"
#include "sim/Content.h"

namespace lumacord::test {

std::string OutputLog::Text() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_text;
}

// Checks under the lock and sleeps until a write or Finish wakes it. The text is searched once
// more at the end, so a needle in the last output still counts when the writer has finished.
bool OutputLog::WaitFor(const std::string& needle, std::chrono::seconds limit) const {
  std::unique_lock<std::mutex> guard(m_lock);
  auto found = [&] { return m_text.find(needle) != std::string::npos; };
  m_grown.wait_for(guard, limit, [&] { return found() || m_finished; });
  return found();
}

void OutputLog::Finish() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished = true;
  }
  m_grown.notify_all();
}

// No put area is set, so single characters arrive here and go on through xsputn, which locks and
// wakes the readers.
OutputLog::int_type OutputLog::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize OutputLog::xsputn(const char* s, std::streamsize n) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_text.append(s, static_cast<size_t>(n));
  }
  m_grown.notify_all();
  return n;
}

RawAnswer ParseAnswer(const std::string& text) {
  RawAnswer answer;
  // "HTTP/1.1 200 OK"
  if (text.rfind("HTTP/1.", 0) == 0 && text.size() >= 12 && text[8] == ' ') {
    // The code starts at offset 9, after the eight characters of "HTTP/1.1" and a space: "HTTP/1.1
    // 200 OK" gives 200. Text without such a start leaves the status 0.
    answer.status = std::atoi(text.substr(9, 3).c_str());
  }
  const size_t body = text.find("\r\n\r\n");
  if (body != std::string::npos) answer.body = text.substr(body + 4);
  return answer;
}

RawAnswer RawRequest(int port, const std::string& method, const std::string& target,
                     const std::string& extraHeaders) {
  RawConnection connection(port);
  if (!connection.Connected()) return {};
  const std::string host = extraHeaders.rfind("Host:", 0) == 0 ? "" : "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // "Connection: close" asks the server to end the connection, so that ReadToEnd returns at the
  // answer's end instead of after its 60 seconds.
  connection.Send(method + " " + target + " HTTP/1.1\r\n" + host + extraHeaders + "Connection: close\r\n\r\n");
  return ParseAnswer(connection.ReadToEnd(std::chrono::seconds(60)));
}

RawAnswer RawGet(int port, const std::string& target, const std::string& extraHeaders) {
  return RawRequest(port, "GET", target, extraHeaders);
}

RawConnection::RawConnection(int port, const std::string& from, int receiveBuffer) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  const timeval sendLimit{10, 0};
  setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  // Set before connect, because the TCP handshake already settles window scaling from the buffer
  // size.
  if (receiveBuffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // The local port stays 0, so the kernel picks one; only the source address is fixed, which lets
  // a test appear as 127.0.0.2.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
  }
}

RawConnection::~RawConnection() { Close(); }

void RawConnection::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (m_fd >= 0 && sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE, which by default would end the test process.
    const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return m_fd >= 0;
}

bool RawConnection::Answered(std::chrono::milliseconds limit) {
  if (m_fd < 0) return false;
  pollfd pfd{m_fd, POLLIN, 0};
  // Readable also means closed by the peer. Nothing is taken from the socket, so a later read
  // still finds the bytes.
  return poll(&pfd, 1, static_cast<int>(limit.count())) > 0;
}

// Bytes gather in m_received across calls: a needle read earlier succeeds at once, and bytes past
// the needle are kept. The deadline is fixed at the start, so data that trickles in cannot extend
// it.
bool RawConnection::ReadUntil(const std::string& needle, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (m_received.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{m_fd, POLLIN, 0};
    if (m_fd < 0 || left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    m_received.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

std::string RawConnection::ReadToEnd(std::chrono::milliseconds limit, bool* closed) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (m_fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{m_fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close, a negative value an error such as a reset; both count as ended.
    // Running out of time leaves the loop above with ended still false.
    if (n <= 0) {
      ended = true;
      break;
    }
    m_received.append(buffer, static_cast<size_t>(n));
  }
  if (closed != nullptr) *closed = ended;
  return m_received;
}

bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool IsJpeg(const std::string& bytes) {
  uint32_t width = 0, height = 0;
  return !bytes.empty() &&
         sim::DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height) &&
         width > 0 && height > 0;
}

namespace {
// Ctrl-C outside a command's run changes nothing.
void IgnoreInterrupt(int) {}
}  // namespace

void ServeTest::SetUp() {
  signal(SIGINT, IgnoreInterrupt);
  // The library's pauses at half their length: live view starts quickly,
  // and the camera still delivers frames at a camera's pace.
  m_clock = std::make_unique<platform::ScopedFastClock>(0.5, 1.0);
  unsetenv("LUMACORD_SIM_CAMERAS");
  sim::Bus::Instance().UnplugAll();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  m_scratch = std::filesystem::temp_directory_path() /
              ("lumacord-serve-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(m_scratch);
  m_folder = (m_scratch / "pictures").string();
  std::filesystem::create_directories(m_folder);
}

void ServeTest::TearDown() {
  // The command must end first: it uses the folder, and destroying a thread that is still joinable
  // would terminate the process.
  if (Running()) Stop();
  sim::Bus::Instance().UnplugAll();
  std::error_code ec;
  std::filesystem::remove_all(m_scratch, ec);
  m_clock.reset();
  signal(SIGINT, SIG_DFL);
}

std::shared_ptr<sim::Camera> ServeTest::Plug(const std::string& model) {
  std::shared_ptr<sim::Camera> camera = sim::Camera::Create(model);
  EXPECT_FALSE(sim::Bus::Instance().Plug(camera).empty());
  return camera;
}

void ServeTest::Start(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"lumacord", "serve", "--listen", "127.0.0.1:0", "--download", m_folder};
  args.insert(args.end(), extra.begin(), extra.end());
  // args is captured by copy because the thread outlives this call; the argv pointers refer to
  // that copy.
  m_host = std::thread([this, args] {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostream out(&m_out), err(&m_err);
    m_exitCode = cli::Run(static_cast<int>(argv.size()), argv.data(), out, err, false);
    // Lets WaitFor give up at once if the command ends without serving, rather than after its 60
    // seconds.
    m_out.Finish();
    m_err.Finish();
  });
  ASSERT_TRUE(m_out.WaitFor("serving")) << m_out.Text() << m_err.Text();
  const std::string text = m_out.Text();
  const std::string local = "http://127.0.0.1:";
  const size_t at = text.find(local);
  ASSERT_NE(at, std::string::npos) << text;
  m_port = std::atoi(text.c_str() + at + local.size());
  ASSERT_GT(m_port, 0) << text;
}

ServeRun ServeTest::Stop() {
  // The command's handler takes it, whichever thread the signal lands on.
  kill(getpid(), SIGINT);
  // The join makes the host thread's write to m_exitCode visible here and leaves Running() false,
  // so TearDown does not stop a second time.
  m_host.join();
  return {m_exitCode, m_out.Text(), m_err.Text()};
}

std::unique_ptr<httplib::Client> ServeTest::Client(std::chrono::seconds timeout) const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
  client->set_connection_timeout(10);
  client->set_read_timeout(static_cast<time_t>(timeout.count()));
  client->set_write_timeout(10);
  return client;
}

namespace {

nlohmann::json Parsed(const httplib::Result& result, int* status) {
  if (status != nullptr) *status = result ? result->status : 0;
  EXPECT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
  if (!result) return nullptr;
  // With exceptions off, bad JSON yields a discarded value, which is reported as a test failure
  // rather than thrown.
  nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
  EXPECT_FALSE(body.is_discarded()) << "not JSON: " << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  return body;
}

}  // namespace

nlohmann::json ServeTest::Get(const std::string& path, int* status) const {
  return Parsed(Client()->Get(path.c_str()), status);
}

nlohmann::json ServeTest::Post(const std::string& path, int* status, const httplib::Headers& headers) const {
  return Parsed(Client()->Post(path.c_str(), headers, "", "text/plain"), status);
}

nlohmann::json ServeTest::PostBody(const std::string& path, const std::string& body, int* status,
                                   const std::string& contentType, const httplib::Headers& headers,
                                   std::string* retryAfter) const {
  const httplib::Result result = Client()->Post(path.c_str(), headers, body, contentType.c_str());
  if (retryAfter != nullptr) *retryAfter = result ? result->get_header_value("Retry-After") : "";
  return Parsed(result, status);
}

}  // namespace lumacord::test
