#include <gtest/gtest.h>

#include "Golden.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {
namespace {

using testing::ExpectGolden;

TEST(DeviceInfo, Golden) {
  DeviceInfo info;
  info.standardVersion = 100;
  info.vendorExtensionId = 0x00004C43;
  info.vendorExtensionVersion = 100;
  info.vendorExtensionDesc = "V";
  info.functionalMode = 0;
  info.operationsSupported = {0x1001, 0x9207};
  info.eventsSupported = {0x4002};
  info.devicePropertiesSupported = {};
  info.captureFormats = {0x3801};
  info.imageFormats = {0x3801, 0x3000};
  info.manufacturer = "M";
  info.model = "P3";
  info.deviceVersion = "";
  info.serialNumber = "7";
  ExpectGolden<DeviceInfo>(
      {
          0x64, 0x00,                                      // StandardVersion 100
          0x43, 0x4C, 0x00, 0x00,                          // VendorExtensionID
          0x64, 0x00,                                      // VendorExtensionVersion
          0x02, 0x56, 0x00, 0x00, 0x00,                    // VendorExtensionDesc "V"
          0x00, 0x00,                                      // FunctionalMode
          0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x07, 0x92,  // OperationsSupported [0x1001, 0x9207]
          0x01, 0x00, 0x00, 0x00, 0x02, 0x40,              // EventsSupported [0x4002]
          0x00, 0x00, 0x00, 0x00,                          // DevicePropertiesSupported []
          0x01, 0x00, 0x00, 0x00, 0x01, 0x38,              // CaptureFormats [0x3801]
          0x02, 0x00, 0x00, 0x00, 0x01, 0x38, 0x00, 0x30,  // ImageFormats [0x3801, 0x3000]
          0x02, 0x4D, 0x00, 0x00, 0x00,                    // Manufacturer "M"
          0x03, 0x50, 0x00, 0x33, 0x00, 0x00, 0x00,        // Model "P3"
          0x00,                                            // DeviceVersion ""
          0x02, 0x37, 0x00, 0x00, 0x00,                    // SerialNumber "7"
      },
      info);
}

TEST(StorageIds, Golden) {
  ExpectGolden<StorageIds>(
      {
          0x02, 0x00, 0x00, 0x00,  // count
          0x01, 0x00, 0x01, 0x00,  // 0x00010001
          0x01, 0x00, 0x02, 0x00,  // 0x00020001
      },
      StorageIds{{kStorageSlot1, kStorageSlot2}});
}

TEST(ObjectHandles, GoldenEmpty) { ExpectGolden<ObjectHandles>({0x00, 0x00, 0x00, 0x00}, ObjectHandles{}); }

TEST(StorageInfo, Golden) {
  StorageInfo info;
  info.storageType = 4;
  info.filesystemType = 3;
  info.accessCapability = 0;
  info.maxCapacity = 0x0000000800000000ull;
  info.freeSpaceInBytes = 0x0000000100000002ull;
  info.freeSpaceInImages = 340;
  info.storageDescription = "SD";
  info.volumeLabel = "";
  ExpectGolden<StorageInfo>(
      {
          0x04, 0x00,                                      // StorageType: removable RAM
          0x03, 0x00,                                      // FilesystemType: DCF
          0x00, 0x00,                                      // AccessCapability: read-write
          0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // MaxCapacity
          0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // FreeSpaceInBytes
          0x54, 0x01, 0x00, 0x00,                          // FreeSpaceInImages 340
          0x03, 0x53, 0x00, 0x44, 0x00, 0x00, 0x00,        // StorageDescription "SD"
          0x00,                                            // VolumeLabel ""
      },
      info);
}

TEST(ObjectInfo, Golden) {
  ObjectInfo info;
  info.storageId = kStorageSlot2;
  info.objectFormat = fmt::ExifJpeg;
  info.protectionStatus = 1;
  info.objectCompressedSize = 0x00012345;
  info.thumbFormat = fmt::ExifJpeg;
  info.thumbCompressedSize = 0x100;
  info.thumbPixWidth = 160;
  info.thumbPixHeight = 120;
  info.imagePixWidth = 640;
  info.imagePixHeight = 480;
  info.imageBitDepth = 24;
  info.parentObject = 7;
  info.associationType = 0;
  info.associationDesc = 0;
  info.sequenceNumber = 3;
  info.filename = "A.JPG";
  info.captureDate = "20240102T030405";
  info.modificationDate = "";
  info.keywords = "";
  ExpectGolden<ObjectInfo>(
      {
          0x01, 0x00, 0x02, 0x00,  // StorageID
          0x01, 0x38,              // ObjectFormat EXIF/JPEG
          0x01, 0x00,              // ProtectionStatus read-only
          0x45, 0x23, 0x01, 0x00,  // ObjectCompressedSize
          0x01, 0x38,              // ThumbFormat
          0x00, 0x01, 0x00, 0x00,  // ThumbCompressedSize
          0xA0, 0x00, 0x00, 0x00,  // ThumbPixWidth 160
          0x78, 0x00, 0x00, 0x00,  // ThumbPixHeight 120
          0x80, 0x02, 0x00, 0x00,  // ImagePixWidth 640
          0xE0, 0x01, 0x00, 0x00,  // ImagePixHeight 480
          0x18, 0x00, 0x00, 0x00,  // ImageBitDepth 24
          0x07, 0x00, 0x00, 0x00,  // ParentObject
          0x00, 0x00,              // AssociationType
          0x00, 0x00, 0x00, 0x00,  // AssociationDesc
          0x03, 0x00, 0x00, 0x00,  // SequenceNumber
          0x06, 0x41, 0x00, 0x2E, 0x00, 0x4A, 0x00, 0x50, 0x00, 0x47, 0x00, 0x00, 0x00,  // Filename "A.JPG"
          0x10, 0x32, 0x00, 0x30, 0x00, 0x32, 0x00, 0x34, 0x00, 0x30, 0x00, 0x31, 0x00,  // CaptureDate "2024
          0x30, 0x00, 0x32, 0x00, 0x54, 0x00, 0x30, 0x00, 0x33, 0x00, 0x30, 0x00,        //   0102T030405"
          0x34, 0x00, 0x30, 0x00, 0x35, 0x00, 0x00, 0x00,                                //   + terminator
          0x00,                                                                          // ModificationDate ""
          0x00,                                                                          // Keywords ""
      },
      info);
}

TEST(DevicePropDesc, GoldenRangeForm) {
  DevicePropDesc desc;
  desc.propertyCode = dpc::BatteryLevel;
  desc.dataType = dt::UInt8;
  desc.getSet = 0;
  desc.factoryDefault.integer = 100;
  desc.current.integer = 80;
  desc.form = DevicePropDesc::Form::Range;
  desc.rangeMin.integer = 0;
  desc.rangeMax.integer = 100;
  desc.rangeStep.integer = 1;
  ExpectGolden<DevicePropDesc>(
      {
          0x01, 0x50,  // PropertyCode BatteryLevel
          0x02, 0x00,  // DataType UINT8
          0x00,        // GetSet: read-only
          0x64,        // FactoryDefaultValue 100
          0x50,        // CurrentValue 80
          0x01,        // FormFlag: range
          0x00,        // minimum
          0x64,        // maximum
          0x01,        // step
      },
      desc);
}

TEST(DevicePropDesc, GoldenEnumerationForm) {
  DevicePropDesc desc;
  desc.propertyCode = PTP_DPC_ACTIVE_SLOT;
  desc.dataType = dt::UInt16;
  desc.getSet = 1;
  desc.factoryDefault.integer = 1;
  desc.current.integer = 3;
  desc.form = DevicePropDesc::Form::Enumeration;
  desc.enumeration = {PropValue{1, ""}, PropValue{2, ""}, PropValue{3, ""}};
  ExpectGolden<DevicePropDesc>(
      {
          0xF2, 0xD1,              // PropertyCode
          0x04, 0x00,              // DataType UINT16
          0x01,                    // GetSet: read-write
          0x01, 0x00,              // FactoryDefaultValue 1
          0x03, 0x00,              // CurrentValue 3
          0x02,                    // FormFlag: enumeration
          0x03, 0x00,              // NumberOfValues
          0x01, 0x00, 0x02, 0x00,  // 1, 2
          0x03, 0x00,              // 3
      },
      desc);
}

TEST(DevicePropDesc, GoldenStringWithoutForm) {
  DevicePropDesc desc;
  desc.propertyCode = PTP_DPC_IMAGE_COMMENT;
  desc.dataType = dt::String;
  desc.getSet = 1;
  desc.factoryDefault.text = "";
  desc.current.text = "Hi";
  ExpectGolden<DevicePropDesc>(
      {
          0x90, 0xD0,                                // PropertyCode
          0xFF, 0xFF,                                // DataType STR
          0x01,                                      // GetSet
          0x00,                                      // FactoryDefaultValue ""
          0x03, 0x48, 0x00, 0x69, 0x00, 0x00, 0x00,  // CurrentValue "Hi"
          0x00,                                      // FormFlag: none
      },
      desc);
}

TEST(DevicePropDesc, RefusesUnknownFormsTypesAndHugeEnumerations) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x01, 0x50, 0x02, 0x00, 0x00, 0x64, 0x50, 0x03},                    // form flag 3
      {0x01, 0x50, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // array type AUINT8
      {0x01, 0x50, 0x02, 0x00, 0x00, 0x64, 0x50, 0x02, 0xFF, 0xFF, 0x01},  // 65535 values, 1 byte left
  };
  for (const auto& bytes : bad) {
    ByteReader r(bytes);
    DevicePropDesc desc;
    EXPECT_FALSE(Decode(r, desc));
  }
}

TEST(PropValue, SignedValuesWidenBySign) {
  EXPECT_EQ(SignedValue(dt::Int16, 0xFFFF), -1);
  EXPECT_EQ(SignedValue(dt::UInt16, 0xFFFF), 0xFFFF);
  EXPECT_EQ(SignedValue(dt::Int8, 0x80), -128);
}

TEST(ContainerHeader, Golden) {
  ExpectGolden<ContainerHeader>(
      {
          0x10, 0x00, 0x00, 0x00,  // length 16
          0x01, 0x00,              // type: command
          0x02, 0x10,              // code OpenSession
          0x05, 0x00, 0x00, 0x00,  // transaction ID
      },
      ContainerHeader{16, ContainerHeader::Command, 0x1002, 5});
}

TEST(ContainerHeader, LengthBelowTheHeaderIsRefused) {
  const std::vector<uint8_t> bytes = {0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x10, 0x05, 0x00, 0x00, 0x00};
  ByteReader r(bytes);
  ContainerHeader h;
  EXPECT_FALSE(Decode(r, h));
}

}  // namespace
}  // namespace lumacord::ptp
