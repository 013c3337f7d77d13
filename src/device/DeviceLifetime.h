// What another thread may hold of a device whose own thread can end, and
// delete the object, at any moment: the device itself, reached only while
// it exists, and the path of its latest download, which outlives it.
//
// The device thread detaches the device as it ends, before the object is
// deleted; from then on Visit runs nothing and LatestDownloadFilePath gives
// the path the device left. Visit holds the lifetime's lock while its
// function runs, so the device cannot go meanwhile: keep the function short
// and never wait in it for the device thread.
//
// Any thread. Shared by the device and whoever keeps a reference (the
// manager's record of the device's thread).
#pragma once

#include <deque>
#include <mutex>

#include "lumacord/platform/String.h"

class CameraDevice;

namespace lumacord::device {

class DeviceLifetime {
 public:
  explicit DeviceLifetime(CameraDevice* device) : m_device(device) {}
  DeviceLifetime(const DeviceLifetime&) = delete;
  DeviceLifetime& operator=(const DeviceLifetime&) = delete;

  // Runs fn(device) while the device exists: true, or false (and fn not
  // run) once it has been detached.
  template <class Fn>
  bool Visit(Fn&& fn) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_device == nullptr) return false;
    fn(*m_device);
    return true;
  }

  // On the device's thread as it ends (and from its destructor): no Visit
  // reaches the device after this. Idempotent; the first call's path stays.
  void Detach(const CString& latestDownloadFilePath);

  // The device's latest download path: asked of the device while it exists,
  // afterwards the one it left when it was detached.
  CString LatestDownloadFilePath();

  // The file each NOTIFY_IMAGE_ADDED notice names. The device thread queues
  // one path before it posts each notice (and drops it again when the post
  // failed); the host thread takes one as it handles each notice: the
  // oldest queued, or the latest download path when none is (a notice the
  // manager posts itself).
  void QueueAnnouncedPath(const CString& path);
  void DropLastAnnouncedPath();
  CString TakeAnnouncedPath();

 private:
  std::mutex m_lock;
  CameraDevice* m_device;
  CString m_latestDownloadFilePath;
  std::deque<CString> m_announcedPaths;
};

}  // namespace lumacord::device
