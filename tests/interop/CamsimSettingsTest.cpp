// lumacord-camsim's settings options, read back over PTP/IP: values at the
// start (--set), refused sets (--refuse-set), dials SIGUSR1 turns (--dial),
// and the library over PTP/IP hearing a turned dial through the camera's
// event connection (the property-changed callback).
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "Camsim.h"
#include "Client.h"
#include "lumacord/CameraManager.h"
#include "transport/ptp/PropertyText.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;
namespace dpc = ptp::dpc;

// A property's description and value as a PTP/IP initiator reads them.
std::optional<ptp::DevicePropDesc> Describe(Client& client, uint16_t code) {
  // A failed read reaches the decoder as an empty byte vector, so a refused request and unreadable
  // data share one path.
  return ptp::DecodeBytes<ptp::DevicePropDesc>(
      client.Read({ptp::oc::GetDevicePropDesc, {code}}).value_or(std::vector<uint8_t>{}));
}

std::string CurrentText(Client& client, uint16_t code) {
  const std::optional<ptp::DevicePropDesc> desc = Describe(client, code);
  // The data type the camera declares decides how the raw value is read, so a missing description
  // leaves only the "(none)" text, which matches no expected value.
  return desc ? ptp::FormatPropValue(code, desc->dataType, desc->current) : "(none)";
}

TEST(PtpipCamsimSettings, ValuesAndRefusalsComeFromTheCommandLine) {
  // The settings are named in several ways: by short name, and by numeric code for 0x5010. The
  // bias is given in thirds as "-1 1/3" but reads back as "-1.3 EV", because the formatter writes
  // decimals.
  Camsim camsim({"--set", "iso=ISO 1600", "--set", "program=aperture priority", "--set", "wb=daylight", "--set",
                 "0x5010=-1 1/3", "--refuse-set", "aperture=0x2019", "--refuse-set", "wb=0x201C,always"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ("ISO 1600", CurrentText(client, dpc::ExposureIndex));
  EXPECT_EQ("aperture priority", CurrentText(client, dpc::ExposureProgramMode));
  EXPECT_EQ("daylight", CurrentText(client, dpc::WhiteBalance));
  EXPECT_EQ("-1.3 EV", CurrentText(client, dpc::ExposureBiasCompensation));
  EXPECT_EQ(0, Describe(client, ptp::PTP_DPC_SHUTTER_SPEED)->getSet) << "read-only in aperture priority";
  EXPECT_EQ(1, Describe(client, dpc::FNumber)->getSet);
  // F-numbers travel as hundredths in a little-endian 16-bit value: 0x20, 0x03 is 0x0320, or 800,
  // which is f/8.
  const std::vector<uint8_t> f8 = {0x20, 0x03};
  // A refusal given without "always" is used up by the first set, so the same write must succeed
  // the second time.
  EXPECT_EQ(ptp::rc::DeviceBusy, client.Write({ptp::oc::SetDevicePropValue, {dpc::FNumber}}, f8));
  EXPECT_EQ(ptp::rc::OK, client.Write({ptp::oc::SetDevicePropValue, {dpc::FNumber}}, f8)) << "busy once";
  // Two attempts tell "always" from a single refusal, which would let the second write through.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ptp::rc::InvalidDevicePropValue,
              client.Write({ptp::oc::SetDevicePropValue, {dpc::WhiteBalance}}, {0x05, 0x00}));
  }
}

TEST(PtpipCamsimSettings, SignalledDialsTurnAndSayWhatTheyShow) {
  Camsim camsim({"--dial", "iso,3", "--dial", "ShutterSpeed,-1"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  camsim.process().Signal(SIGUSR1);
  // Both dial lines are awaited before the client connects, so the values read below are the
  // turned ones and don't race with the signal. The -1 turns the shutter speed to 1/160, while the
  // default turn of the second simulator gives 1/100, so the sign picks the direction.
  ASSERT_TRUE(camsim.process().WaitForLine("dial turned: ShutterSpeed = 1/160", 30s)) << camsim.Output();
  EXPECT_TRUE(camsim.process().WaitForLine("dial turned: ExposureIndex = ISO 400", 30s)) << camsim.Output();
  Client client(camsim.Port());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ("ISO 400", CurrentText(client, dpc::ExposureIndex));
  EXPECT_EQ("1/160", CurrentText(client, ptp::PTP_DPC_SHUTTER_SPEED));
  EXPECT_EQ("1/160", CurrentText(client, dpc::ExposureTime)) << "the other view of the shutter speed";
  // Without --dial the shutter speed turns one notch; SIGTERM still stops it.
  Camsim plain({});
  ASSERT_TRUE(plain.Serving()) << plain.Output();
  plain.process().Signal(SIGUSR1);
  EXPECT_TRUE(plain.process().WaitForLine("dial turned: ShutterSpeed = 1/100", 30s)) << plain.Output();
  EXPECT_EQ(0, plain.Stop());
}

TEST(PtpipCamsimSettings, WrongSettingsAreRefused) {
  // The cases cover an unknown name, a missing value, a value that can't be parsed, a notch count
  // that isn't a number and a refusal without a numeric response code. The last two use a
  // well-formed property code that must still be refused.
  const std::vector<std::vector<std::string>> wrong = {
      {"--set", "nothing=1"}, {"--set", "iso"},        {"--set", "iso=loud"},
      {"--dial", "nothing"},  {"--dial", "iso,x"},     {"--refuse-set", "iso=busy"},
      {"--dial", "0xD999"},   {"--set", "0xD999=1"},
  };
  for (const auto& args : wrong) {
    ChildOptions options;
    options.args = {CamsimPath(), "--listen", "127.0.0.1:0"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    const ChildResult result = RunChild(options, 30s);
    EXPECT_EQ(2, result.exitCode) << args.back() << ": " << result.out;
  }
}

std::vector<std::pair<std::string, WORD>> g_changes;  // the test's thread only
void Changed(const char* id, WORD code) { g_changes.emplace_back(id, code); }

// Runs the thread's message loop until `done` holds or the limit passes. Library callbacks arrive
// through window messages, so a plain sleep here would keep them from being delivered.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // The condition is tested after the queue is drained and before the deadline, so a change
    // delivered in the last round still counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes on new input or after 100 ms, so the deadline is checked even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

// The whole way of a turned dial: the signal, the camera's event on the
// PTP/IP event connection, the library's device thread, the hidden window,
// the host's callback; and the settings commands over PTP/IP.
TEST(PtpipCamsimSettings, TheLibraryHearsADialTurnedOverPtpIp) {
  g_changes.clear();
  Camsim camsim({"--model", "VARKO P4", "--dial", "wb"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  const std::string id = transport::AddPtpIpCamera(camsim.Address());
  CameraManager manager;
  ASSERT_TRUE(manager.Initialize(nullptr));
  // The callback is set before connecting, so changes announced from the start of the connection
  // are recorded.
  manager.SetDevicePropChangedCallback(&Changed);
  ASSERT_EQ(0, manager.Connect(30000)) << camsim.Output();

  CDWordArray codes;
  ASSERT_EQ(1, manager.GetDevicePropertiesSupported(id.c_str(), &codes));
  EXPECT_GT(codes.GetSize(), 20);
  // The value is set through the standard exposure index and read back through the separate ISO
  // sensitivity property, which shows that the two follow each other. The set therefore announces
  // two changes.
  ASSERT_EQ(1, manager.SetDevicePropValueText(id.c_str(), dpc::ExposureIndex, "ISO 3200"));
  CameraPropValue value;
  ASSERT_EQ(1, manager.GetDevicePropValue(id.c_str(), ptp::PTP_DPC_ISO_SENSITIVITY, &value));
  EXPECT_EQ("ISO 3200", FormatCameraPropValue(ptp::PTP_DPC_ISO_SENSITIVITY, value));
  ASSERT_TRUE(PumpUntil([] { return g_changes.size() >= 2; })) << "the camera announces the set and its twin";

  // The two changes caused by the set have been received by now. Clearing them makes the next
  // entry the one from the dial; otherwise front() would still be the ISO change.
  g_changes.clear();
  camsim.process().Signal(SIGUSR1);
  ASSERT_TRUE(PumpUntil([] { return !g_changes.empty(); })) << camsim.Output();
  EXPECT_EQ(std::make_pair(id, static_cast<WORD>(dpc::WhiteBalance)), g_changes.front());
  ASSERT_EQ(1, manager.GetDevicePropValue(id.c_str(), dpc::WhiteBalance, &value));
  EXPECT_EQ("daylight", FormatCameraPropValue(dpc::WhiteBalance, value)) << "automatic, turned one notch";

  manager.Terminate();
  EXPECT_TRUE(transport::RemovePtpIpCamera(id));
}

}  // namespace
}  // namespace lumacord::interop
