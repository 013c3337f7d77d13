// Reads PTP/IP packets from a socket through one buffer of its own.
//
// Each receive takes as many bytes as the socket has (up to the buffer's
// size), so that a run of small packets costs one call; headers and control
// payloads are then decoded in place, and bulk payloads (Data, End Data) are
// handed to a consumer in pieces straight from the buffer, so their bytes
// are copied only by the kernel into it and by the consumer out of it — or
// received by the kernel straight into the consumer's memory, when it
// offers some (ConsumeBulkInPlace).
//
// Not thread-safe: one reader per socket, used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptpip/PtpIpPacket.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::ptpip {

class PacketReader {
 public:
  static constexpr size_t kDefaultCapacity = 256 * 1024;
  explicit PacketReader(Socket& socket, size_t capacity = kDefaultCapacity);

  // Reads the next packet's header. The caller checks it (PlausibleHeader)
  // before it reads the payload.
  IoStatus ReadHeader(Header& out, Deadline deadline);
  // Reads a payload of `size` bytes (at most the buffer's size) and gives a
  // reader over it, valid until the next call.
  IoStatus ReadPayload(size_t size, ptp::ByteReader& out, Deadline deadline);
  // Passes the next `size` bytes to `consume` in one or more pieces (each
  // valid only during its call).
  IoStatus ConsumeBulk(uint64_t size, const std::function<void(const uint8_t*, size_t)>& consume,
                       Deadline deadline);
  // Like ConsumeBulk, except that the bytes not yet in the buffer are
  // received straight into memory that `room` offers: room(n) gives space
  // for up to n bytes (NULL: none, the bytes then pass through the buffer
  // to `consume`), and placed(k) reports the k bytes that arrived there.
  // The deadline is asked for again before each receive (it may move as the
  // bytes arrive); once it has passed the call ends TimedOut, also when
  // more bytes are ready.
  IoStatus ConsumeBulkInPlace(uint64_t size, const std::function<void(const uint8_t*, size_t)>& consume,
                              const std::function<uint8_t*(size_t)>& room, const std::function<void(size_t)>& placed,
                              const std::function<Deadline()>& deadline);
  // True when bytes of a next packet are already in the buffer.
  bool Buffered() const { return end_ > begin_; }

  // How far a receive may read past the bytes a call needs: as far as the
  // buffer goes (kUnlimited, the default: a run of small packets costs one
  // receive), or `bytes`, for a peer whose next packets are large Data
  // packets, so that their payloads stay in the socket until
  // ConsumeBulkInPlace receives them straight into the consumer's memory.
  static constexpr size_t kUnlimited = SIZE_MAX;
  void SetReadAhead(size_t bytes) { readAhead_ = bytes; }

 private:
  // Makes at least `count` bytes available contiguously from begin_; a
  // receive asks for at most `count` + `more` + the read-ahead bytes from
  // begin_ (within the buffer).
  IoStatus Ensure(size_t count, Deadline deadline, size_t more = 0);

  Socket& socket_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t readAhead_ = kUnlimited;
};

// Whether a header's length fits its type: at least a header, at most what
// the type may carry (MaxPacketLength).
bool PlausibleHeader(const Header& header);

}  // namespace lumacord::ptpip
