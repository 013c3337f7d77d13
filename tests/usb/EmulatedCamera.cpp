#include "EmulatedCamera.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "UsbTestBed.h"
#include "lumacord/platform/Text.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/usb/UsbContainer.h"

namespace lumacord::test::usb {
namespace {

using transport::usb::ContainerType;
using transport::usb::DecodeContainerHeader;
using transport::usb::DecodeParameterContainer;
using transport::usb::EncodeDataHeader;
using transport::usb::EncodeParameterContainer;
using transport::usb::kContainerHeaderSize;
using transport::usb::ParameterContainer;

constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kInterruptIn = 0x83;
constexpr uint16_t kInterruptPacketSize = 8 * 8;

// Class requests and the device status codes the camera answers with.
constexpr uint8_t kCancelRequest = 0x64;
constexpr uint8_t kDeviceResetRequest = 0x66;
constexpr uint8_t kGetDeviceStatusRequest = 0x67;

// Little-endian fields of a request the host sent.
uint16_t U16At(const uint8_t* bytes, size_t offset) {
  ptp::ByteReader reader(bytes + offset, 2);
  uint16_t value = 0;
  reader.ReadU16(value);
  return value;
}
uint32_t U32At(const uint8_t* bytes, size_t offset) {
  ptp::ByteReader reader(bytes + offset, 4);
  uint32_t value = 0;
  reader.ReadU32(value);
  return value;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 0xF]};
  return text;
}

std::string DefaultSerial(const std::optional<std::string>& option, const sim::Camera& camera) {
  return option ? *option : camera.DeviceInfo().serialNumber;
}

// What one handler of a plug knows: the camera and which plug it serves.
struct HandlerContext {
  EmulatedCamera* camera;
  std::shared_ptr<void> plug;  // EmulatedCamera::Plug, kept alive for the handler's life
};

}  // namespace

// A request the host submitted, with umockdev's copies of its struct and
// buffer (the references are ours until the request is reaped).
struct EmulatedCamera::Urb {
  UMockdevIoctlData* data = nullptr;
  UMockdevIoctlData* buffer = nullptr;

  usbdevfs_urb* View() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
  uint8_t* Bytes() const { return buffer != nullptr ? buffer->data : nullptr; }
  size_t Length() const { return View()->buffer_length > 0 ? static_cast<size_t>(View()->buffer_length) : 0; }
  void Release() {
    if (buffer != nullptr) g_object_unref(buffer);
    if (data != nullptr) g_object_unref(data);
    buffer = data = nullptr;
  }
};

// A transaction the camera is ready to run.
struct EmulatedCamera::Work {
  ptp::Request request;
  uint32_t transactionId = 0;
  ptp::DataPhase phase = ptp::DataPhase::None;
  std::vector<uint8_t> data;
};

// One plug-in: the device at one address, from plug-in to removal.
struct EmulatedCamera::Plug {
  int bus = 0;
  int address = 0;
  std::string sysfsPath;
  std::string nodePath;
  UMockdevIoctlBase* handler = nullptr;
  bool connected = true;  // false once the cable is pulled
  bool claimed = false;
  std::string driver;  // the kernel driver bound now
  std::string detachedDriver;
  bool bulkInHalted = false;
  bool bulkOutHalted = false;
  int busyPolls = 0;
  std::deque<Urb> pendingIn;
  std::deque<Urb> pendingInterrupt;
  std::deque<Urb> completed;
  // Host to camera.
  std::vector<uint8_t> incoming;  // the container being received
  bool expectZlp = false;
  std::optional<ParameterContainer> command;      // received, not yet run
  std::optional<std::vector<uint8_t>> commandData;  // its data phase, once complete
  uint32_t lastTransactionId = 0;
  // Camera to host.
  struct Outgoing {
    std::vector<uint8_t> bytes;
    uint64_t zeros = 0;           // zero bytes after them (a fault's padding, produced as it goes)
    bool cableGoesAtEnd = false;  // the camera is unplugged when these bytes are out
    uint64_t Size() const { return bytes.size() + zeros; }
  };
  std::deque<Outgoing> outgoing;
  size_t outgoingOffset = 0;
  bool zlpOwed = false;
  std::deque<std::vector<uint8_t>> events;
};

EmulatedCamera::EmulatedCamera(std::shared_ptr<sim::Camera> camera, EmulatedCameraOptions options)
    : camera_(std::move(camera)), options_(std::move(options)), serial_(DefaultSerial(options_.serial, *camera_)) {
  // A camera on a USB bus is not on the simulator's bus.
  camera_->SetRemoved(true);
  eventListener_ = camera_->AddEventListener([this](const ptp::Event& event) { QueueEvent(event); });
}

EmulatedCamera::~EmulatedCamera() {
  camera_->RemoveEventListener(eventListener_);
  if (Plugged()) UsbTestBed::Get().Unplug(*this);
  std::vector<std::shared_ptr<Plug>> plugs;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    plugs = plugs_;
  }
  for (const auto& plug : plugs) {
    UsbTestBed::Get().Detach(plug->nodePath);
    g_object_unref(plug->handler);
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto* queue : {&plug->pendingIn, &plug->pendingInterrupt, &plug->completed}) {
      for (Urb& urb : *queue) urb.Release();
      queue->clear();
    }
  }
}

std::string EmulatedCamera::Serial() const { return serial_; }

bool EmulatedCamera::Plugged() {
  std::lock_guard<std::mutex> guard(mutex_);
  return plug_ && plug_->connected;
}

std::string EmulatedCamera::NodePath() {
  std::lock_guard<std::mutex> guard(mutex_);
  return plug_ ? plug_->nodePath : std::string();
}

int EmulatedCamera::BusNumber() {
  std::lock_guard<std::mutex> guard(mutex_);
  return plug_ ? plug_->bus : 0;
}

// ---- faults and stats ---------------------------------------------------------

void EmulatedCamera::StallBulkInOn(uint16_t opCode) { Locked([&] { stallOn_ = opCode; }); }
void EmulatedCamera::WithholdAnswerTo(uint16_t opCode) { Locked([&] { withholdOn_ = opCode; }); }
void EmulatedCamera::SetBusyAfterCancel(int polls) { Locked([&] { busyAfterCancel_ = polls; }); }

void EmulatedCamera::SendStaleResponse() {
  Locked([&] {
    if (!plug_ || !plug_->connected) return;
    auto answer =
        EncodeParameterContainer({ContainerType::Response, ptp::rc::OK, plug_->lastTransactionId - 1, {}});
    plug_->outgoing.push_back({std::move(*answer)});
  });
}
void EmulatedCamera::SetClaimedByAnotherProgram(bool claimed) { Locked([&] { claimedByOther_ = claimed; }); }

void EmulatedCamera::Locked(const std::function<void()>& change) {
  std::lock_guard<std::mutex> guard(mutex_);
  change();
}

std::string EmulatedCamera::BoundKernelDriver() {
  std::lock_guard<std::mutex> guard(mutex_);
  return plug_ ? plug_->driver : std::string();
}

EmulatorStats EmulatedCamera::Stats() {
  std::lock_guard<std::mutex> guard(mutex_);
  return stats_;
}

void EmulatedCamera::ClearStats() {
  std::lock_guard<std::mutex> guard(mutex_);
  stats_ = EmulatorStats{};
}

bool EmulatedCamera::WaitFor(const std::function<bool(const EmulatorStats&)>& condition,
                             std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return condition(stats_); });
}

void EmulatedCamera::Violation(const std::string& what) {
  stats_.violations.push_back(what);
  changed_.notify_all();
}

// ---- plugging -----------------------------------------------------------------------

UMockdevIoctlBase* EmulatedCamera::BeginPlug(int bus, int address, const std::string& sysfsPath,
                                             const std::string& nodePath) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (plug_ && plug_->connected) return nullptr;
  auto plug = std::make_shared<Plug>();
  plug->bus = bus;
  plug->address = address;
  plug->sysfsPath = sysfsPath;
  plug->nodePath = nodePath;
  plug->driver = options_.kernelDriver;
  plug->handler = umockdev_ioctl_base_new();
  auto* context = new HandlerContext{this, plug};
  g_signal_connect_data(plug->handler, "handle-ioctl", G_CALLBACK(&EmulatedCamera::HandleIoctl), context,
                        [](gpointer data, GClosure*) { delete static_cast<HandlerContext*>(data); },
                        static_cast<GConnectFlags>(0));
  plug_ = plug;
  plugs_.push_back(plug);
  camera_->SetRemoved(false);  // a fresh plug-in: no session
  return plug->handler;
}

void EmulatedCamera::AbortPlug() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (plug_) plug_->connected = false;
  camera_->SetRemoved(true);
}

std::string EmulatedCamera::PullCable() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!plug_ || !plug_->connected) return {};
  plug_->connected = false;  // pending requests end at the next reap
  camera_->SetRemoved(true);
  changed_.notify_all();
  return plug_->sysfsPath;
}

std::string EmulatedCamera::DescriptorsHex() const {
  const uint16_t packet = options_.bulkPacketSize;
  const uint8_t endpoints = options_.interruptEndpoint ? 3 : 2;
  ptp::ByteWriter d;
  auto put = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) d.WriteU8(b);
  };
  // Device: USB 2.0, class defined by the interface, 64-byte control packets.
  put({18, 1, 0x00, 0x02, 0, 0, 0, 64});
  d.WriteU16(options_.vendorId);
  d.WriteU16(options_.productId);
  d.WriteU16(0x0100);
  put({1, 2, static_cast<uint8_t>(serial_.empty() ? 0 : 3), 1});
  // Configuration 1, self-powered, with the one interface.
  put({9, 2});
  d.WriteU16(static_cast<uint16_t>(9 + 9 + 7 * endpoints));
  put({1, 1, 0, 0xC0, 1});
  // The still-image interface (class 6, subclass 1, protocol 1).
  put({9, 4, 0, 0, endpoints, 6, 1, 1, 0});
  auto endpoint = [&](uint8_t address, uint8_t kind, uint16_t size, uint8_t interval) {
    put({7, 5, address, kind});
    d.WriteU16(size);
    d.WriteU8(interval);
  };
  endpoint(kBulkIn, 2, packet, 0);
  endpoint(kBulkOut, 2, packet, 0);
  if (options_.interruptEndpoint) endpoint(kInterruptIn, 3, kInterruptPacketSize, 9);
  return Hex(d.Bytes());
}

std::string EmulatedCamera::Description(const std::string& sysfsPath, const std::string& nodePath, int bus,
                                        int address) const {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "E: BUSNUM=%03d\nE: DEVNUM=%03d\n", bus, address);
  std::string text = "P: " + sysfsPath + "\n" + "N: " + nodePath.substr(std::strlen("/dev/")) + "\n" +
                     "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + nodePath + "\n" + numbers;
  text += "A: busnum=" + std::to_string(bus) + "\\n\n";
  text += "A: devnum=" + std::to_string(address) + "\\n\n";
  text += "A: bConfigurationValue=1\\n\n";
  text += std::string("A: speed=") + (options_.bulkPacketSize >= 512 ? "480" : "12") + "\\n\n";
  text += "H: descriptors=" + DescriptorsHex() + "\n";
  return text;
}

std::string EmulatedCamera::StringDescriptor(uint8_t index) const {
  std::string text;
  switch (index) {
    case 1:
      text = options_.manufacturer;
      break;
    case 2:
      text = options_.product ? *options_.product : camera_->ModelString();
      break;
    case 3:
      text = serial_;
      break;
    default:
      return {};
  }
  std::u16string wide = platform::Utf8ToUtf16(text);
  std::string descriptor;
  descriptor.push_back(static_cast<char>(2 + 2 * wide.size()));
  descriptor.push_back(3);
  for (char16_t c : wide) {
    descriptor.push_back(static_cast<char>(c & 0xFF));
    descriptor.push_back(static_cast<char>(c >> 8));
  }
  return descriptor;
}

// ---- the ioctl handler ------------------------------------------------------------------

int EmulatedCamera::HandleIoctl(void*, UMockdevIoctlClient* client, void* data) {
  auto* context = static_cast<HandlerContext*>(data);
  context->camera->Ioctl(std::static_pointer_cast<Plug>(context->plug), client);
  return TRUE;
}

void EmulatedCamera::Ioctl(const std::shared_ptr<Plug>& plug, UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  auto done = [&](long result, int error) { umockdev_ioctl_client_complete(client, result, error); };
  auto resolve = [&](size_t size) { return umockdev_ioctl_data_resolve(arg, 0, size, nullptr); };

  if (request == USBDEVFS_GET_CAPABILITIES) {
    UMockdevIoctlData* caps = resolve(sizeof(uint32_t));
    *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                               USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                               USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
    g_object_unref(caps);
    return done(0, 0);
  }

  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    std::lock_guard<std::mutex> guard(mutex_);
    // What changed since (an event raised, the cable pulled) reaches the
    // requests now: libusb reaps all the while a transfer is pending.
    Pump(*plug);
    if (plug->completed.empty()) return done(-1, plug->connected ? EAGAIN : ENODEV);
    Urb urb = plug->completed.front();
    plug->completed.pop_front();
    UMockdevIoctlData* where = resolve(sizeof(void*));
    umockdev_ioctl_data_set_ptr(where, 0, urb.data);
    g_object_unref(where);
    urb.Release();
    return done(0, 0);
  }

  if (request == USBDEVFS_DISCARDURB) {
    const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto* queue : {&plug->pendingIn, &plug->pendingInterrupt}) {
      auto it = std::find_if(queue->begin(), queue->end(),
                             [&](const Urb& u) { return u.data->client_addr == address; });
      if (it == queue->end()) continue;
      Urb urb = *it;
      queue->erase(it);
      Complete(*plug, urb, -ENOENT, 0);
      return done(0, 0);
    }
    return done(-1, EINVAL);
  }

  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!plug->connected) return done(-1, ENODEV);
  }

  switch (request) {
    case USBDEVFS_GETDRIVER: {
      UMockdevIoctlData* query = resolve(sizeof(usbdevfs_getdriver));
      auto* getdriver = reinterpret_cast<usbdevfs_getdriver*>(query->data);
      std::string driver;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        driver = claimedByOther_ ? "usbfs" : plug->driver;
      }
      std::snprintf(getdriver->driver, sizeof getdriver->driver, "%s", driver.c_str());
      g_object_unref(query);
      return driver.empty() ? done(-1, ENODATA) : done(0, 0);
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_CLAIMINTERFACE: {
      std::lock_guard<std::mutex> guard(mutex_);
      if (claimedByOther_) return done(-1, EBUSY);
      if (!plug->driver.empty()) {
        if (request == USBDEVFS_CLAIMINTERFACE) return done(-1, EBUSY);
        if (!options_.kernelDriverDetachable) return done(-1, EPERM);
        plug->detachedDriver = plug->driver;
        plug->driver.clear();
        ++stats_.kernelDriverDetaches;
      }
      plug->claimed = true;
      ++stats_.claims;
      changed_.notify_all();
      return done(0, 0);
    }
    case USBDEVFS_RELEASEINTERFACE: {
      std::lock_guard<std::mutex> guard(mutex_);
      plug->claimed = false;
      ++stats_.releases;
      changed_.notify_all();
      return done(0, 0);
    }
    case USBDEVFS_IOCTL: {
      UMockdevIoctlData* call = resolve(sizeof(usbdevfs_ioctl));
      const int code = reinterpret_cast<usbdevfs_ioctl*>(call->data)->ioctl_code;
      g_object_unref(call);
      std::lock_guard<std::mutex> guard(mutex_);
      if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (plug->driver.empty()) return done(-1, ENODATA);
        if (!options_.kernelDriverDetachable) return done(-1, EPERM);
        plug->detachedDriver = plug->driver;
        plug->driver.clear();
        ++stats_.kernelDriverDetaches;
        return done(0, 0);
      }
      if (code == static_cast<int>(USBDEVFS_CONNECT)) {
        if (plug->detachedDriver.empty() || plug->claimed) return done(0, 0);
        plug->driver = plug->detachedDriver;
        plug->detachedDriver.clear();
        ++stats_.kernelDriverReattaches;
        changed_.notify_all();
        return done(1, 0);
      }
      return done(-1, ENOTTY);
    }
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* which = resolve(sizeof(unsigned int));
      const auto endpoint = static_cast<uint8_t>(*reinterpret_cast<unsigned int*>(which->data));
      g_object_unref(which);
      std::lock_guard<std::mutex> guard(mutex_);
      if (endpoint == kBulkIn) plug->bulkInHalted = false;
      if (endpoint == kBulkOut) plug->bulkOutHalted = false;
      stats_.clearedHalts.push_back(endpoint);
      changed_.notify_all();
      Pump(*plug);
      return done(0, 0);
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
      return done(0, 0);
    case USBDEVFS_SUBMITURB: {
      Urb urb;
      urb.data = resolve(sizeof(usbdevfs_urb));
      if (urb.Length() > 0) {
        urb.buffer = umockdev_ioctl_data_resolve(urb.data, offsetof(usbdevfs_urb, buffer), urb.Length(), nullptr);
      }
      {
        std::lock_guard<std::mutex> guard(mutex_);
        Submit(*plug, urb);
      }
      // Run what the camera can run now, outside the lock (the simulated
      // camera calls back with its events).
      for (;;) {
        std::optional<Work> work;
        {
          std::lock_guard<std::mutex> guard(mutex_);
          work = TakeWork(*plug);
          if (!work) {
            Pump(*plug);
            break;
          }
        }
        Execute(plug, std::move(*work));
      }
      return done(0, 0);
    }
    default:
      std::fprintf(stderr, "emulated camera: ioctl 0x%lx not emulated\n", static_cast<unsigned long>(request));
      return done(-1, ENOTTY);
  }
}

void EmulatedCamera::Submit(Plug& plug, Urb urb) {
  usbdevfs_urb* view = urb.View();
  if (view->type == USBDEVFS_URB_TYPE_CONTROL) return Control(plug, urb);
  if (view->endpoint == kBulkOut && view->type == USBDEVFS_URB_TYPE_BULK) return BulkOut(plug, urb);
  if (view->endpoint == kBulkIn && view->type == USBDEVFS_URB_TYPE_BULK) {
    stats_.largestBulkInRequest = std::max(stats_.largestBulkInRequest, urb.Length());
    plug.pendingIn.push_back(urb);
    return;
  }
  if (view->endpoint == kInterruptIn && view->type == USBDEVFS_URB_TYPE_INTERRUPT && options_.interruptEndpoint) {
    plug.pendingInterrupt.push_back(urb);
    return;
  }
  Violation("a request to an endpoint the camera does not have");
  Complete(plug, urb, -EPIPE, 0);
}

void EmulatedCamera::Control(Plug& plug, Urb& urb) {
  uint8_t* setup = urb.Bytes();
  if (setup == nullptr || urb.Length() < 8) return Complete(plug, urb, -EINVAL, 0);
  const uint8_t type = setup[0];
  const uint8_t request = setup[1];
  const uint16_t value = U16At(setup, 2);
  const uint16_t length = std::min<size_t>(U16At(setup, 6), urb.Length() - 8);
  uint8_t* data = setup + 8;
  auto answer = [&](const std::string& bytes) {
    const size_t n = std::min<size_t>(bytes.size(), length);
    std::memcpy(data, bytes.data(), n);
    Complete(plug, urb, 0, n);
  };

  if (type == 0x80 && request == 6 && (value >> 8) == 3) {  // GET_DESCRIPTOR (string)
    const uint8_t index = value & 0xFF;
    if (index == 0) return answer(std::string("\x04\x03\x09\x04", 4));
    std::string descriptor = StringDescriptor(index);
    if (descriptor.empty()) return Complete(plug, urb, -EPIPE, 0);
    return answer(descriptor);
  }
  if (type == 0x21 && request == kCancelRequest && length >= 6) {
    stats_.cancelRequests.push_back(U32At(data, 2));
    AbandonTransaction(plug);
    plug.busyPolls = busyAfterCancel_;
    changed_.notify_all();
    return Complete(plug, urb, 0, length);
  }
  if (type == 0x21 && request == kDeviceResetRequest) {
    ++stats_.deviceResets;
    AbandonTransaction(plug);
    plug.bulkInHalted = plug.bulkOutHalted = false;
    plug.busyPolls = 0;
    changed_.notify_all();
    return Complete(plug, urb, 0, 0);
  }
  if (type == 0xA1 && request == kGetDeviceStatusRequest) {
    ++stats_.deviceStatusRequests;
    std::vector<uint8_t> halted;
    if (plug.bulkInHalted) halted.push_back(kBulkIn);
    if (plug.bulkOutHalted) halted.push_back(kBulkOut);
    uint16_t code = ptp::rc::OK;
    if (plug.busyPolls > 0) {
      --plug.busyPolls;
      code = ptp::rc::DeviceBusy;
    } else if (!halted.empty()) {
      code = ptp::rc::TransactionCancelled;
    }
    std::string status;
    const uint16_t size = static_cast<uint16_t>(4 + 4 * halted.size());
    status += static_cast<char>(size & 0xFF);
    status += static_cast<char>(size >> 8);
    status += static_cast<char>(code & 0xFF);
    status += static_cast<char>(code >> 8);
    for (uint8_t endpoint : halted) status += std::string{static_cast<char>(endpoint), 0, 0, 0};
    changed_.notify_all();
    return answer(status);
  }
  if ((type & 0x60) == 0 && (request == 9 || request == 11)) return Complete(plug, urb, 0, 0);  // SET_CONFIGURATION, SET_INTERFACE
  Complete(plug, urb, -EPIPE, 0);  // anything else stalls, as a camera's control endpoint does
}

void EmulatedCamera::AbandonTransaction(Plug& plug) {
  // What the camera was receiving or about to send goes.
  plug.command.reset();
  plug.commandData.reset();
  plug.incoming.clear();
  plug.expectZlp = false;
  plug.outgoing.clear();
  plug.outgoingOffset = 0;
  plug.zlpOwed = false;
}

void EmulatedCamera::BulkOut(Plug& plug, Urb& urb) {
  if (plug.bulkOutHalted) return Complete(plug, urb, -EPIPE, 0);
  const size_t length = urb.Length();
  const size_t packet = options_.bulkPacketSize;
  if (length == 0) {
    if (plug.expectZlp) {
      ++stats_.zeroLengthPacketsReceived;
      plug.expectZlp = false;
    } else {
      Violation("a zero-length packet where no container ended on a packet boundary");
    }
    changed_.notify_all();
    return Complete(plug, urb, 0, 0);
  }
  if (plug.expectZlp) {
    Violation("no zero-length packet after a container that ended on a packet boundary");
    plug.expectZlp = false;
  }
  plug.incoming.insert(plug.incoming.end(), urb.Bytes(), urb.Bytes() + length);
  while (plug.incoming.size() >= kContainerHeaderSize) {
    const uint32_t containerLength = DecodeContainerHeader(plug.incoming.data(), plug.incoming.size())->length;
    if (containerLength < kContainerHeaderSize) {
      Violation("a container shorter than its header");
      plug.incoming.clear();
      break;
    }
    if (plug.incoming.size() < containerLength) {
      if (length % packet != 0) {
        Violation("a short packet inside a container");
        plug.incoming.clear();
      }
      break;
    }
    std::vector<uint8_t> container(plug.incoming.begin(), plug.incoming.begin() + containerLength);
    plug.incoming.erase(plug.incoming.begin(), plug.incoming.begin() + containerLength);
    if (!plug.incoming.empty()) {
      Violation("two containers in one transfer");
    } else if (containerLength % packet == 0) {
      plug.expectZlp = true;
    }
    Receive(plug, container);
  }
  Complete(plug, urb, 0, length);
}

void EmulatedCamera::Receive(Plug& plug, const std::vector<uint8_t>& container) {
  std::optional<transport::usb::ContainerHeader> header = DecodeContainerHeader(container.data(), container.size());
  if (header->type == static_cast<uint16_t>(ContainerType::Command)) {
    std::optional<ParameterContainer> command = DecodeParameterContainer(container.data(), container.size());
    if (!command) return Violation("a malformed command container");
    if (plug.command) Violation("a command while the previous one waits for its data");
    if (command->code == ptp::oc::OpenSession) {
      if (command->transactionId != 0) Violation("OpenSession with a transaction ID other than 0");
    } else if (command->transactionId != 0 && command->transactionId <= plug.lastTransactionId) {
      Violation("a transaction ID that does not increase");
    }
    plug.lastTransactionId = command->transactionId;
    stats_.commands.push_back({command->code, command->transactionId, command->params, false});
    plug.command = std::move(command);
    plug.commandData.reset();
    changed_.notify_all();
    return;
  }
  if (header->type == static_cast<uint16_t>(ContainerType::Data)) {
    if (!plug.command || header->transactionId != plug.command->transactionId) {
      return Violation("a data container that belongs to no command");
    }
    plug.commandData.emplace(container.begin() + kContainerHeaderSize, container.end());
    if (!stats_.commands.empty()) stats_.commands.back().withData = true;
    return;
  }
  Violation("a container of a type the host does not send");
}

std::optional<EmulatedCamera::Work> EmulatedCamera::TakeWork(Plug& plug) {
  if (!plug.connected || !plug.command) return std::nullopt;
  Work work;
  work.request = {plug.command->code, plug.command->params};
  work.transactionId = plug.command->transactionId;
  if (plug.commandData) {
    work.phase = ptp::DataPhase::HostToDevice;
    work.data = std::move(*plug.commandData);
  } else if (plug.incoming.empty() && !plug.pendingIn.empty() && plug.outgoing.empty() && !plug.zlpOwed) {
    // The host reads: the operation has no data for the camera.
    work.phase = ptp::DataPhase::DeviceToHost;
  } else {
    return std::nullopt;
  }
  plug.command.reset();
  plug.commandData.reset();
  return work;
}

void EmulatedCamera::Execute(const std::shared_ptr<Plug>& plug, Work work) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stallOn_ == work.request.code) {
      stallOn_.reset();
      plug->bulkInHalted = true;
      return;
    }
    if (withholdOn_ == work.request.code) {
      withholdOn_.reset();
      ++stats_.answersWithheld;
      changed_.notify_all();
      return;
    }
  }
  std::vector<uint8_t> out;
  sim::DataPlacement placement;
  ptp::Response response;
  const sim::Outcome outcome = camera_->Transact(work.request, work.phase, work.data.data(), work.data.size(), out,
                                                 sim::DataLink{}, placement, response);
  std::lock_guard<std::mutex> guard(mutex_);
  if (!plug->connected) return;
  const uint16_t code = work.request.code;
  switch (outcome) {
    case sim::Outcome::Responded: {
      if (work.phase == ptp::DataPhase::DeviceToHost && (!out.empty() || placement.zeros > 0)) {
        auto header = EncodeDataHeader(code, work.transactionId, out.size() + placement.zeros);
        Plug::Outgoing data;
        data.bytes.assign(header->begin(), header->end());
        data.bytes.insert(data.bytes.end(), out.begin(), out.end());
        data.zeros = placement.zeros;
        plug->outgoing.push_back(std::move(data));
      }
      auto answer = EncodeParameterContainer({ContainerType::Response, response.code, work.transactionId,
                                              response.params});
      plug->outgoing.push_back({std::move(*answer), false});
      break;
    }
    case sim::Outcome::TransportFailure:
      plug->bulkInHalted = true;  // the camera's pipe fails: a stall
      break;
    case sim::Outcome::RemovedDuringData: {
      // The data container announces more than arrives: the cable goes
      // after the bytes that made it.
      auto header = EncodeDataHeader(code, work.transactionId, out.size() + 4096);
      Plug::Outgoing data;
      data.bytes.assign(header->begin(), header->end());
      data.bytes.insert(data.bytes.end(), out.begin(), out.end());
      data.cableGoesAtEnd = true;
      plug->outgoing.push_back(std::move(data));
      break;
    }
  }
}

void EmulatedCamera::Pump(Plug& plug) {
  if (!plug.connected) return FailPending(plug, -ENODEV);
  const size_t packet = options_.bulkPacketSize;
  while (!plug.pendingIn.empty()) {
    Urb urb = plug.pendingIn.front();
    if (plug.bulkInHalted) {
      plug.pendingIn.pop_front();
      Complete(plug, urb, -EPIPE, 0);
      continue;
    }
    if (plug.zlpOwed) {
      plug.pendingIn.pop_front();
      plug.zlpOwed = false;
      ++stats_.zeroLengthPacketsSent;
      Complete(plug, urb, 0, 0);
      continue;
    }
    if (plug.outgoing.empty()) break;
    plug.pendingIn.pop_front();
    Plug::Outgoing& container = plug.outgoing.front();
    const uint64_t remaining = container.Size() - plug.outgoingOffset;
    const size_t length = urb.Length();
    if (remaining > length && length % packet != 0) {
      // A packet would not fit the rest of the request: babble.
      Violation("a bulk-in request that is not a whole number of packets");
      Complete(plug, urb, -EOVERFLOW, 0);
      continue;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, length));
    const size_t held = plug.outgoingOffset < container.bytes.size()
                            ? std::min(n, container.bytes.size() - plug.outgoingOffset)
                            : 0;
    if (held > 0) std::memcpy(urb.Bytes(), container.bytes.data() + plug.outgoingOffset, held);
    std::memset(urb.Bytes() + held, 0, n - held);
    plug.outgoingOffset += n;
    int status = 0;
    bool pull = false;
    if (plug.outgoingOffset == container.Size()) {
      if (container.cableGoesAtEnd) {
        status = -ENODEV;
        pull = true;
      } else if (container.Size() % packet == 0 && options_.zeroLengthPackets) {
        if (n == length) {
          plug.zlpOwed = true;  // the request ended with the container: the zero-length packet comes next
        } else {
          ++stats_.zeroLengthPacketsSent;  // it ends this request
        }
      }
      plug.outgoing.pop_front();
      plug.outgoingOffset = 0;
    }
    Complete(plug, urb, status, n);
    if (pull) {
      plug.connected = false;
      FailPending(plug, -ENODEV);
      camera_->SetRemoved(true);
      UsbTestBed::Get().RemoveLater(plug.sysfsPath);
      return;
    }
  }
  while (!plug.pendingInterrupt.empty() && !plug.events.empty()) {
    Urb urb = plug.pendingInterrupt.front();
    plug.pendingInterrupt.pop_front();
    const std::vector<uint8_t>& event = plug.events.front();
    const size_t n = std::min(event.size(), urb.Length());
    std::memcpy(urb.Bytes(), event.data(), n);
    plug.events.pop_front();
    Complete(plug, urb, 0, n);
  }
}

void EmulatedCamera::Complete(Plug& plug, Urb& urb, int status, size_t actual) {
  urb.View()->status = status;
  urb.View()->actual_length = static_cast<int>(actual);
  plug.completed.push_back(urb);
  urb = Urb{};
}

void EmulatedCamera::FailPending(Plug& plug, int status) {
  for (auto* queue : {&plug.pendingIn, &plug.pendingInterrupt}) {
    while (!queue->empty()) {
      Urb urb = queue->front();
      queue->pop_front();
      Complete(plug, urb, status, 0);
    }
  }
}

void EmulatedCamera::QueueEvent(const ptp::Event& event) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!plug_ || !plug_->connected || !options_.interruptEndpoint) return;
  auto container = EncodeParameterContainer({ContainerType::Event, event.code, plug_->lastTransactionId, event.params});
  if (!container) return;
  plug_->events.push_back(std::move(*container));  // delivered at the next reap
}

}  // namespace lumacord::test::usb
