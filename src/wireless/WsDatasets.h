// The wireless datasets as the library sees them: the profile dataset (the
// same layout in both directions) and the responder-configuration dataset
// (camera to host only), decoded into and encoded from the public packed
// records STRUCT_WS_PROFILE and STRUCT_WS_RESPONDER_CFG.
//
// Values are carried verbatim: integers unchanged (IP addresses are opaque
// 32-bit values in wire order), single-byte codes uninterpreted, device IDs
// as opaque bytes. Only text changes form (WsText.h).
//
// Decoders clear the whole record and then fill it field by field in wire
// order from a reader limited to the received bytes. They fail (reader
// failed) when a field or a length runs past the data; the record then
// holds a partial result that the caller discards. Text longer than its
// field is cut at a character boundary and ends with a NUL inside the field.
// Bytes after the last field the decoder reads are ignored.
//
// Stateless; any thread.
#pragma once

#include "lumacord/CameraTypes.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::wireless {

// dwPaireLength receives the pair count as the camera sent it (it may exceed
// WS_MAX_PAIRED_DEVICES); only the first WS_MAX_PAIRED_DEVICES pairs are read.
bool DecodeWsProfile(ptp::ByteReader& reader, STRUCT_WS_PROFILE& out);

// Reads no text beyond a field's width. Writes min(dwPaireLength, 5) as the
// pair count and that many pairs. A text sent as a PTP string is cut to the
// 254 UTF-16 units one carries (WsText.h). Fails (writer failed) only when
// the writer is full.
bool EncodeWsProfile(ptp::ByteWriter& writer, const STRUCT_WS_PROFILE& profile);

bool DecodeWsResponderCfg(ptp::ByteReader& reader, STRUCT_WS_RESPONDER_CFG& out);

}  // namespace lumacord::wireless
