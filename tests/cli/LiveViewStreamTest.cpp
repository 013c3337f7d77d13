// liveview --stdout: the frames as one MJPEG stream on standard output, as
// a video tool reads it, and a reader that goes away before the end.
#include <fstream>
#include <regex>

#include "CliFixture.h"
#include "ProgramRun.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The frame count the command reported on standard error ("sim:port1: N frames in").
int ReportedFrames(const std::string& err) {
  std::smatch match;
  if (!std::regex_search(err, match, std::regex(R"(: (\d+) frames in )"))) return -1;
  return std::stoi(match[1]);
}

// Another program, its output apart from its errors.
ChildOptions Tool(std::vector<std::string> args) {
  ChildOptions options;
  options.args = std::move(args);
  options.separateErrors = true;
  return options;
}

// A reader that takes `limit` bytes and then goes away, as a closed pipe does.
class ClosingBuffer : public WatchedBuffer {
 public:
  explicit ClosingBuffer(size_t limit) : m_limit(limit) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (m_taken + static_cast<size_t>(n) > m_limit) return 0;
    m_taken += static_cast<size_t>(n);
    return WatchedBuffer::xsputn(s, n);
  }
  int_type overflow(int_type c) override { return m_taken >= m_limit ? traits_type::eof() : WatchedBuffer::overflow(c); }

 private:
  size_t m_limit;
  size_t m_taken = 0;
};

// Debian's ffprobe decodes the stream the program wrote, every frame of it.
// Nothing but the frames is on standard output; the rest went to standard error.
TEST_F(CliTest, LiveViewStdoutIsAnMjpegStreamFfprobeDecodes) {
  const ChildResult version = RunChild(Tool({"ffprobe", "-version"}), std::chrono::minutes(1));
  ASSERT_EQ(version.exitCode, 0) << "ffprobe is needed for this test (scripts/install-deps installs ffmpeg)";
  for (const std::vector<std::string>& how : {std::vector<std::string>{"--stdout"}, {"--out", "-"}}) {
    std::vector<std::string> args = {"--sim", "P5313", "liveview", "--seconds", "1"};
    args.insert(args.end(), how.begin(), how.end());
    const ChildResult result = RunProgram(args, kFast, m_scratch);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("written to standard output"));
    const int reported = ReportedFrames(result.err);
    ASSERT_GT(reported, 1) << result.err;
    ASSERT_GE(result.out.size(), 2u);
    EXPECT_EQ(result.out.substr(0, 2), "\xFF\xD8");  // the first picture's start, no text before it
    const fs::path stream = m_scratch / "stream.mjpeg";
    std::ofstream(stream, std::ios::binary) << result.out;

    const ChildResult probe = RunChild(Tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", "-f",
                                             "mjpeg", "-i", stream.string()}),
                                       std::chrono::minutes(2));
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(std::stoi(probe.out), reported) << how[0] << ": ffprobe said " << probe.out;
    EXPECT_FALSE(fs::exists(m_scratch / "lumacord-liveview")) << how[0];
  }
}

// ffmpeg that has read enough closes the pipe: the program is not killed
// by SIGPIPE, stops live view and ends with 0.
TEST_F(CliTest, LiveViewStdoutEndsCleanlyWhenThePipeCloses) {
  const ChildResult result = RunChild(
      {{"bash", "-c", "\"$0\" --sim P5313 liveview --stdout --seconds 600 | head -c 1000 >/dev/null; "
                      "echo \"status=${PIPESTATUS[0]}\"",
        LUMACORD_CLI_PROGRAM},
       kFast, {"LUMACORD_SIM_CAMERAS", "LUMACORD_SLEEP_SCALE"}, m_scratch.string(), true},
      std::chrono::minutes(2));
  EXPECT_THAT(result.out, HasSubstr("status=0")) << result.err;
  EXPECT_THAT(result.err, HasSubstr("standard output was closed; live view stopped"));
}

// In-process, with a reader that goes away after the first frames: live
// view is stopped on the camera and the run counts only what was written.
TEST_F(CliTest, LiveViewStdoutStopsLiveViewOnTheCameraWhenTheReaderGoes) {
  auto camera = Plug("P5313");
  ClosingBuffer reader(40000);
  const CliResult result = Run({"liveview", "--stdout", "--seconds", "600", "--json"}, reader);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json json = nlohmann::json::parse(result.err.substr(result.err.find('{')), nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << result.err;
  EXPECT_EQ(json["readerClosed"], true);
  EXPECT_FALSE(camera->LiveViewRunning());
  const std::vector<uint16_t> codes = camera->TraceCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), ptp::PTP_OC_END_LIVE_VIEW), codes.end());
}

}  // namespace
}  // namespace lumacord::test
