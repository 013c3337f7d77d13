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

}  // namespace lumacord::device
