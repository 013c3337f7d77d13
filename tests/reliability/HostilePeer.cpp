#include "HostilePeer.h"

#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptpip/PtpIpPacket.h"

namespace lumacord::test {

using ptpip::IoStatus;
using ptpip::PacketType;

struct HostilePeer::Pair {
  ptpip::Socket client;
  ptpip::Socket server;
  std::atomic<bool> command{false};  // the command connection (its first packet an Init Command Request)
  void Close() {
    client.Shutdown();
    server.Shutdown();
  }
};

namespace {

// Reads exactly `size` bytes; false at the end of the stream or an error.
bool ReadExactly(ptpip::Socket& socket, uint8_t* into, size_t size) {
  while (size > 0) {
    size_t received = 0;
    if (socket.ReceiveSome(into, size, received, ptpip::kNoDeadline) != IoStatus::Ok) return false;
    into += received;
    size -= received;
  }
  return true;
}

bool Send(ptpip::Socket& socket, const uint8_t* data, size_t size) {
  return size == 0 || socket.SendAll(data, size, ptpip::kNoDeadline) == IoStatus::Ok;
}

bool IsTransactionPacket(uint32_t type) {
  switch (static_cast<PacketType>(type)) {
    case PacketType::OperationResponse:
    case PacketType::StartData:
    case PacketType::Data:
    case PacketType::EndData: return true;
    default: return false;
  }
}

}  // namespace

HostilePeer::HostilePeer(uint16_t serverPort) : m_serverPort(serverPort) {
  std::string error;
  if (ptpip::ListenTcp("127.0.0.1", 0, m_listener, m_port, &error)) m_acceptor = std::thread([this] { Accept(); });
}

HostilePeer::~HostilePeer() { Stop(); }

void HostilePeer::Arm(Mode mode, int skip) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mode = mode;
  m_skip = skip;
}

void HostilePeer::Disarm() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_mode = Mode::Pass;
    m_stalling = false;
  }
  m_changed.notify_all();
}

void HostilePeer::Stop() {
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_stopping = true;
    for (const auto& pair : m_pairs) pair->Close();
  }
  m_changed.notify_all();
  m_listener.Shutdown();
  if (m_acceptor.joinable()) m_acceptor.join();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads) t.join();
}

void HostilePeer::Accept() {
  for (;;) {
    auto pair = std::make_shared<Pair>();
    if (ptpip::AcceptTcp(m_listener, pair->client, ptpip::kNoDeadline) != IoStatus::Ok) return;
    if (ptpip::ConnectTcp("127.0.0.1", m_serverPort, std::chrono::seconds(5), pair->server) != IoStatus::Ok) continue;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_pairs.push_back(pair);
    m_threads.emplace_back([this, pair] { ClientToServer(pair); });
    m_threads.emplace_back([this, pair] { ServerToClient(pair); });
  }
}

void HostilePeer::ClientToServer(const std::shared_ptr<Pair>& pair) {
  std::vector<uint8_t> buffer(64 * 1024);
  bool first = true;
  for (;;) {
    size_t received = 0;
    if (pair->client.ReceiveSome(buffer.data(), buffer.size(), received, ptpip::kNoDeadline) != IoStatus::Ok) break;
    if (first && received >= ptpip::kHeaderSize) {
      uint32_t type;
      std::memcpy(&type, buffer.data() + 4, sizeof type);
      pair->command = type == static_cast<uint32_t>(PacketType::InitCommandRequest);
    }
    first = false;
    if (!Send(pair->server, buffer.data(), received)) break;
  }
  pair->Close();
}

HostilePeer::Mode HostilePeer::Take(uint32_t type, const Pair& pair) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_mode == Mode::Pass || !pair.command || !IsTransactionPacket(type)) return Mode::Pass;
  if (m_skip > 0) {
    --m_skip;
    return Mode::Pass;
  }
  const Mode mode = m_mode;
  m_mode = Mode::Pass;
  if (mode != Mode::Garbage && mode != Mode::CloseMidPacket) m_stalling = true;
  m_lastType = type;
  ++m_fired;
  return mode;
}

bool HostilePeer::Chatter(const std::shared_ptr<Pair>& pair, const std::function<std::vector<uint8_t>()>& next) {
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_stalling && !m_stopping) {
    lock.unlock();
    const std::vector<uint8_t> bytes = next();
    if (bytes.empty()) return true;
    if (!Send(pair->client, bytes.data(), bytes.size())) return false;
    lock.lock();
    m_changed.wait_for(lock, kChatterPace, [&] { return !m_stalling || m_stopping; });
  }
  return !m_stopping;
}

void HostilePeer::ServerToClient(const std::shared_ptr<Pair>& pair) {
  std::vector<uint8_t> packet;
  for (;;) {
    uint8_t header[ptpip::kHeaderSize];
    if (!ReadExactly(pair->server, header, sizeof header)) break;
    ptp::ByteReader reader(header, sizeof header);
    ptpip::Header h;
    ptpip::Decode(reader, h);
    if (h.length < ptpip::kHeaderSize) break;
    packet.assign(header, header + sizeof header);
    packet.resize(h.length);
    if (!ReadExactly(pair->server, packet.data() + sizeof header, h.length - sizeof header)) break;
    const Mode mode = Take(h.type, *pair);
    if (mode == Mode::Garbage) {
      std::vector<uint8_t> garbage(64);
      for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
      if (!Send(pair->client, garbage.data(), garbage.size())) break;
      continue;
    }
    if (mode == Mode::CloseMidPacket) {
      Send(pair->client, packet.data(), packet.size() / 2);
      break;
    }
    if (mode == Mode::Stall) {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return !m_stalling || m_stopping; });
      if (m_stopping) break;
    }
    // What goes instead of the packet, for a while; then (the rest of) the packet.
    size_t from = 0;
    std::function<std::vector<uint8_t>()> chatter;
    if (mode == Mode::Probe) chatter = [] { return ptpip::EncodePacket(ptpip::ProbeRequest{}); };
    if (mode == Mode::StaleAnswer) {
      // The transaction ID follows the response code in a response, the header in the other packets.
      ptp::ByteReader fields(packet.data() + sizeof header, packet.size() - sizeof header);
      uint32_t id = 0;
      if (h.type == static_cast<uint32_t>(PacketType::OperationResponse)) fields.Skip(2);
      fields.ReadU32(id);
      chatter = [id] { return ptpip::EncodePacket(ptpip::OperationResponse{0x2001, id - 1, {}}); };
    }
    if (mode == Mode::Trickle) {
      chatter = [&] { return from < packet.size() ? std::vector<uint8_t>{packet[from++]} : std::vector<uint8_t>{}; };
    }
    if (chatter && !Chatter(pair, chatter)) break;
    if (!Send(pair->client, packet.data() + from, packet.size() - from)) break;
  }
  pair->Close();
}

}  // namespace lumacord::test
