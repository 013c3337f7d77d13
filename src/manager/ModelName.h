// The model string of a device as the model classes compare it.
#pragma once

#include "lumacord/platform/String.h"

namespace lumacord::manager {

// Normalises a reported model string: "BRISKEL " becomes "BRISKEL", every
// "VARKO " goes, and the result loses every blank when it begins with 'W'
// (W-series names are spread over words), else it is cut before its first
// blank. "VARKO P5313" -> "P5313", "BRISKEL A" -> "BRISKELA",
// "VARKO W 8" -> "W8".
CString NormaliseModelString(LPCSTR model);

}  // namespace lumacord::manager
