// serve: what is on the camera's cards, for the page's card view and its
// endpoints: the files of every storage newest first, a file's thumbnail,
// downloading one into the download folder and deleting one on the camera.
//
// The card's index holds, for every file the camera listed (folders left
// out), only what a page shows: handle, name, size, format, capture date,
// protection and image size; a few dozen bytes and the name per file, so a
// card of 10,000 costs well under a megabyte. It is read from the library's
// listing in batches (the information of at most kReadBatch objects is held
// at a time) and sorted by capture date, newest first. It is read when first
// needed, and read again when the page asks (refresh) and after the camera
// added a picture or came back; the page's own deletions, and files the
// camera says are gone, are taken out of it. Each reading moves `version`,
// so that a page can tell that the pages it holds are of an older listing.
//
// A request names a file only by its handle, and only a handle of the index
// (one the camera listed) reaches the camera; anything else is 404 at once.
//
// Host thread only: the endpoints reach it through HostTasks. A refusal is
// an answer, as for the settings (CardAnswer: status and JSON body with
// "reason"); what throws CommandError is a camera that is gone, gave no
// answer, or failed a listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "ServePictures.h"
#include "Session.h"

namespace lumacord::cli {

// The largest page a listing request may ask for.
constexpr size_t kMaxCardPage = 200;

struct CardAnswer {
  int status = 200;
  Json body;
  std::string jpeg;  // a thumbnail's bytes (status 200 and body null)
};

class ServedCard {
 public:
  ServedCard(Session& session, CameraRef camera, std::string folder)
      : m_session(session), m_camera(std::move(camera)), m_folder(std::move(folder)) {}

  // {"ok", "total", "offset", "limit", "version", "pictures": [...]}: up to
  // `limit` files from `offset` on, newest first. `refresh`: the camera's
  // listing is read anew first.
  CardAnswer List(size_t offset, size_t limit, bool refresh);
  // The camera's thumbnail of the file, as JPEG bytes.
  CardAnswer Thumbnail(DWORD handle);
  // Downloads the file into the download folder (never replacing a file:
  // the next free name): {"ok": true}, and *savedPath and *picture get the
  // file's path, and its name and size in the folder.
  CardAnswer Download(DWORD handle, std::string* savedPath, Picture* picture);
  // Deletes the file on the camera; a protected one is refused (409,
  // "protected") without asking the camera to delete it.
  CardAnswer Delete(DWORD handle);

  // The camera added an object, or came back (its handles may be new): the
  // index is read again when next needed.
  void Changed() { m_stale = true; }

 private:
  struct Entry {
    DWORD handle = 0;
    WORD format = 0;
    bool protectedObject = false;
    uint64_t size = 0;
    uint64_t date = 0;  // YYYYMMDDhhmmss of the capture (else modification) date; 0: none
    DWORD width = 0, height = 0;
    std::string name;
  };

  // Reads the index anew when it is stale; throws when the camera fails.
  void Index();
  void ReadIndex();
  // The index's entry of the handle (after Index()); null when the camera
  // did not list it.
  Entry* Find(DWORD handle);
  void Forget(DWORD handle);
  CardAnswer NotOnCard(DWORD handle) const;
  // A command on the file that the camera refused, as an answer; throws for
  // a failure that is not the camera's refusal.
  CardAnswer Refusal(DWORD handle, const std::string& what);
  static Json EntryJson(const Entry& entry);

  Session& m_session;
  const CameraRef m_camera;
  const std::string m_folder;
  std::vector<Entry> m_entries;  // newest first
  bool m_stale = true;
  uint64_t m_version = 0;
};

}  // namespace lumacord::cli
