// The file observer's side inside the platform layer (see SetFileObserver).
#pragma once

#include "lumacord/platform/File.h"

namespace lumacord::platform_detail {

// Called by every step the observer sees before the system is asked: false
// (errno set to the observer's answer) when the observer fails the step on
// `path`; true when it lets it go on or there is no observer.
bool FileStepAllowed(platform::FileStep step, const char* path);

}  // namespace lumacord::platform_detail
