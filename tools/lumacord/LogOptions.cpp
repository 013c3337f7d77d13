#include "LogOptions.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "ExitCodes.h"
#include "lumacord/CameraManager.h"
#include "TerminalText.h"

namespace lumacord::cli {
namespace {

std::mutex g_current;  // guards g_log
CommandLog* g_log = nullptr;

const char* LevelName(CommandLog::Level level) {
  switch (level) {
    case CommandLog::kInfo: return "INFO";
    case CommandLog::kWarning: return "WARNING";
    case CommandLog::kError: return "ERROR";
  }
  return "";
}

}  // namespace

CommandLog::CommandLog(const std::string& file, int verbose, std::ostream& err)
    : m_verbose(verbose > 0), m_traceShown(verbose > 1), m_err(err) {
  if (!file.empty()) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.empty()) throw CommandError(kExitUsage, "--log needs a file name, not a folder: " + file);
    m_file = std::make_unique<CLogFile>();
    m_file->Initialize(folder.c_str(), name.c_str(), 3);  // the path as given: no date, no extension added
    m_path = file;
    if (!m_file->WriteInfo("lumacord " LUMACORD_VERSION)) {
      throw CommandError(kExitFileError, "the log file " + file + " cannot be written");
    }
  }
  std::lock_guard<std::mutex> guard(g_current);
  g_log = this;
  // The trace needs somewhere to go; it stops before this object does.
  m_tracing = m_file || m_traceShown;
  if (m_tracing) CameraManager::SetProtocolTrace(&CommandLog::TraceLine, this);
}

CommandLog::~CommandLog() {
  if (m_tracing) CameraManager::SetProtocolTrace(nullptr, nullptr);
  std::lock_guard<std::mutex> guard(g_current);
  g_log = nullptr;
}

void CommandLog::TraceLine(const char* deviceId, const char* line, void* context) {
  auto* log = static_cast<CommandLog*>(context);
  log->Add(kInfo, std::string("PTP ") + deviceId + ": " + line, !log->m_traceShown);
}

void CommandLog::Write(Level level, const std::string& text, bool shown) {
  std::lock_guard<std::mutex> guard(g_current);
  if (g_log != nullptr) g_log->Add(level, text, shown);
}

void CommandLog::Add(Level level, const std::string& text, bool shown) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_file && !m_file->WriteLog(text.c_str(), level) && !m_fileFailed) {
    m_fileFailed = true;
    m_err << "lumacord: a line could not be added to the log file " << TerminalText(m_path) << '\n' << std::flush;
  }
  if (m_verbose && !shown) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    m_err << "lumacord: " << stamp << fraction << ' ' << LevelName(level) << ' ' << TerminalText(text) << '\n'
          << std::flush;
  }
}

}  // namespace lumacord::cli
