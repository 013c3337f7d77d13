// The C interface's edges: a NULL manager, text into small buffers, the host
// window, and dispatching the thread's messages.
#include <poll.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CApiFixture.h"
#include "lumacord/platform/Window.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

constexpr unsigned int kMessage = LUMACORD_WM_CAMERA_NOTIFY + 100;

class HostCallsTest : public CApiTest {
 protected:
  // Posts kMessage to the window (from any thread) with the platform's call,
  // as the library's own threads do.
  static bool Post(lumacord_hwnd window, uintptr_t wParam) { return PostMessageA(window, kMessage, wParam, 0) != 0; }
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }
};

TEST_F(HostCallsTest, ANullManagerGivesTheFailureValues) {
  lumacord_manager* m = nullptr;
  char text[8] = "keep";
  size_t length = 99;
  STRUCT_STORAGE_INFO first;
  STRUCT_STORAGE_INFO second;
  std::memset(&first, 0xAB, sizeof first);
  std::memset(&second, 0xAB, sizeof second);
  EXPECT_EQ(lumacord_initialize(m, nullptr), 0);
  EXPECT_EQ(lumacord_connect(m, 0), -99);
  EXPECT_EQ(lumacord_disconnect(m, "x"), 0);
  EXPECT_EQ(lumacord_get_device_names(m, [](void*, const char*, const char*) {}, nullptr), 0);
  EXPECT_EQ(lumacord_get_model_name(m, "x", text, sizeof text, &length), 0);
  EXPECT_EQ(lumacord_get_image_comment(m, "x", text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(lumacord_live_view(m, "x", 1), 0);
  EXPECT_EQ(lumacord_live_view_all(m, 1), 0);
  EXPECT_EQ(lumacord_take_picture(m, "x"), 0);
  EXPECT_EQ(lumacord_set_camera_mode_all(m, 0), 0);
  EXPECT_EQ(lumacord_set_recording_media_all(m, 0), 0);
  EXPECT_EQ(lumacord_get_storage_info(m, "x", &first, &second), 0);
  const STRUCT_STORAGE_INFO zero{};
  EXPECT_EQ(std::memcmp(&first, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&second, &zero, sizeof zero), 0);
  EXPECT_EQ(lumacord_ws_authenticate(m, "x", "pw"), 0);
  // These do nothing.
  lumacord_set_add_item_callback(m, &CApiTest::OnAdded);
  lumacord_set_connected_callback(m, &CApiTest::OnConnected);
  lumacord_set_disconnected_callback(m, &CApiTest::OnDisconnected);
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
}

TEST_F(HostCallsTest, TextIsCutAtACharacterBoundaryAndItsLengthReported) {
  auto camera = Plug("VARKO P5313");
  lumacord_manager* m = lumacord_manager_create();
  ASSERT_EQ(lumacord_initialize(m, nullptr), 1);
  ASSERT_EQ(lumacord_connect(m, 30000), 0);
  const std::string id = "sim:port1";
  ASSERT_TRUE(camera->SetPropertyString(ptp::PTP_DPC_IMAGE_COMMENT, "Caf\xC3\xA9"));
  const struct {
    size_t capacity;
    const char* text;
  } cases[] = {{16, "Caf\xC3\xA9"}, {6, "Caf\xC3\xA9"}, {5, "Caf"}, {4, "Caf"}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    size_t length = 0;
    ASSERT_EQ(lumacord_get_image_comment(m, id.c_str(), buffer, c.capacity, &length), 1);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(length, 5u);
  }
  // Only the length.
  size_t length = 0;
  EXPECT_EQ(lumacord_get_model_name(m, id.c_str(), nullptr, 0, &length), 1);
  EXPECT_EQ(length, 5u);  // "P5313"
  lumacord_terminate(m);
  lumacord_manager_destroy(m);
}

TEST_F(HostCallsTest, PumpingDispatchesWhatWaitsAndStopsAtAQuit) {
  HostLog log;
  lumacord_hwnd window = lumacord_create_host_window(&CApiTest::Record, &log);
  ASSERT_NE(window, nullptr);
  const int fd = lumacord_get_queue_fd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lumacord_dispatch_messages(), 0);
  EXPECT_FALSE(Readable(fd));

  ASSERT_TRUE(Post(window, 1));
  ASSERT_TRUE(Post(window, 2));
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(lumacord_dispatch_messages(), 2);
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(log.messages, (std::vector<WindowMessage>{{kMessage, 1, 0}, {kMessage, 2, 0}}));

  // A quit ends the pump; what follows it stays queued.
  ASSERT_TRUE(Post(window, 3));
  lumacord_post_quit(0);
  ASSERT_TRUE(Post(window, 4));
  EXPECT_EQ(lumacord_pump_messages(LUMACORD_INFINITE), -1);
  EXPECT_EQ(log.messages.back(), (WindowMessage{kMessage, 3, 0}));
  EXPECT_EQ(lumacord_pump_messages(0), 1);
  EXPECT_EQ(log.messages.back(), (WindowMessage{kMessage, 4, 0}));

  // A blocking pump wakes for a message posted from another thread.
  std::thread poster([&] { Post(window, 5); });
  int dispatched = 0;
  while (dispatched == 0) dispatched = lumacord_pump_messages(30000);
  poster.join();
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(log.messages.back(), (WindowMessage{kMessage, 5, 0}));
  EXPECT_EQ(lumacord_destroy_host_window(window), 1);
}

// A window destroyed inside its own procedure receives nothing more, and
// the object goes once the procedure has returned (AddressSanitizer would
// report a use after that).
TEST_F(HostCallsTest, AWindowDestroyedFromItsOwnProcedure) {
  struct Context {
    lumacord_hwnd window = nullptr;
    int calls = 0;
    int destroyResult = -1;
  } context;
  auto proc = [](void* c, lumacord_hwnd window, unsigned int message, uintptr_t, intptr_t) -> intptr_t {
    auto* ctx = static_cast<Context*>(c);
    if (message != kMessage) return 0;
    ++ctx->calls;
    EXPECT_EQ(window, ctx->window);
    ctx->destroyResult = lumacord_destroy_host_window(window);
    return 0;
  };
  context.window = lumacord_create_host_window(proc, &context);
  ASSERT_NE(context.window, nullptr);
  ASSERT_TRUE(Post(context.window, 1));
  ASSERT_TRUE(Post(context.window, 2));
  EXPECT_EQ(lumacord_dispatch_messages(), 1);  // the second was dropped with the window
  EXPECT_EQ(context.calls, 1);
  EXPECT_EQ(context.destroyResult, 1);
  EXPECT_FALSE(Post(context.window, 3));
  EXPECT_EQ(lumacord_destroy_host_window(context.window), 0);
}

TEST_F(HostCallsTest, AWindowDestroyedFromAnotherThread) {
  lumacord_hwnd window = lumacord_create_host_window(nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(Post(window, 1));
  int result = -1;
  std::thread other([&] { result = lumacord_destroy_host_window(window); });
  other.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(lumacord_dispatch_messages(), 0);
  EXPECT_EQ(lumacord_destroy_host_window(window), 0);
  EXPECT_EQ(lumacord_destroy_host_window(nullptr), 0);
}

}  // namespace
}  // namespace lumacord::test
