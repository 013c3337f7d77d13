// Runs the command in-process, on the test's thread as the host thread,
// against simulated cameras the test plugs into the bus and controls.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumacord/platform/Clock.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// What one run of the command printed and returned.
struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  // `out` as one JSON document (a failed parse fails the test).
  nlohmann::json Json() const;
  // `out` as one JSON document per line.
  std::vector<nlohmann::json> JsonLines() const;
};

// A stream buffer that another thread can wait on for text to appear.
class WatchedBuffer : public std::streambuf {
 public:
  std::string Text() const;
  // Waits (real time, at most `seconds`) until the text holds `needle`.
  bool WaitFor(const std::string& needle, int seconds = 60) const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::string m_text;
};

// Whether the file decodes as a whole JPEG picture (libjpeg).
bool IsJpegFile(const std::string& path);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs a simulated camera; returns it (its device ID is sim:portN in plug order).
  std::shared_ptr<sim::Camera> Plug(const std::string& model = "P5313");
  // Runs `lumacord args...`.
  CliResult Run(const std::vector<std::string>& args, bool terminal = false);
  // Runs it with `out` going to a buffer the caller may watch from another thread.
  CliResult Run(const std::vector<std::string>& args, WatchedBuffer& out, bool terminal = false);
  // Runs the command on this thread while `act` runs on another, once the
  // command printed `ready`; when act returns, the command gets Ctrl-C.
  CliResult RunUntilInterrupted(const std::vector<std::string>& args, WatchedBuffer& out,
                                const std::function<void()>& act, const std::string& ready = "watching");
  // Runs the command on this thread while `act` runs on another from the
  // start; act sends the signals it means to. With `err`, the command's
  // error output goes there as well (act may wait for a message).
  CliResult RunWhile(const std::vector<std::string>& args, const std::function<void()>& act,
                     WatchedBuffer* err = nullptr);
  // A new empty folder under the test's scratch folder.
  std::string Folder(const std::string& name);
  // Regular files in folder, sorted by name.
  static std::vector<std::string> Files(const std::string& folder);
  static bool IsJpeg(const std::string& path) { return IsJpegFile(path); }

  std::filesystem::path m_scratch;

 private:
  std::unique_ptr<platform::ScopedFastClock> m_clock;
};

}  // namespace lumacord::test
