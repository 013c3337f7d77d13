/*
 * Turns datasets into bytes and back by listing their fields in wire order. The single reads and
 * writes go unchecked because a reader or writer stays failed after its first failure, so the
 * closing Ok() answers for the whole series. The order and width of the calls are the layout: a
 * Decode and its Encode must change together, or every later field shifts.
 */
#include "transport/ptp/Datasets.h"

#include "transport/ptp/PtpArray.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::ptp {

// Strings and arrays vary in length, so a field behind the first string has no fixed offset and is
// reached only by reading everything before it.
bool Decode(ByteReader& r, DeviceInfo& out) {
  r.ReadU16(out.standardVersion);
  r.ReadU32(out.vendorExtensionId);
  r.ReadU16(out.vendorExtensionVersion);
  ReadPtpString(r, out.vendorExtensionDesc);
  r.ReadU16(out.functionalMode);
  ReadArray(r, out.operationsSupported);
  ReadArray(r, out.eventsSupported);
  ReadArray(r, out.devicePropertiesSupported);
  ReadArray(r, out.captureFormats);
  ReadArray(r, out.imageFormats);
  ReadPtpString(r, out.manufacturer);
  ReadPtpString(r, out.model);
  ReadPtpString(r, out.deviceVersion);
  ReadPtpString(r, out.serialNumber);
  return r.Ok();
}

bool Encode(ByteWriter& w, const DeviceInfo& v) {
  w.WriteU16(v.standardVersion);
  w.WriteU32(v.vendorExtensionId);
  w.WriteU16(v.vendorExtensionVersion);
  WritePtpString(w, v.vendorExtensionDesc);
  w.WriteU16(v.functionalMode);
  WriteArray(w, v.operationsSupported);
  WriteArray(w, v.eventsSupported);
  WriteArray(w, v.devicePropertiesSupported);
  WriteArray(w, v.captureFormats);
  WriteArray(w, v.imageFormats);
  WritePtpString(w, v.manufacturer);
  WritePtpString(w, v.model);
  WritePtpString(w, v.deviceVersion);
  WritePtpString(w, v.serialNumber);
  return w.Ok();
}

// StorageIds and ObjectHandles both pass 32-bit lists to the same helper, so the bytes do not tell
// which one they hold; the caller's choice of type does.
bool Decode(ByteReader& r, StorageIds& out) { return ReadArray(r, out.ids) && r.Ok(); }
bool Encode(ByteWriter& w, const StorageIds& v) { return WriteArray(w, v.ids); }
bool Decode(ByteReader& r, ObjectHandles& out) { return ReadArray(r, out.handles) && r.Ok(); }
bool Encode(ByteWriter& w, const ObjectHandles& v) { return WriteArray(w, v.handles); }

// The numbers are packed without padding: maxCapacity starts at byte 6 and the first string at
// byte 26. The struct in memory is aligned differently, so it cannot be copied as a block.
bool Decode(ByteReader& r, StorageInfo& out) {
  r.ReadU16(out.storageType);
  r.ReadU16(out.filesystemType);
  r.ReadU16(out.accessCapability);
  r.ReadU64(out.maxCapacity);
  r.ReadU64(out.freeSpaceInBytes);
  r.ReadU32(out.freeSpaceInImages);
  ReadPtpString(r, out.storageDescription);
  ReadPtpString(r, out.volumeLabel);
  return r.Ok();
}

bool Encode(ByteWriter& w, const StorageInfo& v) {
  w.WriteU16(v.storageType);
  w.WriteU16(v.filesystemType);
  w.WriteU16(v.accessCapability);
  w.WriteU64(v.maxCapacity);
  w.WriteU64(v.freeSpaceInBytes);
  w.WriteU32(v.freeSpaceInImages);
  WritePtpString(w, v.storageDescription);
  WritePtpString(w, v.volumeLabel);
  return w.Ok();
}

// The numeric fields take 52 bytes in all, so filename starts at byte 52 of the dataset.
bool Decode(ByteReader& r, ObjectInfo& out) {
  r.ReadU32(out.storageId);
  r.ReadU16(out.objectFormat);
  r.ReadU16(out.protectionStatus);
  r.ReadU32(out.objectCompressedSize);
  r.ReadU16(out.thumbFormat);
  r.ReadU32(out.thumbCompressedSize);
  r.ReadU32(out.thumbPixWidth);
  r.ReadU32(out.thumbPixHeight);
  r.ReadU32(out.imagePixWidth);
  r.ReadU32(out.imagePixHeight);
  r.ReadU32(out.imageBitDepth);
  r.ReadU32(out.parentObject);
  r.ReadU16(out.associationType);
  r.ReadU32(out.associationDesc);
  r.ReadU32(out.sequenceNumber);
  ReadPtpString(r, out.filename);
  ReadPtpString(r, out.captureDate);
  ReadPtpString(r, out.modificationDate);
  ReadPtpString(r, out.keywords);
  return r.Ok();
}

bool Encode(ByteWriter& w, const ObjectInfo& v) {
  w.WriteU32(v.storageId);
  w.WriteU16(v.objectFormat);
  w.WriteU16(v.protectionStatus);
  w.WriteU32(v.objectCompressedSize);
  w.WriteU16(v.thumbFormat);
  w.WriteU32(v.thumbCompressedSize);
  w.WriteU32(v.thumbPixWidth);
  w.WriteU32(v.thumbPixHeight);
  w.WriteU32(v.imagePixWidth);
  w.WriteU32(v.imagePixHeight);
  w.WriteU32(v.imageBitDepth);
  w.WriteU32(v.parentObject);
  w.WriteU16(v.associationType);
  w.WriteU32(v.associationDesc);
  w.WriteU32(v.sequenceNumber);
  WritePtpString(w, v.filename);
  WritePtpString(w, v.captureDate);
  WritePtpString(w, v.modificationDate);
  WritePtpString(w, v.keywords);
  return w.Ok();
}

bool Decode(ByteReader& r, ContainerHeader& out) {
  r.ReadU32(out.length);
  r.ReadU16(out.type);
  r.ReadU16(out.code);
  r.ReadU32(out.transactionId);
  // The length counts the header itself, so 12 means no payload and 11 contradicts itself.
  // Refusing it here lets a caller subtract kSize from a decoded length without wrapping.
  if (r.Ok() && out.length < ContainerHeader::kSize) r.Fail();
  return r.Ok();
}

// The length is written as given, so the caller sets it first, header included: 20 payload bytes
// need 32.
bool Encode(ByteWriter& w, const ContainerHeader& v) {
  w.WriteU32(v.length);
  w.WriteU16(v.type);
  w.WriteU16(v.code);
  w.WriteU32(v.transactionId);
  return w.Ok();
}

}  // namespace lumacord::ptp
