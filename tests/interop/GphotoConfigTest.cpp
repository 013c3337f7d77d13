// Settings across programs: against one lumacord-camsim, what gphoto2
// sets (--set-config) `lumacord config get` reads back, and what `lumacord
// config set` sets gphoto2 reads back (--get-config), for ISO, shutter
// speed, aperture, white balance and exposure compensation. gphoto2 names
// the standard properties and writes their values its own way; the table
// below maps each to ours by meaning.
#include <gtest/gtest.h>

#include <sstream>

#include "Camsim.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

const char* const kCli = CliPath();

// One property, and a value of it set by each program, as each writes it.
// The values differ from the camera's defaults and from each other.
struct Setting {
  const char* ours;    // lumacord's name for it
  const char* theirs;  // gphoto2's configuration entry
  // gphoto2 sets `theirValue`; lumacord reads `ourValue`.
  const char* theirValue;
  const char* ourValue;
  // lumacord sets `ourSet`; gphoto2 reads `theirRead`.
  const char* ourSet;
  const char* theirRead;
};

const Setting kSettings[] = {
    {"ExposureIndex", "iso", "800", "ISO 800", "ISO 1600", "1600"},
    // gphoto2 shows ExposureTime in seconds to four places.
    {"ExposureTime", "shutterspeed", "0.0040s", "1/250", "1/60", "0.0167s"},
    {"FNumber", "f-number", "f/8", "f/8", "11", "f/11"},
    {"WhiteBalance", "whitebalance", "Daylight", "daylight", "tungsten", "Tungsten"},
    // gphoto2 shows thirds of a stop to three places.
    {"ExposureBiasCompensation", "exposurecompensation", "0.667", "+0.7 EV", "-1 1/3", "-1.333"},
};

// The text after `prefix` on each line that starts with it, in order.
std::vector<std::string> Values(const std::string& out, const std::string& prefix) {
  std::vector<std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

class PtpipGphotoConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCli == nullptr) GTEST_SKIP() << "the lumacord command is not built here";
    if (!Installed("gphoto2")) GTEST_SKIP() << "gphoto2 is not installed (scripts/install-deps installs it)";
    // A generic camera to gphoto2: no vendor extension it knows, so it uses
    // the standard properties.
    camsim_ = std::make_unique<Camsim>(
        std::vector<std::string>{"--verbose", "--vendor-extension-id", "0", "--vendor-extension-desc", ""});
    ASSERT_TRUE(camsim_->Serving()) << camsim_->Output();
  }
  ChildResult Gphoto(const std::vector<std::string>& args) {
    ChildOptions options = GphotoOptions(camsim_->Port(), home_.Path(), args);
    return RunChild(options, 60s);
  }
  ChildResult Lumacord(const std::vector<std::string>& args) {
    return RunChild(LumacordOptions(camsim_->Address(), args), 120s);
  }

  ScratchFolder home_{"gphoto-config-home"};
  std::unique_ptr<Camsim> camsim_;
};

TEST_F(PtpipGphotoConfig, WhatOneProgramSetsTheOtherReadsBack) {
  std::vector<std::string> gphotoSet, lumacordGet = {"config", "get"};
  for (const Setting& s : kSettings) {
    gphotoSet.insert(gphotoSet.end(), {"--set-config", std::string(s.theirs) + "=" + s.theirValue});
    lumacordGet.push_back(s.ours);
  }
  const ChildResult set = Gphoto(gphotoSet);
  ASSERT_EQ(0, set.exitCode) << set.out;
  const ChildResult get = Lumacord(lumacordGet);
  ASSERT_EQ(0, get.exitCode) << get.out;
  for (const Setting& s : kSettings) {
    EXPECT_EQ(Values(get.out, std::string(s.ours) + ": "), std::vector<std::string>{s.ourValue})
        << s.theirs << "=" << s.theirValue << "\n"
        << get.out;
  }

  std::vector<std::string> lumacordSet = {"config", "set"}, gphotoGet;
  for (const Setting& s : kSettings) {
    lumacordSet.push_back(std::string(s.ours) + "=" + s.ourSet);
    gphotoGet.insert(gphotoGet.end(), {"--get-config", s.theirs});
  }
  const ChildResult ours = Lumacord(lumacordSet);
  ASSERT_EQ(0, ours.exitCode) << ours.out;
  const ChildResult theirs = Gphoto(gphotoGet);
  ASSERT_EQ(0, theirs.exitCode) << theirs.out;
  // gphoto2 prints each entry's "Current: " in the order asked.
  const std::vector<std::string> current = Values(theirs.out, "Current: ");
  ASSERT_EQ(current.size(), std::size(kSettings)) << theirs.out;
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    EXPECT_EQ(current[i], kSettings[i].theirRead) << kSettings[i].ours << "=" << kSettings[i].ourSet;
  }
}

}  // namespace
}  // namespace lumacord::interop
