// The library's own initiator in a session with a PTP/IP camera, for reading
// what the camera holds and says.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/ptp/Datasets.h"
#include "transport/ptpip/Initiator.h"

namespace lumacord::interop {

ptpip::InitiatorOptions ClientOptions();

class Client {
 public:
  explicit Client(uint16_t port, ptpip::InitiatorOptions options = ClientOptions());
  ~Client();
  bool Connected() const { return initiator_ != nullptr; }
  const ptpip::InitCommandAck& Responder() const { return initiator_->Responder(); }

  // A transaction with data from the camera: the data when it answered OK.
  std::optional<std::vector<uint8_t>> Read(const ptp::Request& request, uint16_t* code = nullptr);
  // A transaction with data to the camera, or none: the response code (0 when it failed on the link).
  uint16_t Write(const ptp::Request& request, const std::vector<uint8_t>& data);
  uint16_t Run(const ptp::Request& request);

  std::optional<ptp::DeviceInfo> DeviceInfo();
  // Every file's name and content.
  std::map<std::string, std::vector<uint8_t>> Files();
  // The handles of every file on every storage, in the camera's order
  // (folders left out).
  std::vector<uint32_t> Handles();

 private:
  std::unique_ptr<ptpip::Initiator> initiator_;
};

}  // namespace lumacord::interop
