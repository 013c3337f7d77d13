// The host side of the benchmarks: one CameraManager on the benchmark's main
// thread (the host thread) driving simulated cameras plugged into the sim
// bus, the way an application drives real ones.
//
// Commands go through the manager's public methods (DownloadSelectImageItem,
// GetBatteryStatus, TakePicture(DWORD), LiveView, ...), so every figure
// includes the manager, the device thread, PTP execution, the
// portable-device layer and the backend. Only downloads on several cameras at
// once use the manager's own posting routine without its blocking wait (the
// public methods wait for each command in turn).
//
// Everything here is called on the main thread, except where a comment says
// otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumacord/CameraManager.h"
#include "sim/Camera.h"

namespace lumacord::bench {

using SteadyClock = std::chrono::steady_clock;

inline double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Reaches the manager's posting routine for downloads on several cameras at once.
class BenchManager : public CameraManager {
 public:
  using CameraManager::PostDeviceCommand;
};

// One simulated camera, connected, with its device thread.
struct BenchCamera {
  std::shared_ptr<sim::Camera> camera;
  std::string deviceId;
  // The manager's object while the camera is in its map (the manager ends
  // and deletes it when it leaves): refreshed by BenchHost on every Camera,
  // Cameras and OnlyCameras call, never kept across them.
  CameraDevice* device = nullptr;
  std::string folder;  // its own download folder below the scratch folder
};

class BenchHost {
 public:
  // The process's host, made on first use (Initialize on the calling thread).
  static BenchHost& Instance();
  // Ends every device thread and the manager; Instance() must not be used after.
  static void Shutdown();

  // The scratch folder every file of the benchmarks goes to (created).
  static void SetScratchFolder(const std::string& folder);
  static const std::string& ScratchFolder();

  // Camera i (0-based), plugging in and connecting cameras up to it (and any
  // that OnlyCameras took out of the manager) as needed.
  BenchCamera& Camera(size_t index);
  // Cameras 0..count-1, connected.
  std::vector<BenchCamera*> Cameras(size_t count);
  // Makes cameras 0..count-1 the only ones in the manager's map (the others
  // stay plugged in, disconnected), for the commands that address every
  // camera; they come back with the next Camera call that needs them.
  std::vector<BenchCamera*> OnlyCameras(size_t count);
  // Cameras in the manager's map now.
  size_t CamerasInManager();

  BenchManager& Manager() { return *m_manager; }

  // Downloads the object into the camera's folder through
  // DownloadSelectImageItem: true when it succeeded.
  bool Download(BenchCamera& cam, uint32_t handle);
  // Sets the download folder and the object handle, and posts
  // CMD_DOWNLOAD_SELECTED_IMAGE without waiting; the ticket to wait for.
  ULONGLONG PostDownload(BenchCamera& cam, uint32_t handle);
  // Waits for a posted command: its error code, or ~0u.
  DWORD Wait(BenchCamera& cam, ULONGLONG ticket);

  // Dispatches the host thread's waiting messages (arrivals, notifications).
  void Pump();
  // Images the add-item callback has reported since the host began.
  static size_t ImagesAdded();

 private:
  BenchHost();
  ~BenchHost();
  void ConnectAll();
  // Whether the camera is in the manager's map now; refreshes cam.device.
  bool InManager(BenchCamera& cam);

  std::unique_ptr<BenchManager> m_manager;
  std::vector<std::unique_ptr<BenchCamera>> m_cameras;
};

// An object of generated content (never held by the simulator) of `size`
// bytes on the camera's first card; its handle.
uint32_t AddGeneratedObject(sim::Camera& camera, uint64_t size, const std::string& fileName);

// Removes every file below the folder (not the folder itself).
void EmptyFolder(const std::string& folder);
// Writes all `size` bytes to the file descriptor; false when a write failed.
bool WriteAll(int fd, const uint8_t* data, size_t size);
// The size of a file, or -1.
int64_t FileSize(const std::string& path);
// Whether the file holds exactly the generated content of `seed`.
bool FileHoldsGeneratedContent(const std::string& path, uint32_t seed, uint64_t size);

// The calling process's resident set now and at its peak, in KiB.
int64_t ResidentKiB();
int64_t PeakResidentKiB();

// p-th percentile (0..100) of the values (sorted in place).
double Percentile(std::vector<double>& values, double p);

}  // namespace lumacord::bench
