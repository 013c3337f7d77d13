// A hostile PTP/IP peer: a relay between the library's initiator and the
// simulator's PTP/IP server that passes everything on until it is armed,
// and then spoils a transaction packet the server sends on the command
// connection (an Operation Response, Start Data, Data or End Data), after
// letting a given number of them pass:
//   Garbage         sends bytes that are no PTP/IP packet instead;
//   CloseMidPacket  sends the first half of the packet, then closes both
//                   directions of the connection;
//   Stall           sends nothing more on that connection (it stays open)
//                   until the relay is disarmed or stopped;
//   Probe           holds the packet back and sends a Probe Request instead
//                   every kChatterPace, until disarmed (then the packet goes on);
//   StaleAnswer     the same with an Operation Response to the transaction
//                   before the packet's;
//   Trickle         sends the packet a byte every kChatterPace.
// Each arming spoils one packet.
//
// Threads: one accepting thread and two relaying threads per connection;
// Arm, Disarm and Fired may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/ptpip/Socket.h"

namespace lumacord::test {

class HostilePeer {
 public:
  enum class Mode { Pass, Garbage, CloseMidPacket, Stall, Probe, StaleAnswer, Trickle };
  static constexpr std::chrono::milliseconds kChatterPace{200};

  // Relays to the server at 127.0.0.1:serverPort.
  explicit HostilePeer(uint16_t serverPort);
  ~HostilePeer();  // Stop()s
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  uint16_t Port() const { return m_port; }
  void Arm(Mode mode, int skip = 0);
  // Back to passing everything on; a stalled connection goes on.
  void Disarm();
  // How many packets were spoiled so far, and the type of the last one.
  int Fired() const { return m_fired.load(); }
  uint32_t LastSpoiledType() const { return m_lastType.load(); }
  // Closes every connection and waits for every thread.
  void Stop();

 private:
  struct Pair;
  void Accept();
  void ClientToServer(const std::shared_ptr<Pair>& pair);
  void ServerToClient(const std::shared_ptr<Pair>& pair);
  // The mode to apply to a packet of this type now (resets an armed mode).
  Mode Take(uint32_t type, const Pair& pair);
  // Sends `chatter` every kChatterPace until disarmed or stopped (true) or
  // the client stops taking it (false).
  bool Chatter(const std::shared_ptr<Pair>& pair, const std::function<std::vector<uint8_t>()>& chatter);

  const uint16_t m_serverPort;
  ptpip::Socket m_listener;
  uint16_t m_port = 0;
  std::atomic<int> m_fired{0};
  std::atomic<uint32_t> m_lastType{0};
  std::mutex m_lock;  // guards everything below
  std::condition_variable m_changed;
  Mode m_mode = Mode::Pass;
  int m_skip = 0;
  bool m_stalling = false;
  bool m_stopping = false;
  std::list<std::shared_ptr<Pair>> m_pairs;
  std::list<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace lumacord::test
