// The three execution operations, the response parameters, readiness and the
// busy wait: against a scripted portable device (to see every command a
// transaction sends) and against the simulated camera through the real layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "ScriptedDevice.h"
#include "platform/TaskMemory.h"
#include "sim/server/PtpIpServer.h"
#include "transport/PortableDeviceApi.h"
#include "transport/PortableDeviceValues.h"
#include "transport/TransportBackend.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::test {
namespace {

using platform::ComPtr;

// Scripts and expected command sequences tell commands apart by pid alone.
constexpr DWORD kExecNoData = WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE.pid;
constexpr DWORD kExecRead = WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ.pid;
constexpr DWORD kExecWrite = WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE.pid;
constexpr DWORD kRead = WPD_COMMAND_MTP_EXT_READ_DATA.pid;
constexpr DWORD kWrite = WPD_COMMAND_MTP_EXT_WRITE_DATA.pid;
constexpr DWORD kEnd = WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER.pid;

// Fills a result set the way a finished transaction does. The parameter collection is stored even
// when it is empty, so a response without parameters carries a collection of no elements and not a
// missing value.
void SetResponse(IPortableDeviceValues* results, WORD code, const std::vector<DWORD>& params = {}) {
  results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, code);
  ComPtr<IPortableDevicePropVariantCollection> collection;
  CoCreateInstance(CLSID_PortableDevicePropVariantCollection, nullptr, CLSCTX_INPROC_SERVER,
                   IID_IPortableDevicePropVariantCollection, collection.OutVoid());
  for (DWORD p : params) {
    PROPVARIANT v;
    InitPropVariantFromUInt32(p, &v);
    collection->Add(&v);
    PropVariantClear(&v);
  }
  results->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS, collection.Get());
}

// A camera-to-host transaction that announces `total` bytes and answers `code`.
ScriptedDevice::Script ReadScript(ULONG total, WORD code = 0x2001) {
  // Captures by value, because the script is called long after this function has returned.
  return [=](DWORD id, IPortableDeviceValues*, IPortableDeviceValues* results) {
    if (id == kExecRead) {
      results->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, u"ctx");
      results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, total);
    } else if (id == kRead) {
      std::vector<BYTE> data(total);
      // Byte i holds i + 1, so a 16-byte read begins with 1 and ends with 16, and a test can check
      // both ends of the copy.
      std::iota(data.begin(), data.end(), BYTE{1});
      results->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, data.data(), total);
    } else if (id == kEnd) {
      SetResponse(results, code);
    }
  };
}

class PtpExecutionTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    m_device = StartDevice("scripted");
  }
  // Puts a scripted device in place of the connection (on the device thread)
  // and runs fn there; the device is taken out again afterwards.
  void WithScript(ScriptedDevice::Script script, const std::function<void(ScriptedDevice&)>& fn) {
    auto* fake = new ScriptedDevice(std::move(script));
    // The lambda uses fn and fake from this stack frame, and the release below comes straight
    // after, so the call has to return only once the lambda has run.
    m_device->RunOnDeviceThread([&] {
      m_device->m_pDevice = fake;
      // A failed ASSERT inside fn leaves only fn, so the lines that take the device out still run.
      fn(*fake);
      m_device->m_pDevice = nullptr;
      // Parameters left by one script would otherwise still be stored when the next one starts.
      m_device->ClearResponseParameters();
    });
    fake->Release();
  }
  TestDevice* m_device = nullptr;
};

// The announced size equals the capacity, the largest read that may succeed. One read command
// fetches all of it, and the response code arrives with the end command.
TEST_F(PtpExecutionTest, CameraToHostWithinCapacityReadsOnceAndEnds) {
  WithScript(ReadScript(16), [&](ScriptedDevice& fake) {
    BYTE buffer[16] = {};
    // Starts at a count the transaction cannot give, so a count that was never written would show.
    UINT received = 99;
    WORD code = 0;
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(0x1004, nullptr, 0, buffer, sizeof buffer, &received, &code));
    EXPECT_EQ(received, 16u);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[15], 16);
    EXPECT_EQ(fake.commands, (std::vector<DWORD>{kExecRead, kRead, kEnd}));
  });
}

// The layer is told the most the read takes, so that it can refuse a longer
// data phase before taking any of it in.
TEST_F(PtpExecutionTest, CameraToHostTellsTheLayerItsCapacity) {
  std::vector<ULONGLONG> told;
  ScriptedDevice::Script read = ReadScript(16);
  auto script = [&](DWORD id, IPortableDeviceValues* params, IPortableDeviceValues* results) {
    ULONGLONG most = 0;
    // The limit is looked for only in the command that opens the transaction, as that is the last
    // moment before the data phase begins.
    if (id == kExecRead && SUCCEEDED(params->GetUnsignedLargeIntegerValue(
                               WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE, &most))) {
      told.push_back(most);
    }
    read(id, params, results);
  };
  WithScript(script, [&](ScriptedDevice&) {
    BYTE buffer[0x40] = {};
    UINT received = 0;
    WORD code = 0;
    // The buffer has 64 bytes but 20 are passed as its capacity, so the layer has to be told the
    // argument. The second call passes the full size and the list becomes 20, 64.
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(0x1008, nullptr, 0, buffer, 20, &received, &code));
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(0x1008, nullptr, 0, buffer, sizeof buffer, &received, &code));
    EXPECT_EQ(received, 16u);
  });
  EXPECT_EQ(told, (std::vector<ULONGLONG>{20, 0x40}));
}

// The caller's buffer goes to the layer with the read: from a layer that
// received the data phase into it, the count is taken and the bytes stay
// where they landed.
TEST_F(PtpExecutionTest, CameraToHostLendsTheCallersBufferAndTakesTheBytesWhereTheyLanded) {
  BYTE* lentTo = nullptr;
  DWORD lentRoom = 0;
  auto script = [&](DWORD id, IPortableDeviceValues* params, IPortableDeviceValues* results) {
    if (id == kExecRead) {
      if (SUCCEEDED(transport::LentBufferValue(params, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &lentTo, &lentRoom))) {
        // Writes while the opening command is still being handled, before any read command, as a
        // layer that receives straight into the caller's memory would.
        std::fill_n(lentTo, std::min<DWORD>(lentRoom, 6), BYTE{0x42});
      }
      results->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, u"ctx");
      results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, 6);
    } else if (id == kRead) {
      // This reply carries a count and no data, so the execution has to accept the count alone and
      // must not expect a buffer to copy from.
      results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, 6);
    } else if (id == kEnd) {
      SetResponse(results, 0x2001);
    }
  };
  WithScript(script, [&](ScriptedDevice& fake) {
    BYTE buffer[8] = {};
    UINT received = 0;
    WORD code = 0;
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(0x1009, nullptr, 0, buffer, sizeof buffer, &received, &code));
    // The same address, not merely equal contents, proves that the caller's own memory was lent.
    EXPECT_EQ(lentTo, buffer);
    EXPECT_EQ(lentRoom, sizeof buffer);
    EXPECT_EQ(received, 6u);
    // Six bytes landed; the last two keep their zeros because nothing may be written past the
    // count.
    EXPECT_EQ((std::vector<BYTE>{0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0, 0}), std::vector<BYTE>(buffer, buffer + 8));
    EXPECT_EQ(fake.commands, (std::vector<DWORD>{kExecRead, kRead, kEnd}));
  });
}

TEST_F(PtpExecutionTest, CameraToHostOneByteOverCapacityFailsBeforeReading) {
  WithScript(ReadScript(17), [&](ScriptedDevice& fake) {
    // The array has one byte more than the capacity passed below, so a 17-byte copy would still
    // land inside it and show as changed contents.
    BYTE buffer[17];
    std::memset(buffer, 0xEE, sizeof buffer);
    UINT received = 99;
    WORD code = 0x1234;
    EXPECT_FALSE(m_device->ExecutePtpCommandInData(0x1004, nullptr, 0, buffer, 16, &received, &code));
    // The count is set to zero on failure while the response code keeps its old value: callers can
    // rely on the count but must not read the code as an answer.
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(code, 0x1234);  // no response was read
    EXPECT_EQ(buffer[0], 0xEE);
    // The announced 17 bytes are compared with the capacity of 16 right after the opening command,
    // so neither a read nor an end follows.
    EXPECT_EQ(fake.commands, (std::vector<DWORD>{kExecRead}));
  });
}

TEST_F(PtpExecutionTest, CameraToHostOfZeroBytesSendsNoReadButEnds) {
  WithScript(ReadScript(0), [&](ScriptedDevice& fake) {
    BYTE buffer[4] = {};
    UINT received = 99;
    WORD code = 0;
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(0x1015, nullptr, 0, buffer, sizeof buffer, &received, &code));
    EXPECT_EQ(received, 0u);
    // With nothing announced there is nothing to read, but the end command still has to be sent,
    // since it brings the response.
    EXPECT_EQ(fake.commands, (std::vector<DWORD>{kExecRead, kEnd}));
  });
}

TEST_F(PtpExecutionTest, ResponseOtherThanOkFailsButDeliversTheCode) {
  // The script hands over all four bytes and refuses only at the end. The copy into the caller's
  // buffer therefore has to wait for the response code, and the count goes back to 0.
  WithScript(ReadScript(4, 0x200D), [&](ScriptedDevice&) {
    BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    UINT received = 99;
    WORD code = 0;
    EXPECT_FALSE(m_device->ExecutePtpCommandInData(0x1008, nullptr, 0, buffer, sizeof buffer, &received, &code));
    EXPECT_EQ(code, 0x200D);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(buffer[0], 0xEE);  // data of a failed transaction is not handed out
  });
}

// An answer other than OK with response parameters: the camera-to-host
// execution reads them before it looks at the code and keeps them; the other
// two read them only for an OK answer.
TEST_F(PtpExecutionTest, OnlyTheCameraToHostExecutionKeepsTheParametersOfAFailedAnswer) {
  // One script serves all three executions. Those with a data phase get a context; the read
  // announces 0 bytes and goes straight to its end; the write reports its single byte as taken.
  // Without a data phase the response comes with the first command.
  auto script = [](DWORD id, IPortableDeviceValues*, IPortableDeviceValues* results) {
    if (id == kExecRead || id == kExecWrite) results->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, u"ctx");
    if (id == kExecRead) results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, 0);
    if (id == kWrite) results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, 1);
    if (id == kExecNoData || id == kEnd) SetResponse(results, 0x2002, {5, 6});
  };
  struct Case {
    const char* what;
    std::function<BOOL(WORD*)> run;
    bool kept;
  };
  const Case cases[] = {
      {"no data", [&](WORD* code) { return m_device->ExecutePtpCommandNoData(0x100B, nullptr, 0, code); }, false},
      {"camera to host",
       [&](WORD* code) {
         BYTE buffer[4];
         UINT received = 0;
         return m_device->ExecutePtpCommandInData(0x1015, nullptr, 0, buffer, sizeof buffer, &received, code);
       },
       true},
      {"host to camera",
       [&](WORD* code) {
         const BYTE data = 1;
         return m_device->ExecutePtpCommandOutData(0x1016, nullptr, 0, &data, 1, nullptr, 0, code);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own scripted device, and the stored parameters are cleared between cases,
    // so whatever is found here comes from this run.
    WithScript(script, [&](ScriptedDevice&) {
      WORD code = 0;
      EXPECT_FALSE(c.run(&code));
      EXPECT_EQ(code, 0x2002);
      if (c.kept) {
        // ASSERT and not EXPECT, because the next line reads two elements from the stored array.
        ASSERT_EQ(m_device->m_nResponseParamCount, 2);
        EXPECT_EQ(std::vector<DWORD>(m_device->m_pResponseParams, m_device->m_pResponseParams + 2),
                  (std::vector<DWORD>{5, 6}));
      } else {
        EXPECT_EQ(m_device->m_pResponseParams, nullptr);
        EXPECT_EQ(m_device->m_nResponseParamCount, 0);
      }
    });
  }
}

TEST_F(PtpExecutionTest, HostToCameraWithShortWriteFailsWithoutEndingTheTransfer) {
  auto script = [](DWORD id, IPortableDeviceValues*, IPortableDeviceValues* results) {
    if (id == kExecWrite) results->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, u"ctx");
    // Reports three of the four bytes as taken, which the execution has to treat as a failure and
    // not as a cue to send the rest.
    if (id == kWrite) results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, 3);
    if (id == kEnd) SetResponse(results, 0x2001);
  };
  WithScript(script, [&](ScriptedDevice& fake) {
    const BYTE data[4] = {1, 2, 3, 4};
    WORD code = 0x1234;
    EXPECT_FALSE(m_device->ExecutePtpCommandOutData(0x1016, nullptr, 0, data, 4, nullptr, 0, &code));
    EXPECT_EQ(code, 0x1234);
    // There is no second write and no end command. Without the end no response arrives, which is
    // why the code above is unchanged.
    EXPECT_EQ(fake.commands, (std::vector<DWORD>{kExecWrite, kWrite}));
  });
}

TEST_F(PtpExecutionTest, ParametersGoInOrderAndResponseParametersAreKeptUntilTheNextTransaction) {
  std::vector<DWORD> sentParams;
  bool collectionPresent = false;
  int call = 0;
  auto script = [&](DWORD, IPortableDeviceValues* params, IPortableDeviceValues* results) {
    ComPtr<IPortableDevicePropVariantCollection> collection;
    // Records whether the collection was there at all, since a missing one and an empty one both
    // give no parameters.
    collectionPresent = SUCCEEDED(params->GetIPortableDevicePropVariantCollectionValue(
        WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, collection.Out()));
    // Cleared on each command, so the checks see only what the latest one carried.
    sentParams.clear();
    DWORD n = 0;
    if (collection) collection->GetCount(&n);
    for (DWORD i = 0; i < n; ++i) {
      PROPVARIANT v;
      collection->GetAt(i, &v);
      EXPECT_EQ(v.vt, VT_UI4);
      sentParams.push_back(v.ulVal);
      PropVariantClear(&v);
    }
    // Only the first call answers with parameters, so the second shows whether the stored ones are
    // dropped.
    SetResponse(results, 0x2001, ++call == 1 ? std::vector<DWORD>{7, 8, 9} : std::vector<DWORD>{});
  };
  WithScript(script, [&](ScriptedDevice&) {
    // The extremes 0xFFFFFFFF and 0 have to travel as ordinary values: a zero must not be left out
    // or end the list.
    UINT params[3] = {0xFFFFFFFF, 0, 42};
    WORD code = 0;
    EXPECT_TRUE(m_device->ExecutePtpCommandNoData(0x9207, params, 3, &code));
    EXPECT_EQ(sentParams, (std::vector<DWORD>{0xFFFFFFFF, 0, 42}));
    ASSERT_EQ(m_device->m_nResponseParamCount, 3);
    EXPECT_EQ(m_device->m_pResponseParams[2], 9u);

    // No parameters: an empty collection is still sent; an OK response
    // without parameters leaves none stored.
    EXPECT_TRUE(m_device->ExecutePtpCommandNoData(0x90C8, nullptr, 0, &code));
    EXPECT_TRUE(collectionPresent);
    EXPECT_TRUE(sentParams.empty());
    EXPECT_EQ(m_device->m_pResponseParams, nullptr);
    EXPECT_EQ(m_device->m_nResponseParamCount, 0);
  });
}

TEST_F(PtpExecutionTest, FailureInTheResultSetFailsAndLeavesTheCodeUnwritten) {
  auto script = [](DWORD, IPortableDeviceValues*, IPortableDeviceValues* results) {
    // The results hold a failure and an OK response code at once. The failure has to win, and the
    // code beside it must not reach the caller.
    results->SetErrorValue(WPD_PROPERTY_COMMON_HRESULT, E_FAIL);
    SetResponse(results, 0x2001);
  };
  WithScript(script, [&](ScriptedDevice&) {
    WORD code = 0x1234;
    EXPECT_FALSE(m_device->ExecutePtpCommandNoData(0x90C8, nullptr, 0, &code));
    EXPECT_EQ(code, 0x1234);
  });
}

TEST_F(PtpExecutionTest, WithoutAnOpenDeviceEveryExecutionFailsAndClearsStoredParameters) {
  m_device->RunOnDeviceThread([&] {
    // Planted as if an earlier transaction had left them. The array passes to the device and the
    // test does not free it.
    m_device->m_pResponseParams = new DWORD[2]{1, 2};
    m_device->m_nResponseParamCount = 2;
    WORD code = 0x1234;
    UINT received = 7;
    BYTE buffer[4];
    // No device is in place, so no command can be sent, yet the old parameters have to go: a
    // caller must not take them for the answer to this call.
    EXPECT_FALSE(m_device->ExecutePtpCommandNoData(0x90C8, nullptr, 0, &code));
    EXPECT_EQ(m_device->m_pResponseParams, nullptr);
    EXPECT_EQ(m_device->m_nResponseParamCount, 0);
    EXPECT_FALSE(m_device->ExecutePtpCommandInData(0x1004, nullptr, 0, buffer, 4, &received, &code));
    EXPECT_EQ(received, 0u);
    EXPECT_FALSE(m_device->ExecutePtpCommandOutData(0x1016, nullptr, 0, buffer, 4, nullptr, 0, &code));
    EXPECT_EQ(code, 0x1234);
    // The wait cannot ask for readiness without a device, and that counts as failure, not as a
    // camera that is no longer busy.
    EXPECT_FALSE(m_device->WaitForDeviceBusy());
  });
}

// Readiness goes by the camera's answer: OK and DeviceBusy are passed on,
// any other code fails like a failed transaction and leaves the caller's code
// alone. The busy wait fails with it, at the first answer or after a busy one.
TEST_F(PtpExecutionTest, DeviceReadyPassesOnOnlyOkAndBusy) {
  constexpr WORD kTransportFailure = 0;  // the transaction fails before any response
  constexpr WORD kBusy = 0x2019;
  struct Case {
    const char* what;
    WORD answer;
    BOOL ready;
  };
  const Case cases[] = {
      {"OK", 0x2001, TRUE},
      {"DeviceBusy", kBusy, TRUE},
      {"GeneralError", 0x2002, FALSE},
      {"a transport failure", kTransportFailure, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WORD> answers;  // in turn, the last one repeating
    size_t asked = 0;
    auto script = [&](DWORD, IPortableDeviceValues*, IPortableDeviceValues* results) {
      // For busy, OK the calls get busy, OK, OK and so on. The list must not be empty, because
      // size() - 1 would then wrap round and the index would run past the end.
      const WORD answer = answers[std::min(asked++, answers.size() - 1)];
      if (answer == kTransportFailure) {
        results->SetErrorValue(WPD_PROPERTY_COMMON_HRESULT, E_FAIL);
      } else {
        SetResponse(results, answer);
      }
    };
    // The script refers to this list and to the counter, so both can be refilled between rounds
    // without building a new script.
    answers = {c.answer};
    WithScript(script, [&](ScriptedDevice&) {
      WORD code = 0x1234;
      EXPECT_EQ(m_device->DeviceReady(&code), c.ready);
      // A code that is passed on replaces the 0x1234; any other answer leaves it in place.
      EXPECT_EQ(code, c.ready ? c.answer : 0x1234);
    });
    if (c.answer == kBusy) continue;  // a camera busy for good: BusyWaitGivesUpAtItsLimit
    // The final answer comes once at the first poll and once after a busy one, so the wait is
    // tested both before and after it has begun to loop.
    for (const std::vector<WORD>& sequence : {std::vector<WORD>{c.answer}, std::vector<WORD>{kBusy, c.answer}}) {
      answers = sequence;
      // The readiness check above has already moved the counter on; without this reset the first
      // answer of a two-step sequence would be skipped.
      asked = 0;
      WithScript(script, [&](ScriptedDevice& fake) {
        EXPECT_EQ(m_device->WaitForDeviceBusy(), c.answer == 0x2001 ? TRUE : FALSE);
        EXPECT_EQ(fake.commands.size(), sequence.size());  // no readiness asked after the answer
      });
    }
  }
}

// Against the simulated camera, through the portable-device layer.
class SimExecutionTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    m_camera = PlugCamera();
    m_device = StartDevice(m_deviceId);
    ConnectDevice(m_device);
    // Connecting may send operations of its own. Clearing the trace afterwards makes Count see
    // only what the test causes.
    m_camera->ClearTrace();
  }
  size_t Count(uint16_t code) {
    auto codes = m_camera->TraceCodes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
  // Counts the sleeps of exactly this length, so pauses of other lengths do not disturb the
  // result.
  size_t SleepsOf(DWORD ms) {
    auto sleeps = SleepsRequested();
    return static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), ms));
  }
  std::shared_ptr<sim::Camera> m_camera;
  TestDevice* m_device = nullptr;
};

TEST_F(SimExecutionTest, BusyThreeTimesThenReadyTakesFourPollsAndThreePauses) {
  // Three busy answers and then OK make four polls. A pause follows each busy answer but not the
  // OK, hence three pauses.
  m_camera->ForceBusy(3);
  m_device->RunOnDeviceThread([&] { EXPECT_TRUE(m_device->WaitForDeviceBusy()); });
  EXPECT_EQ(Count(ptp::PTP_OC_DEVICE_READY), 4u);
  EXPECT_EQ(SleepsOf(CAMERA_BUSY_POLL_PAUSE_MS), 3u);
}

TEST_F(SimExecutionTest, ReadinessFailingAtTheTransportEndsTheWaitWithoutPause) {
  m_camera->FailTransport(ptp::PTP_OC_DEVICE_READY);
  m_device->RunOnDeviceThread([&] {
    WORD code = 0x1234;
    EXPECT_FALSE(m_device->DeviceReady(&code));
    EXPECT_EQ(code, 0x1234);
  });
  // Armed afresh for the busy wait, so that its first poll meets a failure too.
  m_camera->FailTransport(ptp::PTP_OC_DEVICE_READY);
  m_device->RunOnDeviceThread([&] { EXPECT_FALSE(m_device->WaitForDeviceBusy()); });
  // A pause belongs only to a busy answer; a failed poll has to end the wait at once.
  EXPECT_EQ(SleepsOf(CAMERA_BUSY_POLL_PAUSE_MS), 0u);
}

TEST_F(SimExecutionTest, BusyWaitGivesUpAtItsLimit) {
  // Far more busy answers than the wait has polls for, so only its own limit can end it.
  m_camera->ForceBusy(1000000);
  m_device->RunOnDeviceThread([&] { EXPECT_FALSE(m_device->WaitForDeviceBusy()); });
  // The limit shows in the number of pauses asked for, which is the limit divided by the length of
  // one pause.
  EXPECT_EQ(SleepsOf(CAMERA_BUSY_POLL_PAUSE_MS), CAMERA_BUSY_WAIT_LIMIT_MS / CAMERA_BUSY_POLL_PAUSE_MS);
}

TEST_F(SimExecutionTest, DeviceReadyReportsBusyAsSuccessWithTheCode) {
  m_camera->ForceBusy(1);
  m_device->RunOnDeviceThread([&] {
    WORD code = 0;
    // Success here means only that the camera answered. A caller that needs a ready camera has to
    // look at the code as well: the first call gives busy, the second OK, both with TRUE.
    EXPECT_TRUE(m_device->DeviceReady(&code));
    EXPECT_EQ(code, 0x2019);
    EXPECT_TRUE(m_device->DeviceReady(&code));
    EXPECT_EQ(code, 0x2001);
  });
}

TEST_F(SimExecutionTest, CapacityEqualToTheDataSucceedsAndOneLessFails) {
  // Two cards: a count and two storage IDs, 12 bytes.
  m_device->RunOnDeviceThread([&] {
    // One byte longer than the data, so that the last byte can show a write past the capacity.
    BYTE buffer[13];
    std::memset(buffer, 0xEE, sizeof buffer);
    UINT received = 0;
    WORD code = 0;
    // The count and two IDs of four bytes each make 12, so 11 is the nearest capacity that has to
    // fail. The buffer stays untouched, and the next call on the same connection succeeds.
    EXPECT_FALSE(m_device->ExecutePtpCommandInData(ptp::oc::GetStorageIDs, nullptr, 0, buffer, 11, &received, &code));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(ptp::oc::GetStorageIDs, nullptr, 0, buffer, 12, &received, &code));
    EXPECT_EQ(received, 12u);
    EXPECT_EQ(buffer[0], 2);      // count
    EXPECT_EQ(buffer[12], 0xEE);  // nothing past the capacity
  });
}

TEST_F(SimExecutionTest, EmptyDataPhaseSucceedsWithNothingReceived) {
  // The camera still answers with a data phase, but one without bytes. That is a success with a
  // count of 0 and must not be confused with a failed read.
  m_camera->OverrideData(ptp::oc::GetDevicePropValue, {});
  m_device->RunOnDeviceThread([&] {
    BYTE buffer[512] = {};
    UINT received = 99;
    WORD code = 0;
    UINT prop = ptp::PTP_DPC_IMAGE_COMMENT;
    EXPECT_TRUE(m_device->ExecutePtpCommandInData(ptp::oc::GetDevicePropValue, &prop, 1, buffer, sizeof buffer,
                                                  &received, &code));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(code, 0x2001);
  });
}

TEST_F(SimExecutionTest, HostToCameraDataReachesTheCamera) {
  m_device->RunOnDeviceThread([&] {
    UINT prop = ptp::PTP_DPC_RECORDING_MEDIA;
    // One byte is the width this property takes; the two bytes sent further down are refused.
    const BYTE one = 1;
    WORD code = 0;
    EXPECT_TRUE(m_device->ExecutePtpCommandOutData(ptp::oc::SetDevicePropValue, &prop, 1, &one, 1, nullptr, 0, &code));
    EXPECT_EQ(code, 0x2001);
    // A value of the wrong width is refused by the camera.
    const BYTE two[2] = {0, 0};
    EXPECT_FALSE(m_device->ExecutePtpCommandOutData(ptp::oc::SetDevicePropValue, &prop, 1, two, 2, nullptr, 0, &code));
    EXPECT_NE(code, 0x2001);
  });
  // Read from the camera itself, not through the device: the first write arrived and the refused
  // one changed nothing.
  EXPECT_EQ(m_camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
}

TEST_F(SimExecutionTest, WriteProtectedAnswerFailsWithItsCode) {
  sim::ObjectSpec spec;
  spec.writeProtected = true;
  const uint32_t handle = m_camera->AddObject(spec);
  ASSERT_NE(handle, 0u);
  m_device->RunOnDeviceThread([&] {
    UINT param = handle;
    WORD code = 0;
    // The camera did answer, so its code is delivered although the execution fails. That is how a
    // caller can tell a refusal from a transport failure, where the code keeps its old value.
    EXPECT_FALSE(m_device->ExecutePtpCommandNoData(ptp::oc::DeleteObject, &param, 1, &code));
    EXPECT_EQ(code, 0x200D);
  });
}

TEST_F(SimExecutionTest, TransportFailureFailsTheTransactionWithoutACode) {
  m_camera->FailTransport(ptp::oc::GetStorageIDs);
  m_device->RunOnDeviceThread([&] {
    BYTE buffer[16];
    UINT received = 99;
    WORD code = 0x1234;
    EXPECT_FALSE(m_device->ExecutePtpCommandInData(ptp::oc::GetStorageIDs, nullptr, 0, buffer, 16, &received, &code));
    EXPECT_EQ(code, 0x1234);
    // The count is reset even when no response arrives, unlike the code.
    EXPECT_EQ(received, 0u);
  });
}

// A device connected to a simulated camera over the link the parameter
// names: in process ("sim") or through the simulator's PTP/IP server.
class LinkedDeviceTest : public DeviceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    m_camera = sim::Camera::Create("VARKO P5313");
    std::string id;
    if (GetParam() == "sim") {
      id = sim::Bus::Instance().Plug(m_camera);
    } else {
      sim::PtpIpServerOptions options;
      // Port 0 lets the system pick a free port, so parallel test runs do not collide. The address
      // is therefore asked of the server after it has started.
      options.port = 0;
      m_server = std::make_unique<sim::PtpIpServer>(m_camera, options);
      // A failure here leaves SetUp early without a backend, and TearDown still runs, which is why
      // it checks these pointers before use.
      ASSERT_TRUE(m_server->Start());
      m_backend = std::make_shared<transport::PtpIpBackend>();
      id = m_backend->AddCamera(m_server->Address());
      m_backend->Refresh();
      // Registered before the device is started with the camera's id, which belongs to this
      // backend.
      transport::RegisterTransportBackend(m_backend);
    }
    m_device = StartDevice(id);
    ConnectDevice(m_device);
  }
  // Takes things down in the reverse order of use: first the devices, then the backend they
  // connect through, then the server it talks to. The loop ends only because StopDevice removes
  // the device from m_devices.
  void TearDown() override {
    while (!m_devices.empty()) StopDevice(m_devices.back());
    if (m_backend) transport::UnregisterTransportBackend(m_backend.get());
    m_backend.reset();
    if (m_server) m_server->Stop();
    DeviceTest::TearDown();
  }

  std::shared_ptr<sim::Camera> m_camera;
  std::unique_ptr<sim::PtpIpServer> m_server;
  std::shared_ptr<transport::PtpIpBackend> m_backend;
  TestDevice* m_device = nullptr;
};

// A small read that the camera answers with a data phase of hundreds of MiB,
// over each link this program reaches (the sim backend in process, PTP/IP to
// the simulator's server): the read fails, the layer takes none of the data
// in (its largest task-memory block stays far below the announcement), and
// the next read on the same connection works.
class HugeDataPhaseTest : public LinkedDeviceTest {};

// 300 MiB, or 314,572,800 bytes, while the reads below offer room for 1024 bytes at most.
constexpr size_t kHugeDataPhase = 300u << 20;
// Far more than a small read's own buffers and value sets take.
constexpr size_t kSmallReadMemory = 64u << 10;

TEST_P(HugeDataPhaseTest, ASmallReadFailsWithoutTakingTheDataInAndTheNextReadWorks) {
  // Relies on the new camera already holding at least one object.
  const uint32_t handle = m_camera->ObjectHandles().front();
  struct Read {
    const char* what;
    uint16_t op;
    std::vector<UINT> params;
    UINT capacity;
  };
  const Read reads[] = {
      {"ObjectInfo", ptp::oc::GetObjectInfo, {handle}, 256},
      {"a device property", ptp::oc::GetDevicePropValue, {ptp::PTP_DPC_SHUTTER_SPEED}, 4},
      {"StorageInfo", ptp::oc::GetStorageInfo, {ptp::kStorageSlot1}, 91},
      {"the vendor event list", ptp::PTP_OC_GET_EVENT_LIST, {}, 1024},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.what);
    // The padding has to affect one answer only, because the same operation is repeated below and
    // has to succeed.
    m_camera->AppendData(read.op, kHugeDataPhase);
    m_device->RunOnDeviceThread([&] {
      std::vector<BYTE> buffer(read.capacity);
      std::vector<UINT> params = read.params;
      const int count = static_cast<int>(params.size());
      UINT received = 99;
      WORD code = 0x1234;
      // Reset directly before the read, so the measured block belongs to this read and not to
      // connecting or to an earlier row.
      platform::ResetLargestTaskMemoryBlock();
      EXPECT_FALSE(m_device->ExecutePtpCommandInData(read.op, params.data(), count, buffer.data(), read.capacity,
                                                     &received, &code));
      // Taken before the second read, whose own blocks must not count.
      const size_t largest = platform::LargestTaskMemoryBlock();
      std::printf("%s over %s, %zu bytes announced: largest task-memory block %zu bytes\n", read.what,
                  GetParam().c_str(), kHugeDataPhase, largest);
      EXPECT_LT(largest, kSmallReadMemory);
      EXPECT_EQ(received, 0u);
      EXPECT_EQ(code, 0x1234) << "no response was read";

      // Bytes of the refused data phase left on the connection would be taken for this answer, so
      // success also shows that the layer has dealt with them.
      EXPECT_TRUE(m_device->ExecutePtpCommandInData(read.op, params.data(), count, buffer.data(), read.capacity,
                                                    &received, &code));
      EXPECT_EQ(code, ptp::rc::OK);
    });
  }
}

// The parameter doubles as the test's name suffix, so a further link needs a name of letters,
// digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Links, HugeDataPhaseTest, ::testing::Values("sim", "ptpip"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A download whose chunks the camera holds part way: the bytes that have
// arrived show while the chunk is still on the way, the file's count only
// once a chunk is written; a reader on another thread never sees the count
// fall, pass the size or fall behind the file.
class TransferProgressTest : public LinkedDeviceTest {
 protected:
  struct Progress {
    ULONGLONG received = 0, inFile = 0, total = 0;
    bool operator==(const Progress&) const = default;
  };
  Progress Read() {
    Progress p;
    // One call fetches all three counts, so they can be compared with each other; separate calls
    // could mix different moments.
    m_device->GetTransferProgressEx(&p.received, &p.inFile, &p.total);
    return p;
  }
  // Waits (real time) until the progress reads `expected`: over PTP/IP the
  // bytes the camera sent before it held may still be on their way.
  bool Reaches(const Progress& expected) {
    // The deadline only bounds a failing run. A passing one returns as soon as the counts match.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(Read() == expected)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_P(TransferProgressTest, BytesShowAsTheyArriveInsideAChunk) {
  // A chunk is 15 MiB, or 15,728,640 bytes. The file is 256 KiB longer, so it takes two chunks:
  // the first is held after 5 MiB, the second after 64 KiB.
  constexpr ULONGLONG kChunk = 0xF00000;
  constexpr size_t kFirstHold = 5u << 20, kSecondHold = 1u << 16;
  sim::ObjectSpec spec;
  spec.fileName = "SLOW.JPG";
  spec.data.resize(kChunk + (1u << 18));
  // i * 7 alone would repeat every 256 bytes. The second term changes every 4096 bytes, so a block
  // written at the wrong place is likely to show in the final comparison.
  for (size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  const ULONGLONG size = spec.data.size();
  const uint32_t handle = m_camera->AddObject(spec);
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/lumacord-progress-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";
  ASSERT_TRUE(m_device->SetOutputDir(dir.c_str()));
  m_device->SetDownloadFileType(0);
  m_device->SetDownloadObjectHandle(handle);
  // Two holds for the same operation, used up in turn: the first by the first chunk's request, the
  // second by the next one's.
  m_camera->HoldDataAfter(ptp::oc::GetPartialObject, kFirstHold);
  m_camera->HoldDataAfter(ptp::oc::GetPartialObject, kSecondHold);

  std::atomic<bool> stop{false};
  // Written only by the reader thread and looked at only after join, so it needs no lock.
  std::vector<std::string> faults;
  std::thread reader([&] {
    Progress last;
    while (!stop.load()) {
      const Progress p = Read();
      // What is in the file has to have arrived first, and no more can arrive than the total, so
      // inFile <= received <= total at every moment.
      if (p.received > p.total || p.inFile > p.received) faults.push_back("out of bounds");
      // Falling counts are a fault only within one download. When the total changes, as when
      // everything returns to zero at the end, the counts may drop.
      if (p.total == last.total && p.total != 0 && (p.received < last.received || p.inFile < last.inFile)) {
        faults.push_back("fell from " + std::to_string(last.received) + " to " + std::to_string(p.received));
      }
      last = p;
      std::this_thread::yield();
    }
  });
  ULONGLONG ticket = 0;
  ASSERT_TRUE(m_device->PostCommandMessage(CMD_DOWNLOAD_SELECTED_IMAGE, 0, &ticket));
  ASSERT_TRUE(m_camera->WaitStalled(std::chrono::seconds(60)));
  // 5 MiB have arrived but the chunk is incomplete, so nothing is in the file yet.
  EXPECT_TRUE(Reaches({kFirstHold, 0, size}));
  // Starts at 1 so that the expected 0 has to be written by the call.
  ULONGLONG inFile = 1, total = 0;
  m_device->GetTransferProgress(&inFile, &total);
  EXPECT_EQ(inFile, 0u);
  EXPECT_EQ(total, size);
  m_camera->ReleaseStall();
  ASSERT_TRUE(m_camera->WaitStalled(std::chrono::seconds(60)));
  // Received is now 15,728,640 + 65,536 = 15,794,176, while the file holds exactly the first
  // chunk.
  EXPECT_TRUE(Reaches({kChunk + kSecondHold, kChunk, size}));
  m_camera->ReleaseStall();
  ASSERT_EQ(m_device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  // Stopped only after the command has finished, so the reader also watches the last chunk and the
  // return to zero.
  stop = true;
  reader.join();
  EXPECT_EQ(m_device->GetErrorCode(), 0u);
  EXPECT_EQ(faults, std::vector<std::string>{});
  // A finished download leaves no old counts behind: all three read zero again.
  EXPECT_EQ(Read(), Progress{});
  std::ifstream file(dir + "SLOW.JPG", std::ios::binary);
  // Compares the whole file, which also proves that the two chunks joined without a gap or
  // overlap.
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}), spec.data);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Links, TransferProgressTest, ::testing::Values("sim", "ptpip"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace lumacord::test
