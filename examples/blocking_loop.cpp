// A host that pumps its thread's messages with a blocking GetMessageA loop,
// the way a classic desktop application does.
#include "ExampleHost.h"
#include "lumacord/platform/Thread.h"

int main(int argc, char** argv) {
  const bool exitAfterConnect = example::ExitAfterConnect(argc, argv);
  example::HostWindow window;
  CameraManager manager;
  if (!example::StartManager(manager, window)) return 1;
  MSG msg;
  // Callbacks run inside DispatchMessageA, on this thread.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    DispatchMessageA(&msg);
    if (exitAfterConnect && example::g_connected) PostQuitMessage(0);
  }
  manager.Terminate();
  return 0;
}
