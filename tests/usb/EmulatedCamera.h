// A USB still-image camera emulated in umockdev's test bed: the device node's
// ioctls (as libusb sends them to usbfs) are answered here, the way a camera
// with one still-image interface answers them, in front of a simulated camera
// (sim::Camera) that runs the PTP transactions.
//
// The device side of the class as a camera implements it: command and data
// containers arrive on bulk-out, data and response containers leave on
// bulk-in (a container ending on a packet boundary is followed by a
// zero-length packet), events leave on the interrupt endpoint; the control
// endpoint answers string descriptors and the class requests Cancel, Get
// Device Status and Device Reset. Whether a transaction has a host-to-camera
// data phase the camera learns from the data container that follows the
// command; otherwise it runs the operation when the host reads, and sends a
// data container when the operation produced data.
//
// The emulation also checks the host: what it did against the class rules
// (zero-length packets, short packets inside a container, transaction IDs)
// is kept as violations, which a test expects to be none.
//
// Threads: umockdev calls the ioctl handler on its own thread; the test
// calls the control members on its thread; the simulated camera raises
// events on either. One lock guards the state; the simulated camera runs
// outside it. Only umockdev's thread touches the host's requests (umockdev
// writes them back to the host on that thread): what another thread
// changes reaches them at the next reap, which libusb issues continually
// while a transfer is pending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Camera.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace lumacord::test::usb {

struct EmulatedCameraOptions {
  uint16_t vendorId = 0x1209;
  uint16_t productId = 0x0007;
  std::string manufacturer = "VARKO";
  // The USB product string; unset: the camera's model.
  std::optional<std::string> product;
  // The USB serial number; unset: the camera's DeviceInfo serial; empty:
  // the device has no serial number string.
  std::optional<std::string> serial;
  uint16_t bulkPacketSize = 512;
  bool zeroLengthPackets = true;  // a bulk-in container on a packet boundary is ended by one
  bool interruptEndpoint = true;
  std::string kernelDriver;          // a kernel driver bound to the interface at plug-in
  bool kernelDriverDetachable = true;
};

// One command container as the camera received it.
struct CommandSeen {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  std::vector<uint32_t> params;
  bool withData = false;
};

// What the emulated camera saw of the host.
struct EmulatorStats {
  std::vector<CommandSeen> commands;
  std::vector<uint32_t> cancelRequests;  // the transaction ID of each Cancel request
  int answersWithheld = 0;               // commands taken and not answered (WithholdAnswerTo)
  int deviceStatusRequests = 0;
  int deviceResets = 0;
  std::vector<uint8_t> clearedHalts;  // endpoints, in order
  int zeroLengthPacketsReceived = 0;  // on bulk-out, each after a container on a packet boundary
  int zeroLengthPacketsSent = 0;      // on bulk-in, each ending a container on a packet boundary
  size_t largestBulkInRequest = 0;
  int kernelDriverDetaches = 0;
  int kernelDriverReattaches = 0;
  int claims = 0;
  int releases = 0;
  std::vector<std::string> violations;
};

class EmulatedCamera {
 public:
  explicit EmulatedCamera(std::shared_ptr<sim::Camera> camera, EmulatedCameraOptions options = {});
  // Detaches its ioctl handlers: call after every libusb user of it is gone.
  ~EmulatedCamera();
  EmulatedCamera(const EmulatedCamera&) = delete;
  EmulatedCamera& operator=(const EmulatedCamera&) = delete;

  sim::Camera& Camera() { return *camera_; }
  const std::shared_ptr<sim::Camera>& SharedCamera() const { return camera_; }
  const EmulatedCameraOptions& Options() const { return options_; }
  std::string Serial() const;

  // Plugging (through UsbTestBed).
  bool Plugged();
  std::string NodePath();  // of the current (or last) plug, "/dev/bus/usb/BBB/DDD"
  int BusNumber();

  // ---- faults ---------------------------------------------------------------
  // The camera halts its bulk-in endpoint instead of answering the next
  // command with this code (the operation does not run).
  void StallBulkInOn(uint16_t opCode);
  // The camera takes the next command with this code and never answers it
  // (until the host cancels the transaction).
  void WithholdAnswerTo(uint16_t opCode);
  // The camera sends a response (OK) to the transaction before its last
  // command, as a confused camera repeats an old answer; the host gets it at
  // its next read.
  void SendStaleResponse();
  // Get Device Status answers Device Busy this many times after a Cancel
  // request before it answers OK.
  void SetBusyAfterCancel(int polls);
  // Another program holds the interface (usbfs claim); the camera does not
  // let go while this is set.
  void SetClaimedByAnotherProgram(bool claimed);
  // The kernel driver bound now (empty: none).
  std::string BoundKernelDriver();

  // ---- what the camera saw ----------------------------------------------------
  EmulatorStats Stats();
  void ClearStats();
  // Waits until `condition` holds of the stats (checked after each change),
  // at most `timeout`.
  bool WaitFor(const std::function<bool(const EmulatorStats&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  friend class UsbTestBed;
  struct Plug;
  struct Urb;
  struct Work;

  // Called by the test bed. A new plug at this address, answered by the
  // returned handler (owned by the camera); null when plugged in already.
  UMockdevIoctlBase* BeginPlug(int bus, int address, const std::string& sysfsPath, const std::string& nodePath);
  void AbortPlug();
  // The cable is pulled: every pending request ends with "no device". The
  // plug's sysfs path, or empty when it was not plugged in.
  std::string PullCable();
  // The device's sysfs description for the test bed.
  std::string Description(const std::string& sysfsPath, const std::string& nodePath, int bus, int address) const;
  std::string DescriptorsHex() const;

  // The ioctl handler (umockdev's thread).
  static int HandleIoctl(void* handler, UMockdevIoctlClient* client, void* data);
  void Ioctl(const std::shared_ptr<Plug>& plug, UMockdevIoctlClient* client);
  void Submit(Plug& plug, Urb urb);
  void Control(Plug& plug, Urb& urb);
  void BulkOut(Plug& plug, Urb& urb);
  void AbandonTransaction(Plug& plug);
  void Receive(Plug& plug, const std::vector<uint8_t>& container);
  std::optional<Work> TakeWork(Plug& plug);
  void Execute(const std::shared_ptr<Plug>& plug, Work work);
  void Pump(Plug& plug);
  void Complete(Plug& plug, Urb& urb, int status, size_t actual);
  void FailPending(Plug& plug, int status);
  void QueueEvent(const ptp::Event& event);
  void Violation(const std::string& what);
  void Locked(const std::function<void()>& change);
  std::string StringDescriptor(uint8_t index) const;

  const std::shared_ptr<sim::Camera> camera_;
  const EmulatedCameraOptions options_;
  const std::string serial_;
  int eventListener_ = 0;

  std::mutex mutex_;  // guards everything below and every Plug's state
  std::condition_variable changed_;
  std::shared_ptr<Plug> plug_;                 // the current (or last) plug
  std::vector<std::shared_ptr<Plug>> plugs_;   // all of them, for their handlers
  std::optional<uint16_t> stallOn_;
  std::optional<uint16_t> withholdOn_;
  int busyAfterCancel_ = 0;
  bool claimedByOther_ = false;
  EmulatorStats stats_;
};

}  // namespace lumacord::test::usb
