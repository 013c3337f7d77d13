// A camera property's description as a JSON document, the one shape that
// `config --json` prints and the page's settings endpoints answer with:
//
//   { "code": "0x500D", "name": "ExposureTime", "label": "Exposure time",
//     "type": "UINT32", "readOnly": false,
//     "value": "1/250", "raw": "0x00000028", "default": "1/60",
//     "form": "enumeration", "allowed": ["30s", ..., "1/4000"] }
//
// A range has "form": "range" and "range": {"min", "max", "step"}: min and max as texts,
// the step is a number in the property's own units (raw text beyond 64
// bits); a property without a form has "form": "none". A property the table does
// not know has its code as name and label. Every value is written as
// FormatCameraPropValue writes it, so a text taken from "allowed" can be
// given back to `config set` or the page unchanged.
#pragma once

#include "Console.h"
#include "lumacord/CameraProperties.h"

namespace lumacord::cli {

// The property's name and label from the table (its code in hex when the
// table does not know it).
std::string PropName(WORD propCode);
std::string PropLabel(WORD propCode);
// "UINT16", "INT8", "AUINT32", "STR" ...; "0x...." for a type ISO 15740 does not name.
std::string PropTypeName(WORD dataType);
Json PropDescJson(const CameraPropDesc& desc);

}  // namespace lumacord::cli
