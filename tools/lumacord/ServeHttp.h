// The HTTP side of serve, on cpp-httplib: the page, the JSON endpoints, the
// live-view stream and the download folder's files.
//
//   GET  /                       the page
//   GET  /api/status             camera status, whether it is connected,
//                                live-view state and rate, the download
//                                in progress
//   GET  /api/transfer           the download in progress alone, answered
//                                without the host thread (also while a
//                                capture's download keeps the camera busy)
//   POST /api/capture            takes a picture; answers with the new files
//   POST /api/liveview/start     switches live view on
//   POST /api/liveview/stop      switches it off
//   GET  /api/liveview/stream    the live view as MJPEG (multipart/x-mixed-replace)
//   GET  /api/pictures           the pictures downloaded while serving
//   GET  /pictures/NAME          one file of the download folder
//   GET  /api/settings           the descriptions of the camera's settings
//   GET  /api/settings/NAME      one setting's description
//   POST /api/settings/NAME      sets it: {"value": "1/250"} as
//                                application/json; answers with the new
//                                description, or why it was refused
//   GET  /api/card               the files on the camera's cards, newest
//                                first, a page at a time (?offset=&limit=
//                                &refresh=1)
//   GET  /api/card/HANDLE/thumb  a file's thumbnail from the camera (JPEG)
//   POST /api/card/HANDLE/download  downloads it into the download folder;
//                                answers with the saved file's name
//   POST /api/card/HANDLE/delete deletes it on the camera (not a protected one)
//
// A setting is named by its name, an alias or its code in hex
// (FindCameraPropCode); only that name and the value's text reach the
// host thread, and the camera only when it lists the property. A card's
// file is named by its handle alone, and reaches the camera only when the
// camera listed it (ServeCard.h).
// Connections are taken in and their request heads read by the gate
// (ServeGate.h), which holds every client to ServeLimits; each whole head
// goes to a worker of its kind, where the HTTP library parses and routes
// the request and writes the answer. Whatever needs the camera is handed to
// the host thread through HostTasks (the actions below run there); frames
// and pictures come from their thread-safe stores.
//
// Requests from another site's page are refused: a POST whose Origin is not
// this server (or that names more than one Origin), and, on a loopback
// address, any request whose Host header is not a loopback name (a foreign
// name pointing at 127.0.0.1). A setting is set only by a JSON body, which
// another site's page cannot send without asking first (and this server
// grants no such request).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Console.h"
#include "ServeFrames.h"
#include "ServeHostTasks.h"
#include "ServeCard.h"
#include "ServeLimits.h"
#include "ServePictures.h"
#include "ServeSettings.h"

namespace lumacord::cli {

class ServeGate;
class ServeRouter;
struct ServeConnection;

struct ListenAddress {
  std::string host;  // as getaddrinfo takes it: "127.0.0.1", "::1", "localhost"
  int port = 0;      // 0: any free port
  bool IsLoopback() const;
};
// "HOST:PORT", "[HOST]:PORT" or "PORT" (on 127.0.0.1); throws CommandError
// (usage) for anything else.
ListenAddress ParseListenAddress(const std::string& text);

// What the endpoints ask of the camera. They run on the host thread and
// throw CommandError when the camera fails.
struct ServeActions {
  std::function<bool()> connected;        // whether the camera is there (never throws)
  std::function<Json()> status;           // the camera part of the status document
  std::function<void()> takePicture;      // returns once the camera has taken it
  std::function<void(bool)> setLiveView;  // on or off
  // The camera's settings (ServedSettings): every one, one, and setting
  // one from a value's text. A refusal is an answer of its own status.
  std::function<SettingAnswer()> settings;
  std::function<SettingAnswer(WORD)> setting;
  std::function<SettingAnswer(WORD, const std::string&)> setSetting;
  // The camera's cards (ServedCard): a page of the listing (offset, limit,
  // refresh), a file's thumbnail, its download (*picture: the saved file)
  // and its deletion, by handle.
  std::function<CardAnswer(size_t, size_t, bool)> card;
  std::function<CardAnswer(DWORD)> cardThumbnail;
  std::function<CardAnswer(DWORD, Picture*)> cardDownload;
  std::function<CardAnswer(DWORD)> cardDelete;
  // The download in progress ({"received", "total"} or null). Unlike the
  // others it runs on the server's thread and never waits for the camera;
  // empty: none is ever reported.
  std::function<Json()> transfer;
};

class ServeHttp {
 public:
  ServeHttp(HostTasks& tasks, FrameStore& frames, PictureFolder& pictures, ServeActions actions,
            const ServeLimits& limits = {});
  ~ServeHttp();
  ServeHttp(const ServeHttp&) = delete;
  ServeHttp& operator=(const ServeHttp&) = delete;

  // Binds the address; throws CommandError when it cannot.
  void Bind(const ListenAddress& address);
  // "http://127.0.0.1:8080/", with the port actually bound.
  std::string Url() const;
  // Starts answering requests on the server's own threads.
  void Start();
  // Stops listening and waits until every request has ended (answers being
  // written get the stop grace of ServeLimits). Requests waiting for the
  // host thread must be released first (HostTasks::Close,
  // FrameStore::Close, PictureFolder::Close).
  void Stop();

 private:
  void Route();
  // One request on a worker thread (ServeGate::Serve).
  bool ServeRequest(ServeConnection& connection, bool last);
  // The download in progress, or null (m_actions.transfer).
  Json Transfer() const;

  HostTasks& m_tasks;
  FrameStore& m_frames;
  PictureFolder& m_pictures;
  ServeActions m_actions;
  const ServeLimits m_limits;
  std::unique_ptr<ServeRouter> m_server;
  std::unique_ptr<ServeGate> m_gate;  // after m_server: its workers use the router
  ListenAddress m_address;
};

}  // namespace lumacord::cli
