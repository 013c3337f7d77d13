// Initialize, Terminate and Initialize again.
#include "ManagerFixture.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/Sync.h"
#include "transport/PortableDevice.h"

namespace lumacord::test {
namespace {

class LifecycleTest : public ManagerTest {};

TEST(LifecycleConstructionTest, StartsEmpty) {
  TestManager manager;
  EXPECT_FALSE(manager.IsInitialized());
  EXPECT_EQ(manager.m_pRecvWnd, nullptr);
  EXPECT_EQ(manager.m_pDeviceManager, nullptr);
  EXPECT_EQ(manager.m_hHostWnd, nullptr);
  EXPECT_TRUE(manager.DeviceIds().empty());
  EXPECT_STREQ(manager.GetDeviceByThreadId(1), "");
  EXPECT_EQ(manager.DisConnect("sim:port1"), 0);
}

TEST_F(LifecycleTest, InitializeCreatesTheWindowRegisteredForBroadcasts) {
  EXPECT_TRUE(m_manager->IsInitialized());
  ASSERT_NE(m_manager->m_pRecvWnd, nullptr);
  EXPECT_TRUE(IsWindow(m_manager->RecvHwnd()));
  EXPECT_NE(m_manager->m_pRecvWnd->m_hDevNotify, nullptr);
  EXPECT_EQ(m_manager->m_pRecvWnd->m_pCameraManager, m_manager.get());
  EXPECT_STREQ(m_manager->m_pRecvWnd->GetRuntimeClass()->m_lpszClassName, "RecvWnd");
  EXPECT_EQ(GetWindowThreadProcessId(m_manager->RecvHwnd(), nullptr), GetCurrentThreadId());
  EXPECT_EQ(m_manager->m_hHostWnd, m_host->GetSafeHwnd());
  EXPECT_NE(m_manager->m_pDeviceManager, nullptr);
}

TEST_F(LifecycleTest, InitializeFailsWithoutADeviceManager) {
  m_manager->Terminate();
  ASSERT_TRUE(platform::UnregisterComClass(CLSID_PortableDeviceManager));
  m_restoreDeviceManager = true;
  TestManager manager;
  HWND host = m_host->GetSafeHwnd();
  EXPECT_FALSE(manager.Initialize(host));
  EXPECT_EQ(manager.m_hHostWnd, host);
  EXPECT_EQ(manager.m_pRecvWnd, nullptr);
  EXPECT_FALSE(manager.IsInitialized());
  EXPECT_EQ(manager.Connect(30000), -1);
  manager.Terminate();
}

TEST_F(LifecycleTest, TerminateEndsEveryThreadAndInitializeStartsAgain) {
  UseCallbacksA();
  const std::string first = PlugAndConnect();
  const std::string second = PlugAndConnect("VARKO P3");
  std::vector<HANDLE> threads;
  for (const std::string& id : {first, second}) threads.push_back(platform::RetainHandle(Device(id)->m_hThread));
  HWND oldWindow = m_manager->RecvHwnd();

  m_manager->Terminate();
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  EXPECT_FALSE(m_manager->IsInitialized());
  EXPECT_EQ(m_manager->m_pRecvWnd, nullptr);
  EXPECT_EQ(m_manager->m_pDeviceManager, nullptr);
  EXPECT_FALSE(IsWindow(oldWindow));
  m_manager->Terminate();  // again: nothing left to do

  ASSERT_TRUE(m_manager->Initialize(m_host->GetSafeHwnd()));
  ASSERT_NE(m_manager->RecvHwnd(), nullptr);
  EXPECT_NE(m_manager->RecvHwnd(), oldWindow);
  callbacks::Clear();
  EXPECT_EQ(m_manager->Connect(30000), 0);
  EXPECT_EQ(m_manager->DeviceIds().size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 2; }));
}

TEST_F(LifecycleTest, DestroyingTheManagerTakesTheWindowAlong) {
  HWND window = m_manager->RecvHwnd();
  auto manager = std::make_unique<TestManager>();
  ASSERT_TRUE(manager->Initialize(m_host->GetSafeHwnd()));
  HWND other = manager->RecvHwnd();
  // Without Terminate the manager releases no platform object: the test does.
  manager->m_pDeviceManager->Release();
  manager->m_pDeviceManager = nullptr;
  manager.reset();
  EXPECT_FALSE(IsWindow(other));
  EXPECT_TRUE(IsWindow(window));
  CoUninitialize();  // the entry the destroyed manager made
}

}  // namespace
}  // namespace lumacord::test
