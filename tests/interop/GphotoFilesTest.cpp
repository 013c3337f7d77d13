// The cards across programs: against one lumacord-camsim with pictures in
// DCIM/100VARKO on both cards, gphoto2 (--list-files, --show-info) and
// `lumacord files list` show the same files with the same sizes, and a
// file fetched by each (--get-file N, `lumacord files get NAME`) is the
// same bytes. gphoto2 names folders /store_<storage ID>/<path>.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Camsim.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

const char* const kCli = CliPath();

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// gphoto2's --show-info: each file's path ("/store_00010001/DCIM/100VARKO/
// DSC_0001.JPG") and size, from "Information on file 'NAME' (folder 'F'):"
// and the first "Size: N byte(s)" after it.
std::map<std::string, uint64_t> GphotoSizes(const std::string& out) {
  std::map<std::string, uint64_t> sizes;
  std::istringstream lines(out);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "Information on file '";
    if (line.rfind(head, 0) == 0) {
      const size_t nameEnd = line.find("' (folder '");
      const size_t folderEnd = line.rfind("'):");
      if (nameEnd == std::string::npos || folderEnd == std::string::npos) continue;
      const std::string name = line.substr(head.size(), nameEnd - head.size());
      const size_t folderStart = nameEnd + std::string("' (folder '").size();
      current = line.substr(folderStart, folderEnd - folderStart) + "/" + name;
      continue;
    }
    unsigned long long size = 0;
    if (!current.empty() && std::sscanf(line.c_str(), "  Size: %llu byte(s)", &size) == 1) {
      sizes[current] = size;
      current.clear();
    }
  }
  return sizes;
}

// gphoto2's --list-files: the files' numbers by path.
std::map<std::string, int> GphotoNumbers(const std::string& out) {
  std::map<std::string, int> numbers;
  std::istringstream lines(out);
  std::string folder;
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("in folder '");
    if (open != std::string::npos) {
      folder = line.substr(open + 11, line.rfind('\'') - open - 11);
      continue;
    }
    int number = 0;
    char name[256];
    if (std::sscanf(line.c_str(), "#%d %255s", &number, name) == 2) numbers[folder + "/" + name] = number;
  }
  return numbers;
}

class PtpipGphotoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCli == nullptr) GTEST_SKIP() << "the lumacord command is not built here";
    if (!Installed("gphoto2")) GTEST_SKIP() << "gphoto2 is not installed (scripts/install-deps installs it)";
    camsim_ = std::make_unique<Camsim>(std::vector<std::string>{
        "--vendor-extension-id", "0", "--vendor-extension-desc", "", "--objects", "6,protected=2",
        "--objects", "3,slot=2"});
    ASSERT_TRUE(camsim_->Serving()) << camsim_->Output();
  }
  ChildResult Gphoto(const std::vector<std::string>& args) {
    ChildOptions options = GphotoOptions(camsim_->Port(), home_.Path(), args);
    options.folder = work_.Path();
    return RunChild(options, 60s);
  }
  ChildResult Lumacord(const std::vector<std::string>& args) {
    ChildOptions options = LumacordOptions(camsim_->Address(), args);
    options.separateErrors = true;
    return RunChild(options, 120s);
  }

  ScratchFolder home_{"gphoto-files-home"};
  ScratchFolder work_{"gphoto-files-work"};
  std::unique_ptr<Camsim> camsim_;
};

TEST_F(PtpipGphotoFiles, BothProgramsListTheSameFilesAndFetchTheSameBytes) {
  const ChildResult list = Lumacord({"files", "list", "--json"});
  ASSERT_EQ(0, list.exitCode) << list.err;
  std::map<std::string, uint64_t> ours;
  std::string lastName;
  const nlohmann::json objects = nlohmann::json::parse(list.out)["objects"];
  for (const auto& object : objects) {
    if (object["folder"].get<bool>()) continue;
    char store[32];
    std::snprintf(store, sizeof store, "/store_%08x/", object["storageId"].get<unsigned>());
    ours[store + object["path"].get<std::string>()] = object["size"].get<uint64_t>();
    lastName = object["name"].get<std::string>();
  }
  ASSERT_EQ(ours.size(), 13u);  // two sample pictures per card and the --objects

  const ChildResult names = Gphoto({"--list-files"});
  ASSERT_EQ(0, names.exitCode) << names.out;
  const std::map<std::string, int> numbers = GphotoNumbers(names.out);
  ASSERT_EQ(numbers.size(), ours.size()) << names.out;
  const ChildResult info = Gphoto({"--show-info", "1-" + std::to_string(numbers.size())});
  ASSERT_EQ(0, info.exitCode) << info.out;
  EXPECT_EQ(GphotoSizes(info.out), ours) << info.out;

  // The last file of the second card, fetched by each.
  const std::string path = std::prev(ours.end())->first;
  ASSERT_NE(path.find(lastName), std::string::npos) << path;
  const ChildResult theirs = Gphoto({"--get-file", std::to_string(numbers.at(path)), "--filename", "theirs.jpg"});
  ASSERT_EQ(0, theirs.exitCode) << theirs.out;
  ScratchFolder mine{"gphoto-files-ours"};
  const ChildResult fetched = Lumacord({"files", "get", lastName, "--out", mine.Path()});
  ASSERT_EQ(0, fetched.exitCode) << fetched.err;
  const std::vector<uint8_t> bytes = FileBytes(std::filesystem::path(mine.Path()) / lastName);
  EXPECT_EQ(bytes.size(), ours.at(path));
  EXPECT_EQ(bytes, FileBytes(std::filesystem::path(work_.Path()) / "theirs.jpg"));
}

}  // namespace
}  // namespace lumacord::interop
