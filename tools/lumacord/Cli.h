// The lumacord command line: parses it and runs the subcommand.
//
// Run is the whole command apart from process set-up: it may be called
// several times in one process (the tests do), one call at a time, on the
// thread that is to be the host thread for the cameras.
#pragma once

#include <ostream>

namespace lumacord::cli {

// Runs `lumacord argv[1] ...`; returns the exit code (ExitCodes.h).
// `terminal` says whether `out` is a terminal (progress bars).
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace lumacord::cli
