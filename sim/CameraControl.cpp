// Camera's control API: what tests, benchmarks and the command line use to
// read and change the camera's state and to inject faults. Every member
// locks the camera; events it raises are delivered after unlocking.
#include <algorithm>

#include "sim/CameraState.h"

namespace lumacord::sim {

namespace {
// Slot 1 gives the first storage ID and any other number gives the second, so a caller has to
// reject slots outside 1 and 2 first, as RemoveCard does.
uint32_t StorageOfSlot(int slot) { return slot == 1 ? ptp::kStorageSlot1 : ptp::kStorageSlot2; }
}  // namespace

ptp::DeviceInfo Camera::DeviceInfo() const {
  std::lock_guard lock(state_->mutex);
  return state_->deviceInfo;
}

// Replaces the whole record, including its list of supported properties, and leaves the property
// map alone, so the two can differ afterwards. DefineProperty and RemoveProperty keep them in
// step.
void Camera::SetDeviceInfo(const ptp::DeviceInfo& info) {
  std::lock_guard lock(state_->mutex);
  state_->deviceInfo = info;
}

bool Camera::SessionOpen() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessionOpen;
}

bool Camera::Removed() const {
  std::lock_guard lock(state_->mutex);
  return state_->removed;
}

// Either value ends the session and live view, so a camera that is put back comes up without them.
// Properties, objects and the event list keep their contents.
void Camera::SetRemoved(bool removed) {
  std::lock_guard lock(state_->mutex);
  state_->removed = removed;
  state_->sessionOpen = false;
  state_->liveView = false;
}

std::optional<ptp::DevicePropDesc> Camera::PropertyDesc(uint16_t code) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->properties.find(code);
  if (it == state_->properties.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> Camera::PropertyValue(uint16_t code) const {
  // PropertyDesc locks and unlocks by itself. Taking the lock here as well would deadlock, since
  // the mutex is not recursive; the work below is on a private copy.
  auto desc = PropertyDesc(code);
  if (!desc || desc->dataType == ptp::dt::String) return std::nullopt;
  return desc->current.integer;
}

std::optional<std::string> Camera::PropertyString(uint16_t code) const {
  auto desc = PropertyDesc(code);
  if (!desc || desc->dataType != ptp::dt::String) return std::nullopt;
  return desc->current.text;
}

// Writes the number without looking at the description's access or range, which only a host's
// WriteProperty has to satisfy. An unknown code or a string property gives false and changes
// nothing.
bool Camera::SetPropertyValue(uint16_t code, uint64_t value, bool raiseEvent, bool withTwin) {
  std::vector<ptp::Event> events;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->properties.find(code);
    if (it == state_->properties.end() || it->second.dataType == ptp::dt::String) return false;
    it->second.current.integer = value;
    // Runs even when no event is wanted, because it also updates the twin and the settable flags.
    // With raiseEvent false those updates stay and only the collected events are dropped.
    PropertyChanged(*state_, code, withTwin, events);
  }
  // Delivered after the inner block has released the lock: a listener may call back into Camera,
  // and nearly every member takes the same mutex.
  if (raiseEvent) Deliver(events);
  return true;
}

bool Camera::TurnDial(uint16_t code, int steps) {
  std::vector<ptp::Event> events;
  bool turned;
  {
    std::lock_guard lock(state_->mutex);
    turned = TurnDialLocked(*state_, code, steps, events);
  }
  Deliver(events);
  return turned;
}

// Unlike SetPropertyValue this raises no event and does not go through PropertyChanged; the text
// is simply replaced.
bool Camera::SetPropertyString(uint16_t code, const std::string& text) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->properties.find(code);
  if (it == state_->properties.end() || it->second.dataType != ptp::dt::String) return false;
  it->second.current.text = text;
  return true;
}

void Camera::DefineProperty(const ptp::DevicePropDesc& desc) {
  std::lock_guard lock(state_->mutex);
  state_->properties[desc.propertyCode] = desc;
  auto& supported = state_->deviceInfo.devicePropertiesSupported;
  // Redefining a known property overwrites its description above, but its code must not appear in
  // the supported list a second time.
  if (std::find(supported.begin(), supported.end(), desc.propertyCode) == supported.end()) {
    supported.push_back(desc.propertyCode);
  }
}

bool Camera::RemoveProperty(uint16_t code) {
  std::lock_guard lock(state_->mutex);
  auto& supported = state_->deviceInfo.devicePropertiesSupported;
  supported.erase(std::remove(supported.begin(), supported.end(), code), supported.end());
  // The result speaks for the property map only. A code that was merely in the supported list is
  // taken out of it and still gives false.
  return state_->properties.erase(code) > 0;
}

bool Camera::InsertCard(int slot, const CardSpec& card) {
  std::vector<ptp::Event> events;
  bool inserted;
  {
    std::lock_guard lock(state_->mutex);
    inserted = InsertCardLocked(*state_, slot, card, events);
  }
  Deliver(events);
  return inserted;
}

bool Camera::RemoveCard(int slot) {
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    // The range test has to come first, because slot - 1 is an array index: slot 2 reads cards[1],
    // while slot 0 would read before the array. HasCard and the storage info members rely on the
    // same order.
    if (slot < 1 || slot > 2 || !s.cards[slot - 1]) return false;
    s.cards[slot - 1].reset();
    // Everything stored on the card goes with it, folders included, so no handle is left pointing
    // into a storage that has no card.
    std::erase_if(s.objects, [slot](const auto& entry) { return entry.second.info.storageId == StorageOfSlot(slot); });
  }
  // Reached only when a card was really taken out, so an empty slot raises no StoreRemoved.
  Deliver({ptp::Event{ptp::ec::StoreRemoved, {StorageOfSlot(slot)}}});
  return true;
}

bool Camera::HasCard(int slot) const {
  std::lock_guard lock(state_->mutex);
  return slot >= 1 && slot <= 2 && state_->cards[slot - 1].has_value();
}

std::optional<ptp::StorageInfo> Camera::StorageInfo(int slot) const {
  std::lock_guard lock(state_->mutex);
  if (slot < 1 || slot > 2 || !state_->cards[slot - 1]) return std::nullopt;
  return state_->cards[slot - 1]->info;
}

// Changes only what the storage reports. The card's spec and the objects on it stay as they are,
// and no event is raised.
bool Camera::SetStorageInfo(int slot, const ptp::StorageInfo& info) {
  std::lock_guard lock(state_->mutex);
  if (slot < 1 || slot > 2 || !state_->cards[slot - 1]) return false;
  state_->cards[slot - 1]->info = info;
  return true;
}

// A handle of 0 means nothing was added; AddHostileObjects tests for it.
uint32_t Camera::AddObject(const ObjectSpec& spec) {
  std::lock_guard lock(state_->mutex);
  return AddObjectLocked(*state_, spec);
}

uint32_t Camera::AddFolder(uint32_t storageId, uint32_t parent, const std::string& name) {
  std::lock_guard lock(state_->mutex);
  return AddFolderLocked(*state_, storageId, parent, name);
}

std::vector<uint32_t> Camera::AddPictures(uint32_t storageId, size_t count, size_t protectedCount) {
  std::lock_guard lock(state_->mutex);
  return AddPicturesLocked(*state_, storageId, count, protectedCount);
}

std::vector<uint32_t> Camera::FolderHandles() const {
  std::lock_guard lock(state_->mutex);
  std::vector<uint32_t> handles;
  for (const auto& [handle, object] : state_->objects) {
    if (object.IsFolder()) handles.push_back(handle);
  }
  return handles;
}

void Camera::VanishAfterListing(size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->vanishAfterListing = count;
}

// Takes away this one entry without an event. Removing a folder leaves the objects inside it in
// the map.
bool Camera::RemoveObject(uint32_t handle) {
  std::lock_guard lock(state_->mutex);
  return state_->objects.erase(handle) > 0;
}

// The counterpart of FolderHandles: each entry of the map lands in exactly one of the two lists,
// in ascending handle order.
std::vector<uint32_t> Camera::ObjectHandles() const {
  std::lock_guard lock(state_->mutex);
  std::vector<uint32_t> handles;
  for (const auto& [handle, object] : state_->objects) {
    if (!object.IsFolder()) handles.push_back(handle);
  }
  return handles;
}

std::optional<ObjectState> Camera::Object(uint32_t handle) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->objects.find(handle);
  if (it == state_->objects.end()) return std::nullopt;
  return it->second;
}

void Camera::SetCaptureKind(CaptureKind kind) {
  std::lock_guard lock(state_->mutex);
  state_->captureKind = kind;
}

void Camera::SetImageSize(uint32_t width, uint32_t height) {
  std::lock_guard lock(state_->mutex);
  // Out-of-range sizes are pulled to the nearest limit instead of refused: 0 becomes 8, 10000
  // becomes 8192, and 640 stays.
  state_->imageWidth = std::clamp<uint32_t>(width, 8, 8192);
  state_->imageHeight = std::clamp<uint32_t>(height, 8, 8192);
}

void Camera::SetObjectAddedEventCode(uint16_t code) {
  std::lock_guard lock(state_->mutex);
  state_->objectAddedCode = code;
}

void Camera::SetNextCaptureBaseName(const std::string& baseName) {
  std::lock_guard lock(state_->mutex);
  state_->nextCaptureBaseName = baseName;
}

std::vector<uint32_t> Camera::PressShutter() {
  std::vector<ptp::Event> events;
  std::vector<uint32_t> handles;
  {
    std::lock_guard lock(state_->mutex);
    // The response code is dropped here, so a caller learns about a refused capture only through
    // the handles it gets.
    CaptureLocked(*state_, events, handles);
  }
  Deliver(events);
  return handles;
}

// Returns a copy and leaves the queue as it is, so looking at it does not use up entries.
std::vector<ptp::EventListEntry> Camera::PendingEventList() const {
  std::lock_guard lock(state_->mutex);
  return {state_->eventList.begin(), state_->eventList.end()};
}

void Camera::EnqueueEventListEntry(uint16_t code, uint32_t param) {
  std::lock_guard lock(state_->mutex);
  state_->eventList.push_back({code, param});
}

// Takes no lock, because Deliver is called unlocked everywhere in this class.
void Camera::RaiseEvent(const ptp::Event& event) { Deliver({event}); }

void Camera::SetBusyAfterCapture(int polls, std::chrono::milliseconds duration) {
  std::lock_guard lock(state_->mutex);
  // Only stores the setting for later captures; a busy period already running is not touched. A
  // negative poll count counts as 0.
  state_->busyAfterCapture = BusySetting{std::max(0, polls), duration};
}

void Camera::SetBusyAfterLiveViewStart(int polls, std::chrono::milliseconds duration) {
  std::lock_guard lock(state_->mutex);
  state_->busyAfterLiveView = BusySetting{std::max(0, polls), duration};
}

// Replaces the remaining poll count at once instead of adding to it. ForceBusy(0) clears only that
// count: a period that runs by time, kept in busyUntil, goes on.
void Camera::ForceBusy(int polls) {
  std::lock_guard lock(state_->mutex);
  state_->busyPolls = std::max(0, polls);
}

bool Camera::LiveViewRunning() const {
  std::lock_guard lock(state_->mutex);
  return state_->liveView;
}

void Camera::SetLiveViewSize(uint32_t width, uint32_t height) {
  std::lock_guard lock(state_->mutex);
  state_->liveViewWidth = std::clamp<uint32_t>(width, 8, 4096);
  state_->liveViewHeight = std::clamp<uint32_t>(height, 8, 4096);
}

void Camera::SetLiveViewPadding(size_t zeroBytes) {
  std::lock_guard lock(state_->mutex);
  state_->liveViewPadding = zeroBytes;
}

uint32_t Camera::LiveViewFrameCounter() const {
  std::lock_guard lock(state_->mutex);
  return state_->liveViewFrames;
}

std::vector<std::optional<ptp::WsProfile>> Camera::WirelessProfiles() const {
  std::lock_guard lock(state_->mutex);
  return state_->profiles;
}

void Camera::SetWirelessProfile(uint32_t index, const std::optional<ptp::WsProfile>& profile) {
  std::lock_guard lock(state_->mutex);
  // Grows the list to reach the index, with empty slots in between: index 3 on a list of two makes
  // it four long and leaves slot 2 empty. Passing no profile empties a slot but never shortens the
  // list.
  if (index >= state_->profiles.size()) state_->profiles.resize(index + 1);
  state_->profiles[index] = profile;
}

ptp::WsResponderConfig Camera::ResponderConfig() const {
  std::lock_guard lock(state_->mutex);
  ptp::WsResponderConfig config = state_->responder;
  // Both counts come from the list itself, whatever the stored config says. Three slots with one
  // empty give a maximum of 3 and a count of 2.
  config.maxNumProfiles = static_cast<uint32_t>(state_->profiles.size());
  config.numProfiles = static_cast<uint32_t>(
      std::count_if(state_->profiles.begin(), state_->profiles.end(), [](const auto& p) { return p.has_value(); }));
  return config;
}

void Camera::SetResponderConfig(const ptp::WsResponderConfig& config) {
  std::lock_guard lock(state_->mutex);
  state_->responder = config;
  // Zero leaves the list alone, and 100 is cut to 64. A number below the current length drops the
  // profiles at the end.
  if (config.maxNumProfiles != 0) state_->profiles.resize(std::min<uint32_t>(config.maxNumProfiles, 64));
}

std::string Camera::WirelessPassword() const {
  std::lock_guard lock(state_->mutex);
  return state_->password;
}

void Camera::SetWirelessPassword(const std::string& password) {
  std::lock_guard lock(state_->mutex);
  state_->password = password;
  // An earlier authentication was made against the old password, so it does not carry over, even
  // when the new password is the same.
  state_->authenticated = false;
}

bool Camera::Authenticated() const {
  std::lock_guard lock(state_->mutex);
  return state_->authenticated;
}

uint32_t Camera::ProfileMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->profileMode;
}

void Camera::SetSrfEnabled(bool enabled) {
  std::lock_guard lock(state_->mutex);
  state_->srfEnabled = enabled;
}

uint32_t Camera::CameraMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->cameraMode;
}

void Camera::ForceResponse(uint16_t opCode, uint16_t responseCode, Repeat repeat) {
  std::lock_guard lock(state_->mutex);
  state_->forcedResponses.push_back({opCode, responseCode, repeat});
}

// Sequence numbers form a set, so naming one twice has no further effect. NextSequence gives the
// number to pass for the upcoming transaction.
void Camera::FailTransactionAt(uint64_t sequence) {
  std::lock_guard lock(state_->mutex);
  state_->failAtSequence.insert(sequence);
}

void Camera::FailTransport(uint16_t opCode, Repeat repeat) {
  std::lock_guard lock(state_->mutex);
  state_->transportFaults.push_back({opCode, repeat});
}

void Camera::RemoveDuringData(uint16_t opCode, size_t bytesDelivered) {
  std::lock_guard lock(state_->mutex);
  state_->removals.push_back({opCode, bytesDelivered});
}

void Camera::OverrideData(uint16_t opCode, std::vector<uint8_t> bytes, Repeat repeat) {
  std::lock_guard lock(state_->mutex);
  // Replacing and appending share one record type and one list. Here replace is true and extra is
  // 0; AppendData sets replace to false, leaves bytes empty and gives the count in extra.
  state_->dataFaults.push_back({opCode, true, std::move(bytes), 0, repeat});
}

void Camera::AppendData(uint16_t opCode, size_t extraBytes, Repeat repeat) {
  std::lock_guard lock(state_->mutex);
  state_->dataFaults.push_back({opCode, false, {}, extraBytes, repeat});
}

void Camera::RefusePropertySet(uint16_t propCode, uint16_t responseCode, Repeat repeat) {
  std::lock_guard lock(state_->mutex);
  state_->propertyRefusals.push_back({propCode, responseCode, repeat});
}

std::vector<std::string> HostileFileNames() {
  return {
      "../../outside.JPG",          // climbs out of a folder
      "..",                         // names the parent itself
      "sub/dir/name.JPG",           // forward slashes
      "back\\slash\\name.JPG",      // backslashes
      "/absolute.JPG",              // an absolute path
      "C:\\drive.JPG",              // a drive path
      "ctl\x01\x1f\x7f.JPG",        // control characters
      "new\nline\r.JPG",            // line breaks
      std::string(200, 'L') + ".JPG",  // longer than any camera name should be
      "",                           // no name at all
  };
}

std::vector<uint32_t> Camera::AddHostileObjects(uint32_t storageId) {
  // Held for the whole loop, so other threads see either none or all of these objects. This is
  // also why AddObjectLocked is used: AddObject would lock again.
  std::lock_guard lock(state_->mutex);
  std::vector<uint32_t> handles;
  for (const std::string& name : HostileFileNames()) {
    ObjectSpec spec;
    spec.storageId = storageId;
    spec.fileName = name;
    spec.imageWidth = 64, spec.imageHeight = 48;
    if (const uint32_t handle = AddObjectLocked(*state_, spec)) {
      // An empty spec name means "the camera names it"; keep the empty name.
      if (name.empty()) state_->objects[handle].info.filename.clear();
      handles.push_back(handle);
    }
  }
  return handles;
}

// Drops injected faults and ends any current busy period, but keeps settings such as the busy
// periods after capture and live view start.
void Camera::ClearFaults() {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  s.forcedResponses.clear();
  s.vanishAfterListing = 0;
  s.transportFaults.clear();
  s.failAtSequence.clear();
  s.removals.clear();
  s.dataFaults.clear();
  s.propertyRefusals.clear();
  s.busyPolls = 0;
  s.busyUntil = {};
  s.stallOp.reset();
  s.dataHolds.clear();
  s.stalled = false;
  // Wakes whoever waits on the stall, so a transaction held at this moment goes on without a
  // separate ReleaseStall.
  s.stallChanged.notify_all();
}

// Holds a single code: a second call replaces the first. HoldDataAfter, by contrast, collects its
// entries in a list.
void Camera::StallNext(uint16_t opCode) {
  std::lock_guard lock(state_->mutex);
  state_->stallOp = opCode;
}

bool Camera::WaitStalled(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The wait gives up the mutex while it sleeps, which lets the transaction get in and set the
  // flag; that needs a unique_lock. It returns at once if a stall is already on, sleeps on after
  // wake-ups that leave the flag false, and gives false on timeout.
  return state_->stallChanged.wait_for(lock, timeout, [&] { return state_->stalled; });
}

void Camera::HoldDataAfter(uint16_t opCode, size_t bytesDelivered) {
  std::lock_guard lock(state_->mutex);
  state_->dataHolds.push_back({opCode, bytesDelivered});
}

// Lets go only what is held now. A code armed by StallNext and the entries of HoldDataAfter stay
// armed; ClearFaults removes those too.
void Camera::ReleaseStall() {
  std::lock_guard lock(state_->mutex);
  state_->stalled = false;
  state_->stallChanged.notify_all();
}

std::vector<TraceEntry> Camera::Trace() const {
  std::lock_guard lock(state_->mutex);
  return state_->trace;
}

std::vector<uint16_t> Camera::TraceCodes() const {
  std::lock_guard lock(state_->mutex);
  std::vector<uint16_t> codes;
  for (const auto& entry : state_->trace) codes.push_back(entry.code);
  return codes;
}

// The sequence counter is not reset, so numbers already given to FailTransactionAt keep their
// meaning.
void Camera::ClearTrace() {
  std::lock_guard lock(state_->mutex);
  state_->trace.clear();
}

uint64_t Camera::NextSequence() const {
  std::lock_guard lock(state_->mutex);
  return state_->sequence + 1;
}

}  // namespace lumacord::sim
