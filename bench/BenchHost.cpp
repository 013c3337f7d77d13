/*
 * Keeps one process-wide host that owns a camera manager and a growing list of simulated cameras
 * on the sim bus, plus the file, memory and statistics helpers for the measurements. Cameras are
 * plugged in on demand and connected through the manager, whose map decides whether a camera's
 * device pointer is valid. A download either runs as one blocking call, or is posted for a ticket
 * that is waited on afterwards. Setup problems end the process, while failed measurements come
 * back as return values.
 */
#include "BenchHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "lumacord/platform/Thread.h"
#include "sim/Bus.h"
#include "sim/Content.h"

namespace lumacord::bench {
namespace {

constexpr DWORD kCommandTimeoutMs = 600000;
constexpr DWORD kConnectTimeoutMs = 30000;
constexpr const char* kModel = "VARKO P5313";

BenchHost* g_host = nullptr;
std::string g_scratch = "bench-scratch";
std::atomic<size_t> g_imagesAdded{0};

void CountImage(const char*, const char*) { g_imagesAdded.fetch_add(1); }

// Exits with status 2 and never returns, so callers use their results without a further check. The
// host is held by a raw pointer, so its destructor doesn't run on this path.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "lumacord_bench: %s\n", what.c_str());
  std::exit(2);
}

}  // namespace

BenchHost& BenchHost::Instance() {
  if (g_host == nullptr) g_host = new BenchHost;
  return *g_host;
}

void BenchHost::Shutdown() {
  delete g_host;
  g_host = nullptr;
}

void BenchHost::SetScratchFolder(const std::string& folder) { g_scratch = folder; }

// Only the first call creates the folder and resolves it to an absolute path, so SetScratchFolder
// has to come before it. Creation goes first because canonical fails on a path that doesn't exist.
const std::string& BenchHost::ScratchFolder() {
  static bool made = false;
  if (!made) {
    std::filesystem::create_directories(g_scratch);
    g_scratch = std::filesystem::canonical(g_scratch).string();
    made = true;
  }
  return g_scratch;
}

BenchHost::BenchHost() : m_manager(std::make_unique<BenchManager>()) {
  sim::Bus::Instance().UnplugAll();
  if (!m_manager->Initialize(nullptr)) Fail("the manager did not initialise");
  m_manager->_SetAddItemCallback(CountImage);
}

// The manager is terminated and destroyed while its cameras are still plugged in. The last Pump
// clears messages still queued for this thread.
BenchHost::~BenchHost() {
  m_manager->Terminate();
  m_manager.reset();
  sim::Bus::Instance().UnplugAll();
  Pump();
}

BenchCamera& BenchHost::Camera(size_t index) {
  bool connect = false;
  while (m_cameras.size() <= index) {
    auto cam = std::make_unique<BenchCamera>();
    cam->camera = sim::Camera::Create(kModel);
    cam->deviceId = sim::Bus::Instance().Plug(cam->camera);
    if (cam->deviceId.empty()) Fail("a simulated camera could not be plugged in");
    cam->folder = ScratchFolder() + "/cam" + std::to_string(m_cameras.size());
    std::filesystem::create_directories(cam->folder);
    // Files left by an earlier run in the same scratch folder would otherwise stay among the new
    // downloads.
    EmptyFolder(cam->folder);
    // The list holds pointers, so a BenchCamera reference handed out earlier stays valid when the
    // vector grows.
    m_cameras.push_back(std::move(cam));
    connect = true;
  }
  // The manager's map decides, not what this host last saw: other steps
  // (the PTP/IP download's Connect) bring cameras back, and an arrival
  // dispatched while a camera is taken out may too.
  for (size_t i = 0; i <= index; ++i) connect = !InManager(*m_cameras[i]) || connect;
  if (connect) ConnectAll();
  return *m_cameras[index];
}

// Camera calls this on the left of its ||, so it runs for each camera up to the index and
// refreshes every device pointer, even once a connect is already due.
bool BenchHost::InManager(BenchCamera& cam) {
  cam.device = m_manager->GetCameraDeviceObject(cam.deviceId.c_str());
  return cam.device != nullptr;
}

// Covers every camera plugged in so far, including those OnlyCameras took out, and fetches each
// device pointer again because connecting may have put a new object in the map.
void BenchHost::ConnectAll() {
  const int result = m_manager->Connect(kConnectTimeoutMs);
  if (result != 0) Fail("connecting the simulated cameras gave " + std::to_string(result));
  for (auto& cam : m_cameras) {
    cam->device = m_manager->GetCameraDeviceObject(cam->deviceId.c_str());
    if (cam->device == nullptr || !cam->device->IsConnected()) Fail("camera " + cam->deviceId + " is not connected");
    m_manager->SetDownloadFileType(cam->deviceId.c_str(), 0);  // files keep the camera's names
  }
  Pump();
}

std::vector<BenchCamera*> BenchHost::Cameras(size_t count) {
  std::vector<BenchCamera*> cams;
  // Without this, count - 1 would wrap round to the largest size_t and Camera would go on plugging
  // in cameras.
  if (count == 0) return cams;
  Camera(count - 1);
  for (size_t i = 0; i < count; ++i) cams.push_back(m_cameras[i].get());
  return cams;
}

std::vector<BenchCamera*> BenchHost::OnlyCameras(size_t count) {
  std::vector<BenchCamera*> cams = Cameras(count);
  Pump();  // an arrival still queued would connect the others again
  // DisConnect dispatches while it waits: an arrival handled there connects
  // the cameras taken out before it again, so the walk repeats until none
  // is left in the manager.
  for (int pass = 0; pass < 10 && CamerasInManager() > count; ++pass) {
    for (size_t i = count; i < m_cameras.size(); ++i) {
      if (InManager(*m_cameras[i])) m_manager->DisConnect(m_cameras[i]->deviceId.c_str());
      // The manager deletes the device object of a camera that leaves, so the pointer is cleared
      // rather than left dangling.
      m_cameras[i]->device = nullptr;
    }
  }
  return cams;
}

size_t BenchHost::CamerasInManager() {
  CStringArray names, ids;
  m_manager->GetDeviceNames(&names, &ids);
  return static_cast<size_t>(ids.GetSize());
}

bool BenchHost::Download(BenchCamera& cam, uint32_t handle) {
  return m_manager->DownloadSelectImageItem(cam.deviceId.c_str(), cam.folder.c_str(), handle, 0) == 1;
}

// Needs a non-null cam.device, so the camera must be in the manager's map. The event, handle and
// folder are set before the post, since the device thread may start on the command at once.
ULONGLONG BenchHost::PostDownload(BenchCamera& cam, uint32_t handle) {
  cam.device->ResetCompleteEvent();
  cam.device->SetDownloadObjectHandle(handle);
  if (!cam.device->SetOutputDir(cam.folder.c_str())) Fail("the download folder " + cam.folder + " was refused");
  ULONGLONG ticket = 0;
  if (!m_manager->PostDeviceCommand(cam.device, CMD_DOWNLOAD_SELECTED_IMAGE, 0, &ticket)) Fail("post failed");
  return ticket;
}

// A timeout, after ten minutes, or a failed wait gives ~0u; otherwise the result is the device's
// current error code.
DWORD BenchHost::Wait(BenchCamera& cam, ULONGLONG ticket) {
  if (cam.device->WaitForCommand(ticket, kCommandTimeoutMs) != WAIT_OBJECT_0) return ~0u;
  return cam.device->GetErrorCode();
}

void BenchHost::Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

size_t BenchHost::ImagesAdded() { return g_imagesAdded.load(); }

uint32_t AddGeneratedObject(sim::Camera& camera, uint64_t size, const std::string& fileName) {
  sim::ObjectSpec spec;
  spec.format = ptp::fmt::Undefined;  // a raw file: ".NEF"
  spec.fileName = fileName;
  spec.generatedSize = size;
  const uint32_t handle = camera.AddObject(spec);
  if (handle == 0) Fail("the simulated camera refused an object of " + std::to_string(size) + " bytes");
  return handle;
}

// A write may take fewer bytes than asked: if 4 of 10 are written, the next call starts at data +
// 4 with 6 left. A return of zero counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  for (size_t written = 0; written < size;) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  // With the error code, a folder that can't be opened yields an empty range, and entries that
  // can't be removed are skipped silently.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool FileHoldsGeneratedContent(const std::string& path, uint32_t seed, uint64_t size) {
  if (FileSize(path) != static_cast<int64_t>(size)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr size_t kPiece = 1 << 20;
  std::vector<uint8_t> got(kPiece), want(kPiece);
  bool same = true;
  for (uint64_t offset = 0; same && offset < size; offset += kPiece) {
    // The last piece may be shorter: 2.5 MiB is compared as 1, 1 and 0.5 MiB. A short read counts
    // as a mismatch.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - offset));
    same = ::pread(fd, got.data(), n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    sim::FillGeneratedContent(seed, offset, want.data(), n);
    same = same && std::memcmp(got.data(), want.data(), n) == 0;
  }
  ::close(fd);
  return same;
}

namespace {
int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    // The field includes its colon and must start the line; atoll then skips the padding and stops
    // before the unit. A field that isn't found gives -1.
    if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length);
  }
  return -1;
}
}  // namespace

int64_t ResidentKiB() { return StatusKiB("VmRSS:"); }
int64_t PeakResidentKiB() { return StatusKiB("VmHWM:"); }

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Interpolates linearly between neighbours: for 10, 20, 30, 40 and p = 50 the rank is 1.5,
  // giving 20 + 10 * 0.5 = 25. At p = 100 the rank is the last index, and high is capped there to
  // stay in range.
  const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
  const size_t low = static_cast<size_t>(std::floor(rank));
  const size_t high = std::min(values.size() - 1, low + 1);
  return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

}  // namespace lumacord::bench
