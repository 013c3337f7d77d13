// Wireless profiles and the responder configuration as JSON documents.
//
// A profile file names its fields by meaning ("name", "wlan.ssid",
// "ftp.port", ...). The two secrets, wlan.encryptionKey and ftp.password,
// are written only when asked for; a profile read from a file keeps the
// base profile's value for every field the file leaves out, so a file
// without secrets written by `wifi get` can be edited and sent back
// without wiping them.
#pragma once

#include <string>

#include "Console.h"
#include "lumacord/CameraTypes.h"

namespace lumacord::cli {

Json ProfileJson(const STRUCT_WS_PROFILE& profile, bool withSecrets);
// Fills *profile from document, starting from base; false with *error
// naming the field when a value has the wrong type or does not fit, or a
// key is not one of a profile's (a misspelt name is never ignored).
bool ProfileFromJson(const Json& document, const STRUCT_WS_PROFILE& base, STRUCT_WS_PROFILE* profile,
                     std::string* error);
Json ResponderJson(const STRUCT_WS_RESPONDER_CFG& config);
// An IPv4 field's four bytes in the order they travel ("192.168.1.10").
std::string AddressText(uint32_t address);

}  // namespace lumacord::cli
