// The shared PTP codec, as the transports and the simulator use it: the
// first input byte picks a dataset, the rest is its bytes. A value that
// decodes and can be encoded again must decode to itself from its encoding.
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PtpDatasetKind.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/VendorDatasets.h"
#include "transport/ptp/WirelessDatasets.h"

using namespace lumacord;

namespace {

template <typename T>
void RoundTrip(const uint8_t* data, size_t size) {
  ptp::ByteReader reader(data, size);
  T value;
  if (!ptp::Decode(reader, value)) return;
  FUZZ_CHECK(reader.Position() <= size);
  ptp::ByteWriter writer;
  if (!ptp::Encode(writer, value)) return;
  const std::vector<uint8_t> encoded = writer.Take();
  ptp::ByteReader again(encoded);
  T copy;
  FUZZ_CHECK(ptp::Decode(again, copy));
  FUZZ_CHECK(again.AtEnd());
  FUZZ_CHECK(copy == value);
}

// The wireless profile's pair count travels as the number of pairs sent.
void ProfileRoundTrip(const uint8_t* data, size_t size) {
  ptp::ByteReader reader(data, size);
  ptp::WsProfile value;
  if (!ptp::Decode(reader, value)) return;
  FUZZ_CHECK(value.pairs.size() == value.pairCount);
  ptp::ByteWriter writer;
  if (!ptp::Encode(writer, value)) return;
  const std::vector<uint8_t> encoded = writer.Take();
  ptp::ByteReader again(encoded);
  ptp::WsProfile copy;
  FUZZ_CHECK(ptp::Decode(again, copy));
  FUZZ_CHECK(copy == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  fuzz::ExactBytes input(data + 1, size - 1);
  using Kind = fuzz::PtpDatasetKind;
  const uint8_t* bytes = input.data();
  const size_t count = input.size();
  switch (static_cast<Kind>(data[0] % static_cast<uint8_t>(Kind::Count))) {
    case Kind::DeviceInfo: RoundTrip<ptp::DeviceInfo>(bytes, count); break;
    case Kind::StorageIds: RoundTrip<ptp::StorageIds>(bytes, count); break;
    case Kind::ObjectHandles: RoundTrip<ptp::ObjectHandles>(bytes, count); break;
    case Kind::StorageInfo: RoundTrip<ptp::StorageInfo>(bytes, count); break;
    case Kind::ObjectInfo: RoundTrip<ptp::ObjectInfo>(bytes, count); break;
    case Kind::DevicePropDesc: RoundTrip<ptp::DevicePropDesc>(bytes, count); break;
    case Kind::ContainerHeader: RoundTrip<ptp::ContainerHeader>(bytes, count); break;
    case Kind::EventList: RoundTrip<ptp::EventList>(bytes, count); break;
    case Kind::LiveViewHeader: RoundTrip<ptp::LiveViewHeader>(bytes, count); break;
    case Kind::WsProfile: ProfileRoundTrip(bytes, count); break;
    case Kind::WsResponderConfig: RoundTrip<ptp::WsResponderConfig>(bytes, count); break;
    case Kind::Count: break;
  }
  return 0;
}
