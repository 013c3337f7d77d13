#include "Chromium.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace lumacord::test {
namespace {

const char* const kChromium = "/usr/bin/chromium";

std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) group = (group << 8) | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0);
    for (size_t j = 0; j < 4; ++j) out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
  }
  return out;
}

std::string RandomBytes(size_t count) {
  std::random_device random;
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

HeadlessChromium::HeadlessChromium(const std::string& profileFolder, std::chrono::seconds limit) {
  if (access(kChromium, X_OK) != 0) {
    throw std::runtime_error(std::string(kChromium) + " is not installed (bash scripts/install-deps installs it)");
  }
  std::vector<std::string> args = {
      kChromium,
      "--headless",
      "--no-sandbox",  // CI runs as root
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
      "--metrics-recording-only",
      "--no-pings",
      // Nothing but this computer: names resolve to nothing, and every
      // connection that is not to a loopback address goes to a closed port.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--proxy-server=http://127.0.0.1:9",
      "--user-data-dir=" + profileFolder,
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "--window-size=1280,1000",
      "about:blank",
  };
  ChildOptions options;
  options.args = std::move(args);
  m_process = std::make_unique<ChildProcess>(std::move(options));
  const std::optional<std::string> url = m_process->WaitForWordAfter("DevTools listening on ", limit);
  if (!url) throw std::runtime_error("the browser offered no DevTools endpoint:\n" + m_process->Output());
  m_devToolsUrl = *url;
}

DevTools::DevTools(const std::string& url) {
  const std::string local = "ws://127.0.0.1:";
  const size_t slash = url.find('/', local.size());
  if (url.rfind(local, 0) != 0 || slash == std::string::npos || slash == local.size() ||
      url.find_first_not_of("0123456789", local.size()) != slash) {
    throw std::runtime_error("not a DevTools URL of this computer: " + url);
  }
  const int port = std::stoi(url.substr(local.size(), slash - local.size()));
  const std::string path = url.substr(slash);
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to " + url);
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                              Base64(RandomBytes(16)) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    throw std::runtime_error("cannot send the WebSocket handshake");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string answer;
  while (answer.find("\r\n\r\n") == std::string::npos) {
    std::string byte;
    if (!ReadExactly(1, &byte, deadline)) throw std::runtime_error("no WebSocket handshake answer: " + answer);
    answer += byte;
  }
  if (answer.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("WebSocket refused: " + answer);
}

DevTools::~DevTools() {
  if (m_fd >= 0) close(m_fd);
}

void DevTools::SendFrame(int opcode, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);  // one final frame
  const size_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);  // masked, as every client frame is
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((static_cast<uint64_t>(size) >> shift) & 0xFF);
  }
  const std::string mask = RandomBytes(4);
  frame += mask;
  for (size_t i = 0; i < size; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(m_fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("the DevTools connection broke while sending");
    sent += static_cast<size_t>(n);
  }
}

bool DevTools::ReadExactly(size_t size, std::string* out, std::chrono::steady_clock::time_point deadline) {
  while (m_buffered.size() < size) {
    pollfd fd{m_fd, POLLIN, 0};
    if (poll(&fd, 1, MillisecondsUntil(deadline)) <= 0) return false;
    char buffer[64 * 1024];
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("the DevTools connection closed");
    m_buffered.append(buffer, static_cast<size_t>(n));
  }
  *out = m_buffered.substr(0, size);
  m_buffered.erase(0, size);
  return true;
}

bool DevTools::ReceiveMessage(std::string* message, std::chrono::steady_clock::time_point deadline) {
  message->clear();
  for (;;) {
    std::string head;
    if (!ReadExactly(2, &head, deadline)) return false;
    const bool final = (head[0] & 0x80) != 0;
    const int opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    uint64_t size = static_cast<uint8_t>(head[1]) & 0x7F;
    std::string extended;
    if (size == 126 || size == 127) {
      if (!ReadExactly(size == 126 ? 2 : 8, &extended, deadline)) return false;
      size = 0;
      for (const char byte : extended) size = (size << 8) | static_cast<uint8_t>(byte);
    }
    std::string mask, payload;
    if (masked && !ReadExactly(4, &mask, deadline)) return false;
    if (!ReadExactly(static_cast<size_t>(size), &payload, deadline)) return false;
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    switch (opcode) {
      case 0x0:  // the next piece of a message
      case 0x1:
        *message += payload;
        if (final) return true;
        break;
      case 0x8: throw std::runtime_error("the browser closed the DevTools connection");
      case 0x9: SendFrame(0xA, payload); break;
      default: break;  // pong, binary: not used by the protocol
    }
  }
}

nlohmann::json DevTools::Call(const std::string& method, const nlohmann::json& params, const std::string& session,
                              std::chrono::seconds limit) {
  const int id = m_nextId++;
  nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) command["sessionId"] = session;
  SendFrame(0x1, command.dump());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string text;
    if (!ReceiveMessage(&text, deadline)) throw std::runtime_error("no answer to " + method);
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.contains("id") || message["id"] != id) continue;
    if (message.contains("error")) throw std::runtime_error(method + " failed: " + message["error"].dump());
    return message.value("result", nlohmann::json::object());
  }
}

}  // namespace lumacord::test
