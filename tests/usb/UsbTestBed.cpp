#include "UsbTestBed.h"

#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "EmulatedCamera.h"

namespace lumacord::test::usb {
namespace {

std::mutex g_instanceMutex;
UsbTestBed* g_instance = nullptr;

constexpr int kFirstAddress = 2;  // 1 is the root hub's
constexpr int kLastAddress = 127;

std::string NodePathOf(int bus, int address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
  return path;
}

}  // namespace

UsbTestBed& UsbTestBed::Get() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) g_instance = new UsbTestBed;
  return *g_instance;
}

void UsbTestBed::Destroy() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

bool UsbTestBed::InMockEnvironment() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

UsbTestBed::UsbTestBed() {
  testbed_ = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  rootDir_ = root;
  g_free(root);
  worker_ = std::thread([this] { Work(); });
}

UsbTestBed::~UsbTestBed() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  worker_.join();
  g_object_unref(testbed_);  // removes the folder, as far as umockdev knows its contents
  std::error_code ignored;
  std::filesystem::remove_all(rootDir_, ignored);
}

void UsbTestBed::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::function<void()> task = std::move(queue_.front());
    lock.unlock();
    task();
    lock.lock();
    queue_.pop_front();  // popped after running, so that Flush sees it finished
    work_.notify_all();
  }
}

void UsbTestBed::EnsureRootHub(int bus) {
  // Called with mutex_ held.
  for (int hub : hubs_) {
    if (hub == bus) return;
  }
  hubs_.push_back(bus);
  const std::string node = NodePathOf(bus, 1);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "E: BUSNUM=%03d\nE: DEVNUM=001\n", bus);
  // A root hub: device class 9 with its status-change endpoint.
  std::string text = "P: /devices/usb" + std::to_string(bus) + "\nN: " + node.substr(5) +
                     "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node + "\n" + numbers +
                     "A: busnum=" + std::to_string(bus) + "\\n\nA: devnum=1\\n\nA: bConfigurationValue=1\\n\n" +
                     "A: speed=480\\n\nH: descriptors=120100020900014009120100000103020101090219000101" "00e000"
                     "0904000001090000000705810304000c\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    std::fprintf(stderr, "test bed: root hub %d: %s\n", bus, error ? error->message : "?");
    g_clear_error(&error);
  }
}

bool UsbTestBed::Plug(EmulatedCamera& camera, int port) {
  int bus, address;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Removals still on their way finish first (a port is free again after).
    work_.wait(lock, [&] { return queue_.empty(); });
    if (nextAddress_ > kLastAddress) {
      ++bus_;
      nextAddress_ = kFirstAddress;
    }
    bus = bus_;
    address = nextAddress_++;
    EnsureRootHub(bus);
  }
  const std::string sysfsPath = "/devices/usb" + std::to_string(bus) + "/" + std::to_string(bus) + "-" +
                                std::to_string(port);
  const std::string nodePath = NodePathOf(bus, address);
  UMockdevIoctlBase* handler = camera.BeginPlug(bus, address, sysfsPath, nodePath);
  if (handler == nullptr) return false;
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, nodePath.c_str(), handler, &error)) {
    std::fprintf(stderr, "test bed: attach %s: %s\n", nodePath.c_str(), error ? error->message : "?");
    g_clear_error(&error);
    camera.AbortPlug();
    return false;
  }
  const std::string description = camera.Description(sysfsPath, nodePath, bus, address);
  if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
    std::fprintf(stderr, "test bed: add %s: %s\n", sysfsPath.c_str(), error ? error->message : "?");
    g_clear_error(&error);
    camera.AbortPlug();
    return false;
  }
  return true;
}

void UsbTestBed::Unplug(EmulatedCamera& camera) {
  const std::string sysfsPath = camera.PullCable();
  if (!sysfsPath.empty()) Remove(sysfsPath);
}

void UsbTestBed::RemoveLater(const std::string& sysfsPath) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back([this, sysfsPath] { Remove(sysfsPath); });
  }
  work_.notify_all();
}

void UsbTestBed::Remove(const std::string& sysfsPath) {
  const std::string path = "/sys" + sysfsPath;
  umockdev_testbed_uevent(testbed_, path.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, path.c_str());
}

void UsbTestBed::Detach(const std::string& nodePath) {
  umockdev_testbed_detach_ioctl(testbed_, nodePath.c_str(), nullptr);
}

}  // namespace lumacord::test::usb
