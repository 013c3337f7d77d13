// One libusb context with the thread that runs its events.
//
// Every asynchronous transfer of the backend completes, and every hotplug
// callback runs, on the event thread; the threads that submit transfers
// wait for them (UsbTransfers.h). The context lives as long as anything
// that uses it (cameras hold a reference), and ends its thread before
// libusb_exit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct libusb_context;
struct libusb_device;

namespace lumacord::transport::usb {

class UsbContext {
 public:
  // A running context; null with `error` set when libusb cannot start.
  static std::shared_ptr<UsbContext> Create(std::string* error);
  ~UsbContext();
  UsbContext(const UsbContext&) = delete;
  UsbContext& operator=(const UsbContext&) = delete;

  libusb_context* Raw() const { return context_; }

  // Installs the receiver of hotplug events (device, true on arrival, false
  // on departure), called on the event thread; it must not block. False when
  // libusb offers no hotplug here. Called at most once per context.
  bool WatchHotplug(std::function<void(libusb_device*, bool arrived)> onChange);
  // Stops the hotplug events; when it returns the receiver is not running
  // and will not be called again.
  void StopHotplug();

 private:
  explicit UsbContext(libusb_context* context);
  static int HotplugCallback(libusb_context*, libusb_device* device, int event, void* self);
  void RunEvents();

  libusb_context* const context_;
  std::atomic<int> stopping_{0};
  std::thread events_;
  std::mutex hotplugMutex_;  // guards onHotplug_ and hotplugHandle_
  std::function<void(libusb_device*, bool)> onHotplug_;
  int hotplugHandle_ = 0;
  bool hotplugRegistered_ = false;
};

// libusb's name for an error code ("LIBUSB_ERROR_BUSY" reads as "Resource busy").
std::string UsbErrorText(int libusbError);

}  // namespace lumacord::transport::usb
