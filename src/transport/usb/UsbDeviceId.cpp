#include "transport/usb/UsbDeviceId.h"

#include <cstdio>

namespace lumacord::transport::usb {
namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string Hex(uint32_t value, int digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

uint32_t Fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string MakeUsbDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                            const std::string& portPath) {
  std::string id = std::string(kUsbDeviceIdPrefix) + Hex(vendorId, 4) + ":" + Hex(productId, 4);
  const std::string trimmed = Trimmed(serial);
  if (trimmed.empty()) return id + "@" + portPath;
  std::string escaped;
  for (unsigned char c : trimmed) {
    if (KeptAsIs(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += "%" + Hex(c, 2);
    }
  }
  id += ":";
  if (id.size() + escaped.size() <= kMaxDeviceIdBytes) return id + escaped;
  // Cut at a whole character of the escaped form and let the hash tell the
  // long serial numbers apart.
  const std::string hash = "~" + Hex(Fnv1a(trimmed), 8);
  size_t keep = kMaxDeviceIdBytes - id.size() - hash.size();
  while (keep > 0 && keep < escaped.size() && (escaped[keep - 1] == '%' || (keep >= 2 && escaped[keep - 2] == '%'))) {
    --keep;
  }
  return id + escaped.substr(0, keep) + hash;
}

std::string UsbPortPath(uint8_t bus, const std::vector<uint8_t>& ports) {
  std::string path = std::to_string(bus) + "-";
  if (ports.empty()) return path + "0";
  for (size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) path += ".";
    path += std::to_string(ports[i]);
  }
  return path;
}

}  // namespace lumacord::transport::usb
