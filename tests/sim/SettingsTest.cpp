// The simulated camera's settings: realistic descriptions per model, every
// value reading back through the property table's text, settability by
// exposure program, DevicePropChanged when a value changes (by the host, a
// dial on the body or the control API), the refusal faults, and the
// control commands lumacord-camsim reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimFixture.h"
#include "sim/ControlCommands.h"
#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PropertyText.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;
namespace dpc = ptp::dpc;
using ptp::DevicePropDesc;
using ptp::PropValue;

// Le(1u << 16 | 250, 4) gives FA 00 01 00, the four bytes of a 1/250 shutter speed as a host sends
// them.
std::vector<uint8_t> Le(uint64_t value, size_t width) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

// The events a camera raises, as (code, first parameter).
struct EventLog {
  // The listener keeps a pointer to this log, so the log must stay in place and outlive the last
  // event the camera raises. An event without parameters is stored with 0 in their place.
  explicit EventLog(Camera& camera) {
    camera.AddEventListener([this](const ptp::Event& e) {
      std::lock_guard guard(lock);
      events.emplace_back(e.code, e.params.empty() ? 0 : e.params[0]);
    });
  }
  // Keeps the order of arrival and any repeats, so comparing the result with a full vector also
  // checks the order of the announcements and that there were no extra ones.
  std::vector<uint32_t> Changed() {
    std::lock_guard guard(lock);
    std::vector<uint32_t> codes;
    for (auto [code, param] : events) {
      if (code == ptp::ec::DevicePropChanged) codes.push_back(param);
    }
    return codes;
  }
  // Starts a new stretch of a test: what Changed returns afterwards comes from later steps alone.
  void Clear() {
    std::lock_guard guard(lock);
    events.clear();
  }
  // Guards events, which the listener appends to while Changed and Clear read or empty it.
  std::mutex lock;
  std::vector<std::pair<uint16_t, uint32_t>> events;
};

TEST(SimSettings, DescriptionsFollowTheModelInThirdsOfAStop) {
  struct Case {
    std::string model;
    std::string fastest, widest, narrowest, highestIso;
  };
  const Case cases[] = {
      {"VARKO P5313", "1/8000", "f/2.8", "f/22", "ISO 25600"},
      {"VARKO W 8", "1/4000", "f/3.5", "f/22", "ISO 12800"},
      {"BRISKEL A", "1/4000", "f/2", "f/16", "ISO 12800"},
  };
  // The first and last entries stand for the limits, which works because the lists are ordered:
  // shutter speeds from fast to slow, apertures from wide to narrow and ISO speeds from low to
  // high.
  for (const Case& c : cases) {
    SimCamera sim(c.model);
    auto text = [](uint16_t code, const DevicePropDesc& d, uint64_t raw) {
      return ptp::FormatPropValue(code, d.dataType, PropValue{raw});
    };
    const auto shutter = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {ptp::PTP_DPC_SHUTTER_SPEED});
    ASSERT_EQ(shutter.form, DevicePropDesc::Form::Enumeration) << c.model;
    EXPECT_EQ(text(ptp::PTP_DPC_SHUTTER_SPEED, shutter, shutter.enumeration.front().integer), c.fastest) << c.model;
    EXPECT_EQ(text(ptp::PTP_DPC_SHUTTER_SPEED, shutter, shutter.enumeration.back().integer), "30s") << c.model;
    const auto fnumber = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {dpc::FNumber});
    EXPECT_EQ(text(dpc::FNumber, fnumber, fnumber.enumeration.front().integer), c.widest) << c.model;
    EXPECT_EQ(text(dpc::FNumber, fnumber, fnumber.enumeration.back().integer), c.narrowest) << c.model;
    const auto iso = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {dpc::ExposureIndex});
    EXPECT_EQ(iso.enumeration.front().integer, 100u) << c.model;
    EXPECT_EQ(text(dpc::ExposureIndex, iso, iso.enumeration.back().integer), c.highestIso) << c.model;
    // Thirds of a stop: three steps double the ISO speed (as the nominal
    // values round it: 640, 800, 1000, 1250).
    for (size_t i = 3; i < iso.enumeration.size(); ++i) {
      // Nominal speeds do not double exactly: 1250 / 640 is 1.953, which the tolerance of 0.05
      // still admits. The loop starts at 3 because the first three entries have no partner three
      // places below.
      const double ratio = static_cast<double>(iso.enumeration[i].integer) / iso.enumeration[i - 3].integer;
      EXPECT_NEAR(ratio, 2.0, 0.05) << c.model << " " << i;
    }
  }
  SimCamera sim;
  const auto bias = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {dpc::ExposureBiasCompensation});
  // Five EV in thirds is 15 steps on each side of zero, and 15 + 1 + 15 makes 31. Zero is
  // therefore at index 15, with -1/3 EV just before it and +2/3 EV two places after it.
  ASSERT_EQ(bias.enumeration.size(), 31u) << "-5 EV to +5 EV in thirds";
  // The raw integer is unsigned, so negative bias values have to be read as Int16 before they can
  // be compared.
  EXPECT_EQ(ptp::SignedValue(ptp::dt::Int16, bias.enumeration.front().integer), -5000);
  EXPECT_EQ(ptp::SignedValue(ptp::dt::Int16, bias.enumeration[14].integer), -333);
  EXPECT_EQ(bias.enumeration[15].integer, 0u);
  // Two thirds of 1000 is 666.7, held as the rounded 667.
  EXPECT_EQ(bias.enumeration[17].integer, 667u);
  EXPECT_EQ(bias.enumeration.back().integer, 5000u);
  const auto wb = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {dpc::WhiteBalance});
  std::vector<std::string> presets;
  for (const PropValue& v : wb.enumeration) presets.push_back(ptp::FormatPropValue(dpc::WhiteBalance, wb.dataType, v));
  // The order counts as well as the names, since a dial steps through the values in the order of
  // this list.
  EXPECT_EQ(presets, (std::vector<std::string>{"automatic", "daylight", "fluorescent", "tungsten", "flash", "manual"}));
}

// Every value a simulated camera offers (and holds) is written by the
// property table and read back to exactly itself against the camera's own
// description.
TEST(SimSettings, EveryOfferedValueReadsBackThroughTheTable) {
  for (const std::string& model : KnownModelStrings()) {
    SimCamera sim(model);
    const auto info = sim.ReadDataset<ptp::DeviceInfo>(oc::GetDeviceInfo);
    for (uint16_t code : info.devicePropertiesSupported) {
      // Stops the test here if the table lacks the property, because the failure messages below
      // dereference the result of FindProperty.
      ASSERT_NE(ptp::FindProperty(code), nullptr) << model << " " << std::hex << code;
      const auto desc = sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {code});
      std::vector<PropValue> values = desc.enumeration;
      // The current and default values are added because a property without an enumeration would
      // otherwise contribute none, and because nothing here assumes that they are among the
      // offered values.
      values.push_back(desc.current);
      values.push_back(desc.factoryDefault);
      // A range is checked at its two ends, not at each step between them.
      if (desc.form == DevicePropDesc::Form::Range) values.insert(values.end(), {desc.rangeMin, desc.rangeMax});
      for (const PropValue& v : values) {
        const std::string text = ptp::FormatPropValue(code, desc.dataType, v);
        PropValue back;
        // The description goes into the parser, so the text is resolved against what this camera
        // offers. Without a successful parse there is no value in back worth comparing.
        ASSERT_TRUE(ptp::ParsePropValue(code, desc.dataType, text, &desc, back))
            << model << " " << ptp::FindProperty(code)->name << " \"" << text << "\"";
        EXPECT_EQ(back, v) << model << " " << ptp::FindProperty(code)->name << " \"" << text << "\"";
      }
    }
  }
}

// The aperture and the shutter speeds are settable as the exposure program
// allows; a program change announces the program and each property whose
// settability changed.
TEST(SimSettings, TheExposureProgramDecidesWhatMayBeSet) {
  struct Case {
    uint64_t from, program;
    bool aperture, shutter;
  };
  // From manual (both settable), or to manual from program (neither).
  const Case cases[] = {{2, 1, true, true}, {1, 2, false, false}, {1, 3, true, false}, {1, 4, false, true}};
  for (const Case& c : cases) {
    SimCamera sim;
    // Done before the log is attached, so the change to the starting program does not show up
    // among the announcements compared below.
    sim.camera->SetPropertyValue(dpc::ExposureProgramMode, c.from);
    // One flag is enough for both controls: the rows start either from manual (1), where both are
    // settable, or from program (2), where neither is.
    const bool before = c.from == 1;
    EventLog log(*sim.camera);
    ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureProgramMode}, Le(c.program, 2)).code(), rc::OK);
    // The program comes first, then the controls whose settability flipped. Going from 1 to 3
    // keeps the aperture settable and locks the shutter, so the program, ExposureTime and the
    // vendor's shutter speed are announced, but not FNumber.
    std::vector<uint32_t> expected{dpc::ExposureProgramMode};
    if (c.aperture != before) expected.push_back(dpc::FNumber);
    if (c.shutter != before) expected.insert(expected.end(), {dpc::ExposureTime, ptp::PTP_DPC_SHUTTER_SPEED});
    EXPECT_EQ(log.Changed(), expected) << "program " << c.program;
    for (uint16_t code : {dpc::FNumber, dpc::ExposureTime, ptp::PTP_DPC_SHUTTER_SPEED}) {
      const bool settable = code == dpc::FNumber ? c.aperture : c.shutter;
      EXPECT_EQ(sim.ReadDataset<DevicePropDesc>(oc::GetDevicePropDesc, {code}).getSet, settable ? 1 : 0)
          << "program " << c.program << " " << std::hex << code;
    }
    // The description and the write must tell the same story: a property shown with getSet 0
    // answers AccessDenied, even though f/8 is a value the camera offers.
    EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::FNumber}, Le(800, 2)).code(),
              c.aperture ? rc::OK : rc::AccessDenied)
        << "program " << c.program;
    EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_SHUTTER_SPEED}, Le(1u << 16 | 250, 4)).code(),
              c.shutter ? rc::OK : rc::AccessDenied)
        << "program " << c.program;
  }
}

// A host's write that changes a value announces it and its twin; one that
// changes nothing, or is refused, announces nothing.
TEST(SimSettings, ChangedValuesAreAnnouncedWithTheirTwins) {
  SimCamera sim("VARKO P4");
  EventLog log(*sim.camera);
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureIndex}, Le(800, 2)).code(), rc::OK);
  // The property that was written comes first and its twin second; writing the other view of a
  // pair, or turning its dial, reverses the two.
  EXPECT_EQ(log.Changed(), (std::vector<uint32_t>{dpc::ExposureIndex, ptp::PTP_DPC_ISO_SENSITIVITY}));
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_ISO_SENSITIVITY), 800u);
  log.Clear();
  // Writing 800 again succeeds but is silent because the value stays the same, while 801 is not an
  // offered speed and is refused. Both run before the check so that one empty log covers them.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureIndex}, Le(800, 2)).code(), rc::OK);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureIndex}, Le(801, 2)).code(), rc::InvalidDevicePropValue);
  EXPECT_TRUE(log.Changed().empty());

  // The exposure time and the vendor's shutter speed are one setting.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureTime}, Le(40, 4)).code(), rc::OK);
  EXPECT_EQ(log.Changed(), (std::vector<uint32_t>{dpc::ExposureTime, ptp::PTP_DPC_SHUTTER_SPEED}));
  // ExposureTime counts in units of 0.1 ms, so 40 is 4 ms, or 1/250 s. The shift binds tighter
  // than the bitwise or, so the expected value is 1 in the upper half and 250 in the lower.
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 250) << "1/250";
  // The fraction 10/25 is how 1/2.5 s is written with whole numbers; 0.4 s is 4000 units of 0.1
  // ms.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_SHUTTER_SPEED}, Le(10u << 16 | 25, 4)).code(), rc::OK);
  EXPECT_EQ(sim.camera->PropertyValue(dpc::ExposureTime), 4000u) << "1/2.5 s";
  // 1/4000 s is 2.5 units of 0.1 ms, which ExposureTime cannot hold exactly, so it reads 2 while
  // the fraction keeps the precise speed.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_SHUTTER_SPEED}, Le(1u << 16 | 4000, 4)).code(), rc::OK);
  EXPECT_EQ(sim.camera->PropertyValue(dpc::ExposureTime), 2u) << "1/4000 s, as near as ExposureTime gets";
}

TEST(SimSettings, DialsTurnAlongTheValuesAndRoundAndAnnounceThem) {
  SimCamera sim;
  EventLog log(*sim.camera);
  // Without a count the dial turns one notch forward. Shutter speeds are listed from fast to slow,
  // so forward means a longer exposure.
  ASSERT_TRUE(sim.camera->TurnDial(ptp::PTP_DPC_SHUTTER_SPEED));
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 100) << "1/125 to 1/100";
  EXPECT_EQ(sim.camera->PropertyValue(dpc::ExposureTime), 100u);
  EXPECT_EQ(log.Changed(), (std::vector<uint32_t>{ptp::PTP_DPC_SHUTTER_SPEED, dpc::ExposureTime}));
  // Three notches back from 1/100 pass 1/125 and 1/160 and stop at 1/200.
  ASSERT_TRUE(sim.camera->TurnDial(ptp::PTP_DPC_SHUTTER_SPEED, -3));
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 200);
  // Past the end of the values, round to the other end.
  const auto wb = *sim.camera->PropertyDesc(dpc::WhiteBalance);
  // One notch back leads to the last entry because white balance starts on the first one.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::WhiteBalance, -1));
  EXPECT_EQ(sim.camera->PropertyValue(dpc::WhiteBalance), wb.enumeration.back().integer);
  // A range turns by its step.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::BurstNumber, 4));
  EXPECT_EQ(sim.camera->PropertyValue(dpc::BurstNumber), 5u);
  // Five steps down from 5 would give 0, below the range, so the dial comes round to the upper
  // end, 100.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::BurstNumber, -5));
  EXPECT_EQ(sim.camera->PropertyValue(dpc::BurstNumber), 100u);
  // Read-only properties turn too (the camera's own controls), text ones do not.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::FocalLength, 100));
  EXPECT_EQ(sim.camera->PropertyValue(dpc::FocalLength), 3600u);
  EXPECT_FALSE(sim.camera->TurnDial(ptp::PTP_DPC_IMAGE_COMMENT));
  // A code the camera does not have is reported by the return value, just as a text property is.
  EXPECT_FALSE(sim.camera->TurnDial(0xD999));
}

// In a program mode the camera picks the pair; its dial shifts the program,
// the shutter following the aperture to keep the exposure.
TEST(SimSettings, TheProgramShiftTurnsTheOtherControlToo) {
  SimCamera sim;
  // Selects program mode, in which turning either exposure control moves its partner.
  sim.camera->SetPropertyValue(dpc::ExposureProgramMode, 2);
  ASSERT_EQ(sim.camera->PropertyValue(dpc::FNumber), 560u);
  // Three notches take the aperture from f/5.6 through f/6.3 and f/7.1 to f/8. The shutter takes
  // the same three thirds the other way, from 1/125 through 1/100 and 1/80 to 1/60, so the
  // exposure is unchanged.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::FNumber, 3));
  EXPECT_EQ(sim.camera->PropertyValue(dpc::FNumber), 800u) << "one stop narrower";
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 60) << "one stop longer";
  // 1/60 s is 166.7 units of 0.1 ms, rounded to 167, so the shutter's twin follows a shift as
  // well.
  EXPECT_EQ(sim.camera->PropertyValue(dpc::ExposureTime), 167u);
  // In manual the controls are independent.
  sim.camera->SetPropertyValue(dpc::ExposureProgramMode, 1);
  // Takes the aperture back to f/5.6. The shutter staying at 1/60 shows that the coupling ended
  // with program mode.
  ASSERT_TRUE(sim.camera->TurnDial(dpc::FNumber, -3));
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 60);
}

TEST(SimSettings, SetsOfAPropertyCanBeRefusedOnceOrAlways) {
  SimCamera sim;
  EventLog log(*sim.camera);
  // Without a repeat argument the refusal is used up by the first matching write. It belongs to
  // one property code, so the white balance write in between neither meets it nor consumes it.
  sim.camera->RefusePropertySet(dpc::ExposureIndex, rc::DeviceBusy);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureIndex}, Le(400, 2)).code(), rc::DeviceBusy);
  EXPECT_EQ(sim.camera->PropertyValue(dpc::ExposureIndex), 200u);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::WhiteBalance}, Le(4, 2)).code(), rc::OK) << "another property";
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::ExposureIndex}, Le(400, 2)).code(), rc::OK) << "once only";
  sim.camera->RefusePropertySet(dpc::FNumber, rc::InvalidDevicePropValue, Repeat::Always);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::FNumber}, Le(800, 2)).code(), rc::InvalidDevicePropValue);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::FNumber}, Le(800, 2)).code(), rc::InvalidDevicePropValue);
  // Checked before the last write, which succeeds and would add FNumber. The refused writes left
  // no entry, so just the two accepted ones appear.
  EXPECT_EQ(log.Changed(), (std::vector<uint32_t>{dpc::WhiteBalance, dpc::ExposureIndex}));
  // A refusal set with Repeat::Always does not wear off by itself; clearing the faults is what
  // lets the same f/8 write through.
  sim.camera->ClearFaults();
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {dpc::FNumber}, Le(800, 2)).code(), rc::OK);
}

TEST(SimSettings, ControlCommandsActAsAPersonAtTheCamera) {
  SimCamera sim;
  EventLog log(*sim.camera);
  struct Case {
    const char* line;
    const char* reply;
  };
  // The rows share one camera and run in order, so later replies depend on earlier ones: two
  // notches from 1/125 give 1/80, and one back gives 1/100. Short names, table names and
  // hexadecimal codes all select a property, and extra spaces between words are ignored. Blank and
  // comment lines get an empty reply, and failures begin with "error:".
  const Case cases[] = {
      {"set iso 800", "ExposureIndex = ISO 800"},
      {"get ExposureIndex", "ExposureIndex = ISO 800"},
      {"  set   wb   daylight ", "WhiteBalance = daylight"},
      {"turn shutter 2", "ShutterSpeed = 1/80"},
      {"turn 0xD100 -1", "ShutterSpeed = 1/100"},
      {"set bias +0.7 EV", "ExposureBiasCompensation = +0.7 EV"},
      {"set comment Studio A", "ImageComment = Studio A"},
      {"set program shutter priority", "ExposureProgramMode = shutter priority"},
      {"event battery", "BatteryLevel = 80%"},
      {"", ""},
      {"# a comment", ""},
      {"jump iso", "error: unknown command jump (turn, set, event, get)"},
      {"get", "error: get needs a property"},
      {"get 0xD999", "error: 0xD999 is not a property of this camera"},
      {"set iso", "error: set needs a value"},
      {"set iso loud", "error: \"loud\" is no value of ExposureIndex"},
      {"turn iso many", "error: \"many\" is not a number of notches"},
      {"turn comment", "error: comment has no values to turn through"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunControlCommand(*sim.camera, c.line), c.reply) << c.line;
  EXPECT_EQ(sim.camera->PropertyString(ptp::PTP_DPC_IMAGE_COMMENT), "Studio A");
  const std::vector<uint32_t> changed = log.Changed();
  // FNumber is expected although no command names it: moving from manual to shutter priority makes
  // the aperture read-only, which is announced. Membership is checked instead of the full list,
  // since twins and repeated turns add entries of their own.
  for (uint32_t code : {dpc::ExposureIndex, dpc::WhiteBalance, ptp::PTP_DPC_SHUTTER_SPEED,
                        dpc::ExposureBiasCompensation, ptp::PTP_DPC_IMAGE_COMMENT, dpc::ExposureProgramMode,
                        dpc::FNumber, dpc::BatteryLevel}) {
    EXPECT_NE(std::find(changed.begin(), changed.end(), code), changed.end()) << std::hex << code;
  }
  // A value set from text without an announcement (camsim's --set).
  log.Clear();
  std::string error;
  // The camera is still in shutter priority, where a host's aperture write would be denied, yet
  // this succeeds: setting from text does not go by the exposure program. The false argument
  // suppresses the announcement.
  ASSERT_TRUE(SetPropertyFromText(*sim.camera, dpc::FNumber, "f/11", false, error)) << error;
  EXPECT_EQ(sim.camera->PropertyValue(dpc::FNumber), 1100u);
  // The other view of the setting follows, as a host's set makes it.
  ASSERT_TRUE(SetPropertyFromText(*sim.camera, dpc::ExposureTime, "1/250", false, error)) << error;
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 250) << "1/250";
  // Covers both sets above, including the shutter speed that followed ExposureTime: the twin is
  // updated silently too.
  EXPECT_TRUE(log.Changed().empty());
  // An unknown property is a plain false return, which the caller has to check.
  EXPECT_FALSE(SetPropertyFromText(*sim.camera, 0xD999, "1", false, error));
}

}  // namespace
}  // namespace lumacord::sim
