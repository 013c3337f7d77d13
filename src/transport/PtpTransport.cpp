#include "transport/PtpTransport.h"

namespace lumacord::transport {

const char* ToString(TransportStatus status) {
  switch (status) {
    case TransportStatus::Ok:
      return "ok";
    case TransportStatus::Disconnected:
      return "disconnected";
    case TransportStatus::IoError:
      return "I/O error";
    case TransportStatus::ProtocolError:
      return "protocol error";
    case TransportStatus::Refused:
      return "refused";
    case TransportStatus::NotOpen:
      return "not open";
    case TransportStatus::Cancelled:
      return "cancelled";
  }
  return "unknown";
}

}  // namespace lumacord::transport
