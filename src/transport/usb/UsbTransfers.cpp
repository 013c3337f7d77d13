#include "transport/usb/UsbTransfers.h"

#include <libusb.h>

#include <vector>

namespace lumacord::transport::usb {

const char* ToString(TransferResult result) {
  switch (result) {
    case TransferResult::Completed:
      return "completed";
    case TransferResult::TimedOut:
      return "timed out";
    case TransferResult::Stalled:
      return "stalled";
    case TransferResult::NoDevice:
      return "no device";
    case TransferResult::Cancelled:
      return "cancelled";
    case TransferResult::Overflow:
      return "overflow";
    case TransferResult::Error:
      return "error";
  }
  return "unknown";
}

// What the completion callback hands back to the waiting thread.
struct UsbTransfers::Pending {
  UsbTransfers* owner = nullptr;
  bool done = false;
  libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
  size_t actual = 0;
};

namespace {

// A libusb transfer that is freed on every path out.
struct TransferHolder {
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  ~TransferHolder() {
    if (transfer) libusb_free_transfer(transfer);
  }
};

TransferResult FromStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return TransferResult::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return TransferResult::TimedOut;
    case LIBUSB_TRANSFER_STALL:
      return TransferResult::Stalled;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return TransferResult::NoDevice;
    case LIBUSB_TRANSFER_CANCELLED:
      return TransferResult::Cancelled;
    case LIBUSB_TRANSFER_OVERFLOW:
      return TransferResult::Overflow;
    case LIBUSB_TRANSFER_ERROR:
      break;
  }
  return TransferResult::Error;
}

unsigned int Milliseconds(std::chrono::milliseconds timeout) {
  return timeout.count() <= 0 ? 1u : static_cast<unsigned int>(timeout.count());
}

}  // namespace

void UsbTransfers::Completed(libusb_transfer* transfer) {
  auto* pending = static_cast<Pending*>(transfer->user_data);
  UsbTransfers* owner = pending->owner;
  std::lock_guard<std::mutex> guard(owner->mutex_);
  pending->done = true;
  pending->status = transfer->status;
  pending->actual = transfer->actual_length > 0 ? static_cast<size_t>(transfer->actual_length) : 0;
  owner->inFlight_.erase(transfer);
  owner->changed_.notify_all();
}

TransferOutcome UsbTransfers::Run(libusb_transfer* transfer, Pending& pending, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (blocked_ || transactionCancelled_) return {TransferResult::Cancelled, 0};
  int r = libusb_submit_transfer(transfer);
  if (r != LIBUSB_SUCCESS) {
    return {r == LIBUSB_ERROR_NO_DEVICE ? TransferResult::NoDevice : TransferResult::Error, 0};
  }
  inFlight_.insert(transfer);
  // libusb ends the transfer at its time limit; should its completion not
  // arrive well after that, the transfer is cancelled (whose completion
  // always arrives).
  const auto backstop = timeout + std::chrono::seconds(5);
  if (!changed_.wait_for(lock, backstop, [&] { return pending.done; })) {
    libusb_cancel_transfer(transfer);
    changed_.wait(lock, [&] { return pending.done; });
    return {TransferResult::TimedOut, pending.actual};
  }
  return {FromStatus(pending.status), pending.actual};
}

TransferOutcome UsbTransfers::Bulk(uint8_t endpoint, uint8_t* data, size_t length, std::chrono::milliseconds timeout) {
  TransferHolder holder;
  if (!holder.transfer || length > static_cast<size_t>(INT32_MAX)) return {TransferResult::Error, 0};
  Pending pending;
  pending.owner = this;
  libusb_fill_bulk_transfer(holder.transfer, handle_, endpoint, data, static_cast<int>(length), &Completed, &pending,
                            Milliseconds(timeout));
  return Run(holder.transfer, pending, timeout);
}

TransferOutcome UsbTransfers::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                      uint8_t* data, uint16_t length, std::chrono::milliseconds timeout) {
  TransferHolder holder;
  if (!holder.transfer) return {TransferResult::Error, 0};
  std::vector<uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + length);
  libusb_fill_control_setup(buffer.data(), requestType, request, value, index, length);
  const bool in = (requestType & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
  if (!in && length > 0) std::copy(data, data + length, buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
  Pending pending;
  pending.owner = this;
  libusb_fill_control_transfer(holder.transfer, handle_, buffer.data(), &Completed, &pending, Milliseconds(timeout));
  TransferOutcome outcome = Run(holder.transfer, pending, timeout);
  if (in && outcome.result == TransferResult::Completed) {
    outcome.actual = std::min<size_t>(outcome.actual, length);
    std::copy(buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE, buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE + outcome.actual,
              data);
  }
  return outcome;
}

void UsbTransfers::Block() {
  std::lock_guard<std::mutex> guard(mutex_);
  blocked_ = true;
  for (libusb_transfer* transfer : inFlight_) libusb_cancel_transfer(transfer);
}

bool UsbTransfers::Blocked() {
  std::lock_guard<std::mutex> guard(mutex_);
  return blocked_;
}

void UsbTransfers::BeginTransaction() {
  std::lock_guard<std::mutex> guard(mutex_);
  transactionCancelled_ = false;
}

void UsbTransfers::CancelTransaction() {
  std::lock_guard<std::mutex> guard(mutex_);
  transactionCancelled_ = true;
  for (libusb_transfer* transfer : inFlight_) libusb_cancel_transfer(transfer);
}

}  // namespace lumacord::transport::usb
