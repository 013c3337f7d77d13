// The simulated camera: a PTP responder with a camera inside.
//
// A Camera answers whole PTP transactions (Transact) the way the real camera
// answers the library: the standard operations a generic initiator needs and
// the vendor operations, with their datasets and response codes. It holds
// device properties with descriptors, one or two cards with real image
// files, camera memory, a live-view source, the wireless profile table, and a
// set of injectable faults. It knows no transport: the in-process `sim`
// backend calls Transact directly, a PTP/IP server can serve it unchanged.
//
// Threads: every member may be called from any thread. One internal mutex
// guards the state; Transact holds it for the whole transaction except while
// event listeners run. Listeners are called on the thread that raised the
// event (inside Transact, or inside the control call that caused it), never
// under the camera's lock, so a listener may call back into the camera.
//
// Sessions: as in ISO 15740, only GetDeviceInfo and OpenSession work without
// an open session; everything else answers SessionNotOpen (0x2003). A backend
// sends OpenSession (parameter: session ID, not 0) when it opens the device
// and CloseSession when it closes it. Unplugging and plugging the camera in
// again (Bus) ends the session.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"
#include "transport/ptp/VendorDatasets.h"
#include "transport/ptp/WirelessDatasets.h"

namespace lumacord::sim {

// How a transaction ended, seen from the link.
enum class Outcome {
  Responded,          // the camera answered; `response` holds the answer
  TransportFailure,   // the link broke for this transaction: no response
  RemovedDuringData,  // the camera was unplugged while the data phase ran
};
const char* ToString(Outcome outcome);

// Objects kept in camera memory (recording media 1) carry this storage ID;
// it is not one of the storages GetStorageIDs lists.
constexpr uint32_t kCameraMemoryStorageId = 0xFFFF0001u;

// What a model preset decides. Create() picks one from the model string;
// unknown models get the generic preset with the given model name.
struct ModelPreset {
  std::string modelString;        // DeviceInfo model, as reported (e.g. "VARKO P5313")
  std::string manufacturer = "VARKO";
  int slots = 2;                  // card slots (1 or 2)
  int cardsInserted = 2;          // cards present at creation (<= slots)
  bool wireless = false;          // answers the PTP_OC_WS_* operations and SRF inquiry
  bool isoSensitivityProperty = true;  // has PTP_DPC_ISO_SENSITIVITY (0xD0B4)
  bool activeSlotProperty = true;      // has PTP_DPC_ACTIVE_SLOT (0xD1F2)
  bool slotInfoProperty = true;        // has PTP_DPC_SLOT_INFO (0xD148)
  // What the body and its lens offer: the shortest exposure (1/N s), the
  // highest ISO speed, the widest and narrowest apertures (hundredths).
  uint32_t fastestShutter = 8000;
  uint32_t highestIso = 25600;
  uint16_t widestAperture = 280, narrowestAperture = 2200;
};
// The preset for a model string; `known` tells whether a named model matched.
ModelPreset PresetForModel(const std::string& modelString, bool* known = nullptr);
// The model strings with a preset of their own, one per supported model class.
std::vector<std::string> KnownModelStrings();

// The file names AddHostileObjects uses: path separators, "..", absolute
// and drive paths, control characters, an over-long name and an empty one.
std::vector<std::string> HostileFileNames();

// What a capture makes.
enum class CaptureKind { Jpeg, RawPlusJpeg };

// How often an injected fault fires.
enum class Repeat { Once, Always };

// Describes an object to place on a card or in camera memory.
struct ObjectSpec {
  uint32_t storageId = ptp::kStorageSlot1;  // a card, or kCameraMemoryStorageId
  uint16_t format = ptp::fmt::ExifJpeg;
  // Empty: the camera names it (DSC_nnnn plus the format's extension). Any
  // other name is delivered exactly as given, hostile names included.
  std::string fileName;
  // Empty: real content is generated for the format (a decodable JPEG, a TIFF,
  // a raw blob, a WAV, a QuickTime header).
  std::vector<uint8_t> data;
  // With `data` empty and this non-zero: the object holds this many bytes of
  // a fixed pattern (GeneratedContent in sim/Content.h, seeded with the
  // handle), produced for each read and never kept in memory, so that very
  // large objects cost no memory. At most 0xFFFFFFFF (ObjectCompressedSize).
  uint64_t generatedSize = 0;
  uint32_t imageWidth = 0, imageHeight = 0;  // generated images; 0 = the camera's image size
  bool writeProtected = false;               // DeleteObject answers ObjectWriteProtected
  std::string captureDate;                   // empty = the camera's clock
  // The folder it is in: a folder's handle, or 0 for the storage's root.
  // None: the card's picture folder (the root of a flat card and of camera
  // memory).
  std::optional<uint32_t> parent;
};

// An object as the camera holds it.
struct ObjectState {
  uint32_t handle = 0;
  ptp::ObjectInfo info;
  std::vector<uint8_t> data;       // empty for an object of generated content
  uint64_t generatedSize = 0;      // the size of generated content (see ObjectSpec)
  std::vector<uint8_t> thumbnail;  // JPEG, empty when the object has none
  // Content and thumbnail shared with other objects (the pictures of
  // Camera::AddPictures), used when `data` and `generatedSize`, or
  // `thumbnail`, are empty; null otherwise.
  std::shared_ptr<const std::vector<uint8_t>> sharedData, sharedThumbnail;

  uint64_t Size() const {
    return generatedSize != 0 ? generatedSize : sharedData ? sharedData->size() : data.size();
  }
  // The thumbnail's bytes, empty when it has none.
  const std::vector<uint8_t>& Thumbnail() const {
    return thumbnail.empty() && sharedThumbnail ? *sharedThumbnail : thumbnail;
  }
  bool IsFolder() const { return info.objectFormat == ptp::fmt::Association; }
  // Appends `count` bytes of the content from `offset` (within Size()).
  void AppendContent(uint64_t offset, size_t count, std::vector<uint8_t>& out) const;
  // Writes them to `out` instead.
  void CopyContent(uint64_t offset, size_t count, uint8_t* out) const;
};

// What a link offers the camera for a camera-to-host data phase, so that
// the camera need not produce or hold it whole (the second Transact), and
// for every transaction, how the camera learns that its initiator cancelled
// it.
struct DataLink {
  // Told the data phase's whole size before any of it is produced (at most
  // once, under the camera's lock). False refuses the data phase: the camera
  // produces none of it and answers the transaction as usual. Empty: every
  // data phase is taken.
  std::function<bool(uint64_t total)> announce;
  // Memory for an object's content of `size` bytes (the whole data phase)
  // to go to in place, asked for after the announcement; NULL, or empty:
  // the content goes to dataOut.
  std::function<uint8_t*(size_t size)> room;
  // An object's content taken as the camera produces it: consecutive pieces
  // that together make the whole data phase, handed over after the
  // announcement (room is then not asked for), under the camera's lock.
  // False stops the production; the transaction is answered as usual and
  // the link knows what it took. Empty: room, or dataOut.
  std::function<bool(const uint8_t* piece, size_t size)> stream;
  // Whether the initiator has cancelled the transaction (empty: it never
  // does). Asked, from any thread, before the transaction runs and all the
  // while it is held (StallNext); true then ends it at once, answered
  // TransactionCancelled without running the operation or any data phase. A
  // link that also wants a data phase not to be produced refuses it when it
  // is announced.
  std::function<bool()> cancelled;
  // Told, under the camera's lock, that the first `bytes` of a data phase
  // that went to the room have reached the initiator, before the camera
  // holds the rest back (Camera::HoldDataAfter). Empty: the link holds the
  // data phase itself (DataPlacement::holdAfter).
  std::function<void(size_t bytes)> delivered;
};

// Where the second Transact put a data phase the link took.
struct DataPlacement {
  size_t placed = 0;   // bytes that went to the link's room (dataOut is then empty)
  size_t streamed = 0; // bytes the link's stream took (dataOut is then empty)
  uint64_t zeros = 0;  // zero bytes that follow dataOut's (an oversized-dataset
                       // fault), never held by the camera: the link sends them
  // The link sends this many bytes of the data phase, then calls
  // Camera::HoldData before the rest (Camera::HoldDataAfter).
  std::optional<size_t> holdAfter;
};

// A card in a slot.
struct CardSpec {
  uint64_t capacityBytes = 32ull << 30;
  uint64_t freeBytes = 30ull << 30;
  uint32_t freeImages = 999;
  std::string description = "SD CARD";
  std::string volumeLabel = "VARKO";
  bool readOnly = false;
  int sampleObjects = 2;  // JPEGs put on the card when it is inserted
  // The DCF folder the card's pictures go in, DCIM/<name>, made when the
  // card is inserted (folders are objects of format Association, listed by
  // GetObjectHandles and described by GetObjectInfo, with handles from
  // kFolderHandleBase). Empty: a flat card, its pictures at the root.
  std::string pictureFolder = "100VARKO";
};

// Folder handles count from here, apart from the pictures' handles.
constexpr uint32_t kFolderHandleBase = 0x00F00000u;

// One transaction as the camera received it.
struct TraceEntry {
  uint64_t sequence = 0;  // 1 for the first transaction of this camera
  uint16_t code = 0;
  std::vector<uint32_t> params;
  ptp::DataPhase phase = ptp::DataPhase::None;
  std::vector<uint8_t> dataIn;  // what the host sent (HostToDevice), up to 64 KiB
  Outcome outcome = Outcome::Responded;
  uint16_t responseCode = 0;    // when Responded
  size_t dataOutSize = 0;       // bytes of the camera's data phase (0: the link refused it)
  // When the request reached the camera (before it waited for its state or
  // a stall held it back).
  std::chrono::steady_clock::time_point received;
};

class Camera : public std::enable_shared_from_this<Camera> {
 public:
  // A camera of the model preset for `modelString`; unknown models get a
  // generic camera with that model name.
  static std::shared_ptr<Camera> Create(const std::string& modelString);
  static std::shared_ptr<Camera> Create(const ModelPreset& preset);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  std::string ModelString() const;
  ModelPreset Preset() const;
  // What a portable-device layer reports: 1 (camera) and "PTP".
  static constexpr uint32_t kDeviceType = 1;
  static const char* Protocol() { return "PTP"; }

  // One whole transaction, called by a transport backend. For
  // DataPhase::DeviceToHost `dataOut` receives the data phase (replacing its
  // contents); for HostToDevice `dataIn`/`dataInSize` is what the host sent.
  // On Responded, `response` holds the answer. TransportFailure: the link
  // "breaks" for this transaction (no response). RemovedDuringData: the
  // camera was unplugged while the data phase ran (dataOut may hold a partial
  // prefix); the camera then leaves its bus and stays removed.
  // A phase that does not match the operation is answered as the standard
  // says (the data is ignored or absent); the trace records what was sent.
  Outcome Transact(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn, size_t dataInSize,
                   std::vector<uint8_t>& dataOut, ptp::Response& response);
  // The same, for a link that takes a camera-to-host data phase as it is
  // produced (see DataLink): the link learns the size of a data phase the
  // camera answers OK with before any of it is produced, and may refuse it;
  // the content of GetObject and GetPartialObject goes to the link's room
  // where it offers one; an oversized-dataset fault's padding is left to the
  // link (placement.zeros). Every other data phase, and one that a fault
  // changes, lands in dataOut.
  Outcome Transact(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn, size_t dataInSize,
                   std::vector<uint8_t>& dataOut, const DataLink& link, DataPlacement& placement,
                   ptp::Response& response);

  // Event listeners: called with every PTP event the camera raises, on the
  // thread that caused it, outside the camera's lock. Returns a token > 0.
  int AddEventListener(std::function<void(const ptp::Event&)> listener);
  void RemoveEventListener(int token);

  // ---- Control API: state ------------------------------------------------
  ptp::DeviceInfo DeviceInfo() const;
  void SetDeviceInfo(const ptp::DeviceInfo& info);

  bool SessionOpen() const;
  // True once the camera was removed (Bus::Unplug or a removal fault) until
  // it is plugged in again.
  bool Removed() const;
  void SetRemoved(bool removed);

  // Properties. Integer values are raw bits; strings are UTF-8.
  std::optional<ptp::DevicePropDesc> PropertyDesc(uint16_t code) const;
  std::optional<uint64_t> PropertyValue(uint16_t code) const;
  std::optional<std::string> PropertyString(uint16_t code) const;
  // Sets the current value without the range check a host write gets (so a
  // test can put the camera in any state); no other value follows it unless
  // `withTwin` (then its twin does, as for a host's write or a turned dial:
  // see TurnDial), but a new exposure program decides again which of the
  // aperture and the shutter speeds are settable. False when the property
  // is absent. Raises DevicePropChanged, for it and for any property whose
  // value or settability changed, when `raiseEvent`.
  bool SetPropertyValue(uint16_t code, uint64_t value, bool raiseEvent = false, bool withTwin = false);
  // A dial on the camera's body turned `steps` notches (negative: the other
  // way): the value moves that many places along its enumeration (or its
  // range's step), round from one end to the other, the way the camera's
  // own controls change it, whatever the host may set. Its twin follows;
  // in a program mode, turning the aperture or a shutter speed is the
  // program shift, and the other one turns the opposite way. Raises
  // DevicePropChanged for each property that changed. False when the
  // property is absent or has no form to move along.
  bool TurnDial(uint16_t code, int steps = 1);
  bool SetPropertyString(uint16_t code, const std::string& text);
  // Adds or replaces a property (descriptor and value); removes one.
  void DefineProperty(const ptp::DevicePropDesc& desc);
  bool RemoveProperty(uint16_t code);

  // Cards. slot is 1 or 2. Inserting raises StoreAdded, removing StoreRemoved
  // (and drops the card's objects).
  bool InsertCard(int slot, const CardSpec& card = CardSpec{});
  bool RemoveCard(int slot);
  bool HasCard(int slot) const;
  std::optional<ptp::StorageInfo> StorageInfo(int slot) const;
  bool SetStorageInfo(int slot, const ptp::StorageInfo& info);

  // Objects. AddObject returns the new handle (0 when the storage does not
  // exist). ObjectHandles lists the files, oldest first, FolderHandles the
  // folders; Object describes either.
  uint32_t AddObject(const ObjectSpec& spec);
  // A folder named `name` in `parent` (0: the root) on a card; its handle,
  // 0 when the storage or the parent folder does not exist.
  uint32_t AddFolder(uint32_t storageId, uint32_t parent, const std::string& name);
  // `count` JPEG pictures in the card's picture folder, cheaply: they share
  // a few real pictures and thumbnails made once (a few hundred bytes each
  // beside them), named on from the camera's file counter and dated a
  // minute apart. The first `protectedCount` are write-protected. The new
  // handles, none when the storage does not exist.
  std::vector<uint32_t> AddPictures(uint32_t storageId, size_t count, size_t protectedCount = 0);
  bool RemoveObject(uint32_t handle);
  std::vector<uint32_t> ObjectHandles() const;
  std::vector<uint32_t> FolderHandles() const;
  std::optional<ObjectState> Object(uint32_t handle) const;

  // Capture settings and the camera body.
  void SetCaptureKind(CaptureKind kind);
  void SetImageSize(uint32_t width, uint32_t height);  // JPEGs the camera makes
  // Event code the event list reports for each new object: ObjectAdded
  // (0x4002, default) or PTP_EC_VENDOR_OBJECT_ADDED_A / _B.
  void SetObjectAddedEventCode(uint16_t code);
  // The file name of the next capture's objects (without extension; the
  // extension is added). Empty restores automatic names. Delivered as given.
  void SetNextCaptureBaseName(const std::string& baseName);
  // The shutter pressed on the camera body: the same as PTP_OC_CAPTURE_IN_MEDIA.
  // Returns the new handles (empty when the store is full).
  std::vector<uint32_t> PressShutter();
  // Entries waiting in the vendor event list; Enqueue adds one as the camera would.
  std::vector<ptp::EventListEntry> PendingEventList() const;
  void EnqueueEventListEntry(uint16_t code, uint32_t param);
  // Raises a PTP event to the listeners.
  void RaiseEvent(const ptp::Event& event);

  // Readiness: PTP_OC_DEVICE_READY answers DeviceBusy for `polls` polls and
  // until `duration` has passed after a capture / a live-view start, then OK.
  void SetBusyAfterCapture(int polls, std::chrono::milliseconds duration = std::chrono::milliseconds(0));
  void SetBusyAfterLiveViewStart(int polls, std::chrono::milliseconds duration = std::chrono::milliseconds(0));
  // Busy from now for `polls` readiness polls.
  void ForceBusy(int polls);

  // Live view.
  bool LiveViewRunning() const;
  void SetLiveViewSize(uint32_t width, uint32_t height);
  void SetLiveViewPadding(size_t zeroBytes);  // zero bytes after each frame's JPEG
  uint32_t LiveViewFrameCounter() const;      // frames delivered since creation

  // Wireless side.
  std::vector<std::optional<ptp::WsProfile>> WirelessProfiles() const;  // index = slot
  void SetWirelessProfile(uint32_t index, const std::optional<ptp::WsProfile>& profile);
  ptp::WsResponderConfig ResponderConfig() const;  // counts filled from the table
  void SetResponderConfig(const ptp::WsResponderConfig& config);
  std::string WirelessPassword() const;
  void SetWirelessPassword(const std::string& password);
  bool Authenticated() const;
  uint32_t ProfileMode() const;
  void SetSrfEnabled(bool enabled);
  uint32_t CameraMode() const;  // last PTP_OC_CHANGE_CAMERA_MODE parameter

  // ---- Control API: faults -------------------------------------------------
  // The next (Once) or every (Always) transaction with `opCode` is answered
  // with `responseCode` and no data.
  void ForceResponse(uint16_t opCode, uint16_t responseCode, Repeat repeat = Repeat::Once);
  // A transport failure on the transaction with this sequence number (see
  // TraceEntry::sequence; NextSequence() is the next one) ...
  void FailTransactionAt(uint64_t sequence);
  // ... or on the next/every transaction with `opCode`.
  void FailTransport(uint16_t opCode, Repeat repeat = Repeat::Once);
  // The camera is unplugged during the data phase of the next transaction
  // with `opCode`, after `bytesDelivered` bytes of a camera-to-host phase.
  void RemoveDuringData(uint16_t opCode, size_t bytesDelivered = 0);
  // The data phase of the next/every `opCode` is replaced by these bytes
  // (malformed datasets) ...
  void OverrideData(uint16_t opCode, std::vector<uint8_t> bytes, Repeat repeat = Repeat::Once);
  // ... or gets `extraBytes` zero bytes appended (oversized datasets).
  void AppendData(uint16_t opCode, size_t extraBytes, Repeat repeat = Repeat::Once);
  // The next (Once) or every (Always) SetDevicePropValue of property
  // `propCode` is answered with `responseCode` (DeviceBusy, a refused
  // value ...) and changes nothing.
  void RefusePropertySet(uint16_t propCode, uint16_t responseCode, Repeat repeat = Repeat::Once);
  // The next GetObjectHandles is answered as usual, and then the last
  // `count` files it listed are gone (deleted on the camera's body), so
  // that their GetObjectInfo answers InvalidObjectHandle.
  void VanishAfterListing(size_t count);
  // Puts one object with each kind of hostile file name on `storageId`:
  // path separators, "..", control characters, an over-long name. Returns
  // the handles; the names are in their ObjectInfo.
  std::vector<uint32_t> AddHostileObjects(uint32_t storageId = ptp::kStorageSlot1);
  // The next transaction with `opCode` stalls before the camera answers it:
  // its caller stays blocked in Transact (every other call of the camera
  // goes on) until ReleaseStall, or until its link says it is cancelled
  // (DataLink::cancelled, asked every few milliseconds). WaitStalled waits
  // (real time) until a transaction is held there. ClearFaults releases it
  // too.
  void StallNext(uint16_t opCode);
  bool WaitStalled(std::chrono::milliseconds timeout);
  void ReleaseStall();
  // The data phase of the next transaction with `opCode` is held once
  // `bytesDelivered` of its bytes (fewer than all) have reached the
  // initiator, as StallNext holds a transaction (WaitStalled, ReleaseStall,
  // a cancel), and then the rest follows.
  void HoldDataAfter(uint16_t opCode, size_t bytesDelivered);
  // For a link that sends the data phase itself: holds the transaction at
  // DataPlacement::holdAfter until ReleaseStall, or until `cancelled` (may
  // be empty) says so.
  void HoldData(const std::function<bool()>& cancelled);
  void ClearFaults();

  // ---- Control API: trace --------------------------------------------------
  std::vector<TraceEntry> Trace() const;
  // Codes of the traced transactions, in order (a short form for tests).
  std::vector<uint16_t> TraceCodes() const;
  void ClearTrace();
  uint64_t NextSequence() const;

  struct State;  // the camera's state, defined in sim/CameraState.h

 private:
  explicit Camera(const ModelPreset& preset);
  void Deliver(const std::vector<ptp::Event>& events);
  Outcome Run(const ptp::Request& request, ptp::DataPhase phase, const uint8_t* dataIn, size_t dataInSize,
              std::vector<uint8_t>& dataOut, const DataLink* link, DataPlacement& placement,
              ptp::Response& response);

  std::unique_ptr<State> state_;
};

}  // namespace lumacord::sim
