#include "sim/server/camsim/CamsimOptions.h"

#include <cctype>
#include <functional>
#include <map>
#include <utility>

#include "sim/ControlCommands.h"
#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::camsim {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool Number(const std::string& text, uint64_t& out, uint64_t most) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    out = std::stoull(text, &used, text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10);
  } catch (...) {
    return false;
  }
  return used == text.size() && out <= most && text[0] != '-';
}

template <typename T>
bool NumberAs(const std::string& text, T& out) {
  uint64_t value = 0;
  if (!Number(text, value, std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(value);
  return true;
}

// A byte count with an optional K, M or G suffix (powers of 1024).
bool Size(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t unit = 1;
  std::string digits = text;
  switch (std::toupper(static_cast<unsigned char>(text.back()))) {
    case 'K': unit = 1ull << 10; break;
    case 'M': unit = 1ull << 20; break;
    case 'G': unit = 1ull << 30; break;
    default: break;
  }
  if (unit != 1) digits.pop_back();
  uint64_t value = 0;
  if (!Number(digits, value, UINT64_MAX / unit)) return false;
  out = value * unit;
  return true;
}

bool Dimensions(const std::string& text, std::pair<uint32_t, uint32_t>& out) {
  const size_t x = text.find_first_of("xX");
  return x != std::string::npos && NumberAs(text.substr(0, x), out.first) && NumberAs(text.substr(x + 1), out.second) &&
         out.first > 0 && out.second > 0;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool CodeList(const std::string& text, std::vector<uint16_t>& out) {
  out.clear();
  if (text.empty()) return true;
  for (const std::string& part : Split(text, ',')) {
    uint16_t code = 0;
    if (!NumberAs(part, code)) return false;
    out.push_back(code);
  }
  return true;
}

// "key=value,flag,..." in order.
Pairs KeyValues(const std::string& text) {
  Pairs pairs;
  if (text.empty()) return pairs;
  for (const std::string& part : Split(text, ',')) {
    const size_t eq = part.find('=');
    pairs.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
  }
  return pairs;
}

// "OP=VALUE[,always]" / "OP[,VALUE]": the operation, the rest, and Always.
bool OpAndRest(const std::string& text, char separator, uint16_t& op, std::string& rest, sim::Repeat& repeat) {
  std::string body = text;
  repeat = sim::Repeat::Once;
  const std::string always = ",always";
  if (body.size() > always.size() && body.compare(body.size() - always.size(), always.size(), always) == 0) {
    repeat = sim::Repeat::Always;
    body.resize(body.size() - always.size());
  }
  const size_t at = body.find(separator);
  rest = at == std::string::npos ? std::string() : body.substr(at + 1);
  return NumberAs(body.substr(0, at), op);
}

bool HexBytes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    else if (c != ' ' && c != ':' && c != '-') return false;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// a.b.c.d as the profile dataset stores it (first byte first on the wire).
bool Ipv4(const std::string& text, uint32_t& out) {
  const std::vector<std::string> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  out = 0;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (parts[i].empty() || parts[i].size() > 3 || !NumberAs(parts[i], b)) return false;
    out |= static_cast<uint32_t>(b) << (8 * i);
  }
  return true;
}

bool Card(const std::string& text, std::pair<int, sim::CardSpec>& out, std::string& error) {
  out = {1, sim::CardSpec{}};
  for (const auto& [key, value] : KeyValues(text)) {
    bool ok = true;
    if (key == "slot") ok = NumberAs(value, out.first) && (out.first == 1 || out.first == 2);
    else if (key == "capacity") ok = Size(value, out.second.capacityBytes);
    else if (key == "free") ok = Size(value, out.second.freeBytes);
    else if (key == "images") ok = NumberAs(value, out.second.freeImages);
    else if (key == "label") out.second.volumeLabel = value;
    else if (key == "description") out.second.description = value;
    else if (key == "readonly") out.second.readOnly = true;
    else if (key == "samples") ok = NumberAs(value, out.second.sampleObjects);
    else if (key == "folder") out.second.pictureFolder = value;
    else ok = false;
    if (!ok) {
      error = "--card: cannot use \"" + key + (value.empty() ? "" : "=" + value) + "\"";
      return false;
    }
  }
  return true;
}

bool Object(const std::string& text, ObjectOption& out, std::string& error) {
  static const std::map<std::string, uint16_t> kKinds = {
      {"jpeg", ptp::fmt::ExifJpeg}, {"tiff", ptp::fmt::Tiff},          {"raw", ptp::fmt::Undefined},
      {"wav", ptp::fmt::Wav},       {"vendor-wav", ptp::fmt::VendorWav}, {"mov", ptp::fmt::QuickTime}};
  out = ObjectOption{};
  for (const auto& [key, value] : KeyValues(text)) {
    bool ok = true;
    if (key == "kind") {
      auto it = kKinds.find(value);
      ok = it != kKinds.end();
      if (ok) out.spec.format = it->second;
    } else if (key == "format") {
      ok = NumberAs(value, out.spec.format);
    } else if (key == "storage") {
      if (value == "memory") out.spec.storageId = sim::kCameraMemoryStorageId;
      else if (value == "1") out.spec.storageId = ptp::kStorageSlot1;
      else if (value == "2") out.spec.storageId = ptp::kStorageSlot2;
      else ok = false;
    } else if (key == "name") {
      out.spec.fileName = value;
    } else if (key == "size") {
      ok = Size(value, out.spec.generatedSize) && out.spec.generatedSize > 0 && out.spec.generatedSize <= UINT32_MAX;
    } else if (key == "width") {
      ok = NumberAs(value, out.spec.imageWidth);
    } else if (key == "height") {
      ok = NumberAs(value, out.spec.imageHeight);
    } else if (key == "protected") {
      out.spec.writeProtected = true;
    } else if (key == "date") {
      out.spec.captureDate = value;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "--object: cannot use \"" + key + (value.empty() ? "" : "=" + value) + "\"";
      return false;
    }
  }
  return true;
}

bool Profile(const std::string& text, std::pair<uint32_t, std::optional<ptp::WsProfile>>& out, std::string& error) {
  const size_t colon = text.find(':');
  if (!NumberAs(text.substr(0, colon), out.first) || out.first >= 64) {
    error = "--profile: the index (0 to 63) comes first, as INDEX:key=value,...";
    return false;
  }
  ptp::WsProfile p;
  p.datasetVersion = 1;
  p.createdDate = p.modifiedDate = "20240101T000000";
  p.profileType = 1;
  p.interfaceCode = 1;
  const Pairs pairs = KeyValues(colon == std::string::npos ? std::string() : text.substr(colon + 1));
  for (const auto& [key, value] : pairs) {
    bool ok = true;
    if (key == "name") p.profileName = value;
    else if (key == "created") p.createdDate = value;
    else if (key == "modified") p.modifiedDate = value;
    else if (key == "type") ok = NumberAs(value, p.profileType);
    else if (key == "mode") ok = NumberAs(value, p.currentMode);
    else if (key == "interface") ok = NumberAs(value, p.interfaceCode);
    else if (key == "ip") ok = Ipv4(value, p.ipAddress);
    else if (key == "mask") ok = NumberAs(value, p.subnetMaskLen);
    else if (key == "gateway") ok = Ipv4(value, p.gatewayIpAddr);
    else if (key == "dns") ok = Ipv4(value, p.dnsIpAddr);
    else if (key == "tcpip") ok = NumberAs(value, p.tcpIpFlag);
    else if (key == "wlan-mode") ok = NumberAs(value, p.wlanMode);
    else if (key == "channel") ok = NumberAs(value, p.wlanChannel);
    else if (key == "spec") ok = NumberAs(value, p.wlanSpec);
    else if (key == "ssid") p.ssid = value;
    else if (key == "auth") ok = NumberAs(value, p.wlanAuthType);
    else if (key == "encryption") ok = NumberAs(value, p.wlanEncryptionMode);
    else if (key == "key") p.encryptionKey = value;
    else if (key == "key-index") ok = NumberAs(value, p.keyIndex);
    else if (key == "ftp-server") p.ftpServerName = value;
    else if (key == "ftp-path") p.ftpServerPath = value;
    else if (key == "ftp-port") ok = NumberAs(value, p.ftpPort);
    else if (key == "ftp-user") p.ftpUserId = value;
    else if (key == "ftp-password") p.ftpPassword = value;
    else if (key == "ftp-flag") ok = NumberAs(value, p.ftpFlag);
    else if (key == "proxy") p.ftpProxyServerName = value;
    else if (key == "proxy-port") ok = NumberAs(value, p.ftpProxyPort);
    else ok = false;
    if (!ok) {
      error = "--profile: cannot use \"" + key + "\"";  // values may be secrets: not repeated
      return false;
    }
  }
  out.second = p;
  return true;
}

bool Listen(const std::string& text, CamsimOptions& out) {
  std::string host = text, port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  out.host = host;
  return port.empty() || NumberAs(port, out.port);
}

// "PROP=VALUE": a property of the table (or a code) and the rest.
bool PropertyAndValue(const std::string& text, uint16_t& property, std::string& value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || !ptp::FindPropertyCode(text.substr(0, eq), property)) return false;
  value = text.substr(eq + 1);
  return true;
}

// "PROP[,STEPS]"
bool Dial(const std::string& text, DialOption& out) {
  const size_t comma = text.find(',');
  if (!ptp::FindPropertyCode(text.substr(0, comma), out.property)) return false;
  out.steps = 1;
  if (comma == std::string::npos) return true;
  std::string steps = text.substr(comma + 1);
  const bool negative = !steps.empty() && steps[0] == '-';
  if (negative) steps.erase(0, 1);
  unsigned magnitude = 0;
  if (!NumberAs(steps, magnitude) || magnitude > 1000) return false;
  out.steps = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
  return true;
}

// "PROP=CODE[,always]"
bool Refusal(const std::string& text, RefusalOption& out) {
  std::string value;
  if (!PropertyAndValue(text, out.property, value)) return false;
  const std::string always = ",always";
  out.repeat = sim::Repeat::Once;
  if (value.size() > always.size() && value.compare(value.size() - always.size(), always.size(), always) == 0) {
    out.repeat = sim::Repeat::Always;
    value.resize(value.size() - always.size());
  }
  return NumberAs(value, out.responseCode);
}

bool Busy(const std::string& text, std::optional<std::pair<int, uint32_t>>& out) {
  const std::vector<std::string> parts = Split(text, ',');
  std::pair<int, uint32_t> value{0, 0};
  if (parts.size() > 2 || !NumberAs(parts[0], value.first) ||
      (parts.size() == 2 && !NumberAs(parts[1], value.second))) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::string CamsimUsage() {
  return R"(usage: lumacord-camsim [options]
Serves one simulated camera as a PTP/IP responder, one initiator at a time,
until SIGINT or SIGTERM. Prints "serving MODEL on HOST:PORT" once listening.

Server:
  --listen HOST[:PORT]      address to listen on (127.0.0.1:15740; port 0: any free port)
  --friendly-name TEXT      the responder's name in its Init Command Ack (the model)
  --guid HEX                the responder's GUID (32 hex digits)
  --verbose                 log every connection, operation and event served
Camera and DeviceInfo:
  --model TEXT              model string ("VARKO P5313"); known models get their presets
  --manufacturer TEXT  --serial-number TEXT  --device-version TEXT
  --standard-version N  --vendor-extension-id N  --vendor-extension-version N
  --vendor-extension-desc TEXT  --functional-mode N
  --operations LIST  --events LIST  --properties LIST  --capture-formats LIST  --image-formats LIST
                            what DeviceInfo lists (codes separated by ','; hex with 0x)
  --slots N                 card slots, 1 or 2
  --wireless | --no-wireless
Cards and objects:
  --card SPEC               a card (repeatable; replaces the model's cards):
                            slot=N,capacity=SIZE,free=SIZE,images=N,label=TEXT,description=TEXT,readonly,samples=N,
                            folder=NAME (the pictures' folder DCIM/NAME, 100VARKO; folder= for none)
  --no-cards                start without cards
  --images N                sample JPEGs on each of the model's cards (2)
  --objects N[,slot=1|2][,protected=M]
                            N more JPEG pictures in the card's folder (repeatable), cheap enough for
                            thousands (they share a few real pictures and 160x120 thumbnails); the
                            first M of them write-protected
  --flat                    the model's cards without DCIM folders: their pictures at the root
  --object SPEC             an extra object (repeatable): kind=jpeg|tiff|raw|wav|vendor-wav|mov or format=CODE,
                            storage=1|2|memory,name=TEXT,size=SIZE (generated content),width=N,height=N,protected,date=TEXT
  --hostile-names           objects with hostile file names on card 1
Capture and live view:
  --capture-kind jpeg|raw+jpeg  --image-size WxH  --object-added-event CODE
  --liveview-size WxH  --liveview-padding BYTES
  --busy-after-capture POLLS[,MS]  --busy-after-liveview POLLS[,MS]
                            readiness polls (and time) the camera stays busy
Faults (OP and CODE are numbers; ",always" repeats the fault):
  --force-response OP=CODE[,always]  --fail-transport OP[,always]  --fail-at SEQUENCE
  --remove-during-data OP[,BYTES]  --override-data OP=HEX[,always]  --append-data OP=BYTES[,always]
  --vanish-after-listing N  the next GetObjectHandles is followed by the deletion of the last N files
                            it listed (their GetObjectInfo answers 0x2009)
                            (a refused thumbnail: --force-response 0x100A=0x2010)
Properties and dials (PROP: a property's name such as ExposureIndex or iso, or its code 0x500F;
VALUE as photographers write it, "ISO 800", "1/250", "f/8", "+0.7 EV", "daylight", or raw, 0x0320):
  --set PROP=VALUE          the property's value at the start (repeatable)
  --refuse-set PROP=CODE[,always]  the next (or every) host's set of PROP is answered CODE
                            (0x2019 busy, 0x201C a value refused ...) and changes nothing
  --dial PROP[,STEPS]       SIGUSR1 turns this dial STEPS notches (1; repeatable), as a person at the
                            camera would, and the camera announces the new value (DevicePropChanged);
                            without --dial SIGUSR1 turns the shutter speed one notch
  --control                 read commands from standard input, one a line, and answer each with a
                            line "lumacord-camsim: PROP = VALUE" (or "... error: ..."):
                            turn PROP [STEPS] | set PROP VALUE | event PROP | get PROP
Wireless:
  --profile INDEX:KEY=VALUE,...  a profile (keys: name created modified type mode interface ip mask gateway
                            dns tcpip wlan-mode channel spec ssid auth encryption key key-index ftp-server
                            ftp-path ftp-port ftp-user ftp-password ftp-flag proxy proxy-port)
  --no-profile INDEX        an empty profile slot
  --wireless-password TEXT  --srf on|off
SIZE takes K, M or G; LIST and SPEC values cannot contain ','.
)";
}

bool ParseCamsimOptions(const std::vector<std::string>& args, CamsimOptions& o, std::string& error) {
  using Handler = std::function<bool(const std::string&)>;
  auto text = [](std::optional<std::string>& field) { return [&field](const std::string& v) { field = v; return true; }; };
  auto number = [](auto& field) {
    return [&field](const std::string& v) {
      typename std::remove_reference_t<decltype(field)>::value_type value{};
      if (!NumberAs(v, value)) return false;
      field = value;
      return true;
    };
  };
  auto codes = [](std::optional<std::vector<uint16_t>>& field) {
    return [&field](const std::string& v) {
      std::vector<uint16_t> list;
      if (!CodeList(v, list)) return false;
      field = std::move(list);
      return true;
    };
  };
  auto fault = [&o](FaultOption::Kind kind) {
    return [&o, kind](const std::string& v) {
      FaultOption f;
      f.kind = kind;
      std::string rest;
      if (kind == FaultOption::Kind::FailAt) return NumberAs(v, f.sequence) && (o.faults.push_back(f), true);
      const char separator = kind == FaultOption::Kind::RemoveDuringData || kind == FaultOption::Kind::FailTransport
                                 ? ','
                                 : '=';
      if (!OpAndRest(v, separator, f.op, rest, f.repeat)) return false;
      switch (kind) {
        case FaultOption::Kind::ForceResponse: if (!NumberAs(rest, f.responseCode)) return false; break;
        case FaultOption::Kind::FailTransport: if (!rest.empty()) return false; break;
        case FaultOption::Kind::RemoveDuringData: if (!rest.empty() && !NumberAs(rest, f.bytes)) return false; break;
        case FaultOption::Kind::OverrideData: if (!HexBytes(rest, f.data)) return false; break;
        case FaultOption::Kind::AppendData: if (!NumberAs(rest, f.bytes)) return false; break;
        case FaultOption::Kind::FailAt: break;
      }
      o.faults.push_back(std::move(f));
      return true;
    };
  };
  const std::map<std::string, Handler> valued = {
      {"--listen", [&](const std::string& v) { return Listen(v, o); }},
      {"--friendly-name", [&](const std::string& v) { o.friendlyName = v; return true; }},
      {"--guid", [&](const std::string& v) { o.guid = ptpip::Guid::FromHex(v); return o.guid.has_value(); }},
      {"--model", [&](const std::string& v) { o.model = v; return !v.empty(); }},
      {"--manufacturer", text(o.manufacturer)},
      {"--serial-number", text(o.serialNumber)},
      {"--device-version", text(o.deviceVersion)},
      {"--vendor-extension-desc", text(o.vendorExtensionDesc)},
      {"--standard-version", number(o.standardVersion)},
      {"--vendor-extension-id", number(o.vendorExtensionId)},
      {"--vendor-extension-version", number(o.vendorExtensionVersion)},
      {"--functional-mode", number(o.functionalMode)},
      {"--operations", codes(o.operations)},
      {"--events", codes(o.events)},
      {"--properties", codes(o.properties)},
      {"--capture-formats", codes(o.captureFormats)},
      {"--image-formats", codes(o.imageFormats)},
      {"--slots", [&](const std::string& v) { int n = 0; return NumberAs(v, n) && (n == 1 || n == 2) && (o.slots = n, true); }},
      {"--card", [&](const std::string& v) {
         std::pair<int, sim::CardSpec> card;
         if (!Card(v, card, error)) return false;
         o.cards.push_back(card);
         return true;
       }},
      {"--images", number(o.images)},
      {"--objects", [&](const std::string& v) {
         const std::vector<std::string> parts = Split(v, ',');
         CamsimOptions::Pictures pictures;
         if (parts.empty() || !NumberAs(parts[0], pictures.count)) return false;
         for (size_t i = 1; i < parts.size(); ++i) {
           const size_t eq = parts[i].find('=');
           const std::string key = parts[i].substr(0, eq), value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
           bool ok = false;
           if (key == "slot") ok = NumberAs(value, pictures.slot) && (pictures.slot == 1 || pictures.slot == 2);
           else if (key == "protected") ok = NumberAs(value, pictures.protectedCount);
           if (!ok) return false;
         }
         o.pictures.push_back(pictures);
         return true;
       }},
      {"--vanish-after-listing", [&](const std::string& v) { return NumberAs(v, o.vanishAfterListing); }},
      {"--object", [&](const std::string& v) {
         ObjectOption object;
         if (!Object(v, object, error)) return false;
         o.objects.push_back(object);
         return true;
       }},
      {"--capture-kind", [&](const std::string& v) {
         if (v == "jpeg") o.captureKind = sim::CaptureKind::Jpeg;
         else if (v == "raw+jpeg") o.captureKind = sim::CaptureKind::RawPlusJpeg;
         return o.captureKind.has_value();
       }},
      {"--image-size", [&](const std::string& v) { std::pair<uint32_t, uint32_t> d; return Dimensions(v, d) && (o.imageSize = d, true); }},
      {"--liveview-size", [&](const std::string& v) { std::pair<uint32_t, uint32_t> d; return Dimensions(v, d) && (o.liveViewSize = d, true); }},
      {"--liveview-padding", number(o.liveViewPadding)},
      {"--object-added-event", number(o.objectAddedEvent)},
      {"--busy-after-capture", [&](const std::string& v) { return Busy(v, o.busyAfterCapture); }},
      {"--busy-after-liveview", [&](const std::string& v) { return Busy(v, o.busyAfterLiveView); }},
      {"--force-response", fault(FaultOption::Kind::ForceResponse)},
      {"--fail-transport", fault(FaultOption::Kind::FailTransport)},
      {"--fail-at", fault(FaultOption::Kind::FailAt)},
      {"--remove-during-data", fault(FaultOption::Kind::RemoveDuringData)},
      {"--override-data", fault(FaultOption::Kind::OverrideData)},
      {"--append-data", fault(FaultOption::Kind::AppendData)},
      {"--profile", [&](const std::string& v) {
         std::pair<uint32_t, std::optional<ptp::WsProfile>> profile;
         if (!Profile(v, profile, error)) return false;
         o.profiles.push_back(std::move(profile));
         return true;
       }},
      {"--no-profile", [&](const std::string& v) {
         uint32_t index = 0;
         if (!NumberAs(v, index) || index >= 64) return false;
         o.profiles.emplace_back(index, std::nullopt);
         return true;
       }},
      {"--set", [&](const std::string& v) {
         std::pair<uint16_t, std::string> value;
         return PropertyAndValue(v, value.first, value.second) && (o.values.push_back(value), true);
       }},
      {"--refuse-set", [&](const std::string& v) {
         RefusalOption refusal;
         return Refusal(v, refusal) && (o.refusals.push_back(refusal), true);
       }},
      {"--dial", [&](const std::string& v) {
         DialOption dial;
         return Dial(v, dial) && (o.dials.push_back(dial), true);
       }},
      {"--wireless-password", [&](const std::string& v) { o.wirelessPassword = v; return true; }},
      {"--srf", [&](const std::string& v) {
         if (v != "on" && v != "off") return false;
         o.srf = v == "on";
         return true;
       }},
  };
  const std::map<std::string, std::function<void()>> flags = {
      {"--help", [&] { o.help = true; }},
      {"-h", [&] { o.help = true; }},
      {"--verbose", [&] { o.verbose = true; }},
      {"--wireless", [&] { o.wireless = true; }},
      {"--no-wireless", [&] { o.wireless = false; }},
      {"--no-cards", [&] { o.noCards = true; }},
      {"--hostile-names", [&] { o.hostileNames = true; }},
      {"--flat", [&] { o.flat = true; }},
      {"--control", [&] { o.control = true; }},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    if (auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
      flag->second();
      continue;
    }
    auto option = valued.find(name);
    if (option == valued.end()) {
      error = "unknown option " + name;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    error.clear();
    if (!option->second(value)) {
      if (error.empty()) error = "invalid value for " + name;
      return false;
    }
  }
  return true;
}

std::shared_ptr<sim::Camera> BuildCamera(const CamsimOptions& o, std::string& error) {
  sim::ModelPreset preset = sim::PresetForModel(o.model);
  if (o.slots) preset.slots = *o.slots;
  if (o.wireless) preset.wireless = *o.wireless;
  const int presetCards = std::min(preset.cardsInserted, preset.slots);
  preset.cardsInserted = 0;  // inserted below, with the options' contents
  std::shared_ptr<sim::Camera> camera = sim::Camera::Create(preset);

  ptp::DeviceInfo info = camera->DeviceInfo();
  if (o.manufacturer) info.manufacturer = *o.manufacturer;
  if (o.serialNumber) info.serialNumber = *o.serialNumber;
  if (o.deviceVersion) info.deviceVersion = *o.deviceVersion;
  if (o.vendorExtensionDesc) info.vendorExtensionDesc = *o.vendorExtensionDesc;
  if (o.standardVersion) info.standardVersion = *o.standardVersion;
  if (o.vendorExtensionId) info.vendorExtensionId = *o.vendorExtensionId;
  if (o.vendorExtensionVersion) info.vendorExtensionVersion = *o.vendorExtensionVersion;
  if (o.functionalMode) info.functionalMode = *o.functionalMode;
  if (o.operations) info.operationsSupported = *o.operations;
  if (o.events) info.eventsSupported = *o.events;
  if (o.properties) info.devicePropertiesSupported = *o.properties;
  if (o.captureFormats) info.captureFormats = *o.captureFormats;
  if (o.imageFormats) info.imageFormats = *o.imageFormats;
  camera->SetDeviceInfo(info);

  if (!o.cards.empty()) {
    for (const auto& [slot, spec] : o.cards) {
      if (!camera->InsertCard(slot, spec)) {
        error = "cannot insert a card into slot " + std::to_string(slot) + " (slots: " + std::to_string(preset.slots) +
                ", or the slot is taken)";
        return nullptr;
      }
    }
  } else if (!o.noCards) {
    for (int slot = 1; slot <= presetCards; ++slot) {
      sim::CardSpec spec;
      if (o.images) spec.sampleObjects = *o.images;
      if (o.flat) spec.pictureFolder.clear();
      camera->InsertCard(slot, spec);
    }
  }
  for (const ObjectOption& object : o.objects) {
    if (camera->AddObject(object.spec) == 0) {
      error = "cannot add an object: its storage is not there";
      return nullptr;
    }
  }
  for (const CamsimOptions::Pictures& pictures : o.pictures) {
    const uint32_t storage = pictures.slot == 1 ? ptp::kStorageSlot1 : ptp::kStorageSlot2;
    if (pictures.count > 0 && camera->AddPictures(storage, pictures.count, pictures.protectedCount).empty()) {
      error = "--objects: no card in slot " + std::to_string(pictures.slot);
      return nullptr;
    }
  }
  if (o.vanishAfterListing > 0) camera->VanishAfterListing(o.vanishAfterListing);
  if (o.hostileNames && camera->AddHostileObjects().empty()) {
    error = "cannot add the hostile-name objects: no card in slot 1";
    return nullptr;
  }
  if (o.captureKind) camera->SetCaptureKind(*o.captureKind);
  if (o.imageSize) camera->SetImageSize(o.imageSize->first, o.imageSize->second);
  if (o.liveViewSize) camera->SetLiveViewSize(o.liveViewSize->first, o.liveViewSize->second);
  if (o.liveViewPadding) camera->SetLiveViewPadding(*o.liveViewPadding);
  if (o.objectAddedEvent) camera->SetObjectAddedEventCode(*o.objectAddedEvent);
  if (o.busyAfterCapture) {
    camera->SetBusyAfterCapture(o.busyAfterCapture->first, std::chrono::milliseconds(o.busyAfterCapture->second));
  }
  if (o.busyAfterLiveView) {
    camera->SetBusyAfterLiveViewStart(o.busyAfterLiveView->first,
                                      std::chrono::milliseconds(o.busyAfterLiveView->second));
  }
  for (const FaultOption& f : o.faults) {
    switch (f.kind) {
      case FaultOption::Kind::ForceResponse: camera->ForceResponse(f.op, f.responseCode, f.repeat); break;
      case FaultOption::Kind::FailTransport: camera->FailTransport(f.op, f.repeat); break;
      case FaultOption::Kind::FailAt: camera->FailTransactionAt(f.sequence); break;
      case FaultOption::Kind::RemoveDuringData: camera->RemoveDuringData(f.op, f.bytes); break;
      case FaultOption::Kind::OverrideData: camera->OverrideData(f.op, f.data, f.repeat); break;
      case FaultOption::Kind::AppendData: camera->AppendData(f.op, f.bytes, f.repeat); break;
    }
  }
  for (const auto& [property, value] : o.values) {
    if (!sim::SetPropertyFromText(*camera, property, value, false, error)) {
      error = "--set: " + error;
      return nullptr;
    }
  }
  for (const RefusalOption& refusal : o.refusals) {
    camera->RefusePropertySet(refusal.property, refusal.responseCode, refusal.repeat);
  }
  for (const DialOption& dial : o.dials) {
    if (!camera->PropertyDesc(dial.property)) {
      error = "--dial: " + sim::DescribeProperty(*camera, dial.property);
      return nullptr;
    }
  }
  for (const auto& [index, profile] : o.profiles) camera->SetWirelessProfile(index, profile);
  if (o.wirelessPassword) camera->SetWirelessPassword(*o.wirelessPassword);
  if (o.srf) camera->SetSrfEnabled(*o.srf);
  return camera;
}

std::vector<DialOption> SignalledDials(const CamsimOptions& o) {
  if (!o.dials.empty()) return o.dials;
  return {DialOption{ptp::PTP_DPC_SHUTTER_SPEED, 1}};
}

}  // namespace lumacord::camsim
