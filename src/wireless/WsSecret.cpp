#include "wireless/WsSecret.h"

#include <string.h>

namespace lumacord::wireless {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void SecureWipe(std::vector<uint8_t>& bytes) {
  // The whole allocation: a vector grown in place may keep bytes past size().
  bytes.resize(bytes.capacity());
  SecureWipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace lumacord::wireless
