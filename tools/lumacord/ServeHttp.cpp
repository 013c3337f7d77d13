#include "ServeHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>

#include "ExitCodes.h"
#include "ServeCardRequests.h"
#include "ServeConnection.h"
#include "ServeGate.h"
#include "ServePage.h"
#include "ServeSettingRequests.h"

namespace lumacord::cli {
namespace {

// A stream waits this long for a frame before looking again, and ends
// after kStreamIdleLimit without one (the page opens a new one).
constexpr auto kStreamPoll = std::chrono::milliseconds(500);
constexpr auto kStreamIdleLimit = std::chrono::seconds(10);
// How long a capture's pictures may take to land in the folder.
constexpr auto kCaptureDownloadWait = std::chrono::seconds(60);
// The largest body a request may carry (only a setting's takes one).
constexpr size_t kMaxBody = 64 * 1024;

const char* const kBoundary = "lumacordframe";

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(JsonText(body), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, {{"ok", false}, {"error", message}});
}

// Runs `handler`, turning what it throws into an error answer.
void Answer(httplib::Response& res, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const HostStopping& stopping) {
    SendError(res, 503, stopping.what());
  } catch (const CommandError& error) {
    SendError(res, 502, error.what());
  } catch (const std::exception& error) {
    SendError(res, 500, std::string("unexpected failure: ") + error.what());
  }
}

std::string PercentEncode(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

Json PictureJson(const Picture& picture) {
  return {{"name", picture.name}, {"url", "/pictures/" + PercentEncode(picture.name)}, {"bytes", picture.bytes}};
}

Json PicturesJson(const std::vector<Picture>& pictures, size_t from = 0) {
  Json list = Json::array();
  for (size_t i = from; i < pictures.size(); ++i) list.push_back(PictureJson(pictures[i]));
  return list;
}

Json LiveViewJson(const LiveViewStats& stats) {
  return {{"running", stats.running},
          {"frames", stats.frames},
          {"framesPerSecond", std::round(stats.framesPerSecond * 10) / 10},
          {"streams", stats.streams}};
}

std::string ContentTypeOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  return "application/octet-stream";
}

// The host name of a Host header ("127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:8080" -> "::1").
std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? "" : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

// The endpoints take no body. They are routed as content-reader handlers,
// which run before the library reads a body, so that a POST without any
// (curl -X POST, with no Content-Length) is accepted too; a body that was
// sent is read and dropped, keeping the connection usable.
void DiscardBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  if (chunked || req.get_header_value_count("Content-Length") != 0) {
    reader([](const char*, size_t) { return true; });
  }
}

// The card's file a request names by its handle (the path's first match);
// false when it names none, and then the refusal is answered.
bool HandleOf(const httplib::Request& req, httplib::Response& res, DWORD* handle) {
  const auto refused = ReadCardHandle(req.matches[1], handle);
  if (refused) SendJson(res, refused->status, refused->body);
  return !refused;
}

// localhost, or an address literal of the loopback range (127.0.0.0/8,
// ::1); not a name that merely begins like one ("127.example.org").
bool IsLoopbackName(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Which workers serve a request: by the path the router sees.
RequestKind KindOf(const HeadScan& head) {
  const std::string path = TargetPath(head.target);
  if (path == "/api/liveview/stream") return RequestKind::kStream;
  if (path.rfind("/pictures/", 0) == 0) return RequestKind::kFile;
  // A thumbnail waits for the camera; the page asks for many.
  if (path.rfind("/api/card/", 0) == 0 && head.method == "GET") return RequestKind::kFile;
  if (head.method != "GET" && head.method != "HEAD") return RequestKind::kAction;
  return RequestKind::kPage;
}

}  // namespace

// The HTTP library's request handling without its own connections: the
// gate's workers hand it one request at a time (process_request).
class ServeRouter : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // Answers that content providers write end once the library sees no
  // listening socket. The gate owns the socket, so the router is given a
  // stand-in while serving; the library only compares it with INVALID_SOCKET.
  void SetServing(bool serving) { svr_sock_ = serving ? 0 : INVALID_SOCKET; }
};

bool ListenAddress::IsLoopback() const { return IsLoopbackName(host); }

ListenAddress ParseListenAddress(const std::string& text) {
  auto bad = [&]() -> CommandError {
    return CommandError(kExitUsage, "--listen takes HOST:PORT, [IPv6]:PORT or PORT, not '" + text + "'");
  };
  ListenAddress address;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') throw bad();
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.host.find(':') != std::string::npos) throw bad();  // IPv6 needs brackets
  } else {
    address.host = "127.0.0.1";
    port = text;
  }
  if (address.host.empty() || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    throw bad();
  }
  address.port = std::stoi(port);
  if (address.port > 65535) throw bad();
  return address;
}

Json ServeHttp::Transfer() const { return m_actions.transfer ? m_actions.transfer() : Json(nullptr); }

ServeHttp::ServeHttp(HostTasks& tasks, FrameStore& frames, PictureFolder& pictures, ServeActions actions,
                     const ServeLimits& limits)
    : m_tasks(tasks),
      m_frames(frames),
      m_pictures(pictures),
      m_actions(std::move(actions)),
      m_limits(limits),
      m_server(std::make_unique<ServeRouter>()),
      m_gate(std::make_unique<ServeGate>(
          limits, KindOf, [this](ServeConnection& connection, bool last) { return ServeRequest(connection, last); })) {
  // What the answers' Keep-Alive header tells the browser.
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count();
  m_server->set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(idle)));
  m_server->set_keep_alive_max_count(limits.maxRequestsPerConnection);
  m_server->set_payload_max_length(kMaxBody);
  Route();
}

ServeHttp::~ServeHttp() { Stop(); }

void ServeHttp::Bind(const ListenAddress& address) {
  m_address = address;
  if (m_gate->Listen(address.host, address.port)) {
    m_address.port = m_gate->Port();
    return;
  }
  throw CommandError(kExitFailed, "cannot listen on " + address.host + ":" + std::to_string(address.port) +
                                      " (is the port in use, or the address not of this machine? choose "
                                      "another with --listen)");
}

std::string ServeHttp::Url() const {
  const bool v6 = m_address.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + m_address.host + "]" : m_address.host) + ":" + std::to_string(m_address.port) +
         "/";
}

void ServeHttp::Start() {
  m_server->SetServing(true);
  m_gate->Start();
}

void ServeHttp::Stop() {
  m_server->SetServing(false);
  m_gate->Stop();
}

bool ServeHttp::ServeRequest(ServeConnection& connection, bool last) {
  ConnectionStream stream(connection, m_gate->Stopping(), m_limits);
  bool closed = false;
  const bool answered = m_server->process_request(stream, last || m_gate->Stopping().Raised(), closed, nullptr);
  return answered && !closed;
}

void ServeHttp::Route() {
  httplib::Server& server = *m_server;

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value_count("Host") != 1) {
      SendError(res, 400, "a request names one Host");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string host = req.get_header_value("Host");
    if (m_address.IsLoopback() && !IsLoopbackName(HostName(host))) {
      SendError(res, 403, "this server answers only requests addressed to this computer");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Two Origins vouch for nothing: the browser sends one.
    if (req.method == "POST" && req.has_header("Origin") &&
        (req.get_header_value_count("Origin") != 1 || req.get_header_value("Origin") != "http://" + host)) {
      SendError(res, 403, "requests from another site's page are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      SendError(res, 500, std::string("unexpected failure: ") + error.what());
    } catch (...) {
      SendError(res, 500, "unexpected failure");
    }
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) SendError(res, res.status, res.status == 404 ? "not found" : "request refused");
  });

  auto page = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(ServePageHtml(), "text/html; charset=utf-8");
  };
  server.Get("/", page);
  server.Get("/index.html", page);

  server.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    Json camera;
    bool connected = false;
    int status = 200;
    std::string error;
    try {
      m_tasks.Run([&] {
        connected = m_actions.connected();
        camera = m_actions.status();
      });
    } catch (const HostStopping& stopping) {
      return SendError(res, 503, stopping.what());
    } catch (const CommandError& failure) {
      status = 502;
      error = failure.what();
    }
    Json body = {{"ok", status == 200}, {"connected", connected}};
    if (!error.empty()) body["error"] = error;
    if (camera.is_object()) body.update(camera);
    body["liveView"] = LiveViewJson(m_frames.Stats());
    body["pictures"] = m_pictures.Count();
    body["transfer"] = Transfer();
    SendJson(res, status, body);
  });
  server.Get("/api/transfer", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200, {{"ok", true}, {"transfer", Transfer()}});
  });

  server.Post("/api/capture", [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    DiscardBody(req, reader);
    Answer(res, [&] {
      size_t before = 0;
      m_tasks.Run([&] {
        before = m_pictures.Count();
        m_actions.takePicture();
      });
      if (!m_pictures.WaitForMore(before, kCaptureDownloadWait)) {
        return SendError(res, 504, "the picture was taken, but no new file reached the download folder within " +
                                       std::to_string(kCaptureDownloadWait.count()) + " s");
      }
      SendJson(res, 200, {{"ok", true}, {"pictures", PicturesJson(m_pictures.Pictures(), before)}});
    });
  });

  auto liveView = [this](bool on) {
    return [this, on](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      DiscardBody(req, reader);
      Answer(res, [&] {
        m_tasks.Run([&] { m_actions.setLiveView(on); });
        SendJson(res, 200, {{"ok", true}, {"liveView", LiveViewJson(m_frames.Stats())}});
      });
    };
  };
  server.Post("/api/liveview/start", liveView(true));
  server.Post("/api/liveview/stop", liveView(false));

  server.Get("/api/liveview/stream", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_ptr<FrameStore::Stream> opened;
    switch (m_frames.Open(&opened)) {
      case FrameStore::OpenResult::kOpened: break;
      case FrameStore::OpenResult::kNotRunning: return SendError(res, 409, "live view is off");
      case FrameStore::OpenResult::kTooMany: return SendError(res, 503, "too many live-view streams are open");
      case FrameStore::OpenResult::kClosed: return SendError(res, 503, "the server is stopping");
    }
    // The provider runs on this request's thread after the handler returns;
    // the stream is released with the response (the resource releaser).
    std::shared_ptr<FrameStore::Stream> stream(std::move(opened));
    auto idleSince = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
        [stream, idleSince](size_t, httplib::DataSink& sink) {
          LiveFrame frame;
          switch (stream->Wait(kStreamPoll, &frame)) {
            case FrameStore::Stream::Next::kFrame: {
              *idleSince = std::chrono::steady_clock::now();
              std::string part = std::string("--") + kBoundary +
                                 "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(frame.jpeg->size()) +
                                 "\r\nX-Frame-Sequence: " + std::to_string(frame.sequence) + "\r\n\r\n";
              part += *frame.jpeg;
              part += "\r\n";
              // A browser that went away fails the write: the connection ends.
              return sink.write(part.data(), part.size());
            }
            case FrameStore::Stream::Next::kIdle:
              if (std::chrono::steady_clock::now() - *idleSince < kStreamIdleLimit) return true;
              break;
            case FrameStore::Stream::Next::kEnded: break;
          }
          sink.done();
          return true;
        },
        [stream](bool) mutable { stream.reset(); });
  });

  auto send = [](httplib::Response& res, const SettingAnswer& answer) {
    if (answer.status == 503) res.set_header("Retry-After", "1");
    SendJson(res, answer.status, answer.body);
  };
  // A settings' action on the host thread, answered with its status.
  auto setting = [this, send](httplib::Response& res, const std::function<SettingAnswer()>& action) {
    Answer(res, [&] {
      SettingAnswer answer;
      m_tasks.Run([&] { answer = action(); });
      send(res, answer);
    });
  };
  server.Get("/api/settings", [this, setting](const httplib::Request&, httplib::Response& res) {
    setting(res, [&] { return m_actions.settings(); });
  });
  server.Get(R"(/api/settings/([^/]+))", [this, send, setting](const httplib::Request& req, httplib::Response& res) {
    WORD code = 0;
    if (const auto refused = ReadSettingName(req.matches[1], &code)) return send(res, *refused);
    setting(res, [&] { return m_actions.setting(code); });
  });
  server.Post(R"(/api/settings/([^/]+))", [this, send, setting](const httplib::Request& req, httplib::Response& res,
                                                                 const httplib::ContentReader& reader) {
    std::string value;
    WORD code = 0;
    if (const auto refused = ReadSettingValue(req, reader, res, kMaxBody, &value)) return send(res, *refused);
    if (const auto refused = ReadSettingName(req.matches[1], &code)) return send(res, *refused);
    setting(res, [&] { return m_actions.setSetting(code, value); });
  });

  // A card's action on the host thread, answered with its status.
  auto card = [this](httplib::Response& res, const std::function<CardAnswer()>& action,
                     const std::function<void(CardAnswer&)>& done = {}) {
    Answer(res, [&] {
      CardAnswer answer;
      m_tasks.Run([&] { answer = action(); });
      if (answer.status == 503) res.set_header("Retry-After", "1");
      if (done) done(answer);
      if (answer.status == 200 && answer.body.is_null()) {
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(answer.jpeg, "image/jpeg");
        return;
      }
      SendJson(res, answer.status, answer.body);
    });
  };
  server.Get("/api/card", [this, card](const httplib::Request& req, httplib::Response& res) {
    CardPage page;
    if (const auto refused = ReadCardPage(req.params, &page)) return SendJson(res, refused->status, refused->body);
    card(res, [&] { return m_actions.card(page.offset, page.limit, page.refresh); });
  });
  server.Get(R"(/api/card/([^/]+)/thumb)", [this, card](const httplib::Request& req, httplib::Response& res) {
    DWORD handle = 0;
    if (!HandleOf(req, res, &handle)) return;
    card(res, [&] { return m_actions.cardThumbnail(handle); });
  });
  server.Post(R"(/api/card/([^/]+)/download)", [this, card](const httplib::Request& req, httplib::Response& res,
                                                            const httplib::ContentReader& reader) {
    DiscardBody(req, reader);
    DWORD handle = 0;
    if (!HandleOf(req, res, &handle)) return;
    Picture picture;
    card(res, [&] { return m_actions.cardDownload(handle, &picture); },
         [&](CardAnswer& answer) {
           if (answer.status == 200) answer.body["picture"] = PictureJson(picture);
         });
  });
  server.Post(R"(/api/card/([^/]+)/delete)", [this, card](const httplib::Request& req, httplib::Response& res,
                                                          const httplib::ContentReader& reader) {
    DiscardBody(req, reader);
    DWORD handle = 0;
    if (!HandleOf(req, res, &handle)) return;
    card(res, [&] { return m_actions.cardDelete(handle); });
  });

  server.Get("/api/pictures", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200, {{"ok", true}, {"pictures", PicturesJson(m_pictures.Pictures())}});
  });

  server.Get(R"(/pictures/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    uint64_t size = 0;
    const int fd = m_pictures.OpenFile(name, &size);
    if (fd < 0) {
      if (errno == EINVAL) return SendError(res, 400, "not a file name of the download folder");
      if (errno == ENOENT) return SendError(res, 404, "no such picture");
      return SendError(res, 403, "not a file of the download folder");
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content_provider(
        static_cast<size_t>(size), ContentTypeOf(name),
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const ssize_t n = pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
          // A file cut short under us ends the answer early.
          return n > 0 && sink.write(buffer, static_cast<size_t>(n));
        },
        [fd](bool) { close(fd); });
  });
}

}  // namespace lumacord::cli
