// What the interoperation tests need of this machine besides the programs
// they run (tests/support/ChildProcess.h): whether a program is installed,
// and scratch folders.
#pragma once

#include <string>

#include "support/ChildProcess.h"

namespace lumacord::interop {

using test::ChildOptions;
using test::ChildProcess;
using test::ChildResult;
using test::RunChild;

// Whether a program is on PATH.
bool Installed(const std::string& program);

// A new empty folder under the system's temporary folder; removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumacord::interop
