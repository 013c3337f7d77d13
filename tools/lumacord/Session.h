// One run of the command against the cameras: the CameraManager on the
// calling thread (the host thread), its message pump, the host callbacks,
// choosing cameras, and turning a failed command into a clear error.
//
// The manager's callbacks are plain functions, so they reach the session
// through a process-wide pointer: one Session at a time, created, used and
// destroyed on one thread. Callbacks run only while the session dispatches
// messages (Dispatch, Wait) and only record what happened.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "lumacord/CameraManager.h"

namespace lumacord::cli {

struct CameraRef {
  std::string id;     // the device ID
  std::string model;  // the model name the library matched it by
  std::string name;   // the device's name as the transport reports it
  // "camera sim:port1 (P5313)", for messages.
  std::string Label() const { return "camera " + id + " (" + model + ")"; }
};

// Why a camera's last command failed, beside its error code
// (CameraManager::GetLastErrorDetail): failure is one of the
// CAMERA_FAILURE_ codes, with the camera's response code or the system's
// errno of a failed step on a download file.
struct FailureDetail {
  DWORD errorCode = 0;
  WORD responseCode = 0;
  int systemError = 0;
  int failure = CAMERA_FAILURE_NONE;
};

// Something a callback reported.
struct CameraNotice {
  enum Kind { kImageAdded, kConnected, kDisconnected, kPropertyChanged } kind;
  std::string deviceId;
  std::string path;   // kImageAdded: the device's latest download (may be old or empty)
  WORD propCode = 0;  // kPropertyChanged: the property the camera said changed
};

class Session {
 public:
  explicit Session(const Console& console);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Device IDs the user named (PTP/IP addresses): Open says which of them
  // did not answer.
  void ExpectCameras(std::vector<std::string> deviceIds) { m_expected = std::move(deviceIds); }
  // Starts the manager and connects the cameras. Throws CommandError: no
  // camera found (exit kExitNoCamera, suggesting --sim), or the manager or
  // every camera failed (kExitFailed). A camera that failed while others
  // connected is reported as a warning. Ctrl-C while it connects cancels
  // the connection attempts of every camera found: InterruptedError.
  void Open();
  // Ends every device thread and the manager (also done by the destructor).
  // After Ctrl-C, what the device threads are doing is cancelled first, so
  // that none holds the end up.
  void Close();

  // The connected cameras, sorted by device ID.
  std::vector<CameraRef> Cameras();
  // The camera with this ID; with an empty ID the only camera (several:
  // a usage error asking for --device). Unknown ID: kExitNoCamera.
  CameraRef One(const std::string& deviceId);
  // The camera with this ID, or every camera for an empty ID.
  std::vector<CameraRef> Some(const std::string& deviceId);
  // Disconnects every camera except these (so that nothing reaches them).
  void KeepOnly(const std::vector<CameraRef>& cameras);

  CameraManager& Manager() { return m_manager; }
  // The device object, or null when the camera has left.
  CameraDevice* Device(const CameraRef& camera);

  // Dispatches the messages waiting on this thread (callbacks run inside).
  void Dispatch();
  // Dispatches messages until done() is true, the timeout passes or Ctrl-C
  // is pressed; done() is also asked at least every 100 ms. Returns done()'s
  // last answer.
  bool Wait(std::chrono::milliseconds timeout, const std::function<bool()>& done);
  // The callbacks' reports since the last call.
  std::vector<CameraNotice> TakeNotices();
  // How many add-item callbacks this camera had so far.
  unsigned ImagesAdded(const std::string& deviceId) const;

  // Runs call(), camera commands inside which the host thread waits, so
  // that Ctrl-C or SIGTERM meanwhile cancels what these cameras are doing
  // (CameraManager::CancelTransaction, from a watcher thread): the command
  // in progress and those waiting fail as cancelled (Failure makes that an
  // InterruptedError), a download leaving no file and the camera its copy.
  // The cancel is repeated until call() returns, so that a command posted
  // just after the signal is reached too. `cancelled`, when given, runs on
  // the watcher thread after the first cancel (to tell the user). With
  // `after`, the first cancel waits until call() has run that long (for a
  // command that must still reach the camera, such as stopping live view).
  // Returns call()'s result.
  template <class Call>
  auto Cancellable(const std::vector<std::string>& deviceIds, Call call, std::function<void()> cancelled = {},
                   std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    bool told = false;
    InterruptWatcher watcher(
        [&, deviceIds] {
          CancelAll(deviceIds);
          if (!told && cancelled) cancelled();
          told = true;
        },
        kCancelRepeat, after);
    return call();
  }
  template <class Call>
  auto Cancellable(const CameraRef& camera, Call call, std::function<void()> cancelled = {}) {
    return Cancellable(std::vector<std::string>{camera.id}, call, std::move(cancelled));
  }
  // The device IDs of the connected cameras.
  std::vector<std::string> CameraIds();

  // Why the camera's last command failed (all 0 when the camera has left).
  FailureDetail LastFailure(const CameraRef& camera);
  // The error of a failed command on camera: what failed (from the error
  // code when it names the step, otherwise `what`), the device's error code
  // and the cause: the camera's response code by name ("the camera answered
  // Device Busy (0x2019)"), a link that gave no answer, the camera's
  // description refusing a set (read-only now, a value it does not allow:
  // nothing was sent), or, exiting with kExitFileError, the system's reason
  // for a download file in `folder` that could not be written ("No space
  // left on device"); whether the camera is disconnected, and `hint` when
  // given. `detail` is that of the failed command when it was not the
  // camera's last (its error code 0: no code to show); otherwise the
  // camera's last command's is read. A command that was cancelled, or that
  // failed after Ctrl-C, gives an InterruptedError (exit 130).
  CommandError Failure(const CameraRef& camera, const std::string& what, const std::string& hint = "",
                       std::optional<FailureDetail> detail = std::nullopt, const std::string& folder = "");
  // Throws Failure(camera, what, hint).
  [[noreturn]] void Fail(const CameraRef& camera, const std::string& what, const std::string& hint = "");

 private:
  // How often Cancellable repeats its cancel.
  static constexpr std::chrono::milliseconds kCancelRepeat{50};

  // The manager, with the step of Connect that finds the cameras (and
  // starts their threads) on its own, so that Open knows which cameras to
  // cancel while Connect waits for them.
  class SessionManager : public CameraManager {
   public:
    BOOL FindCameras() { return FindDevices(); }
  };

  // Any thread.
  void CancelAll(const std::vector<std::string>& deviceIds);

  static void OnImageAdded(const char* deviceId, const char* path);
  static void OnConnected(const char* deviceId);
  static void OnDisconnected(const char* deviceId);
  static void OnPropertyChanged(const char* deviceId, WORD propCode);

  const Console& m_console;
  SessionManager m_manager;
  bool m_open = false;
  std::vector<std::string> m_expected;
  std::vector<CameraNotice> m_notices;
  std::map<std::string, unsigned> m_imagesAdded;
};

}  // namespace lumacord::cli
