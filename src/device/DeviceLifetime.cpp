/*
 * Guards the device pointer, the path it leaves behind and the queue of announced paths with one
 * lock. Detach clears the pointer and stores the path in one step, so a reader finds either the
 * live device or its final path.
 */
#include "device/DeviceLifetime.h"

#include "lumacord/CameraDevice.h"

namespace lumacord::device {

void DeviceLifetime::Detach(const CString& latestDownloadFilePath) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_device == nullptr) return;
  m_device = nullptr;
  m_latestDownloadFilePath = latestDownloadFilePath;
}

CString DeviceLifetime::LatestDownloadFilePath() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_device != nullptr ? m_device->GetLatestDownloadFilePath() : m_latestDownloadFilePath;
}

void DeviceLifetime::QueueAnnouncedPath(const CString& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_announcedPaths.push_back(path);
}

void DeviceLifetime::DropLastAnnouncedPath() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_announcedPaths.empty()) m_announcedPaths.pop_back();
}

CString DeviceLifetime::TakeAnnouncedPath() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_announcedPaths.empty()) {
      CString path = m_announcedPaths.front();
      m_announcedPaths.pop_front();
      return path;
    }
  }
  // Called after the block has released the lock, because LatestDownloadFilePath takes the same
  // non-recursive mutex and would deadlock.
  return LatestDownloadFilePath();
}

}  // namespace lumacord::device
