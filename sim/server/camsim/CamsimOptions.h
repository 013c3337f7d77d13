// lumacord-camsim's command line: every setting of the simulated camera and
// of the server, parsed into one record, and the camera built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Camera.h"
#include "sim/server/PtpIpServer.h"

namespace lumacord::camsim {

// An extra object for a card or camera memory.
struct ObjectOption {
  sim::ObjectSpec spec;
};

struct FaultOption {
  enum class Kind { ForceResponse, FailTransport, RemoveDuringData, OverrideData, AppendData, FailAt };
  Kind kind = Kind::ForceResponse;
  uint16_t op = 0;
  uint16_t responseCode = 0;      // ForceResponse
  size_t bytes = 0;               // RemoveDuringData (delivered), AppendData (extra)
  std::vector<uint8_t> data;      // OverrideData
  uint64_t sequence = 0;          // FailAt
  sim::Repeat repeat = sim::Repeat::Once;
};

// A dial SIGUSR1 turns, and by how many notches.
struct DialOption {
  uint16_t property = 0;
  int steps = 1;
};

// Sets of a property the camera answers with a response code.
struct RefusalOption {
  uint16_t property = 0;
  uint16_t responseCode = 0;
  sim::Repeat repeat = sim::Repeat::Once;
};

struct CamsimOptions {
  bool help = false;
  bool verbose = false;
  std::string host = "127.0.0.1";
  uint16_t port = ptpip::kDefaultPort;
  std::string friendlyName;
  std::optional<ptpip::Guid> guid;

  std::string model = "VARKO P5313";
  std::optional<int> slots;
  std::optional<bool> wireless;
  // DeviceInfo fields; unset ones keep the model's.
  std::optional<std::string> manufacturer, deviceVersion, serialNumber, vendorExtensionDesc;
  std::optional<uint16_t> standardVersion, vendorExtensionVersion, functionalMode;
  std::optional<uint32_t> vendorExtensionId;
  std::optional<std::vector<uint16_t>> operations, events, properties, captureFormats, imageFormats;

  // Cards: explicit ones replace the model's; `images` sets the sample JPEGs
  // of the model's cards.
  std::vector<std::pair<int, sim::CardSpec>> cards;
  bool noCards = false;
  std::optional<int> images;
  std::vector<ObjectOption> objects;
  bool hostileNames = false;
  // Cheap pictures (sim::Camera::AddPictures) in a card's picture folder:
  // slot, count and how many of them are write-protected.
  struct Pictures {
    int slot = 1;
    size_t count = 0;
    size_t protectedCount = 0;
  };
  std::vector<Pictures> pictures;
  // The model's cards without DCIM folders (their pictures at the root).
  bool flat = false;
  // The next GetObjectHandles is followed by the loss of its last N files.
  size_t vanishAfterListing = 0;

  std::optional<sim::CaptureKind> captureKind;
  std::optional<std::pair<uint32_t, uint32_t>> imageSize, liveViewSize;
  std::optional<size_t> liveViewPadding;
  std::optional<uint16_t> objectAddedEvent;
  std::optional<std::pair<int, uint32_t>> busyAfterCapture, busyAfterLiveView;  // polls, milliseconds

  std::vector<FaultOption> faults;

  // Properties: values at the start (property, value as text), refused
  // sets, the dials SIGUSR1 turns (none given: the shutter speed, one
  // notch), and commands read from standard input (sim/ControlCommands.h).
  std::vector<std::pair<uint16_t, std::string>> values;
  std::vector<RefusalOption> refusals;
  std::vector<DialOption> dials;
  bool control = false;

  std::vector<std::pair<uint32_t, std::optional<ptp::WsProfile>>> profiles;  // index, profile (none: cleared)
  std::optional<std::string> wirelessPassword;
  std::optional<bool> srf;
};

// Parses the arguments after the program name. False with a message for the
// first one that is wrong.
bool ParseCamsimOptions(const std::vector<std::string>& args, CamsimOptions& out, std::string& error);
// The text --help prints.
std::string CamsimUsage();
// The camera the options describe; null with a message when a setting
// cannot be applied (an object on a storage that does not exist, a value a
// property cannot take, ...).
std::shared_ptr<sim::Camera> BuildCamera(const CamsimOptions& options, std::string& error);
// The dials SIGUSR1 turns: the options', or the shutter speed.
std::vector<DialOption> SignalledDials(const CamsimOptions& options);

}  // namespace lumacord::camsim
