// Checks shared by the wireless dataset targets: every text field of a
// decoded record ends with a NUL inside its width, and nothing but zeros
// follows the text.
#pragma once

#include <cstddef>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "lumacord/CameraTypes.h"

namespace lumacord::fuzz {

inline void CheckTextField(const char* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  FUZZ_CHECK(nul != nullptr);
  for (const char* p = static_cast<const char*>(nul); p < field + width; ++p) FUZZ_CHECK(*p == 0);
}

#define FUZZ_CHECK_TEXT(record, member) ::lumacord::fuzz::CheckTextField((record).member, sizeof((record).member))

inline void CheckProfileText(const STRUCT_WS_PROFILE& p) {
  FUZZ_CHECK_TEXT(p, strProfileName);
  FUZZ_CHECK_TEXT(p, strCreatedDate);
  FUZZ_CHECK_TEXT(p, strModifiedDate);
  FUZZ_CHECK_TEXT(p, strWvSSID);
  FUZZ_CHECK_TEXT(p, strWvLanEncryptionKey);
  FUZZ_CHECK_TEXT(p, strFtpServerName);
  FUZZ_CHECK_TEXT(p, strFtpServerPath);
  FUZZ_CHECK_TEXT(p, strFtpUserId);
  FUZZ_CHECK_TEXT(p, strFtpPassword);
  FUZZ_CHECK_TEXT(p, strFtpProxyServername);
  for (const STRUCT_WS_PAIR& pair : p.pPairedDict) FUZZ_CHECK_TEXT(pair, strFriendlyName);
}

}  // namespace lumacord::fuzz
