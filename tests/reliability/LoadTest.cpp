// Load: 64 simulated cameras connected at once, commands kept running on
// all of them from the host for a bounded time. Every command is answered
// within its bound and without an error, and Terminate gives back every
// thread and the memory the cameras' devices took.
//
//   LUMACORD_LOAD_CAMERAS  cameras (default 64)
//   LUMACORD_LOAD_SECONDS  how long the commands go on (default 2)
#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostFixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces malloc's; it counts what is in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define LUMACORD_SANITIZER_ALLOCATOR 1
#endif

namespace lumacord::test {
namespace {

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 0) : fallback;
}

size_t ThreadsOfThisProcess() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

// The thread count once it has stopped changing for a while (threads of an
// earlier part may still be on their way out), bounded in real time.
size_t ThreadsSettled() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t count = ThreadsOfThisProcess();
  for (int quiet = 0; quiet < 20 && std::chrono::steady_clock::now() < deadline; ++quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t now = ThreadsOfThisProcess();
    if (now != count) quiet = 0;
    count = now;
  }
  return count;
}

// Threads that were told to end may still be on their way out: waits
// (real time, bounded) until at most `expected` are left.
size_t ThreadsSettledTo(size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t count = ThreadsOfThisProcess();
  while (count > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = ThreadsOfThisProcess();
  }
  return count;
}

size_t AllocatedBytes() {
#ifdef LUMACORD_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The commands of one round; each camera gets them in turn.
constexpr WPARAM kRoundCommands[] = {CMD_GET_EXPOSURE_INFO, CMD_GET_STORAGE_INFO, CMD_GET_BATTERY_STATUS,
                                     CMD_TAKE_PICTURE,      CMD_GET_IMAGE_COMMENT, CMD_DOWNLOAD_LATEST_IMAGE};

class LoadTest : public HostTest {
 protected:
  // One whole life of a manager with `count` cameras under load for
  // `seconds`; returns the commands answered.
  size_t Cycle(size_t count, unsigned long seconds) {
    CameraManager manager;
    EXPECT_TRUE(manager.Initialize(m_host->GetSafeHwnd()));
    std::vector<std::shared_ptr<sim::Camera>> cameras;
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i) {
      // Small pictures, one on the card to begin with.
      sim::ModelPreset preset = sim::PresetForModel(i % 2 == 0 ? "VARKO P5313" : "VARKO P3");
      preset.cardsInserted = 0;
      cameras.push_back(sim::Camera::Create(preset));
      cameras.back()->SetImageSize(32, 24);
      sim::CardSpec card;
      card.sampleObjects = 1;
      cameras.back()->InsertCard(1, card);
      ids.push_back(sim::Bus::Instance().Plug(cameras.back(), static_cast<int>(i + 1)));
    }
    const auto connecting = std::chrono::steady_clock::now();
    EXPECT_EQ(Within("Connect", [&] { return manager.Connect(30000); }), 0);
    m_connectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - connecting).count();
    const std::string folder = NewFolder("load" + std::to_string(count));
    std::vector<CameraDevice*> devices;
    for (const std::string& id : ids) {
      devices.push_back(manager.GetCameraDeviceObject(id.c_str()));
      EXPECT_NE(devices.back(), nullptr) << id << " is not connected";
      if (devices.back() == nullptr) return 0;
      EXPECT_TRUE(devices.back()->SetOutputDir(folder.c_str()));
      devices.back()->SetDownloadFileType(1);
    }

    size_t answered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (size_t round = 0; round == 0 || std::chrono::steady_clock::now() < end; ++round) {
      // Every camera has a command in flight at once.
      std::vector<ULONGLONG> tickets(devices.size());
      std::vector<WPARAM> commands(devices.size());
      for (size_t i = 0; i < devices.size(); ++i) {
        commands[i] = kRoundCommands[(round + i) % std::size(kRoundCommands)];
        EXPECT_TRUE(devices[i]->PostCommandMessage(commands[i], 0, &tickets[i]));
      }
      for (size_t i = 0; i < devices.size(); ++i) {
        const DWORD waited =
            Within("load command", [&] { return devices[i]->WaitForCommand(tickets[i], kHostCallBoundMs); });
        EXPECT_EQ(waited, WAIT_OBJECT_0) << ids[i] << " did not answer";
        if (waited != WAIT_OBJECT_0) continue;
        // A download with nothing captured yet has nothing to do.
        const DWORD code = devices[i]->GetErrorCode();
        EXPECT_TRUE(code == 0 || (commands[i] == CMD_DOWNLOAD_LATEST_IMAGE &&
                                  code == CameraCommandErrorCode(CMD_DOWNLOAD_LATEST_IMAGE)))
            << ids[i] << " command " << commands[i] << " failed with 0x" << std::hex << code;
        ++answered;
      }
      // And the manager's own walks over all of them.
      EXPECT_EQ(Within("TakePicture(all)", [&] { return manager.TakePicture(DWORD{30000}); }), 1);
      answered += devices.size();
      Pump();
    }
    Within("Terminate", [&] {
      manager.Terminate();
      return 0;
    });
    sim::Bus::Instance().UnplugAll();
    Pump();
    return answered;
  }

  double m_connectSeconds = 0;
};

TEST_F(LoadTest, SixtyFourCamerasAnswerEveryCommandAndTerminateGivesEverythingBack) {
  const size_t count = EnvNumber("LUMACORD_LOAD_CAMERAS", 64);
  const unsigned long seconds = EnvNumber("LUMACORD_LOAD_SECONDS", 2);
  // The fixture's own manager is not part of the measurement.
  m_manager->Terminate();
  m_manager.reset();
  // A small cycle first, so that what the process sets up once (registries,
  // per-thread caches) is in place before the measurement.
  Cycle(2, 0);
  RecordedHostEvents() = HostEvents{};
  const size_t threadsBefore = ThreadsSettled();
  const size_t bytesBefore = AllocatedBytes();

  const auto start = std::chrono::steady_clock::now();
  const size_t answered = Cycle(count, seconds);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordedHostEvents() = HostEvents{};

  const size_t threadsAfter = ThreadsSettledTo(threadsBefore);
  const size_t bytesAfter = AllocatedBytes();
  std::printf("load: %zu cameras connected in %.1f s, %zu commands answered, %.1f s in all; threads %zu -> %zu, "
              "allocated bytes %zu -> %zu\n",
              count, m_connectSeconds, answered, elapsed, threadsBefore, threadsAfter, bytesBefore, bytesAfter);
  EXPECT_GE(answered, count * 2);
  // Fewer is no leak: a thread of the warm-up may still have been on its way
  // out when the count before was taken.
  EXPECT_LE(threadsAfter, threadsBefore) << "threads left behind after Terminate";
#ifdef LUMACORD_SANITIZER_ALLOCATOR
  // A device alone takes more than this (its records, queue and connection).
  constexpr size_t kSlack = 64 * 1024;
#else
  // malloc's own count also holds the chunks its per-thread caches keep.
  constexpr size_t kSlack = 1024 * 1024;
#endif
  EXPECT_LT(bytesAfter, bytesBefore + kSlack) << "memory not given back after Terminate";
}

}  // namespace
}  // namespace lumacord::test
