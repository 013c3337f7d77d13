// --hook PROGRAM: a program of the user's, run after each picture is
// written and when capture and watch start and stop.
//
// The program is run as it is named (found on PATH when the name has no
// '/'), with no arguments and never through a shell; what it is told comes
// in its environment (LUMACORD_ACTION, LUMACORD_FILE, LUMACORD_CAMERA_ID,
// LUMACORD_CAMERA_MODEL, LUMACORD_SHOT: see README), so a camera's file
// name reaches it as bytes, never as words of a command line. It gets
// /dev/null as its standard input, our standard error as its standard
// output and error (so --json and a frame stream on standard output stay
// whole), none of our other descriptors, and a process group of its own.
//
// Run waits for the program, at most the bound (--hook-timeout): a program
// over the bound is ended (its whole process group), and so is one that is
// running when Ctrl-C comes (the command then ends as it does after Ctrl-C).
// Every failure (not found, an exit code other than 0, a signal, the bound)
// is reported on the console naming the program and the file, and the run
// goes on. Called on the host thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"

namespace lumacord::cli {

struct HookEvent {
  std::string action;  // "start", "download" or "stop"
  std::string file;    // download: the picture's path
  std::string cameraId;
  std::string cameraModel;
  unsigned shot = 0;  // capture: the shot's number in the series (0: none)
};

class Hook {
 public:
  Hook(std::string program, std::chrono::milliseconds bound) : m_program(std::move(program)), m_bound(bound) {}

  // Runs the program for the event and waits for it (see above).
  void Run(const Console& console, const HookEvent& event) const;

 private:
  std::string m_program;
  std::chrono::milliseconds m_bound;
};

// Runs the console's hook, when it has one, for the event.
inline void RunHook(const Console& console, const HookEvent& event) {
  if (console.hook != nullptr) console.hook->Run(console, event);
}

// The hook of a command that must not wait for it (serve: a slow hook would
// hold up the page and the camera): each event is run on a thread of the
// queue's own, one after another in the order given. What a run reports is
// kept until the host thread relays it to the console (Relay), so that only
// the host thread writes there. Finish (and the destructor) waits for the
// run in progress (Ctrl-C ends it) and drops the events still waiting,
// saying how many. Without a hook the queue does nothing.
class HookQueue {
 public:
  explicit HookQueue(const Console& console);
  ~HookQueue();
  HookQueue(const HookQueue&) = delete;
  HookQueue& operator=(const HookQueue&) = delete;

  // Host thread: queues the event.
  void Add(HookEvent event);
  // Host thread: writes what the runs so far reported to the console.
  void Relay();
  // Host thread: see above; then relays what is left.
  void Finish();

 private:
  void Loop();

  const Console& m_console;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<HookEvent> m_waiting;
  std::vector<std::string> m_reports;  // lines for the console's error stream
  bool m_finishing = false;
  std::thread m_thread;
};

}  // namespace lumacord::cli
