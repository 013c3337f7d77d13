// PTP/IP packets: an 8-byte header (the packet's whole length, header
// included, then its type) followed by the type's payload, little-endian.
//
// One plain type per packet kind, each with DecodePayload (from a reader
// confined to exactly the payload), Decode (a whole packet: header, type,
// announced length, payload) and Encode (a whole packet). Decoders never read
// past the reader's data and check every length the peer announces against
// what the packet kind may carry. Data and End Data carry bulk bytes that are
// sent from and received into the caller's own buffers; their headers are
// made by EncodeDataHeader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::ptpip {

enum class PacketType : uint32_t {
  InitCommandRequest = 1,
  InitCommandAck = 2,
  InitEventRequest = 3,
  InitEventAck = 4,
  InitFail = 5,
  OperationRequest = 6,
  OperationResponse = 7,
  Event = 8,
  StartData = 9,
  Data = 10,
  Cancel = 11,
  EndData = 12,
  ProbeRequest = 13,
  ProbeResponse = 14,
};
// "Operation Request", ...; "unknown" for other values.
const char* PacketTypeName(uint32_t type);

constexpr uint16_t kDefaultPort = 15740;
constexpr uint32_t kProtocolVersion = 0x00010000;  // 1.0: major version in the high half
constexpr size_t kHeaderSize = 8;
// Header and transaction ID of a Data or End Data packet.
constexpr size_t kDataHeaderSize = 12;
constexpr size_t kMaxOperationParams = 5;
constexpr size_t kMaxEventParams = 3;
// UTF-16 units of a friendly name, its terminator included.
constexpr size_t kMaxNameUnits = 512;
// Payload bytes of each Data packet this code sends; the rest of a data
// phase (1 to this many bytes) travels in its End Data.
constexpr size_t kDataPacketPayload = 65536;

// Init Fail reasons.
constexpr uint32_t kInitFailRejected = 1;
constexpr uint32_t kInitFailBusy = 2;
constexpr uint32_t kInitFailUnspecified = 3;

// The data-phase field of an Operation Request.
constexpr uint32_t kNoDataOrDataIn = 1;  // no data phase, or data from the responder
constexpr uint32_t kDataOut = 2;         // data to the responder

// The transaction ID of an event that belongs to no transaction.
constexpr uint32_t kNoTransaction = 0xFFFFFFFFu;

struct Guid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Guid&) const = default;
  // 32 lower-case hex digits in wire order.
  std::string ToHex() const;
  // Parses 32 hex digits, optionally grouped with '-'.
  static std::optional<Guid> FromHex(const std::string& text);
};

struct Header {
  uint32_t length = 0;  // the whole packet, header included
  uint32_t type = 0;
  bool operator==(const Header&) const = default;
};
bool Decode(ptp::ByteReader& reader, Header& out);
bool Encode(ptp::ByteWriter& writer, const Header& value);

// The longest packet of this type the peer may announce, header included;
// for Data and End Data the caller bounds the payload by the data phase.
// 0 for a type that does not exist.
uint32_t MaxPacketLength(uint32_t type);

struct InitCommandRequest {
  static constexpr PacketType kType = PacketType::InitCommandRequest;
  Guid guid;
  std::string friendlyName;  // UTF-8; UTF-16LE and 0x0000-terminated on the wire
  uint32_t version = kProtocolVersion;
  bool operator==(const InitCommandRequest&) const = default;
};

struct InitCommandAck {
  static constexpr PacketType kType = PacketType::InitCommandAck;
  uint32_t connectionNumber = 0;
  Guid guid;
  std::string friendlyName;
  uint32_t version = kProtocolVersion;
  bool operator==(const InitCommandAck&) const = default;
};

struct InitEventRequest {
  static constexpr PacketType kType = PacketType::InitEventRequest;
  uint32_t connectionNumber = 0;
  bool operator==(const InitEventRequest&) const = default;
};

struct InitEventAck {
  static constexpr PacketType kType = PacketType::InitEventAck;
  bool operator==(const InitEventAck&) const = default;
};

struct InitFail {
  static constexpr PacketType kType = PacketType::InitFail;
  uint32_t reason = kInitFailUnspecified;
  bool operator==(const InitFail&) const = default;
};

struct OperationRequest {
  static constexpr PacketType kType = PacketType::OperationRequest;
  uint32_t dataPhase = kNoDataOrDataIn;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  std::vector<uint32_t> params;  // at most kMaxOperationParams
  bool operator==(const OperationRequest&) const = default;
};

struct OperationResponse {
  static constexpr PacketType kType = PacketType::OperationResponse;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  std::vector<uint32_t> params;  // at most kMaxOperationParams
  bool operator==(const OperationResponse&) const = default;
};

// Decoding accepts up to kMaxOperationParams parameters (some responders
// send more than the standard's three); encoding refuses more than three.
struct EventPacket {
  static constexpr PacketType kType = PacketType::Event;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  std::vector<uint32_t> params;
  bool operator==(const EventPacket&) const = default;
};

struct StartData {
  static constexpr PacketType kType = PacketType::StartData;
  uint32_t transactionId = 0;
  uint64_t totalLength = 0;
  bool operator==(const StartData&) const = default;
};

// Data and End Data with their bytes in memory (small phases and tests).
struct DataPacket {
  static constexpr PacketType kType = PacketType::Data;
  uint32_t transactionId = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const DataPacket&) const = default;
};

struct EndData {
  static constexpr PacketType kType = PacketType::EndData;
  uint32_t transactionId = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const EndData&) const = default;
};

struct Cancel {
  static constexpr PacketType kType = PacketType::Cancel;
  uint32_t transactionId = 0;
  bool operator==(const Cancel&) const = default;
};

struct ProbeRequest {
  static constexpr PacketType kType = PacketType::ProbeRequest;
  bool operator==(const ProbeRequest&) const = default;
};

struct ProbeResponse {
  static constexpr PacketType kType = PacketType::ProbeResponse;
  bool operator==(const ProbeResponse&) const = default;
};

// DecodePayload reads one payload from a reader that holds exactly it and
// fails when bytes are left over or a field does not fit; EncodePayload
// writes one (failing for too many parameters or a name too long).
bool DecodePayload(ptp::ByteReader& payload, InitCommandRequest& out);
bool EncodePayload(ptp::ByteWriter& writer, const InitCommandRequest& value);
bool DecodePayload(ptp::ByteReader& payload, InitCommandAck& out);
bool EncodePayload(ptp::ByteWriter& writer, const InitCommandAck& value);
bool DecodePayload(ptp::ByteReader& payload, InitEventRequest& out);
bool EncodePayload(ptp::ByteWriter& writer, const InitEventRequest& value);
bool DecodePayload(ptp::ByteReader& payload, InitEventAck& out);
bool EncodePayload(ptp::ByteWriter& writer, const InitEventAck& value);
bool DecodePayload(ptp::ByteReader& payload, InitFail& out);
bool EncodePayload(ptp::ByteWriter& writer, const InitFail& value);
bool DecodePayload(ptp::ByteReader& payload, OperationRequest& out);
bool EncodePayload(ptp::ByteWriter& writer, const OperationRequest& value);
bool DecodePayload(ptp::ByteReader& payload, OperationResponse& out);
bool EncodePayload(ptp::ByteWriter& writer, const OperationResponse& value);
bool DecodePayload(ptp::ByteReader& payload, EventPacket& out);
bool EncodePayload(ptp::ByteWriter& writer, const EventPacket& value);
bool DecodePayload(ptp::ByteReader& payload, StartData& out);
bool EncodePayload(ptp::ByteWriter& writer, const StartData& value);
bool DecodePayload(ptp::ByteReader& payload, DataPacket& out);
bool EncodePayload(ptp::ByteWriter& writer, const DataPacket& value);
bool DecodePayload(ptp::ByteReader& payload, EndData& out);
bool EncodePayload(ptp::ByteWriter& writer, const EndData& value);
bool DecodePayload(ptp::ByteReader& payload, Cancel& out);
bool EncodePayload(ptp::ByteWriter& writer, const Cancel& value);
bool DecodePayload(ptp::ByteReader& payload, ProbeRequest& out);
bool EncodePayload(ptp::ByteWriter& writer, const ProbeRequest& value);
bool DecodePayload(ptp::ByteReader& payload, ProbeResponse& out);
bool EncodePayload(ptp::ByteWriter& writer, const ProbeResponse& value);

// A whole packet of type T: Decode reads the header, checks the type and the
// announced length against what the type may carry, and decodes exactly that
// many payload bytes; Encode writes header and payload.
template <typename T, PacketType = T::kType>
bool Decode(ptp::ByteReader& reader, T& out) {
  Header header;
  if (!Decode(reader, header)) return false;
  if (header.type != static_cast<uint32_t>(T::kType) || header.length < kHeaderSize ||
      header.length > MaxPacketLength(header.type)) {
    reader.Fail();
    return false;
  }
  ptp::ByteReader payload = reader.Sub(header.length - kHeaderSize);
  if (!payload.Ok()) return false;
  if (DecodePayload(payload, out)) return true;
  reader.Fail();
  return false;
}

template <typename T, PacketType = T::kType>
bool Encode(ptp::ByteWriter& writer, const T& value) {
  const size_t start = writer.Size();
  writer.WriteU32(0);
  writer.WriteU32(static_cast<uint32_t>(T::kType));
  if (!writer.Ok() || !EncodePayload(writer, value) || writer.Size() - start > 0xFFFFFFFFu) {
    writer.Fail();
    return false;
  }
  return writer.PatchU32(start, static_cast<uint32_t>(writer.Size() - start)) && writer.Ok();
}

// The 12 bytes that precede `payloadSize` bulk bytes in a Data or End Data
// packet. False when the packet would be longer than a length field holds.
bool EncodeDataHeader(PacketType type, uint32_t transactionId, size_t payloadSize,
                      std::array<uint8_t, kDataHeaderSize>& out);

// Encodes a whole control packet into a new buffer; empty when it cannot be
// encoded (too many parameters, a name too long).
template <typename T>
std::vector<uint8_t> EncodePacket(const T& value) {
  ptp::ByteWriter writer;
  if (!Encode(writer, value)) return {};
  return writer.Take();
}

}  // namespace lumacord::ptpip
