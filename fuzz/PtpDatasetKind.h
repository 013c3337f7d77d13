// The first input byte of the ptp_datasets target: which dataset the rest
// of the input is. Shared with the seed corpus generator.
#pragma once

#include <cstdint>

namespace lumacord::fuzz {

enum class PtpDatasetKind : uint8_t {
  DeviceInfo,
  StorageIds,
  ObjectHandles,
  StorageInfo,
  ObjectInfo,
  DevicePropDesc,
  ContainerHeader,
  EventList,
  LiveViewHeader,
  WsProfile,
  WsResponderConfig,
  Count,
};

}  // namespace lumacord::fuzz
