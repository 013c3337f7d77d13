// The ISO 15740 datasets: one plain type per dataset with Decode (returns
// false and never reads past the reader's data), Encode (returns the writer's
// state) and equality. Property values and descriptions are in
// PropertyDatasets.h.
//
// Decode reads one dataset from the reader's current position and leaves the
// reader after it; bytes after the dataset are the caller's business (decode
// from reader.Sub(n) to confine a dataset). On failure the output may be
// partly filled and must not be used. Text is UTF-8 (see PtpString.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PropertyDatasets.h"

namespace lumacord::ptp {

struct DeviceInfo {
  uint16_t standardVersion = 100;
  uint32_t vendorExtensionId = 0;
  uint16_t vendorExtensionVersion = 0;
  std::string vendorExtensionDesc;
  uint16_t functionalMode = 0;
  std::vector<uint16_t> operationsSupported;
  std::vector<uint16_t> eventsSupported;
  std::vector<uint16_t> devicePropertiesSupported;
  std::vector<uint16_t> captureFormats;
  std::vector<uint16_t> imageFormats;
  std::string manufacturer;
  std::string model;
  std::string deviceVersion;
  std::string serialNumber;
  bool operator==(const DeviceInfo&) const = default;
};
bool Decode(ByteReader& reader, DeviceInfo& out);
bool Encode(ByteWriter& writer, const DeviceInfo& value);

// GetStorageIDs: an array of storage IDs.
struct StorageIds {
  std::vector<uint32_t> ids;
  bool operator==(const StorageIds&) const = default;
};
bool Decode(ByteReader& reader, StorageIds& out);
bool Encode(ByteWriter& writer, const StorageIds& value);

// GetObjectHandles: an array of object handles (same wire form).
struct ObjectHandles {
  std::vector<uint32_t> handles;
  bool operator==(const ObjectHandles&) const = default;
};
bool Decode(ByteReader& reader, ObjectHandles& out);
bool Encode(ByteWriter& writer, const ObjectHandles& value);

struct StorageInfo {
  uint16_t storageType = 0;      // 4 = removable RAM
  uint16_t filesystemType = 0;   // 2 = generic hierarchical, 3 = DCF
  uint16_t accessCapability = 0; // 0 = read-write, 1 = read-only, 2 = read-only with deletion
  uint64_t maxCapacity = 0;
  uint64_t freeSpaceInBytes = 0;
  uint32_t freeSpaceInImages = 0;
  std::string storageDescription;
  std::string volumeLabel;
  bool operator==(const StorageInfo&) const = default;
};
bool Decode(ByteReader& reader, StorageInfo& out);
bool Encode(ByteWriter& writer, const StorageInfo& value);

struct ObjectInfo {
  uint32_t storageId = 0;
  uint16_t objectFormat = 0;
  uint16_t protectionStatus = 0;  // 0 = none, 1 = read-only
  uint32_t objectCompressedSize = 0;
  uint16_t thumbFormat = 0;
  uint32_t thumbCompressedSize = 0;
  uint32_t thumbPixWidth = 0;
  uint32_t thumbPixHeight = 0;
  uint32_t imagePixWidth = 0;
  uint32_t imagePixHeight = 0;
  uint32_t imageBitDepth = 0;
  uint32_t parentObject = 0;
  uint16_t associationType = 0;
  uint32_t associationDesc = 0;
  uint32_t sequenceNumber = 0;
  std::string filename;
  std::string captureDate;       // "YYYYMMDDThhmmss"
  std::string modificationDate;
  std::string keywords;
  bool operator==(const ObjectInfo&) const = default;
};
bool Decode(ByteReader& reader, ObjectInfo& out);
bool Encode(ByteWriter& writer, const ObjectInfo& value);

// The 12-byte header of a PTP container (USB bulk and PTP/IP framing):
// total length including the header, container type, code, transaction ID.
struct ContainerHeader {
  enum Type : uint16_t { Command = 1, Data = 2, Response = 3, Event = 4 };
  static constexpr size_t kSize = 12;
  uint32_t length = 0;
  uint16_t type = 0;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  bool operator==(const ContainerHeader&) const = default;
};
bool Decode(ByteReader& reader, ContainerHeader& out);
bool Encode(ByteWriter& writer, const ContainerHeader& value);

// Decodes a whole buffer as one T (trailing bytes allowed).
template <typename T>
std::optional<T> DecodeBytes(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  T value;
  if (!Decode(reader, value)) return std::nullopt;
  return value;
}
template <typename T>
std::optional<T> DecodeBytes(const std::vector<uint8_t>& bytes) {
  return DecodeBytes<T>(bytes.data(), bytes.size());
}
// Encodes one T into a new buffer; empty optional when it cannot be encoded.
template <typename T>
std::optional<std::vector<uint8_t>> EncodeBytes(const T& value) {
  ByteWriter writer;
  if (!Encode(writer, value)) return std::nullopt;
  return writer.Take();
}

}  // namespace lumacord::ptp
