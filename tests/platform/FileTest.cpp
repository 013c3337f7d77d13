#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lumacord/platform/File.h"
#include "platform/FileMove.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumacord-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

constexpr UINT kLogFlags = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyWrite;
static_assert(kLogFlags == 0x3022);

TEST_F(FileTest, WriteReadSeekLength) {
  CFile f;
  ASSERT_TRUE(f.Open(Path("a.bin").c_str(), CFile::modeCreate | CFile::modeReadWrite));
  EXPECT_FALSE(f.Open(Path("b.bin").c_str(), CFile::modeCreate | CFile::modeWrite));  // already open
  ASSERT_TRUE(f.Write("hello world", 11));
  EXPECT_EQ(f.GetLength(), 11u);
  EXPECT_EQ(f.Seek(6, CFile::begin), 6u);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(f.SeekToEnd(), 11u);
  EXPECT_TRUE(f.SetLength(5));
  EXPECT_EQ(f.GetLength(), 5u);
  EXPECT_EQ(f.GetFilePath(), Path("a.bin").c_str());
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(Get(Path("a.bin")), "hello");
  EXPECT_FALSE(f.Write("x", 1));  // closed
}

TEST_F(FileTest, OpenFailures) {
  CFile f;
  EXPECT_FALSE(f.Open(Path("missing/a.txt").c_str(), CFile::modeCreate | CFile::modeWrite));
  EXPECT_FALSE(f.Open(Path("absent.txt").c_str(), CFile::modeRead));
  EXPECT_FALSE(f.Open(dir_.c_str(), CFile::modeRead));  // a directory is not a file
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(f.Open("", CFile::modeRead));
  EXPECT_FALSE(f.Open(nullptr, CFile::modeRead));
}

TEST_F(FileTest, CreateTruncatesAndNoTruncateKeeps) {
  std::string p = Path("t.txt");
  Put(p, "existing");
  {
    CFile f;
    ASSERT_TRUE(f.Open(p.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    f.SeekToEnd();
    f.Write("+", 1);
  }
  EXPECT_EQ(Get(p), "existing+");
  {
    CFile f;
    ASSERT_TRUE(f.Open(p.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite));
  }
  EXPECT_EQ(Get(p), "");
}

TEST_F(FileTest, ExclusiveCreateNeverTruncates) {
  std::string p = Path("d.tmp");
  Put(p, "precious");
  CFile f;
  EXPECT_FALSE(f.Open(p.c_str(), CFile::modeCreateNew | CFile::modeWrite | CFile::shareDenyWrite));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Get(p), "precious");

  Put(Path("d_1.tmp"), "also taken");
  CString chosen;
  ASSERT_TRUE(lumacord::platform::OpenUniqueFile(f, Path("d").c_str(), ".tmp", CFile::modeWrite, &chosen));
  EXPECT_EQ(chosen, Path("d_2.tmp").c_str());
  f.Write("new", 3);
  f.Close();
  EXPECT_EQ(Get(p), "precious");
  EXPECT_EQ(Get(Path("d_1.tmp")), "also taken");
  EXPECT_EQ(Get(Path("d_2.tmp")), "new");
  EXPECT_FALSE(lumacord::platform::OpenUniqueFile(f, Path("nodir/x").c_str(), ".tmp", CFile::modeWrite, &chosen));
}

struct ShareCase {
  const char* name;
  UINT first;
  UINT second;
  bool secondOpens;
};

class FileShareTest : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(FileShareTest, SecondOpenerWithinProcess) {
  const ShareCase& c = GetParam();
  std::string p = Path("shared.txt");
  Put(p, "content");
  CFile first, second;
  ASSERT_TRUE(first.Open(p.c_str(), c.first));
  EXPECT_EQ(second.Open(p.c_str(), c.second) != FALSE, c.secondOpens);
  EXPECT_EQ(Get(p), "content");  // a refused opener never truncated anything
  second.Close();
  first.Close();
  CFile third;
  EXPECT_TRUE(third.Open(p.c_str(), c.second));  // free again once the first is closed
}

TEST_P(FileShareTest, SecondOpenerInAnotherProcess) {
  const ShareCase& c = GetParam();
  std::string p = Path("shared.txt");
  Put(p, "content");
  CFile first;
  ASSERT_TRUE(first.Open(p.c_str(), c.first));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CFile second;
    _exit(second.Open(p.c_str(), c.second) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) == 0, c.secondOpens);
  EXPECT_EQ(Get(p), "content");
}

constexpr UINT kRead = CFile::modeRead | CFile::shareDenyNone;
constexpr UINT kReadDenyWrite = CFile::modeRead | CFile::shareDenyWrite;
constexpr UINT kWrite = CFile::modeWrite | CFile::shareDenyNone;
constexpr UINT kTruncatingWrite = CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone;
constexpr UINT kExclusive = CFile::modeReadWrite | CFile::shareExclusive;
constexpr UINT kReadDenyRead = CFile::modeRead | CFile::shareDenyRead;

INSTANTIATE_TEST_SUITE_P(
    Rules, FileShareTest,
    ::testing::Values(ShareCase{"log_then_log", kLogFlags, kLogFlags, false},
                      ShareCase{"log_then_writer", kLogFlags, kWrite, false},
                      ShareCase{"log_then_truncating_writer", kLogFlags, kTruncatingWrite, false},
                      ShareCase{"log_then_reader", kLogFlags, kRead, true},
                      ShareCase{"log_then_reader_denying_write", kLogFlags, kReadDenyWrite, false},
                      ShareCase{"reader_then_log", kRead, kLogFlags, true},
                      ShareCase{"reader_denying_write_then_log", kReadDenyWrite, kLogFlags, false},
                      ShareCase{"reader_denying_write_then_reader", kReadDenyWrite, kReadDenyWrite, true},
                      ShareCase{"writer_then_writer", kWrite, kWrite, true},
                      ShareCase{"writer_then_log", kWrite, kLogFlags, false},
                      ShareCase{"exclusive_then_reader", kExclusive, kRead, false},
                      ShareCase{"reader_then_exclusive", kRead, kExclusive, false},
                      ShareCase{"deny_read_then_reader", kReadDenyRead, kRead, false},
                      ShareCase{"deny_read_then_writer", kReadDenyRead, kWrite, true}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_F(FileTest, StdioTextModeWritesCrLf) {
  struct Case {
    UINT type;
    const char* expected;
  };
  const std::vector<Case> cases = {{CFile::typeText, "a\r\nb%s\r\n\r\n"},
                                   {0, "a\r\nb%s\r\n\r\n"},  // text is the default
                                   {CFile::typeBinary, "a\nb%s\n\n"}};
  for (const Case& c : cases) {
    std::string p = Path("s.txt");
    CStdioFile f;
    ASSERT_TRUE(f.Open(p.c_str(), CFile::modeCreate | CFile::modeReadWrite | c.type));
    EXPECT_TRUE(f.WriteString("a\nb%s\n"));
    EXPECT_TRUE(f.Write("\n", 1));
    f.Close();
    EXPECT_EQ(Get(p), c.expected) << c.type;
  }
}

TEST_F(FileTest, StdioReadString) {
  std::string p = Path("r.txt");
  Put(p, "one\r\ntwo\n" + std::string(300, 'x') + "\r\nlast");
  CStdioFile f;
  ASSERT_TRUE(f.Open(p.c_str(), CFile::modeRead | CFile::typeText));
  CString line;
  std::vector<std::string> lines;
  while (f.ReadString(line)) lines.push_back(line.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", std::string(300, 'x'), "last"}));
  EXPECT_TRUE(line.IsEmpty());
}

TEST_F(FileTest, MoveNeverReplaces) {
  using Move = std::function<bool(const char*, const char*)>;
  const std::vector<std::pair<const char*, Move>> ways = {
      {"MoveFileA", [](const char* a, const char* b) { return MoveFileA(a, b) != FALSE; }},
      {"link", lumacord::platform_detail::MoveByLink},
      {"placeholder", lumacord::platform_detail::MoveByPlaceholder},
  };
  for (const auto& [name, move] : ways) {
    std::string from = Path("img.tmp"), to = Path("img.jpg");
    Put(from, "new data");
    Put(to, "old data");
    EXPECT_FALSE(move(from.c_str(), to.c_str())) << name;
    EXPECT_EQ(errno, EEXIST) << name;
    EXPECT_EQ(Get(to), "old data") << name;
    EXPECT_EQ(Get(from), "new data") << name;

    fs::remove(to);
    EXPECT_TRUE(move(from.c_str(), to.c_str())) << name;
    EXPECT_EQ(Get(to), "new data") << name;
    EXPECT_FALSE(fs::exists(from)) << name;

    EXPECT_FALSE(move(Path("none").c_str(), Path("other").c_str())) << name;
    EXPECT_FALSE(fs::exists(Path("other"))) << name;  // nothing claimed for a missing source
    fs::remove(to);
  }
  // An existing directory is not replaced either.
  Put(Path("f"), "x");
  fs::create_directory(Path("d"));
  EXPECT_FALSE(MoveFileA(Path("f").c_str(), Path("d").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("d")));
}

// Syncs reach the system for what exists and fail for what does not; the
// observer sees each one, in order, and can fail it before the system is
// asked.
TEST_F(FileTest, SyncsAreSeenAndCanBeFailed) {
  using lumacord::platform::FileStep;
  using lumacord::platform::SyncFile;
  using lumacord::platform::SyncFolder;
  Put(Path("img.jpg"), "data");
  std::vector<std::string> seen;
  std::string failing;
  struct Restore {
    lumacord::platform::FileObserver previous;
    ~Restore() { lumacord::platform::SetFileObserver(previous); }
  } restore{lumacord::platform::SetFileObserver([&](FileStep step, const char* path) {
    if (step != FileStep::Sync) return 0;
    seen.emplace_back(path);
    return path == failing ? EIO : 0;
  })};
  EXPECT_TRUE(SyncFile(Path("img.jpg").c_str()));
  EXPECT_TRUE(SyncFolder(dir_.c_str()));
  EXPECT_TRUE(SyncFolder(""));  // the current directory
  CFile open;
  ASSERT_TRUE(open.Open(Path("log.txt").c_str(), CFile::modeCreate | CFile::modeWrite));
  EXPECT_TRUE(open.Flush());
  EXPECT_EQ(seen, (std::vector<std::string>{Path("img.jpg"), dir_.string(), ".", Path("log.txt")}));

  failing = Path("img.jpg");
  errno = 0;
  EXPECT_FALSE(SyncFile(failing.c_str()));
  EXPECT_EQ(errno, EIO);
  failing = dir_.string();
  errno = 0;
  EXPECT_FALSE(SyncFolder(failing.c_str()));
  EXPECT_EQ(errno, EIO);
  failing.clear();

  EXPECT_FALSE(SyncFile(Path("missing").c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(SyncFolder(Path("img.jpg").c_str()));  // not a folder
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(open.Close());
  EXPECT_FALSE(open.Flush());
  EXPECT_EQ(errno, EBADF);
}

// The observer sees creating opens and writes too, and fails them with the
// error it answers, before the system is asked: a refused create makes no
// file, a refused write leaves the file as it was.
TEST_F(FileTest, CreatesAndWritesAreSeenAndCanBeFailed) {
  using lumacord::platform::FileStep;
  std::vector<std::pair<FileStep, std::string>> seen;
  std::map<FileStep, int> refusals;
  struct Restore {
    lumacord::platform::FileObserver previous;
    ~Restore() { lumacord::platform::SetFileObserver(previous); }
  } restore{lumacord::platform::SetFileObserver([&](FileStep step, const char* path) {
    seen.emplace_back(step, path);
    auto it = refusals.find(step);
    return it != refusals.end() ? it->second : 0;
  })};
  Put(Path("existing.txt"), "old");
  CFile reader;
  ASSERT_TRUE(reader.Open(Path("existing.txt").c_str(), CFile::modeRead));  // not a create: not seen
  reader.Close();
  CFile file;
  ASSERT_TRUE(file.Open(Path("new.bin").c_str(), CFile::modeCreateNew | CFile::modeWrite));
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_EQ(seen, (std::vector<std::pair<FileStep, std::string>>{{FileStep::Create, Path("new.bin")},
                                                                 {FileStep::Write, Path("new.bin")}}));
  refusals[FileStep::Write] = ENOSPC;
  errno = 0;
  EXPECT_FALSE(file.Write("def", 3));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Get(Path("new.bin")), "abc");

  refusals[FileStep::Create] = EROFS;
  CFile refused;
  errno = 0;
  EXPECT_FALSE(refused.Open(Path("other.bin").c_str(), CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(errno, EROFS);
  EXPECT_FALSE(fs::exists(Path("other.bin")));
}

TEST_F(FileTest, ExistenceTests) {
  Put(Path("file.txt"), "x");
  fs::create_directory(Path("sub"));
  struct Case {
    std::string path;
    bool exists, file, directory;
  };
  const std::vector<Case> cases = {
      {Path("file.txt"), true, true, false}, {Path("sub"), true, false, true},
      {Path("sub/"), true, false, true},     {Path("nothing"), false, false, false},
      {"", false, false, false},             {"/", true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lumacord::platform::PathExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(lumacord::platform::IsExistingFile(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(lumacord::platform::IsExistingDirectory(c.path.c_str()), c.directory) << c.path;

    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA(c.path.c_str(), &data);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.exists) << c.path;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.directory) << c.path;
      EXPECT_FALSE(FindNextFileA(h, &data));
      EXPECT_TRUE(FindClose(h));
    }
    CFileFind find;
    EXPECT_EQ(find.FindFile(c.path.c_str()) != FALSE, c.exists) << c.path;
  }
  EXPECT_EQ(lumacord::platform::PathExists(nullptr), false);
  EXPECT_FALSE(CreateDirectoryA(Path("sub").c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA(Path("sub2").c_str(), nullptr));
  EXPECT_TRUE(lumacord::platform::IsExistingDirectory(Path("sub2").c_str()));
  EXPECT_FALSE(DeleteFileA(Path("sub2").c_str()));
  EXPECT_TRUE(DeleteFileA(Path("file.txt").c_str()));
  EXPECT_FALSE(lumacord::platform::PathExists(Path("file.txt").c_str()));
}

TEST_F(FileTest, FindWithWildcards) {
  for (const char* n : {"b.jpg", "a.jpg", "a.jpeg", ".hidden.jpg", "c.JPG", "[x].jpg"}) Put(Path(n), "12345");
  fs::create_directory(Path("dir.jpg"));
  CFileFind find;
  ASSERT_TRUE(find.FindFile(Path("*.jpg").c_str()));
  std::vector<std::string> names;
  BOOL more = TRUE;
  while (more) {
    more = find.FindNextFile();
    names.push_back(find.GetFileName().str() + (find.IsDirectory() ? "/" : ""));
    EXPECT_EQ(find.GetFilePath(), Path(find.GetFileName().str()).c_str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.jpg", "[x].jpg", "a.jpg", "b.jpg", "dir.jpg/"}));
  EXPECT_TRUE(find.FindFile(Path("?.jpe?").c_str()));
  find.FindNextFile();
  EXPECT_EQ(find.GetFileName(), "a.jpeg");
  EXPECT_EQ(find.GetLength(), 5u);
  EXPECT_FALSE(find.FindFile(Path("*.png").c_str()));
  EXPECT_FALSE(find.FindFile(Path("nodir/*").c_str()));
}

}  // namespace
