// A host program built against an installed library: writes a few log lines
// with CLogFile into the folder given on the command line.
//
// Usage: host <folder> <base name>
// Writes <folder>/<base name>.txt (mode 0) and <folder>/<base name>_<date>.txt
// (mode 1). Exits 0 when every write reported success and the bad level was
// refused with std::invalid_argument.
#include <lumacord/CLogFile.h>

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host <folder> <base name>\n");
    return 2;
  }
  int failures = 0;
  for (int mode : {0, 1}) {
    CLogFile log;
    log.Initialize(argv[1], argv[2], mode);
    failures += log.WriteInfo("host started") != 1;
    failures += log.WriteWarn("code", 0x1A) != 1;
    failures += log.WriteError("100% done") != 1;
    try {
      log.WriteLog("bad level", 3);
      ++failures;
    } catch (const std::invalid_argument&) {
    }
  }
  if (failures != 0) std::fprintf(stderr, "host: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
