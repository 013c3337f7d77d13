// Reads a byte stream as one side of a PTP/IP connection reads it: through
// a PacketReader over a socket (the input is written into one end of a
// local socket pair, whose other end the reader reads until end of stream),
// header first, then the payload. A header that PlausibleHeader refuses ends
// the stream, as it ends the connection. Data and End Data payloads (a
// transaction ID, then bulk bytes) are consumed in pieces; every other
// payload is handed to `control`, which decodes it as the side does.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "fuzz/FuzzSupport.h"
#include "transport/ptpip/PacketReader.h"
#include "transport/ptpip/PtpIpPacket.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::fuzz {

// The most one call writes into the socket pair without a reader running.
constexpr size_t kMaxStreamBytes = 64 * 1024;

template <typename T>
void RoundTrip(ptp::ByteReader& payload) {
  T packet;
  if (!ptpip::DecodePayload(payload, packet)) return;
  ptp::ByteWriter writer;
  if (!ptpip::EncodePayload(writer, packet)) return;
  const std::vector<uint8_t> encoded = writer.Take();
  ptp::ByteReader again(encoded);
  T copy;
  FUZZ_CHECK(ptpip::DecodePayload(again, copy));
  FUZZ_CHECK(copy == packet);
}

inline void ReadPtpIpStream(const uint8_t* data, size_t size, size_t capacity,
                            const std::function<void(ptpip::PacketType, ptp::ByteReader&)>& control) {
  int ends[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::send(ends[1], data + written, size - written, 0);
    FUZZ_CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);
  {
    ptpip::Socket socket(ends[0]);
    ptpip::PacketReader reader(socket, capacity);
    const ptpip::Deadline deadline = ptpip::DeadlineAfter(std::chrono::seconds(5));
    size_t consumed = 0;
    for (;;) {
      ptpip::Header header;
      if (reader.ReadHeader(header, deadline) != ptpip::IoStatus::Ok) break;
      if (!ptpip::PlausibleHeader(header)) break;
      const size_t payloadSize = header.length - ptpip::kHeaderSize;
      const auto type = static_cast<ptpip::PacketType>(header.type);
      if (type == ptpip::PacketType::Data || type == ptpip::PacketType::EndData) {
        ptp::ByteReader id;
        if (payloadSize < 4 || reader.ReadPayload(4, id, deadline) != ptpip::IoStatus::Ok) break;
        uint64_t bulk = 0;
        const auto status = reader.ConsumeBulk(payloadSize - 4, [&](const uint8_t* piece, size_t count) {
          FUZZ_CHECK(count > 0);
          bulk += count;
          volatile uint8_t last = piece[count - 1];  // every piece lies in the buffer
          (void)last;
        }, deadline);
        if (status != ptpip::IoStatus::Ok) break;
        FUZZ_CHECK(bulk == payloadSize - 4);
        consumed += header.length;
        continue;
      }
      ptp::ByteReader payload;
      if (reader.ReadPayload(payloadSize, payload, deadline) != ptpip::IoStatus::Ok) break;
      FUZZ_CHECK(payload.Remaining() == payloadSize);
      control(type, payload);
      consumed += header.length;
    }
    FUZZ_CHECK(consumed <= size);
  }
  ::close(ends[1]);
}

// A fuzz input read as one side's stream twice: through the smallest buffer
// the reader takes and through its default one. Returns what
// LLVMFuzzerTestOneInput returns (-1: too long to feed, not kept).
inline int FuzzPtpIpStream(const uint8_t* data, size_t size,
                           const std::function<void(ptpip::PacketType, ptp::ByteReader&)>& control) {
  if (size > kMaxStreamBytes) return -1;
  ExactBytes input(data, size);
  for (size_t capacity : {size_t{0}, size_t{ptpip::PacketReader::kDefaultCapacity}}) {
    ReadPtpIpStream(input.data(), input.size(), capacity, control);
  }
  return 0;
}

}  // namespace lumacord::fuzz
