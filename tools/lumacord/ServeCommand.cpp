// serve: the host thread's side. It owns the camera: it runs the endpoints'
// camera work, fetches the live-view frames and follows the download folder,
// all in one poll() loop that also dispatches the manager's messages.
#include "ServeCommand.h"

#include <poll.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include "CameraInfo.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Hook.h"
#include "Interrupt.h"
#include "ServeHttp.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::cli {
namespace {

// Room for the largest frame the library keeps.
constexpr UINT kFrameBufferSize = 1024 * 1024;
// How often the newest frame is looked at while live view runs.
constexpr auto kFramePoll = std::chrono::milliseconds(10);
// How often the folder is looked at for new files (and how long the loop
// sleeps at most while live view is off).
constexpr auto kFolderPoll = std::chrono::milliseconds(500);
// The status read from the camera is shared by every request of this
// period, however many browsers ask.
constexpr auto kStatusMaxAge = std::chrono::milliseconds(900);
// Live view that ran when the camera went is started again once it is
// back: tried this many times, this far apart.
constexpr int kResumeAttempts = 5;
constexpr auto kResumeRetry = std::chrono::seconds(1);

using SteadyClock = std::chrono::steady_clock;

// The camera and what the endpoints do with it; host thread only.
class ServedCamera {
 public:
  ServedCamera(Session& session, const Console& console, CameraRef camera, const ServeOptions& options,
               FrameStore& frames, PictureFolder& pictures, HookQueue& hooks)
      : m_session(session),
        m_console(console),
        m_camera(std::move(camera)),
        m_options(options),
        m_frames(frames),
        m_pictures(pictures),
        m_hooks(hooks),
        m_settings(session, m_camera),
        m_card(session, m_camera, pictures.Path()),
        m_buffer(kFrameBufferSize) {}

  // Downloads every new picture into the folder, as the camera takes it.
  void StartAutoDownload() {
    SetNaming(m_session, m_camera, m_options.naming == "time" ? Naming::kTime : Naming::kCamera);
    m_session.Manager().SetAutoDownload(m_camera.id.c_str(), m_pictures.Path().c_str(), 0);
  }

  // Whether the camera is there to take commands.
  bool Connected() {
    CameraDevice* device = m_session.Device(m_camera);
    return device != nullptr && device->IsConnected();
  }

  // The download in progress, as the camera delivers it: {"received",
  // "total"} in bytes, or null when none runs. Any thread; it never waits
  // for the camera.
  Json Transfer() {
    ULONGLONG received = 0, total = 0;
    if (!m_session.Manager().GetTransferProgressEx(m_camera.id.c_str(), &received, nullptr, &total) ||
        total == 0) {
      return nullptr;
    }
    return {{"received", received}, {"total", total}};
  }

  // The camera part of the status, with the count of setting changes
  // that the page's controls follow.
  Json Status() {
    const auto now = SteadyClock::now();
    RequireConnected();
    if (!m_statusRead || now - m_statusAt >= kStatusMaxAge) ReadStatus(now);
    Json status = m_status;
    status["settingsChanges"] = m_settings.Changes();
    return status;
  }

  SettingAnswer Settings() {
    RequireConnected();
    return m_settings.List();
  }
  SettingAnswer Setting(WORD propCode) {
    RequireConnected();
    return m_settings.Describe(propCode);
  }
  SettingAnswer SetSetting(WORD propCode, const std::string& text) {
    RequireConnected();
    SettingAnswer answer = m_settings.Set(propCode, text);
    m_statusRead = false;  // the exposure record shows several settings
    return answer;
  }

  CardAnswer Card(size_t offset, size_t limit, bool refresh) {
    RequireConnected();
    return m_card.List(offset, limit, refresh);
  }
  CardAnswer CardThumbnail(DWORD handle) {
    RequireConnected();
    return m_card.Thumbnail(handle);
  }
  CardAnswer CardDownload(DWORD handle, Picture* picture) {
    RequireConnected();
    std::string path;
    CardAnswer answer = m_card.Download(handle, &path, picture);
    // Listed with the other new pictures of the folder.
    if (answer.status == 200) {
      m_pictures.Add(path);
      m_hooks.Add({"download", path, m_camera.id, m_camera.model, 0});
    }
    return answer;
  }
  CardAnswer CardDelete(DWORD handle) {
    RequireConnected();
    CardAnswer answer = m_card.Delete(handle);
    m_statusRead = false;  // shots remaining changed
    return answer;
  }

  void ReadStatus(SteadyClock::time_point now) {
    CameraInfo info;
    info.camera = m_camera;
    if (!m_session.Manager().GetExposureInfo(m_camera.id.c_str(), &info.exposure)) {
      m_statusRead = false;
      m_session.Fail(m_camera, "reading the exposure information");
    }
    // The exposure record holds everything the page shows; the cards and
    // the comment are not read every second.
    m_status = CameraInfoJson(info);
    m_status.erase("cards");
    m_status.erase("imageComment");
    m_statusAt = now;
    m_statusRead = true;
  }

  void TakePicture() {
    RequireConnected();
    if (!m_session.Manager().TakePicture(m_camera.id.c_str())) m_session.Fail(m_camera, "taking a picture");
    m_statusRead = false;  // shots remaining changed
  }

  // The page's buttons (and the start): what the user asks for is what
  // the camera gets again when it comes back.
  void SetLiveView(bool on) {
    m_resumeAttempts = 0;
    m_liveWanted = false;
    // Off while the camera is away: live view ended with the connection.
    if (!on && !Connected()) return;
    RequireConnected();
    const int ok = m_session.Manager().LiveView(m_camera.id.c_str(), on ? 1 : 0);
    FollowLiveView();
    if (!ok) {
      on ? m_session.Fail(m_camera, "starting live view", "the camera may not allow live view in its present state")
         : m_session.Fail(m_camera, "stopping live view");
    }
    m_liveWanted = on;
  }

  // Host loop: starts live view again on a camera that came back while
  // live view was wanted, a few times if the camera refuses at first.
  void ResumeLiveView(SteadyClock::time_point now) {
    if (m_resumeAttempts == 0 || now < m_resumeAt || !Connected()) return;
    if (FollowLiveView()) {
      m_resumeAttempts = 0;
      return;
    }
    if (m_session.Manager().LiveView(m_camera.id.c_str(), 1) && FollowLiveView()) {
      m_resumeAttempts = 0;
      m_console.Line(m_camera.id + ": live view resumed");
      return;
    }
    if (--m_resumeAttempts == 0) {
      m_console.Warn(m_camera.Label() + ": live view could not be resumed; the page can start it");
    }
    m_resumeAt = now + kResumeRetry;
  }

  // Keeps the frame store's state with the camera's (which a removal ends).
  bool FollowLiveView() {
    CameraDevice* device = m_session.Device(m_camera);
    const bool running = device != nullptr && device->IsLiveViewRunning();
    m_frames.SetRunning(running);
    return running;
  }

  void FetchFrame() {
    UINT size = 0;
    if (m_session.Manager().GetLiveViewImageData(m_camera.id.c_str(), m_buffer.data(), kFrameBufferSize, &size) &&
        size > 0) {
      m_frames.Publish(m_buffer.data(), size);
    }
  }

  void HandleNotices() {
    for (const CameraNotice& notice : m_session.TakeNotices()) {
      if (notice.deviceId != m_camera.id) continue;
      switch (notice.kind) {
        case CameraNotice::kImageAdded:
          m_card.Changed();
          m_pictures.Scan();
          if (notice.path.empty()) break;
          if (notice.path.size() > 4 && notice.path.compare(notice.path.size() - 4, 4, ".tmp") == 0 &&
              m_warnedKept.insert(notice.path).second) {
            m_console.Warn("a file of the same name exists already, so the download was kept as " + notice.path +
                           " (name downloads by time with --name time)");
          }
          m_pictures.Add(notice.path);
          m_hooks.Add({"download", notice.path, m_camera.id, m_camera.model, 0});
          break;
        case CameraNotice::kConnected:
          StartAutoDownload();
          m_statusRead = false;
          m_card.Changed();
          m_settings.Changed(true);
          if (m_liveWanted) {
            m_resumeAttempts = kResumeAttempts;
            m_resumeAt = SteadyClock::now();
          }
          m_console.Line(m_camera.id + ": connected again");
          m_console.Document({{"event", "connected"}, {"camera", m_camera.id}});
          break;
        case CameraNotice::kDisconnected:
          m_statusRead = false;
          m_console.Line(m_camera.id + ": disconnected");
          m_console.Document({{"event", "disconnected"}, {"camera", m_camera.id}});
          break;
        case CameraNotice::kPropertyChanged:
          m_settings.Changed(false);
          m_statusRead = false;
          break;
      }
    }
  }

  // On the way out: no new downloads, live view off.
  void Finish() {
    m_session.Manager().ChangeAutoDownloadMode(m_camera.id.c_str(), 0);
    if (FollowLiveView()) {
      if (m_session.Manager().LiveView(m_camera.id.c_str(), 0)) {
        m_console.Line(m_camera.id + ": live view stopped");
      } else {
        m_console.Warn(m_camera.Label() + ": live view could not be stopped");
      }
    }
    m_frames.SetRunning(false);
    m_session.Dispatch();
    HandleNotices();
    m_pictures.Scan();
  }

 private:
  void RequireConnected() {
    if (!Connected()) {
      throw CommandError(kExitFailed, m_camera.Label() + " is disconnected; waiting for it to come back", m_camera.id);
    }
  }

  Session& m_session;
  const Console& m_console;
  const CameraRef m_camera;
  const ServeOptions& m_options;
  FrameStore& m_frames;
  PictureFolder& m_pictures;
  HookQueue& m_hooks;
  ServedSettings m_settings;
  ServedCard m_card;
  std::vector<BYTE> m_buffer;
  Json m_status;
  SteadyClock::time_point m_statusAt;
  bool m_statusRead = false;
  std::set<std::string> m_warnedKept;
  bool m_liveWanted = false;  // as the user last asked (the start counts)
  int m_resumeAttempts = 0;   // left for live view to come back; 0: nothing to resume
  SteadyClock::time_point m_resumeAt;
};

// The host thread's loop: until Ctrl-C, dispatches the manager's messages,
// runs the endpoints' tasks, fetches frames while live view runs and looks
// for new files.
void RunHostLoop(Session& session, HostTasks& tasks, ServedCamera& camera, PictureFolder& pictures,
                 HookQueue& hooks) {
  const int queueFd = platform::GetThreadQueueFd();
  auto lastScan = SteadyClock::now();
  while (!InterruptScope::Requested()) {
    session.Dispatch();
    camera.HandleNotices();
    hooks.Relay();
    tasks.RunPending();
    camera.ResumeLiveView(SteadyClock::now());
    const bool live = camera.FollowLiveView();
    if (live) camera.FetchFrame();
    const auto now = SteadyClock::now();
    if (now - lastScan >= kFolderPoll) {
      pictures.Scan();
      lastScan = now;
    }
    pollfd fds[3] = {{queueFd, POLLIN, 0}, {tasks.Fd(), POLLIN, 0}, {InterruptScope::Fd(), POLLIN, 0}};
    const auto wait = live ? kFramePoll : kFolderPoll;
    if (poll(fds, 3, static_cast<int>(wait.count())) < 0 && errno != EINTR) break;
  }
}

}  // namespace

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options) {
  CLI::App* serve = app.add_subcommand("serve", "a web page with the live view, the camera's status and "
                                                "settings, capture and the new pictures, until Ctrl-C");
  serve->add_option("--listen", options.listen, "the address to serve at (default 127.0.0.1:8080; port 0: any "
                                                "free port)")
      ->type_name("HOST:PORT")
      ->check([](const std::string& text) {
        try {
          ParseListenAddress(text);
          return std::string();
        } catch (const CommandError& error) {
          return std::string(error.what());
        }
      });
  serve->add_option("--download", options.downloadFolder,
                    "where new pictures are downloaded and served from (default lumacord-pictures)");
  serve->add_option("--name", options.naming, "name the files by the camera's names (default) or by the time")
      ->check(CLI::IsMember({"camera", "time"}));
  serve->add_flag("--no-liveview", options.noLiveView, "leave live view off until the page starts it");
  return serve;
}

int ServeCommand(Session& session, const Console& console, const std::string& deviceId,
                 const ServeOptions& options) {
  const ListenAddress address = ParseListenAddress(options.listen);
  const CameraRef camera = session.One(deviceId);
  // A capture releases the shutter of every camera the library holds.
  session.KeepOnly({camera});
  PrepareFolder(options.downloadFolder);
  PictureFolder pictures(options.downloadFolder);
  FrameStore frames(kServeMaxStreams);
  HostTasks tasks;
  // Declared before the camera that feeds it, so that it ends after it.
  HookQueue hooks(console);
  ServedCamera served(session, console, camera, options, frames, pictures, hooks);
  ServeHttp http(tasks, frames, pictures,
                 {[&] { return served.Connected(); }, [&] { return served.Status(); },
                  [&] { served.TakePicture(); }, [&](bool on) { served.SetLiveView(on); },
                  [&] { return served.Settings(); }, [&](WORD code) { return served.Setting(code); },
                  [&](WORD code, const std::string& text) { return served.SetSetting(code, text); },
                  [&](size_t offset, size_t limit, bool refresh) { return served.Card(offset, limit, refresh); },
                  [&](DWORD handle) { return served.CardThumbnail(handle); },
                  [&](DWORD handle, Picture* picture) { return served.CardDownload(handle, picture); },
                  [&](DWORD handle) { return served.CardDelete(handle); },
                  [&] { return served.Transfer(); }});
  // Releases every request that waits for this thread. It runs before the
  // server stops, at the end or when something below throws (onExit goes
  // before http); running it twice is harmless.
  auto releaseWaiters = [&] {
    tasks.Close();
    frames.Close();
    pictures.Close();
  };
  struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
  } onExit{releaseWaiters};
  http.Bind(address);
  if (!address.IsLoopback()) {
    console.Warn("serving on " + address.host + ": anyone who can reach it can watch and control the camera");
  }

  served.StartAutoDownload();
  if (!options.noLiveView) {
    try {
      served.SetLiveView(true);
    } catch (const CommandError& error) {
      console.Warn(std::string(error.what()) + "; the page can try again");
    }
  }
  http.Start();
  console.Line("serving " + camera.Label() + " at " + http.Url() + " (Ctrl-C to stop); new pictures go to " +
               pictures.Path());
  console.Document({{"event", "serving"}, {"camera", CameraJson(camera)}, {"url", http.Url()},
                    {"folder", pictures.Path()}});

  RunHostLoop(session, tasks, served, pictures, hooks);

  releaseWaiters();
  http.Stop();
  served.Finish();
  hooks.Finish();
  console.Line("stopped; " + std::to_string(pictures.Count()) + " new picture(s) in " + pictures.Path());
  console.Document({{"event", "stopped"}, {"pictures", pictures.Count()}});
  return kExitOk;
}

}  // namespace lumacord::cli
