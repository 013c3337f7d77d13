// The names of the PTP operations and response codes this system speaks, for
// logs and traces (the simulator's server log, the library's protocol trace).
#pragma once

#include <cstdint>

namespace lumacord::ptp {

// "GetPartialObject", "WsAuthenticate" ...; NULL for a code not known here.
const char* OperationName(uint16_t code);
// "OK", "DeviceBusy" ... (the ISO 15740 codes 0x2000 to 0x2023); NULL for
// any other.
const char* ResponseName(uint16_t code);

}  // namespace lumacord::ptp
