// What a PTP/IP responder sends to the initiator, on its command and event
// connections: Init Command Ack, Init Event Ack, Init Fail, Operation
// Response, Start Data, Data, End Data, Cancel, Event and the probes, read
// through the initiator's packet reader and decoded as the initiator does.
#include "fuzz/PtpIpStream.h"

using namespace lumacord;
using ptpip::PacketType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzPtpIpStream(data, size, [](PacketType type, ptp::ByteReader& payload) {
    switch (type) {
      case PacketType::InitCommandAck: fuzz::RoundTrip<ptpip::InitCommandAck>(payload); break;
      case PacketType::InitEventAck: fuzz::RoundTrip<ptpip::InitEventAck>(payload); break;
      case PacketType::InitFail: fuzz::RoundTrip<ptpip::InitFail>(payload); break;
      case PacketType::OperationResponse: fuzz::RoundTrip<ptpip::OperationResponse>(payload); break;
      case PacketType::Event: fuzz::RoundTrip<ptpip::EventPacket>(payload); break;
      case PacketType::StartData: fuzz::RoundTrip<ptpip::StartData>(payload); break;
      case PacketType::Cancel: fuzz::RoundTrip<ptpip::Cancel>(payload); break;
      case PacketType::ProbeRequest: fuzz::RoundTrip<ptpip::ProbeRequest>(payload); break;
      case PacketType::ProbeResponse: fuzz::RoundTrip<ptpip::ProbeResponse>(payload); break;
      default: break;  // not one the initiator decodes
    }
  });
}
