// A profile dataset as WsGetProfile receives it (at most the 10240-byte
// receive buffer), decoded into STRUCT_WS_PROFILE; a record that decodes is
// encoded again (as WsSetProfile sends it) and must decode to itself, but
// for text cut to what a PTP string carries.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/WsRecordChecks.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "wireless/WsDatasets.h"

using namespace lumacord;

namespace {
constexpr size_t kProfileBufferSize = 10240;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kProfileBufferSize) return -1;
  fuzz::ExactBytes input(data, size);
  STRUCT_WS_PROFILE profile;
  ptp::ByteReader reader(input.data(), input.size());
  if (!wireless::DecodeWsProfile(reader, profile)) return 0;
  fuzz::CheckProfileText(profile);
  const uint32_t reported = profile.dwPaireLength;
  const size_t pairs = std::min<size_t>(reported, WS_MAX_PAIRED_DEVICES);
  for (size_t i = pairs; i < WS_MAX_PAIRED_DEVICES; ++i) {
    const STRUCT_WS_PAIR empty{};
    FUZZ_CHECK(std::memcmp(&profile.pPairedDict[i], &empty, sizeof empty) == 0);
  }

  // Every decoded record goes out: the buffer holds the widest one.
  auto writer = ptp::ByteWriter::WithCapacity(kProfileBufferSize);
  FUZZ_CHECK(wireless::EncodeWsProfile(writer, profile));
  const std::vector<uint8_t> encoded = writer.Take();
  STRUCT_WS_PROFILE again;
  ptp::ByteReader second(encoded);
  FUZZ_CHECK(wireless::DecodeWsProfile(second, again));
  FUZZ_CHECK(second.AtEnd());
  // A PTP string carries 254 units: only a 256-byte field holding 255
  // single-byte characters comes back cut, to its first 254.
  for (size_t offset : {offsetof(STRUCT_WS_PROFILE, strFtpServerName), offsetof(STRUCT_WS_PROFILE, strFtpServerPath),
                        offsetof(STRUCT_WS_PROFILE, strFtpProxyServername)}) {
    char* sent = reinterpret_cast<char*>(&profile) + offset;
    char* received = reinterpret_cast<char*>(&again) + offset;
    if (std::memcmp(sent, received, 256) == 0) continue;
    FUZZ_CHECK(strnlen(sent, 256) == 255 && strnlen(received, 256) == 254 && std::memcmp(sent, received, 254) == 0);
    std::memcpy(received, sent, 256);
  }
  // The encoder sends at most WS_MAX_PAIRED_DEVICES pairs and says so.
  profile.dwPaireLength = static_cast<uint32_t>(pairs);
  FUZZ_CHECK(std::memcmp(&profile, &again, sizeof profile) == 0);
  return 0;
}
