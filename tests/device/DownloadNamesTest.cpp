// File names of downloads: the camera name's base name, its reduction to one
// safe path component, and splitting a path at its extension.
#include <gtest/gtest.h>

#include <string>

#include "device/DownloadNames.h"

namespace lumacord::device {
namespace {

TEST(DownloadNamesTest, CameraBaseName) {
  const std::pair<std::string, std::string> cases[] = {
      {"DSC_0001.JPG", "DSC_0001"},
      {"NOEXT", "NOEXT"},
      {"A.JPGB.JPG", "AB"},      // every occurrence of the extension goes
      {"archive.tar.gz", "archive.tar"},
      {".hidden", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(std::string(CameraBaseName(name.c_str())), base) << name;
}

TEST(DownloadNamesTest, SafeFileComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"DSC_0001", "DSC_0001"},
      {"sub/dir/name", "sub_dir_name"},
      {"back\\slash", "back_slash"},
      {"/absolute", "_absolute"},
      {"../../outside", "______outside"},
      {"..", "__"},
      {".", "_"},
      {"...", "__."},     // no ".." left, and no leading dot
      {"a..b", "a__b"},
      {".profile", "_profile"},
      {"ctl\x01\x1f\x7f", "ctl___"},
      {"new\nline\r", "new_line_"},
      {"C:\\drive", "C:_drive"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},  // text beyond ASCII stays
      {"", ""},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(std::string(SafeFileComponent(name.c_str())), safe) << ::testing::PrintToString(name);
  }
}

TEST(DownloadNamesTest, SafeFileComponentIsBoundedAtACharacterBoundary) {
  EXPECT_EQ(std::string(SafeFileComponent(std::string(300, 'x').c_str())), std::string(kMaxBaseNameBytes, 'x'));
  // 'a' then two-byte characters: the cut never splits one.
  std::string mixed = "a";
  for (int i = 0; i < 100; ++i) mixed += "\xC3\xA9";
  const std::string safe(SafeFileComponent(mixed.c_str()));
  EXPECT_EQ(safe.size(), kMaxBaseNameBytes - 1);
  EXPECT_EQ(safe, mixed.substr(0, kMaxBaseNameBytes - 1));
}

TEST(DownloadNamesTest, SplitExtension) {
  struct Case {
    const char* path;
    const char* stem;
    const char* ext;
  };
  const Case cases[] = {
      {"/d/x.tmp", "/d/x", ".tmp"},
      {"/d.dir/x", "/d.dir/x", ""},
      {"x.a.b", "x.a", ".b"},
      {"noext", "noext", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CString stem = "old", ext = "old";
    SplitExtension(c.path, stem, ext);
    EXPECT_EQ(std::string(stem), c.stem) << c.path;
    EXPECT_EQ(std::string(ext), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace lumacord::device
