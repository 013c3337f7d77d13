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
#include "lumacord/CameraManager.h"

namespace lumacord::cli {

struct CameraRef {
  std::string id;     // the device ID
  std::string model;  // the model name the library matched it by
  std::string name;   // the device's name as the transport reports it
  // "camera sim:port1 (P5313)", for messages.
  std::string Label() const { return "camera " + id + " (" + model + ")"; }
};

// Something a callback reported.
struct CameraNotice {
  enum Kind { kImageAdded, kConnected, kDisconnected } kind;
  std::string deviceId;
  std::string path;  // kImageAdded: the device's latest download (may be old or empty)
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
  // connected is reported as a warning. Ctrl-C while it connects:
  // InterruptedError.
  void Open();
  // Ends every device thread and the manager (also done by the destructor).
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

  // The error of a failed command on camera: what failed (from the error
  // code when it names the step, otherwise `what`), the code (`code`, or
  // else the device's latest; a `code` of 0 shows none), whether the camera
  // is disconnected, and `hint` when given.
  CommandError Failure(const CameraRef& camera, const std::string& what, const std::string& hint = "",
                       std::optional<DWORD> code = std::nullopt);
  // Throws Failure(camera, what, hint).
  [[noreturn]] void Fail(const CameraRef& camera, const std::string& what, const std::string& hint = "");

 private:
  static void OnImageAdded(const char* deviceId, const char* path);
  static void OnConnected(const char* deviceId);
  static void OnDisconnected(const char* deviceId);

  const Console& m_console;
  CameraManager m_manager;
  bool m_open = false;
  std::vector<std::string> m_expected;
  std::vector<CameraNotice> m_notices;
  std::map<std::string, unsigned> m_imagesAdded;
};

}  // namespace lumacord::cli
