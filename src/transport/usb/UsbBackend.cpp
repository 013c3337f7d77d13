/*
 * Keeps a list of still-image cameras in step with the USB bus and opens connections to them.
 * Changes come from a Refresh call, from hotplug tasks on the discovery thread, or from a poller
 * thread when hotplug is not in use. Adding and removing happen under scanMutex, so one change,
 * slow probing included, ends before the next begins, while queries take just the briefly held
 * mutex. Arrival broadcasts go out after both are released. Connections report what stands in
 * their way back into the list through SetProblem.
 */
#include "transport/usb/UsbBackend.h"

#include <libusb.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "transport/SerialTaskThread.h"
#include "transport/usb/StillImageInterface.h"
#include "transport/usb/UsbCamera.h"
#include "transport/usb/UsbContext.h"
#include "transport/usb/UsbDeviceId.h"
#include "transport/usb/UsbTransport.h"

namespace lumacord::transport::usb {
namespace {

// Registers the backend when the library loads; it starts libusb only when
// a device manager first refreshes its list.
[[maybe_unused]] const bool registered = [] {
  RegisterTransportBackend(UsbBackend::Registered());
  return true;
}();

// The still-image interface of `device`, from its active configuration (or
// its first, when it is not configured).
std::optional<StillImageInterface> StillImageInterfaceOf(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  // An unconfigured device has no active configuration, so the one at index 0 is read instead.
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
      libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
    return std::nullopt;
  }
  std::optional<StillImageInterface> found = FindStillImageInterface(*config);
  // `found` holds copied values, not pointers into the descriptor, so it stays valid after this.
  libusb_free_config_descriptor(config);
  return found;
}

}  // namespace

// One camera the backend presents.
struct Entry {
  // The key for lookups. Add keeps it unique within the list.
  std::string deviceId;
  DeviceDescription description;
  // Shared with the connections, so a camera outlives its entry while one of them is open.
  std::shared_ptr<UsbCamera> camera;
  // Empty when the last attempt to use the camera met no obstacle.
  std::string problem;
};

// Held by shared_ptr so that callbacks and queued tasks can carry a weak_ptr: one that runs after
// the backend is gone finds nothing to lock and does nothing.
struct UsbBackend::Core : std::enable_shared_from_this<UsbBackend::Core> {
  explicit Core(const UsbSettings& s) : settings(s) {}

  // Lock order: startMutex, scanMutex, mutex.
  bool EnsureStarted();
  void Shutdown();
  std::shared_ptr<UsbContext> Context();
  // Brings the list in line with the bus; arrivals are broadcast when `notify`.
  void Scan(const std::shared_ptr<UsbContext>& ctx, bool notify);
  void OnHotplug(libusb_device* device, bool arrived);
  // Adds a camera not yet listed; its ID, or empty when it is no camera.
  std::string Add(const std::shared_ptr<UsbContext>& ctx, libusb_device* device);
  void Remove(libusb_device* device);
  void Reprobe(const std::string& deviceId);
  void PollLoop();
  std::shared_ptr<UsbCamera> CameraOf(const std::string& deviceId);
  void SetProblem(const std::string& deviceId, const std::string& problem);

  const UsbSettings settings;

  std::mutex startMutex;  // guards context, startProblem, hotplug, the poller
  std::shared_ptr<UsbContext> context;
  std::string startProblem;
  bool hotplug = false;
  std::thread poller;

  // Separate from startMutex, so the poller can sleep on it without blocking a start or a query.
  std::mutex pollMutex;  // guards stopping
  std::condition_variable pollWake;
  bool stopping = false;

  std::mutex scanMutex;  // one change of the list at a time (probing included)

  std::mutex mutex;  // guards entries
  std::vector<Entry> entries;  // in the order the cameras appeared

  SerialTaskThread discovery;  // hotplug work, off libusb's event thread
};

bool UsbBackend::Core::EnsureStarted() {
  std::lock_guard<std::mutex> guard(startMutex);
  if (context) return true;
  {
    std::lock_guard<std::mutex> poll(pollMutex);
    // Shutdown sets `stopping` before it takes startMutex. A start therefore either sees the flag
    // here or has finished by the time Shutdown collects the context and the poller.
    if (stopping) return false;
  }
  context = UsbContext::Create(&startProblem);
  // The context stays null and startProblem keeps the reason, so the next refresh tries again.
  if (!context) return false;
  startProblem.clear();
  // The context, which this object owns, is given the callback. A strong reference in it could
  // keep the two alive through each other.
  std::weak_ptr<Core> weak = weak_from_this();
  if (settings.useHotplug) {
    hotplug = context->WatchHotplug([weak](libusb_device* device, bool arrived) {
      auto self = weak.lock();
      if (!self) return;
      // The task holds a reference to the device, let go also when the
      // task is dropped unrun.
      auto held = std::shared_ptr<libusb_device>(libusb_ref_device(device), &libusb_unref_device);
      // Just queued here: probing does USB transfers, which should not hold up the thread that
      // delivers libusb's events. A task that runs during the start waits in Context() for
      // startMutex. By then the scan below may have listed its device, and Add returns empty, so
      // no arrival is announced.
      self->discovery.Post([weak, held, arrived] {
        if (auto core = weak.lock()) core->OnHotplug(held.get(), arrived);
      });
    });
  }
  // Also taken when hotplug was asked for but could not be set up.
  if (!hotplug) {
    poller = std::thread([weak] {
      if (auto self = weak.lock()) self->PollLoop();
    });
  }
  // Cameras attached already are no arrival. Others asking to start wait
  // until they are listed.
  Scan(context, false);
  return true;
}

// Stops the sources of work before the queue they feed. The poller is woken and joined, hotplug is
// stopped, and the discovery thread ends last.
void UsbBackend::Core::Shutdown() {
  {
    std::lock_guard<std::mutex> poll(pollMutex);
    stopping = true;
  }
  pollWake.notify_all();
  std::shared_ptr<UsbContext> ctx;
  std::thread ending;
  {
    std::lock_guard<std::mutex> guard(startMutex);
    ctx = context;
    // Moved out so that the join happens without startMutex. PollLoop takes that lock in
    // Context(), and joining while holding it could deadlock.
    ending = std::move(poller);
  }
  if (ctx) ctx->StopHotplug();
  if (ending.joinable()) ending.join();
  // Comes after StopHotplug, so that callbacks do not go on posting to a stopped queue.
  discovery.Stop();
}

std::shared_ptr<UsbContext> UsbBackend::Core::Context() {
  std::lock_guard<std::mutex> guard(startMutex);
  return context;
}

void UsbBackend::Core::PollLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(pollMutex);
      // Returns true as soon as `stopping` is set, also when it was set before the wait began. A
      // plain timeout returns false and leads to a scan.
      if (pollWake.wait_for(lock, settings.pollInterval, [&] { return stopping; })) return;
    }
    if (auto ctx = Context()) Scan(ctx, true);
  }
}

void UsbBackend::Core::OnHotplug(libusb_device* device, bool arrived) {
  std::shared_ptr<UsbContext> ctx = Context();
  if (!ctx) return;
  std::string added;
  {
    std::lock_guard<std::mutex> scan(scanMutex);
    if (arrived) {
      added = Add(ctx, device);
    } else {
      Remove(device);
    }
  }
  // Sent after scanMutex is released, so a listener that calls Refresh in response does not block
  // on it.
  if (!added.empty()) NotifyDeviceArrival(added);
}

void UsbBackend::Core::Scan(const std::shared_ptr<UsbContext>& ctx, bool notify) {
  std::vector<std::string> added;
  {
    std::lock_guard<std::mutex> scan(scanMutex);
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx->Raw(), &list);
    // A failed listing leaves the entries as they are; treating it as an empty bus would remove
    // the cameras.
    if (count < 0) return;
    std::vector<libusb_device*> present(list, list + count);
    std::vector<libusb_device*> gone;
    std::vector<std::string> unclaimed;
    {
      // Only collects here. Remove and Reprobe lock `mutex` themselves, and Remove erases from the
      // vector being walked.
      std::lock_guard<std::mutex> guard(mutex);
      for (const Entry& e : entries) {
        if (std::find(present.begin(), present.end(), e.camera->Device()) == present.end()) {
          gone.push_back(e.camera->Device());
        } else if (!e.problem.empty()) {
          unclaimed.push_back(e.deviceId);
        }
      }
    }
    // Departures go first. A camera replugged between two scans then finds its old ID free instead
    // of getting a port suffix.
    for (libusb_device* device : gone) Remove(device);
    for (libusb_device* device : present) {
      std::string id = Add(ctx, device);
      if (!id.empty()) added.push_back(std::move(id));
    }
    // A camera that could not be claimed before may be free now.
    for (const std::string& id : unclaimed) Reprobe(id);
    // Also drops the list's references to the devices, so it has to follow the last use of
    // `present` and `gone`.
    libusb_free_device_list(list, 1);
  }
  if (notify) {
    for (const std::string& id : added) NotifyDeviceArrival(id);
  }
}

// Called with scanMutex held. That keeps a second thread from adding the same device between the
// check here and the push_back at the end, though `mutex` is released in between.
std::string UsbBackend::Core::Add(const std::shared_ptr<UsbContext>& ctx, libusb_device* device) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    for (const Entry& e : entries) {
      if (e.camera->Device() == device) return {};
    }
  }
  std::optional<StillImageInterface> interface = StillImageInterfaceOf(device);
  if (!interface) return {};
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) return {};
  auto camera = std::make_shared<UsbCamera>(ctx, device, *interface, settings);
  // Runs without `mutex`, so Enumerate and the other queries are not held up by the transfers. A
  // probe that reports a problem does not stop the camera from being listed.
  UsbProbe probe = camera->Probe();

  Entry entry;
  entry.camera = camera;
  entry.problem = probe.problem;
  // The USB serial number identifies the camera; DeviceInfo's serves a
  // camera whose USB descriptor has none.
  std::string serial = probe.serialNumber;
  if (serial.empty() && probe.deviceInfo) serial = probe.deviceInfo->serialNumber;
  const std::string portPath = camera->PortPath();
  entry.deviceId = MakeUsbDeviceId(d.idVendor, d.idProduct, serial, portPath);
  DeviceDescription& description = entry.description;
  description.deviceType = 1;  // WPD_DEVICE_TYPE_CAMERA
  description.protocol = "PTP";
  // DeviceInfo's text is preferred; the USB descriptor's string serves when DeviceInfo is absent
  // or its field is empty.
  description.model = probe.deviceInfo && !probe.deviceInfo->model.empty() ? probe.deviceInfo->model : probe.product;
  description.manufacturer =
      probe.deviceInfo && !probe.deviceInfo->manufacturer.empty() ? probe.deviceInfo->manufacturer : probe.manufacturer;
  description.serialNumber = serial;
  description.friendlyName = description.model;

  std::lock_guard<std::mutex> guard(mutex);
  // Two cameras claiming one serial number are told apart by their ports.
  for (const Entry& e : entries) {
    if (e.deviceId == entry.deviceId) {
      // If "X" is already listed, the newcomer becomes "X@" followed by its port path, and the
      // first camera keeps its ID.
      entry.deviceId += "@" + portPath;
      break;
    }
  }
  // `description` refers into `entry`, so the final ID must be stored before `entry` is moved away
  // below.
  description.deviceId = entry.deviceId;
  std::string id = entry.deviceId;
  entries.push_back(std::move(entry));
  return id;
}

// A device that was never listed, such as a keyboard being unplugged, is ignored. The local
// pointer keeps the camera alive past the erase, so that MarkRemoved can run without `mutex` held.
void UsbBackend::Core::Remove(libusb_device* device) {
  std::shared_ptr<UsbCamera> camera;
  {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.camera->Device() == device; });
    if (it == entries.end()) return;
    camera = it->camera;
    entries.erase(it);
  }
  camera->MarkRemoved();
}

void UsbBackend::Core::Reprobe(const std::string& deviceId) {
  std::shared_ptr<UsbCamera> camera = CameraOf(deviceId);
  // A camera in use is left alone, so that the probe does not disturb its connection.
  if (!camera || camera->InUse()) return;
  UsbProbe probe = camera->Probe();
  std::lock_guard<std::mutex> guard(mutex);
  for (Entry& e : entries) {
    if (e.deviceId != deviceId) continue;
    // Overwritten in either case: a camera that has become free gets an empty problem. The device
    // ID is not recomputed, so IDs already handed out stay valid.
    e.problem = probe.problem;
    if (probe.deviceInfo && !probe.deviceInfo->model.empty()) {
      e.description.model = probe.deviceInfo->model;
      e.description.friendlyName = e.description.model;
    }
  }
}

std::shared_ptr<UsbCamera> UsbBackend::Core::CameraOf(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(mutex);
  for (const Entry& e : entries) {
    if (e.deviceId == deviceId) return e.camera;
  }
  return nullptr;
}

// Does nothing when the ID is no longer listed, as when a connection reports after its camera was
// unplugged.
void UsbBackend::Core::SetProblem(const std::string& deviceId, const std::string& problem) {
  std::lock_guard<std::mutex> guard(mutex);
  for (Entry& e : entries) {
    if (e.deviceId == deviceId) e.problem = problem;
  }
}

// ---- UsbBackend -------------------------------------------------------------

UsbBackend::UsbBackend(const UsbSettings& settings) : core_(std::make_shared<Core>(settings)) {}

UsbBackend::~UsbBackend() { core_->Shutdown(); }

std::shared_ptr<UsbBackend> UsbBackend::Registered() {
  // The pointer is never deleted, so the destructor, which joins threads, does not run during
  // static destruction at exit.
  static auto* backend = new std::shared_ptr<UsbBackend>(std::make_shared<UsbBackend>());  // lives to the end
  return *backend;
}

void UsbBackend::Refresh() {
  // The first call scans twice: EnsureStarted lists the attached cameras silently, then this scan
  // announces only those that appeared in between.
  if (core_->EnsureStarted()) core_->Scan(core_->Context(), true);
}

std::vector<DeviceDescription> UsbBackend::Enumerate() {
  std::vector<DeviceDescription> devices;
  // Takes `mutex` but not scanMutex, so the list is returned as it stands even while a scan is
  // probing.
  std::lock_guard<std::mutex> guard(core_->mutex);
  for (const Entry& e : core_->entries) devices.push_back(e.description);
  return devices;
}

std::optional<DeviceDescription> UsbBackend::Describe(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  for (const Entry& e : core_->entries) {
    if (e.deviceId == deviceId) return e.description;
  }
  return std::nullopt;
}

std::unique_ptr<PtpTransport> UsbBackend::Connect(const std::string& deviceId) {
  std::shared_ptr<UsbCamera> camera = core_->CameraOf(deviceId);
  if (!camera || camera->Removed()) return nullptr;
  std::weak_ptr<Core> weak = core_;
  // The connection may outlive the backend. The weak pointer lets it do so without keeping Core
  // alive, and late reports are dropped.
  return MakeUsbTransport(std::move(camera), [weak, deviceId](const std::string& problem) {
    if (auto core = weak.lock()) core->SetProblem(deviceId, problem);
  });
}

std::string UsbBackend::CameraProblem(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(core_->mutex);
  for (const Entry& e : core_->entries) {
    if (e.deviceId == deviceId) return e.problem;
  }
  return {};
}

std::string UsbBackend::StartProblem() {
  // Waits for a start in progress, including its first scan, so the answer is not read halfway
  // through.
  std::lock_guard<std::mutex> guard(core_->startMutex);
  return core_->startProblem;
}

bool UsbBackend::UsesHotplug() {
  std::lock_guard<std::mutex> guard(core_->startMutex);
  return core_->hotplug;
}

std::vector<UnusableCamera> UsbBackend::Unusable() {
  std::vector<UnusableCamera> unusable;
  for (const DeviceDescription& camera : Enumerate()) {
    // Each call locks `mutex` by itself, so it must not be held around this loop. A camera removed
    // after Enumerate yields an empty problem and is left out.
    std::string problem = CameraProblem(camera.deviceId);
    if (!problem.empty()) unusable.push_back({camera.deviceId, std::move(problem)});
  }
  return unusable;
}

}  // namespace lumacord::transport::usb
