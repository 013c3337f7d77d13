#include "ScriptedPeer.h"

#include <gtest/gtest.h>

namespace lumacord::ptpip::testing {

ScriptedPeer::ScriptedPeer() {
  std::string error;
  EXPECT_TRUE(ListenTcp("127.0.0.1", 0, listener_, port_, &error)) << error;
}

bool ScriptedPeer::AcceptSession(std::optional<uint32_t> refuse) {
  const Deadline deadline = DeadlineAfter(std::chrono::seconds(10));
  if (AcceptTcp(listener_, command_, deadline) != IoStatus::Ok) return false;
  commandReader_ = std::make_unique<PacketReader>(command_);
  std::optional<RawPacket> request = Read(Channel::Command);
  if (!request || request->type != static_cast<uint32_t>(PacketType::InitCommandRequest)) return false;
  commandRequest = request->As<InitCommandRequest>();
  if (refuse) {
    Send(Channel::Command, InitFail{*refuse});
    return true;
  }
  Send(Channel::Command, InitCommandAck{1, Guid{}, "scripted", kProtocolVersion});
  if (AcceptTcp(listener_, event_, deadline) != IoStatus::Ok) return false;
  eventReader_ = std::make_unique<PacketReader>(event_);
  std::optional<RawPacket> eventInit = Read(Channel::Event);
  if (!eventInit || eventInit->type != static_cast<uint32_t>(PacketType::InitEventRequest)) return false;
  eventRequest = eventInit->As<InitEventRequest>();
  Send(Channel::Event, InitEventAck{});
  return true;
}

std::optional<RawPacket> ScriptedPeer::Read(Channel channel, std::chrono::milliseconds limit) {
  const Deadline deadline = DeadlineAfter(limit);
  Header header;
  if (ReaderOf(channel).ReadHeader(header, deadline) != IoStatus::Ok || header.length < kHeaderSize) {
    return std::nullopt;
  }
  RawPacket packet;
  packet.type = header.type;
  ptp::ByteWriter writer;
  Encode(writer, header);
  packet.bytes = writer.Take();
  const IoStatus status = ReaderOf(channel).ConsumeBulk(
      header.length - kHeaderSize,
      [&](const uint8_t* data, size_t size) { packet.bytes.insert(packet.bytes.end(), data, data + size); }, deadline);
  if (status != IoStatus::Ok) return std::nullopt;
  return packet;
}

bool ScriptedPeer::SeesEnd(Channel channel, std::chrono::milliseconds limit) {
  const Deadline deadline = DeadlineAfter(limit);
  Header header;
  for (;;) {
    const IoStatus status = ReaderOf(channel).ReadHeader(header, deadline);
    if (status == IoStatus::Closed) return true;
    if (status != IoStatus::Ok) return false;
    ReaderOf(channel).ConsumeBulk(header.length >= kHeaderSize ? header.length - kHeaderSize : 0,
                                  [](const uint8_t*, size_t) {}, deadline);
  }
}

void ScriptedPeer::Write(Channel channel, const std::vector<uint8_t>& bytes) {
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(IoStatus::Ok, SocketOf(channel).SendAll(bytes.data(), bytes.size(), DeadlineAfter(std::chrono::seconds(10))));
}

void ScriptedPeer::Close() {
  command_.Shutdown();
  event_.Shutdown();
}

InitiatorOptions TestOptions() {
  InitiatorOptions options;
  options.guid = *Guid::FromHex("00112233445566778899aabbccddeeff");
  options.friendlyName = "test host";
  options.connectTimeout = std::chrono::seconds(10);
  options.stallLimit = std::chrono::seconds(10);
  options.probeAfterSilence = std::chrono::minutes(10);  // no probes unless a test wants them
  options.probeTimeout = std::chrono::seconds(10);
  return options;
}

}  // namespace lumacord::ptpip::testing
