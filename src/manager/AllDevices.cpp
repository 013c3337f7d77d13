// The commands that address every device, the capture on all cameras, and
// the walks derived classes build on (resetting, posting to and waiting for
// every device, and notifying the host window).
//
// Host thread only. No walk dispatches messages, so the map does not change
// while one runs.
#include "lumacord/CameraManager.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Window.h"

std::vector<std::pair<std::string, CameraDevice*>> CameraManager::CommandTargets() {
  std::vector<std::pair<std::string, CameraDevice*>> targets;
  POSITION pos = m_mapDevices.GetStartPosition();
  while (pos != nullptr) {
    CString id;
    CObject* object = nullptr;
    m_mapDevices.GetNextAssoc(pos, id, object);
    if (CameraDevice* device = CommandTarget(id)) targets.emplace_back(id.str(), device);
  }
  return targets;
}

int CameraManager::RunCommandOnAllDevices(WPARAM command, LPARAM lParam) {
  int result = 1;
  // One device at a time: the next is visited once the previous has completed.
  for (const auto& [id, device] : CommandTargets()) {
    device->ResetCompleteEvent();
    if (!RunCommand(device, command, lParam, false)) result = 0;
  }
  return result;
}

int CameraManager::LiveView(int bStartFlag) { return RunCommandOnAllDevices(CMD_LIVE_VIEW, bStartFlag != 0 ? 1 : 0); }

int CameraManager::SetCameraMode(int bCameraMode) {
  return RunCommandOnAllDevices(CMD_SET_CAMERA_MODE, bCameraMode == 0 ? 1 : 0);
}

int CameraManager::SetRecordingMedia(int mediaType) {
  return RunCommandOnAllDevices(CMD_SET_RECORDING_MEDIA, static_cast<LPARAM>(mediaType));
}

int CameraManager::TakePicture(LPCSTR pDeviceID) {
  CameraDevice* named = CommandTarget(pDeviceID);
  if (named == nullptr) return 0;
  named->ResetCompleteEvent();
  ULONGLONG namedTicket = 0;
  // Every camera's shutter is released at once; only the named one is waited for.
  std::vector<CameraDevice*> devices;
  for (const auto& [id, device] : CommandTargets()) devices.push_back(device);
  const std::vector<ULONGLONG> tickets = PostDeviceCommandTogether(devices, CMD_TAKE_PICTURE, 0);
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i] == named) namedTicket = tickets[i];
  }
  if (namedTicket == 0) return 0;
  named->WaitForCommand(namedTicket, INFINITE);
  return named->IsError() ? 0 : 1;
}

int CameraManager::TakePicture(DWORD timeout) {
  ResetEventForAllDevice();
  // All captures are queued before the first wait.
  PostAllDeviceMessage(CMD_TAKE_PICTURE, 0, 0);
  const int result = WaitForAllDevice(timeout);
  int succeeded = 0;
  for (const auto& [id, device] : CommandTargets()) {
    if (!device->IsError()) ++succeeded;
  }
  return succeeded >= 1 ? result : 0;
}

// --- The walks ------------------------------------------------------------------

void CameraManager::ResetEventForAllDevice() {
  m_walkTickets.clear();
  for (const auto& [id, device] : CommandTargets()) device->ResetCompleteEvent();
}

int CameraManager::WaitForAllDevice(DWORD timeout) {
  int result = 1;
  for (const auto& [id, device] : CommandTargets()) {
    auto posted = m_walkTickets.find(id);
    if (posted == m_walkTickets.end()) {
      WaitForSingleObject(device->GetCompleteEvent(), timeout);
    } else {
      const ULONGLONG ticket = posted->second;
      m_walkTickets.erase(posted);
      // A command that was never queued has nothing to wait for and failed.
      if (ticket == 0) {
        result = 0;
        continue;
      }
      device->WaitForCommand(ticket, timeout);
    }
    // A device still busy is judged by its error code now.
    if (device->IsError()) result = 0;
  }
  return result;
}

void CameraManager::PostForWalk(const std::string& deviceId, CameraDevice* device, WPARAM wParam, LPARAM lParam) {
  ULONGLONG ticket = 0;
  PostDeviceCommand(device, wParam, lParam, &ticket);
  if (!deviceId.empty()) m_walkTickets[deviceId] = ticket;
}

void CameraManager::PostAllDeviceMessage(WPARAM wParam, LPARAM lParam, DWORD pause) {
  const auto targets = CommandTargets();
  if (pause == 0) {
    // Without pauses every device is posted at once, so that their threads
    // start together (the shutters of a capture on all cameras).
    std::vector<CameraDevice*> devices;
    for (const auto& [id, device] : targets) devices.push_back(device);
    const std::vector<ULONGLONG> tickets = PostDeviceCommandTogether(devices, wParam, lParam);
    for (size_t i = 0; i < targets.size(); ++i) {
      if (!targets[i].first.empty()) m_walkTickets[targets[i].first] = tickets[i];
    }
    return;
  }
  size_t countdown = targets.size();
  for (const auto& [id, device] : targets) {
    PostForWalk(id, device, wParam, lParam);
    --countdown;
    if (pause != 0 && countdown > 0) Sleep(pause);
  }
}

void CameraManager::PostSelectedDeviceCommandMessage(CObList& devices, WPARAM wParam, LPARAM lParam, DWORD pause) {
  INT_PTR countdown = devices.GetCount();
  POSITION pos = devices.GetHeadPosition();
  while (pos != nullptr) {
    CameraDevice* device = dynamic_cast<CameraDevice*>(devices.GetNext(pos));
    if (device == nullptr) continue;
    // The ID the manager knows the device by, so WaitForAllDevice finds the post.
    std::string id;
    for (const auto& [key, thread] : m_deviceThreads) {
      if (thread.device == device) id = key;
    }
    PostForWalk(id, device, wParam, lParam);
    --countdown;
    if (pause != 0 && countdown > 0) Sleep(pause);
  }
}

int CameraManager::PostEventMessage(WPARAM wParam, LPARAM lParam) {
  HWND host = LiveHostWindow();
  if (host == nullptr) return 0;
  return PostMessageA(host, WM_CAMERA_NOTIFY, wParam, lParam) ? 1 : 0;
}
