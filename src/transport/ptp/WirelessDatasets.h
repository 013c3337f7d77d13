// The wireless feature's datasets: the network profile (the same layout in
// both directions, PTP_OC_WS_GET_PROFILE / PTP_OC_WS_SET_PROFILE) and the
// responder configuration (PTP_OC_WS_GET_RESPONDER_CFG). Same conventions as
// Datasets.h.
//
// Two text forms are mixed: PTP strings (written with an empty string as
// count 1 plus a zero unit) and byte arrays (UINT32 byte count, then the
// bytes, no terminator). Byte-array text is carried as raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "transport/ptp/Datasets.h"

namespace lumacord::ptp {

struct WsPair {
  std::array<uint8_t, 16> deviceId{};
  std::string friendlyName;  // PTP string
  bool operator==(const WsPair&) const = default;
};

struct WsProfile {
  uint16_t datasetVersion = 0;
  std::string profileName;    // PTP string
  std::string createdDate;    // PTP string
  std::string modifiedDate;   // PTP string
  uint8_t profileType = 0;
  uint8_t currentMode = 0;
  uint8_t interfaceCode = 0;
  uint32_t ipAddress = 0;     // wire order, not interpreted
  uint8_t subnetMaskLen = 0;
  uint32_t gatewayIpAddr = 0;
  uint32_t dnsIpAddr = 0;
  uint8_t tcpIpFlag = 0;
  uint8_t wlanMode = 0;
  uint8_t wlanChannel = 0;
  uint8_t wlanSpec = 0;
  std::string ssid;           // byte array
  uint8_t wlanAuthType = 0;
  uint8_t wlanEncryptionMode = 0;
  std::string encryptionKey;  // byte array (secret)
  uint8_t keyIndex = 0;
  std::string ftpServerName;  // PTP string
  std::string ftpServerPath;  // PTP string
  uint16_t ftpPort = 0;
  std::string ftpUserId;      // byte array
  std::string ftpPassword;    // byte array (secret)
  uint8_t ftpFlag = 0;
  std::string ftpProxyServerName;  // PTP string
  uint16_t ftpProxyPort = 0;
  // The pair count as it travels. Encode writes pairs.size() and ignores this;
  // Decode stores the count received, which may exceed pairs.size().
  uint32_t pairCount = 0;
  std::vector<WsPair> pairs;
  bool operator==(const WsProfile&) const = default;
};
// Decodes at most `maxPairs` pairs; the remaining pairs named by the count
// are not read.
bool Decode(ByteReader& reader, WsProfile& out, size_t maxPairs);
inline bool Decode(ByteReader& reader, WsProfile& out) {
  return Decode(reader, out, std::numeric_limits<size_t>::max());
}
bool Encode(ByteWriter& writer, const WsProfile& value);

// Byte-array text: UINT32 byte count, then the bytes.
bool ReadByteArrayText(ByteReader& reader, std::string& bytes);
bool WriteByteArrayText(ByteWriter& writer, const std::string& bytes);

struct WsResponderConfig {
  uint16_t databaseVersion = 0;
  uint32_t numProfiles = 0;
  uint32_t maxNumProfiles = 0;
  uint32_t activeProfileIndex = 0;
  std::array<uint8_t, 16> deviceId{};
  std::string friendlyName;  // PTP string
  bool operator==(const WsResponderConfig&) const = default;
};
// Anything after the friendly name is left unread.
bool Decode(ByteReader& reader, WsResponderConfig& out);
bool Encode(ByteWriter& writer, const WsResponderConfig& value);

}  // namespace lumacord::ptp
