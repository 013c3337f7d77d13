// The settings commands on the device thread against a simulated camera:
// the supported list, descriptions, values and sets, the checks a set goes
// through before anything is sent, the camera's refusal, descriptions and
// values that cannot be true, and DevicePropChanged turned into notices.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeviceFixture.h"
#include "device/PropertyChanges.h"
#include "device/PropertyExchange.h"
#include "device/WpdEventCallback.h"
#include "transport/LayerClient.h"
#include "transport/PortableDeviceApi.h"
#include "transport/PortableDeviceValues.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace oc = ptp::oc;
namespace dpc = ptp::dpc;
namespace rc = ptp::rc;

struct Detail {
  DWORD errorCode;
  int failure;
  WORD responseCode;
  bool operator==(const Detail&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Detail& d) {
  return out << "{error 0x" << std::hex << d.errorCode << ", failure " << std::dec << d.failure << ", response 0x"
             << std::hex << d.responseCode << "}";
}

Detail DetailOf(CameraDevice* device) {
  return {device->GetErrorCode(), device->GetLastFailure(), device->GetLastResponseCode()};
}

std::vector<uint8_t> Encoded(const ptp::DevicePropDesc& desc) {
  return ptp::EncodeBytes(desc).value_or(std::vector<uint8_t>{});
}

CameraPropValue Value(WORD type, LONGLONG number) {
  CameraPropValue value;
  EXPECT_TRUE(CameraPropValue::FromInteger(type, number, &value));
  return value;
}

constexpr DWORD kListError = 0x1100F, kDescError = 0x11013, kValueError = 0x11014, kSetError = 0x11015;

class SettingsTest : public DeviceTest {
 protected:
  TestDevice* Connected(const std::string& model = "VARKO P5313") {
    m_camera = PlugCamera(model);
    TestDevice* device = StartDevice(m_deviceId);
    ConnectDevice(device);
    m_camera->ClearTrace();
    return device;
  }
  DWORD Set(TestDevice* device, WORD code, const CameraPropValue& value) {
    device::PropertyExchange& exchange = device->GetPropertyExchange();
    exchange.value = value;
    exchange.fromText = false;
    return RunCommand(device, CMD_SET_DEVICE_PROP_VALUE, code);
  }
  DWORD SetText(TestDevice* device, WORD code, const std::string& text) {
    device::PropertyExchange& exchange = device->GetPropertyExchange();
    exchange.text = text;
    exchange.fromText = true;
    return RunCommand(device, CMD_SET_DEVICE_PROP_VALUE, code);
  }
  bool Sent(uint16_t op) {
    const auto codes = m_camera->TraceCodes();
    return std::find(codes.begin(), codes.end(), op) != codes.end();
  }

  std::shared_ptr<sim::Camera> m_camera;
};

TEST_F(SettingsTest, ListsDescribesReadsAndSets) {
  TestDevice* device = Connected();
  device::PropertyExchange& exchange = device->GetPropertyExchange();

  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROPERTIES_SUPPORTED), 0u);
  const auto supported = m_camera->DeviceInfo().devicePropertiesSupported;
  EXPECT_EQ(std::vector<uint16_t>(exchange.supported.begin(), exchange.supported.end()), supported);
  EXPECT_EQ(m_camera->TraceCodes(), std::vector<uint16_t>{oc::GetDeviceInfo});

  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, dpc::FNumber), 0u);
  EXPECT_EQ(exchange.desc.propertyCode, dpc::FNumber);
  EXPECT_EQ(exchange.desc.dataType, PTP_DATATYPE_UINT16);
  EXPECT_FALSE(exchange.desc.readOnly);
  EXPECT_EQ(exchange.desc.form, CAMERA_PROP_FORM_ENUMERATION);
  EXPECT_EQ(exchange.desc.current, Value(PTP_DATATYPE_UINT16, 560));
  EXPECT_EQ(exchange.desc.enumeration.size(), m_camera->PropertyDesc(dpc::FNumber)->enumeration.size());

  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, dpc::BatteryLevel), 0u);
  EXPECT_TRUE(exchange.desc.readOnly);
  EXPECT_EQ(exchange.desc.form, CAMERA_PROP_FORM_RANGE);
  EXPECT_EQ(exchange.desc.maximum, Value(PTP_DATATYPE_UINT8, 100));

  m_camera->ClearTrace();
  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_VALUE, dpc::ExposureBiasCompensation), 0u);
  EXPECT_EQ(exchange.current, Value(PTP_DATATYPE_INT16, 0));
  EXPECT_EQ(m_camera->TraceCodes(), (std::vector<uint16_t>{oc::GetDevicePropDesc, oc::GetDevicePropValue}));
  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_VALUE, ptp::PTP_DPC_IMAGE_COMMENT), 0u);
  CString text;
  EXPECT_TRUE(exchange.current.ToText(&text));

  m_camera->ClearTrace();
  ASSERT_EQ(Set(device, dpc::FNumber, Value(PTP_DATATYPE_UINT16, 800)), 0u);
  EXPECT_EQ(m_camera->PropertyValue(dpc::FNumber), 800u);
  EXPECT_EQ(m_camera->TraceCodes(), (std::vector<uint16_t>{oc::GetDevicePropDesc, oc::SetDevicePropValue}));
  ASSERT_EQ(SetText(device, ptp::PTP_DPC_SHUTTER_SPEED, "1/250"), 0u);
  EXPECT_EQ(m_camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), 1u << 16 | 250);
  ASSERT_EQ(SetText(device, dpc::ExposureBiasCompensation, "-0.7 EV"), 0u);
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureBiasCompensation), 0xFD65u) << "-2/3 EV";
  ASSERT_EQ(SetText(device, ptp::PTP_DPC_IMAGE_COMMENT, "Studio A"), 0u);
  EXPECT_EQ(m_camera->PropertyString(ptp::PTP_DPC_IMAGE_COMMENT), "Studio A");
  EXPECT_EQ(DetailOf(device), (Detail{0, CAMERA_FAILURE_NONE, 0}));
}

// What the description does not allow is refused without anything sent:
// the camera hears only the question for the description.
TEST_F(SettingsTest, ASetTheDescriptionDoesNotAllowIsRefusedBeforeAnythingIsSent) {
  TestDevice* device = Connected();
  struct Case {
    const char* what;
    WORD code;
    std::function<DWORD(TestDevice*)> set;
    int failure;
  };
  const std::vector<Case> cases = {
      {"a read-only property", dpc::BatteryLevel,
       [&](TestDevice* d) { return Set(d, dpc::BatteryLevel, Value(PTP_DATATYPE_UINT8, 50)); }, CAMERA_FAILURE_READ_ONLY},
      {"f/8.1 is not offered", dpc::FNumber,
       [&](TestDevice* d) { return Set(d, dpc::FNumber, Value(PTP_DATATYPE_UINT16, 810)); }, CAMERA_FAILURE_VALUE_REFUSED},
      {"a UINT32 for a UINT16", dpc::FNumber,
       [&](TestDevice* d) { return Set(d, dpc::FNumber, Value(PTP_DATATYPE_UINT32, 800)); }, CAMERA_FAILURE_VALUE_REFUSED},
      {"three bytes for a UINT16", dpc::FNumber,
       [&](TestDevice* d) {
         CameraPropValue odd;
         odd.dataType = PTP_DATATYPE_UINT16;
         odd.data = {0x20, 0x03, 0x00};
         return Set(d, dpc::FNumber, odd);
       },
       CAMERA_FAILURE_VALUE_REFUSED},
      {"half a stop of bias", dpc::ExposureBiasCompensation,
       [&](TestDevice* d) { return SetText(d, dpc::ExposureBiasCompensation, "+0.5 EV"); }, CAMERA_FAILURE_VALUE_REFUSED},
      {"text that is no ISO speed", dpc::ExposureIndex,
       [&](TestDevice* d) { return SetText(d, dpc::ExposureIndex, "loud"); }, CAMERA_FAILURE_VALUE_REFUSED},
      {"ISO 51200 is not offered", dpc::ExposureIndex,
       [&](TestDevice* d) { return SetText(d, dpc::ExposureIndex, "ISO 51200"); }, CAMERA_FAILURE_VALUE_REFUSED},
  };
  for (const Case& c : cases) {
    m_camera->ClearTrace();
    const uint64_t before = m_camera->PropertyValue(c.code).value_or(0);
    EXPECT_EQ(c.set(device), kSetError) << c.what;
    EXPECT_EQ(DetailOf(device), (Detail{kSetError, c.failure, 0})) << c.what;
    EXPECT_EQ(m_camera->TraceCodes(), std::vector<uint16_t>{oc::GetDevicePropDesc}) << c.what;
    EXPECT_EQ(m_camera->PropertyValue(c.code).value_or(0), before) << c.what;
  }
  // The exposure program decides: in shutter priority the aperture is the camera's.
  ASSERT_EQ(SetText(device, dpc::ExposureProgramMode, "shutter priority"), 0u);
  m_camera->ClearTrace();
  EXPECT_EQ(SetText(device, dpc::FNumber, "f/8"), kSetError);
  EXPECT_EQ(DetailOf(device), (Detail{kSetError, CAMERA_FAILURE_READ_ONLY, 0}));
  EXPECT_FALSE(Sent(oc::SetDevicePropValue));
  EXPECT_EQ(SetText(device, ptp::PTP_DPC_SHUTTER_SPEED, "1/500"), 0u);
}

// The camera's own refusal is its answer, beside the command's error code.
TEST_F(SettingsTest, TheCamerasRefusalIsReportedWithItsResponseCode) {
  TestDevice* device = Connected();
  m_camera->RefusePropertySet(dpc::ExposureIndex, rc::DeviceBusy);
  EXPECT_EQ(SetText(device, dpc::ExposureIndex, "ISO 800"), kSetError);
  EXPECT_EQ(DetailOf(device), (Detail{kSetError, CAMERA_FAILURE_RESPONSE, rc::DeviceBusy}));
  EXPECT_TRUE(Sent(oc::SetDevicePropValue));
  EXPECT_EQ(SetText(device, dpc::ExposureIndex, "ISO 800"), 0u) << "busy once";
  EXPECT_EQ(DetailOf(device), (Detail{0, CAMERA_FAILURE_NONE, 0}));

  m_camera->RefusePropertySet(dpc::WhiteBalance, rc::InvalidDevicePropValue);
  EXPECT_EQ(SetText(device, dpc::WhiteBalance, "daylight"), kSetError);
  EXPECT_EQ(DetailOf(device), (Detail{kSetError, CAMERA_FAILURE_RESPONSE, rc::InvalidDevicePropValue}));

  // A property the camera does not have: its answer to the description.
  EXPECT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, 0xD999), kDescError);
  EXPECT_EQ(DetailOf(device), (Detail{kDescError, CAMERA_FAILURE_RESPONSE, rc::DevicePropNotSupported}));
  EXPECT_EQ(SetText(device, 0xD999, "1"), kSetError);
  EXPECT_EQ(DetailOf(device), (Detail{kSetError, CAMERA_FAILURE_RESPONSE, rc::DevicePropNotSupported}));
  // A link that fails: no answer.
  m_camera->FailTransport(oc::GetDeviceInfo);
  EXPECT_EQ(RunCommand(device, CMD_GET_DEVICE_PROPERTIES_SUPPORTED), kListError);
  EXPECT_EQ(DetailOf(device).failure, CAMERA_FAILURE_NO_RESPONSE);
}

// A description or a value no camera could truly give is refused, and the
// result of the last good command stays.
TEST_F(SettingsTest, DescriptionsAndValuesThatCannotBeTrueAreRefused) {
  TestDevice* device = Connected();
  device::PropertyExchange& exchange = device->GetPropertyExchange();
  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, dpc::FNumber), 0u);
  const CameraPropDesc good = exchange.desc;

  ptp::DevicePropDesc stepZero = *m_camera->PropertyDesc(dpc::BatteryLevel);
  stepZero.propertyCode = dpc::FNumber;
  stepZero.rangeStep = ptp::PropValue{0};
  ptp::DevicePropDesc longEnumeration = *m_camera->PropertyDesc(dpc::FNumber);
  std::vector<uint8_t> tooLong = Encoded(longEnumeration);
  tooLong.resize(tooLong.size() - 2);  // the last value's bytes are missing
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t extra = 0;
  };
  const std::vector<Case> cases = {
      {"a range whose step is 0", Encoded(stepZero)},
      {"an enumeration longer than its data", tooLong},
      {"the description of another property", Encoded(*m_camera->PropertyDesc(dpc::WhiteBalance))},
      {"bytes after the description", Encoded(*m_camera->PropertyDesc(dpc::FNumber)), 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    bytes.resize(bytes.size() + c.extra, 0x00);
    m_camera->OverrideData(oc::GetDevicePropDesc, bytes);
    EXPECT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, dpc::FNumber), kDescError) << c.what;
    EXPECT_EQ(DetailOf(device), (Detail{kDescError, CAMERA_FAILURE_NONE, 0})) << c.what;
    EXPECT_EQ(exchange.desc, good) << c.what;
    m_camera->ClearFaults();
  }
  // A set trusts no lying description either: nothing is sent.
  m_camera->OverrideData(oc::GetDevicePropDesc, Encoded(stepZero));
  m_camera->ClearTrace();
  EXPECT_EQ(SetText(device, dpc::FNumber, "f/8"), kSetError);
  EXPECT_FALSE(Sent(oc::SetDevicePropValue));

  // A value of another width than the description says.
  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_VALUE, dpc::FNumber), 0u);
  const CameraPropValue value = exchange.current;
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x20, 0x03, 0x00, 0x00}, std::vector<uint8_t>{0x20}}) {
    m_camera->OverrideData(oc::GetDevicePropValue, bytes);
    EXPECT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_VALUE, dpc::FNumber), kValueError) << bytes.size();
    EXPECT_EQ(DetailOf(device), (Detail{kValueError, CAMERA_FAILURE_NONE, 0}));
    EXPECT_EQ(exchange.current, value);
  }
  // A DeviceInfo cut short.
  m_camera->OverrideData(oc::GetDeviceInfo, {0x64, 0x00, 0x00});
  EXPECT_EQ(RunCommand(device, CMD_GET_DEVICE_PROPERTIES_SUPPORTED), kListError);
  EXPECT_EQ(DetailOf(device), (Detail{kListError, CAMERA_FAILURE_NONE, 0}));
}

TEST_F(SettingsTest, EverySettingsCommandLeavesItsOwnErrorCode) {
  TestDevice* device = StartDevice("sim:port99");  // no camera: the first exchange fails
  for (auto [command, error] : {std::pair{CMD_GET_DEVICE_PROPERTIES_SUPPORTED, kListError},
                                std::pair{CMD_GET_DEVICE_PROP_DESC, kDescError},
                                std::pair{CMD_GET_DEVICE_PROP_VALUE, kValueError},
                                std::pair{CMD_SET_DEVICE_PROP_VALUE, kSetError}}) {
    EXPECT_EQ(RunCommand(device, command, dpc::FNumber), error) << command;
    EXPECT_EQ(error, CameraCommandErrorCode(command));
  }
  EXPECT_EQ(RunCommand(device, CMD_DEVICE_PROP_CHANGED, dpc::FNumber), 0u);
}

// DevicePropChanged reaches the device's window as one notice per property,
// however many reports came while the device thread was busy; the notice
// leaves the last command's error code alone.
TEST_F(SettingsTest, PropertyChangesBecomeOneNoticeEachAndLeaveTheErrorCodeAlone) {
  TestDevice* device = Connected();
  m_camera->RefusePropertySet(dpc::FNumber, rc::DeviceBusy);
  ASSERT_EQ(SetText(device, dpc::FNumber, "f/8"), kSetError);

  m_camera->RaiseEvent({ptp::ec::DevicePropChanged, {dpc::ExposureIndex}});
  const WPARAM iso = NOTIFY_DEVICE_PROP_CHANGED | dpc::ExposureIndex;
  ASSERT_TRUE(m_window->WaitFor(iso));
  EXPECT_EQ(m_window->received.back().second, static_cast<LPARAM>(device->m_nThreadID));
  EXPECT_EQ(DetailOf(device), (Detail{kSetError, CAMERA_FAILURE_RESPONSE, rc::DeviceBusy}));

  // While the device thread is held, a burst of reports of two properties
  // reaches its sink (the recorder sees each after the sink has).
  auto recorder = platform::ComPtr<transport::testing::EventRecorder>::Adopt(new transport::testing::EventRecorder);
  transport::testing::Advise(device->m_pDevice.load(), recorder.Get());
  Gate gate;
  std::thread hold([&] { device->RunOnDeviceThread([&] { gate.Pass(); }); });
  ASSERT_TRUE(gate.WaitReached());
  for (int i = 0; i < 50; ++i) {
    m_camera->RaiseEvent({ptp::ec::DevicePropChanged, {ptp::PTP_DPC_SHUTTER_SPEED}});
    m_camera->RaiseEvent({ptp::ec::DevicePropChanged, {dpc::FNumber}});
  }
  m_camera->RaiseEvent({ptp::ec::ObjectRemoved, {1}});  // not a property change
  ASSERT_EQ(recorder->WaitFor(101).size(), 101u);
  gate.Open();
  hold.join();
  const WPARAM shutter = NOTIFY_DEVICE_PROP_CHANGED | ptp::PTP_DPC_SHUTTER_SPEED;
  const WPARAM aperture = NOTIFY_DEVICE_PROP_CHANGED | dpc::FNumber;
  ASSERT_TRUE(m_window->WaitFor(aperture));
  // Anything still on its way would be a second notice.
  ASSERT_EQ(RunCommand(device, CMD_GET_DEVICE_PROP_DESC, dpc::FNumber), 0u);
  m_window->Drain();
  EXPECT_EQ(m_window->Count(shutter), 1u);
  EXPECT_EQ(m_window->Count(aperture), 1u);
  EXPECT_EQ(m_window->Count(iso), 1u);

  // A host's own set comes back as the camera announces it.
  ASSERT_EQ(SetText(device, dpc::WhiteBalance, "daylight"), 0u);
  EXPECT_TRUE(m_window->WaitFor(NOTIFY_DEVICE_PROP_CHANGED | dpc::WhiteBalance));
}

// The event sink: DevicePropChanged (a vendor-extended event carrying its
// code and the property's) posts one command while one waits; other events
// post nothing.
TEST(WpdEventCallbackTest, PropertyChangesPostOneCommandWhileOneWaits) {
  CoInitialize(nullptr);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets a queue
  auto pending = std::make_shared<device::PendingPropertyChanges>();
  auto* sink = new WpdEventCallback(GetCurrentThreadId(), nullptr, pending);
  auto event = [&](std::vector<uint32_t> codeAndParams) {
    platform::ComPtr<IPortableDeviceValues> values = transport::NewValues();
    values->SetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, u"sim:port1");
    values->SetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS);
    auto params = transport::NewUInt32Collection(codeAndParams);
    values->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_EVENT_PARAMS, params.Get());
    return sink->OnEvent(values.Get());
  };
  EXPECT_EQ(event({ptp::ec::DevicePropChanged, dpc::FNumber}), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, CMD_DEVICE_PROP_CHANGED);
  EXPECT_EQ(event({ptp::ec::DevicePropChanged, dpc::ExposureIndex}), S_OK);
  EXPECT_EQ(event({ptp::ec::DevicePropChanged, dpc::FNumber}), S_OK);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the command waiting takes them";
  EXPECT_EQ(pending->Take(), (std::vector<uint16_t>{dpc::FNumber, dpc::ExposureIndex}));
  for (auto other : {std::vector<uint32_t>{ptp::ec::DevicePropChanged}, std::vector<uint32_t>{0xC101, 1},
                     std::vector<uint32_t>{ptp::ec::DevicePropChanged, 0x10000}}) {
    EXPECT_EQ(event(other), S_OK);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  }
  EXPECT_TRUE(pending->Take().empty());
  EXPECT_EQ(event({ptp::ec::DevicePropChanged, dpc::WhiteBalance}), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "taken: the next report posts again";
  sink->Release();

  // A command that cannot be posted loses its notes, so that the next
  // report posts again rather than waiting for a command that never comes.
  platform::ScopedFastClock fast;
  sink = new WpdEventCallback(0x7FFFFFF0, nullptr, pending);
  pending->Take();
  EXPECT_EQ(event({ptp::ec::DevicePropChanged, dpc::FNumber}), S_OK);
  EXPECT_TRUE(pending->Take().empty());
  sink->Release();
  CoUninitialize();
}

}  // namespace
}  // namespace lumacord::test
