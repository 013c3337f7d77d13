// The built program, run as a child process by the tests that need a real
// process: signals, pipes, other programs reading its output.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace lumacord::test {

// The library's pauses (live-view settling) take no time in the program.
inline const std::vector<std::string> kFast = {"LUMACORD_SLEEP_SCALE=0"};

// The built program with `args`, in `folder`, with the test's environment
// less its simulated cameras and pauses, plus `environment`; standard error
// kept apart.
ChildOptions Lumacord(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                      const std::filesystem::path& folder);
// Runs it to its end (killed after five minutes).
ChildResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                       const std::filesystem::path& folder);

}  // namespace lumacord::test
