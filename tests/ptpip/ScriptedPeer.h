// A PTP/IP responder whose every packet the test writes. It listens on a
// free loopback port, takes an initiator's command and event connections
// with their Init exchanges, and then reads and writes raw packets as the
// test says, so that tests can play any peer, a broken one included.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptpip/Initiator.h"
#include "transport/ptpip/PacketReader.h"
#include "transport/ptpip/PtpIpPacket.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::ptpip::testing {

struct RawPacket {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;  // the whole packet
  ptp::ByteReader Reader() const { return ptp::ByteReader(bytes); }
  // Decodes the whole packet as T; fails the test when it is not one.
  template <typename T>
  T As() const {
    ptp::ByteReader reader = Reader();
    T value{};
    EXPECT_TRUE(Decode(reader, value)) << "not a " << PacketTypeName(static_cast<uint32_t>(T::kType)) << ": a "
                                       << PacketTypeName(type);
    return value;
  }
};

class ScriptedPeer {
 public:
  ScriptedPeer();
  uint16_t Port() const { return port_; }

  // Accepts the command connection and answers its Init Command Request
  // (with Init Fail when `refuse` is set), then, unless refused, the event
  // connection and its request. Runs while the initiator connects.
  bool AcceptSession(std::optional<uint32_t> refuse = std::nullopt);
  InitCommandRequest commandRequest;
  InitEventRequest eventRequest;

  // The next packet on a connection; nullopt when none came in time.
  std::optional<RawPacket> Read(Channel channel, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the initiator closed the connection (end of stream) in time.
  bool SeesEnd(Channel channel, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void Write(Channel channel, const std::vector<uint8_t>& bytes);
  template <typename T>
  void Send(Channel channel, const T& packet) {
    Write(channel, EncodePacket(packet));
  }
  void Close();

 private:
  Socket& SocketOf(Channel c) { return c == Channel::Command ? command_ : event_; }
  PacketReader& ReaderOf(Channel c) { return c == Channel::Command ? *commandReader_ : *eventReader_; }

  Socket listener_;
  uint16_t port_ = 0;
  Socket command_, event_;
  std::unique_ptr<PacketReader> commandReader_, eventReader_;
};

// Options for an initiator under test: the host's fixed identity and time
// limits that let failing cases end quickly without a loaded machine
// tripping the others.
InitiatorOptions TestOptions();

}  // namespace lumacord::ptpip::testing
