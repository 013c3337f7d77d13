// PTP containers as the USB still-image class frames them.
//
// Every phase of a transaction travels as one container: a 12-byte header
// (32-bit total length including the header, 16-bit type, 16-bit code,
// 32-bit transaction ID; all little-endian) and a payload. Command, response
// and event containers carry up to five 32-bit parameters; a data container
// carries the dataset bytes, and its length field announces them all before
// the first byte (a data phase may span many transfers).
//
// The functions here only encode and decode bytes; they know nothing of
// endpoints or transfers. Decoders never read past the bytes given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumacord::transport::usb {

enum class ContainerType : uint16_t {
  Command = 1,
  Data = 2,
  Response = 3,
  Event = 4,
};

constexpr size_t kContainerHeaderSize = 12;
constexpr size_t kMaxContainerParams = 5;
// A data container's length field cannot describe more payload than this.
constexpr uint64_t kMaxDataPayload = 0xFFFFFFFFull - kContainerHeaderSize;

struct ContainerHeader {
  uint32_t length = 0;  // the whole container, header included
  uint16_t type = 0;    // a ContainerType value (others are possible on the wire)
  uint16_t code = 0;    // operation, response or event code
  uint32_t transactionId = 0;
};

// A command, response or event container.
struct ParameterContainer {
  ContainerType type = ContainerType::Command;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  std::vector<uint32_t> params;
};

// The header at the start of `bytes`; nothing when fewer than 12 bytes.
std::optional<ContainerHeader> DecodeContainerHeader(const uint8_t* bytes, size_t size);

// The bytes of a command, response or event container; nothing when it has
// more than five parameters.
std::optional<std::vector<uint8_t>> EncodeParameterContainer(const ParameterContainer& container);

// Decodes a command, response or event container from the bytes of one
// transfer. The length field must lie within the bytes and cover the header
// and whole parameters; bytes after the announced length are ignored. A
// container with more than five parameters keeps the first five.
std::optional<ParameterContainer> DecodeParameterContainer(const uint8_t* bytes, size_t size);

// The header of a data container announcing `payloadSize` bytes; nothing
// when the size does not fit the length field.
std::optional<std::array<uint8_t, kContainerHeaderSize>> EncodeDataHeader(uint16_t code, uint32_t transactionId,
                                                                          uint64_t payloadSize);

}  // namespace lumacord::transport::usb
