#include "wireless/WsDatasets.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "wireless/WsText.h"

namespace lumacord::wireless {
namespace {

// How one field travels.
enum class Wire : uint8_t {
  U8,
  U16,
  U32,
  Bytes,      // fixed-size opaque bytes (device IDs)
  PtpString,  // text field as a PTP string
  ByteArray,  // text field as a byte array
};

// One field of a dataset, in wire order: where it lives in its record and
// how wide it is there.
struct Field {
  Wire wire;
  size_t offset;
  size_t width;
};

#define WS_FIELD(record, wire, member) Field{Wire::wire, offsetof(record, member), sizeof(record::member)}

// The profile dataset up to (not including) the pair count.
constexpr Field kProfileFields[] = {
    WS_FIELD(STRUCT_WS_PROFILE, U16, wDatasetVersion),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strProfileName),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strCreatedDate),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strModifiedDate),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bProfileType),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bCurrentMode),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bInterface),
    WS_FIELD(STRUCT_WS_PROFILE, U32, dwIpAddress),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bSubnetMaskLen),
    WS_FIELD(STRUCT_WS_PROFILE, U32, dwGatewayIpAddr),
    WS_FIELD(STRUCT_WS_PROFILE, U32, dwDnsIpAddr),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bTcpIpFlag),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanMode),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanChannel),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanSpec),
    WS_FIELD(STRUCT_WS_PROFILE, ByteArray, strWvSSID),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanAuthType),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanEncryptionMode),
    WS_FIELD(STRUCT_WS_PROFILE, ByteArray, strWvLanEncryptionKey),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bWvLanKeyIndex),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strFtpServerName),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strFtpServerPath),
    WS_FIELD(STRUCT_WS_PROFILE, U16, wFtpPort),
    WS_FIELD(STRUCT_WS_PROFILE, ByteArray, strFtpUserId),
    WS_FIELD(STRUCT_WS_PROFILE, ByteArray, strFtpPassword),
    WS_FIELD(STRUCT_WS_PROFILE, U8, bFtpFlag),
    WS_FIELD(STRUCT_WS_PROFILE, PtpString, strFtpProxyServername),
    WS_FIELD(STRUCT_WS_PROFILE, U16, wFtpProxyPort),
};

// One pair entry, after the pair count.
constexpr Field kPairFields[] = {
    WS_FIELD(STRUCT_WS_PAIR, Bytes, byDeviceID),
    WS_FIELD(STRUCT_WS_PAIR, PtpString, strFriendlyName),
};

constexpr Field kResponderCfgFields[] = {
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, U16, wDatabaseVersion),
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, U32, dwNumProfiles),
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, U32, dwMaxNumProfiles),
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, U32, dwActiveProfileIndex),
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, Bytes, byDeviceID),
    WS_FIELD(STRUCT_WS_RESPONDER_CFG, PtpString, strFriendlyName),
};

#undef WS_FIELD

// Integers sit in the records in host order; this platform is little-endian
// like the wire, so the value is copied unchanged.
template <class T>
bool ReadInteger(ptp::ByteReader& reader, uint8_t* where) {
  T value = 0;
  bool ok = false;
  if constexpr (sizeof(T) == 1) ok = reader.ReadU8(value);
  if constexpr (sizeof(T) == 2) ok = reader.ReadU16(value);
  if constexpr (sizeof(T) == 4) ok = reader.ReadU32(value);
  if (ok) std::memcpy(where, &value, sizeof value);
  return ok;
}

template <class T>
bool WriteInteger(ptp::ByteWriter& writer, const uint8_t* where) {
  T value = 0;
  std::memcpy(&value, where, sizeof value);
  if constexpr (sizeof(T) == 1) return writer.WriteU8(value);
  if constexpr (sizeof(T) == 2) return writer.WriteU16(value);
  if constexpr (sizeof(T) == 4) return writer.WriteU32(value);
}

bool DecodeFields(ptp::ByteReader& reader, uint8_t* record, std::span<const Field> fields) {
  for (const Field& f : fields) {
    uint8_t* where = record + f.offset;
    switch (f.wire) {
      case Wire::U8: ReadInteger<uint8_t>(reader, where); break;
      case Wire::U16: ReadInteger<uint16_t>(reader, where); break;
      case Wire::U32: ReadInteger<uint32_t>(reader, where); break;
      case Wire::Bytes: reader.ReadBytes(where, f.width); break;
      case Wire::PtpString: ReadPtpTextField(reader, reinterpret_cast<char*>(where), f.width); break;
      case Wire::ByteArray: ReadByteArrayTextField(reader, reinterpret_cast<char*>(where), f.width); break;
    }
    if (!reader.Ok()) return false;
  }
  return true;
}

bool EncodeFields(ptp::ByteWriter& writer, const uint8_t* record, std::span<const Field> fields) {
  for (const Field& f : fields) {
    const uint8_t* where = record + f.offset;
    const char* text = reinterpret_cast<const char*>(where);
    switch (f.wire) {
      case Wire::U8: WriteInteger<uint8_t>(writer, where); break;
      case Wire::U16: WriteInteger<uint16_t>(writer, where); break;
      case Wire::U32: WriteInteger<uint32_t>(writer, where); break;
      case Wire::Bytes: writer.WriteBytes(where, f.width); break;
      case Wire::PtpString: WritePtpText(writer, text, f.width, true); break;
      case Wire::ByteArray: WriteByteArrayText(writer, text, f.width); break;
    }
    if (!writer.Ok()) return false;
  }
  return true;
}

// Where pair entry i begins in the profile record.
constexpr size_t PairOffset(size_t i) { return offsetof(STRUCT_WS_PROFILE, pPairedDict) + i * sizeof(STRUCT_WS_PAIR); }

}  // namespace

bool DecodeWsProfile(ptp::ByteReader& reader, STRUCT_WS_PROFILE& out) {
  std::memset(&out, 0, sizeof out);
  auto* record = reinterpret_cast<uint8_t*>(&out);
  if (!DecodeFields(reader, record, kProfileFields)) return false;
  uint32_t pairCount = 0;
  if (!reader.ReadU32(pairCount)) return false;
  out.dwPaireLength = pairCount;
  const size_t pairs = std::min<size_t>(pairCount, WS_MAX_PAIRED_DEVICES);
  for (size_t i = 0; i < pairs; ++i) {
    if (!DecodeFields(reader, record + PairOffset(i), kPairFields)) return false;
  }
  return true;
}

bool EncodeWsProfile(ptp::ByteWriter& writer, const STRUCT_WS_PROFILE& profile) {
  const auto* record = reinterpret_cast<const uint8_t*>(&profile);
  if (!EncodeFields(writer, record, kProfileFields)) return false;
  const uint32_t reported = profile.dwPaireLength;  // a copy: std::min must not bind to a packed field
  const uint32_t pairs = std::min<uint32_t>(reported, WS_MAX_PAIRED_DEVICES);
  writer.WriteU32(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    if (!EncodeFields(writer, record + PairOffset(i), kPairFields)) return false;
  }
  return writer.Ok();
}

bool DecodeWsResponderCfg(ptp::ByteReader& reader, STRUCT_WS_RESPONDER_CFG& out) {
  std::memset(&out, 0, sizeof out);
  return DecodeFields(reader, reinterpret_cast<uint8_t*>(&out), kResponderCfgFields);
}

}  // namespace lumacord::wireless
