// The cases every PtpTransport backend must pass. A backend's test file
// provides a factory that connects a transport to a simulated camera over
// its own link (in-process, PTP/IP to the simulator's server, USB to an
// emulated device) and instantiates the suite with it:
//
//   INSTANTIATE_TEST_SUITE_P(Sim, TransportConformance,
//                            ::testing::Values(TransportFactory{"sim", &MakeSimTransportUnderTest}),
//                            [](const auto& info) { return info.param.name; });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/Camera.h"
#include "transport/PtpTransport.h"

namespace lumacord::transport::testing {

// One transport connected (session not yet open) to a camera the test controls.
struct TransportUnderTest {
  std::shared_ptr<sim::Camera> camera;
  std::unique_ptr<PtpTransport> transport;
  // Takes the camera away the way this backend's link loses it.
  std::function<void()> removeCamera;
  // Makes the camera take the next command with `opCode` and not answer it
  // until the host cancels the transaction (or the test clears the camera's
  // faults); waitHeld waits until the camera holds one.
  std::function<void(uint16_t opCode)> holdNextAnswer;
  std::function<bool()> waitHeld;
  // Undoes what the factory set up (after the transport is gone).
  std::function<void()> cleanUp;
};

struct TransportFactory {
  std::string name;
  TransportUnderTest (*make)(const std::string& model);
};

}  // namespace lumacord::transport::testing
