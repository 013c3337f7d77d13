/*
 * Reads and writes the wireless profile and responder configuration datasets. Fields have no tags
 * or offsets, so each Decode and its Encode must list them in the same order and width; one
 * misplaced field shifts everything after it. Most calls ignore their result and rely on the
 * reader or writer remembering a failure until the final Ok().
 */
#include "transport/ptp/WirelessDatasets.h"

#include <algorithm>

#include "transport/ptp/PtpString.h"

namespace lumacord::ptp {

// Unlike PTP strings, these fields have a 32-bit byte count, no terminator and no text conversion,
// so the bytes, zeros included, arrive unchanged.
bool ReadByteArrayText(ByteReader& r, std::string& bytes) {
  uint32_t count = 0;
  if (!r.ReadU32(count)) return false;
  if (count > r.Remaining()) {
    r.Fail();
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(r.Peek()), count);
  // Peek does not advance the reader, so the copied bytes are stepped over here.
  return r.Skip(count);
}

bool WriteByteArrayText(ByteWriter& w, const std::string& bytes) {
  if (bytes.size() > UINT32_MAX) {
    w.Fail();
    return false;
  }
  w.WriteU32(static_cast<uint32_t>(bytes.size()));
  return w.WriteBytes(bytes.data(), bytes.size());
}

// On failure out may already be partly overwritten. At most maxPairs pairs are read, while
// pairCount keeps the number found in the data, so it can exceed pairs.size(); the bytes of any
// further pairs stay unread in the reader.
bool Decode(ByteReader& r, WsProfile& out, size_t maxPairs) {
  r.ReadU16(out.datasetVersion);
  ReadPtpString(r, out.profileName);
  ReadPtpString(r, out.createdDate);
  ReadPtpString(r, out.modifiedDate);
  r.ReadU8(out.profileType);
  r.ReadU8(out.currentMode);
  r.ReadU8(out.interfaceCode);
  r.ReadU32(out.ipAddress);
  r.ReadU8(out.subnetMaskLen);
  r.ReadU32(out.gatewayIpAddr);
  r.ReadU32(out.dnsIpAddr);
  r.ReadU8(out.tcpIpFlag);
  r.ReadU8(out.wlanMode);
  r.ReadU8(out.wlanChannel);
  r.ReadU8(out.wlanSpec);
  ReadByteArrayText(r, out.ssid);
  r.ReadU8(out.wlanAuthType);
  r.ReadU8(out.wlanEncryptionMode);
  ReadByteArrayText(r, out.encryptionKey);
  r.ReadU8(out.keyIndex);
  ReadPtpString(r, out.ftpServerName);
  ReadPtpString(r, out.ftpServerPath);
  r.ReadU16(out.ftpPort);
  ReadByteArrayText(r, out.ftpUserId);
  ReadByteArrayText(r, out.ftpPassword);
  r.ReadU8(out.ftpFlag);
  ReadPtpString(r, out.ftpProxyServerName);
  r.ReadU16(out.ftpProxyPort);
  r.ReadU32(out.pairCount);
  out.pairs.clear();
  // The pair count is trusted for sizing only if everything before it was read.
  if (!r.Ok()) return false;
  // Each pair takes at least 17 bytes (ID and an empty name).
  const size_t wanted = std::min<size_t>(out.pairCount, maxPairs);
  // With pairCount 1000 and maxPairs 32, wanted is 32 and at least 32 * 17 = 544 bytes must
  // remain.
  if (wanted > r.Remaining() / 17) {
    r.Fail();
    return false;
  }
  out.pairs.resize(wanted);
  for (auto& pair : out.pairs) {
    r.ReadBytes(pair.deviceId.data(), pair.deviceId.size());
    ReadPtpString(r, pair.friendlyName);
  }
  return r.Ok();
}

// Strings are written in the terminated form, so an empty one takes three bytes; Decode accepts
// that as well as a single zero count.
bool Encode(ByteWriter& w, const WsProfile& v) {
  w.WriteU16(v.datasetVersion);
  WritePtpStringTerminated(w, v.profileName);
  WritePtpStringTerminated(w, v.createdDate);
  WritePtpStringTerminated(w, v.modifiedDate);
  w.WriteU8(v.profileType);
  w.WriteU8(v.currentMode);
  w.WriteU8(v.interfaceCode);
  w.WriteU32(v.ipAddress);
  w.WriteU8(v.subnetMaskLen);
  w.WriteU32(v.gatewayIpAddr);
  w.WriteU32(v.dnsIpAddr);
  w.WriteU8(v.tcpIpFlag);
  w.WriteU8(v.wlanMode);
  w.WriteU8(v.wlanChannel);
  w.WriteU8(v.wlanSpec);
  WriteByteArrayText(w, v.ssid);
  w.WriteU8(v.wlanAuthType);
  w.WriteU8(v.wlanEncryptionMode);
  WriteByteArrayText(w, v.encryptionKey);
  w.WriteU8(v.keyIndex);
  WritePtpStringTerminated(w, v.ftpServerName);
  WritePtpStringTerminated(w, v.ftpServerPath);
  w.WriteU16(v.ftpPort);
  WriteByteArrayText(w, v.ftpUserId);
  WriteByteArrayText(w, v.ftpPassword);
  w.WriteU8(v.ftpFlag);
  WritePtpStringTerminated(w, v.ftpProxyServerName);
  w.WriteU16(v.ftpProxyPort);
  // The count comes from the vector, not from pairCount, so it matches the pairs that follow. A
  // profile decoded with a smaller maxPairs is therefore written back with only the pairs that
  // were kept.
  w.WriteU32(static_cast<uint32_t>(v.pairs.size()));
  for (const auto& pair : v.pairs) {
    w.WriteBytes(pair.deviceId.data(), pair.deviceId.size());
    WritePtpStringTerminated(w, pair.friendlyName);
  }
  return w.Ok();
}

// deviceId has a fixed size and no count in front, so its array length is part of the wire layout.
bool Decode(ByteReader& r, WsResponderConfig& out) {
  r.ReadU16(out.databaseVersion);
  r.ReadU32(out.numProfiles);
  r.ReadU32(out.maxNumProfiles);
  r.ReadU32(out.activeProfileIndex);
  r.ReadBytes(out.deviceId.data(), out.deviceId.size());
  ReadPtpString(r, out.friendlyName);
  return r.Ok();
}

bool Encode(ByteWriter& w, const WsResponderConfig& v) {
  w.WriteU16(v.databaseVersion);
  w.WriteU32(v.numProfiles);
  w.WriteU32(v.maxNumProfiles);
  w.WriteU32(v.activeProfileIndex);
  w.WriteBytes(v.deviceId.data(), v.deviceId.size());
  WritePtpStringTerminated(w, v.friendlyName);
  return w.Ok();
}

}  // namespace lumacord::ptp
