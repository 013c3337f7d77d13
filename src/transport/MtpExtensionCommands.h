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
// announce: the layer holds a data phase in memory between its commands.
constexpr uint64_t kMaxDataPhaseBytes = 1ull << 30;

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
    std::vector<uint8_t> data;  // received, or written so far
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
