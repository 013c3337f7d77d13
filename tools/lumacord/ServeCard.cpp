/*
 * Answers requests to list, preview, download and delete the files on a camera's cards, each with
 * an HTTP-style status and a JSON body or raw bytes. Every request first makes sure the in-memory
 * index is current, and those for a single file look up the handle there before asking the camera.
 * A command the camera refuses becomes an answer with a reason, while other failures of such
 * commands are thrown. Deleting a file, or learning that its handle is no longer valid, removes
 * the entry without reading the cards again.
 */
#include "ServeCard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "Describe.h"
#include "lumacord/CameraObjects.h"

namespace lumacord::cli {
namespace {

// Objects whose information is read (and held) at a time while indexing.
constexpr size_t kReadBatch = 100;

// The camera's answers that say why a command on a file was refused (ISO 15740).
constexpr WORD kInvalidObjectHandle = 0x2009;
constexpr WORD kObjectWriteProtected = 0x200D;
constexpr WORD kNoThumbnailPresent = 0x2010;
constexpr WORD kDeviceBusy = 0x2019;

Json Refused(const std::string& reason, const std::string& error) {
  return {{"ok", false}, {"reason", reason}, {"error", error}};
}

// Packs the fields as decimal digits so that comparing numbers compares times: 9:00 on 1 January
// 2026 becomes 20260101090000. The ull factor forces 64-bit arithmetic, as fourteen digits do not
// fit in 32 bits.
uint64_t DateKey(const SYSTEMTIME& t) {
  return ((((t.wYear * 100ull + t.wMonth) * 100 + t.wDay) * 100 + t.wHour) * 100 + t.wMinute) * 100 + t.wSecond;
}

// 20260101090000 -> "2026-01-01T09:00:00" (the camera's clock, no zone).
std::string DateText(uint64_t key) {
  char text[32];
  // Each division drops the lower fields and the remainder drops the higher ones: 20260101090000 /
  // 1000000 is 20260101, and its last two digits give day 01.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", static_cast<unsigned>(key / 10000000000ull),
                static_cast<unsigned>(key / 100000000 % 100), static_cast<unsigned>(key / 1000000 % 100),
                static_cast<unsigned>(key / 10000 % 100), static_cast<unsigned>(key / 100 % 100),
                static_cast<unsigned>(key % 100));
  return text;
}

}  // namespace

CardAnswer ServedCard::List(size_t offset, size_t limit, bool refresh) {
  // Only marks the index; the call to Index below does the reading, which also raises m_version.
  if (refresh) m_stale = true;
  Index();
  Json pictures = Json::array();
  // A page beyond the end is short or empty, not an error: offset 100 with limit 50 over 120
  // entries gives 20 pictures, and total still says 120.
  for (size_t i = offset; i < m_entries.size() && i < offset + limit; ++i) pictures.push_back(EntryJson(m_entries[i]));
  return {200,
          {{"ok", true},
           {"total", m_entries.size()},
           {"offset", offset},
           {"limit", limit},
           {"version", m_version},
           {"pictures", std::move(pictures)}},
          {}};
}

CardAnswer ServedCard::Thumbnail(DWORD handle) {
  Index();
  if (Find(handle) == nullptr) return NotOnCard(handle);
  CameraThumbnail thumbnail;
  if (!m_session.Manager().GetCameraObjectThumb(m_camera.id.c_str(), handle, &thumbnail)) {
    return Refusal(handle, "reading the thumbnail of object " + std::to_string(handle));
  }
  // The page shows JPEG thumbnails only; the library has read a JPEG's
  // frame header when it gives a size.
  if (thumbnail.width == 0 || thumbnail.data.size() < 2 || thumbnail.data[0] != 0xFF || thumbnail.data[1] != 0xD8) {
    return {502, Refused("not-jpeg", "the camera's thumbnail of object " + std::to_string(handle) + " is no JPEG"), {}};
  }
  // The image bytes travel in the third field, and the JSON body stays null.
  return {200, nullptr, std::string(thumbnail.data.begin(), thumbnail.data.end())};
}

CardAnswer ServedCard::Download(DWORD handle, std::string* savedPath, Picture* picture) {
  Index();
  if (Find(handle) == nullptr) return NotOnCard(handle);
  CString saved;
  const int ok = m_session.Cancellable(m_camera, [&] {
    return m_session.Manager().DownloadCameraObject(m_camera.id.c_str(), m_folder.c_str(), handle, 0, &saved);
  });
  if (!ok) {
    const FailureDetail failed = m_session.LastFailure(m_camera);
    // Failures other than a camera response are thrown here, with the target folder passed along,
    // which Refusal would not do.
    if (failed.failure != CAMERA_FAILURE_RESPONSE) {
      throw m_session.Failure(m_camera, "downloading object " + std::to_string(handle), "", failed, m_folder);
    }
    return Refusal(handle, "downloading object " + std::to_string(handle));
  }
  const std::string path = static_cast<LPCSTR>(saved);
  // Without a slash find_last_of gives npos, and adding one wraps to 0, so the whole path is taken
  // as the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  struct stat st {};
  // The size comes from the saved file; if it cannot be read, 0 is reported and the download still
  // counts as done. The two output parameters are written only on this successful path.
  const uint64_t bytes = stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  *savedPath = path;
  *picture = {name, bytes};
  return {200, {{"ok", true}}, {}};
}

CardAnswer ServedCard::Delete(DWORD handle) {
  Index();
  const Entry* entry = Find(handle);
  if (entry == nullptr) return NotOnCard(handle);
  const std::string what = "deleting object " + std::to_string(handle);
  // Protection as the camera has it now, not as it was listed.
  CameraObjectInfo info;
  if (!m_session.Manager().GetCameraObjectInfo(m_camera.id.c_str(), handle, &info)) return Refusal(handle, what);
  if (info.protectionStatus != CAMERA_PROTECTION_NONE) {
    return {409, Refused("protected", entry->name + " is protected on the camera; it is not deleted"), {}};
  }
  // If protection is set after the check above and the camera answers that the object is
  // write-protected, Refusal also reports 409 "protected".
  if (!m_session.Manager().DeleteCameraObject(m_camera.id.c_str(), handle)) return Refusal(handle, what);
  // This invalidates the entry pointer, so it must not be used from here on; the total below
  // already leaves out the deleted file.
  Forget(handle);
  return {200, {{"ok", true}, {"deleted", handle}, {"total", m_entries.size()}}, {}};
}

void ServedCard::Index() {
  if (m_stale) ReadIndex();
}

// The new list is built apart and replaces m_entries only at the end. An exception on the way
// keeps the old entries and leaves m_stale set, so the next request reads again.
void ServedCard::ReadIndex() {
  CameraManager& manager = m_session.Manager();
  const char* id = m_camera.id.c_str();
  CameraObjectListing listing;
  if (!manager.OpenCameraObjectListing(id, CAMERA_STORAGE_ALL, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL, &listing)) {
    m_session.Fail(m_camera, "listing the camera's cards");
  }
  std::vector<Entry> entries;
  entries.reserve(listing.Count());
  std::vector<CameraObjectInfo> batch;
  while (!listing.AtEnd()) {
    if (!manager.ReadCameraObjectListing(id, &listing, kReadBatch, &batch)) {
      m_session.Fail(m_camera, "reading the objects on the camera's cards");
    }
    for (const CameraObjectInfo& info : batch) {
      // Folders get no entry, so their handles are answered as not on the card.
      if (info.IsFolder()) continue;
      Entry entry;
      entry.handle = info.handle;
      entry.format = info.format;
      entry.protectedObject = info.protectionStatus != CAMERA_PROTECTION_NONE;
      entry.size = info.size;
      // The capture time wins over the modification time. With neither, the 0 sorts behind every
      // dated file and EntryJson writes it as null.
      entry.date = info.hasCaptureTime        ? DateKey(info.captureTime)
                   : info.hasModificationTime ? DateKey(info.modificationTime)
                                              : 0;
      entry.width = info.imageWidth;
      entry.height = info.imageHeight;
      entry.name = static_cast<LPCSTR>(info.name);
      entries.push_back(std::move(entry));
    }
  }
  // Newest first; of one date (or none), the later handle first.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Breaking ties by handle gives files of the same date a fixed order, which std::sort alone
    // does not promise, so pages do not shuffle between readings.
    return a.date != b.date ? a.date > b.date : a.handle > b.handle;
  });
  m_entries = std::move(entries);
  m_stale = false;
  ++m_version;
}

// The pointer is valid only until m_entries next changes, through Forget or a new reading.
ServedCard::Entry* ServedCard::Find(DWORD handle) {
  const auto it =
      std::find_if(m_entries.begin(), m_entries.end(), [handle](const Entry& e) { return e.handle == handle; });
  return it == m_entries.end() ? nullptr : &*it;
}

void ServedCard::Forget(DWORD handle) {
  // Keeps the order of the remaining entries, does nothing for an unknown handle and leaves
  // m_version as it is.
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [handle](const Entry& e) { return e.handle == handle; }),
                  m_entries.end());
}

CardAnswer ServedCard::NotOnCard(DWORD handle) const {
  return {404, Refused("not-on-card", "the camera listed no file of handle " + std::to_string(handle)), {}};
}

// Expects to be called right after a failed camera command, since it works from the session's last
// failure.
CardAnswer ServedCard::Refusal(DWORD handle, const std::string& what) {
  const FailureDetail failed = m_session.LastFailure(m_camera);
  if (failed.failure != CAMERA_FAILURE_RESPONSE) throw m_session.Failure(m_camera, what, "", failed);
  // The exception object is built only for its message here and is not thrown.
  const std::string error = m_session.Failure(m_camera, what, "", failed).what();
  CardAnswer answer;
  switch (failed.responseCode) {
    case kInvalidObjectHandle:
      // Deleted on the camera since it was listed.
      Forget(handle);
      answer = {404, Refused("gone", error), {}};
      break;
    case kObjectWriteProtected: answer = {409, Refused("protected", error), {}}; break;
    case kNoThumbnailPresent: answer = {404, Refused("no-thumbnail", error), {}}; break;
    case kDeviceBusy: answer = {503, Refused("busy", error), {}}; break;
    default: answer = {502, Refused("refused", error), {}}; break;
  }
  // Added after the switch so that every refusal carries the camera's own code, including those
  // that fall to the default.
  answer.body["responseCode"] = HexCode(failed.responseCode);
  return answer;
}

Json ServedCard::EntryJson(const Entry& entry) {
  Json json = {{"handle", entry.handle},
               {"name", entry.name},
               {"size", entry.size},
               {"date", entry.date == 0 ? Json(nullptr) : Json(DateText(entry.date))},
               {"format", HexCode(entry.format)},
               {"protected", entry.protectedObject}};
  // Both dimensions are left out when either is zero, so a reader must not count on finding them.
  if (entry.width != 0 && entry.height != 0) {
    json["width"] = entry.width;
    json["height"] = entry.height;
  }
  return json;
}

}  // namespace lumacord::cli
