// PtpTransport over one USB camera (what UsbBackend::Connect makes).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transport/PtpTransport.h"

namespace lumacord::transport::usb {

class UsbCamera;

// `onProblem` hears why opening the session failed (who holds the camera).
std::unique_ptr<PtpTransport> MakeUsbTransport(std::shared_ptr<UsbCamera> camera,
                                               std::function<void(const std::string& problem)> onProblem);

}  // namespace lumacord::transport::usb
