// The fault soak: several simulated cameras under a random mix of host
// commands and injected faults, from a fixed seed, bounded in operations and
// in time. Captures are downloaded automatically on two cameras and by
// request on the others; live view runs and stops; profiles are written and
// read back; cameras are unplugged and plugged in again, fail their link,
// vanish in the middle of a transfer, stay busy and answer with errors.
//
// Checked throughout: every host call returns within its bound (the
// watchdog), a call that fails leaves its command's error code on the device
// and one that succeeds leaves none, every final file is byte-identical to an
// object of its camera, no file lies outside the download folders, and no
// final file is ever replaced. The sanitizer builds add: no leak (ASan's
// LeakSanitizer at exit) and no data race (ThreadSanitizer).
//
// The soak runs on whatever bus the fixture plugs its cameras into: the
// simulator's here, an emulated USB bus in the USB tests.
//
// The defaults keep the run to seconds; a longer soak by hand:
//   LUMACORD_SOAK_OPERATIONS=20000 LUMACORD_SOAK_SECONDS=600 test_reliability --gtest_filter='Soak*'
// LUMACORD_SOAK_SEED picks another sequence; LUMACORD_SOAK_VERBOSE=1 prints
// every call with its result and error code.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "DownloadAudit.h"
#include "HostFixture.h"

namespace lumacord::test {

// A number from the environment, or `fallback` when it is unset.
unsigned long SoakSetting(const char* name, unsigned long fallback);

// One simulated camera of the soak and how the host treats it.
struct SoakCamera {
  SoakCamera(std::string model, bool autoDownload, int deleteAfter, int dateTimeNames)
      : model(std::move(model)), autoDownload(autoDownload), deleteAfter(deleteAfter), dateTimeNames(dateTimeNames) {}
  std::string model;
  bool autoDownload;
  int deleteAfter;
  int dateTimeNames;
  std::shared_ptr<sim::Camera> camera;
  std::string id;
  int port = 0;
  std::string folder;
  bool liveView = false;
};

// What the soak did, for its report.
struct SoakTally {
  std::map<std::string, unsigned> calls, failed, faults;
  unsigned operations = 0, replugs = 0;
};

class SoakTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The whole soak: at most `operations` operations, at most `seconds`
  // long (LUMACORD_SOAK_OPERATIONS and LUMACORD_SOAK_SECONDS override them).
  void RunSoak(unsigned long operations, unsigned long seconds);

 private:
  // Runs a manager command and checks the outcome against the device's
  // error code: 0 after success, the command's code after a failure.
  bool Command(const std::string& name, SoakCamera& c, DWORD errorCode, const std::function<int()>& call);
  void InjectFault(SoakCamera& c, std::mt19937& random);
  // Plugs an unplugged camera in again (or renews one the manager gave up
  // on) and pumps until it is connected: at once, or once the library has
  // noticed that the camera went.
  void Replug(SoakCamera& c, bool straightBack = false);
  bool Gone(SoakCamera& c);
  void Audit(const char* when);
  void RunOne(SoakCamera& c, std::mt19937& random);

  std::unique_ptr<DownloadAudit> m_audit;
  SoakTally m_tally;
  const bool m_verbose = SoakSetting("LUMACORD_SOAK_VERBOSE", 0) != 0;  // one line per call
};

}  // namespace lumacord::test
