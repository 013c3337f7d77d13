#include "ProfileJson.h"

#include <cstdio>
#include <cstring>

#include "Describe.h"

namespace lumacord::cli {
namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
std::string Hex(const uint8_t (&bytes)[N]) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Reads an optional member of `object` at `path` (for messages) into a value.
class Reader {
 public:
  explicit Reader(std::string* error) : m_error(error) {}
  bool Failed() const { return m_failed; }

  template <size_t N>
  void TextField(const Json& object, const char* key, const std::string& path, char (&field)[N]) {
    const Json* value = Member(object, key);
    if (value == nullptr) return;
    if (!value->is_string()) return Fail(path + " must be a text");
    const std::string text = value->get<std::string>();
    if (text.size() >= N) return Fail(path + " is too long (at most " + std::to_string(N - 1) + " bytes)");
    if (text.find('\0') != std::string::npos) return Fail(path + " must not contain NUL characters");
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
  }

  template <class T>
  void Number(const Json& object, const char* key, const std::string& path, T& field) {
    const Json* value = Member(object, key);
    if (value == nullptr) return;
    if (!value->is_number_integer() || value->get<int64_t>() < 0 ||
        value->get<uint64_t>() > static_cast<uint64_t>(static_cast<T>(~T{0}))) {
      return Fail(path + " must be a whole number from 0 to " + std::to_string(static_cast<uint64_t>(static_cast<T>(~T{0}))));
    }
    field = static_cast<T>(value->get<uint64_t>());
  }

  void Address(const Json& object, const char* key, const std::string& path, uint32_t& field) {
    const Json* value = Member(object, key);
    if (value == nullptr) return;
    unsigned b[4];
    char extra;
    if (!value->is_string() ||
        std::sscanf(value->get<std::string>().c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &extra) != 4 ||
        b[0] > 255 || b[1] > 255 || b[2] > 255 || b[3] > 255) {
      return Fail(path + " must be an IPv4 address such as \"192.168.1.10\"");
    }
    field = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }

  template <size_t N>
  void HexBytes(const Json& object, const char* key, const std::string& path, uint8_t (&field)[N]) {
    const Json* value = Member(object, key);
    if (value == nullptr) return;
    const std::string text = value->is_string() ? value->get<std::string>() : "";
    if (text.size() != 2 * N || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return Fail(path + " must be " + std::to_string(2 * N) + " hexadecimal digits");
    }
    for (size_t i = 0; i < N; ++i) field[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }

  const Json* Object(const Json& object, const char* key, const std::string& path) {
    const Json* value = Member(object, key);
    if (value != nullptr && !value->is_object()) {
      Fail(path + " must be an object");
      return nullptr;
    }
    return value;
  }

  void Fail(const std::string& message) {
    if (!m_failed) *m_error = message;
    m_failed = true;
  }

 private:
  static const Json* Member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  std::string* m_error;
  bool m_failed = false;
};

// The path of the first key in `value` that `shape` (a profile as
// ProfileJson writes it) does not have, or "" when there is none.
std::string UnknownKey(const Json& value, const Json& shape, const std::string& path) {
  if (value.is_object() && shape.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string at = path.empty() ? it.key() : path + "." + it.key();
      const auto known = shape.find(it.key());
      if (known == shape.end()) return at;
      if (std::string inner = UnknownKey(*it, *known, at); !inner.empty()) return inner;
    }
  } else if (value.is_array() && shape.is_array() && !shape.empty()) {
    for (size_t i = 0; i < value.size(); ++i) {
      if (std::string inner = UnknownKey(value[i], shape[0], path + "[" + std::to_string(i) + "]"); !inner.empty()) {
        return inner;
      }
    }
  }
  return {};
}

}  // namespace

std::string AddressText(uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                address >> 24);
  return text;
}

Json ProfileJson(const STRUCT_WS_PROFILE& p, bool withSecrets) {
  Json wlan = {{"mode", Plain(p.bWvLanMode)},           {"channel", Plain(p.bWvLanChannel)},
               {"spec", Plain(p.bWvLanSpec)},           {"ssid", Text(p.strWvSSID)},
               {"authType", Plain(p.bWvLanAuthType)},   {"encryptionMode", Plain(p.bWvLanEncryptionMode)},
               {"keyIndex", Plain(p.bWvLanKeyIndex)}};
  Json ftp = {{"server", Text(p.strFtpServerName)},
              {"path", Text(p.strFtpServerPath)},
              {"port", Plain(p.wFtpPort)},
              {"user", Text(p.strFtpUserId)},
              {"flag", Plain(p.bFtpFlag)},
              {"proxyServer", Text(p.strFtpProxyServername)},
              {"proxyPort", Plain(p.wFtpProxyPort)}};
  if (withSecrets) {
    wlan["encryptionKey"] = Text(p.strWvLanEncryptionKey);
    ftp["password"] = Text(p.strFtpPassword);
  }
  Json pairs = Json::array();
  const uint32_t count = p.dwPaireLength;
  for (uint32_t i = 0; i < count && i < WS_MAX_PAIRED_DEVICES; ++i) {
    pairs.push_back({{"deviceId", Hex(p.pPairedDict[i].byDeviceID)}, {"name", Text(p.pPairedDict[i].strFriendlyName)}});
  }
  return {{"datasetVersion", Plain(p.wDatasetVersion)},
          {"name", Text(p.strProfileName)},
          {"created", Text(p.strCreatedDate)},
          {"modified", Text(p.strModifiedDate)},
          {"profileType", Plain(p.bProfileType)},
          {"currentMode", Plain(p.bCurrentMode)},
          {"interface", Plain(p.bInterface)},
          {"ipAddress", AddressText(p.dwIpAddress)},
          {"subnetMaskLength", Plain(p.bSubnetMaskLen)},
          {"gateway", AddressText(p.dwGatewayIpAddr)},
          {"dns", AddressText(p.dwDnsIpAddr)},
          {"tcpIpFlag", Plain(p.bTcpIpFlag)},
          {"wlan", std::move(wlan)},
          {"ftp", std::move(ftp)},
          {"pairedDeviceCount", count},
          {"pairedDevices", std::move(pairs)}};
}

bool ProfileFromJson(const Json& document, const STRUCT_WS_PROFILE& base, STRUCT_WS_PROFILE* profile,
                     std::string* error) {
  if (!document.is_object()) {
    *error = "a profile must be a JSON object";
    return false;
  }
  STRUCT_WS_PROFILE shape{};
  shape.dwPaireLength = 1;  // so that the shape shows a paired device's keys
  if (const std::string unknown = UnknownKey(document, ProfileJson(shape, true), ""); !unknown.empty()) {
    *error = "unknown key '" + unknown + "' (the keys are those 'lumacord wifi get' writes)";
    return false;
  }
  STRUCT_WS_PROFILE p = base;
  Reader r(error);
  uint16_t version = p.wDatasetVersion;
  r.Number(document, "datasetVersion", "datasetVersion", version);
  p.wDatasetVersion = version;
  r.TextField(document, "name", "name", p.strProfileName);
  r.TextField(document, "created", "created", p.strCreatedDate);
  r.TextField(document, "modified", "modified", p.strModifiedDate);
  r.Number(document, "profileType", "profileType", p.bProfileType);
  r.Number(document, "currentMode", "currentMode", p.bCurrentMode);
  r.Number(document, "interface", "interface", p.bInterface);
  uint32_t address = p.dwIpAddress, gateway = p.dwGatewayIpAddr, dns = p.dwDnsIpAddr;
  r.Address(document, "ipAddress", "ipAddress", address);
  r.Address(document, "gateway", "gateway", gateway);
  r.Address(document, "dns", "dns", dns);
  p.dwIpAddress = address, p.dwGatewayIpAddr = gateway, p.dwDnsIpAddr = dns;
  r.Number(document, "subnetMaskLength", "subnetMaskLength", p.bSubnetMaskLen);
  r.Number(document, "tcpIpFlag", "tcpIpFlag", p.bTcpIpFlag);
  if (const Json* wlan = r.Object(document, "wlan", "wlan")) {
    r.Number(*wlan, "mode", "wlan.mode", p.bWvLanMode);
    r.Number(*wlan, "channel", "wlan.channel", p.bWvLanChannel);
    r.Number(*wlan, "spec", "wlan.spec", p.bWvLanSpec);
    r.TextField(*wlan, "ssid", "wlan.ssid", p.strWvSSID);
    r.Number(*wlan, "authType", "wlan.authType", p.bWvLanAuthType);
    r.Number(*wlan, "encryptionMode", "wlan.encryptionMode", p.bWvLanEncryptionMode);
    r.TextField(*wlan, "encryptionKey", "wlan.encryptionKey", p.strWvLanEncryptionKey);
    r.Number(*wlan, "keyIndex", "wlan.keyIndex", p.bWvLanKeyIndex);
  }
  if (const Json* ftp = r.Object(document, "ftp", "ftp")) {
    r.TextField(*ftp, "server", "ftp.server", p.strFtpServerName);
    r.TextField(*ftp, "path", "ftp.path", p.strFtpServerPath);
    uint16_t port = p.wFtpPort, proxyPort = p.wFtpProxyPort;
    r.Number(*ftp, "port", "ftp.port", port);
    r.TextField(*ftp, "user", "ftp.user", p.strFtpUserId);
    r.TextField(*ftp, "password", "ftp.password", p.strFtpPassword);
    r.Number(*ftp, "flag", "ftp.flag", p.bFtpFlag);
    r.TextField(*ftp, "proxyServer", "ftp.proxyServer", p.strFtpProxyServername);
    r.Number(*ftp, "proxyPort", "ftp.proxyPort", proxyPort);
    p.wFtpPort = port, p.wFtpProxyPort = proxyPort;
  }
  auto pairs = document.find("pairedDevices");
  if (pairs != document.end() && !pairs->is_null()) {
    if (!pairs->is_array() || pairs->size() > WS_MAX_PAIRED_DEVICES) {
      r.Fail("pairedDevices must be a list of at most " + std::to_string(WS_MAX_PAIRED_DEVICES) + " devices");
    } else {
      std::memset(p.pPairedDict, 0, sizeof p.pPairedDict);
      p.dwPaireLength = static_cast<uint32_t>(pairs->size());
      for (size_t i = 0; i < pairs->size(); ++i) {
        const std::string path = "pairedDevices[" + std::to_string(i) + "]";
        if (!(*pairs)[i].is_object()) {
          r.Fail(path + " must be an object");
          break;
        }
        r.HexBytes((*pairs)[i], "deviceId", path + ".deviceId", p.pPairedDict[i].byDeviceID);
        r.TextField((*pairs)[i], "name", path + ".name", p.pPairedDict[i].strFriendlyName);
      }
    }
  }
  if (r.Failed()) return false;
  *profile = p;
  return true;
}

Json ResponderJson(const STRUCT_WS_RESPONDER_CFG& c) {
  return {{"databaseVersion", Plain(c.wDatabaseVersion)},
          {"profiles", Plain(c.dwNumProfiles)},
          {"maxProfiles", Plain(c.dwMaxNumProfiles)},
          {"activeProfile", Plain(c.dwActiveProfileIndex)},
          {"deviceId", Hex(c.byDeviceID)},
          {"name", Text(c.strFriendlyName)}};
}

}  // namespace lumacord::cli
