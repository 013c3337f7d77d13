// The MTP-extension commands of IPortableDevice::SendCommand: PTP
// transactions in the platform's command form (see PortableDeviceApi.h for
// the commands, their keys and the life of a transfer context).
//
// Threads: Execute may be called from any thread; calls are serialised.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/DeviceConnection.h"

namespace lumacord::transport {

// The most a camera-to-host data phase may bring, or a host-to-camera one
// announce: the layer holds a data phase in memory between its commands. A
// read may say it takes less (WPD_PROPERTY_MTP_EXT_TRANSFER_MAX_TOTAL_DATA_SIZE).
constexpr uint64_t kMaxDataPhaseBytes = 1ull << 30;

// A camera-to-host data phase as it arrives: a growing block of task
// memory, so that a read can hand the block to its result set as it is.
class TaskBuffer {
 public:
  TaskBuffer() = default;
  ~TaskBuffer();
  TaskBuffer(TaskBuffer&& other) noexcept;
  TaskBuffer& operator=(TaskBuffer&& other) noexcept;
  TaskBuffer(const TaskBuffer&) = delete;
  TaskBuffer& operator=(const TaskBuffer&) = delete;

  // Room for `capacity` bytes in all; false when memory ran out.
  bool Reserve(size_t capacity);
  // Adds the bytes, growing the block at least twofold but never past
  // `limit` bytes in all; false when they do not fit or memory ran out.
  bool Append(const uint8_t* data, size_t size, size_t limit);
  // Room for `size` more bytes, growing as Append does; NULL when they do
  // not fit or memory ran out. Grow(n) then adds n bytes placed there
  // (false when they are more than the room).
  uint8_t* Room(size_t size, size_t limit);
  bool Grow(size_t size) {
    if (size > capacity_ - size_) return false;
    size_ += size;
    return true;
  }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Gives the block up (NULL when there is none): the caller frees it with
  // CoTaskMemFree. The buffer is empty after.
  uint8_t* Release();
  // Takes a block back that Release gave (its `size` bytes are the data).
  void Reset(uint8_t* block, size_t size);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class MtpCommandSession {
 public:
  // Runs the MTP-extension command `commandId` with `parameters` over
  // `connection` and fills `results` (without WPD_PROPERTY_COMMON_HRESULT).
  // Returns the command's outcome.
  HRESULT Execute(DeviceConnection& connection, DWORD commandId, IPortableDeviceValues* parameters,
                  IPortableDeviceValues* results);
  // Gives up any open transfer (the connection closed).
  void Reset();

 private:
  // The data phase of one transaction between its EXECUTE and its END.
  struct Transfer {
    std::u16string context;
    ptp::DataPhase phase = ptp::DataPhase::None;
    ptp::Request request;       // HostToDevice: sent at the end
    ptp::Response response;     // DeviceToHost: the camera's answer
    TaskBuffer received;        // DeviceToHost: the data phase, until it is read (empty when inPlace)
    bool inPlace = false;       // DeviceToHost: the data phase landed in the caller's lent buffer
    std::vector<uint8_t> data;  // HostToDevice: written so far
    uint64_t total = 0;         // announced total
    size_t readOffset = 0;
  };

  HRESULT ExecuteWithoutData(DeviceConnection& connection, IPortableDeviceValues* parameters,
                             IPortableDeviceValues* results);
  HRESULT ExecuteWithDataToRead(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                IPortableDeviceValues* results);
  HRESULT ExecuteWithDataToWrite(DeviceConnection& connection, IPortableDeviceValues* parameters,
                                 IPortableDeviceValues* results);
  HRESULT ReadData(IPortableDeviceValues* parameters, IPortableDeviceValues* results);
  HRESULT WriteData(IPortableDeviceValues* parameters, IPortableDeviceValues* results);
  HRESULT EndDataTransfer(DeviceConnection& connection, IPortableDeviceValues* parameters,
                          IPortableDeviceValues* results);
  // The open transfer named by the parameters' context, when it has `phase`
  // (None: any); E_HANDLE otherwise.
  HRESULT FindTransfer(IPortableDeviceValues* parameters, ptp::DataPhase phase, Transfer*& out);
  HRESULT StartTransfer(ptp::DataPhase phase, IPortableDeviceValues* results);

  std::mutex mutex_;
  std::optional<Transfer> transfer_;
};

}  // namespace lumacord::transport
