// A responder-configuration dataset as WsGetResponderCfg receives it (at
// most the 1024-byte receive buffer), decoded into STRUCT_WS_RESPONDER_CFG.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/WsRecordChecks.h"
#include "transport/ptp/ByteReader.h"
#include "wireless/WsDatasets.h"

using namespace lumacord;

namespace {
constexpr size_t kResponderCfgBufferSize = 1024;
constexpr size_t kFixedPart = 30;  // version, three counts, device ID
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kResponderCfgBufferSize) return -1;
  fuzz::ExactBytes input(data, size);
  STRUCT_WS_RESPONDER_CFG config;
  ptp::ByteReader reader(input.data(), input.size());
  if (!wireless::DecodeWsResponderCfg(reader, config)) return 0;
  FUZZ_CHECK(size > kFixedPart);
  FUZZ_CHECK(std::memcmp(&config, input.data(), kFixedPart) == 0);
  FUZZ_CHECK_TEXT(config, strFriendlyName);
  return 0;
}
