// The simulated camera's state and the internal functions that work on it.
//
// Everything here is called with State::mutex held (Camera takes it); none of
// these functions locks or calls a listener. Events a function raises are
// appended to the `events` vector it is given, and Camera delivers them after
// unlocking.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/Camera.h"

namespace lumacord::sim {

using Clock = std::chrono::steady_clock;

struct Card {
  CardSpec spec;
  ptp::StorageInfo info;
  uint32_t pictureFolder = 0;  // the folder new pictures go in; 0: the root
};

struct BusySetting {
  int polls = 0;
  std::chrono::milliseconds duration{0};
};

struct ForcedResponseFault { uint16_t op; uint16_t code; Repeat repeat; };
struct TransportFault { uint16_t op; Repeat repeat; };
struct RemovalFault { uint16_t op; size_t bytesDelivered; };
struct DataFault { uint16_t op; bool replace; std::vector<uint8_t> bytes; size_t extra; Repeat repeat; };
struct PropertyRefusal { uint16_t op; uint16_t code; Repeat repeat; };  // op: the property code

struct Camera::State {
  mutable std::mutex mutex;
  ModelPreset preset;
  ptp::DeviceInfo deviceInfo;
  bool sessionOpen = false;
  uint32_t sessionId = 0;
  bool removed = false;

  std::map<uint16_t, ptp::DevicePropDesc> properties;
  std::optional<Card> cards[2];             // slot 1 and slot 2
  std::map<uint32_t, ObjectState> objects;  // handles grow, so this is creation order
  uint32_t nextHandle = 0x00010000;
  uint32_t nextFolderHandle = kFolderHandleBase;
  // The shared pictures and thumbnails of AddPictures, made on first use.
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> sharedPictures, sharedThumbnails;
  // VanishAfterListing: files the next GetObjectHandles takes away.
  size_t vanishAfterListing = 0;
  uint32_t nextFileNumber = 1;

  std::deque<ptp::EventListEntry> eventList;
  std::map<int, std::function<void(const ptp::Event&)>> listeners;
  int nextListenerToken = 1;

  CaptureKind captureKind = CaptureKind::Jpeg;
  uint32_t imageWidth = 640, imageHeight = 426;
  uint16_t objectAddedCode = ptp::ec::ObjectAdded;
  std::string nextCaptureBaseName;
  BusySetting busyAfterCapture, busyAfterLiveView;
  int busyPolls = 0;
  Clock::time_point busyUntil{};

  bool liveView = false;
  uint32_t liveViewWidth = 640, liveViewHeight = 480;
  size_t liveViewPadding = 512;
  uint32_t liveViewFrames = 0;

  std::vector<std::optional<ptp::WsProfile>> profiles;
  ptp::WsResponderConfig responder;
  std::string password;
  bool authenticated = false;
  uint32_t profileMode = 0;
  bool srfEnabled = true;
  uint32_t cameraMode = 0;

  std::vector<ForcedResponseFault> forcedResponses;
  std::vector<TransportFault> transportFaults;
  std::set<uint64_t> failAtSequence;
  std::vector<RemovalFault> removals;
  std::vector<DataFault> dataFaults;
  std::vector<PropertyRefusal> propertyRefusals;
  std::optional<uint16_t> stallOp;  // the next transaction of this code stalls
  std::vector<RemovalFault> dataHolds;  // data phases held after bytesDelivered
  bool stalled = false;             // a transaction is held until released
  std::condition_variable stallChanged;

  std::vector<TraceEntry> trace;
  uint64_t sequence = 0;

  // Camera-memory objects whose whole content the current transaction
  // delivers; they are dropped only if the data phase completes.
  std::vector<uint32_t> dropAfterDelivery;
};
using State = Camera::State;

// One transaction as a handler sees it.
struct Tx {
  const ptp::Request& request;
  ptp::DataPhase phase;
  const uint8_t* dataIn;
  size_t dataInSize;
  std::vector<uint8_t>& dataOut;
  std::vector<uint32_t>& responseParams;
  std::vector<ptp::Event>& events;
  // The link an object's content is announced to and may go to in place
  // (null: none, or a fault changes the data phase); what came of it.
  const DataLink* link = nullptr;
  bool announced = false;
  bool refused = false;
  size_t placed = 0;
  size_t streamed = 0;

  // The data phase `count` bytes of an object's content from `offset`:
  // announced to the link first (nothing when it refuses), then piece by
  // piece to its stream, or in place when the link offers room for them,
  // else into dataOut.
  void PutContent(const ObjectState& object, uint64_t offset, size_t count) {
    if (link != nullptr) {
      announced = true;
      refused = link->announce && !link->announce(count);
      if (refused) return;
      if (link->stream && count > 0) {
        StreamContent(object, offset, count);
        return;
      }
      if (uint8_t* at = link->room && count > 0 ? link->room(count) : nullptr) {
        object.CopyContent(offset, count, at);
        placed = count;
        return;
      }
    }
    object.AppendContent(offset, count, dataOut);
  }

  // Produces the content into one piece's memory at a time (reused by the
  // thread's later transactions) and hands each piece to the stream.
  void StreamContent(const ObjectState& object, uint64_t offset, size_t count) {
    constexpr size_t kStreamPiece = 1u << 20;
    thread_local std::vector<uint8_t> piece;
    if (piece.size() < std::min(count, kStreamPiece)) piece.resize(std::min(count, kStreamPiece));
    while (streamed < count) {
      const size_t size = std::min(count - streamed, kStreamPiece);
      object.CopyContent(offset + streamed, size, piece.data());
      if (!link->stream(piece.data(), size)) return;
      streamed += size;
    }
  }

  uint32_t Param(size_t i, uint32_t missing = 0) const {
    return i < request.params.size() ? request.params[i] : missing;
  }
};

// An operation handler: fills dataOut/responseParams and returns the response code.
using Handler = uint16_t (*)(State&, Tx&);
using HandlerTable = std::map<uint16_t, Handler>;
void AddStandardOperations(HandlerTable& table);
void AddVendorOperations(HandlerTable& table);
void AddWirelessOperations(HandlerTable& table);
// The handler for an operation this model answers; null when it does not.
Handler FindHandler(const ModelPreset& preset, uint16_t code);
std::vector<uint16_t> SupportedOperations(const ModelPreset& preset);
bool IsWirelessOperation(uint16_t code);

// Properties: the descriptions each model starts with (PropertyDefaults.cpp),
// and how they change (Properties.cpp).
void InstallDefaultProperties(State& s);
// The ExposureTime (1/10000 s) of a vendor shutter speed (numerator << 16 |
// denominator), halves rounded down so that neighbouring speeds stay apart.
uint32_t ExposureTimeOfShutter(uint64_t shutterBits);
// A host's SetDevicePropValue: an injected refusal, then access, size and
// range; OK or the refusal code. An accepted write that changes the value
// raises DevicePropChanged for it and for every property it changes too
// (its twin, the settability an exposure program decides).
uint16_t WriteProperty(State& s, uint16_t code, const uint8_t* data, size_t size, std::vector<ptp::Event>& events);
// After property `code` took a new current value: its twin follows when
// `twins` (ExposureIndex and the vendor's ISO, ExposureTime and the
// vendor's shutter speed), and the shutter speeds and the aperture are
// settable as the exposure program allows (see ApplyExposureProgram).
// DevicePropChanged for every property that changed, `code` included.
void PropertyChanged(State& s, uint16_t code, bool twins, std::vector<ptp::Event>& events);
// Makes the aperture and the shutter speeds settable or read-only as the
// exposure program says: manual, both; aperture priority, the aperture;
// shutter priority, the shutter speeds; program and its variants, neither
// (the camera picks both; its program shift turns them on the body, see
// TurnDialLocked). DevicePropChanged for each that changed.
void ApplyExposureProgram(State& s, std::vector<ptp::Event>& events);
// The camera's dial for `code` turned `steps` notches (see Camera::TurnDial).
bool TurnDialLocked(State& s, uint16_t code, int steps, std::vector<ptp::Event>& events);
uint64_t PropertyOr(const State& s, uint16_t code, uint64_t fallback);

// Storage and objects (Storage.cpp).
ptp::StorageInfo StorageInfoFor(const CardSpec& card);
Card* CardForStorage(State& s, uint32_t storageId);
bool InsertCardLocked(State& s, int slot, const CardSpec& spec, std::vector<ptp::Event>& events);
uint32_t AddObjectLocked(State& s, const ObjectSpec& spec);
uint32_t AddFolderLocked(State& s, uint32_t storageId, uint32_t parent, const std::string& name);
std::vector<uint32_t> AddPicturesLocked(State& s, uint32_t storageId, size_t count, size_t protectedCount);
std::string ExtensionFor(uint16_t format);
// A capture: new objects on the target storage, event-list entries, events,
// the busy period. Returns OK with the handles, or the refusal code.
uint16_t CaptureLocked(State& s, std::vector<ptp::Event>& events, std::vector<uint32_t>& handles);
void StartBusy(State& s, const BusySetting& setting);
std::string CameraClockDate();

}  // namespace lumacord::sim
