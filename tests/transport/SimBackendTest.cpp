// The sim backend through the portable-device layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "LayerClient.h"
#include "platform/TaskMemory.h"
#include "sim/Bus.h"
#include "sim/Camera.h"
#include "transport/TransportBackend.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::transport::testing {
namespace {

class SimBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Bus::Instance().UnplugAll(); }
  void TearDown() override { sim::Bus::Instance().UnplugAll(); }

  std::string Plug(const std::string& model, std::shared_ptr<sim::Camera>* out = nullptr) {
    auto camera = sim::Camera::Create(model);
    if (out) *out = camera;
    return sim::Bus::Instance().Plug(camera);
  }

  ComApartment apartment_;
};

std::string Text(IPortableDeviceValues* values, const PROPERTYKEY& key) {
  LPWSTR text = nullptr;
  EXPECT_EQ(S_OK, values->GetStringValue(key, &text));
  std::string out = text ? platform::Utf16ToUtf8(text) : "";
  CoTaskMemFree(text);
  return out;
}

TEST_F(SimBackendTest, PluggedCamerasAreListedUnderTheirPortsIdsWithTheirProperties) {
  std::string id = Plug("VARKO P5313");
  ASSERT_EQ("sim:port1", id);
  ComPtr<IPortableDeviceManager> manager = CreateManager();
  EXPECT_EQ(std::vector<std::string>{"sim:port1"}, ListDevices(manager.Get()));

  HRESULT hr = E_FAIL;
  ComPtr<IPortableDevice> device = OpenDevice(id, &hr);
  ASSERT_EQ(S_OK, hr);
  ComPtr<IPortableDeviceContent> content;
  ComPtr<IPortableDeviceProperties> properties;
  ComPtr<IPortableDeviceValues> values;
  ASSERT_EQ(S_OK, device->Content(content.Out()));
  ASSERT_EQ(S_OK, content->Properties(properties.Out()));
  ASSERT_EQ(S_OK, properties->GetValues(WPD_DEVICE_OBJECT_ID, nullptr, values.Out()));
  ULONG type = 0;
  EXPECT_EQ(S_OK, values->GetUnsignedIntegerValue(WPD_DEVICE_TYPE, &type));
  EXPECT_EQ(WPD_DEVICE_TYPE_CAMERA, type);
  EXPECT_EQ("PTP", Text(values.Get(), WPD_DEVICE_PROTOCOL));
  EXPECT_EQ("VARKO P5313", Text(values.Get(), WPD_DEVICE_MODEL));
  EXPECT_EQ("VARKO", Text(values.Get(), WPD_DEVICE_MANUFACTURER));
}

TEST_F(SimBackendTest, EnvironmentCamerasArePluggedOnceEach) {
  ASSERT_EQ(0, setenv("LUMACORD_SIM_CAMERAS", "VARKO P3; ;VARKO W 8;", 1));
  ComPtr<IPortableDeviceManager> manager = CreateManager();  // creation reads the list
  EXPECT_EQ((std::vector<std::string>{"sim:port1", "sim:port2"}), ListDevices(manager.Get()));
  manager->RefreshDeviceList();
  EXPECT_EQ(2u, ListDevices(manager.Get()).size()) << "not plugged again on a refresh";
  ASSERT_EQ(0, setenv("LUMACORD_SIM_CAMERAS", "VARKO P3;VARKO W 8;BRISKEL A", 1));
  manager->RefreshDeviceList();
  std::vector<std::string> ids = ListDevices(manager.Get());
  ASSERT_EQ(3u, ids.size()) << "an entry added later is plugged at the next refresh";
  EXPECT_EQ("BRISKEL A", sim::Bus::Instance().Find(ids[2])->ModelString());
  unsetenv("LUMACORD_SIM_CAMERAS");
}

TEST_F(SimBackendTest, PluggingPostsTheArrivalAndUnplugRemovesFromTheList) {
  std::mutex m;
  std::vector<std::string> arrivals;
  int token = AddDeviceArrivalListener([&](const std::string& id) {
    std::lock_guard<std::mutex> guard(m);
    arrivals.push_back(id);
  });
  std::string id = Plug("VARKO P4");
  RemoveDeviceArrivalListener(token);
  EXPECT_EQ(std::vector<std::string>{id}, arrivals);

  ComPtr<IPortableDeviceManager> manager = CreateManager();
  EXPECT_EQ(1u, ListDevices(manager.Get()).size());
  sim::Bus::Instance().Unplug(id);
  manager->RefreshDeviceList();
  EXPECT_TRUE(ListDevices(manager.Get()).empty());
  HRESULT hr = S_OK;
  OpenDevice(id, &hr);
  EXPECT_EQ(E_NOT_FOUND, hr);
}

TEST_F(SimBackendTest, TransactionsOfAllThreeKinds) {
  std::shared_ptr<sim::Camera> camera;
  HRESULT hr = E_FAIL;
  ComPtr<IPortableDevice> device = OpenDevice(Plug("VARKO P5313", &camera), &hr);
  ASSERT_EQ(S_OK, hr);

  Outcome ready = RunNoData(device.Get(), ptp::PTP_OC_DEVICE_READY);
  ASSERT_EQ(S_OK, ready.hr);
  EXPECT_EQ(ptp::rc::OK, ready.responseCode);

  Outcome count = RunNoData(device.Get(), ptp::oc::GetNumObjects, {0xFFFFFFFF});
  ASSERT_EQ(S_OK, count.hr);
  ASSERT_EQ(1u, count.responseParams.size());
  EXPECT_EQ(camera->ObjectHandles().size() + camera->FolderHandles().size(), count.responseParams[0]);

  Outcome info = RunRead(device.Get(), ptp::oc::GetDeviceInfo, {}, 10240);
  ASSERT_EQ(S_OK, info.hr);
  ASSERT_GT(info.announcedTotal, 0u);
  EXPECT_EQ(info.announcedTotal, info.data.size());
  const uint32_t total = static_cast<uint32_t>(info.announcedTotal);
  EXPECT_EQ(S_OK, RunRead(device.Get(), ptp::oc::GetDeviceInfo, {}, total).hr) << "exactly the capacity";
  Outcome over = RunRead(device.Get(), ptp::oc::GetDeviceInfo, {}, total - 1);
  EXPECT_FALSE(over.readSent) << "one byte over is seen before reading";

  Outcome write = RunWrite(device.Get(), ptp::oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}, {1});
  ASSERT_EQ(S_OK, write.hr);
  EXPECT_EQ(ptp::rc::OK, write.responseCode);
  EXPECT_EQ(1u, camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA).value_or(0));
}

TEST_F(SimBackendTest, CaptureEventsArriveOnTheLayersThread) {
  HRESULT hr = E_FAIL;
  std::string id = Plug("VARKO P5313");
  ComPtr<IPortableDevice> device = OpenDevice(id, &hr);
  ASSERT_EQ(S_OK, hr);
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), recorder.Get());
  ASSERT_EQ(S_OK, RunNoData(device.Get(), ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0}).hr);
  EventRecorder::Received added = recorder->WaitForEvent(WPD_EVENT_OBJECT_ADDED);
  ASSERT_TRUE(added.eventId == WPD_EVENT_OBJECT_ADDED);
  EXPECT_EQ(id, added.deviceId);
  EXPECT_NE(std::this_thread::get_id(), added.thread);
}

TEST_F(SimBackendTest, UnplugBetweenTransactionsRaisesRemovalAndFailsAtOnce) {
  std::shared_ptr<sim::Camera> camera;
  std::string id = Plug("VARKO P3", &camera);
  HRESULT hr = E_FAIL;
  ComPtr<IPortableDevice> device = OpenDevice(id, &hr);
  ASSERT_EQ(S_OK, hr);
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), recorder.Get());
  ASSERT_EQ(S_OK, RunNoData(device.Get(), ptp::PTP_OC_DEVICE_READY).hr);
  sim::Bus::Instance().Unplug(id);
  camera->ClearTrace();
  EXPECT_EQ(kDeviceNotConnected, RunNoData(device.Get(), ptp::PTP_OC_DEVICE_READY).hr) << "right after the unplug";
  EXPECT_TRUE(recorder->WaitForEvent(WPD_EVENT_DEVICE_REMOVED).eventId == WPD_EVENT_DEVICE_REMOVED);
  EXPECT_TRUE(camera->Trace().empty()) << "nothing reached the removed camera";
}

TEST_F(SimBackendTest, RemovalDuringADataPhaseFailsTheTransaction) {
  std::shared_ptr<sim::Camera> camera;
  HRESULT hr = E_FAIL;
  ComPtr<IPortableDevice> device = OpenDevice(Plug("VARKO P5313", &camera), &hr);
  ASSERT_EQ(S_OK, hr);
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), recorder.Get());
  std::vector<uint32_t> handles = camera->ObjectHandles();
  ASSERT_FALSE(handles.empty());
  camera->RemoveDuringData(ptp::oc::GetObject, 100);
  Outcome o = RunRead(device.Get(), ptp::oc::GetObject, {handles[0]}, 64u << 20);
  EXPECT_EQ(kDeviceNotConnected, o.hr);
  EXPECT_FALSE(o.readSent);
  EXPECT_TRUE(recorder->WaitForEvent(WPD_EVENT_DEVICE_REMOVED).eventId == WPD_EVENT_DEVICE_REMOVED);
}

// A read that the camera answers with far more than the read takes is
// refused when announced: the camera produces none of the data (neither a
// fault's padding nor an object's content), the layer takes no memory for
// it, and the connection goes on.
TEST_F(SimBackendTest, ADataPhaseRefusedWhenAnnouncedIsNeverProduced) {
  std::shared_ptr<sim::Camera> camera;
  HRESULT hr = E_FAIL;
  ComPtr<IPortableDevice> device = OpenDevice(Plug("VARKO P5313", &camera), &hr);
  ASSERT_EQ(S_OK, hr);
  constexpr size_t kHuge = 300u << 20;
  const uint32_t small = camera->ObjectHandles().front();
  sim::ObjectSpec spec;
  spec.generatedSize = kHuge;
  const uint32_t large = camera->AddObject(spec);
  camera->AppendData(ptp::oc::GetObjectInfo, kHuge);
  struct Case {
    const char* what;
    uint16_t op;
    uint32_t handle;
    uint32_t capacity;
  };
  for (const Case& c : {Case{"an oversized ObjectInfo", ptp::oc::GetObjectInfo, small, 256},
                        Case{"a whole large object", ptp::oc::GetObject, large, 0xF00000}}) {
    SCOPED_TRACE(c.what);
    camera->ClearTrace();
    platform::ResetLargestTaskMemoryBlock();
    Outcome o = RunRead(device.Get(), c.op, {c.handle}, c.capacity, c.capacity);
    EXPECT_LT(platform::LargestTaskMemoryBlock(), size_t{64} << 10);
    EXPECT_EQ(kInsufficientBuffer, o.hr);
    const std::vector<sim::TraceEntry> trace = camera->Trace();
    ASSERT_EQ(1u, trace.size());
    EXPECT_EQ(0u, trace[0].dataOutSize) << "the camera produced none of it";
    EXPECT_EQ(S_OK, RunNoData(device.Get(), ptp::PTP_OC_DEVICE_READY).hr);
  }
}

TEST_F(SimBackendTest, ConnectionsToOneCameraShareItsSession) {
  std::shared_ptr<sim::Camera> camera;
  std::string id = Plug("VARKO P5313", &camera);
  HRESULT hr1 = E_FAIL, hr2 = E_FAIL;
  ComPtr<IPortableDevice> first = OpenDevice(id, &hr1);
  ComPtr<IPortableDevice> second = OpenDevice(id, &hr2);
  ASSERT_EQ(S_OK, hr1);
  ASSERT_EQ(S_OK, hr2);
  first.Reset();
  Outcome o = RunNoData(second.Get(), ptp::PTP_OC_DEVICE_READY);
  ASSERT_EQ(S_OK, o.hr);
  EXPECT_EQ(ptp::rc::OK, o.responseCode) << "closing one connection left the session to the other";
  second.Reset();
  EXPECT_FALSE(camera->SessionOpen());
}

// The last connection's CloseSession and a new connection's OpenSession
// reach the camera one after the other, never interleaved: a new connection
// opened while the last one closes must not find the session "already open"
// and then lose it to the close.
TEST_F(SimBackendTest, AConnectionOpenedWhileTheLastOneClosesKeepsItsSession) {
  std::shared_ptr<sim::Camera> camera;
  std::string id = Plug("VARKO P5313", &camera);
  HRESULT hr1 = E_FAIL, hr2 = E_FAIL;
  ComPtr<IPortableDevice> first = OpenDevice(id, &hr1);
  ASSERT_EQ(S_OK, hr1);
  camera->StallNext(ptp::oc::CloseSession);
  std::thread closing([&] {
    ComApartment apartment;
    first.Reset();
  });
  ASSERT_TRUE(camera->WaitStalled(std::chrono::seconds(60)));
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  ComPtr<IPortableDevice> second;
  std::thread opening([&] {
    ComApartment apartment;
    ComPtr<IPortableDevice> device = OpenDevice(id, &hr2);
    std::lock_guard<std::mutex> guard(mutex);
    second = std::move(device);
    opened = true;
    changed.notify_all();
  });
  {
    // Long enough for an open that does not wait for the close to get
    // through; an open that waits (as it must) is simply released below.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return opened; });
  }
  camera->ReleaseStall();
  closing.join();
  opening.join();
  ASSERT_EQ(S_OK, hr2);
  Outcome o = RunNoData(second.Get(), ptp::PTP_OC_DEVICE_READY);
  ASSERT_EQ(S_OK, o.hr);
  EXPECT_EQ(ptp::rc::OK, o.responseCode) << "the closing connection ended the new one's session";
  EXPECT_TRUE(camera->SessionOpen());
}

}  // namespace
}  // namespace lumacord::transport::testing
