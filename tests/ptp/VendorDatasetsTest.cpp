#include <gtest/gtest.h>

#include "Golden.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"
#include "transport/ptp/VendorDatasets.h"

namespace lumacord::ptp {
namespace {

using testing::ExpectGolden;

TEST(EventList, Golden) {
  ExpectGolden<EventList>(
      {
          0x03, 0x00,                          // three entries
          0x02, 0x40, 0x11, 0x00, 0x00, 0x00,  // ObjectAdded, handle 0x11
          0x04, 0xC1, 0x12, 0x00, 0x00, 0x00,  // vendor object added B, handle 0x12
          0x0D, 0x40, 0x00, 0x00, 0x00, 0x00,  // CaptureComplete
      },
      EventList{{{ec::ObjectAdded, 0x11}, {PTP_EC_VENDOR_OBJECT_ADDED_B, 0x12}, {ec::CaptureComplete, 0}}});
}

TEST(EventList, GoldenEmpty) { ExpectGolden<EventList>({0x00, 0x00}, EventList{}); }

TEST(LiveViewHeader, Golden) {
  std::vector<uint8_t> bytes = {
      0x80, 0x02, 0xE0, 0x01,  // JPEG 640 x 480
      0x70, 0x17, 0xA0, 0x0F,  // total 6000 x 4000
      0x80, 0x02, 0xE0, 0x01,  // display 640 x 480
      0x40, 0x01, 0xF0, 0x00,  // display centre 320, 240
      0x40, 0x00, 0x30, 0x00,  // AF area 64 x 48
      0x40, 0x01, 0xF0, 0x00,  // AF centre 320, 240
      0x01,                    // AF drive permitted
  };
  bytes.resize(LiveViewHeader::kSize, 0);  // reserved
  LiveViewHeader h{640, 480, 6000, 4000, 640, 480, 320, 240, 64, 48, 320, 240, 1};
  ExpectGolden<LiveViewHeader>(bytes, h);
}

}  // namespace
}  // namespace lumacord::ptp
