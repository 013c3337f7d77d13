// The records' sizes and offsets are checked where they are declared; here
// the records are filled from dataset bytes the way the device code fills
// them, to show that the packing keeps the fields where the bytes land.
#include <gtest/gtest.h>

#include <cstring>

#include "device/DeviceRecords.h"
#include "lumacord/CameraTypes.h"

namespace {

// A copy of a packed field: the assertion macros bind references, which a
// packed (possibly misaligned) field must not be bound to.
template <class T>
T Value(T field) {
  return field;
}

TEST(Records, ObjectInfoPrefixLandsInItsFields) {
  // ObjectInfo: storage 0x00010001, format 0x3801, protection 0, size
  // 0x00123456, ... filename count 9 then 'D'.
  uint8_t bytes[54] = {};
  const uint8_t head[] = {0x01, 0x00, 0x01, 0x00, 0x01, 0x38, 0x00, 0x00, 0x56, 0x34, 0x12, 0x00};
  std::memcpy(bytes, head, sizeof head);
  bytes[52] = 9;
  bytes[53] = 'D';
  STRUCT_OBJECTINFO_IMAGE info;
  std::memcpy(&info, bytes, sizeof info);
  EXPECT_EQ(STORAGE_ID_SLOT1, Value(info.StorageID));
  EXPECT_EQ(0x3801, Value(info.ObjectFormat));
  EXPECT_EQ(0x00123456u, Value(info.ObjectCompressedSize));
  EXPECT_EQ(9, Value(info.FilenameLength) & 0xFF);
  EXPECT_EQ('D', Value(info.FilenameLength) >> 8);
}

TEST(Records, StorageInfoPrefixLandsInItsFields) {
  uint8_t bytes[27] = {0x04, 0x00, 0x03, 0x00, 0x00, 0x00};
  const uint64_t capacity = 0x0000000800000000ull;
  std::memcpy(bytes + 6, &capacity, 8);
  bytes[22] = 0xE7;
  bytes[23] = 0x03;
  bytes[26] = 8;
  STRUCT_STORAGE_INFO info;
  std::memcpy(&info, bytes, sizeof info);
  EXPECT_EQ(4, Value(info.wStorageType));
  EXPECT_EQ(3, Value(info.wFilesystemType));
  EXPECT_EQ(capacity, Value(info.ulMaxCapacity));
  EXPECT_EQ(999u, Value(info.dwFreeSpaceInImages));
  EXPECT_EQ(8, Value(info.byStorageDescriptionLength));
}

TEST(Records, ProfileFieldsSitAtTheirOffsets) {
  STRUCT_WS_PROFILE profile;
  std::memset(&profile, 0, sizeof profile);
  profile.wFtpPort = 0x1234;
  profile.pPairedDict[4].strFriendlyName[0] = 'x';
  const auto* raw = reinterpret_cast<const uint8_t*>(&profile);
  EXPECT_EQ(0x34, raw[1081]);
  EXPECT_EQ(0x12, raw[1082]);
  EXPECT_EQ('x', raw[1874 + 144 * 4]);
}

}  // namespace
