/*
 * Talks to a simulated camera on loopback as a PTP/IP initiator, one blocking transaction at a
 * time. Construction connects and opens session 1, and if either step fails the initiator is left
 * empty. Every later request checks for that: reads then return nothing, and requests that only
 * report a code return 0. The object listing and the download of files are built from such reads,
 * so a failure there shortens the result and raises no error.
 */
#include "Client.h"

#include "transport/ptp/PtpCodes.h"

namespace lumacord::interop {
namespace {

// Collects a transaction's incoming data in memory. The announced size is ignored and chunks are
// appended in the order they arrive, so data of any length is accepted.
class VectorSink : public transport::DataSink {
 public:
  bool Begin(uint64_t) override { return true; }
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

ptpip::InitiatorOptions ClientOptions() {
  ptpip::InitiatorOptions options;
  options.guid = *ptpip::Guid::FromHex("0f0e0d0c0b0a09080706050403020100");
  options.friendlyName = "interop test";
  return options;
}

Client::Client(uint16_t port, ptpip::InitiatorOptions options) {
  initiator_ = ptpip::Initiator::Connect("127.0.0.1", port, options);
  // A refused session drops the connection too, so a non-empty initiator means that both steps
  // succeeded.
  if (initiator_ && Run({ptp::oc::OpenSession, {1}}) != ptp::rc::OK) initiator_.reset();
}

Client::~Client() {
  if (initiator_) initiator_->Close();
}

std::optional<std::vector<uint8_t>> Client::Read(const ptp::Request& request, uint16_t* code) {
  if (!initiator_) return std::nullopt;
  VectorSink sink;
  ptp::Response response;
  if (initiator_->Transact(request, ptp::DataPhase::DeviceToHost, nullptr, &sink, response) !=
      transport::TransportStatus::Ok) {
    return std::nullopt;
  }
  // The code is stored before the check for OK, so a caller can see why the camera refused. When
  // the transaction itself fails it is left untouched and may hold the value of an earlier call.
  if (code) *code = response.code;
  if (response.code != ptp::rc::OK) return std::nullopt;
  return sink.bytes;
}

uint16_t Client::Write(const ptp::Request& request, const std::vector<uint8_t>& data) {
  if (!initiator_) return 0;
  transport::DataSource source{data.data(), data.size()};
  ptp::Response response;
  if (initiator_->Transact(request, ptp::DataPhase::HostToDevice, &source, nullptr, response) !=
      transport::TransportStatus::Ok) {
    // 0 stands for a failed transaction and differs from rc::OK, so callers that compare with an
    // expected code notice it.
    return 0;
  }
  return response.code;
}

uint16_t Client::Run(const ptp::Request& request) {
  if (!initiator_) return 0;
  ptp::Response response;
  if (initiator_->Transact(request, ptp::DataPhase::None, nullptr, nullptr, response) !=
      transport::TransportStatus::Ok) {
    return 0;
  }
  return response.code;
}

std::optional<ptp::DeviceInfo> Client::DeviceInfo() {
  std::optional<std::vector<uint8_t>> data = Read({ptp::oc::GetDeviceInfo, {}});
  if (!data) return std::nullopt;
  return ptp::DecodeBytes<ptp::DeviceInfo>(*data);
}

std::vector<uint32_t> Client::Handles() {
  // The parameters ask for all storages, any format and any parent, so objects in subfolders are
  // listed as well.
  std::optional<std::vector<uint8_t>> data = Read({ptp::oc::GetObjectHandles, {0xFFFFFFFFu, 0, 0}});
  if (!data) return {};
  std::vector<uint32_t> files;
  for (uint32_t handle : ptp::DecodeBytes<ptp::ObjectHandles>(*data).value_or(ptp::ObjectHandles{}).handles) {
    std::optional<std::vector<uint8_t>> info = Read({ptp::oc::GetObjectInfo, {handle}});
    std::optional<ptp::ObjectInfo> decoded = info ? ptp::DecodeBytes<ptp::ObjectInfo>(*info) : std::nullopt;
    // Folders are objects of the Association format and are dropped. So is a handle whose
    // information can't be read, which makes the list shorter than what the camera reported.
    if (decoded && decoded->objectFormat != ptp::fmt::Association) files.push_back(handle);
  }
  return files;
}

std::map<std::string, std::vector<uint8_t>> Client::Files() {
  std::map<std::string, std::vector<uint8_t>> files;
  for (uint32_t handle : Handles()) {
    std::optional<std::vector<uint8_t>> info = Read({ptp::oc::GetObjectInfo, {handle}});
    std::optional<std::vector<uint8_t>> content = Read({ptp::oc::GetObject, {handle}});
    if (!info || !content) continue;
    std::optional<ptp::ObjectInfo> decoded = ptp::DecodeBytes<ptp::ObjectInfo>(*info);
    // The name is the key, so when two folders hold files of the same name the later one replaces
    // the earlier, and the map has fewer entries than Handles().
    if (decoded) files[decoded->filename] = std::move(*content);
  }
  return files;
}

}  // namespace lumacord::interop
