// The process's umockdev test bed: a USB bus that exists only for libusb in
// this process (it runs under umockdev-wrapper), onto which emulated cameras
// are plugged and from which they are pulled.
//
// The test bed must exist before anything in the process starts libusb (it
// redirects /sys, /dev and the udev events), so the test program creates it
// when it starts and frees it (with its temporary folder) when it ends.
// Every plug-in takes a new device address, as a real bus does.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace lumacord::test::usb {

class EmulatedCamera;

class UsbTestBed {
 public:
  // The test bed, created on first use.
  static UsbTestBed& Get();
  // Frees the test bed and removes its folder (at the end of the program).
  static void Destroy();
  // Whether the process runs under umockdev's preload.
  static bool InMockEnvironment();

  // Plugs the camera in on `port` of a root hub (a new address each time);
  // the "add" event reaches libusb's hotplug. False when it is plugged in
  // already or the test bed refused the device.
  bool Plug(EmulatedCamera& camera, int port = 1);
  // Pulls the cable: pending transfers end with "no device", later requests
  // fail, the "remove" event goes out and the device leaves sysfs.
  void Unplug(EmulatedCamera& camera);
  // Finishes a removal the camera began itself (the "remove" event and the
  // sysfs entry), on the test bed's own thread.
  void RemoveLater(const std::string& sysfsPath);

  std::string RootDir() const { return rootDir_; }
  // Stops the emulation of a device node (the camera is being destroyed).
  void Detach(const std::string& nodePath);

 private:
  UsbTestBed();
  ~UsbTestBed();
  void Remove(const std::string& sysfsPath);
  void EnsureRootHub(int bus);
  void Work();

  UMockdevTestbed* testbed_ = nullptr;
  std::string rootDir_;

  std::mutex mutex_;  // guards the address plan, the hubs and the work queue
  int bus_ = 1;
  int nextAddress_ = 2;
  std::vector<int> hubs_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace lumacord::test::usb
