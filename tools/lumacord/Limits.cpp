#include "Limits.h"

namespace lumacord::cli {

CommandLimits& Limits() {
  static CommandLimits limits;
  return limits;
}

}  // namespace lumacord::cli
