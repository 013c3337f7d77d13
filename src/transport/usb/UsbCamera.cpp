#include "transport/usb/UsbCamera.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "lumacord/platform/Text.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/usb/ClaimDiagnosis.h"
#include "transport/usb/UsbContext.h"
#include "transport/usb/UsbDeviceId.h"
#include "transport/ptpip/backend/HandlerRelay.h"

namespace lumacord::transport::usb {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kSessionId = 1;
// The first read after a command: large enough for most datasets and the
// start of any object, small enough not to tie up memory for short answers.
constexpr size_t kFirstReadBytes = 64u << 10;
// Containers of earlier, abandoned transactions (and the zero-length packets
// that end them) that one transaction skips before it gives up.
constexpr int kMaxSkippedContainers = 8;
constexpr size_t kEventBufferBytes = 512;
constexpr int kMaxEventFailures = 8;
constexpr milliseconds kStatusPollPause{10};
// Get Device Status answers a length, a code and the halted endpoints.
constexpr uint16_t kDeviceStatusBytes = 4 + 4 * 8;

// bmRequestType of the class requests (to and from the interface).
constexpr uint8_t kClassToInterface = 0x21;
constexpr uint8_t kClassFromInterface = 0xA1;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Receives DeviceInfo while probing (a dataset of a few hundred bytes).
class DeviceInfoSink : public DataSink {
 public:
  bool Begin(uint64_t total) override { return total <= kMaxDeviceInfoBytes; }
  bool Write(const uint8_t* data, size_t size) override {
    received_.insert(received_.end(), data, data + size);
    return true;
  }
  std::optional<ptp::DeviceInfo> Decoded() const {
    ptp::ByteReader reader(received_.data(), received_.size());
    ptp::DeviceInfo info;
    if (!ptp::Decode(reader, info)) return std::nullopt;
    return info;
  }

 private:
  static constexpr uint64_t kMaxDeviceInfoBytes = 1u << 20;
  std::vector<uint8_t> received_;
};

// A string descriptor in UTF-8; empty when absent or unreadable.
std::string ReadString(UsbTransfers& transfers, uint8_t index, uint16_t language, milliseconds timeout) {
  if (index == 0) return {};
  uint8_t raw[255] = {};
  TransferOutcome o = transfers.Control(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                        static_cast<uint16_t>((LIBUSB_DT_STRING << 8) | index), language, raw,
                                        sizeof raw, timeout);
  if (o.result != TransferResult::Completed || o.actual < 2 || raw[1] != LIBUSB_DT_STRING) return {};
  const size_t length = std::min<size_t>({o.actual, raw[0], sizeof raw});
  std::u16string text;
  for (size_t i = 2; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(raw[i] | (raw[i + 1] << 8)));
  return platform::Utf16ToUtf8(text);
}

}  // namespace

UsbCamera::UsbCamera(std::shared_ptr<UsbContext> context, libusb_device* device, const StillImageInterface& interface,
                     const UsbSettings& settings)
    : context_(std::move(context)),
      device_(libusb_ref_device(device)),
      interface_(interface),
      settings_(settings),
      transferSize_([&] {
        const size_t unit = std::max<size_t>(interface.bulkInPacketSize, interface.bulkOutPacketSize);
        return std::max(unit, settings.transferSize / unit * unit);
      }()) {}

UsbCamera::~UsbCamera() {
  {
    std::lock_guard<std::mutex> guard(transactionMutex_);
    if (handle_ != nullptr) CloseHandle();
  }
  libusb_unref_device(device_);
}

std::string UsbCamera::NodePath() const {
  return UsbDeviceNodePath(libusb_get_bus_number(device_), libusb_get_device_address(device_));
}

std::string UsbCamera::PortPath() const {
  uint8_t ports[8];
  int count = libusb_get_port_numbers(device_, ports, sizeof ports);
  std::vector<uint8_t> path;
  if (count > 0) path.assign(ports, ports + count);
  return UsbPortPath(libusb_get_bus_number(device_), path);
}

// ---- connections ----------------------------------------------------------

void UsbCamera::Watch(const std::shared_ptr<HandlerRelay>& relay) {
  bool removed;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    removed = removed_;
    if (!removed) watchers_.push_back(relay);
  }
  if (removed) relay->PostRemoval();
}

bool UsbCamera::InUse() {
  std::lock_guard<std::mutex> guard(stateMutex_);
  return !sessionRelays_.empty();
}

TransportStatus UsbCamera::OpenSession(const std::shared_ptr<HandlerRelay>& relay, std::string* problem) {
  std::lock_guard<std::mutex> guard(transactionMutex_);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (removed_) return TransportStatus::Disconnected;
    if (std::find(sessionRelays_.begin(), sessionRelays_.end(), relay.get()) != sessionRelays_.end()) {
      return TransportStatus::Ok;
    }
  }
  if (handle_ == nullptr) {
    TransportStatus opened = OpenHandle(true, problem);
    if (opened != TransportStatus::Ok) return opened;
  }
  if (!sessionOpen_) {
    ptp::Response response;
    TransportStatus status = Run(0, {ptp::oc::OpenSession, {kSessionId}}, ptp::DataPhase::None, nullptr, nullptr,
                                 response);
    if (status == TransportStatus::Ok && response.code != ptp::rc::OK &&
        response.code != ptp::rc::SessionAlreadyOpen) {
      status = TransportStatus::ProtocolError;
    }
    if (status != TransportStatus::Ok) {
      if (!InUse()) CloseHandle();
      return status;
    }
    sessionOpen_ = true;
    nextTransactionId_ = 1;
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  sessionRelays_.push_back(relay.get());
  return TransportStatus::Ok;
}

TransportStatus UsbCamera::Transact(const HandlerRelay* relay, const ptp::Request& request, ptp::DataPhase phase,
                                    const DataSource* source, DataSink* sink, ptp::Response& response) {
  Caller caller;
  caller.relay = relay;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    callers_.push_back(&caller);
  }
  struct Registered {
    UsbCamera& camera;
    Caller* caller;
    ~Registered() {
      std::lock_guard<std::mutex> state(camera.stateMutex_);
      camera.callers_.erase(std::remove(camera.callers_.begin(), camera.callers_.end(), caller),
                            camera.callers_.end());
    }
  } registered{*this, &caller};
  std::lock_guard<std::mutex> guard(transactionMutex_);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (removed_) return TransportStatus::Disconnected;
    if (std::find(sessionRelays_.begin(), sessionRelays_.end(), relay) == sessionRelays_.end()) {
      return TransportStatus::Disconnected;
    }
    if (caller.cancelled) return TransportStatus::Cancelled;  // while it waited: never sent
    current_ = &caller;
  }
  TransportStatus status = Run(NextTransactionId(), request, phase, source, sink, response);
  std::lock_guard<std::mutex> state(stateMutex_);
  current_ = nullptr;
  return status;
}

void UsbCamera::Cancel(const HandlerRelay* relay) {
  std::lock_guard<std::mutex> state(stateMutex_);
  for (Caller* caller : callers_) {
    if (caller->relay != relay || caller->cancelled) continue;
    caller->cancelled = true;
    // Its transfers end now (whose completions libusb delivers on its thread); Run recovers.
    if (caller == current_ && transfers_) transfers_->CancelTransaction();
  }
}

bool UsbCamera::CancelledByCaller() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return current_ != nullptr && current_->cancelled;
}

void UsbCamera::Leave(const HandlerRelay* relay) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    sessionRelays_.erase(std::remove(sessionRelays_.begin(), sessionRelays_.end(), relay), sessionRelays_.end());
    watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.get() == relay; }),
                    watchers_.end());
    // Its transaction in progress (on another thread) ends now.
    if (current_ != nullptr && current_->relay == relay && transfers_) transfers_->CancelTransaction();
  }
  std::lock_guard<std::mutex> guard(transactionMutex_);
  if (InUse() || handle_ == nullptr) return;
  if (sessionOpen_ && !Removed()) {
    ptp::Response response;
    Run(NextTransactionId(), {ptp::oc::CloseSession, {}}, ptp::DataPhase::None, nullptr, nullptr, response);
  }
  sessionOpen_ = false;
  CloseHandle();
}

UsbProbe UsbCamera::Probe() {
  UsbProbe probe;
  std::lock_guard<std::mutex> guard(transactionMutex_);
  const bool opened = handle_ == nullptr;
  if (opened && OpenHandle(false, &probe.problem) != TransportStatus::Ok) {
    // Not claimed: the strings may still be readable (they need no interface).
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device_, &handle) == LIBUSB_SUCCESS) {
      UsbTransfers transfers(handle);
      ReadStrings(transfers, probe);
      libusb_close(handle);
    }
    return probe;
  }
  ReadStrings(*transfers_, probe);
  DeviceInfoSink sink;
  ptp::Response response;
  const uint32_t transactionId = sessionOpen_ ? NextTransactionId() : 0;
  if (Run(transactionId, {ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, response) ==
          TransportStatus::Ok &&
      response.code == ptp::rc::OK) {
    probe.deviceInfo = sink.Decoded();
  }
  if (opened) CloseHandle();
  return probe;
}

void UsbCamera::ReadStrings(UsbTransfers& transfers, UsbProbe& probe) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device_, &d);
  uint8_t languages[4] = {};
  TransferOutcome o = transfers.Control(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0,
                                        languages, sizeof languages, settings_.commandTimeout);
  // The first language the camera offers, or US English.
  const uint16_t language = o.result == TransferResult::Completed && o.actual >= 4
                                ? static_cast<uint16_t>(languages[2] | (languages[3] << 8))
                                : 0x0409;
  probe.manufacturer = ReadString(transfers, d.iManufacturer, language, settings_.commandTimeout);
  probe.product = ReadString(transfers, d.iProduct, language, settings_.commandTimeout);
  probe.serialNumber = ReadString(transfers, d.iSerialNumber, language, settings_.commandTimeout);
}

// ---- the handle -----------------------------------------------------------

TransportStatus UsbCamera::OpenHandle(bool readEvents, std::string* problem) {
  if (Removed()) return TransportStatus::Disconnected;
  libusb_device_handle* handle = nullptr;
  int r = libusb_open(device_, &handle);
  if (r != LIBUSB_SUCCESS) {
    if (problem) *problem = DescribeOpenFailure(NodePath(), r);
    return r == LIBUSB_ERROR_NO_DEVICE ? TransportStatus::Disconnected : TransportStatus::IoError;
  }
  // A kernel driver bound to the interface is detached for as long as the
  // interface is claimed, and bound again when it is released.
  libusb_set_auto_detach_kernel_driver(handle, 1);
  int configuration = 0;
  if (libusb_get_configuration(handle, &configuration) == LIBUSB_SUCCESS &&
      configuration != interface_.configurationValue) {
    libusb_set_configuration(handle, interface_.configurationValue);
  }
  const bool kernelDriverBound = libusb_kernel_driver_active(handle, interface_.interfaceNumber) == 1;
  r = libusb_claim_interface(handle, interface_.interfaceNumber);
  if (r != LIBUSB_SUCCESS) {
    if (problem) *problem = DescribeClaimFailure(NodePath(), interface_.interfaceNumber, r, kernelDriverBound);
    libusb_close(handle);
    return r == LIBUSB_ERROR_NO_DEVICE ? TransportStatus::Disconnected : TransportStatus::IoError;
  }
  if (interface_.alternateSetting != 0) {
    libusb_set_interface_alt_setting(handle, interface_.interfaceNumber, interface_.alternateSetting);
  }
  if (problem) problem->clear();
  handle_ = handle;
  buffer_.resize(transferSize_);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    transfers_ = std::make_unique<UsbTransfers>(handle);
    if (removed_) transfers_->Block();
  }
  if (readEvents) StartEvents();
  return TransportStatus::Ok;
}

void UsbCamera::CloseHandle() {
  StopEvents();
  libusb_release_interface(handle_, interface_.interfaceNumber);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    transfers_.reset();
  }
  libusb_close(handle_);
  handle_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
}

// ---- transactions -----------------------------------------------------------

uint32_t UsbCamera::NextTransactionId() {
  uint32_t id = nextTransactionId_;
  nextTransactionId_ = id >= 0xFFFFFFFEu ? 1 : id + 1;
  return id;
}

TransportStatus UsbCamera::StatusOf(Step step) {
  switch (step) {
    case Step::Ok:
      return TransportStatus::Ok;
    case Step::Refused:
    case Step::RefusedAndCancel:
      return TransportStatus::Refused;
    case Step::Protocol:
      return TransportStatus::ProtocolError;
    case Step::NoDevice:
    case Step::Cancelled:
      return TransportStatus::Disconnected;
    case Step::TimedOut:
    case Step::Stalled:
    case Step::Failed:
      break;
  }
  return TransportStatus::IoError;
}

TransportStatus UsbCamera::Run(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                               const DataSource* source, DataSink* sink, ptp::Response& response) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (removed_ || !transfers_) return TransportStatus::Disconnected;
    transfers_->BeginTransaction();
    // A Cancel that came since the caller was checked.
    if (current_ != nullptr && current_->cancelled) transfers_->CancelTransaction();
  }
  ptp::Response answer;
  progress_.emplace(settings_.stallLimit);
  const Step step = Exchange(transactionId, request, phase, source, sink, answer);
  progress_.reset();
  if (step == Step::Ok) {
    response = std::move(answer);
    return TransportStatus::Ok;
  }
  // Ended short by its caller's Cancel (whatever the step says): cancelled,
  // once the camera is back in step or gone.
  const bool cancelled = CancelledByCaller();
  if (step == Step::NoDevice) MarkRemoved();
  if (step == Step::NoDevice || Removed()) {
    return cancelled ? TransportStatus::Cancelled : TransportStatus::Disconnected;
  }
  if (step == Step::Refused) {  // drained: the camera is in step
    return cancelled ? TransportStatus::Cancelled : TransportStatus::Refused;
  }
  // Timed out, stalled, cancelled, abandoned by a closing connection, or out
  // of step: bring the camera back for the next transaction.
  const TransportStatus recovered = Recover(transactionId, step);
  if (cancelled) return TransportStatus::Cancelled;
  if (recovered == TransportStatus::Disconnected) return TransportStatus::Disconnected;
  return StatusOf(step);
}

UsbCamera::Step UsbCamera::Exchange(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                                    const DataSource* source, DataSink* sink, ptp::Response& response) {
  const size_t outSize = phase == ptp::DataPhase::HostToDevice && source != nullptr ? source->size : 0;
  if (outSize > kMaxDataPayload) return Step::Failed;
  std::optional<std::vector<uint8_t>> command =
      EncodeParameterContainer({ContainerType::Command, request.code, transactionId, request.params});
  if (!command) return Step::Failed;
  size_t sent = 0;
  Step step = BulkOut(command->data(), command->size(), sent);
  if (step != Step::Ok) return step;
  if (phase == ptp::DataPhase::HostToDevice) {
    step = SendData(transactionId, request.code, source);
    if (step != Step::Ok) return step;
  }
  return ReceiveAnswer(transactionId, phase, sink, response);
}

UsbCamera::Step UsbCamera::SendData(uint32_t transactionId, uint16_t code, const DataSource* source) {
  const uint8_t* data = source != nullptr ? source->data : nullptr;
  const size_t size = source != nullptr && data != nullptr ? source->size : 0;
  std::optional<std::array<uint8_t, kContainerHeaderSize>> header = EncodeDataHeader(code, transactionId, size);
  if (!header) return Step::Failed;
  // The first transfer carries the header and the start of the data; the
  // rest goes straight from the caller's bytes, whole packets until the end.
  const uint64_t total = kContainerHeaderSize + static_cast<uint64_t>(size);
  const size_t first = static_cast<size_t>(std::min<uint64_t>(total, transferSize_));
  std::copy(header->begin(), header->end(), buffer_.begin());
  if (first > kContainerHeaderSize) std::memcpy(buffer_.data() + kContainerHeaderSize, data, first - kContainerHeaderSize);
  size_t sent = 0;
  Step step = BulkOut(buffer_.data(), first, sent);
  if (step != Step::Ok) return step;
  progress_->Count(sent);
  size_t offset = first - kContainerHeaderSize;
  while (offset < size) {
    const size_t count = std::min(transferSize_, size - offset);
    step = BulkOut(data + offset, count, sent);
    if (step != Step::Ok) return step;
    progress_->Count(sent);
    offset += count;
  }
  // A container that ends on a packet boundary is ended by a zero-length packet.
  if (total % interface_.bulkOutPacketSize == 0) return BulkOut(buffer_.data(), 0, sent);
  return Step::Ok;
}

UsbCamera::Step UsbCamera::ReceiveAnswer(uint32_t transactionId, ptp::DataPhase phase, DataSink* sink,
                                         ptp::Response& response) {
  const size_t firstRead = std::min(transferSize_, RoundUp(kFirstReadBytes, interface_.bulkInPacketSize));
  // Skipped containers and zero-length packets are no progress: the stall
  // limit bounds them in time, the count in number.
  for (int skipped = 0; skipped <= kMaxSkippedContainers; ++skipped) {
    size_t actual = 0;
    Step step = BulkIn(buffer_.data(), firstRead, actual);
    if (step != Step::Ok) return step;
    if (actual == 0) continue;  // the zero-length packet that ended an earlier container
    std::optional<ContainerHeader> header = DecodeContainerHeader(buffer_.data(), actual);
    if (!header) return Step::Protocol;
    if (header->type == static_cast<uint16_t>(ContainerType::Data)) {
      if (header->transactionId != transactionId) {
        // Left over from an abandoned transaction: read and dropped.
        step = ReceiveData(*header, actual, firstRead, nullptr, false);
        if (step != Step::Ok) return step;
        continue;
      }
      if (phase != ptp::DataPhase::DeviceToHost) {
        ReceiveData(*header, actual, firstRead, nullptr, false);
        return Step::Protocol;
      }
      progress_->Advance();  // the data phase began
      const Step data = ReceiveData(*header, actual, firstRead, sink, true);
      if (data == Step::RefusedAndCancel) return data;
      if (data != Step::Ok && data != Step::Refused) return data;
      step = ReadResponse(transactionId, response);
      return step == Step::Ok ? data : step;
    }
    if (header->type != static_cast<uint16_t>(ContainerType::Response)) return Step::Protocol;
    std::optional<ParameterContainer> answer = DecodeParameterContainer(buffer_.data(), actual);
    if (!answer) return Step::Protocol;
    if (answer->transactionId != transactionId) continue;  // an abandoned transaction's response
    // A response where data was expected: the operation failed before its
    // data phase, and the receiver hears nothing.
    response.code = answer->code;
    response.params = std::move(answer->params);
    return Step::Ok;
  }
  return Step::Protocol;
}

UsbCamera::Step UsbCamera::ReceiveData(const ContainerHeader& header, size_t firstActual, size_t firstRequested,
                                       DataSink* sink, bool ours) {
  // 0xFFFFFFFF would announce a data phase too long to tell; it cannot be
  // told to the receiver either.
  if (header.length < kContainerHeaderSize || header.length == 0xFFFFFFFFu) return Step::Protocol;
  const uint64_t payload = header.length - kContainerHeaderSize;
  const size_t got = firstActual - kContainerHeaderSize;
  if (got > payload) return Step::Protocol;
  bool accepting = sink == nullptr || sink->Begin(payload);
  if (accepting && sink != nullptr && got > 0) accepting = sink->Write(buffer_.data() + kContainerHeaderSize, got);
  uint64_t remaining = payload - got;
  bool lastFull = firstActual == firstRequested;
  while (remaining > 0) {
    // A short packet ended the container before the announced length.
    if (!lastFull) return Step::Protocol;
    if (!accepting && remaining > settings_.drainLimit) return Step::RefusedAndCancel;
    const size_t request =
        static_cast<size_t>(std::min<uint64_t>(transferSize_, RoundUp(remaining, interface_.bulkInPacketSize)));
    // Straight into the receiver's memory where it offers room for the
    // whole request (never for a request rounded up past the container).
    uint8_t* room = accepting && sink != nullptr && request <= remaining ? sink->Space(request) : nullptr;
    size_t actual = 0;
    Step step = BulkIn(room != nullptr ? room : buffer_.data(), request, actual);
    if (step != Step::Ok) return step;
    if (actual > remaining) return Step::Protocol;
    if (ours) progress_->Count(actual);
    if (room != nullptr) {
      accepting = sink->Placed(actual);
    } else if (accepting && sink != nullptr) {
      accepting = sink->Write(buffer_.data(), actual);
    }
    remaining -= actual;
    lastFull = actual == request;
  }
  // When the container ended on a packet boundary a zero-length packet
  // follows; ReadResponse takes it.
  return accepting ? Step::Ok : Step::Refused;
}

UsbCamera::Step UsbCamera::ReadResponse(uint32_t transactionId, ptp::Response& response) {
  const size_t size = interface_.bulkInPacketSize;
  for (int skipped = 0; skipped <= kMaxSkippedContainers; ++skipped) {
    size_t actual = 0;
    Step step = BulkIn(buffer_.data(), size, actual);
    if (step != Step::Ok) return step;
    if (actual == 0) continue;  // the zero-length packet after the data
    std::optional<ParameterContainer> answer = DecodeParameterContainer(buffer_.data(), actual);
    if (!answer || answer->type != ContainerType::Response) return Step::Protocol;
    if (answer->transactionId != transactionId) continue;
    response.code = answer->code;
    response.params = std::move(answer->params);
    return Step::Ok;
  }
  return Step::Protocol;
}

UsbCamera::Step UsbCamera::StepOf(TransferResult result) {
  switch (result) {
    case TransferResult::Completed:
      return Step::Ok;
    case TransferResult::TimedOut:
      return Step::TimedOut;
    case TransferResult::Stalled:
      return Step::Stalled;
    case TransferResult::NoDevice:
      return Step::NoDevice;
    case TransferResult::Cancelled:
      return Step::Cancelled;
    case TransferResult::Overflow:  // the camera sent more than a container can hold
      return Step::Protocol;
    case TransferResult::Error:
      break;
  }
  return Step::Failed;
}

// The time left before the running transaction counts as stalled (none when it has passed).
milliseconds UsbCamera::TimeLeft() const {
  const auto left = progress_->Due() - ProgressDeadline::Clock::now();
  return left <= ProgressDeadline::Clock::duration::zero()
             ? milliseconds(0)
             : std::max(milliseconds(1), std::chrono::ceil<milliseconds>(left));
}

UsbCamera::Step UsbCamera::BulkIn(uint8_t* data, size_t length, size_t& actual) {
  actual = 0;
  const milliseconds left = TimeLeft();
  if (left.count() == 0) return Step::TimedOut;
  TransferOutcome o = transfers_->Bulk(interface_.bulkIn, data, length, left);
  actual = o.actual;
  return StepOf(o.result);
}

UsbCamera::Step UsbCamera::BulkOut(const uint8_t* data, size_t length, size_t& actual) {
  actual = 0;
  const milliseconds left = TimeLeft();
  if (left.count() == 0) return Step::TimedOut;
  // libusb only reads an OUT transfer's buffer.
  TransferOutcome o =
      transfers_->Bulk(interface_.bulkOut, const_cast<uint8_t*>(data), length, std::min(left, settings_.commandTimeout));
  actual = o.actual;
  Step step = StepOf(o.result);
  return step == Step::Ok && actual != length ? Step::Failed : step;
}

// ---- recovery ---------------------------------------------------------------

bool UsbCamera::ReadDeviceStatus(uint16_t& code, std::vector<uint8_t>& haltedEndpoints, TransferResult& result) {
  uint8_t status[kDeviceStatusBytes] = {};
  TransferOutcome o = transfers_->Control(kClassFromInterface, request::GetDeviceStatus, 0, interface_.interfaceNumber,
                                          status, sizeof status, settings_.commandTimeout);
  result = o.result;
  if (o.result != TransferResult::Completed || o.actual < 4) return false;
  const size_t length = std::min<size_t>(o.actual, static_cast<size_t>(status[0] | (status[1] << 8)));
  code = static_cast<uint16_t>(status[2] | (status[3] << 8));
  haltedEndpoints.clear();
  for (size_t i = 4; i + 4 <= length; i += 4) haltedEndpoints.push_back(status[i]);
  return true;
}

void UsbCamera::ClearHalt(uint8_t endpoint) { libusb_clear_halt(handle_, endpoint); }

TransportStatus UsbCamera::Recover(uint32_t transactionId, Step failure) {
  transfers_->BeginTransaction();  // recovery runs even when the transaction was cancelled
  if (failure != Step::Stalled) {
    // Tell the camera to give up the transaction.
    uint8_t cancel[6] = {static_cast<uint8_t>(ptp::ec::CancelTransaction & 0xFF),
                         static_cast<uint8_t>(ptp::ec::CancelTransaction >> 8),
                         static_cast<uint8_t>(transactionId),
                         static_cast<uint8_t>(transactionId >> 8),
                         static_cast<uint8_t>(transactionId >> 16),
                         static_cast<uint8_t>(transactionId >> 24)};
    TransferOutcome o = transfers_->Control(kClassToInterface, request::Cancel, 0, interface_.interfaceNumber, cancel,
                                            sizeof cancel, settings_.commandTimeout);
    if (o.result == TransferResult::NoDevice) {
      MarkRemoved();
      return TransportStatus::Disconnected;
    }
  }
  // Wait until the camera reports itself ready, clearing the endpoints it
  // says are halted; a camera that stays busy is reset.
  for (int round = 0; round < 2; ++round) {
    const auto deadline = std::chrono::steady_clock::now() + settings_.recoveryTimeout;
    bool clearedBoth = false;
    for (;;) {
      uint16_t code = 0;
      std::vector<uint8_t> halted;
      TransferResult result = TransferResult::Error;
      if (!ReadDeviceStatus(code, halted, result)) {
        if (result == TransferResult::NoDevice || Removed()) {
          MarkRemoved();
          return TransportStatus::Disconnected;
        }
        // A camera without the request: clearing both pipes is all there is.
        ClearHalt(interface_.bulkIn);
        ClearHalt(interface_.bulkOut);
        return TransportStatus::Ok;
      }
      for (uint8_t endpoint : halted) ClearHalt(endpoint);
      if (halted.empty() && failure == Step::Stalled && !clearedBoth) {
        ClearHalt(interface_.bulkIn);
        ClearHalt(interface_.bulkOut);
        clearedBoth = true;
      }
      if (code == ptp::rc::OK && halted.empty()) return TransportStatus::Ok;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kStatusPollPause);
    }
    if (round == 0) {
      TransferOutcome o = transfers_->Control(kClassToInterface, request::DeviceReset, 0, interface_.interfaceNumber,
                                              nullptr, 0, settings_.commandTimeout);
      if (o.result == TransferResult::NoDevice) {
        MarkRemoved();
        return TransportStatus::Disconnected;
      }
      ClearHalt(interface_.bulkIn);
      ClearHalt(interface_.bulkOut);
    }
  }
  return TransportStatus::IoError;
}

// ---- events -------------------------------------------------------------------

void UsbCamera::StartEvents() {
  if (interface_.interruptIn == 0) return;
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (transfer == nullptr) return;
  std::lock_guard<std::mutex> state(stateMutex_);
  eventBuffer_.assign(std::max<size_t>(kEventBufferBytes, interface_.interruptPacketSize), 0);
  // No time limit: the reader waits for the camera's next event, however
  // long that takes; it ends by cancellation when the handle closes.
  libusb_fill_interrupt_transfer(transfer, handle_, interface_.interruptIn, eventBuffer_.data(),
                                 static_cast<int>(eventBuffer_.size()), &EventArrived, this, 0);
  eventFailures_ = 0;
  eventsStopping_ = false;
  if (libusb_submit_transfer(transfer) != LIBUSB_SUCCESS) {
    libusb_free_transfer(transfer);
    return;
  }
  eventTransfer_ = transfer;
  eventsRunning_ = true;
}

void UsbCamera::StopEvents() {
  std::unique_lock<std::mutex> state(stateMutex_);
  if (eventTransfer_ == nullptr) return;
  eventsStopping_ = true;
  if (eventsRunning_) libusb_cancel_transfer(eventTransfer_);
  eventsStopped_.wait(state, [&] { return !eventsRunning_; });
  libusb_free_transfer(eventTransfer_);
  eventTransfer_ = nullptr;
}

void UsbCamera::EventArrived(libusb_transfer* transfer) {
  static_cast<UsbCamera*>(transfer->user_data)->HandleEventTransfer(transfer);
}

void UsbCamera::HandleEventTransfer(libusb_transfer* transfer) {
  std::optional<ptp::Event> event;
  std::vector<std::shared_ptr<HandlerRelay>> receivers;
  bool gone = false;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    bool resubmit = !eventsStopping_ && !removed_;
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: {
        eventFailures_ = 0;
        std::optional<ParameterContainer> container =
            DecodeParameterContainer(transfer->buffer, static_cast<size_t>(transfer->actual_length));
        if (container && container->type == ContainerType::Event) {
          event = ptp::Event{container->code, std::move(container->params)};
          receivers = watchers_;
        }
        break;
      }
      case LIBUSB_TRANSFER_NO_DEVICE:
        gone = true;
        resubmit = false;
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        resubmit = false;
        break;
      case LIBUSB_TRANSFER_STALL:
        libusb_clear_halt(transfer->dev_handle, interface_.interruptIn);
        resubmit = resubmit && ++eventFailures_ < kMaxEventFailures;
        break;
      default:
        resubmit = resubmit && ++eventFailures_ < kMaxEventFailures;
        break;
    }
    if (resubmit && libusb_submit_transfer(transfer) != LIBUSB_SUCCESS) resubmit = false;
    if (!resubmit) {
      eventsRunning_ = false;
      eventsStopped_.notify_all();
    }
  }
  if (event) {
    for (const auto& relay : receivers) relay->PostEvent(*event);
  }
  if (gone) MarkRemoved();
}

// ---- removal ------------------------------------------------------------------

void UsbCamera::MarkRemoved() {
  std::vector<std::shared_ptr<HandlerRelay>> relays;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (removed_) return;
    removed_ = true;
    relays = watchers_;
    if (transfers_) transfers_->Block();
    if (eventTransfer_ != nullptr && eventsRunning_) libusb_cancel_transfer(eventTransfer_);
  }
  for (const auto& relay : relays) relay->PostRemoval();
}

bool UsbCamera::Removed() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return removed_;
}

}  // namespace lumacord::transport::usb
