/*
 * Checks the faults a test can set on the simulated camera: forced responses, failed transactions,
 * removal in the middle of a data phase, altered data and awkward file names. It also covers the
 * trace of transactions and calls from several threads. A fault is set first with a control call
 * and fires in a later matching transaction, once unless it is set to repeat. The outcome says
 * whether a response came at all, and the response code what the camera answered, so a test looks
 * at the one its fault affects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimFixture.h"
#include "sim/Bus.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;

TEST(SimFaults, ForcedResponseOnceThenAlways) {
  SimCamera sim;
  // A forced response takes the place of the operation's own answer, so no data comes with it.
  // Without a repeat argument it is used up by the first matching transaction.
  sim.camera->ForceResponse(oc::GetStorageIDs, rc::GeneralError);
  auto forced = sim.Read(oc::GetStorageIDs);
  EXPECT_EQ(forced.code(), rc::GeneralError);
  EXPECT_TRUE(forced.data.empty());
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).code(), rc::OK);
  // With Repeat::Always the fault survives every answer until ClearFaults takes it away.
  sim.camera->ForceResponse(ptp::PTP_OC_DEVICE_READY, rc::DeviceBusy, Repeat::Always);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sim.Run(ptp::PTP_OC_DEVICE_READY).code(), rc::DeviceBusy);
  sim.camera->ClearFaults();
  EXPECT_EQ(sim.Run(ptp::PTP_OC_DEVICE_READY).code(), rc::OK);
}

TEST(SimFaults, TransportFailureOnAGivenTransactionOrOperation) {
  SimCamera sim;
  const uint64_t next = sim.camera->NextSequence();
  // Transactions are numbered in a row and next is the number of the coming one. Failing next + 1
  // therefore lets the first read pass, hits the second and leaves the third alone.
  sim.camera->FailTransactionAt(next + 1);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).outcome, Outcome::Responded);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).outcome, Outcome::TransportFailure);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).outcome, Outcome::Responded);
  sim.camera->FailTransport(oc::GetObjectInfo);
  const uint32_t h = sim.camera->ObjectHandles().front();
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {h}).outcome, Outcome::TransportFailure);
  // The fault was used up by the read before, so a plain retry succeeds without a new session.
  EXPECT_EQ(sim.Read(oc::GetObjectInfo, {h}).outcome, Outcome::Responded);
  auto trace = sim.camera->Trace();
  // Failed transactions are traced too. The last entry is the retry, and the one before it the
  // failure.
  EXPECT_EQ(trace[trace.size() - 2].outcome, Outcome::TransportFailure);
}

TEST(SimFaults, RemovalDuringACameraToHostDataPhase) {
  auto camera = Camera::Create("VARKO P4");
  // This is the bus shared by the whole process, not a local one. The listener and the camera must
  // be taken off it again before the test ends, or later tests would find them there.
  Bus& bus = Bus::Instance();
  const std::string id = bus.Plug(camera);
  ASSERT_FALSE(id.empty());
  std::vector<std::pair<std::string, bool>> heard;
  // The listener is added after the camera was plugged in, so the removal is the one call it
  // hears.
  const int token = bus.AddListener([&](const std::string& d, bool plugged) { heard.emplace_back(d, plugged); });
  SimCamera sim;
  sim.camera = camera;
  // The camera put in here replaces the one SimCamera came with and has no session yet, so one is
  // opened by hand.
  ASSERT_EQ(sim.Run(oc::OpenSession, {1}).code(), rc::OK);
  const uint32_t h = camera->ObjectHandles().front();
  camera->RemoveDuringData(oc::GetObject, 100);
  auto r = sim.Read(oc::GetObject, {h});
  EXPECT_EQ(r.outcome, Outcome::RemovedDuringData);
  EXPECT_EQ(r.data.size(), 100u) << "a partial prefix was delivered";
  EXPECT_TRUE(camera->Removed());
  // The removal in mid-transfer reaches the bus as well: the listener is told, the ID no longer
  // finds a camera, and further transactions fail in transport.
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{id, false}}));
  EXPECT_EQ(bus.Find(id), nullptr);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).outcome, Outcome::TransportFailure);
  // The listener refers to a local vector, so it has to go before that vector does. Taking it off
  // here also keeps the replugging below out of the record.
  bus.RemoveListener(token);
  // Plugged in again, the camera works after a new session.
  EXPECT_EQ(bus.Plug(camera), id);
  // The ID is the same as before, but the session did not survive the removal.
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).code(), rc::SessionNotOpen);
  EXPECT_EQ(sim.Run(oc::OpenSession, {2}).code(), rc::OK);
  EXPECT_EQ(sim.Read(oc::GetStorageIDs).code(), rc::OK);
  bus.Unplug(id);
}

TEST(SimFaults, RemovalDuringAHostToCameraDataPhaseChangesNothing) {
  SimCamera sim;  // not on any bus
  sim.camera->RemoveDuringData(oc::SetDevicePropValue);
  // The write breaks off before the camera takes the value, so the property still reads 0 below.
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}, {1}).outcome,
            Outcome::RemovedDuringData);
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 0u);
  EXPECT_TRUE(sim.camera->Removed());
}

TEST(SimFaults, RemovalKeepsAnUndeliveredCameraMemoryObject) {
  SimCamera sim;
  sim.camera->SetPropertyValue(ptp::PTP_DPC_RECORDING_MEDIA, 1);
  const uint32_t h = sim.camera->PressShutter().at(0);
  // Just ten bytes get out. An object in camera memory is dropped once its last byte was read, so
  // a broken download must leave it there to be fetched again.
  sim.camera->RemoveDuringData(oc::GetObject, 10);
  EXPECT_EQ(sim.Read(oc::GetObject, {h}).outcome, Outcome::RemovedDuringData);
  EXPECT_TRUE(sim.camera->Object(h)) << "the download never finished";
}

TEST(SimFaults, MalformedAndOversizedDatasets) {
  SimCamera sim;
  // The data announces five storage IDs, which would take 20 bytes, and then has a single one. The
  // response is still OK, so the fault shows up in decoding and not in the code.
  sim.camera->OverrideData(oc::GetStorageIDs, {0x05, 0x00, 0x00, 0x00, 0x01});
  auto malformed = sim.Read(oc::GetStorageIDs);
  EXPECT_EQ(malformed.code(), rc::OK);
  EXPECT_FALSE(ptp::DecodeBytes<ptp::StorageIds>(malformed.data));
  // No capture happens between these reads, so the list itself stays the same size and the
  // difference is the 2000 added bytes alone.
  const size_t normal = sim.Read(ptp::PTP_OC_GET_EVENT_LIST).data.size();
  sim.camera->AppendData(ptp::PTP_OC_GET_EVENT_LIST, 2000, Repeat::Always);
  EXPECT_EQ(sim.Read(ptp::PTP_OC_GET_EVENT_LIST).data.size(), normal + 2000);
  EXPECT_EQ(sim.Read(ptp::PTP_OC_GET_EVENT_LIST).data.size(), normal + 2000);
}

TEST(SimFaults, HostileFileNamesAreDeliveredAsGiven) {
  SimCamera sim;
  const auto handles = sim.camera->AddHostileObjects();
  const auto names = HostileFileNames();
  ASSERT_EQ(handles.size(), names.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    // Handles come back in the order of HostileFileNames, so the same index finds the name each
    // object was given.
    auto raw = sim.Read(oc::GetObjectInfo, {handles[i]});
    auto info = ptp::DecodeBytes<ptp::ObjectInfo>(raw.data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->filename, names[i]);
  }
  ObjectSpec spec;
  spec.fileName = "../x.JPG";
  sim.camera->SetNextCaptureBaseName("..\\..\\shot");
  auto shot = sim.camera->PressShutter();
  // The camera adds the extension and changes nothing else: dots and backslashes reach the
  // initiator as they were set.
  EXPECT_EQ(sim.ReadDataset<ptp::ObjectInfo>(oc::GetObjectInfo, {shot.at(0)}).filename, "..\\..\\shot.JPG");
}

TEST(SimTrace, RecordsOperationsParametersDataAndOutcomes) {
  SimCamera sim;
  // Drops whatever setting up the camera has traced, so index 0 is this test's first operation.
  sim.camera->ClearTrace();
  sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}, {1});
  sim.Run(ptp::PTP_OC_CAPTURE_IN_MEDIA, {0xFFFFFFFF, 0});
  sim.Run(0x9999);
  auto trace = sim.camera->Trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].code, oc::SetDevicePropValue);
  EXPECT_EQ(trace[0].params, std::vector<uint32_t>{ptp::PTP_DPC_RECORDING_MEDIA});
  EXPECT_EQ(trace[0].dataIn, std::vector<uint8_t>{1});
  EXPECT_EQ(trace[0].phase, ptp::DataPhase::HostToDevice);
  EXPECT_EQ(trace[1].params, (std::vector<uint32_t>{0xFFFFFFFF, 0}));
  EXPECT_EQ(trace[1].responseCode, rc::OK);
  // An operation the camera does not know is traced like any other, with the code it was answered
  // with.
  EXPECT_EQ(trace[2].responseCode, rc::OperationNotSupported);
  EXPECT_EQ(trace[1].sequence + 1, trace[2].sequence);
  EXPECT_EQ(sim.camera->TraceCodes(), (std::vector<uint16_t>{oc::SetDevicePropValue, ptp::PTP_OC_CAPTURE_IN_MEDIA, 0x9999}));
}

TEST(SimThreads, TransactionsAndControlCallsFromSeveralThreads) {
  SimCamera sim;
  std::atomic<int> objectEvents{0};
  // The shutter is pressed while two other threads run transactions, so this must hold up against
  // both. If the camera held a plain lock while raising an event, the call back into it would
  // never return.
  sim.camera->AddEventListener([&](const ptp::Event& e) {
    if (e.code == ptp::ec::ObjectAdded) ++objectEvents;
    // A listener may call back into the camera.
    (void)sim.camera->ObjectHandles();
  });
  // The workers call Transact with buffers of their own, so the camera is the one thing they
  // share.
  auto worker = [&] {
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> out;
      ptp::Response response;
      sim.camera->Transact({ptp::PTP_OC_GET_EVENT_LIST, {}}, ptp::DataPhase::DeviceToHost, nullptr, 0, out, response);
      sim.camera->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, 0, out, response);
    }
  };
  std::thread a(worker), b(worker);
  for (int i = 0; i < 5; ++i) sim.camera->PressShutter();
  a.join();
  b.join();
  // Each press makes one object, so five presses must give exactly five events, none lost or
  // raised twice beside the polling.
  EXPECT_EQ(objectEvents.load(), 5);
}

}  // namespace
}  // namespace lumacord::sim
