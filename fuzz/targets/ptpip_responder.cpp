// What a PTP/IP initiator sends to the simulator's responder: Init Command
// Request, Init Event Request, Operation Request, Start Data, Data, End
// Data, Cancel and the probes, read through the responder's packet reader
// and decoded as the responder does.
#include "fuzz/PtpIpStream.h"

using namespace lumacord;
using ptpip::PacketType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzPtpIpStream(data, size, [](PacketType type, ptp::ByteReader& payload) {
    switch (type) {
      case PacketType::InitCommandRequest: fuzz::RoundTrip<ptpip::InitCommandRequest>(payload); break;
      case PacketType::InitEventRequest: fuzz::RoundTrip<ptpip::InitEventRequest>(payload); break;
      case PacketType::OperationRequest: fuzz::RoundTrip<ptpip::OperationRequest>(payload); break;
      case PacketType::StartData: fuzz::RoundTrip<ptpip::StartData>(payload); break;
      case PacketType::Cancel: fuzz::RoundTrip<ptpip::Cancel>(payload); break;
      case PacketType::ProbeRequest: fuzz::RoundTrip<ptpip::ProbeRequest>(payload); break;
      case PacketType::ProbeResponse: fuzz::RoundTrip<ptpip::ProbeResponse>(payload); break;
      default: break;  // not one the responder decodes
    }
  });
}
