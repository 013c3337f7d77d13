// Camera: creation, the transaction funnel (faults, session, dispatch,
// trace) and event delivery. The operations are in *Operations.cpp, the
// state-changing helpers in Storage.cpp and Properties.cpp, the control API
// in CameraControl.cpp.
#include "sim/Camera.h"

#include <algorithm>
#include <atomic>

#include "sim/Bus.h"
#include "sim/CameraState.h"

namespace lumacord::sim {
namespace {

constexpr size_t kTracedDataInLimit = 64 * 1024;
constexpr size_t kTraceLimit = 100000;  // oldest entries go first beyond this
// How often a stalled transaction asks its link whether it was cancelled.
constexpr std::chrono::milliseconds kCancelPollInterval{10};

// Holds the transaction, with the camera's state unlocked meanwhile, until
// ReleaseStall or until `cancelled` says so (nothing signals that: it is
// asked now and then).
void HoldLocked(Camera::State& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& cancelled) {
  s.stalled = true;
  s.stallChanged.notify_all();
  // Each wait gives up the mutex for at most 10 ms and holds it again on return, so `cancelled`
  // runs under the lock. Other calls may have changed the state meanwhile; callers must not rely
  // on what they read before the hold.
  while (!s.stallChanged.wait_for(lock, kCancelPollInterval, [&] { return !s.stalled; })) {
    if (cancelled()) {
      s.stalled = false;
      break;
    }
  }
}

std::string NextSerialNumber() {
  // Atomic because cameras may be created on several threads with no lock in common; the first one
  // gets "3000001".
  static std::atomic<uint32_t> next{3000001};
  return std::to_string(next.fetch_add(1));
}

// Takes the first queued fault for `op`, so faults for the same operation fire in the order they
// were added. A fault with Repeat::Always stays in the list; one with Repeat::Once, or of a type
// without a `repeat` member, is erased. The copy to `taken` comes first because erasing
// invalidates the iterator.
template <typename Fault>
bool TakeFault(std::vector<Fault>& faults, uint16_t op, Fault* taken = nullptr) {
  auto it = std::find_if(faults.begin(), faults.end(), [op](const Fault& f) { return f.op == op; });
  if (it == faults.end()) return false;
  if (taken) *taken = *it;
  if constexpr (requires(Fault f) { f.repeat; }) {
    if (it->repeat == Repeat::Always) return true;
  }
  faults.erase(it);
  return true;
}

ptp::WsProfile SampleProfile(const std::string& model) {
  ptp::WsProfile p;
  p.datasetVersion = 1;
  p.profileName = "HOME";
  p.createdDate = "20240101T000000";
  p.modifiedDate = "20240101T000000";
  p.profileType = 1;
  p.interfaceCode = 1;
  p.ipAddress = 0x6401A8C0;  // 192.168.1.100, wire order
  p.subnetMaskLen = 24;
  p.gatewayIpAddr = 0x0101A8C0;
  p.dnsIpAddr = 0x0101A8C0;
  p.tcpIpFlag = 1;
  p.wlanMode = 1;
  p.wlanChannel = 6;
  p.wlanSpec = 1;
  p.ssid = "SIMNET";
  p.ftpServerName = "ftp.example.invalid";
  p.ftpServerPath = "/upload";
  p.ftpPort = 21;
  p.ftpUserId = model;
  return p;
}

}  // namespace

const char* ToString(Outcome outcome) {
  switch (outcome) {
    case Outcome::Responded: return "Responded";
    case Outcome::TransportFailure: return "TransportFailure";
    case Outcome::RemovedDuringData: return "RemovedDuringData";
  }
  return "?";
}

std::shared_ptr<Camera> Camera::Create(const std::string& modelString) {
  return Create(PresetForModel(modelString));
}

std::shared_ptr<Camera> Camera::Create(const ModelPreset& preset) {
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<Camera>(new Camera(preset));
}

// Takes no lock, since no other thread can hold the camera before the constructor returns.
Camera::Camera(const ModelPreset& preset) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.preset = preset;
  // Slots are clamped first because they bound the cards: a preset with 5 slots and 4 cards
  // becomes 2 and 2.
  s.preset.slots = std::clamp(preset.slots, 1, 2);
  s.preset.cardsInserted = std::clamp(preset.cardsInserted, 0, s.preset.slots);
  InstallDefaultProperties(s);
  std::vector<ptp::Event> ignored;  // nobody listens yet
  for (int slot = 1; slot <= s.preset.cardsInserted; ++slot) InsertCardLocked(s, slot, CardSpec{}, ignored);

  ptp::DeviceInfo& info = s.deviceInfo;
  info.standardVersion = 100;
  info.vendorExtensionId = 0x00004C43;
  info.vendorExtensionVersion = 100;
  info.vendorExtensionDesc = "VARKO PTP Extensions";
  info.operationsSupported = SupportedOperations(s.preset);
  info.eventsSupported = {ptp::ec::ObjectAdded,     ptp::ec::StoreAdded,           ptp::ec::StoreRemoved,
                          ptp::ec::DevicePropChanged, ptp::ec::StoreFull,          ptp::ec::CaptureComplete,
                          ptp::PTP_EC_VENDOR_OBJECT_ADDED_A, ptp::PTP_EC_VENDOR_OBJECT_ADDED_B};
  // Lists what InstallDefaultProperties put in the table, so that call must come before this loop.
  for (const auto& [code, desc] : s.properties) info.devicePropertiesSupported.push_back(code);
  info.captureFormats = {ptp::fmt::ExifJpeg, ptp::fmt::Undefined};
  info.imageFormats = {ptp::fmt::Undefined, ptp::fmt::Wav,      ptp::fmt::QuickTime, ptp::fmt::UndefinedImage,
                       ptp::fmt::ExifJpeg,  ptp::fmt::VendorWav, ptp::fmt::Tiff};
  info.manufacturer = s.preset.manufacturer;
  info.model = s.preset.modelString;
  info.deviceVersion = "V1.00";
  info.serialNumber = NextSerialNumber();

  if (s.preset.wireless) {
    s.profiles.resize(5);
    s.profiles[0] = SampleProfile(s.preset.modelString);
  }
  s.responder.databaseVersion = 1;
  for (size_t i = 0; i < s.responder.deviceId.size(); ++i) {
    // Each byte is a serial number character plus its index, starting over when the digits run
    // out. For "3000001" byte 0 is '3' (0x33) and byte 1 is '0' + 1 (0x31), so the ID differs
    // between cameras but is reproducible from the serial number.
    s.responder.deviceId[i] = static_cast<uint8_t>(info.serialNumber[i % info.serialNumber.size()] + i);
  }
  s.responder.friendlyName = s.preset.modelString;
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Camera::~Camera() = default;

std::string Camera::ModelString() const {
  std::lock_guard lock(state_->mutex);
  return state_->deviceInfo.model;
}

ModelPreset Camera::Preset() const {
  std::lock_guard lock(state_->mutex);
  return state_->preset;
}

namespace {

// Runs one transaction against the state; see Camera::Transact. Without a
// link a fault's padding goes into dataOut too.
Outcome RunLocked(State& s, uint64_t sequence, const ptp::Request& request, ptp::DataPhase phase,
                  const uint8_t* dataIn, size_t dataInSize, std::vector<uint8_t>& dataOut, const DataLink* link,
                  DataPlacement& placement, ptp::Response& response, std::vector<ptp::Event>& events,
                  bool& unplug) {
  const uint16_t op = request.code;
  // The order decides which fault is used up. A removed camera consumes none, and a failure by
  // sequence number leaves one queued for the operation to a later transaction.
  if (s.removed) return Outcome::TransportFailure;
  if (s.failAtSequence.erase(sequence) > 0) return Outcome::TransportFailure;
  if (TakeFault(s.transportFaults, op)) return Outcome::TransportFailure;

  RemovalFault removal{};
  const bool removing = TakeFault(s.removals, op, &removal);
  ForcedResponseFault forced{};
  // A removal takes precedence; the forced response then stays queued for the next transaction
  // with this operation.
  if (!removing && TakeFault(s.forcedResponses, op, &forced)) {
    response.code = forced.code;
    return Outcome::Responded;
  }

  uint16_t code = ptp::rc::OK;
  std::vector<uint32_t> params;
  std::vector<ptp::Event> raised;
  bool announced = false, refused = false;
  const bool sessionless = op == ptp::oc::GetDeviceInfo || op == ptp::oc::OpenSession;
  Handler handler = FindHandler(s.preset, op);
  // The session is checked before support, so an unknown operation without a session answers
  // SessionNotOpen, not OperationNotSupported.
  if (!s.sessionOpen && !sessionless) {
    code = ptp::rc::SessionNotOpen;
  } else if (handler == nullptr) {
    code = ptp::rc::OperationNotSupported;
  } else if (removing && phase == ptp::DataPhase::HostToDevice) {
    // The host's data never fully arrived: the operation does not run.
  } else {
    Tx tx{request, phase, phase == ptp::DataPhase::HostToDevice ? dataIn : nullptr,
          phase == ptp::DataPhase::HostToDevice ? dataInSize : 0, dataOut, params, raised};
    // Content announced and in place only where no fault is to change it.
    const bool faulted = std::any_of(s.dataFaults.begin(), s.dataFaults.end(),
                                     [op](const DataFault& f) { return f.op == op; });
    // A data phase to be held part way goes through dataOut unless the link
    // takes it in place and can be told where the hold begins.
    const bool held = std::any_of(s.dataHolds.begin(), s.dataHolds.end(),
                                  [op](const RemovalFault& f) { return f.op == op; });
    const bool holdsItself = link != nullptr && link->delivered;
    if (phase == ptp::DataPhase::DeviceToHost && !removing && !faulted && (!held || holdsItself)) tx.link = link;
    code = handler(s, tx);
    placement.placed = tx.placed;
    placement.streamed = tx.streamed;
    announced = tx.announced;
    refused = tx.refused;
  }
  // Drops whatever the handler wrote before it failed, or wrote for a transaction without a
  // camera-to-host phase.
  if (code != ptp::rc::OK || phase != ptp::DataPhase::DeviceToHost) {
    dataOut.clear();
    placement.placed = 0;
    placement.streamed = 0;
  }

  if (removing) {
    // Of a 1000-byte phase with bytesDelivered 200, the first 200 bytes remain. The handler was
    // given no link in this case, so the data is in dataOut and can be cut.
    if (dataOut.size() > removal.bytesDelivered) dataOut.resize(removal.bytesDelivered);
    s.dropAfterDelivery.clear();
    s.removed = true;
    s.sessionOpen = false;
    s.liveView = false;
    // Only reported here: Run calls the bus after unlocking, because Bus::Unplug calls back into
    // this camera and runs the bus's listeners. The early return also discards the events the
    // handler raised.
    unplug = true;
    return Outcome::RemovedDuringData;
  }

  const bool dataPhase = code == ptp::rc::OK && phase == ptp::DataPhase::DeviceToHost;
  DataFault data{};
  uint64_t zeros = 0;
  if (dataPhase && TakeFault(s.dataFaults, op, &data)) {
    if (data.replace) dataOut = data.bytes;
    zeros = data.extra;
  }
  if (dataPhase && link != nullptr && !announced) {
    // The handler did not announce the size itself, so it is done here, after the fault has
    // settled it: 100 bytes with 50 extra are announced as 150.
    refused = link->announce && !link->announce(dataOut.size() + zeros);
  }
  // Refusal withholds only the data; the response code, parameters and events still go out below.
  if (refused) {
    // Nothing of it left the camera: an object it was to hand over stays.
    dataOut.clear();
    zeros = 0;
    s.dropAfterDelivery.clear();
  }
  if (link != nullptr) {
    placement.zeros = zeros;
  } else {
    dataOut.resize(dataOut.size() + zeros, 0);
  }
  // Objects the handler marked for removal go only now, when the data phase was neither refused
  // nor cut short by a removal.
  for (uint32_t handle : s.dropAfterDelivery) s.objects.erase(handle);
  s.dropAfterDelivery.clear();
  events.insert(events.end(), raised.begin(), raised.end());
  response.code = code;
  response.params = std::move(params);
  return Outcome::Responded;
}

}  // namespace

Outcome Camera::Transact(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn,
                         size_t dataInSize, std::vector<uint8_t>& dataOut, ptp::Response& response) {
  DataPlacement placement;
  return Run(request, phase, dataIn, dataInSize, dataOut, nullptr, placement, response);
}

Outcome Camera::Transact(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn,
                         size_t dataInSize, std::vector<uint8_t>& dataOut, const DataLink& link,
                         DataPlacement& placement, ptp::Response& response) {
  return Run(request, phase, dataIn, dataInSize, dataOut, &link, placement, response);
}

Outcome Camera::Run(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn, size_t dataInSize,
                    std::vector<uint8_t>& dataOut, const DataLink* link, DataPlacement& placement,
                    ptp::Response& response) {
  // Taken before the lock, so the trace time excludes neither waiting for the mutex nor a stall.
  const auto received = std::chrono::steady_clock::now();
  placement = DataPlacement{};
  std::vector<ptp::Event> events;
  bool unplug = false;
  Outcome outcome;
  const auto cancelled = [link] { return link != nullptr && link->cancelled && link->cancelled(); };
  {
    std::unique_lock lock(state_->mutex);
    State& s = *state_;
    if (s.stallOp == request.code) {
      // Cleared before holding, so that another transaction with the same code, let in while the
      // mutex is free, is not stalled too.
      s.stallOp.reset();
      HoldLocked(s, lock, cancelled);
    }
    TraceEntry entry;
    // Numbered after any stall, so sequence numbers follow the order in which transactions run,
    // not the order in which they arrived.
    entry.sequence = ++s.sequence;
    entry.received = received;
    entry.code = request.code;
    entry.params = request.params;
    entry.phase = phase;
    if (phase == ptp::DataPhase::HostToDevice && dataIn != nullptr) {
      entry.dataIn.assign(dataIn, dataIn + std::min(dataInSize, kTracedDataInLimit));
    }
    dataOut.clear();
    response = ptp::Response{};
    s.dropAfterDelivery.clear();
    // A transaction cancelled by now still has a sequence number and a trace entry, but RunLocked
    // is skipped and its faults stay queued.
    if (cancelled()) {
      response.code = ptp::rc::TransactionCancelled;  // given up before it ran
      outcome = Outcome::Responded;
    } else {
      outcome = RunLocked(s, entry.sequence, request, phase, dataIn, dataInSize, dataOut, link, placement, response,
                          events, unplug);
    }
    entry.outcome = outcome;
    entry.responseCode = outcome == Outcome::Responded ? response.code : 0;
    // At most one of the three places holds the data phase. With 300 bytes in dataOut and 50 zeros
    // left to the link, the size is 350; without a link the zeros are already in dataOut.
    entry.dataOutSize = placement.placed != 0     ? placement.placed
                        : placement.streamed != 0 ? placement.streamed
                                                  : dataOut.size() + static_cast<size_t>(placement.zeros);
    // Drops 10000 entries at once, going from 100000 to 90000, so that the costly shift of the
    // vector is not repeated for each transaction.
    if (s.trace.size() >= kTraceLimit) s.trace.erase(s.trace.begin(), s.trace.begin() + kTraceLimit / 10);
    s.trace.push_back(std::move(entry));
    // A held data phase: its first bytes reach the initiator, the rest
    // waits. A link that sends the data itself holds it there.
    RemovalFault hold{};
    // Comes after the trace entry is stored, since the hold may let other transactions in. The
    // hold is used up even when the phase has no more than bytesDelivered bytes, and then nothing
    // waits.
    if (outcome == Outcome::Responded && TakeFault(s.dataHolds, request.code, &hold)) {
      if (placement.placed > hold.bytesDelivered && link != nullptr && link->delivered) {
        link->delivered(hold.bytesDelivered);
        HoldLocked(s, lock, cancelled);
      } else if (dataOut.size() > hold.bytesDelivered) {
        // These bytes are not sent yet, so the hold is left to the sender, which calls HoldData at
        // this point.
        placement.holdAfter = hold.bytesDelivered;
      }
    }
  }
  // Runs without the state lock. For a camera on no bus, Unplug finds no ID and does nothing.
  if (unplug) Bus::Instance().Unplug(*this);
  Deliver(events);
  return outcome;
}

void Camera::HoldData(const std::function<bool()>& cancelled) {
  std::unique_lock lock(state_->mutex);
  // Calling an empty std::function throws, so a missing check is replaced by one that answers
  // false. This locks the mutex itself and must not be called from a callback that runs under the
  // camera's lock.
  HoldLocked(*state_, lock, cancelled ? cancelled : std::function<bool()>([] { return false; }));
}

int Camera::AddEventListener(std::function<void(const ptp::Event&)> listener) {
  std::lock_guard lock(state_->mutex);
  const int token = state_->nextListenerToken++;
  state_->listeners[token] = std::move(listener);
  return token;
}

void Camera::RemoveEventListener(int token) {
  std::lock_guard lock(state_->mutex);
  // A delivery that has already copied the listeners may still call this one after it is removed.
  state_->listeners.erase(token);
}

void Camera::Deliver(const std::vector<ptp::Event>& events) {
  if (events.empty()) return;
  std::vector<std::function<void(const ptp::Event&)>> listeners;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->removed) return;  // a removed camera raises nothing
    for (const auto& [token, listener] : state_->listeners) listeners.push_back(listener);
  }
  // Goes event by event, so all listeners hear the first event before any hears the second.
  for (const auto& event : events)
    for (const auto& listener : listeners) listener(event);
}

}  // namespace lumacord::sim
