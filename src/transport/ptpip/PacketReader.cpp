/*
 * Turns a socket's byte stream into headers, payload views and bulk pieces. Unread bytes lie in
 * buffer_ from begin_ up to end_: Ensure adds to that range, and the read methods move begin_ past
 * what they hand out. After each header the caller must take exactly that packet's payload, or the
 * next header is read from the wrong byte.
 */
#include "transport/ptpip/PacketReader.h"

#include <algorithm>
#include <cstring>

namespace lumacord::ptpip {

// The floor is 8 + 16 + 1024 + 4 = 1052 bytes, enough for the longest control payload (Init
// Command Ack, 1048), so even a tiny capacity cannot make ReadPayload refuse one.
PacketReader::PacketReader(Socket& socket, size_t capacity)
    : socket_(socket), buffer_(std::max<size_t>(capacity, MaxPacketLength(1))) {}

IoStatus PacketReader::Ensure(size_t count, Deadline deadline, size_t more) {
  if (count > buffer_.size()) return IoStatus::Failed;
  const size_t limit = buffer_.size() - count;
  // Computes min(more + readAhead_, limit) without forming a sum that could wrap, as kUnlimited
  // plus anything would.
  const size_t beyond = more >= limit || readAhead_ >= limit - more ? limit : more + readAhead_;
  const size_t wanted = count + beyond;
  while (end_ - begin_ < count) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (buffer_.size() - begin_ < count) {
      // Unread bytes move to the front only when count cannot fit behind begin_. This overwrites
      // what earlier readers point at. Afterwards end_ is below the buffer's size, so room is at
      // least 1.
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const size_t room = std::min(buffer_.size() - end_, wanted - (end_ - begin_));
    size_t received = 0;
    const IoStatus status = socket_.ReceiveSome(buffer_.data() + end_, room, received, deadline);
    // Bytes received before a failure stay unread in the buffer, so a header or payload cut short
    // by a timeout can be asked for again.
    if (status != IoStatus::Ok) return status;
    end_ += received;
  }
  return IoStatus::Ok;
}

IoStatus PacketReader::ReadHeader(Header& out, Deadline deadline) {
  if (IoStatus status = Ensure(kHeaderSize, deadline); status != IoStatus::Ok) return status;
  ptp::ByteReader reader(buffer_.data() + begin_, kHeaderSize);
  // Cannot run short: Ensure has made all 8 bytes available.
  Decode(reader, out);
  begin_ += kHeaderSize;
  return IoStatus::Ok;
}

IoStatus PacketReader::ReadPayload(size_t size, ptp::ByteReader& out, Deadline deadline) {
  if (IoStatus status = Ensure(size, deadline); status != IoStatus::Ok) return status;
  out = ptp::ByteReader(buffer_.data() + begin_, size);
  begin_ += size;
  return IoStatus::Ok;
}

IoStatus PacketReader::ConsumeBulk(uint64_t size, const std::function<void(const uint8_t*, size_t)>& consume,
                                   Deadline deadline) {
  return ConsumeBulkInPlace(
      size, consume, [](size_t) -> uint8_t* { return nullptr; }, [](size_t) {}, [deadline] { return deadline; });
}

IoStatus PacketReader::ConsumeBulkInPlace(uint64_t size, const std::function<void(const uint8_t*, size_t)>& consume,
                                          const std::function<uint8_t*(size_t)>& room,
                                          const std::function<void(size_t)>& placed,
                                          const std::function<Deadline()>& deadline) {
  // Room is asked for in windows, so that memory follows the bytes that
  // arrive rather than what a packet announces.
  constexpr size_t kWindow = 4u << 20;
  while (size > 0) {
    const Deadline due = deadline();
    // Checked even when bytes are already buffered, so a steady stream cannot outlast the
    // deadline.
    if (SteadyClock::now() >= due) return IoStatus::TimedOut;
    // Buffered bytes come earlier in the stream, so they must reach consume before anything is
    // received into the caller's memory.
    if (begin_ == end_) {
      const size_t window = static_cast<size_t>(std::min<uint64_t>(size, kWindow));
      if (uint8_t* at = room(window)) {
        size_t received = 0;
        const IoStatus status = socket_.ReceiveSome(at, window, received, due);
        if (status != IoStatus::Ok) return status;
        size -= received;
        placed(received);
        continue;
      }
    }
    // The bytes pass through the buffer: a receive may take what the packet
    // has left (and the read-ahead past it).
    const size_t rest = static_cast<size_t>(std::min<uint64_t>(size, buffer_.size()));
    // One byte is enough to go on; rest is at least 1 here, so rest - 1 cannot wrap.
    if (IoStatus status = Ensure(1, due, rest - 1); status != IoStatus::Ok) return status;
    // Capped at size, because the buffer may also hold the start of the next packet.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, end_ - begin_));
    const uint8_t* at = buffer_.data() + begin_;
    begin_ += piece;
    size -= piece;
    consume(at, piece);
  }
  return IoStatus::Ok;
}

bool PlausibleHeader(const Header& header) {
  // An unknown type has a maximum of 0, so it fails whatever its length.
  return header.length >= kHeaderSize && header.length <= MaxPacketLength(header.type);
}

}  // namespace lumacord::ptpip
