/*
 * Prepares a run of the built command-line program and, for the plain case, runs it to its end. A
 * test that must signal the running program passes the same options to a ChildProcess instead.
 */
#include "ProgramRun.h"

namespace lumacord::test {

ChildOptions Lumacord(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                      const std::filesystem::path& folder) {
  ChildOptions options;
  options.args = {LUMACORD_CLI_PROGRAM};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.environment = environment;
  // Values set in the tester's own shell would otherwise decide which cameras exist.
  options.unset = {"LUMACORD_SIM_CAMERAS", "LUMACORD_SLEEP_SCALE"};
  options.folder = folder.string();
  options.separateErrors = true;
  return options;
}

ChildResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                       const std::filesystem::path& folder) {
  return RunChild(Lumacord(args, environment, folder), std::chrono::minutes(5));
}

}  // namespace lumacord::test
