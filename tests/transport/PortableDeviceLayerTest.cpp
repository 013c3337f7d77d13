// The portable-device layer over a scripted backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "FakeBackend.h"
#include "LayerClient.h"
#include "platform/TaskMemory.h"
#include "transport/MtpExtensionCommands.h"
#include "transport/PortableDeviceValues.h"

namespace lumacord::transport::testing {
namespace {

// Drives the portable-device layer through its public interfaces against a scripted fake camera,
// so a test can check both what the caller gets back and what reached the camera. The fixture
// registers a fresh fake backend holding one device, "fake:1", before a test and unregisters it
// afterwards. Transactions go through the RunNoData, RunRead and RunWrite helpers, or are sent
// step by step: an EXECUTE command returns a context string, and the READ_DATA, WRITE_DATA and
// END_DATA_TRANSFER commands that follow must carry it. Tests steer the camera through its script
// and dataToSend, and read its recorded requests, received data, cancels and closes. The few tests
// without the fixture cover value sets, status names and arrival listeners.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTransportBackend(backend_);
    camera_ = backend_->Add("fake:1");
  }
  // Devices held in a test body are released when the body returns, so they are gone before the
  // backend is unregistered here.
  void TearDown() override { UnregisterTransportBackend(backend_.get()); }

  // The result starts as E_FAIL so that an OpenDevice that left it unset would be noticed. The
  // check is an EXPECT because the ASSERT macros need a function returning void; a test therefore
  // carries on with whatever device came back.
  ComPtr<IPortableDevice> Open() {
    HRESULT hr = E_FAIL;
    ComPtr<IPortableDevice> device = OpenDevice("fake:1", &hr);
    EXPECT_EQ(S_OK, hr);
    return device;
  }

  // Declared first so that it is constructed before the backend and camera and destroyed after
  // them.
  ComApartment apartment_;
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  // Shared with the backend and filled in by SetUp. Tests script the camera and read its counters
  // through this pointer.
  std::shared_ptr<FakeCamera> camera_;
};

TEST_F(LayerTest, ManagerListsDevicesAsOfItsLastRefresh) {
  ComPtr<IPortableDeviceManager> manager = CreateManager();
  std::vector<std::string> ids = ListDevices(manager.Get());
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), "fake:1"));

  // A device added after the manager took its list must stay out of it until RefreshDeviceList.
  // Otherwise a caller that asks for the count first could find a different number of devices when
  // it fetches the array.
  backend_->Add("fake:2");
  ids = ListDevices(manager.Get());
  EXPECT_EQ(0, std::count(ids.begin(), ids.end(), "fake:2")) << "count and array agree until the next refresh";
  EXPECT_EQ(S_OK, manager->RefreshDeviceList());
  ids = ListDevices(manager.Get());
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), "fake:2"));

  // An array shorter than the list is filled as far as it goes.
  DWORD room = 1;
  LPWSTR one[1] = {nullptr};
  // At least fake:1 and fake:2 are listed by now, so one slot is too few. S_FALSE reports the
  // partial fill and the count comes back as the number written, which tells the caller how many
  // strings it has to free.
  EXPECT_EQ(S_FALSE, manager->GetDevices(one, &room));
  EXPECT_EQ(1u, room);
  CoTaskMemFree(one[0]);
  EXPECT_EQ(E_POINTER, manager->GetDevices(nullptr, nullptr));
}

TEST_F(LayerTest, OpenFindsTheBackendAndReadsTheDeviceProperties) {
  ComPtr<IPortableDevice> device = Open();
  EXPECT_EQ(1, camera_->sessionsOpened);
  ComPtr<IPortableDeviceContent> content;
  ASSERT_EQ(S_OK, device->Content(content.Out()));
  ComPtr<IPortableDeviceProperties> properties;
  ASSERT_EQ(S_OK, content->Properties(properties.Out()));

  ComPtr<IPortableDeviceKeyCollection> keys;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PortableDeviceKeyCollection, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPortableDeviceKeyCollection, keys.OutVoid()));
  keys->Add(WPD_DEVICE_TYPE);
  keys->Add(WPD_DEVICE_PROTOCOL);
  keys->Add(WPD_DEVICE_MODEL);
  keys->Add(WPD_DEVICE_MANUFACTURER);
  ComPtr<IPortableDeviceValues> values;
  ASSERT_EQ(S_OK, properties->GetValues(WPD_DEVICE_OBJECT_ID, keys.Get(), values.Out()));
  ULONG type = 0;
  EXPECT_EQ(S_OK, values->GetUnsignedIntegerValue(WPD_DEVICE_TYPE, &type));
  EXPECT_EQ(WPD_DEVICE_TYPE_CAMERA, type);
  // The strings come back in task memory that belongs to the caller, hence the CoTaskMemFree after
  // each comparison.
  for (auto [key, expected] : {std::pair{WPD_DEVICE_PROTOCOL, "PTP"}, std::pair{WPD_DEVICE_MODEL, "FAKE ONE"},
                               std::pair{WPD_DEVICE_MANUFACTURER, "FAKE MAKER"}}) {
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, values->GetStringValue(key, &text));
    EXPECT_EQ(expected, platform::Utf16ToUtf8(text));
    CoTaskMemFree(text);
  }

  // A key the device does not have, and an object that does not exist.
  keys->Add(PROPERTYKEY{WPD_DEVICE_PROPERTIES_V1, 999});
  // S_FALSE means that some keys failed while the call as a whole worked. The failed key is still
  // in the result set, holding an error value in place of its property, so a caller must look at
  // the keys one by one after S_FALSE.
  ASSERT_EQ(S_FALSE, properties->GetValues(WPD_DEVICE_OBJECT_ID, keys.Get(), values.Out()));
  HRESULT missing = S_OK;
  EXPECT_EQ(S_OK, values->GetErrorValue(PROPERTYKEY{WPD_DEVICE_PROPERTIES_V1, 999}, &missing));
  EXPECT_EQ(E_NOT_FOUND, missing);
  // An unknown object fails the whole call, unlike an unknown key, which is reported inside the
  // set.
  EXPECT_EQ(E_NOT_FOUND, properties->GetValues(u"o1234", keys.Get(), values.Out()));
  // All supported keys when none are named.
  ASSERT_EQ(S_OK, properties->GetValues(WPD_DEVICE_OBJECT_ID, nullptr, values.Out()));
  DWORD count = 0;
  values->GetCount(&count);
  EXPECT_EQ(6u, count);
}

TEST_F(LayerTest, OpenFailuresAndCallsBeforeOpen) {
  HRESULT hr = S_OK;
  // OpenDevice hands back an object even when opening fails, and the calls below rely on that.
  // They must answer "not open" rather than crash or pretend to work.
  ComPtr<IPortableDevice> nowhere = OpenDevice("fake:9", &hr);
  EXPECT_EQ(E_NOT_FOUND, hr);
  LPWSTR text = nullptr;
  EXPECT_EQ(E_WPD_DEVICE_NOT_OPEN, nowhere->GetPnPDeviceID(&text));
  ComPtr<IPortableDeviceValues> results;
  EXPECT_EQ(E_WPD_DEVICE_NOT_OPEN, nowhere->SendCommand(0, Command(WPD_COMMAND_MTP_EXT_READ_DATA).Get(),
                                                        results.Out()));
  ComPtr<IPortableDeviceContent> content;
  EXPECT_EQ(E_WPD_DEVICE_NOT_OPEN, nowhere->Content(content.Out()));

  ComPtr<IPortableDevice> device = Open();
  // A second Open on the same object is refused without disturbing the first, as the device id
  // read next shows.
  EXPECT_EQ(E_WPD_DEVICE_ALREADY_OPENED, device->Open(u"fake:1", nullptr));
  ASSERT_EQ(S_OK, device->GetPnPDeviceID(&text));
  EXPECT_EQ(u"fake:1", std::u16string(text));
  CoTaskMemFree(text);
}

TEST_F(LayerTest, NoDataTransactionHandsBackResponseCodeAndParameters) {
  ComPtr<IPortableDevice> device = Open();
  // The fake camera's default answer returns the request's parameters in reverse, so {7, 8, 9}
  // comes back as {9, 8, 7}. This tells real response parameters from an echo of the request.
  // Tests that send a single parameter see it come back unchanged.
  Outcome o = RunNoData(device.Get(), 0x90C2, {7, 8, 9});
  ASSERT_EQ(S_OK, o.hr);
  EXPECT_EQ(ptp::rc::OK, o.responseCode);
  EXPECT_EQ((std::vector<uint32_t>{9, 8, 7}), o.responseParams);
  ASSERT_EQ(1u, camera_->RequestCount());
  EXPECT_EQ(0x90C2, camera_->requests[0].code);
  EXPECT_EQ((std::vector<uint32_t>{7, 8, 9}), camera_->requests[0].params);

  // A failure response is the camera's answer, not a failed command.
  camera_->script = [](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink*, ptp::Response& r) {
    r.code = ptp::rc::ObjectWriteProtected;
    return TransportStatus::Ok;
  };
  o = RunNoData(device.Get(), 0x100B, {1});
  EXPECT_EQ(S_OK, o.hr);
  EXPECT_EQ(ptp::rc::ObjectWriteProtected, o.responseCode);
  // The script set no parameters, and none left over from the previous transaction may show up.
  EXPECT_TRUE(o.responseParams.empty());
}

TEST_F(LayerTest, MalformedRequestsFailWithoutReachingTheCamera) {
  ComPtr<IPortableDevice> device = Open();
  EXPECT_EQ(E_INVALIDARG, RunNoData(device.Get(), 0x1001, {1, 2, 3, 4, 5, 6}).hr) << "at most five parameters";
  ComPtr<IPortableDeviceValues> p = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE, 0, {});
  // Operation codes are 16 bits wide, so 0x10000 is the first value that does not fit. Cutting it
  // down would silently send operation 0. The string set next replaces this number under the same
  // key, so the wrong type is tested on its own.
  p->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, 0x10000);
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), p.Get(), nullptr));
  p->SetStringValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, u"1001");
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), p.Get(), nullptr));
  // Two ways to be unsupported: an unknown id within the extension category, and a category the
  // layer does not serve as commands. Both differ from the empty set below, which names no command
  // and is an invalid argument.
  ComPtr<IPortableDeviceValues> unknown = Command(PROPERTYKEY{WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS, 99});
  EXPECT_EQ(kNotSupported, Send(device.Get(), unknown.Get(), nullptr));
  ComPtr<IPortableDeviceValues> otherCategory = Command(PROPERTYKEY{WPD_PROPERTIES_COMMON, 12});
  EXPECT_EQ(kNotSupported, Send(device.Get(), otherCategory.Get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), CreateValues().Get(), nullptr));
  ComPtr<IPortableDeviceValues> read = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1008, {1});
  read->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE, u"256");
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), read.Get(), nullptr)) << "the most a read takes is a number";
  // Not one of the requests above may have reached the camera, so checking has to be finished
  // before the transport is called.
  EXPECT_EQ(0u, camera_->RequestCount());
}

TEST_F(LayerTest, ReadTransactionAnnouncesTheTotalBeforeAnyRead) {
  ComPtr<IPortableDevice> device = Open();
  camera_->dataToSend = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint32_t capacity;
    bool fits;
  };
  // The capacity that is too small sits in the middle on purpose. With 7 bytes of room for 8, the
  // helper stops after EXECUTE and leaves the transfer open, and the 1024 case must then start
  // normally on the same device.
  for (Case c : {Case{8, true}, Case{7, false}, Case{1024, true}}) {
    Outcome o = RunRead(device.Get(), 0x1015, {0x5007}, c.capacity);
    EXPECT_EQ(8u, o.announcedTotal);
    if (c.fits) {
      EXPECT_EQ(S_OK, o.hr) << c.capacity;
      EXPECT_EQ(camera_->dataToSend, o.data);
      EXPECT_EQ(ptp::rc::OK, o.responseCode);
      EXPECT_EQ(std::vector<uint32_t>{0x5007}, o.responseParams);
    } else {
      EXPECT_FALSE(o.readSent) << "the caller learned the total before reading";
      EXPECT_FALSE(o.endSent);
    }
  }
  // The abandoned transfer did not block the transactions after it.
  EXPECT_EQ(3u, camera_->RequestCount());
}

// Reads in pieces, or the whole data phase at once (the result set then
// takes the received block itself) and nothing after it.
TEST_F(LayerTest, ReadDataHandsOutConsecutivePieces) {
  // The camera sends five bytes. The plans give counts of 2, 2, 1, 0; then 5, 0; then 5, 0; then
  // 1, 4, 0. They cover a short last piece, a whole read, a request for more than there is, and a
  // read after the end.
  const std::vector<std::vector<ULONG>> plans = {{2, 2, 2, 2}, {5, 4}, {9, 1}, {1, 4, 3}};
  for (const std::vector<ULONG>& plan : plans) {
    SCOPED_TRACE(::testing::PrintToString(plan));
    ComPtr<IPortableDevice> device = Open();
    camera_->dataToSend = {10, 11, 12, 13, 14};
    ComPtr<IPortableDeviceValues> results;
    ASSERT_EQ(S_OK, Send(device.Get(),
                         Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1008, {}).Get(), &results));
    // The context is copied out here because results is reused by the reads that follow.
    std::u16string context = Context(results.Get());
    std::vector<uint8_t> got;
    std::vector<ULONG> counts;
    for (ULONG piece : plan) {
      ComPtr<IPortableDeviceValues> read = WithContext(WPD_COMMAND_MTP_EXT_READ_DATA, context);
      read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, piece);
      ASSERT_EQ(S_OK, Send(device.Get(), read.Get(), &results));
      // 99 is a count that no plan can produce, so a result that left it untouched would show up
      // in the checks below.
      ULONG n = 99;
      EXPECT_EQ(S_OK, results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, &n));
      BYTE* bytes = nullptr;
      DWORD size = 0;
      // The buffer value is present even when the read returned zero bytes. This differs from a
      // read into a lent buffer, where the results hold a count and no buffer.
      ASSERT_EQ(S_OK, results->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &bytes, &size));
      EXPECT_EQ(n, size);
      got.insert(got.end(), bytes, bytes + size);
      counts.push_back(n);
      CoTaskMemFree(bytes);
    }
    EXPECT_EQ(camera_->dataToSend, got);
    // Each read gets what it asked for of what is left, and nothing once all was read.
    size_t left = 5;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(std::min<size_t>(plan[i], left), counts[i]) << "read " << i;
      left -= counts[i];
    }
    ASSERT_EQ(S_OK, Send(device.Get(), WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), &results));
  }
}

// A read's follower hears of each piece as it lands, whether the backend
// writes it or places it in the room the layer offers; an object that is
// no follower is refused before anything reaches the camera.
class LandedCounts final : public IDataPhaseProgress {
 public:
  // The value passed in is the running total of bytes landed so far, not the size of the latest
  // piece.
  void Landed(ULONGLONG bytes) override { counts.push_back(bytes); }
  // Hands out the object without counting a reference, which is fine only because its count is
  // fixed.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IDataPhaseProgress) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDataPhaseProgress*>(this);
    return S_OK;
  }
  // Fixed counts, since the object lives on the test's stack and must not delete itself. It
  // therefore has to outlive any reference the layer takes; the test declares it before the value
  // sets that carry it, so they are destroyed first.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  std::vector<ULONGLONG> counts;
};

TEST_F(LayerTest, AReadsFollowerHearsOfEachPieceAsItLands) {
  ComPtr<IPortableDevice> device = Open();
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "placed in the room" : "written");
    camera_->script = [inPlace](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink* sink,
                                ptp::Response& response) {
      const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      if (!sink->Begin(8)) return TransportStatus::Refused;
      // The pairs are offset and size: bytes 0 to 2, 3 to 4 and 5 to 7, together the eight that
      // were announced in Begin.
      for (const auto& [from, size] : {std::pair<size_t, size_t>{0, 3}, {3, 2}, {5, 3}}) {
        uint8_t* room = inPlace ? sink->Space(size) : nullptr;
        if (room != nullptr) std::copy(bytes + from, bytes + from + size, room);
        // A piece is finished by exactly one call: Placed if it was copied into the room, Write
        // otherwise. Space may return null, and then the piece goes through Write even in the
        // in-place run.
        if (!(room != nullptr ? sink->Placed(size) : sink->Write(bytes + from, size))) return TransportStatus::Refused;
      }
      response.code = ptp::rc::OK;
      return TransportStatus::Ok;
    };
    LandedCounts follower;
    ComPtr<IPortableDeviceValues> execute = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x101B, {});
    ASSERT_EQ(S_OK, execute->SetIUnknownValue(WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS, &follower));
    ComPtr<IPortableDeviceValues> results;
    EXPECT_EQ(S_OK, Send(device.Get(), execute.Get(), &results));
    // Running totals for pieces of 3, 2 and 3 bytes: 3, then 3 + 2 = 5, then 5 + 3 = 8. Both ways
    // of delivering must give the same list.
    EXPECT_EQ(follower.counts, (std::vector<ULONGLONG>{3, 5, 8}));
  }
  const size_t before = camera_->RequestCount();
  ComPtr<IPortableDeviceValues> execute = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x101B, {});
  ComPtr<IPortableDeviceValues> notAFollower = NewValues();
  // Storing the object succeeds, because a value set takes any IUnknown. That it is no follower
  // comes out when the command is sent.
  ASSERT_EQ(S_OK, execute->SetIUnknownValue(WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS, notAFollower.Get()));
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), execute.Get(), nullptr));
  EXPECT_EQ(before, camera_->RequestCount());
}

// A buffer value moved out of a set leaves it; one moved in is the set's.
TEST(PortableDeviceValuesTest, BufferValuesMoveInAndOutWithoutACopy) {
  ComPtr<IPortableDeviceValues> values = NewValues();
  ASSERT_TRUE(values);
  // The block has to come from the task allocator, because whoever ends up owning it releases it
  // with CoTaskMemFree.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(3));
  block[0] = 1, block[1] = 2, block[2] = 3;
  // From here the set owns the block. The test must not free it until TakeBufferValue has handed
  // it back.
  ASSERT_EQ(S_OK, AdoptBufferValue(values.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, block, 3));
  BYTE* copy = nullptr;
  DWORD size = 0;
  ASSERT_EQ(S_OK, values->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &copy, &size));
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3}), std::vector<BYTE>(copy, copy + size));
  // GetBufferValue gives a separate copy that the caller frees, while TakeBufferValue below
  // returns the very address that was adopted.
  EXPECT_NE(copy, block);
  CoTaskMemFree(copy);

  BYTE* taken = nullptr;
  ASSERT_EQ(S_OK, TakeBufferValue(values.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &taken, &size));
  EXPECT_EQ(block, taken);
  EXPECT_EQ(3u, size);
  CoTaskMemFree(taken);
  EXPECT_EQ(E_NOT_FOUND, TakeBufferValue(values.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &taken, &size));
  // Until this call, taken still held the address freed above. Setting it to null on failure keeps
  // a caller that frees unconditionally from freeing the block twice.
  EXPECT_EQ(nullptr, taken);
  DWORD count = 9;
  EXPECT_EQ(S_OK, values->GetCount(&count));
  EXPECT_EQ(0u, count);

  // A value of another type stays where it is.
  values->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, 7);
  // The type is checked before anything is removed, so the count is still one afterwards.
  EXPECT_EQ(DISP_E_TYPEMISMATCH, TakeBufferValue(values.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &taken, &size));
  EXPECT_EQ(S_OK, values->GetCount(&count));
  EXPECT_EQ(1u, count);
}

TEST_F(LayerTest, ZeroLengthDataPhasesInBothDirections) {
  ComPtr<IPortableDevice> device = Open();
  // With nothing to read the READ_DATA step is skipped, but END_DATA_TRANSFER is still sent, and
  // the response code is there to be checked.
  Outcome read = RunRead(device.Get(), 0x90C7, {}, 1024);
  EXPECT_EQ(S_OK, read.hr);
  EXPECT_EQ(0u, read.announcedTotal);
  EXPECT_FALSE(read.readSent);
  EXPECT_TRUE(read.endSent);
  EXPECT_EQ(ptp::rc::OK, read.responseCode);

  Outcome write = RunWrite(device.Get(), 0x1016, {0xD10B}, {});
  EXPECT_EQ(S_OK, write.hr);
  // An empty write is still a data phase: the camera records one reception of zero bytes, not the
  // absence of one.
  ASSERT_EQ(1u, camera_->received.size());
  EXPECT_TRUE(camera_->received[0].empty());
}

TEST_F(LayerTest, WriteTransactionSendsTheBytesAtTheEnd) {
  ComPtr<IPortableDevice> device = Open();
  Outcome o = RunWrite(device.Get(), 0x1016, {0xD10B}, {0x01});
  ASSERT_EQ(S_OK, o.hr);
  EXPECT_EQ(std::vector<uint32_t>{0xD10B}, o.responseParams);
  ASSERT_EQ(1u, camera_->received.size());
  EXPECT_EQ(std::vector<uint8_t>{0x01}, camera_->received[0]);
}

TEST_F(LayerTest, WriteTakesNoMoreThanAnnouncedAndAShortWriteIsNotSent) {
  ComPtr<IPortableDevice> device = Open();
  // Four bytes are offered both times. With 2 announced, min(4, 2) = 2 are accepted, END succeeds
  // and the camera receives {1, 2}. With 6 announced, all 4 are accepted but 2 are still owed, so
  // END fails with kInvalidData and the camera receives nothing.
  for (ULONG announced : {2u, 6u}) {
    ComPtr<IPortableDeviceValues> p = Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE, 0x90EE, {1, 0});
    p->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, announced);
    ComPtr<IPortableDeviceValues> results;
    ASSERT_EQ(S_OK, Send(device.Get(), p.Get(), &results));
    std::u16string context = Context(results.Get());
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ComPtr<IPortableDeviceValues> write = WithContext(WPD_COMMAND_MTP_EXT_WRITE_DATA, context);
    write->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, 4);
    write->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, bytes, 4);
    // WRITE_DATA succeeds even when it takes less than it was offered. The caller learns of the
    // cut from the bytes-written value and from nothing else.
    ASSERT_EQ(S_OK, Send(device.Get(), write.Get(), &results));
    ULONG written = 0;
    results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, &written);
    EXPECT_EQ(std::min<ULONG>(4, announced), written);
    HRESULT end = Send(device.Get(), WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), nullptr);
    EXPECT_EQ(announced == 2 ? S_OK : kInvalidData, end) << announced;
  }
  ASSERT_EQ(1u, camera_->received.size()) << "only the complete write reached the camera";
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), camera_->received[0]);
}

TEST_F(LayerTest, ContextsBelongToOneTransaction) {
  ComPtr<IPortableDevice> device = Open();
  // A second connection to the same camera, used below to show that a context is tied to the
  // device object that issued it.
  ComPtr<IPortableDevice> other = Open();
  camera_->dataToSend = {1, 2, 3};
  ComPtr<IPortableDeviceValues> results;
  ASSERT_EQ(S_OK, Send(device.Get(), Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1008, {}).Get(),
                       &results));
  std::u16string read = Context(results.Get());

  // END_DATA_TRANSFER makes a good probe for a context because it needs nothing else to be well
  // formed.
  auto endWith = [&](IPortableDevice* d, const std::u16string& context) {
    return Send(d, WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), nullptr);
  };
  // A complete, well-formed write of zero bytes, so the direction of the context is the one thing
  // left to refuse.
  ComPtr<IPortableDeviceValues> write = WithContext(WPD_COMMAND_MTP_EXT_WRITE_DATA, read);
  write->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, 0);
  write->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, nullptr, 0);
  EXPECT_EQ(E_HANDLE, Send(device.Get(), write.Get(), nullptr)) << "a read context cannot write";
  EXPECT_EQ(E_HANDLE, endWith(device.Get(), u"{transfer-999999}")) << "unknown";
  EXPECT_EQ(E_HANDLE, endWith(other.Get(), read)) << "another connection's";
  // The refused attempts above must leave the transfer intact, so it can still be ended here.
  // Ending it uses up the context, and the same call then gives E_HANDLE.
  EXPECT_EQ(S_OK, endWith(device.Get(), read));
  EXPECT_EQ(E_HANDLE, endWith(device.Get(), read)) << "finished";

  // A new transaction gives up the unfinished one.
  ASSERT_EQ(S_OK, Send(device.Get(), Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1008, {}).Get(),
                       &results));
  std::u16string abandoned = Context(results.Get());
  EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x90C8).hr);
  EXPECT_EQ(E_HANDLE, endWith(device.Get(), abandoned));
  // A missing context is a malformed command and gives E_INVALIDARG, whereas a context that is
  // present but stale or foreign gives E_HANDLE.
  EXPECT_EQ(E_INVALIDARG, Send(device.Get(), Command(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER).Get(), nullptr))
      << "no context at all";
}

TEST_F(LayerTest, TransportFailuresAreCommandFailures) {
  ComPtr<IPortableDevice> device = Open();
  struct Case {
    TransportStatus status;
    HRESULT expected;
  };
  // Disconnected has to stay last. After it the layer fails transactions without asking the
  // camera, so the script for any later status would not run.
  for (Case c : {Case{TransportStatus::IoError, E_DEVICE_FAILURE}, Case{TransportStatus::ProtocolError, kInvalidData},
                 Case{TransportStatus::Cancelled, kCancelled}, Case{TransportStatus::Disconnected, kDeviceNotConnected}}) {
    camera_->script = [c](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink*, ptp::Response&) {
      return c.status;
    };
    EXPECT_EQ(c.expected, RunNoData(device.Get(), 0x90C8).hr);
    EXPECT_EQ(c.expected, RunRead(device.Get(), 0x1001, {}, 1024).hr);
  }
  // Disconnected marked the camera gone: later transactions fail at once.
  size_t reached = camera_->RequestCount();
  EXPECT_EQ(kDeviceNotConnected, RunNoData(device.Get(), 0x90C8).hr);
  EXPECT_EQ(kDeviceNotConnected, RunWrite(device.Get(), 0x1016, {1}, {1}).hr);
  EXPECT_EQ(reached, camera_->RequestCount());
}

// Cancel from another thread reaches the transport of the command in
// progress, which fails with its own result; the connection goes on. With
// nothing in progress it reaches the transport too, which does nothing.
TEST_F(LayerTest, CancelEndsTheCommandInProgressWithItsOwnResult) {
  ComPtr<IPortableDevice> device = Open();
  // A camera that answers a read only when its transport is cancelled.
  camera_->script = [this](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink* sink, ptp::Response&) {
    std::unique_lock<std::mutex> lock(camera_->mutex);
    // The wait gives up the mutex while blocked and tests the count before blocking, so a Cancel
    // that arrives early is not missed. If none comes within ten seconds, the script answers with
    // an empty read, and the test fails on its result instead of hanging.
    if (!camera_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return camera_->cancels > 0; })) {
      lock.unlock();
      sink->Begin(0);
      return TransportStatus::Ok;
    }
    return TransportStatus::Cancelled;
  };
  std::thread canceller([&] {
    {
      std::unique_lock<std::mutex> lock(camera_->mutex);
      // Waits until the camera has recorded the request, so that Cancel meets a transaction in
      // progress. The inner block then releases the mutex before Cancel is called, because the
      // script cannot wake from its wait without it.
      camera_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !camera_->requests.empty(); });
    }
    EXPECT_EQ(S_OK, device->Cancel());
  });
  const Outcome read = RunRead(device.Get(), 0x1009, {1}, 1u << 20);
  // Joined before the cancel count is read, since that read does not take the camera's mutex.
  canceller.join();
  EXPECT_EQ(kCancelled, read.hr);
  EXPECT_EQ(1, camera_->cancels);
  // The script has to go: the cancel count stays at one, so it would report the next transaction
  // as cancelled straight away.
  camera_->script = nullptr;
  EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x90C8, {1, 2}).hr);
  EXPECT_EQ(S_OK, device->Cancel());
  EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x90C8, {1, 2}).hr);
}

TEST_F(LayerTest, CancelBeforeOpenAndAfterCloseIsNotOpen) {
  ComPtr<IPortableDevice> device;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_PortableDevice, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDevice,
                                   device.OutVoid()));
  EXPECT_EQ(E_WPD_DEVICE_NOT_OPEN, device->Cancel());
  HRESULT hr = E_FAIL;
  device = OpenDevice("fake:1", &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(S_OK, device->Close());
  EXPECT_EQ(E_WPD_DEVICE_NOT_OPEN, device->Cancel());
  // Neither refused Cancel got as far as the camera's transport.
  EXPECT_EQ(0, camera_->cancels);
}

// Also when the caller says it would take more.
TEST_F(LayerTest, AReadLargerThanTheLayerHoldsIsRefused) {
  ComPtr<IPortableDevice> device = Open();
  camera_->script = [](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink* sink, ptp::Response& r) {
    // One byte over the layer's limit. A false return from Begin is how the layer refuses, and the
    // transport then ends the transaction as Refused. Had Begin accepted, the script would return
    // Ok and the expected E_OUTOFMEMORY would not appear.
    if (sink->Begin(kMaxDataPhaseBytes + 1)) return TransportStatus::Ok;  // would have sent it
    r.code = 0;
    return TransportStatus::Refused;
  };
  EXPECT_EQ(E_OUTOFMEMORY, RunRead(device.Get(), 0x1009, {1}, 0xFFFFFFFF).hr);
  EXPECT_EQ(E_OUTOFMEMORY, RunRead(device.Get(), 0x1009, {1}, 0xFFFFFFFF, 1ull << 40).hr);
}

// The most a read takes goes with its EXECUTE command: a data phase of
// exactly that many bytes is read; a longer one is refused when the camera
// announces it, before any memory is taken for it, and the connection goes on.
TEST_F(LayerTest, AReadIsRefusedWhenTheCameraAnnouncesMoreThanTheCallerTakes) {
  ComPtr<IPortableDevice> device = Open();
  constexpr uint32_t kCapacity = 256;
  struct Case {
    const char* what;
    size_t size;
    HRESULT expected;
  };
  for (const Case& c : {Case{"exactly the capacity", kCapacity, S_OK},
                        Case{"one byte more", kCapacity + 1, kInsufficientBuffer},
                        Case{"far more", 20u << 20, kInsufficientBuffer}}) {
    SCOPED_TRACE(c.what);
    camera_->dataToSend.assign(c.size, 0x5A);
    // The record of the largest block covers everything since the last reset, so it is cleared for
    // each case, just before the read.
    platform::ResetLargestTaskMemoryBlock();
    Outcome o = RunRead(device.Get(), 0x1008, {1}, kCapacity, kCapacity);
    // Even with 20 MiB announced, no task-memory block may exceed 256 bytes, which shows that the
    // refusal comes before the allocation. The figure covers all task memory used during the call,
    // so a long string value allocated on the way would trip it too.
    EXPECT_LE(platform::LargestTaskMemoryBlock(), kCapacity) << "no block larger than the read takes";
    EXPECT_EQ(c.expected, o.hr);
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(camera_->dataToSend, o.data);
      EXPECT_EQ(ptp::rc::OK, o.responseCode);
    }
    // A plain transaction after each case shows that a refused read leaves the connection usable.
    EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x90C8).hr);
  }
}

// A read lent the caller's buffer receives into it: the transport is offered
// room there, what it hands over piecewise lands there too, READ_DATA hands
// out only the count, and the lent capacity is the most the read takes.
TEST_F(LayerTest, AReadLentTheCallersBufferLandsInIt) {
  ComPtr<IPortableDevice> device = Open();
  std::vector<uint8_t*> offered;
  camera_->dataToSend = {1, 2, 3, 4, 5, 6};
  camera_->script = [&](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink* sink, ptp::Response& r) {
    const std::vector<uint8_t>& data = camera_->dataToSend;
    if (!sink->Begin(data.size())) return TransportStatus::Refused;
    // The first four bytes go through Space and Placed and the last two through Write, so one read
    // covers both routes. If no room is offered, placed stays 0 and all six are written.
    uint8_t* room = sink->Space(4);
    offered.push_back(room);
    size_t placed = 0;
    if (room != nullptr) {
      std::copy(data.begin(), data.begin() + 4, room);
      if (!sink->Placed(4)) return TransportStatus::Refused;
      placed = 4;
    }
    if (!sink->Write(data.data() + placed, data.size() - placed)) return TransportStatus::Refused;
    r.code = ptp::rc::OK;
    return TransportStatus::Ok;
  };
  struct Case {
    DWORD lent;
    HRESULT expected;
  };
  // Six bytes arrive. Lending 8 leaves room over, 6 fits exactly, and 5 is one short, so Begin
  // must refuse it.
  for (const Case& c : {Case{8, S_OK}, Case{6, S_OK}, Case{5, kInsufficientBuffer}}) {
    SCOPED_TRACE(c.lent);
    offered.clear();
    // The buffer is eight bytes long whatever is lent, and the 0xEE filling reveals stray writes.
    // With 6 lent, the last two bytes lie outside the lent part and must keep their value.
    std::vector<BYTE> buffer(8, 0xEE);
    ComPtr<IPortableDeviceValues> execute =
        Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1009, {1});
    // The set borrows this memory and does not copy it, so the buffer must outlive the read. It is
    // declared before the value sets for that reason.
    ASSERT_EQ(S_OK, LendBufferValue(execute.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, buffer.data(), c.lent));
    ComPtr<IPortableDeviceValues> results;
    ASSERT_EQ(c.expected, Send(device.Get(), execute.Get(), &results));
    if (FAILED(c.expected)) {
      EXPECT_EQ(std::vector<BYTE>(8, 0xEE), buffer) << "nothing of a refused read lands";
      continue;
    }
    // The room offered has to be the start of the caller's own buffer, not a block of the layer's
    // that is copied over later.
    EXPECT_EQ(std::vector<uint8_t*>{buffer.data()}, offered);
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}), buffer);
    ComPtr<IPortableDeviceValues> read = WithContext(WPD_COMMAND_MTP_EXT_READ_DATA, Context(results.Get()));
    read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, 6);
    ASSERT_EQ(S_OK, Send(device.Get(), read.Get(), &results));
    ULONG n = 0;
    EXPECT_EQ(S_OK, results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, &n));
    EXPECT_EQ(6u, n);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    // The bytes are already in the caller's buffer, so the results hold only the count. Code that
    // expects a buffer value after READ_DATA must allow for this.
    EXPECT_EQ(E_NOT_FOUND, results->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &bytes, &size));
    CoTaskMemFree(bytes);
  }
}

TEST_F(LayerTest, EventsReachEveryCallbackOnTheLayersThread) {
  ComPtr<IPortableDevice> device = Open();
  ComPtr<EventRecorder> first = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  ComPtr<EventRecorder> second = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), first.Get());
  Advise(device.Get(), second.Get());
  // The camera raises its event inside the transaction, on the caller's thread.
  camera_->script = [this](const ptp::Request&, ptp::DataPhase, const DataSource*, DataSink*, ptp::Response& r) {
    // Raised while SendCommand is still running on the test's thread. Calling the callbacks
    // directly from here would re-enter the caller in the middle of its own command.
    camera_->Raise({ptp::ec::ObjectAdded, {0x1234}});
    camera_->Raise({ptp::ec::DevicePropChanged, {0xD10B}});
    r.code = ptp::rc::OK;
    return TransportStatus::Ok;
  };
  EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x9207, {0xFFFFFFFF, 0}).hr);
  for (EventRecorder* r : {first.Get(), second.Get()}) {
    std::vector<EventRecorder::Received> got = r->WaitFor(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].eventId == WPD_EVENT_OBJECT_ADDED);
    EXPECT_EQ("fake:1", got[0].deviceId);
    // The list starts with the event code, followed by the event's parameters.
    EXPECT_EQ((std::vector<uint32_t>{ptp::ec::ObjectAdded, 0x1234}), got[0].ptpCodeAndParams);
    // ObjectAdded has an event id of its own, while DevicePropChanged arrives under the general
    // vendor-extended id.
    EXPECT_TRUE(got[1].eventId == WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS);
    EXPECT_NE(std::this_thread::get_id(), got[0].thread) << "never the thread that called SendCommand";
  }
}

TEST_F(LayerTest, UnadviseStopsDeliveryAndReleasesTheCallback) {
  ComPtr<IPortableDevice> device = Open();
  ComPtr<EventRecorder> gone = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  ComPtr<EventRecorder> stays = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  std::u16string cookie = Advise(device.Get(), gone.Get());
  Advise(device.Get(), stays.Get());
  // AddRef returns the new count, so subtracting one gives the count before the probe: one
  // reference for the test and one for the layer. The Release that follows undoes the probe.
  EXPECT_EQ(2u, gone->AddRef() - 1);  // the layer holds one reference
  gone->Release();
  ASSERT_EQ(S_OK, device->Unadvise(cookie.c_str()));
  // The layer's reference must be gone by the time Unadvise returns, not at some later point on
  // the delivery thread.
  EXPECT_EQ(1u, gone->AddRef() - 1);
  gone->Release();
  EXPECT_EQ(E_INVALIDARG, device->Unadvise(cookie.c_str()));
  camera_->Raise({ptp::ec::ObjectAdded, {1}});
  camera_->Raise({ptp::ec::ObjectAdded, {2}});
  ASSERT_EQ(2u, stays->WaitFor(2).size());  // delivered in order: `gone` would have had them before
  EXPECT_TRUE(gone->Snapshot().empty());
}

TEST_F(LayerTest, RemovalIsTheLastEventAndLaterTransactionsFailAtOnce) {
  ComPtr<IPortableDevice> device = Open();
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), recorder.Get());
  EXPECT_EQ(S_OK, RunNoData(device.Get(), 0x90C8).hr);  // between transactions ...
  camera_->Remove();
  // Waiting for the event makes sure the layer has dealt with the removal before the next
  // transactions are tried.
  EventRecorder::Received removed = recorder->WaitForEvent(WPD_EVENT_DEVICE_REMOVED);
  EXPECT_TRUE(removed.eventId == WPD_EVENT_DEVICE_REMOVED);
  EXPECT_EQ("fake:1", removed.deviceId);
  EXPECT_NE(std::this_thread::get_id(), removed.thread);
  EXPECT_EQ(kDeviceNotConnected, RunNoData(device.Get(), 0x90C8).hr);
  EXPECT_EQ(kDeviceNotConnected, RunRead(device.Get(), 0x1001, {}, 1024).hr);
  EXPECT_EQ(1u, camera_->RequestCount()) << "nothing reached the camera after its removal";
  LPWSTR id = nullptr;
  // The device object remains open after the camera is gone and can still give its id.
  EXPECT_EQ(S_OK, device->GetPnPDeviceID(&id));
  CoTaskMemFree(id);
}

TEST_F(LayerTest, RemovalDuringAReadFailsTheTransfer) {
  ComPtr<IPortableDevice> device = Open();
  camera_->dataToSend = {1, 2, 3, 4};
  ComPtr<IPortableDeviceValues> results;
  ASSERT_EQ(S_OK, Send(device.Get(), Execute(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ, 0x1009, {1}).Get(),
                       &results));
  std::u16string context = Context(results.Get());
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  Advise(device.Get(), recorder.Get());
  camera_->Remove();
  recorder->WaitForEvent(WPD_EVENT_DEVICE_REMOVED);
  ComPtr<IPortableDeviceValues> read = WithContext(WPD_COMMAND_MTP_EXT_READ_DATA, context);
  read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, 4);
  EXPECT_EQ(kDeviceNotConnected, Send(device.Get(), read.Get(), nullptr));
  // The unfinished transfer reports the lost device, not E_HANDLE, so the caller learns the real
  // reason from either command.
  EXPECT_EQ(kDeviceNotConnected,
            Send(device.Get(), WithContext(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, context).Get(), nullptr));
}

TEST_F(LayerTest, ReleasingTheLastReferenceClosesTheDevice) {
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  ComPtr<IPortableDeviceProperties> properties;
  {
    ComPtr<IPortableDevice> device = Open();
    Advise(device.Get(), recorder.Get());
    ComPtr<IPortableDeviceContent> content;
    ASSERT_EQ(S_OK, device->Content(content.Out()));
    ASSERT_EQ(S_OK, content->Properties(properties.Out()));
  }
  // The device and content pointers went out of scope with the block. The properties object alone
  // keeps the connection open, so a caller that holds one delays the close.
  EXPECT_EQ(0, camera_->closes) << "the properties object still holds the device";
  properties.Reset();
  // The close happens within the last Release, so it can be checked right away without waiting.
  EXPECT_EQ(1, camera_->closes);
  EXPECT_EQ(1u, recorder->AddRef() - 1) << "the layer let go of the callback";
  recorder->Release();
}

TEST_F(LayerTest, ACallbackMayUnadviseAndCloseFromInsideOnEvent) {
  ComPtr<IPortableDevice> device = Open();
  ComPtr<EventRecorder> recorder = ComPtr<EventRecorder>::Adopt(new EventRecorder);
  std::u16string cookie = Advise(device.Get(), recorder.Get());
  // A plain pointer is captured on purpose. The device holds the recorder, so an owning pointer
  // inside the recorder's onEvent would form a cycle that keeps both alive unless the callback is
  // unadvised.
  IPortableDevice* raw = device.Get();
  recorder->onEvent = [raw, cookie](const EventRecorder::Received&) {
    EXPECT_EQ(S_OK, raw->Unadvise(cookie.c_str()));
    EXPECT_EQ(S_OK, raw->Close());
  };
  camera_->Raise({ptp::ec::ObjectAdded, {1}});
  ASSERT_EQ(1u, recorder->WaitFor(1).size());
  device.Reset();  // must not wait for the delivery thread that closed it
  // Close inside the callback and the final Release both end the connection, yet the camera must
  // see a single close.
  EXPECT_EQ(1, camera_->closes);
}

TEST(TransportStatusText, EveryStatusHasItsOwnName) {
  // The list is kept by hand, so a new status has to be added here to be covered.
  const TransportStatus all[] = {TransportStatus::Ok,      TransportStatus::Disconnected,
                                 TransportStatus::IoError, TransportStatus::ProtocolError,
                                 TransportStatus::Refused, TransportStatus::NotOpen,
                                 TransportStatus::Cancelled};
  std::set<std::string> names;
  for (TransportStatus s : all) names.insert(ToString(s));
  // The set drops duplicates, so two statuses sharing a name would make it smaller than the array.
  EXPECT_EQ(std::size(all), names.size());
  EXPECT_EQ(0u, names.count("unknown"));
}

TEST(DeviceArrival, ListenersHearEveryArrival) {
  std::mutex m;
  std::vector<std::string> heard;
  // The listener refers to the local mutex and vector, so it has to be removed before they go out
  // of scope.
  int token = AddDeviceArrivalListener([&](const std::string& id) {
    std::lock_guard<std::mutex> guard(m);
    heard.push_back(id);
  });
  NotifyDeviceArrival("fake:7");
  RemoveDeviceArrivalListener(token);
  NotifyDeviceArrival("fake:8");
  // Read without the mutex and without waiting, so the test counts on NotifyDeviceArrival having
  // called its listeners by the time it returns.
  EXPECT_EQ(std::vector<std::string>{"fake:7"}, heard);
}

}  // namespace
}  // namespace lumacord::transport::testing
