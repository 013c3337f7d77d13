// Devices of a test backend for the manager: any type, protocol and model,
// sessions that open, fail or wait at a gate, and a device manager whose
// list cannot be read.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "transport/PortableDeviceApi.h"
#include "transport/TransportBackend.h"

namespace lumacord::test {

// A gate that threads of the test backend wait at until it opens.
class Gate {
 public:
  // Blocks until Open; marks the gate reached first.
  void Pass();
  void Open();
  bool Reached();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  bool m_reached = false;
};

// One device of the backend. What OpenSession answers is decided by
// onOpenSession, called with the 1-based number of the opening (every
// property read opens the device too); empty: Ok. Transactions wait at
// transactGate when one is set and then answer OK.
struct FakeDevice {
  std::string deviceId;
  uint32_t type = 1;
  std::string protocol = "PTP";
  std::string model = "VARKO P5313";
  std::function<transport::TransportStatus(int opening)> onOpenSession;
  std::shared_ptr<Gate> transactGate;

  int Openings();

  std::mutex mutex;
  int openings = 0;
};

class FakeBackend : public transport::TransportBackend {
 public:
  const char* Name() const override { return "manager-test"; }
  // Adds a device "fake:<name>".
  std::shared_ptr<FakeDevice> Add(const std::string& name);
  std::vector<transport::DeviceDescription> Enumerate() override;
  std::optional<transport::DeviceDescription> Describe(const std::string& deviceId) override;
  std::unique_ptr<transport::PtpTransport> Connect(const std::string& deviceId) override;

 private:
  static transport::DeviceDescription DescriptionOf(FakeDevice& device);
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<FakeDevice>> m_devices;
};

// Which call of the device list fails.
enum class ListFailure { Refresh, Count, Ids };

// Makes CLSID_PortableDeviceManager create managers whose list fails as
// `failure` says, until RestoreDeviceManagerClass.
void InstallFailingDeviceManager(ListFailure failure);
void RestoreDeviceManagerClass();

}  // namespace lumacord::test
