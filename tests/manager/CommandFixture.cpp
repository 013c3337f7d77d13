#include "CommandFixture.h"

#include <unistd.h>

#include <algorithm>

#include "lumacord/platform/Sync.h"

namespace lumacord::test {

void CommandTest::SetUp() {
  ManagerTest::SetUp();
  if (HasFatalFailure()) return;
  m_manager->Terminate();
  m_manager = std::make_unique<CommandManager>();
  ASSERT_TRUE(m_manager->Initialize(m_host->GetSafeHwnd()));
  UseCallbacksA();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  m_scratch = std::filesystem::temp_directory_path() /
              ("lumacord-command-" + std::to_string(getpid()) + "-" + test->name());
  std::filesystem::remove_all(m_scratch);
  std::filesystem::create_directories(m_scratch);
}

void CommandTest::TearDown() {
  ManagerTest::TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(m_scratch, ignored);
}

std::string CommandTest::Connect(const std::string& model) {
  const std::string id = PlugAndConnect(model);
  if (auto camera = Camera(id)) camera->ClearTrace();
  return id;
}

bool CommandTest::Traced(const sim::Camera& camera, uint16_t code) {
  const auto codes = camera.TraceCodes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool CommandTest::CompletionSet(const std::string& id) {
  CameraDevice* device = Device(id);
  return device != nullptr && WaitForSingleObject(device->GetCompleteEvent(), 0) == WAIT_OBJECT_0;
}

std::string CommandTest::NewFolder(const std::string& name) {
  const auto folder = m_scratch / name;
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::vector<std::string> CommandTest::FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lumacord::test
