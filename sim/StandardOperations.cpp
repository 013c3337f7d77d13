// The ISO 15740 operations a generic initiator needs: session, storages,
// objects, device properties and capture.
#include <algorithm>

#include "sim/CameraState.h"

namespace lumacord::sim {
namespace {

namespace rc = ptp::rc;
// The same all-ones value means every storage or the root folder in the listing filters, and every
// file in DeleteObject, so what it stands for depends on the parameter it is compared with.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Encodes a dataset and hands the finished bytes over as the whole data phase, replacing what
// dataOut held. The qualified call is looked up where this template stands, so the Encode overload
// for a new dataset type has to be declared before it.
template <typename T>
void Send(Tx& tx, const T& dataset) {
  ptp::ByteWriter writer;
  ptp::Encode(writer, dataset);
  tx.dataOut = writer.Take();
}

// A file or a folder.
ObjectState* FindObject(State& s, uint32_t handle) {
  auto it = s.objects.find(handle);
  return it == s.objects.end() ? nullptr : &it->second;
}

// Whether an object matches GetObjectHandles' / GetNumObjects' filters.
// Storage kAll means every storage (camera memory included); format 0 every
// format; parent 0 every object in every folder, kAll those at the root, a
// folder's handle those in it.
bool Matches(const ObjectState& o, uint32_t storage, uint32_t format, uint32_t parent) {
  if (storage != kAll && o.info.storageId != storage) return false;
  if (format != 0 && o.info.objectFormat != format) return false;
  // Objects at the root carry parent 0, but a filter of 0 already means no filter, so the root has
  // its own value and is translated here.
  if (parent == kAll) return o.info.parentObject == 0;
  // Only the direct parent is compared: a file in a subfolder does not match the handle of the
  // folder above it.
  if (parent != 0 && o.info.parentObject != parent) return false;
  return true;
}

// A parent filter names the root, every folder, or a folder that is there.
uint16_t CheckParentFilter(State& s, uint32_t parent) {
  if (parent == 0 || parent == kAll) return rc::OK;
  const ObjectState* folder = FindObject(s, parent);
  if (folder == nullptr) return rc::InvalidObjectHandle;
  return folder->IsFolder() ? rc::OK : rc::InvalidParentObject;
}

// Camera memory passes as a filter although it is no card and GetStorageIDs does not list it.
uint16_t CheckStorageFilter(State& s, uint32_t storage) {
  if (storage == kAll || storage == kCameraMemoryStorageId || CardForStorage(s, storage)) return rc::OK;
  return rc::InvalidStorageID;
}

uint16_t GetDeviceInfo(State& s, Tx& tx) {
  Send(tx, s.deviceInfo);
  return rc::OK;
}

uint16_t OpenSession(State& s, Tx& tx) {
  const uint32_t id = tx.Param(0);
  if (id == 0) return rc::InvalidParameter;
  // A second open leaves the running session as it is and answers with that session's id. The zero
  // check comes first, so id 0 is refused even while a session is open.
  if (s.sessionOpen) {
    tx.responseParams = {s.sessionId};
    return rc::SessionAlreadyOpen;
  }
  s.sessionOpen = true;
  s.sessionId = id;
  return rc::OK;
}

// Succeeds without an open session too, and ends live view along with the session.
uint16_t CloseSession(State& s, Tx&) {
  s.sessionOpen = false;
  s.sessionId = 0;
  s.liveView = false;
  return rc::OK;
}

uint16_t GetStorageIDs(State& s, Tx& tx) {
  ptp::StorageIds ids;
  if (s.cards[0]) ids.ids.push_back(ptp::kStorageSlot1);
  if (s.cards[1]) ids.ids.push_back(ptp::kStorageSlot2);
  Send(tx, ids);
  return rc::OK;
}

uint16_t GetStorageInfo(State& s, Tx& tx) {
  // Only cards have a storage info here, so the camera memory id, which the listing filters
  // accept, is answered with InvalidStorageID.
  Card* card = CardForStorage(s, tx.Param(0));
  if (!card) return rc::InvalidStorageID;
  Send(tx, card->info);
  return rc::OK;
}

uint16_t GetNumObjects(State& s, Tx& tx) {
  if (uint16_t code = CheckStorageFilter(s, tx.Param(0, kAll)); code != rc::OK) return code;
  if (uint16_t code = CheckParentFilter(s, tx.Param(2)); code != rc::OK) return code;
  uint32_t count = 0;
  // Uses the same checks and the same Matches call as GetObjectHandles, so a count and a list
  // asked with the same filters agree. Keep the two in step.
  for (const auto& [handle, o] : s.objects) count += Matches(o, tx.Param(0, kAll), tx.Param(1), tx.Param(2)) ? 1 : 0;
  tx.responseParams = {count};
  return rc::OK;
}

uint16_t GetObjectHandles(State& s, Tx& tx) {
  if (uint16_t code = CheckStorageFilter(s, tx.Param(0, kAll)); code != rc::OK) return code;
  if (uint16_t code = CheckParentFilter(s, tx.Param(2)); code != rc::OK) return code;
  ptp::ObjectHandles handles;
  for (const auto& [handle, o] : s.objects) {
    if (Matches(o, tx.Param(0, kAll), tx.Param(1), tx.Param(2))) handles.handles.push_back(handle);
  }
  Send(tx, handles);
  // The vanishing fault: the last files listed are deleted on the body
  // right after the list went out.
  for (size_t i = handles.handles.size(); i > 0 && s.vanishAfterListing > 0; --i) {
    // Runs after Send has encoded the list, so the host holds handles that later answer
    // InvalidObjectHandle. Folders are passed over without being counted: with five entries, the
    // last a folder, and two to vanish, the fourth and the third go.
    auto it = s.objects.find(handles.handles[i - 1]);
    if (it == s.objects.end() || it->second.IsFolder()) continue;
    s.objects.erase(it);
    --s.vanishAfterListing;
  }
  // Clears what a short list left over, so that the fault strikes one listing and does not carry
  // on into the next.
  s.vanishAfterListing = 0;
  return rc::OK;
}

uint16_t GetObjectInfo(State& s, Tx& tx) {
  ObjectState* o = FindObject(s, tx.Param(0));
  if (!o) return rc::InvalidObjectHandle;
  Send(tx, o->info);
  return rc::OK;
}

uint16_t GetObject(State& s, Tx& tx) {
  ObjectState* o = FindObject(s, tx.Param(0));
  if (!o) return rc::InvalidObjectHandle;
  if (o->IsFolder()) return rc::InvalidObjectFormatCode;
  tx.PutContent(*o, 0, static_cast<size_t>(o->Size()));
  // The handle is only queued here; the object itself stays in the map while this handler runs.
  if (o->info.storageId == kCameraMemoryStorageId) s.dropAfterDelivery.push_back(o->handle);
  return rc::OK;
}

uint16_t GetPartialObject(State& s, Tx& tx) {
  ObjectState* o = FindObject(s, tx.Param(0));
  if (!o) return rc::InvalidObjectHandle;
  if (o->IsFolder()) return rc::InvalidObjectFormatCode;
  const size_t offset = tx.Param(1), wanted = tx.Param(2);
  const size_t size = static_cast<size_t>(o->Size());
  // An offset equal to the size is allowed and yields zero bytes. Refusing larger ones also keeps
  // the unsigned size - offset below from wrapping.
  if (offset > size) return rc::InvalidParameter;
  // With a size of 1000, offset 900 and 200 wanted, 100 bytes go out; 900 + 100 reaches the size,
  // so an object in camera memory is then queued for dropping.
  const size_t count = std::min(wanted, size - offset);
  tx.PutContent(*o, offset, count);
  tx.responseParams = {static_cast<uint32_t>(count)};
  // An object in camera memory is gone once its last byte has been read.
  if (o->info.storageId == kCameraMemoryStorageId && offset + count >= size) {
    s.dropAfterDelivery.push_back(o->handle);
  }
  return rc::OK;
}

uint16_t GetThumb(State& s, Tx& tx) {
  ObjectState* o = FindObject(s, tx.Param(0));
  if (!o) return rc::InvalidObjectHandle;
  if (o->Thumbnail().empty()) return rc::NoThumbnailPresent;
  tx.dataOut = o->Thumbnail();
  return rc::OK;
}

// Deleting gives the space back to the card.
uint16_t DeleteOne(State& s, uint32_t handle) {
  ObjectState* o = FindObject(s, handle);
  if (!o) return rc::InvalidObjectHandle;
  // A folder goes with what is in it only on the camera's own menu.
  if (o->IsFolder()) return rc::AccessDenied;
  if (o->info.protectionStatus != 0) return rc::ObjectWriteProtected;
  // An object in camera memory has no card, so it skips the read-only check and the space
  // accounting and is simply erased.
  if (Card* card = CardForStorage(s, o->info.storageId)) {
    if (card->spec.readOnly) return rc::StoreReadOnly;
    // Capped at the capacity: with 1000 in all, 950 free and an object of 100, the result is 1000,
    // not 1050.
    card->info.freeSpaceInBytes = std::min(card->info.maxCapacity, card->info.freeSpaceInBytes + o->Size());
    ++card->info.freeSpaceInImages;
  }
  // Erased last, because o points into the map and is dangling from here on.
  s.objects.erase(handle);
  return rc::OK;
}

uint16_t DeleteObject(State& s, Tx& tx) {
  const uint32_t handle = tx.Param(0);
  if (handle != kAll) return DeleteOne(s, handle);
  // The handles are collected first because DeleteOne erases from s.objects, which would
  // invalidate the iterator of a loop over it.
  std::vector<uint32_t> handles;
  for (const auto& [h, o] : s.objects) {
    if (!o.IsFolder() && (tx.Param(1) == 0 || o.info.objectFormat == tx.Param(1))) handles.push_back(h);
  }
  bool partial = false;
  // One refusal does not stop the rest: a single protected file among ten still lets the other
  // nine go and turns the answer into PartialDeletion. With nothing to delete the answer is OK.
  for (uint32_t h : handles) partial |= DeleteOne(s, h) != rc::OK;
  return partial ? rc::PartialDeletion : rc::OK;
}

// Read-only (1) or not (0); a read-only card keeps what it has.
uint16_t SetObjectProtection(State& s, Tx& tx) {
  ObjectState* o = FindObject(s, tx.Param(0));
  if (!o) return rc::InvalidObjectHandle;
  const uint32_t status = tx.Param(1);
  if (status > 1) return rc::InvalidParameter;
  if (Card* card = CardForStorage(s, o->info.storageId); card != nullptr && card->spec.readOnly) {
    return rc::StoreReadOnly;
  }
  o->info.protectionStatus = static_cast<uint16_t>(status);
  return rc::OK;
}

uint16_t GetDevicePropDesc(State& s, Tx& tx) {
  auto it = s.properties.find(static_cast<uint16_t>(tx.Param(0)));
  // The cast in the lookup keeps the low 16 bits, so 0x15007 would find property 0x5007; the full
  // parameter is tested to refuse it.
  if (it == s.properties.end() || tx.Param(0) > 0xFFFF) return rc::DevicePropNotSupported;
  Send(tx, it->second);
  return rc::OK;
}

uint16_t GetDevicePropValue(State& s, Tx& tx) {
  auto it = s.properties.find(static_cast<uint16_t>(tx.Param(0)));
  if (it == s.properties.end() || tx.Param(0) > 0xFFFF) return rc::DevicePropNotSupported;
  ptp::ByteWriter writer;
  ptp::WritePropValue(writer, it->second.dataType, it->second.current);
  tx.dataOut = writer.Take();
  return rc::OK;
}

uint16_t SetDevicePropValue(State& s, Tx& tx) {
  // Tested before the cast, since WriteProperty sees only 16 bits. The other checks and the change
  // events of twins happen there.
  if (tx.Param(0) > 0xFFFF) return rc::DevicePropNotSupported;
  return WriteProperty(s, static_cast<uint16_t>(tx.Param(0)), tx.dataIn, tx.dataInSize, tx.events);
}

uint16_t InitiateCapture(State& s, Tx& tx) {
  const uint32_t format = tx.Param(1);
  if (format != 0 && format != ptp::fmt::ExifJpeg) return rc::InvalidObjectFormatCode;
  std::vector<uint32_t> handles;
  // The format parameter is only validated; the storage and the file formats come from the
  // camera's own state. The handles are dropped here, as the host learns of them through the
  // events.
  return CaptureLocked(s, tx.events, handles);
}

}  // namespace

// Maps each operation code to its handler. Assignment replaces an entry already under the same
// code, so the order matters when another handler is registered for one of these codes.
void AddStandardOperations(HandlerTable& t) {
  namespace oc = ptp::oc;
  t[oc::GetDeviceInfo] = GetDeviceInfo;
  t[oc::OpenSession] = OpenSession;
  t[oc::CloseSession] = CloseSession;
  t[oc::GetStorageIDs] = GetStorageIDs;
  t[oc::GetStorageInfo] = GetStorageInfo;
  t[oc::GetNumObjects] = GetNumObjects;
  t[oc::GetObjectHandles] = GetObjectHandles;
  t[oc::GetObjectInfo] = GetObjectInfo;
  t[oc::GetObject] = GetObject;
  t[oc::GetThumb] = GetThumb;
  t[oc::DeleteObject] = DeleteObject;
  t[oc::SetObjectProtection] = SetObjectProtection;
  t[oc::InitiateCapture] = InitiateCapture;
  t[oc::GetDevicePropDesc] = GetDevicePropDesc;
  t[oc::GetDevicePropValue] = GetDevicePropValue;
  t[oc::SetDevicePropValue] = SetDevicePropValue;
  t[oc::GetPartialObject] = GetPartialObject;
}

}  // namespace lumacord::sim
