#include "transport/usb/UsbContext.h"

#include <libusb.h>

namespace lumacord::transport::usb {

std::shared_ptr<UsbContext> UsbContext::Create(std::string* error) {
  libusb_context* context = nullptr;
  int r = libusb_init(&context);
  if (r != LIBUSB_SUCCESS) {
    if (error) *error = "libusb could not start: " + UsbErrorText(r);
    return nullptr;
  }
  return std::shared_ptr<UsbContext>(new UsbContext(context));
}

UsbContext::UsbContext(libusb_context* context) : context_(context) {
  events_ = std::thread([this] { RunEvents(); });
}

UsbContext::~UsbContext() {
  StopHotplug();
  stopping_.store(1);
  libusb_interrupt_event_handler(context_);
  events_.join();
  libusb_exit(context_);
}

void UsbContext::RunEvents() {
  while (stopping_.load() == 0) {
    timeval limit{1, 0};
    libusb_handle_events_timeout_completed(context_, &limit, nullptr);
  }
}

bool UsbContext::WatchHotplug(std::function<void(libusb_device*, bool arrived)> onChange) {
  if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
  std::lock_guard<std::mutex> guard(hotplugMutex_);
  if (hotplugRegistered_) return false;
  onHotplug_ = std::move(onChange);
  int r = libusb_hotplug_register_callback(
      context_,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
      [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
        return HotplugCallback(c, d, static_cast<int>(e), self);
      },
      this, &hotplugHandle_);
  if (r != LIBUSB_SUCCESS) {
    onHotplug_ = nullptr;
    return false;
  }
  hotplugRegistered_ = true;
  return true;
}

void UsbContext::StopHotplug() {
  bool registered;
  {
    // A callback in progress holds the lock: once it is taken, none runs.
    // libusb may call callbacks with a lock of its own held, which
    // deregistering takes, so deregistering happens after ours is let go.
    std::lock_guard<std::mutex> guard(hotplugMutex_);
    onHotplug_ = nullptr;
    registered = hotplugRegistered_;
    hotplugRegistered_ = false;
  }
  if (registered) libusb_hotplug_deregister_callback(context_, hotplugHandle_);
}

int UsbContext::HotplugCallback(libusb_context*, libusb_device* device, int event, void* self) {
  auto* context = static_cast<UsbContext*>(self);
  std::lock_guard<std::mutex> guard(context->hotplugMutex_);
  if (context->onHotplug_) context->onHotplug_(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  return 0;  // stay registered
}

std::string UsbErrorText(int libusbError) {
  return libusb_strerror(static_cast<libusb_error>(libusbError));
}

}  // namespace lumacord::transport::usb
