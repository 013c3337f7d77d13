#include "transport/MtpExtensionCommands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "lumacord/platform/Text.h"
#include "transport/PortableDeviceValues.h"

namespace lumacord::transport {
namespace {

using platform::ComPtr;

constexpr size_t kMaxOperationParams = 5;

// Reads the operation code and parameters of an EXECUTE command.
HRESULT ReadRequest(IPortableDeviceValues* parameters, ptp::Request& request) {
  ULONG code = 0;
  HRESULT hr = parameters->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, &code);
  if (FAILED(hr)) return E_INVALIDARG;
  if (code > 0xFFFF) return E_INVALIDARG;
  request.code = static_cast<uint16_t>(code);
  ComPtr<IPortableDevicePropVariantCollection> params;
  hr = parameters->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS, params.Out());
  if (hr == E_NOT_FOUND) {
    request.params.clear();
    return S_OK;
  }
  if (FAILED(hr)) return E_INVALIDARG;
  hr = ReadUInt32Collection(params.Get(), request.params);
  if (FAILED(hr)) return hr;
  return request.params.size() <= kMaxOperationParams ? S_OK : E_INVALIDARG;
}

HRESULT WriteResponse(const ptp::Response& response, IPortableDeviceValues* results) {
  HRESULT hr = results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, response.code);
  if (FAILED(hr)) return hr;
  ComPtr<IPortableDevicePropVariantCollection> params = NewUInt32Collection(response.params);
  if (!params) return E_OUTOFMEMORY;
  return results->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS, params.Get());
}

// Collects a camera-to-host data phase in memory, refusing one longer than
// `limit` bytes as soon as it is announced: no memory is taken for it. The
// bytes land in `destination`, a caller's buffer of at least `limit` bytes,
// or without one in a block of the layer's. Tells `progress` (may be null)
// of the bytes as they land.
class BufferSink : public DataSink {
 public:
  BufferSink(uint64_t limit, uint8_t* destination, IDataPhaseProgress* progress)
      : limit_(limit), destination_(destination), progress_(progress) {}

  bool Begin(uint64_t totalSize) override {
    if (announced_) return false;
    announced_ = true;
    if (totalSize > limit_) return false;
    began_ = true;
    total_ = totalSize;
    if (destination_ != nullptr) return true;
    // Reserve no more than a modest amount up front: the bytes, not the
    // announcement, decide how much memory is taken.
    return data_.Reserve(static_cast<size_t>(std::min<uint64_t>(totalSize, 16u << 20)));
  }
  bool Write(const uint8_t* data, size_t size) override {
    if (destination_ == nullptr) return began_ && data_.Append(data, size, static_cast<size_t>(total_)) && Landed();
    if (!began_ || size > total_ - landed_) return false;
    if (size > 0) std::memcpy(destination_ + landed_, data, size);
    landed_ += size;
    return Landed();
  }
  uint8_t* Space(size_t size) override {
    if (!began_ || size == 0) return nullptr;
    if (destination_ == nullptr) return data_.Room(size, static_cast<size_t>(total_));
    return size <= total_ - landed_ ? destination_ + landed_ : nullptr;
  }
  bool Placed(size_t size) override {
    if (!began_ || size > total_ - Size()) return false;
    if (destination_ == nullptr) return data_.Grow(size) && Landed();
    landed_ += size;
    return Landed();
  }
  // True when the camera announced more than the limit.
  bool TooLong() const { return announced_ && !began_; }
  // True when the data phase ran (or the camera answered without one) and
  // brought exactly the announced bytes.
  bool Complete() const { return !announced_ || (began_ && Size() == total_); }
  uint64_t Total() const { return total_; }
  // The layer's block; empty when the bytes landed in the destination.
  TaskBuffer& Data() { return data_; }

 private:
  uint64_t Size() const { return destination_ != nullptr ? landed_ : data_.Size(); }
  bool Landed() {
    if (progress_ != nullptr) progress_->Landed(Size());
    return true;
  }

  const uint64_t limit_;
  uint8_t* const destination_;
  IDataPhaseProgress* const progress_;
  bool announced_ = false;
  bool began_ = false;
  uint64_t total_ = 0;
  uint64_t landed_ = 0;  // with a destination: the bytes in it
  TaskBuffer data_;
};

// The most a read takes: what its caller said, never above the layer's own
// limit. `callers` tells whether the caller's is the lower one.
HRESULT ReadLimit(IPortableDeviceValues* parameters, uint64_t& limit, bool& callers) {
  ULONGLONG most = 0;
  HRESULT hr = parameters->GetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE, &most);
  if (hr == E_NOT_FOUND) most = kMaxDataPhaseBytes;
  if (FAILED(hr) && hr != E_NOT_FOUND) return E_INVALIDARG;
  callers = most < kMaxDataPhaseBytes;
  limit = std::min<uint64_t>(most, kMaxDataPhaseBytes);
  return S_OK;
}

std::u16string NewContext() {
  static std::atomic<uint64_t> next{1};
  return platform::Utf8ToUtf16("{transfer-" + std::to_string(next.fetch_add(1)) + "}");
}

}  // namespace

TaskBuffer::~TaskBuffer() { CoTaskMemFree(data_); }

TaskBuffer::TaskBuffer(TaskBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TaskBuffer& TaskBuffer::operator=(TaskBuffer&& other) noexcept {
  if (this != &other) {
    CoTaskMemFree(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool TaskBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  // A first block from CoTaskMemAlloc, which reuses the large block a
  // thread freed last (the chunk before).
  void* block = data_ == nullptr ? CoTaskMemAlloc(capacity) : CoTaskMemRealloc(data_, capacity);
  if (block == nullptr) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  return true;
}

uint8_t* TaskBuffer::Room(size_t size, size_t limit) {
  if (size > limit || size_ > limit - size) return nullptr;
  if (size_ + size > capacity_ && !Reserve(std::min(limit, std::max(size_ + size, capacity_ * 2)))) return nullptr;
  return data_ + size_;
}

bool TaskBuffer::Append(const uint8_t* data, size_t size, size_t limit) {
  if (size == 0) return size_ <= limit;
  uint8_t* room = Room(size, limit);
  if (room == nullptr) return false;
  std::memcpy(room, data, size);
  size_ += size;
  return true;
}

uint8_t* TaskBuffer::Release() {
  size_ = 0;
  capacity_ = 0;
  return std::exchange(data_, nullptr);
}

void TaskBuffer::Reset(uint8_t* block, size_t size) {
  CoTaskMemFree(data_);
  data_ = block;
  size_ = size;
  capacity_ = size;
}

HRESULT MtpCommandSession::Execute(DeviceConnection& connection, DWORD commandId, IPortableDeviceValues* parameters,
                                   IPortableDeviceValues* results) {
  std::lock_guard<std::mutex> guard(mutex_);
  switch (commandId) {
    case WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE.pid:
      return ExecuteWithoutData(connection, parameters, results);
    case WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ.pid:
      return ExecuteWithDataToRead(connection, parameters, results);
    case WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE.pid:
      return ExecuteWithDataToWrite(connection, parameters, results);
    case WPD_COMMAND_MTP_EXT_READ_DATA.pid:
      if (connection.Removed()) return kDeviceNotConnected;
      return ReadData(parameters, results);
    case WPD_COMMAND_MTP_EXT_WRITE_DATA.pid:
      if (connection.Removed()) return kDeviceNotConnected;
      return WriteData(parameters, results);
    case WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER.pid:
      return EndDataTransfer(connection, parameters, results);
    default:
      return kNotSupported;
  }
}

void MtpCommandSession::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  transfer_.reset();
}

HRESULT MtpCommandSession::ExecuteWithoutData(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                              IPortableDeviceValues* results) {
  transfer_.reset();  // a new transaction gives up an unfinished one
  ptp::Request request;
  HRESULT hr = ReadRequest(parameters, request);
  if (FAILED(hr)) return hr;
  ptp::Response response;
  hr = connection.Transact(request, ptp::DataPhase::None, nullptr, nullptr, response);
  if (FAILED(hr)) return hr;
  return WriteResponse(response, results);
}

HRESULT MtpCommandSession::ExecuteWithDataToRead(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                                 IPortableDeviceValues* results) {
  transfer_.reset();
  ptp::Request request;
  HRESULT hr = ReadRequest(parameters, request);
  if (FAILED(hr)) return hr;
  uint64_t limit = 0;
  bool callersLimit = false;
  hr = ReadLimit(parameters, limit, callersLimit);
  if (FAILED(hr)) return hr;
  // Optional: a caller that follows the data phase as it arrives.
  ComPtr<IDataPhaseProgress> progress;
  ComPtr<IUnknown> follower;
  if (SUCCEEDED(parameters->GetIUnknownValue(WPD_PROPERTY_MTP_EXT_TRANSFER_PROGRESS, follower.Out())) &&
      FAILED(follower->QueryInterface(IID_IDataPhaseProgress, progress.OutVoid()))) {
    return E_INVALIDARG;
  }
  // A lent buffer takes the bytes in place, and takes no more than it holds.
  BYTE* destination = nullptr;
  DWORD room = 0;
  const bool inPlace =
      SUCCEEDED(LentBufferValue(parameters, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &destination, &room));
  if (inPlace && room < limit) {
    limit = room;
    callersLimit = true;
  }
  BufferSink sink(limit, inPlace ? destination : nullptr, progress.Get());
  ptp::Response response;
  hr = connection.Transact(request, ptp::DataPhase::DeviceToHost, nullptr, &sink, response);
  // Refused for the caller's limit (the backend ended the camera's transfer;
  // a link that failed meanwhile reports that instead).
  if (hr == ToHresult(TransportStatus::Refused) && sink.TooLong() && callersLimit) return kInsufficientBuffer;
  if (FAILED(hr)) return hr;
  if (!sink.Complete()) return kInvalidData;
  hr = StartTransfer(ptp::DataPhase::DeviceToHost, results);
  if (FAILED(hr)) return hr;
  transfer_->response = std::move(response);
  transfer_->total = sink.Total();
  transfer_->inPlace = inPlace;
  transfer_->received = std::move(sink.Data());
  hr = results->SetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, transfer_->total);
  if (FAILED(hr)) transfer_.reset();
  return hr;
}

HRESULT MtpCommandSession::ExecuteWithDataToWrite(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                                  IPortableDeviceValues* results) {
  transfer_.reset();
  if (connection.Removed()) return kDeviceNotConnected;
  ptp::Request request;
  HRESULT hr = ReadRequest(parameters, request);
  if (FAILED(hr)) return hr;
  ULONGLONG total = 0;
  if (FAILED(parameters->GetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, &total))) {
    return E_INVALIDARG;
  }
  if (total > kMaxDataPhaseBytes) return E_OUTOFMEMORY;
  hr = StartTransfer(ptp::DataPhase::HostToDevice, results);
  if (FAILED(hr)) return hr;
  transfer_->request = std::move(request);
  transfer_->total = total;
  return S_OK;
}

HRESULT MtpCommandSession::ReadData(IPortableDeviceValues* parameters, IPortableDeviceValues* results) {
  Transfer* transfer = nullptr;
  HRESULT hr = FindTransfer(parameters, ptp::DataPhase::DeviceToHost, transfer);
  if (FAILED(hr)) return hr;
  ULONG wanted = 0;
  if (FAILED(parameters->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, &wanted))) {
    return E_INVALIDARG;
  }
  if (transfer->inPlace) {
    // The bytes are in the caller's buffer already, at their offsets.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(wanted, transfer->total - transfer->readOffset));
    transfer->readOffset += count;
    return results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, static_cast<ULONG>(count));
  }
  TaskBuffer& received = transfer->received;
  const size_t available = received.Size() - transfer->readOffset;
  const size_t count = std::min<size_t>(wanted, available);
  if (transfer->readOffset == 0 && count == available && count > 0) {
    // The whole data phase in one read, as the host reads it: the block
    // goes to the result set as it is.
    uint8_t* block = received.Release();
    hr = AdoptBufferValue(results, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, block, static_cast<DWORD>(count));
    if (FAILED(hr)) {
      received.Reset(block, count);
      return hr;
    }
  } else {
    hr = results->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, received.Data() + transfer->readOffset,
                                 static_cast<DWORD>(count));
    if (FAILED(hr)) return hr;
    transfer->readOffset += count;
  }
  return results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, static_cast<ULONG>(count));
}

HRESULT MtpCommandSession::WriteData(IPortableDeviceValues* parameters, IPortableDeviceValues* results) {
  Transfer* transfer = nullptr;
  HRESULT hr = FindTransfer(parameters, ptp::DataPhase::HostToDevice, transfer);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  if (FAILED(parameters->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, &count))) {
    return E_INVALIDARG;
  }
  BYTE* received = nullptr;
  DWORD size = 0;
  if (FAILED(parameters->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &received, &size))) return E_INVALIDARG;
  const platform::TaskMemPtr<BYTE> bytes(received);
  if (size < count) return E_INVALIDARG;
  size_t taken = static_cast<size_t>(std::min<uint64_t>(count, transfer->total - transfer->data.size()));
  try {
    transfer->data.insert(transfer->data.end(), bytes.get(), bytes.get() + taken);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return results->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, static_cast<ULONG>(taken));
}

HRESULT MtpCommandSession::EndDataTransfer(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                           IPortableDeviceValues* results) {
  Transfer* found = nullptr;
  HRESULT hr = FindTransfer(parameters, ptp::DataPhase::None, found);
  if (FAILED(hr)) return hr;
  Transfer transfer = std::move(*found);
  transfer_.reset();  // the context is finished, whatever happens below
  if (transfer.phase == ptp::DataPhase::DeviceToHost) {
    if (connection.Removed()) return kDeviceNotConnected;
    return WriteResponse(transfer.response, results);
  }
  if (transfer.data.size() != transfer.total) return kInvalidData;
  DataSource source{transfer.data.data(), transfer.data.size()};
  ptp::Response response;
  hr = connection.Transact(transfer.request, ptp::DataPhase::HostToDevice, &source, nullptr, response);
  if (FAILED(hr)) return hr;
  return WriteResponse(response, results);
}

HRESULT MtpCommandSession::FindTransfer(IPortableDeviceValues* parameters, ptp::DataPhase phase, Transfer*& out) {
  LPWSTR context = nullptr;
  if (FAILED(parameters->GetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, &context))) return E_INVALIDARG;
  bool match = transfer_ && transfer_->context == context && (phase == ptp::DataPhase::None || transfer_->phase == phase);
  CoTaskMemFree(context);
  if (!match) return E_HANDLE;
  out = &*transfer_;
  return S_OK;
}

HRESULT MtpCommandSession::StartTransfer(ptp::DataPhase phase, IPortableDeviceValues* results) {
  Transfer transfer;
  transfer.context = NewContext();
  transfer.phase = phase;
  HRESULT hr = results->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, transfer.context.c_str());
  if (FAILED(hr)) return hr;
  transfer_ = std::move(transfer);
  return S_OK;
}

}  // namespace lumacord::transport
