#include "CliFixture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "Cli.h"
#include "Limits.h"
#include "sim/Content.h"

namespace lumacord::test {

nlohmann::json CliResult::Json() const {
  nlohmann::json document = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << "not one JSON document:\n" << out;
  return document;
}

std::vector<nlohmann::json> CliResult::JsonLines() const {
  std::vector<nlohmann::json> documents;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    documents.push_back(nlohmann::json::parse(line, nullptr, false));
    EXPECT_FALSE(documents.back().is_discarded()) << "not a JSON line: " << line;
  }
  return documents;
}

std::string WatchedBuffer::Text() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_text;
}

bool WatchedBuffer::WaitFor(const std::string& needle, int seconds) const {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::seconds(seconds),
                            [&] { return m_text.find(needle) != std::string::npos; });
}

WatchedBuffer::int_type WatchedBuffer::overflow(int_type c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize WatchedBuffer::xsputn(const char* s, std::streamsize n) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_text.append(s, static_cast<size_t>(n));
  }
  m_changed.notify_all();
  return n;
}

namespace {
// Ctrl-C or SIGTERM sent to the process outside a command's run changes nothing.
void IgnoreSignal(int) {}
}  // namespace

void CliTest::SetUp() {
  signal(SIGINT, IgnoreSignal);
  signal(SIGTERM, IgnoreSignal);
  // The library's pauses (live-view settling, polls) take no time; waits
  // keep their real limits.
  m_clock = std::make_unique<platform::ScopedFastClock>(0.0, 1.0);
  unsetenv("LUMACORD_SIM_CAMERAS");
  sim::Bus::Instance().UnplugAll();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  m_scratch = std::filesystem::temp_directory_path() /
              ("lumacord-cli-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(m_scratch);
  std::filesystem::create_directories(m_scratch);
}

void CliTest::TearDown() {
  cli::Limits() = cli::CommandLimits{};
  sim::Bus::Instance().UnplugAll();
  std::error_code ec;
  std::filesystem::remove_all(m_scratch, ec);
  m_clock.reset();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

std::shared_ptr<sim::Camera> CliTest::Plug(const std::string& model) {
  std::shared_ptr<sim::Camera> camera = sim::Camera::Create(model);
  EXPECT_FALSE(sim::Bus::Instance().Plug(camera).empty());
  return camera;
}

namespace {

CliResult RunWith(const std::vector<std::string>& args, std::ostream& out, bool terminal,
                  WatchedBuffer* watchedErr = nullptr) {
  std::vector<const char*> argv = {"lumacord"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream plainErr;
  std::ostream watched(watchedErr);
  std::ostream& err = watchedErr != nullptr ? watched : plainErr;
  CliResult result;
  result.exitCode = cli::Run(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
  result.err = watchedErr != nullptr ? watchedErr->Text() : plainErr.str();
  return result;
}

}  // namespace

CliResult CliTest::Run(const std::vector<std::string>& args, bool terminal) {
  std::ostringstream out;
  CliResult result = RunWith(args, out, terminal);
  result.out = out.str();
  return result;
}

CliResult CliTest::Run(const std::vector<std::string>& args, WatchedBuffer& buffer, bool terminal) {
  std::ostream out(&buffer);
  CliResult result = RunWith(args, out, terminal);
  result.out = buffer.Text();
  return result;
}

CliResult CliTest::RunUntilInterrupted(const std::vector<std::string>& args, WatchedBuffer& out,
                                       const std::function<void()>& act, const std::string& ready) {
  std::thread actor([&] {
    if (out.WaitFor(ready)) act();
    // The command's handler takes it; a failed wait still ends the command.
    kill(getpid(), SIGINT);
  });
  CliResult result = Run(args, out);
  actor.join();
  return result;
}

CliResult CliTest::RunWhile(const std::vector<std::string>& args, const std::function<void()>& act,
                            WatchedBuffer* err) {
  std::thread actor(act);
  std::ostringstream out;
  CliResult result = RunWith(args, out, false, err);
  result.out = out.str();
  actor.join();
  return result;
}

std::string CliTest::Folder(const std::string& name) {
  const std::filesystem::path folder = m_scratch / name;
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::vector<std::string> CliTest::Files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsJpegFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  uint32_t width = 0, height = 0;
  return !bytes.empty() && sim::DecodeJpeg(bytes.data(), bytes.size(), &width, &height) && width > 0 && height > 0;
}

}  // namespace lumacord::test
