#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumacord/CLogFile.h"
#include "lumacord/platform/Clock.h"

namespace fs = std::filesystem;

namespace {

// Exposes the stored values for checking.
class ProbeLog : public CLogFile {
 public:
  const CString& Directory() const { return m_strDirectory; }
  const CString& FileName() const { return m_strFileName; }
  const CString& FilePath() const { return m_strFilePath; }
  int Mode() const { return m_nFileMode; }
  int IsOpen() const { return m_bOpen; }
};

std::string LocalNow(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

// A local calendar time (seconds resolution).
std::tm LocalTm(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

// The instant of a local calendar time and `ms` milliseconds into its second.
std::chrono::system_clock::time_point LocalInstant(std::tm tm, int ms) {
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class CLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumacord-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The files in the folder, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Splits the file's content into lines, each of which must end in CR LF.
  static std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
      size_t end = content.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "unterminated line in: " << content;
      if (end == std::string::npos) break;
      lines.push_back(content.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }

  // Checks the line format and returns the text after " - ".
  static std::string TextOf(const std::string& line, const std::string& level) {
    static const std::regex format(R"(^(INFO|WARNING|ERROR)  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) - (.*)$)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, format)) << "bad line: " << line;
    if (m.empty()) return {};
    EXPECT_EQ(m[1].str(), level) << line;
    return m[3].str();
  }

  std::string Dir() const { return dir_.string(); }

  fs::path dir_;
};

TEST_F(CLogFileTest, NamingModes) {
  struct Case {
    int mode;
    const char* dateFormat;  // nullptr: a fixed name
    const char* fixedName;
  };
  const std::vector<Case> cases = {
      {0, nullptr, "cam.txt"},   {1, "cam_%Y%m%d.txt", nullptr}, {2, "cam_%Y%m.txt", nullptr},
      {7, nullptr, "cam"},       {-1, nullptr, "cam"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    CLogFile log;
    ASSERT_EQ(log.Initialize(Dir().c_str(), "cam", c.mode), 1);
    std::string before = c.dateFormat != nullptr ? LocalNow(c.dateFormat) : c.fixedName;
    ASSERT_EQ(log.WriteInfo("started"), 1) << c.mode;
    std::string after = c.dateFormat != nullptr ? LocalNow(c.dateFormat) : c.fixedName;
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u) << c.mode;
    EXPECT_TRUE(files[0] == before || files[0] == after) << c.mode << ": " << files[0];
    std::vector<std::string> lines = Lines(Read(dir_ / files[0]));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0], "INFO"), "started");
  }
}

// A write just before and one just after a local midnight (the clock's
// time of day set by the test): a new day starts a new file in the daily
// mode, a new month in the monthly mode; within the month the monthly file
// goes on. Each line carries its own time.
TEST_F(CLogFileTest, ANewDayOrMonthStartsANewFile) {
  struct Case {
    const char* what;
    int mode;
    std::tm before;  // local times of the two writes
    std::tm after;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
  };
  const std::vector<Case> cases = {
      {"midnight, daily",
       1,
       LocalTm(2024, 3, 5, 23, 59, 59),
       LocalTm(2024, 3, 6, 0, 0, 0),
       {{"cam_20240305.txt", "INFO  2024-03-05 23:59:59 - before\r\n"},
        {"cam_20240306.txt", "INFO  2024-03-06 00:00:00 - after\r\n"}}},
      {"new year, daily",
       1,
       LocalTm(2024, 12, 31, 23, 59, 59),
       LocalTm(2025, 1, 1, 0, 0, 0),
       {{"cam_20241231.txt", "INFO  2024-12-31 23:59:59 - before\r\n"},
        {"cam_20250101.txt", "INFO  2025-01-01 00:00:00 - after\r\n"}}},
      {"end of the month, monthly",
       2,
       LocalTm(2024, 3, 31, 23, 59, 59),
       LocalTm(2024, 4, 1, 0, 0, 0),
       {{"cam_202403.txt", "INFO  2024-03-31 23:59:59 - before\r\n"},
        {"cam_202404.txt", "INFO  2024-04-01 00:00:00 - after\r\n"}}},
      {"midnight within the month, monthly",
       2,
       LocalTm(2024, 3, 5, 23, 59, 59),
       LocalTm(2024, 3, 6, 0, 0, 0),
       {{"cam_202403.txt", "INFO  2024-03-05 23:59:59 - before\r\nINFO  2024-03-06 00:00:00 - after\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::chrono::system_clock::time_point now = LocalInstant(c.before, 900);
    const lumacord::platform::ScopedWallClock clock([&now] { return now; });
    CLogFile log;
    log.Initialize(Dir().c_str(), "cam", c.mode);
    ASSERT_EQ(log.WriteInfo("before"), 1);
    now = LocalInstant(c.after, 100);
    ASSERT_EQ(log.WriteInfo("after"), 1);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : Files()) files.emplace_back(name, Read(dir_ / name));
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(CLogFileTest, LineFormatAndTimestamp) {
  CLogFile log;
  log.Initialize(Dir().c_str(), "fmt", 0);
  std::string before = LocalNow("%Y-%m-%d %H:%M:%S");
  ASSERT_EQ(log.WriteError("boom"), 1);
  std::string after = LocalNow("%Y-%m-%d %H:%M:%S");
  std::string content = Read(dir_ / "fmt.txt");
  // Exactly: name, two blanks, timestamp, " - ", text, CR LF.
  EXPECT_TRUE(content == "ERROR  " + before + " - boom\r\n" || content == "ERROR  " + after + " - boom\r\n")
      << content;
}

TEST_F(CLogFileTest, LevelsAndCodeForms) {
  CLogFile log;
  log.Initialize(Dir().c_str(), "levels", 0);
  struct Case {
    int (*write)(CLogFile&);
    const char* level;
    const char* text;
  };
  const std::vector<Case> cases = {
      {[](CLogFile& l) { return l.WriteInfo("i"); }, "INFO", "i"},
      {[](CLogFile& l) { return l.WriteWarn("w"); }, "WARNING", "w"},
      {[](CLogFile& l) { return l.WriteError("e"); }, "ERROR", "e"},
      {[](CLogFile& l) { return l.WriteLog("direct", 1); }, "WARNING", "direct"},
      {[](CLogFile& l) { return l.WriteInfo("abc", 255); }, "INFO", "abc : <0xFF>"},
      {[](CLogFile& l) { return l.WriteWarn("x", 0x1A); }, "WARNING", "x : <0x1A>"},
      {[](CLogFile& l) { return l.WriteError("zero", 0); }, "ERROR", "zero : <0x0>"},
      {[](CLogFile& l) { return l.WriteError("max", 0xFFFFFFFFu); }, "ERROR", "max : <0xFFFFFFFF>"},
      {[](CLogFile& l) { return l.WriteInfo("100% %s %n %%"); }, "INFO", "100% %s %n %%"},
      {[](CLogFile& l) { return l.WriteWarn("50%d", 7); }, "WARNING", "50%d : <0x7>"},
      {[](CLogFile& l) { return l.WriteInfo(nullptr); }, "INFO", ""},
      {[](CLogFile& l) { return l.WriteInfo("caf\xC3\xA9"); }, "INFO", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) ASSERT_EQ(c.write(log), 1) << c.text;
  std::vector<std::string> lines = Lines(Read(dir_ / "levels.txt"));
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(TextOf(lines[i], cases[i].level), cases[i].text) << i;
}

TEST_F(CLogFileTest, AppendsAndNeverTruncates) {
  {
    std::ofstream(dir_ / "app.txt", std::ios::binary) << "earlier content without line end";
  }
  CLogFile log;
  log.Initialize(Dir().c_str(), "app", 0);
  ASSERT_EQ(log.WriteInfo("one"), 1);
  ASSERT_EQ(log.WriteInfo("two"), 1);  // same second, each its own open/append/close
  CLogFile other;
  other.Initialize(Dir().c_str(), "app", 0);
  ASSERT_EQ(other.WriteWarn("three"), 1);
  std::string content = Read(dir_ / "app.txt");
  const std::string prefix = "earlier content without line end";
  ASSERT_EQ(content.rfind(prefix, 0), 0u) << content;
  std::vector<std::string> lines = Lines(content.substr(prefix.size()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(TextOf(lines[0], "INFO"), "one");
  EXPECT_EQ(TextOf(lines[1], "INFO"), "two");
  EXPECT_EQ(TextOf(lines[2], "WARNING"), "three");
}

TEST_F(CLogFileTest, InitializeStoresValuesAndAddsOneSlash) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const std::vector<Case> cases = {{"logs", "logs/"}, {"logs/", "logs/"}, {"/", "/"}, {"a/b", "a/b/"},
                                   {"logs\\", "logs\\/"}};
  for (const Case& c : cases) {
    ProbeLog log;
    EXPECT_EQ(log.Initialize(c.given, "name", 2), 1);
    EXPECT_EQ(log.Directory(), c.stored) << c.given;
    EXPECT_EQ(log.FileName(), "name");
    EXPECT_EQ(log.Mode(), 2);
  }
  ProbeLog log;
  log.Initialize((Dir() + "/").c_str(), "x", 0);
  ASSERT_EQ(log.WriteInfo("t"), 1);
  EXPECT_EQ(log.FilePath(), (Dir() + "/x.txt").c_str());
}

TEST_F(CLogFileTest, EmptyDirectoryThrowsAfterStoring) {
  for (LPCSTR empty : {"", static_cast<LPCSTR>(nullptr)}) {
    ProbeLog log;
    EXPECT_THROW(log.Initialize(empty, "base", 0), std::invalid_argument);
    EXPECT_EQ(log.Directory(), "");  // no separator appended
    EXPECT_EQ(log.FileName(), "base");
    EXPECT_EQ(log.Mode(), 0);
  }
}

TEST_F(CLogFileTest, LevelOutOfRangeThrowsAndWritesNothing) {
  ProbeLog log;
  log.Initialize(Dir().c_str(), "lv", 0);
  for (int level : {3, -1, 100}) {
    EXPECT_THROW(log.WriteLog("never", level), std::invalid_argument) << level;
    EXPECT_EQ(Read(dir_ / "lv.txt"), "") << level;
    EXPECT_EQ(log.IsOpen(), 1);  // left open by the failed write
  }
  ASSERT_EQ(log.WriteInfo("after"), 1);
  EXPECT_EQ(log.IsOpen(), 0);
  std::vector<std::string> lines = Lines(Read(dir_ / "lv.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(TextOf(lines[0], "INFO"), "after");
}

TEST_F(CLogFileTest, FileRemovedWhileLeftOpenIsCreatedAgain) {
  ProbeLog log;
  log.Initialize(Dir().c_str(), "gone", 7);
  EXPECT_THROW(log.WriteLog("x", 5), std::invalid_argument);
  ASSERT_EQ(log.IsOpen(), 1);
  fs::remove(dir_ / "gone");
  ASSERT_EQ(log.WriteWarn("fresh"), 1);
  std::vector<std::string> lines = Lines(Read(dir_ / "gone"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(TextOf(lines[0], "WARNING"), "fresh");
}

TEST_F(CLogFileTest, MissingFolderFails) {
  CLogFile log;
  log.Initialize((Dir() + "/absent").c_str(), "m", 1);
  EXPECT_EQ(log.WriteInfo("lost"), 0);
  EXPECT_EQ(log.WriteError("lost", 1), 0);
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(CLogFileTest, AnotherWriterMakesTheWriteFailButReadersDoNot) {
  std::string path = Dir() + "/busy.txt";
  CLogFile log;
  log.Initialize(Dir().c_str(), "busy", 0);
  {
    CFile writer;  // another instance inside its write
    ASSERT_TRUE(writer.Open(path.c_str(), 0x3022));
    EXPECT_EQ(log.WriteInfo("refused"), 0);
  }
  EXPECT_EQ(Read(path), "");
  {
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(log.WriteInfo("accepted"), 1);
  }
  std::vector<std::string> lines = Lines(Read(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(TextOf(lines[0], "INFO"), "accepted");
}

TEST_F(CLogFileTest, DefaultsWriteDatedFileInCurrentDirectory) {
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  std::string before = LocalNow("_%Y%m%d.txt");
  int result = CLogFile().WriteInfo("no init");
  std::string after = LocalNow("_%Y%m%d.txt");
  fs::current_path(previous);
  ASSERT_EQ(result, 1);
  std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0] == before || files[0] == after) << files[0];
}

}  // namespace
