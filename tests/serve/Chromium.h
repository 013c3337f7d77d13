// Debian's Chromium, headless, driven over its DevTools protocol.
//
// HeadlessChromium starts the browser (no sandbox, as root in CI needs; a
// profile of its own; no network but this computer's) with the DevTools
// endpoint on a free port, and ends it with everything it started.
// DevTools is a minimal client of that endpoint: a WebSocket (RFC 6455,
// text frames) carrying the protocol's JSON commands.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"

namespace lumacord::test {

class HeadlessChromium {
 public:
  // Starts the browser; throws std::runtime_error when it is not installed
  // or does not offer its DevTools endpoint within `limit`.
  explicit HeadlessChromium(const std::string& profileFolder,
                            std::chrono::seconds limit = std::chrono::seconds(90));

  // ws://127.0.0.1:PORT/devtools/browser/ID
  const std::string& DevToolsUrl() const { return m_devToolsUrl; }
  // What the browser wrote (for failure messages).
  std::string Log() const { return m_process->Output(); }

 private:
  std::unique_ptr<ChildProcess> m_process;
  std::string m_devToolsUrl;
};

class DevTools {
 public:
  // Connects to a DevTools WebSocket URL; throws std::runtime_error.
  explicit DevTools(const std::string& url);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // Sends a command (to a page's session when `session` is given) and
  // returns its result; throws std::runtime_error when the browser answers
  // with an error or not within `limit`. Events in between are skipped.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      const std::string& session = "", std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  void SendFrame(int opcode, const std::string& payload);
  // The next whole text message; false at the deadline.
  bool ReceiveMessage(std::string* message, std::chrono::steady_clock::time_point deadline);
  bool ReadExactly(size_t size, std::string* out, std::chrono::steady_clock::time_point deadline);

  int m_fd = -1;
  std::string m_buffered;
  int m_nextId = 1;
};

}  // namespace lumacord::test
