// Decoding the ObjectInfo dataset into the object record, the camera's file
// name and the capture date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/ObjectInfoImage.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::device {
namespace {

// Packed fields are compared through copies, never bound by reference.
template <typename T>
T Copy(T value) {
  return value;
}

// The fixed part of an ObjectInfo dataset, field by field.
const std::vector<uint8_t> kFixedPart = {
    0x01, 0x00, 0x02, 0x00,  //  0 StorageID 0x00020001
    0x01, 0x38,              //  4 ObjectFormat 0x3801 (EXIF/JPEG)
    0x00, 0x00,              //  6 ProtectionStatus
    0x78, 0x56, 0x34, 0x12,  //  8 ObjectCompressedSize 0x12345678
    0x08, 0x38,              // 12 ThumbFormat
    0x00, 0x10, 0x00, 0x00,  // 14 ThumbCompressedSize 4096
    0xA0, 0x00, 0x00, 0x00,  // 18 ThumbPixWidth 160
    0x78, 0x00, 0x00, 0x00,  // 22 ThumbPixHeight 120
    0x70, 0x17, 0x00, 0x00,  // 26 ImagePixWidth 6000
    0xA0, 0x0F, 0x00, 0x00,  // 30 ImagePixHeight 4000
    0x18, 0x00, 0x00, 0x00,  // 34 ImageBitDepth 24
    0x00, 0x00, 0x00, 0x00,  // 38 ParentObject
    0x00, 0x00,              // 42 AssociationType
    0x00, 0x00, 0x00, 0x00,  // 44 AssociationDesc
    0x07, 0x00, 0x00, 0x00,  // 48 SequenceNumber 7
};

// The dataset with its strings; `end` receives the size up to the end of the
// capture date (the part the decoder needs).
std::vector<uint8_t> Dataset(const std::string& name, const std::string& date, size_t* end = nullptr) {
  ptp::ByteWriter writer;
  writer.WriteBytes(kFixedPart);
  ptp::WritePtpString(writer, name);
  ptp::WritePtpString(writer, date);
  std::vector<uint8_t> bytes = writer.Take();
  if (end != nullptr) *end = bytes.size();
  bytes.push_back(0);  // ModificationDate
  bytes.push_back(0);  // Keywords
  return bytes;
}

struct Decoded {
  STRUCT_OBJECTINFO_IMAGE info{};
  CString name = "untouched";
  SYSTEMTIME time{};
  bool ok = false;
};

Decoded Decode(const std::vector<uint8_t>& bytes, size_t size) {
  Decoded d;
  d.ok = DecodeObjectInfoImage(bytes.data(), size, d.info, d.name, d.time);
  return d;
}

TEST(CaptureObjectInfoTest, DecodesRecordNameAndDate) {
  const std::vector<uint8_t> bytes = Dataset("A.JPG", "20240102T030405.0");
  const Decoded d = Decode(bytes, bytes.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Copy(d.info.StorageID), 0x00020001u);
  EXPECT_EQ(Copy(d.info.ObjectFormat), 0x3801);
  EXPECT_EQ(Copy(d.info.ObjectCompressedSize), 0x12345678u);
  EXPECT_EQ(Copy(d.info.ImagePixWidth), 6000u);
  EXPECT_EQ(Copy(d.info.SequenceNumber), 7u);
  EXPECT_EQ(Copy(d.info.FilenameLength), 0x4106);  // 6 units with the terminator; 'A'
  EXPECT_EQ(std::string(d.name), "A.JPG");
  EXPECT_EQ(d.time.wYear, 2024);
  EXPECT_EQ(d.time.wMonth, 1);
  EXPECT_EQ(d.time.wDay, 2);
  EXPECT_EQ(d.time.wHour, 3);
  EXPECT_EQ(d.time.wMinute, 4);
  EXPECT_EQ(d.time.wSecond, 5);
}

// Data that ends inside the fixed part or a string fails and leaves the
// outputs as they were; the dates behind the capture date are not needed.
TEST(CaptureObjectInfoTest, TruncationAtEveryOffset) {
  size_t end = 0;
  const std::vector<uint8_t> bytes = Dataset("DSC_0001.JPG", "20240102T030405", &end);
  for (size_t size = 0; size < bytes.size(); ++size) {
    const Decoded d = Decode(bytes, size);
    EXPECT_EQ(d.ok, size >= end) << size;
    if (!d.ok) {
      EXPECT_EQ(std::string(d.name), "untouched") << size;
      EXPECT_EQ(Copy(d.info.StorageID), 0u) << size;
    }
  }
}

TEST(CaptureObjectInfoTest, LongTextIsCutAtACharacterBoundary) {
  const std::string longName(66, 'N');
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";  // 40 two-byte characters: 80 bytes
  const std::string longDate = "20240102T030405" + std::string(40, 'Z');
  struct Case {
    std::string name, date, expectedName;
  };
  const Case cases[] = {
      {longName, "20240102T030405", std::string(63, 'N')},
      {accented, "20240102T030405", accented.substr(0, 62)},
      {"A.JPG", longDate, "A.JPG"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Dataset(c.name, c.date);
    const Decoded d = Decode(bytes, bytes.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(std::string(d.name), c.expectedName);
    EXPECT_EQ(d.time.wYear, 2024);
    EXPECT_EQ(d.time.wSecond, 5);
  }
}

TEST(CaptureObjectInfoTest, CaptureDateByPosition) {
  struct Case {
    const char* text;
    SYSTEMTIME expected;  // year, month, day-of-week (not written), day, hour, minute, second, ms (not written)
  };
  const Case cases[] = {
      {"20240315T134502", {2024, 3, 77, 15, 13, 45, 2, 77}},
      {"2024", {2024, 0, 77, 0, 0, 0, 0, 77}},
      {"", {0, 0, 77, 0, 0, 0, 0, 77}},
      {"20x40315T1x4502", {20, 3, 77, 15, 1, 45, 2, 77}},  // leading digits only
      {"abcdefghijklmno", {0, 0, 77, 0, 0, 0, 0, 77}},
  };
  for (const Case& c : cases) {
    SYSTEMTIME t{};
    t.wDayOfWeek = 77;
    t.wMilliseconds = 77;
    ParseCaptureDate(c.text, t);
    EXPECT_EQ(std::vector<WORD>({t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                 t.wMilliseconds}),
              std::vector<WORD>({c.expected.wYear, c.expected.wMonth, c.expected.wDayOfWeek, c.expected.wDay,
                                 c.expected.wHour, c.expected.wMinute, c.expected.wSecond, c.expected.wMilliseconds}))
        << c.text;
  }
}

}  // namespace
}  // namespace lumacord::device
