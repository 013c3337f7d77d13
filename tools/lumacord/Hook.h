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
#include <string>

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

}  // namespace lumacord::cli
