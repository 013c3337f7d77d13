// --filename patterns: each field, widths, the extension rule, refused
// patterns, and camera values that try to add folders or climb out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "FileNamePattern.h"

namespace lumacord::cli {
namespace {

// 2026-03-04 05:06:07.089 UTC.
std::chrono::system_clock::time_point ShotTime() {
  // tm_year counts from 1900 and tm_mon from 0, so the 2 below is March.
  std::tm tm{};
  tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 5, tm.tm_min = 6, tm.tm_sec = 7;
  // timegm reads the fields as UTC whatever TZ says, where mktime would shift them by the local
  // zone. A time_t holds whole seconds, so the 89 ms that %L prints as 089 are added afterwards.
  return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(89);
}

// Baseline values that a test copies and then changes. With utc set, the expected times don't
// depend on the zone of the machine running the tests.
PictureFields Fields() {
  PictureFields fields;
  fields.time = ShotTime();
  fields.utc = true;
  fields.counter = 42;
  fields.cameraStem = "DSC_0005";
  fields.extension = "NEF";
  fields.model = "VARKO P5313";
  fields.deviceId = "sim-port1";
  return fields;
}

// A pattern that doesn't parse is recorded as a failure with its error, and the empty result keeps
// the caller running without dereferencing an empty optional.
std::string Expand(const std::string& text, const PictureFields& fields = Fields()) {
  std::string error;
  const std::optional<FileNamePattern> pattern = FileNamePattern::Parse(text, &error);
  EXPECT_TRUE(pattern) << text << ": " << error;
  return pattern ? pattern->Expand(fields) : "";
}

// A width is a minimum, padded with zeros: counter 42 gives 0042 for %4n, while %1n still gives 42
// and cuts nothing off.
TEST(CliFileNamePattern, EachFieldIsFilledIn) {
  const struct {
    const char* pattern;
    const char* path;
  } cases[] = {
      {"%Y-%m-%d_%H%M%S.%C", "2026-03-04_050607.NEF"},
      {"%L.%C", "089.NEF"},
      {"%n.%C", "42.NEF"},
      {"%4n.%C", "0042.NEF"},
      {"%1n.%C", "42.NEF"},
      {"%f.%C", "DSC_0005.NEF"},
      {"%i-%f.%C", "sim-port1-DSC_0005.NEF"},
      {"100%%-%f.%C", "100%-DSC_0005.NEF"},
      {"%Y/%m/%d/%f.%C", "2026/03/04/DSC_0005.NEF"},
      // Without %C the extension is appended, so RAW and JPEG keep one stem.
      {"shot-%3n", "shot-042.NEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.pattern), c.path) << c.pattern;
  EXPECT_EQ(Expand("%k.%C"), "VARKO P5313.NEF");
}

TEST(CliFileNamePattern, TheTimeIsLocalUnlessUtcIsAsked) {
  const char* previous = std::getenv("TZ");
  // Copied before setenv, which may invalidate the string getenv returned; previous itself is only
  // compared with null afterwards.
  const std::string saved = previous ? previous : "";
  // POSIX counts the offset westward, so -2 lies east of UTC and 05:06 UTC reads as 07:06.
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
  tzset();
  PictureFields fields = Fields();
  fields.utc = false;
  EXPECT_EQ(Expand("%H%M.%C", fields), "0706.NEF");
  fields.utc = true;
  EXPECT_EQ(Expand("%H%M.%C", fields), "0506.NEF");
  // The zone is process-wide, so it is put back for later tests; an unset TZ is removed again,
  // since an empty one is a different setting.
  if (previous) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(CliFileNamePattern, PatternsThatCouldLeaveTheFolderOrMeanNothingAreRefused) {
  const struct {
    const char* pattern;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"/tmp/%f.%C", "absolute"},
      {"../%f.%C", "'..'"},
      {"%Y/../../%f.%C", "'..'"},
      {"%Y/..", "'..'"},
      {"%Y//%f", "empty or '.'"},
      {"./%f", "empty or '.'"},
      {"%Y/", "empty or '.'"},
      {"%q.%C", "unknown field '%q'"},
      {"%f.%C%", "lone '%'"},
      {"%4f.%C", "width"},
      {"%0n.%C", "width"},
      {"%12n.%C", "width"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(FileNamePattern::Parse(c.pattern, &error)) << c.pattern;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.pattern << ": " << error;
  }
}

TEST(CliFileNamePattern, HostileCameraValuesStayOneComponentInsideTheFolder) {
  const struct {
    const char* stem;
    const char* extension;
    const char* model;
  } cases[] = {
      {"../../etc/passwd", "JPG", "VARKO"},
      {"..", "JPG", "VARKO"},
      {"a/b", "../x", "../../m"},
      {"DSC\n0001", "J/P", "/root"},
      {"/abs", "JPG", ".."},
  };
  for (const auto& c : cases) {
    PictureFields fields = Fields();
    fields.cameraStem = c.stem, fields.extension = c.extension, fields.model = c.model;
    const std::string path = Expand("%Y/%k-%f.%C", fields);
    SCOPED_TRACE(std::string(c.stem) + " " + c.extension + " " + c.model + " -> " + path);
    if (path.empty()) continue;  // no usable name: the file keeps the library's
    // rfind from position 0 matches only at the start, making this a prefix test.
    ASSERT_EQ(path.rfind("2026/", 0), 0u);
    // The search starts just after the five characters of "2026/", the pattern's own separator, so
    // a slash found here came from a camera value.
    EXPECT_EQ(path.find('/', 5), std::string::npos);
    EXPECT_EQ(path.find(".."), std::string::npos);
    EXPECT_EQ(path.find('\n'), std::string::npos);
  }
  // A value with nothing usable leaves the pattern's own text only.
  PictureFields fields = Fields();
  fields.cameraStem = "..";
  EXPECT_EQ(Expand("x%f.%C", fields).find(".."), std::string::npos);
}

}  // namespace
}  // namespace lumacord::cli
