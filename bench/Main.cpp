// lumacord_bench: runs every benchmark, then the memory probes (each in a
// process of its own), then prints the table.
//
//   lumacord_bench [--scratch=DIR] [--camsim=PATH] [--lumacord=PATH] [--liveview-seconds=S] [--memory-seconds=S]
//                  [--quick] [--no-memory-probes]
//                  [--benchmark_* options of Google Benchmark]
//
// Every figure is a ratio to a limit measured in the same run; times are
// printed, never judged against fixed numbers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchHost.h"
#include "BenchNames.h"
#include "Benchmarks.h"
#include "Report.h"

namespace lumacord::bench {
namespace {

struct Options {
  std::string scratch = "bench-scratch";
  std::string camsim;  // lumacord-camsim; empty: the one built beside this program
  std::string cli;     // the lumacord command; empty: the one built beside this program
  double liveViewSeconds = 3;
  double memorySeconds = 10;
  bool quick = false;
  bool probes = true;  // run the memory probes after the benchmarks
  std::string child;   // a probe to run instead of the benchmarks
  uint64_t childSize = 0;
};

bool TakeValue(const char* arg, const char* name, std::string& value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

// Takes this program's own options out of argv; the rest is Google Benchmark's.
Options ParseOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (TakeValue(argv[i], "--scratch", value)) {
      options.scratch = value;
    } else if (TakeValue(argv[i], "--camsim", value)) {
      options.camsim = value;
    } else if (TakeValue(argv[i], "--lumacord", value)) {
      options.cli = value;
    } else if (TakeValue(argv[i], "--liveview-seconds", value)) {
      options.liveViewSeconds = std::atof(value.c_str());
    } else if (TakeValue(argv[i], "--memory-seconds", value)) {
      options.memorySeconds = std::atof(value.c_str());
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
    } else if (std::strcmp(argv[i], "--no-memory-probes") == 0) {
      options.probes = false;
    } else if (TakeValue(argv[i], "--child", value)) {
      options.child = value;
    } else if (TakeValue(argv[i], "--child-size", value)) {
      options.childSize = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "lumacord_bench";
  path[n] = '\0';
  return path;
}

// Runs a probe in a child process and keeps its key=value figures.
void RunProbe(const std::string& name, const Options& options, const std::string& args) {
  const std::string command = "'" + SelfPath() + "' --scratch='" + options.scratch + "' " + args;
  std::fprintf(stderr, "memory probe %s ...\n", name.c_str());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  std::printf("%-28s %s", name.c_str(), output.c_str());
  Figure figure;
  std::istringstream words(output);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) figure.counters[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
  }
  if (status == 0 && figure.Counter("ok") == 1) RecordFigure(name, figure);
}

std::string Title() {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
  char host[256] = "?";
  ::gethostname(host, sizeof host - 1);
  return std::string("Lumacord benchmarks, ") + date + ", " + std::to_string(std::thread::hardware_concurrency()) +
         " cores (" + host + "). Ratios are to limits measured in this run; times are medians.";
}

}  // namespace
}  // namespace lumacord::bench

int main(int argc, char** argv) {
  using namespace lumacord::bench;
  Options options = ParseOptions(argc, argv);
  BenchHost::SetScratchFolder(options.scratch);

  if (options.child == "download-memory") return ProbeDownloadMemory(options.childSize);
  if (options.child == "liveview-memory") return ProbeLiveViewMemory(options.memorySeconds, 1024, 680);
  if (!options.child.empty()) {
    std::fprintf(stderr, "unknown probe %s\n", options.child.c_str());
    return 2;
  }

  // Repetitions whose order is shuffled among the benchmarks, so that a
  // figure and its limit see the same machine; medians are kept.
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> defaults = {"--benchmark_repetitions=" + std::string(options.quick ? "3" : "5"),
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_report_aggregates_only=true"};
  for (auto& d : defaults) {
    const std::string flag = d.substr(0, d.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], flag.c_str(), flag.size()) == 0;
    if (!given) args.push_back(d.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  std::string self = SelfPath();
  const std::string built = self.substr(0, self.rfind('/') + 1) + "../";
  SetCamsimPath(!options.camsim.empty() ? options.camsim : built + "sim/server/camsim/lumacord-camsim");
  SetCliPath(!options.cli.empty() ? options.cli : built + "tools/lumacord/lumacord");
  RegisterTransferBenchmarks();
  RegisterWakeFloorBenchmarks();
  RegisterPtpIpBenchmarks();
  RegisterLatencyBenchmarks();
  RegisterLiveViewBenchmarks(options.liveViewSeconds);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  BenchHost::Shutdown();
  StopCamsim();

  if (options.probes) {
    std::printf("\nMemory probes (each in a process of its own):\n");
    RunProbe(kMemorySmallName, options, "--child=download-memory --child-size=" + std::to_string(kMemorySmallObject));
    RunProbe(kMemoryLargeName, options, "--child=download-memory --child-size=" + std::to_string(kMemoryLargeObject));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.memorySeconds);
    RunProbe(kMemoryLiveViewName, options, std::string("--child=liveview-memory --memory-seconds=") + seconds);
  }

  PrintTable(BuildTable(std::thread::hardware_concurrency()), Title());
  benchmark::Shutdown();
  return 0;
}
