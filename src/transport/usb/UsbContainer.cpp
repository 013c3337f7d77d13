#include "transport/usb/UsbContainer.h"

#include <algorithm>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::transport::usb {

std::optional<ContainerHeader> DecodeContainerHeader(const uint8_t* bytes, size_t size) {
  ptp::ByteReader reader(bytes, size);
  ContainerHeader header;
  reader.ReadU32(header.length);
  reader.ReadU16(header.type);
  reader.ReadU16(header.code);
  reader.ReadU32(header.transactionId);
  if (!reader.Ok()) return std::nullopt;
  return header;
}

std::optional<std::vector<uint8_t>> EncodeParameterContainer(const ParameterContainer& container) {
  if (container.params.size() > kMaxContainerParams) return std::nullopt;
  ptp::ByteWriter writer;
  writer.WriteU32(static_cast<uint32_t>(kContainerHeaderSize + 4 * container.params.size()));
  writer.WriteU16(static_cast<uint16_t>(container.type));
  writer.WriteU16(container.code);
  writer.WriteU32(container.transactionId);
  for (uint32_t param : container.params) writer.WriteU32(param);
  return writer.Take();
}

std::optional<ParameterContainer> DecodeParameterContainer(const uint8_t* bytes, size_t size) {
  std::optional<ContainerHeader> header = DecodeContainerHeader(bytes, size);
  if (!header || header->length < kContainerHeaderSize || header->length > size) return std::nullopt;
  if ((header->length - kContainerHeaderSize) % 4 != 0) return std::nullopt;
  if (header->type != static_cast<uint16_t>(ContainerType::Command) &&
      header->type != static_cast<uint16_t>(ContainerType::Response) &&
      header->type != static_cast<uint16_t>(ContainerType::Event)) {
    return std::nullopt;
  }
  ParameterContainer container;
  container.type = static_cast<ContainerType>(header->type);
  container.code = header->code;
  container.transactionId = header->transactionId;
  const size_t count = std::min<size_t>((header->length - kContainerHeaderSize) / 4, kMaxContainerParams);
  ptp::ByteReader reader(bytes + kContainerHeaderSize, count * 4);
  container.params.resize(count);
  for (uint32_t& param : container.params) reader.ReadU32(param);
  if (!reader.Ok()) return std::nullopt;
  return container;
}

std::optional<std::array<uint8_t, kContainerHeaderSize>> EncodeDataHeader(uint16_t code, uint32_t transactionId,
                                                                          uint64_t payloadSize) {
  if (payloadSize > kMaxDataPayload) return std::nullopt;
  ptp::ByteWriter writer = ptp::ByteWriter::WithCapacity(kContainerHeaderSize);
  writer.WriteU32(static_cast<uint32_t>(payloadSize + kContainerHeaderSize));
  writer.WriteU16(static_cast<uint16_t>(ContainerType::Data));
  writer.WriteU16(code);
  writer.WriteU32(transactionId);
  std::array<uint8_t, kContainerHeaderSize> header{};
  std::copy(writer.Bytes().begin(), writer.Bytes().end(), header.begin());
  return header;
}

}  // namespace lumacord::transport::usb
