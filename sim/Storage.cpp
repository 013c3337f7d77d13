// Cards, objects and captures of the simulated camera.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sim/CameraState.h"
#include "sim/Content.h"

namespace lumacord::sim {
namespace {

constexpr uint32_t kThumbWidth = 160, kThumbHeight = 120;

// Undefined counts as an image because CaptureLocked uses that format for the raw file of a
// picture.
bool IsImageFormat(uint16_t format) {
  return format == ptp::fmt::ExifJpeg || format == ptp::fmt::Tiff || format == ptp::fmt::Undefined ||
         format == ptp::fmt::UndefinedImage;
}

// Fills in the thumbnail, the pixel sizes and the content. Content comes from the first source
// that applies: the bytes in the spec, then a generated size, then test data made to suit the
// format. The caller sets the remaining info fields afterwards, since the compressed sizes depend
// on what is stored here.
void FillContent(State& s, const ObjectSpec& spec, uint32_t handle, ObjectState& object) {
  const uint32_t w = spec.imageWidth ? spec.imageWidth : s.imageWidth;
  const uint32_t h = spec.imageHeight ? spec.imageHeight : s.imageHeight;
  ptp::ObjectInfo& info = object.info;
  if (IsImageFormat(spec.format) || spec.format == ptp::fmt::QuickTime) {
    object.thumbnail = MakeTestJpeg(kThumbWidth, kThumbHeight, handle, handle & 0xFFFF, 70);
    info.thumbFormat = ptp::fmt::ExifJpeg;
    info.thumbPixWidth = kThumbWidth;
    info.thumbPixHeight = kThumbHeight;
  }
  if (IsImageFormat(spec.format)) {
    info.imagePixWidth = w;
    info.imagePixHeight = h;
    info.imageBitDepth = 24;
  }
  if (!spec.data.empty()) {
    object.data = spec.data;
    return;
  }
  if (spec.generatedSize != 0) {
    // Stores only a size; the bytes are produced when AppendContent or CopyContent reads them. The
    // cap keeps the size within the 32-bit field of the object info.
    object.generatedSize = std::min<uint64_t>(spec.generatedSize, UINT32_MAX);
    return;
  }
  switch (spec.format) {
    // For an object without a given name, nextFileNumber is the number its file name is about to
    // get, as AddObjectLocked advances the counter only after this call.
    case ptp::fmt::ExifJpeg: object.data = MakeTestJpeg(w, h, handle, s.nextFileNumber); break;
    // Made at half the width and height, so the pixel sizes set above are overwritten to match the
    // content.
    case ptp::fmt::Tiff: object.data = MakeTiff(w / 2, h / 2, handle), info.imagePixWidth = w / 2,
                         info.imagePixHeight = h / 2; break;
    case ptp::fmt::Undefined:
    // One byte per pixel. The cast comes before the product so that it is computed in size_t
    // rather than in 32 bits.
    case ptp::fmt::UndefinedImage: object.data = MakeRawBlob(static_cast<size_t>(w) * h, handle); break;
    case ptp::fmt::QuickTime: object.data = MakeQuickTime(64 * 1024, handle); break;
    case ptp::fmt::Wav:
    case ptp::fmt::VendorWav: object.data = MakeWav(500, handle); break;
    default: object.data = MakeRawBlob(4096, handle); break;
  }
}

void Consume(Card& card, uint64_t bytes) {
  // Stops at zero, where a plain unsigned subtraction would wrap round to a huge free space.
  card.info.freeSpaceInBytes -= std::min(card.info.freeSpaceInBytes, bytes);
  if (card.info.freeSpaceInImages > 0) --card.info.freeSpaceInImages;
}

}  // namespace

// A non-zero generatedSize takes precedence, then shared bytes, then the object's own. The range
// is not checked here: offset + count must lie within Size(), as GetPartialObject ensures by
// clamping.
void ObjectState::AppendContent(uint64_t offset, size_t count, std::vector<uint8_t>& out) const {
  if (generatedSize != 0) {
    AppendGeneratedContent(handle, offset, count, out);
  } else {
    const std::vector<uint8_t>& bytes = sharedData ? *sharedData : data;
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
  }
}

void ObjectState::CopyContent(uint64_t offset, size_t count, uint8_t* out) const {
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (count == 0) return;
  if (generatedSize != 0) {
    FillGeneratedContent(handle, offset, out, count);
  } else {
    std::memcpy(out, (sharedData ? *sharedData : data).data() + offset, count);
  }
}

std::string CameraClockDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Writes into the local tm rather than the static buffer localtime shares between threads.
  // Months count from 0 and years from 1900, so tm_year 126 and tm_mon 0 print as 202601.
  localtime_r(&now, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string ExtensionFor(uint16_t format) {
  switch (format) {
    case ptp::fmt::Undefined:
    case ptp::fmt::UndefinedImage: return ".NEF";
    case ptp::fmt::ExifJpeg: return ".JPG";
    case ptp::fmt::Tiff: return ".TIF";
    case ptp::fmt::QuickTime: return ".MOV";
    case ptp::fmt::VendorWav:
    case ptp::fmt::Wav: return ".WAV";
    default: return ".DAT";
  }
}

ptp::StorageInfo StorageInfoFor(const CardSpec& card) {
  ptp::StorageInfo info;
  info.storageType = 4;     // removable RAM
  info.filesystemType = 3;  // DCF
  info.accessCapability = card.readOnly ? 1 : 0;
  info.maxCapacity = card.capacityBytes;
  // Free space starts no higher than the capacity, the same bound DeleteOne keeps when it gives
  // space back.
  info.freeSpaceInBytes = std::min(card.freeBytes, card.capacityBytes);
  info.freeSpaceInImages = card.freeImages;
  info.storageDescription = card.description;
  info.volumeLabel = card.volumeLabel;
  return info;
}

// Null for an empty slot, for camera memory and for an unknown id. The pointer leads into s.cards,
// so it must not be kept across a change of the card.
Card* CardForStorage(State& s, uint32_t storageId) {
  if (storageId == ptp::kStorageSlot1 && s.cards[0]) return &*s.cards[0];
  if (storageId == ptp::kStorageSlot2 && s.cards[1]) return &*s.cards[1];
  return nullptr;
}

bool InsertCardLocked(State& s, int slot, const CardSpec& spec, std::vector<ptp::Event>& events) {
  // Slots count from 1, the array from 0. An occupied slot is refused, so a card has to be removed
  // before another goes in.
  if (slot < 1 || slot > s.preset.slots || s.cards[slot - 1]) return false;
  // The card must be in place first, because the folder and object calls below look it up by
  // storage id and return 0 without it.
  s.cards[slot - 1] = Card{spec, StorageInfoFor(spec)};
  const uint32_t storageId = slot == 1 ? ptp::kStorageSlot1 : ptp::kStorageSlot2;
  if (!spec.pictureFolder.empty()) {
    const uint32_t dcim = AddFolderLocked(s, storageId, 0, "DCIM");
    // Set before the samples are added, since AddObjectLocked puts objects without an explicit
    // parent into this folder.
    s.cards[slot - 1]->pictureFolder = AddFolderLocked(s, storageId, dcim, spec.pictureFolder);
  }
  for (int i = 0; i < spec.sampleObjects; ++i) {
    ObjectSpec sample;
    sample.storageId = storageId;
    AddObjectLocked(s, sample);
  }
  events.push_back(ptp::Event{ptp::ec::StoreAdded, {storageId}});
  return true;
}

uint32_t AddObjectLocked(State& s, const ObjectSpec& spec) {
  Card* card = CardForStorage(s, spec.storageId);
  // Returns 0 when the storage has no card, before a handle is used up. Free space is not tested
  // here; CaptureLocked does that for its primary card.
  if (card == nullptr && spec.storageId != kCameraMemoryStorageId) return 0;
  const uint32_t handle = s.nextHandle++;
  ObjectState object;
  object.handle = handle;
  FillContent(s, spec, handle, object);
  ptp::ObjectInfo& info = object.info;
  info.storageId = spec.storageId;
  // An explicit parent wins, even 0 for the root; otherwise the card's picture folder is used, and
  // the root for camera memory.
  info.parentObject = spec.parent ? *spec.parent : card ? card->pictureFolder : 0;
  info.objectFormat = spec.format;
  info.protectionStatus = spec.writeProtected ? 1 : 0;
  info.objectCompressedSize = static_cast<uint32_t>(std::min<uint64_t>(object.Size(), UINT32_MAX));
  info.thumbCompressedSize = static_cast<uint32_t>(object.Thumbnail().size());
  if (spec.fileName.empty()) {
    char name[16];
    // The remainder keeps four digits: number 10000 becomes DSC_0000, so names can repeat while
    // handles go on counting.
    std::snprintf(name, sizeof name, "DSC_%04u", s.nextFileNumber++ % 10000);
    info.filename = name + ExtensionFor(spec.format);
  } else {
    info.filename = spec.fileName;
  }
  info.captureDate = spec.captureDate.empty() ? CameraClockDate() : spec.captureDate;
  info.modificationDate = info.captureDate;
  // Has to come before the emplace, which moves the content out of object.
  if (card) Consume(*card, object.Size());
  s.objects.emplace(handle, std::move(object));
  return handle;
}

uint32_t AddFolderLocked(State& s, uint32_t storageId, uint32_t parent, const std::string& name) {
  if (CardForStorage(s, storageId) == nullptr) return 0;
  if (parent != 0) {
    auto it = s.objects.find(parent);
    // The parent must be an existing folder on the same storage. Parent 0 skips the lookup and
    // means the root.
    if (it == s.objects.end() || !it->second.IsFolder() || it->second.info.storageId != storageId) return 0;
  }
  // Folders draw handles from a counter of their own, so adding one does not shift the handles of
  // files, and they use no free space on the card.
  const uint32_t handle = s.nextFolderHandle++;
  ObjectState folder;
  folder.handle = handle;
  folder.info.storageId = storageId;
  folder.info.objectFormat = ptp::fmt::Association;
  folder.info.associationType = 1;  // generic folder
  folder.info.parentObject = parent;
  folder.info.filename = name;
  folder.info.captureDate = CameraClockDate();
  folder.info.modificationDate = folder.info.captureDate;
  s.objects.emplace(handle, std::move(folder));
  return handle;
}

std::vector<uint32_t> AddPicturesLocked(State& s, uint32_t storageId, size_t count, size_t protectedCount) {
  Card* card = CardForStorage(s, storageId);
  if (card == nullptr) return {};
  // A handful of real pictures, each with its thumbnail, that every
  // picture shares: a card of thousands costs what their records cost.
  constexpr uint32_t kVariants = 8;
  // Made at the first call and kept in the state, so later calls reuse the same pictures.
  if (s.sharedPictures.empty()) {
    for (uint32_t i = 0; i < kVariants; ++i) {
      s.sharedPictures.push_back(std::make_shared<const std::vector<uint8_t>>(
          MakeTestJpeg(s.imageWidth, s.imageHeight, i * 40, i + 1)));
      s.sharedThumbnails.push_back(
          std::make_shared<const std::vector<uint8_t>>(MakeTestJpeg(kThumbWidth, kThumbHeight, i * 40, i + 1, 70)));
    }
  }
  std::vector<uint32_t> handles;
  handles.reserve(count);
  // Dated a minute apart, from 2026-01-01 09:00:00 on.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t handle = s.nextHandle++;
    ObjectState object;
    object.handle = handle;
    // The handle picks the same index in both lists, which were filled side by side, so the
    // thumbnail belongs to the picture: handle 19 takes variant 3 of each.
    object.sharedData = s.sharedPictures[handle % kVariants];
    object.sharedThumbnail = s.sharedThumbnails[handle % kVariants];
    ptp::ObjectInfo& info = object.info;
    info.storageId = storageId;
    info.parentObject = card->pictureFolder;
    info.objectFormat = ptp::fmt::ExifJpeg;
    info.protectionStatus = i < protectedCount ? 1 : 0;
    info.objectCompressedSize = static_cast<uint32_t>(object.Size());
    info.thumbFormat = ptp::fmt::ExifJpeg;
    info.thumbCompressedSize = static_cast<uint32_t>(object.Thumbnail().size());
    info.thumbPixWidth = kThumbWidth;
    info.thumbPixHeight = kThumbHeight;
    info.imagePixWidth = s.imageWidth;
    info.imagePixHeight = s.imageHeight;
    info.imageBitDepth = 24;
    char name[16];
    std::snprintf(name, sizeof name, "DSC_%04u.JPG", s.nextFileNumber++ % 10000);
    info.filename = name;
    // Wraps after 28 days, or 40320 pictures, so that the day stays valid. Picture 0 is dated
    // 20260101T000000; picture 1500 is one day and 60 minutes on, 20260102T010000.
    const size_t minutes = i % (24 * 60 * 28);
    char date[32];
    std::snprintf(date, sizeof date, "202601%02zuT%02zu%02zu00", 1 + minutes / (24 * 60), minutes / 60 % 24,
                  minutes % 60);
    info.captureDate = date;
    info.modificationDate = date;
    // Each picture is charged its full size although the bytes in memory are shared.
    Consume(*card, object.Size());
    s.objects.emplace(handle, std::move(object));
    handles.push_back(handle);
  }
  return handles;
}

void StartBusy(State& s, const BusySetting& setting) {
  // Taking the larger value means a new setting can lengthen a busy period but not cut it short:
  // with 3 polls left, a setting of 1 leaves 3.
  s.busyPolls = std::max(s.busyPolls, setting.polls);
  s.busyUntil = std::max(s.busyUntil, Clock::now() + setting.duration);
}

// Chooses the storages, refuses before anything has changed if the primary card cannot take a
// picture, then adds one object per storage and format. Each event goes both to s.eventList and to
// the caller's events, so a new event has to be added to both.
uint16_t CaptureLocked(State& s, std::vector<ptp::Event>& events, std::vector<uint32_t>& handles) {
  std::vector<uint32_t> storages;
  Card* primary = nullptr;
  if (PropertyOr(s, ptp::PTP_DPC_RECORDING_MEDIA, 0) == 1) {
    storages.push_back(kCameraMemoryStorageId);
  } else {
    const uint64_t slot = PropertyOr(s, ptp::PTP_DPC_ACTIVE_SLOT, 1);
    uint32_t first = slot == 2 ? ptp::kStorageSlot2 : ptp::kStorageSlot1;
    // Falls back to the other slot when the chosen one is empty; slot values other than 2 start
    // from slot 1.
    if (!CardForStorage(s, first)) first = first == ptp::kStorageSlot1 ? ptp::kStorageSlot2 : ptp::kStorageSlot1;
    primary = CardForStorage(s, first);
    if (primary == nullptr) return ptp::rc::StoreNotAvailable;
    if (primary->spec.readOnly) return ptp::rc::StoreReadOnly;
    // Checked before the base name is taken, so a refused capture leaves a preset name and the
    // file number for the next one.
    if (primary->info.freeSpaceInImages == 0) {
      s.eventList.push_back({ptp::ec::StoreFull, first});
      events.push_back(ptp::Event{ptp::ec::StoreFull, {first}});
      return ptp::rc::StoreFull;
    }
    storages.push_back(first);
    const bool backup = slot == 3 && PropertyOr(s, ptp::PTP_DPC_SLOT_INFO, 0) == 1;
    // After a fallback to slot 2 the primary is already that card, and adding it again would store
    // every file twice on it.
    if (backup && first == ptp::kStorageSlot1 && CardForStorage(s, ptp::kStorageSlot2)) {
      storages.push_back(ptp::kStorageSlot2);
    }
  }
  std::string base = s.nextCaptureBaseName;
  // A preset name serves one capture; the next one is numbered again.
  s.nextCaptureBaseName.clear();
  if (base.empty()) {
    char name[16];
    std::snprintf(name, sizeof name, "DSC_%04u", s.nextFileNumber++ % 10000);
    base = name;
  }
  std::vector<uint16_t> formats = {ptp::fmt::ExifJpeg};
  // The raw file goes in front, so its handle and its event come before those of the JPEG.
  if (s.captureKind == CaptureKind::RawPlusJpeg) formats.insert(formats.begin(), ptp::fmt::Undefined);
  for (uint32_t storage : storages) {
    for (uint16_t format : formats) {
      ObjectSpec spec;
      spec.storageId = storage;
      spec.format = format;
      // One base name serves the whole capture, giving pairs such as DSC_0042.NEF and
      // DSC_0042.JPG, with the same names on the backup card.
      spec.fileName = base + ExtensionFor(format);
      const uint32_t handle = AddObjectLocked(s, spec);
      handles.push_back(handle);
      s.eventList.push_back({s.objectAddedCode, handle});
      events.push_back(ptp::Event{ptp::ec::ObjectAdded, {handle}});
    }
  }
  s.eventList.push_back({ptp::ec::CaptureComplete, 0});
  events.push_back(ptp::Event{ptp::ec::CaptureComplete, {}});
  // Looked up again after the objects were added, since each one lowers the count; this reports
  // that the capture just made was the last to fit.
  if (primary != nullptr && primary->info.freeSpaceInImages == 0) {
    s.eventList.push_back({ptp::ec::StoreFull, storages.front()});
    events.push_back(ptp::Event{ptp::ec::StoreFull, {storages.front()}});
  }
  StartBusy(s, s.busyAfterCapture);
  return ptp::rc::OK;
}

}  // namespace lumacord::sim
