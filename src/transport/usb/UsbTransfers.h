// Transfers on one device handle, each submitted and waited for on the
// calling thread while the context's event thread completes it.
//
// Every transfer has a time limit (libusb ends it as TimedOut). Transfers in
// flight can be cancelled from any thread: all of them, for good, when the
// camera is gone (Block), or only those of the running transaction when a
// connection closes in the middle of one (CancelTransaction, undone by the
// next BeginTransaction). A cancelled or blocked transfer ends as Cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

struct libusb_device_handle;
struct libusb_transfer;

namespace lumacord::transport::usb {

enum class TransferResult {
  Completed,  // `actual` bytes moved (fewer than asked: a short packet ended it)
  TimedOut,   // the time limit passed (`actual` bytes moved before)
  Stalled,    // the endpoint (or the control request) stalled
  NoDevice,   // the device is gone
  Cancelled,  // cancelled or blocked (see above)
  Overflow,   // the device sent more than the buffer holds
  Error,      // any other failure
};

const char* ToString(TransferResult result);

struct TransferOutcome {
  TransferResult result = TransferResult::Error;
  size_t actual = 0;
};

class UsbTransfers {
 public:
  explicit UsbTransfers(libusb_device_handle* handle) : handle_(handle) {}
  UsbTransfers(const UsbTransfers&) = delete;
  UsbTransfers& operator=(const UsbTransfers&) = delete;

  // A bulk transfer of `length` bytes (0: a zero-length packet) to or from
  // `endpoint`. OUT data is only read.
  TransferOutcome Bulk(uint8_t endpoint, uint8_t* data, size_t length, std::chrono::milliseconds timeout);
  // A control transfer; for an IN request `data` receives up to `length`
  // bytes. `actual` counts the data stage only.
  TransferOutcome Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                          uint16_t length, std::chrono::milliseconds timeout);

  // Cancels what is in flight and refuses every later transfer.
  void Block();
  bool Blocked();
  // Starts a transaction: its transfers run until CancelTransaction.
  void BeginTransaction();
  // Cancels the running transaction's transfers and refuses its later ones.
  void CancelTransaction();

 private:
  struct Pending;
  static void Completed(libusb_transfer* transfer);
  TransferOutcome Run(libusb_transfer* transfer, Pending& pending, std::chrono::milliseconds timeout);

  libusb_device_handle* const handle_;
  std::mutex mutex_;  // guards everything below and each Pending's state
  std::condition_variable changed_;
  std::set<libusb_transfer*> inFlight_;
  bool blocked_ = false;
  bool transactionCancelled_ = false;
};

}  // namespace lumacord::transport::usb
