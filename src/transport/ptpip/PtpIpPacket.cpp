/*
 * Converts between PTP/IP packet structs and their wire bytes, and sets the length limit for each
 * packet type. The templates Decode and Encode in the header handle the packet header and call the
 * DecodePayload or EncodePayload overload for the struct; PacketReader users can call
 * DecodePayload on a payload view directly. Decoders mostly ignore the result of single reads and
 * let the reader's Ok() state decide at the end, so a struct may be partly filled when decoding
 * returns false. Fields must be read and written in the same order, since nothing on the wire
 * names them.
 */
#include "transport/ptpip/PtpIpPacket.h"

#include <limits>

#include "lumacord/platform/Text.h"

namespace lumacord::ptpip {
namespace {

// Marks the reader failed and returns false, so that a decoder can reject a payload in one return
// statement.
bool Fail(ptp::ByteReader& reader) {
  reader.Fail();
  return false;
}

// The 16 bytes go out in array order with no swapping of groups, which is also the order ToHex
// prints.
bool WriteGuid(ptp::ByteWriter& writer, const Guid& guid) { return writer.WriteBytes(guid.bytes.data(), 16); }
bool ReadGuid(ptp::ByteReader& reader, Guid& guid) { return reader.ReadBytes(guid.bytes.data(), 16); }

bool WriteName(ptp::ByteWriter& writer, const std::string& utf8) {
  const std::u16string units = platform::Utf8ToUtf16(utf8);
  // Checked before anything is written. The limit counts UTF-16 units, not characters: 511 units
  // plus the terminator fit, and a character outside the basic plane takes two.
  if (units.size() + 1 > kMaxNameUnits) return false;
  for (char16_t unit : units) writer.WriteU16(static_cast<uint16_t>(unit));
  return writer.WriteU16(0);
}

// A name field of `fieldBytes` bytes: UTF-16LE units up to the first zero
// unit (or the field's end).
bool ReadName(ptp::ByteReader& reader, size_t fieldBytes, std::string& utf8) {
  // Half a unit cannot be decoded, and the cap of 1024 bytes bounds the string built below. A
  // field of 0 bytes passes and gives an empty name.
  if (fieldBytes % 2 != 0 || fieldBytes > 2 * kMaxNameUnits) return Fail(reader);
  std::u16string units;
  bool ended = false;
  for (size_t i = 0; i < fieldBytes / 2; ++i) {
    uint16_t unit = 0;
    if (!reader.ReadU16(unit)) return false;
    // Reading goes on after the terminator so that the whole field is used up and the reader
    // stands at the next one. A 10-byte field holding A, B, 0, X, Y gives "AB", yet all five units
    // are read.
    ended = ended || unit == 0;
    if (!ended) units.push_back(static_cast<char16_t>(unit));
  }
  utf8 = platform::Utf16ToUtf8(units);
  return true;
}

bool WriteParams(ptp::ByteWriter& writer, const std::vector<uint32_t>& params, size_t most) {
  // Refuses a list that is too long before writing any of it; the fixed fields ahead of it are
  // already in the writer by then, and the template Encode marks the writer failed.
  if (params.size() > most) return false;
  for (uint32_t p : params) writer.WriteU32(p);
  return writer.Ok();
}

// The rest of the payload as 32-bit parameters.
bool ReadParams(ptp::ByteReader& reader, std::vector<uint32_t>& params, size_t most) {
  const size_t remaining = reader.Remaining();
  // The count is not sent, it follows from the bytes left: 12 bytes are three parameters, 0 bytes
  // are none. With a limit of 5, 24 bytes fail, as do 10, which are not a multiple of 4. The check
  // comes before assign, so the peer cannot make the vector larger than the limit.
  if (remaining % 4 != 0 || remaining / 4 > most) return Fail(reader);
  params.assign(remaining / 4, 0);
  for (uint32_t& p : params) reader.ReadU32(p);
  return reader.Ok();
}

// Everything after the transaction ID is bulk data, possibly none, so no check for leftover bytes
// is needed. The reader must be confined to this payload, or bytes of the next packet would be
// taken too.
bool ReadBulk(ptp::ByteReader& reader, uint32_t& transactionId, std::vector<uint8_t>& bytes) {
  if (!reader.ReadU32(transactionId)) return false;
  return reader.ReadBytes(bytes, reader.Remaining());
}

// Closes the decoders of payloads without a variable tail: true only if the earlier reads
// succeeded and nothing is left over. Leftover bytes also put the reader itself into the failed
// state.
bool Ended(ptp::ByteReader& reader) { return reader.Ok() && (reader.AtEnd() || Fail(reader)); }

}  // namespace

const char* PacketTypeName(uint32_t type) {
  // Any 32-bit value may be cast, as the enum has a fixed underlying type; values without a case
  // leave the switch and reach the return below.
  switch (static_cast<PacketType>(type)) {
    case PacketType::InitCommandRequest: return "Init Command Request";
    case PacketType::InitCommandAck: return "Init Command Ack";
    case PacketType::InitEventRequest: return "Init Event Request";
    case PacketType::InitEventAck: return "Init Event Ack";
    case PacketType::InitFail: return "Init Fail";
    case PacketType::OperationRequest: return "Operation Request";
    case PacketType::OperationResponse: return "Operation Response";
    case PacketType::Event: return "Event";
    case PacketType::StartData: return "Start Data";
    case PacketType::Data: return "Data";
    case PacketType::Cancel: return "Cancel";
    case PacketType::EndData: return "End Data";
    case PacketType::ProbeRequest: return "Probe Request";
    case PacketType::ProbeResponse: return "Probe Response";
  }
  return "unknown";
}

std::string Guid::ToHex() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // High half first, so the byte 0x3f becomes "3f".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

std::optional<Guid> Guid::FromHex(const std::string& text) {
  Guid guid;
  size_t digits = 0;
  for (char c : text) {
    // Dashes are skipped wherever they stand; their positions are not checked.
    if (c == '-') continue;
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    // The digit count is tested before the store below, where a 33rd digit would index bytes[16],
    // past the end of the array.
    if (value < 0 || digits >= 32) return std::nullopt;
    // Even digits fill the high half and odd ones the low half: "a5" stores 0xa0, then ORs in 5
    // for 0xa5. This relies on the bytes starting at zero.
    guid.bytes[digits / 2] = static_cast<uint8_t>(guid.bytes[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
    ++digits;
  }
  // Rejects text that is too short, the empty string included.
  if (digits != 32) return std::nullopt;
  return guid;
}

// Reads the two fields without judging them; the template Decode or PlausibleHeader checks the
// length against the type.
bool Decode(ptp::ByteReader& reader, Header& out) { return reader.ReadU32(out.length) && reader.ReadU32(out.type); }
bool Encode(ptp::ByteWriter& writer, const Header& value) {
  return writer.WriteU32(value.length) && writer.WriteU32(value.type);
}

// Each limit is the header plus the payload's fixed fields and its longest variable part. An
// Operation Request has 4 + 2 + 4 fixed bytes and five parameters: 8 + 10 + 20 = 38. These sums
// must change together with the decoders below, or valid packets are turned away before they are
// decoded.
uint32_t MaxPacketLength(uint32_t type) {
  constexpr uint32_t kName = 2 * kMaxNameUnits;
  switch (static_cast<PacketType>(type)) {
    case PacketType::InitCommandRequest: return kHeaderSize + 16 + kName + 4;
    case PacketType::InitCommandAck: return kHeaderSize + 4 + 16 + kName + 4;
    case PacketType::InitEventRequest: return kHeaderSize + 4;
    case PacketType::InitEventAck: return kHeaderSize;
    case PacketType::InitFail: return kHeaderSize + 4;
    case PacketType::OperationRequest: return kHeaderSize + 10 + 4 * kMaxOperationParams;
    case PacketType::OperationResponse: return kHeaderSize + 6 + 4 * kMaxOperationParams;
    // Uses the operation limit, not kMaxEventParams, to match what the event decoder accepts.
    case PacketType::Event: return kHeaderSize + 6 + 4 * kMaxOperationParams;
    case PacketType::StartData: return kHeaderSize + 12;
    case PacketType::Data:
    // No limit beyond the length field itself.
    case PacketType::EndData: return std::numeric_limits<uint32_t>::max();
    case PacketType::Cancel: return kHeaderSize + 4;
    case PacketType::ProbeRequest:
    case PacketType::ProbeResponse: return kHeaderSize;
  }
  // Below the 8 bytes that a header alone takes, so no announced length can pass for an unknown
  // type.
  return 0;
}

// ---- Init Command Request / Ack ----------------------------------------

bool DecodePayload(ptp::ByteReader& payload, InitCommandRequest& out) {
  // Keeps the subtraction below from wrapping: after the 16 GUID bytes at least the 4 version
  // bytes remain.
  if (payload.Remaining() < 16 + 4) return Fail(payload);
  ReadGuid(payload, out.guid);
  // The name has no length field; it is whatever lies between the GUID and the version. A 30-byte
  // payload leaves 14 bytes here, so the name field is 10 bytes.
  ReadName(payload, payload.Remaining() - 4, out.friendlyName);
  payload.ReadU32(out.version);
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const InitCommandRequest& value) {
  return WriteGuid(writer, value.guid) && WriteName(writer, value.friendlyName) && writer.WriteU32(value.version);
}

bool DecodePayload(ptp::ByteReader& payload, InitCommandAck& out) {
  // Same guard as for the request, with 4 more bytes for the connection number; the shortest
  // payload, 24 bytes, has an empty name field.
  if (payload.Remaining() < 4 + 16 + 4) return Fail(payload);
  payload.ReadU32(out.connectionNumber);
  ReadGuid(payload, out.guid);
  ReadName(payload, payload.Remaining() - 4, out.friendlyName);
  payload.ReadU32(out.version);
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const InitCommandAck& value) {
  return writer.WriteU32(value.connectionNumber) && WriteGuid(writer, value.guid) &&
         WriteName(writer, value.friendlyName) && writer.WriteU32(value.version);
}

// ---- Init Event Request / Ack, Init Fail --------------------------------

bool DecodePayload(ptp::ByteReader& payload, InitEventRequest& out) {
  payload.ReadU32(out.connectionNumber);
  // Also reports a failed read above, through the reader's Ok().
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const InitEventRequest& value) { return writer.WriteU32(value.connectionNumber); }

// The packet is its header alone, so a single payload byte makes it fail.
bool DecodePayload(ptp::ByteReader& payload, InitEventAck&) { return Ended(payload); }
// Nothing to write; the template Encode still produces the 8-byte header.
bool EncodePayload(ptp::ByteWriter&, const InitEventAck&) { return true; }

bool DecodePayload(ptp::ByteReader& payload, InitFail& out) {
  payload.ReadU32(out.reason);
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const InitFail& value) { return writer.WriteU32(value.reason); }

// ---- Operation Request / Response, Event --------------------------------

bool DecodePayload(ptp::ByteReader& payload, OperationRequest& out) {
  payload.ReadU32(out.dataPhase);
  payload.ReadU16(out.code);
  payload.ReadU32(out.transactionId);
  // Parameters take all that is left, so ReadParams stands in for Ended. An 18-byte payload has 10
  // fixed bytes and two parameters.
  return payload.Ok() && ReadParams(payload, out.params, kMaxOperationParams);
}
bool EncodePayload(ptp::ByteWriter& writer, const OperationRequest& value) {
  return writer.WriteU32(value.dataPhase) && writer.WriteU16(value.code) && writer.WriteU32(value.transactionId) &&
         WriteParams(writer, value.params, kMaxOperationParams);
}

// Unlike the request there is no data-phase field, so the parameters start after 6 bytes.
bool DecodePayload(ptp::ByteReader& payload, OperationResponse& out) {
  payload.ReadU16(out.code);
  payload.ReadU32(out.transactionId);
  return payload.Ok() && ReadParams(payload, out.params, kMaxOperationParams);
}
bool EncodePayload(ptp::ByteWriter& writer, const OperationResponse& value) {
  return writer.WriteU16(value.code) && writer.WriteU32(value.transactionId) &&
         WriteParams(writer, value.params, kMaxOperationParams);
}

bool DecodePayload(ptp::ByteReader& payload, EventPacket& out) {
  payload.ReadU16(out.code);
  payload.ReadU32(out.transactionId);
  return payload.Ok() && ReadParams(payload, out.params, kMaxOperationParams);
}
// An event decoded with four or five parameters cannot be encoded again, since the limit here is
// three.
bool EncodePayload(ptp::ByteWriter& writer, const EventPacket& value) {
  return writer.WriteU16(value.code) && writer.WriteU32(value.transactionId) &&
         WriteParams(writer, value.params, kMaxEventParams);
}

// ---- Data phase -----------------------------------------------------------

bool DecodePayload(ptp::ByteReader& payload, StartData& out) {
  payload.ReadU32(out.transactionId);
  // The total is stored as announced; comparing it with the bytes that follow is up to the caller.
  payload.ReadU64(out.totalLength);
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const StartData& value) {
  return writer.WriteU32(value.transactionId) && writer.WriteU64(value.totalLength);
}

// Copies the bulk bytes into the struct, unlike PacketReader's bulk calls, which pass them on
// without collecting them.
bool DecodePayload(ptp::ByteReader& payload, DataPacket& out) { return ReadBulk(payload, out.transactionId, out.bytes); }
bool EncodePayload(ptp::ByteWriter& writer, const DataPacket& value) {
  return writer.WriteU32(value.transactionId) && writer.WriteBytes(value.bytes);
}

bool DecodePayload(ptp::ByteReader& payload, EndData& out) { return ReadBulk(payload, out.transactionId, out.bytes); }
bool EncodePayload(ptp::ByteWriter& writer, const EndData& value) {
  return writer.WriteU32(value.transactionId) && writer.WriteBytes(value.bytes);
}

bool DecodePayload(ptp::ByteReader& payload, Cancel& out) {
  payload.ReadU32(out.transactionId);
  return Ended(payload);
}
bool EncodePayload(ptp::ByteWriter& writer, const Cancel& value) { return writer.WriteU32(value.transactionId); }

// ---- Probes -----------------------------------------------------------------

bool DecodePayload(ptp::ByteReader& payload, ProbeRequest&) { return Ended(payload); }
bool EncodePayload(ptp::ByteWriter&, const ProbeRequest&) { return true; }

bool DecodePayload(ptp::ByteReader& payload, ProbeResponse&) { return Ended(payload); }
bool EncodePayload(ptp::ByteWriter&, const ProbeResponse&) { return true; }

bool EncodeDataHeader(PacketType type, uint32_t transactionId, size_t payloadSize,
                      std::array<uint8_t, kDataHeaderSize>& out) {
  // Subtracts from the limit rather than adding to payloadSize, which could wrap. The largest
  // payload accepted is 4294967283 bytes; on refusal out is left untouched.
  if (payloadSize > std::numeric_limits<uint32_t>::max() - kDataHeaderSize) return false;
  const auto length = static_cast<uint32_t>(payloadSize + kDataHeaderSize);
  const uint32_t fields[3] = {length, static_cast<uint32_t>(type), transactionId};
  for (size_t i = 0; i < 3; ++i) {
    // Shifting gives little-endian order on any host. For 65536 payload bytes the length is 65548,
    // or 0x0001000C, stored as 0C 00 01 00.
    for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
  }
  return true;
}

}  // namespace lumacord::ptpip
