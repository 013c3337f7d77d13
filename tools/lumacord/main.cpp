// The lumacord program.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "Cli.h"
#include "lumacord/platform/Clock.h"

int main(int argc, char** argv) {
  // For the command's own tests only: runs the library's pauses (connection
  // retries, live-view settling) at this fraction of their length.
  if (const char* scale = std::getenv("LUMACORD_SLEEP_SCALE")) {
    lumacord::platform::Clock::SetSleepScale(std::strtod(scale, nullptr));
  }
  return lumacord::cli::Run(argc, argv, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
}
