/*
 * Runs the camera manager for one command: it opens the connections, hands out the connected
 * cameras, pumps the thread's messages and turns failures into errors with an exit code. Open
 * registers static callbacks that find the session through g_session and append to its notices and
 * image counts; Wait dispatches messages until the caller's condition holds, and TakeNotices
 * empties the queue. Close undoes Open and also runs from the destructor. Failure is the one place
 * that words a failed camera command, and the code checks for a requested stop wherever it may
 * explain the outcome.
 */
#include "Session.h"

#include "LogOptions.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "SimCameras.h"
#include "lumacord/Transports.h"
#include "lumacord/platform/Thread.h"

namespace lumacord::cli {
namespace {

// How long Connect waits for each camera (a camera that cannot be opened
// takes about five seconds of retries).
constexpr DWORD kConnectTimeoutMs = 30000;
// The longest stretch Wait polls without asking done() again.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// The callbacks are static and get no context argument, so this pointer is their only way to a
// session. It is the session opened last, and null makes them do nothing.
Session* g_session = nullptr;

// Cameras that are attached but cannot be used (another program or a
// kernel driver holds them, no permission), each as "ID: why".
std::vector<std::string> UnusableCameras() {
  std::vector<std::string> problems;
  for (const transport::UnusableCamera& camera : transport::UnusableCameras()) {
    problems.push_back(camera.deviceId + ": " + camera.problem);
  }
  return problems;
}

}  // namespace

Session::Session(const Console& console) : m_console(console) {}

// Since Open may throw after registering the callbacks, the destructor has to unregister them.
Session::~Session() { Close(); }

void Session::Open() {
  g_session = this;
  m_manager._SetAddItemCallback(&Session::OnImageAdded);
  m_manager._SetConnectedCallback(&Session::OnConnected);
  m_manager._SetDisConnectedCallback(&Session::OnDisconnected);
  m_manager.SetDevicePropChangedCallback(&Session::OnPropertyChanged);
  // Set before Initialize, so that Close does its full work even when starting the manager fails.
  m_open = true;
  if (!m_manager.Initialize(nullptr)) throw CommandError(kExitFailed, "the camera manager could not be started");
  // Connect finds the cameras and then waits for each to connect (up to its
  // timeout). Finding them first tells a stop asked for meanwhile which
  // cameras' connection attempts to cancel (the cancel needs an ID, and only
  // the host thread may list them); Connect finds them once more, which
  // opens each camera once more to read its model.
  int result = -1;
  // The result stays -1 both when finding the cameras fails and when a stop arrives before
  // Connect. The checks below tell the two apart by asking about the stop first.
  if (m_manager.FindCameras() && !InterruptScope::Requested()) {
    // The IDs are collected before Connect starts, because the cancel needs them while Connect is
    // still busy.
    result = Cancellable(CameraIds(), [&] { return m_manager.Connect(kConnectTimeoutMs); },
                         [&] { m_console.Warn("Ctrl-C: cancelling the connection to the cameras"); });
  }
  // Messages already waiting are run first, so that the notices they cause are dropped by the
  // clear as well.
  Dispatch();
  // The connections just made are no news to the subcommand.
  m_notices.clear();
  if (InterruptScope::Requested()) throw InterruptedError("connecting to the cameras");
  if (result == -1) throw CommandError(kExitFailed, "the list of attached devices could not be read");
  // Either result is an error only when no camera is connected; with at least one, it becomes a
  // warning.
  const bool someFailed = result == -5 || result == -6;
  const std::vector<CameraRef> cameras = Cameras();
  for (const CameraRef& camera : cameras) {
    CommandLog::Write(CommandLog::kInfo, camera.Label() + " connected, named '" + camera.name + "'");
  }
  std::string silent;
  for (const std::string& id : m_expected) {
    // An expected ID missing from the connected cameras counts as silent, whatever kept it away.
    if (std::none_of(cameras.begin(), cameras.end(), [&](const CameraRef& c) { return c.id == id; })) {
      silent += (silent.empty() ? "" : ", ") + id;
    }
  }
  const std::vector<std::string> unusable = UnusableCameras();
  // With no camera connected the most specific cause wins: one that is attached but unusable, then
  // one that failed to connect, then an address without an answer, and last no camera at all. The
  // first two exit with kExitFailed, the others with kExitNoCamera.
  if (cameras.empty()) {
    if (!unusable.empty()) {
      std::string all;
      for (const std::string& problem : unusable) all += (all.empty() ? "" : "; ") + problem;
      throw CommandError(kExitFailed, "a camera is attached but cannot be used: " + all);
    }
    if (someFailed) throw CommandError(kExitFailed, "a camera was found but could not be connected");
    if (!silent.empty()) {
      throw CommandError(kExitNoCamera, "no camera answered at " + silent +
                                            " (is the camera on, on this network, with PTP/IP enabled, and "
                                            "not connected to another program?)");
    }
    throw CommandError(kExitNoCamera,
                       "no camera found. To try lumacord without a camera, use a simulated one, e.g. "
                       "'lumacord --sim P5313 info' (models: " +
                           SimulatedModelList() + ")");
  }
  for (const std::string& problem : unusable) m_console.Warn("a camera cannot be used: " + problem);
  if (someFailed) m_console.Warn("a camera was found but could not be connected; going on with the others");
  if (!silent.empty()) m_console.Warn("no camera answered at " + silent + "; going on with the others");
}

void Session::Close() {
  // A second call does nothing, so an explicit Close followed by the destructor terminates the
  // manager once.
  if (!m_open) return;
  m_open = false;
  // The callbacks go before Terminate, so that the disconnections it brings about do not become
  // notices.
  m_manager._SetAddItemCallback(nullptr);
  m_manager._SetConnectedCallback(nullptr);
  m_manager._SetDisConnectedCallback(nullptr);
  m_manager.SetDevicePropChangedCallback(nullptr);
  // After a stop the shutdown too runs as a cancellable step, so that a transfer still under way
  // does not hold it up.
  if (InterruptScope::Requested()) {
    Cancellable(CameraIds(), [&] { m_manager.Terminate(); });
  } else {
    m_manager.Terminate();
  }
  // Another session may have been opened since and own the pointer; it is then left alone.
  if (g_session == this) g_session = nullptr;
}

std::vector<CameraRef> Session::Cameras() {
  CStringArray names, ids;
  m_manager.GetDeviceNames(&names, &ids);
  std::vector<CameraRef> cameras;
  // Names and IDs are parallel arrays: the same index stands for the same camera.
  for (INT_PTR i = 0; i < ids.GetSize(); ++i) {
    CameraRef camera;
    camera.id = ids[i].str();
    camera.name = names[i].str();
    CString model;
    m_manager.GetModelName(camera.id.c_str(), &model);
    camera.model = model.str();
    cameras.push_back(std::move(camera));
  }
  // Sorting by ID makes the order, and so the texts that list the cameras, independent of the
  // manager's own order.
  std::sort(cameras.begin(), cameras.end(), [](const CameraRef& a, const CameraRef& b) { return a.id < b.id; });
  return cameras;
}

// Leaves out the model lookup that Cameras makes for each ID.
std::vector<std::string> Session::CameraIds() {
  CStringArray names, ids;
  m_manager.GetDeviceNames(&names, &ids);
  std::vector<std::string> list;
  for (INT_PTR i = 0; i < ids.GetSize(); ++i) list.push_back(ids[i].str());
  return list;
}

void Session::CancelAll(const std::vector<std::string>& deviceIds) {
  for (const std::string& id : deviceIds) m_manager.CancelTransaction(id.c_str());
}

// More than one camera can come back only when no ID was given, because Some returns a single
// match for an ID or throws.
CameraRef Session::One(const std::string& deviceId) {
  std::vector<CameraRef> cameras = Some(deviceId);
  if (cameras.size() > 1) {
    std::string ids;
    for (const CameraRef& camera : cameras) ids += (ids.empty() ? "" : ", ") + camera.id;
    throw CommandError(kExitUsage, "several cameras are connected (" + ids + "): choose one with --device ID");
  }
  return cameras.front();
}

// An empty ID selects all connected cameras; an unknown one throws, listing the IDs that would
// have worked.
std::vector<CameraRef> Session::Some(const std::string& deviceId) {
  std::vector<CameraRef> cameras = Cameras();
  if (deviceId.empty()) return cameras;
  for (const CameraRef& camera : cameras) {
    if (camera.id == deviceId) return {camera};
  }
  std::string ids;
  for (const CameraRef& camera : cameras) ids += (ids.empty() ? "" : ", ") + camera.id + " (" + camera.model + ")";
  throw CommandError(kExitNoCamera, "no camera with the device ID '" + deviceId + "'; connected: " + ids, deviceId);
}

void Session::KeepOnly(const std::vector<CameraRef>& keep) {
  // The list is taken afresh, so a camera that connected after the choice was made is disconnected
  // too. The loop walks a copy, which DisConnect cannot disturb.
  for (const CameraRef& camera : Cameras()) {
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const CameraRef& k) { return k.id == camera.id; });
    if (!kept) m_manager.DisConnect(camera.id.c_str());
  }
}

CameraDevice* Session::Device(const CameraRef& camera) { return m_manager.GetCameraDeviceObject(camera.id.c_str()); }

// Empties the thread's message queue without blocking and returns at once when it holds nothing.
void Session::Dispatch() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Returns true as soon as done() holds, and false on a stop. At the deadline, or when poll fails,
// it returns what done() says at that moment. A timeout of zero still dispatches once and asks
// done().
bool Session::Wait(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polling this descriptor lets a new message end the sleep early instead of waiting out the
  // slice.
  const int queueFd = lumacord::platform::GetThreadQueueFd();
  for (;;) {
    // Messages run before done() is asked, so the condition sees what their handlers have just
    // changed.
    Dispatch();
    if (done()) return true;
    if (InterruptScope::Requested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kWaitSlice);
    pollfd fds[2] = {{queueFd, POLLIN, 0}, {InterruptScope::Fd(), POLLIN, 0}};
    // The cast drops fractions, so 0.4 ms left would become 0 and the loop would spin. The added
    // millisecond makes that 1, and a full slice 101.
    const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1;
    // An interrupted poll simply goes round again, where the stop request is checked.
    if (poll(fds, 2, waitMs) < 0 && errno != EINTR) return done();
  }
}

std::vector<CameraNotice> Session::TakeNotices() {
  std::vector<CameraNotice> notices;
  // The swap leaves the member empty, so each notice is handed out once.
  notices.swap(m_notices);
  return notices;
}

unsigned Session::ImagesAdded(const std::string& deviceId) const {
  // A lookup with find keeps this const and adds no entry for a camera that has sent nothing.
  auto it = m_imagesAdded.find(deviceId);
  return it == m_imagesAdded.end() ? 0 : it->second;
}

FailureDetail Session::LastFailure(const CameraRef& camera) {
  FailureDetail detail;
  m_manager.GetLastErrorDetail(camera.id.c_str(), &detail.errorCode, &detail.responseCode, &detail.systemError,
                               &detail.failure);
  return detail;
}

// Builds the error without throwing it, so that callers can take just its text, as the settings
// list does. A caller that has made other calls since the failure passes the detail it saved;
// otherwise the manager's last failure is used. The order of the checks matters: camera gone, then
// a stop, then a file error, then everything else.
CommandError Session::Failure(const CameraRef& camera, const std::string& what, const std::string& hint,
                              std::optional<FailureDetail> detail, const std::string& folder) {
  const std::string label = camera.Label() + ": ";
  const std::string hinted = hint.empty() ? "" : "; " + hint;
  CameraDevice* device = Device(camera);
  if (device == nullptr) {
    // A camera can also be gone because of the stop, which is then reported as the cause.
    if (InterruptScope::Requested()) {
      return CommandError(kExitInterrupted, label + what + " was interrupted", camera.id);
    }
    return CommandError(kExitFailed, label + what + " failed: the camera is no longer connected" + hinted, camera.id);
  }
  const FailureDetail failed = detail.value_or(LastFailure(camera));
  const std::string named = ErrorCodeStep(failed.errorCode);
  // The step named by the error code is more exact than the caller's words, which serve when the
  // code has no name.
  const std::string step = named.empty() ? what : named;
  // Only a stop cancels, and a command that fails after one may have been
  // cut short by it.
  // The caller's own step names what was stopped: the whole of it ends.
  if (failed.failure == CAMERA_FAILURE_CANCELLED || InterruptScope::Requested()) {
    return CommandError(kExitInterrupted, label + what + " was interrupted", camera.id, failed.errorCode);
  }
  // The trouble is on the computer's side, so the text comes from the system error and the exit
  // code is its own.
  if (failed.failure == CAMERA_FAILURE_FILE) {
    return CommandError(kExitFileError,
                        label + step + " failed: cannot write " + (folder.empty() ? "the file" : "in " + folder) +
                            ": " + std::strerror(failed.systemError) + hinted,
                        camera.id, failed.errorCode);
  }
  std::string message = label;
  // Without an error code the wording depends on the caller: a detail that was passed in gives a
  // plain failure, while none means that the command was not taken.
  if (failed.errorCode != 0) {
    message += step + " failed (device error " + HexCode(failed.errorCode) + ")";
  } else if (detail) {
    message += what + " failed";  // no command's code to show
  } else {
    message += what + " failed (the camera did not take the command)";
  }
  if (failed.failure == CAMERA_FAILURE_RESPONSE) {
    message += ": the camera answered " + ResponseCodeText(failed.responseCode);
  } else if (failed.failure == CAMERA_FAILURE_NO_RESPONSE) {
    message += ": the camera gave no answer (the link failed or stalled, or the camera went away)";
  } else if (failed.failure == CAMERA_FAILURE_READ_ONLY) {
    message += ": the camera's description says it cannot be set now (read-only); nothing was sent";
  } else if (failed.failure == CAMERA_FAILURE_VALUE_REFUSED) {
    message += ": the camera's description does not allow the value; nothing was sent";
  }
  // The device object can outlive its connection, so this is checked apart from the null test
  // above.
  if (!device->IsConnected()) message += "; the camera is disconnected";
  return CommandError(kExitFailed, message + hinted, camera.id, failed.errorCode);
}

void Session::Fail(const CameraRef& camera, const std::string& what, const std::string& hint) {
  throw Failure(camera, what, hint);
}

void Session::OnImageAdded(const char* deviceId, const char* path) {
  if (g_session == nullptr) return;
  const std::string id = deviceId != nullptr ? deviceId : "";
  // The first image of a camera creates its counter at 0. The count stays when TakeNotices empties
  // the queue, so ImagesAdded gives the total for the whole session.
  ++g_session->m_imagesAdded[id];
  g_session->m_notices.push_back({CameraNotice::kImageAdded, id, path != nullptr ? path : ""});
}

void Session::OnConnected(const char* deviceId) {
  if (g_session != nullptr) g_session->m_notices.push_back({CameraNotice::kConnected, deviceId ? deviceId : "", ""});
}

void Session::OnDisconnected(const char* deviceId) {
  if (g_session != nullptr) {
    g_session->m_notices.push_back({CameraNotice::kDisconnected, deviceId ? deviceId : "", ""});
  }
}

// The property's code travels in the notice's last field, which the other callbacks leave out.
void Session::OnPropertyChanged(const char* deviceId, WORD propCode) {
  if (g_session != nullptr) {
    g_session->m_notices.push_back({CameraNotice::kPropertyChanged, deviceId ? deviceId : "", "", propCode});
  }
}

}  // namespace lumacord::cli
