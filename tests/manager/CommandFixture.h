// The command API against simulated cameras, on the test's thread as the
// host thread (it pumps its messages between the calls).
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// A record with every byte set to value.
template <class Record>
Record Filled(BYTE value) {
  Record record;
  std::memset(&record, value, sizeof record);
  return record;
}

template <class Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reaches the walks for derived classes as well.
class CommandManager : public TestManager {
 public:
  using CameraManager::PostAllDeviceMessage;
  using CameraManager::PostEventMessage;
  using CameraManager::PostSelectedDeviceCommandMessage;
  using CameraManager::ResetEventForAllDevice;
  using CameraManager::WaitForAllDevice;
};

class CommandTest : public ManagerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  CommandManager& Manager() { return static_cast<CommandManager&>(*m_manager); }
  // Plugs a simulated camera and pumps until it is connected; its trace is
  // cleared.
  std::string Connect(const std::string& model = "VARKO P5313");
  std::shared_ptr<sim::Camera> Camera(const std::string& id) { return sim::Bus::Instance().Find(id); }
  // Whether the camera has received a transaction with this operation code
  // since its trace was last cleared.
  static bool Traced(const sim::Camera& camera, uint16_t code);
  // Whether the device's completion event is set now.
  bool CompletionSet(const std::string& id);
  // A new empty folder, removed after the test.
  std::string NewFolder(const std::string& name);
  static std::vector<std::string> FilesIn(const std::string& folder);

 private:
  std::filesystem::path m_scratch;
};

}  // namespace lumacord::test
