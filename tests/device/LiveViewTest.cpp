// Live view against the simulated camera: switching on and off (recording
// media, the prohibit condition, failed operations, the settle pause and the
// busy wait), fetching frames into the double-buffered store, the frames the
// idle hook fetches, the end of the thread while live view runs, and a host
// thread copying frames while the device thread stores and releases them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "device/DeviceRecords.h"
#include "sim/Content.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION;
using ptp::PTP_DPC_RECORDING_MEDIA;
using ptp::PTP_OC_DEVICE_READY;
using ptp::PTP_OC_END_LIVE_VIEW;
using ptp::PTP_OC_GET_LIVE_VIEW_IMAGE;
using ptp::PTP_OC_START_LIVE_VIEW;

constexpr DWORD kLiveViewError = 0x10002;
constexpr DWORD kSettleMs = 1000;
constexpr uint32_t kWidth = 160, kHeight = 120;
// The simulated camera draws live-view frame n as MakeTestJpeg(w, h, n, n)
// at this quality.
constexpr int kSimLiveViewQuality = 70;

// What the device thread's ExitInstance left behind, kept past the device.
struct ExitProbe {
  std::atomic<bool> exited{false};
  std::atomic<bool> storeLeft{true};
};

// A device whose live-view state a test can reach, whose idle fetches can be
// held (the idle hook then waits for the next message instead of fetching,
// so the test fetches frame by frame with FetchFrame), and whose store
// creation can be made to fail.
class LiveViewDevice : public TestDevice {
 public:
  using CameraDevice::GetLiveViewImageOffset;
  using CameraDevice::m_bLiveView;
  using CameraDevice::m_liveViewDispInfo;
  using CameraDevice::m_nLiveViewBufferSize;
  using CameraDevice::m_pLiveViewMemory;
  using CameraDevice::StartLiveViewWithSettle;

  std::atomic<bool> holdIdleFetches{false};
  std::atomic<bool> failStoreCreation{false};
  std::atomic<unsigned> idleFetches{0};
  std::shared_ptr<ExitProbe> exitProbe;

  // One fetch, bypassing the hold. Device thread.
  int FetchFrame() { return CameraDevice::GetLiveViewImage(); }

  int ExitInstance() override {
    const int result = TestDevice::ExitInstance();
    if (exitProbe) {
      exitProbe->storeLeft = m_pLiveViewMemory != nullptr;
      exitProbe->exited = true;
    }
    return result;
  }

 protected:
  int GetLiveViewImage() override {
    if (holdIdleFetches) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      return 0;
    }
    ++idleFetches;
    return CameraDevice::GetLiveViewImage();
  }
  int CreateLiveViewMemory() override {
    if (!failStoreCreation) return CameraDevice::CreateLiveViewMemory();
    ReleaseLiveViewMemory();
    return 0;
  }
};

// One camera exchange as the camera saw it: code, first parameter, data sent.
struct Exchange {
  uint16_t code = 0;
  uint32_t param = 0;
  std::vector<uint8_t> data;
  bool operator==(const Exchange&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Exchange& e) {
  os << std::hex << "{0x" << e.code << ", 0x" << e.param << ", [";
  for (uint8_t b : e.data) os << " " << static_cast<int>(b);
  return os << " ]}" << std::dec;
}

Exchange ReadProp(uint16_t code) { return {ptp::oc::GetDevicePropValue, code, {}}; }
Exchange WriteMedia(uint8_t value) { return {ptp::oc::SetDevicePropValue, PTP_DPC_RECORDING_MEDIA, {value}}; }
Exchange Op(uint16_t code) { return {code, 0, {}}; }

std::vector<Exchange> Exchanges(const sim::Camera& camera) {
  std::vector<Exchange> out;
  for (const sim::TraceEntry& t : camera.Trace()) {
    out.push_back({t.code, t.params.empty() ? 0u : t.params[0], t.dataIn});
  }
  return out;
}

// The opening every start goes through: save the medium, set 1, read back,
// read the prohibit condition.
std::vector<Exchange> StartOpening() {
  return {ReadProp(PTP_DPC_RECORDING_MEDIA), WriteMedia(1), ReadProp(PTP_DPC_RECORDING_MEDIA),
          ReadProp(PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION)};
}

std::vector<Exchange> Concat(std::vector<Exchange> a, const std::vector<Exchange>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 384-byte header whose every byte differs from its neighbours.
std::vector<uint8_t> Header() {
  std::vector<uint8_t> header(LIVEVIEW_HEADER_SIZE);
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i * 7 + 1);
  return header;
}

std::vector<uint8_t> LiveViewObject(const std::vector<uint8_t>& picture, size_t zeros = 0) {
  std::vector<uint8_t> object = Header();
  object.insert(object.end(), picture.begin(), picture.end());
  object.insert(object.end(), zeros, 0);
  return object;
}

// What the store and the display information hold, read on the device thread.
struct StoreView {
  bool exists = false;
  BOOL liveView = FALSE;
  DWORD slotSize = 0, slotCount = 0, totalSize = 0;
  int latestSlot = -1;  // index of the slot latest names; -1 when none
  int writeSlot = -1;
  std::vector<uint8_t> frame;  // through GetLiveViewBuffer
  bool hasFrame = false;
  std::array<uint8_t, sizeof(STRUCT_LIVEVIEW_DISPINFO)> dispInfo{};
  std::vector<uint8_t> slotFrame[LIVEVIEW_SLOT_COUNT];  // the frame each slot holds
};

class LiveViewTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    m_camera = PlugCamera();
    m_camera->SetLiveViewSize(kWidth, kHeight);
    m_device = StartLiveViewDevice(m_deviceId);
    ConnectDevice(m_device);
    m_camera->ClearTrace();
  }

  LiveViewDevice* StartLiveViewDevice(const std::string& deviceId) {
    auto* device = new LiveViewDevice;
    device->m_bAutoDelete = TRUE;
    device->holdIdleFetches = true;
    device->SetHwnd(m_window->GetSafeHwnd());
    device->SetDeviceID(deviceId.c_str());
    EXPECT_TRUE(device->CreateThread(CREATE_SUSPENDED));
    device->ResumeThread();
    m_devices.push_back(device);
    return device;
  }

  DWORD LiveView(int on) { return RunCommand(m_device, CMD_LIVE_VIEW, on); }

  int Fetch() {
    int result = -1;
    m_device->RunOnDeviceThread([&] { result = m_device->FetchFrame(); });
    return result;
  }

  StoreView Inspect() {
    StoreView v;
    m_device->RunOnDeviceThread([&] {
      v.liveView = m_device->m_bLiveView;
      std::memcpy(v.dispInfo.data(), &m_device->m_liveViewDispInfo, v.dispInfo.size());
      DWORD length = 0;
      if (const BYTE* frame = m_device->GetLiveViewBuffer(&length)) {
        v.hasFrame = true;
        v.frame.assign(frame, frame + length);
      }
      const STRUCT_LIVEVIEW_MEMORY* store = m_device->m_pLiveViewMemory;
      if (store == nullptr) return;
      v.exists = true;
      v.slotSize = store->dwSlotSize;
      v.slotCount = store->dwSlotCount;
      v.totalSize = store->dwTotalSize;
      auto slotIndex = [&](const BYTE* p) { return p == nullptr ? -1 : static_cast<int>((p - store->pBase) / store->dwSlotSize); };
      v.latestSlot = slotIndex(store->pLatest);
      v.writeSlot = slotIndex(store->pWrite);
      const DWORD offset = m_device->GetLiveViewImageOffset();
      for (DWORD i = 0; i < LIVEVIEW_SLOT_COUNT; ++i) {
        const BYTE* slot = store->pBase + i * store->dwSlotSize;
        DWORD slotLength = 0;
        std::memcpy(&slotLength, slot + offset - sizeof(DWORD), sizeof(slotLength));
        if (slotLength <= store->dwSlotSize - offset) v.slotFrame[i].assign(slot + offset, slot + offset + slotLength);
      }
    });
    return v;
  }

  void ClearSleeps() {
    std::lock_guard<std::mutex> guard(m_sleepLock);
    m_sleeps.clear();
  }
  // The requested pauses other than the idle polls'.
  std::vector<DWORD> Pauses() {
    std::vector<DWORD> out;
    for (DWORD ms : SleepsRequested()) {
      if (ms != CAMERA_IDLE_POLL_PAUSE_MS) out.push_back(ms);
    }
    return out;
  }

  uint64_t CameraMedia() { return m_camera->PropertyValue(PTP_DPC_RECORDING_MEDIA).value_or(99); }

  std::shared_ptr<sim::Camera> m_camera;
  LiveViewDevice* m_device = nullptr;
};

// --- Switching ------------------------------------------------------------------

struct SwitchCase {
  const char* name;
  std::function<void()> setup;
  int on;
  DWORD error;
  std::vector<Exchange> exchanges;
  std::vector<DWORD> pauses;
  BOOL liveViewAfter;
  bool storeAfter;
  uint64_t mediaAfter;
};

TEST_F(LiveViewTest, SwitchingFollowsTheProcedure) {
  const std::vector<Exchange> readiness = {Op(PTP_OC_DEVICE_READY)};
  sim::Camera& camera = *m_camera;
  auto running = [this] { ASSERT_EQ(LiveView(1), 0u); };
  const SwitchCase cases[] = {
      {"start; the camera is busy twice after it",
       [&] { camera.SetBusyAfterLiveViewStart(2); },
       1,
       0,
       Concat(StartOpening(), {Op(PTP_OC_START_LIVE_VIEW), Op(PTP_OC_DEVICE_READY), Op(PTP_OC_DEVICE_READY),
                               Op(PTP_OC_DEVICE_READY)}),
       {kSettleMs, CAMERA_BUSY_POLL_PAUSE_MS, CAMERA_BUSY_POLL_PAUSE_MS},
       TRUE,
       true,
       1},
      {"start while running: no exchange at all",
       running,
       1,
       0,
       {},
       {},
       TRUE,
       true,
       1},
      {"stop while not running still writes 0, reads it back and ends",
       [&] { camera.SetPropertyValue(PTP_DPC_RECORDING_MEDIA, 1); },
       0,
       0,
       Concat({WriteMedia(0), ReadProp(PTP_DPC_RECORDING_MEDIA), Op(PTP_OC_END_LIVE_VIEW)}, readiness),
       {kSettleMs},
       FALSE,
       false,
       0},
      {"stop while running releases the store",
       running,
       0,
       0,
       Concat({WriteMedia(0), ReadProp(PTP_DPC_RECORDING_MEDIA), Op(PTP_OC_END_LIVE_VIEW)}, readiness),
       {kSettleMs},
       FALSE,
       false,
       0},
      {"prohibited with medium 0: restores 0, no start",
       [&] { camera.SetPropertyValue(PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 0x20); },
       1,
       kLiveViewError,
       Concat(StartOpening(), {WriteMedia(0)}),
       {},
       FALSE,
       false,
       0},
      {"prohibited with medium 1: restores 1, no start",
       [&] {
         camera.SetPropertyValue(PTP_DPC_RECORDING_MEDIA, 1);
         camera.SetPropertyValue(PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 0x80000000u);
       },
       1,
       kLiveViewError,
       Concat(StartOpening(), {WriteMedia(1)}),
       {},
       FALSE,
       false,
       1},
      {"failing start operation: medium 0 restored, live view off",
       [&] { camera.ForceResponse(PTP_OC_START_LIVE_VIEW, ptp::rc::GeneralError); },
       1,
       kLiveViewError,
       Concat(StartOpening(), {Op(PTP_OC_START_LIVE_VIEW), WriteMedia(0)}),
       {},
       FALSE,
       false,
       0},
      {"stop after a start with medium 1 writes 1 back",
       [&] {
         camera.SetPropertyValue(PTP_DPC_RECORDING_MEDIA, 1);
         running();
       },
       0,
       0,
       Concat({WriteMedia(1), ReadProp(PTP_DPC_RECORDING_MEDIA), Op(PTP_OC_END_LIVE_VIEW)}, readiness),
       {kSettleMs},
       FALSE,
       false,
       1},
      {"failing busy wait after the start: live view runs anyway",
       [&] { camera.FailTransport(PTP_OC_DEVICE_READY); },
       1,
       kLiveViewError,
       Concat(StartOpening(), {Op(PTP_OC_START_LIVE_VIEW), Op(PTP_OC_DEVICE_READY)}),
       {kSettleMs},
       TRUE,
       true,
       1},
      {"no memory for the store: the camera is not asked",
       [this] { m_device->failStoreCreation = true; },
       1,
       kLiveViewError,
       {},
       {},
       FALSE,
       false,
       0},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    m_camera->ClearTrace();
    ClearSleeps();

    EXPECT_EQ(LiveView(c.on), c.error);

    EXPECT_EQ(Exchanges(*m_camera), c.exchanges);
    EXPECT_EQ(Pauses(), c.pauses);
    const StoreView v = Inspect();
    EXPECT_EQ(v.liveView, c.liveViewAfter);
    EXPECT_EQ(v.exists, c.storeAfter);
    EXPECT_EQ(CameraMedia(), c.mediaAfter);
    EXPECT_EQ(m_camera->LiveViewRunning(), c.liveViewAfter != FALSE);

    // Back to a clean state for the next case.
    m_camera->ClearFaults();
    m_camera->SetPropertyValue(PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 0);
    m_camera->SetBusyAfterLiveViewStart(0);
    m_device->failStoreCreation = false;
    ASSERT_EQ(LiveView(0), 0u);
    m_camera->SetPropertyValue(PTP_DPC_RECORDING_MEDIA, 0);
  }
}

TEST_F(LiveViewTest, StartCreatesAnEmptyStoreOfTwoFixedSlots) {
  ASSERT_EQ(LiveView(1), 0u);
  const StoreView v = Inspect();
  ASSERT_TRUE(v.exists);
  EXPECT_EQ(v.slotSize, 0xE2000u);
  EXPECT_EQ(v.slotCount, 2u);
  EXPECT_EQ(v.totalSize, 0x1C4000u);
  EXPECT_EQ(v.writeSlot, 0);
  EXPECT_EQ(v.latestSlot, -1);
  EXPECT_FALSE(v.hasFrame);
}

TEST_F(LiveViewTest, TheSettlePauseIsAParameterOfTheProcedure) {
  int result = -1;
  m_device->RunOnDeviceThread([&] { result = m_device->StartLiveViewWithSettle(1, 2000); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Pauses(), std::vector<DWORD>{2000});
  ClearSleeps();
  m_device->RunOnDeviceThread([&] { result = m_device->StartLiveViewWithSettle(0, 2000); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Pauses(), std::vector<DWORD>{2000});
}

TEST_F(LiveViewTest, AFailedStopTurnsLiveViewOffButKeepsTheNewestFrame) {
  ASSERT_EQ(LiveView(1), 0u);
  ASSERT_EQ(Fetch(), 1);
  const std::vector<uint8_t> newest = Inspect().frame;
  ASSERT_FALSE(newest.empty());
  m_camera->ForceResponse(PTP_OC_END_LIVE_VIEW, ptp::rc::GeneralError);
  EXPECT_EQ(LiveView(0), kLiveViewError);
  StoreView v = Inspect();
  EXPECT_FALSE(v.liveView);
  EXPECT_EQ(v.frame, newest);
  // The next start replaces the store with an empty one.
  ASSERT_EQ(LiveView(1), 0u);
  v = Inspect();
  EXPECT_TRUE(v.exists);
  EXPECT_FALSE(v.hasFrame);
}

// --- Frames ------------------------------------------------------------------------

TEST_F(LiveViewTest, NoFrameBeforeTheFirstFetchNorWhileLiveViewIsOff) {
  constexpr DWORD kUntouched = 0xA5A5A5A5;
  BYTE buffer[16] = {};
  auto expectNoFrame = [&](const char* when) {
    SCOPED_TRACE(when);
    DWORD length = kUntouched;
    BYTE* frame = nullptr;
    m_device->RunOnDeviceThread([&] { frame = m_device->GetLiveViewBuffer(&length); });
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(length, kUntouched);
    length = kUntouched;
    EXPECT_FALSE(m_device->CopyLatestLiveViewFrame(buffer, sizeof(buffer), &length));
    EXPECT_EQ(length, kUntouched);
  };
  expectNoFrame("before live view");
  ASSERT_EQ(LiveView(1), 0u);
  expectNoFrame("before the first frame");
  EXPECT_EQ(Fetch(), 1);
  EXPECT_TRUE(Inspect().hasFrame);
  ASSERT_EQ(LiveView(0), 0u);
  expectNoFrame("after the stop");
  EXPECT_EQ(Fetch(), 0) << "no fetch while live view is off";
  EXPECT_EQ(m_camera->TraceCodes().back(), PTP_OC_DEVICE_READY);
}

TEST_F(LiveViewTest, ThreeFramesAlternateBetweenTheSlots) {
  ASSERT_EQ(LiveView(1), 0u);
  std::vector<std::vector<uint8_t>> frames;
  const int expectedLatest[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Fetch(), 1);
    const StoreView v = Inspect();
    EXPECT_EQ(v.latestSlot, expectedLatest[i]);
    EXPECT_EQ(v.writeSlot, 1 - expectedLatest[i]);
    frames.push_back(v.frame);
    EXPECT_EQ(v.slotFrame[expectedLatest[i]], v.frame);
  }
  const StoreView v = Inspect();
  EXPECT_EQ(v.slotFrame[0], frames[2]) << "the third frame overwrote the first";
  EXPECT_EQ(v.slotFrame[1], frames[1]) << "the second frame is untouched";
  EXPECT_NE(frames[0], frames[2]);
  EXPECT_EQ(m_camera->LiveViewFrameCounter(), 3u);
  for (const auto& frame : frames) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(sim::DecodeJpeg(frame.data(), frame.size(), &w, &h));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
  }
}

TEST_F(LiveViewTest, TheStoredFrameIsThePictureWithoutHeaderOrTrailingZeros) {
  const std::vector<uint8_t> jpeg = sim::MakeTestJpeg(64, 48, 5, 42);
  struct Case {
    const char* name;
    std::vector<uint8_t> picture;
    size_t zeros;
    std::vector<uint8_t> stored;
  };
  const Case cases[] = {
      {"a JPEG followed by 1,000 zero bytes", jpeg, 1000, jpeg},
      {"a JPEG without padding", jpeg, 0, jpeg},
      {"zero bytes inside the picture stay", {0xFF, 0xD8, 0x00, 0x00, 0x12, 0x00, 0x00}, 0, {0xFF, 0xD8, 0x00, 0x00, 0x12}},
      {"the start marker alone", {0xFF, 0xD8}, 3, {0xFF, 0xD8}},
  };
  ASSERT_EQ(LiveView(1), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_camera->OverrideData(PTP_OC_GET_LIVE_VIEW_IMAGE, LiveViewObject(c.picture, c.zeros));
    ASSERT_EQ(Fetch(), 1);
    const StoreView v = Inspect();
    EXPECT_EQ(v.frame, c.stored);
    std::vector<uint8_t> copy(c.stored.size() + 8, 0xEE);
    DWORD length = 0;
    ASSERT_TRUE(m_device->CopyLatestLiveViewFrame(copy.data(), static_cast<DWORD>(c.stored.size()), &length));
    EXPECT_EQ(length, c.stored.size());
    EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), copy.begin()));
    EXPECT_EQ(copy[c.stored.size()], 0xEE) << "nothing written past the frame";
    // One byte too little: nothing copied, length untouched.
    std::vector<uint8_t> small(c.stored.size(), 0xEE);
    length = 7;
    EXPECT_FALSE(m_device->CopyLatestLiveViewFrame(small.data(), static_cast<DWORD>(c.stored.size() - 1), &length));
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(small, std::vector<uint8_t>(c.stored.size(), 0xEE));
  }
  const std::vector<uint8_t> header = Header();
  const StoreView v = Inspect();
  EXPECT_TRUE(std::equal(v.dispInfo.begin(), v.dispInfo.end(), header.begin()));
}

TEST_F(LiveViewTest, AnObjectWithoutAPictureStoresNothingButUpdatesTheDisplayInformation) {
  const std::vector<uint8_t> header = Header();
  struct Case {
    const char* name;
    std::vector<uint8_t> object;
  };
  auto prefix = [&](size_t n) { return std::vector<uint8_t>(header.begin(), header.begin() + n); };
  const Case cases[] = {
      {"no start marker", LiveViewObject({0x00, 0xD8, 0xFF, 0xD9})},
      {"0xFF then not 0xD8", LiveViewObject({0xFF, 0xD9, 0xFF, 0xD8})},
      {"the header and one byte (385 bytes)", LiveViewObject({0xFF})},
      {"the header alone", LiveViewObject({})},
      {"part of the header", prefix(20)},
      {"an empty object", {}},
  };
  ASSERT_EQ(LiveView(1), 0u);
  ASSERT_EQ(Fetch(), 1);
  const std::vector<uint8_t> previous = Inspect().frame;
  ASSERT_FALSE(previous.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_camera->OverrideData(PTP_OC_GET_LIVE_VIEW_IMAGE, c.object);
    EXPECT_EQ(Fetch(), 0);
    const StoreView v = Inspect();
    EXPECT_EQ(v.frame, previous) << "the newest stored frame stays";
    EXPECT_EQ(v.latestSlot, 0);
    std::array<uint8_t, sizeof(STRUCT_LIVEVIEW_DISPINFO)> expected{};
    std::copy_n(c.object.begin(), std::min(c.object.size(), expected.size()), expected.begin());
    EXPECT_EQ(v.dispInfo, expected);
  }
}

TEST_F(LiveViewTest, AnObjectLargerThanTheReceiveBufferFailsTheFetch) {
  ASSERT_EQ(LiveView(1), 0u);
  DWORD capacity = 0;
  m_device->RunOnDeviceThread([&] { capacity = m_device->m_nLiveViewBufferSize; });
  ASSERT_EQ(capacity, LIVEVIEW_BUFFER_SIZE_DEFAULT);
  const std::vector<uint8_t> jpeg = sim::MakeTestJpeg(64, 48, 1, 7);
  // Exactly the buffer: stored. One byte more: the fetch fails, the frame stays.
  const std::vector<uint8_t> full = LiveViewObject(jpeg, capacity - LIVEVIEW_HEADER_SIZE - jpeg.size());
  ASSERT_EQ(full.size(), capacity);
  m_camera->OverrideData(PTP_OC_GET_LIVE_VIEW_IMAGE, full);
  ASSERT_EQ(Fetch(), 1);
  EXPECT_EQ(Inspect().frame, jpeg);
  std::vector<uint8_t> tooLarge = LiveViewObject(sim::MakeTestJpeg(64, 48, 2, 8));
  tooLarge.resize(capacity + 1, 0);
  m_camera->OverrideData(PTP_OC_GET_LIVE_VIEW_IMAGE, tooLarge);
  EXPECT_EQ(Fetch(), 0);
  EXPECT_EQ(Inspect().frame, jpeg);
}

TEST_F(LiveViewTest, AFailedFetchKeepsTheNewestFrame) {
  ASSERT_EQ(LiveView(1), 0u);
  ASSERT_EQ(Fetch(), 1);
  const std::vector<uint8_t> previous = Inspect().frame;
  m_camera->ForceResponse(PTP_OC_GET_LIVE_VIEW_IMAGE, ptp::rc::DeviceBusy);
  EXPECT_EQ(Fetch(), 0);
  m_camera->FailTransport(PTP_OC_GET_LIVE_VIEW_IMAGE);
  EXPECT_EQ(Fetch(), 0);
  EXPECT_EQ(Inspect().frame, previous);
}

// --- The idle hook and the end of the thread ------------------------------------------

// Copies frames on the calling thread until `count` different ones were seen.
std::vector<std::vector<uint8_t>> CopyDistinctFrames(CameraDevice* device, size_t count) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> buffer(LIVEVIEW_BUFFER_SIZE_DEFAULT);
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (frames.size() < count && GetTickCount64() < deadline) {
    DWORD length = 0;
    if (device->CopyLatestLiveViewFrame(buffer.data(), static_cast<DWORD>(buffer.size()), &length)) {
      std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + length);
      if (frames.empty() || frames.back() != frame) frames.push_back(std::move(frame));
    }
    std::this_thread::yield();
  }
  return frames;
}

TEST_F(LiveViewTest, TheIdleHookFetchesFramesWhoseCounterAdvances) {
  m_device->holdIdleFetches = false;
  ASSERT_EQ(LiveView(1), 0u);
  const auto frames = CopyDistinctFrames(m_device, 4);
  ASSERT_EQ(frames.size(), 4u);
  uint32_t last = 0;
  for (const auto& frame : frames) {
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(sim::DecodeJpeg(frame.data(), frame.size(), &w, &h));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    // Which of the camera's frames is it? Always a later one than before.
    const uint32_t delivered = m_camera->LiveViewFrameCounter();
    uint32_t number = 0;
    for (uint32_t n = last + 1; n <= delivered && number == 0; ++n) {
      if (sim::MakeTestJpeg(kWidth, kHeight, n, n, kSimLiveViewQuality) == frame) number = n;
    }
    EXPECT_GT(number, last) << "frame not found among the camera's frames " << last + 1 << " to " << delivered;
    last = number;
  }
  EXPECT_GE(m_device->idleFetches.load(), 4u);
}

TEST_F(LiveViewTest, QuitWhileLiveViewRunsEndsTheLoopAfterThePollAndReleasesTheStore) {
  auto probe = std::make_shared<ExitProbe>();
  m_device->exitProbe = probe;
  m_device->holdIdleFetches = false;
  ASSERT_EQ(LiveView(1), 0u);
  ASSERT_EQ(CopyDistinctFrames(m_device, 1).size(), 1u);

  m_devices.clear();  // this test ends the thread itself
  HANDLE thread = platform::RetainHandle(m_device->m_hThread);
  const uint32_t framesBefore = m_camera->LiveViewFrameCounter();
  ASSERT_TRUE(PostThreadMessageA(m_device->m_nThreadID, WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // The device is gone (it deletes itself); what it left is in the probe.
  EXPECT_TRUE(probe->exited);
  EXPECT_FALSE(probe->storeLeft);
  // The loop looks at its queue before every poll: at most the poll in
  // progress (or one that began as the message came) followed.
  EXPECT_LE(m_camera->LiveViewFrameCounter(), framesBefore + 1);
}

// --- A host thread reading while the device thread stores ------------------------------

TEST_F(LiveViewTest, AHostThreadCopiesWholeFramesWhileTheDeviceStoresAndReleasesThem) {
  m_device->holdIdleFetches = false;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable changed;
  size_t copied = 0;
  size_t bad = 0;
  std::thread reader([&] {
    std::vector<uint8_t> buffer(LIVEVIEW_BUFFER_SIZE_DEFAULT);
    std::vector<uint8_t> last;
    while (!stop) {
      DWORD length = 0;
      if (!m_device->CopyLatestLiveViewFrame(buffer.data(), static_cast<DWORD>(buffer.size()), &length)) {
        std::this_thread::yield();
        continue;
      }
      if (last.size() == length && std::equal(last.begin(), last.end(), buffer.begin())) continue;
      last.assign(buffer.begin(), buffer.begin() + length);
      uint32_t w = 0, h = 0;
      const bool whole = length >= 4 && buffer[0] == 0xFF && buffer[1] == 0xD8 && buffer[length - 2] == 0xFF &&
                         buffer[length - 1] == 0xD9 && sim::DecodeJpeg(buffer.data(), length, &w, &h) && w == kWidth &&
                         h == kHeight;
      {
        std::lock_guard<std::mutex> guard(lock);
        ++copied;
        if (!whole) ++bad;
      }
      changed.notify_all();
    }
  });

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    size_t target;
    {
      std::lock_guard<std::mutex> guard(lock);
      target = copied + 3;
    }
    ASSERT_EQ(LiveView(1), 0u);
    {
      std::unique_lock<std::mutex> guard(lock);
      EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return copied >= target; }));
    }
    // Stop while the reader keeps copying: the store goes away under it.
    ASSERT_EQ(LiveView(0), 0u);
    BYTE one[1];
    DWORD length = 0;
    EXPECT_FALSE(m_device->CopyLatestLiveViewFrame(one, sizeof(one), &length));
  }
  stop = true;
  reader.join();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_GE(copied, 9u);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace lumacord::test
