// The sync observer's side inside the platform layer (see SetSyncObserver).
#pragma once

namespace lumacord::platform_detail {

// Called by every sync before it asks the system: false (errno EIO) when the
// observer fails the sync of `path`; true when there is no observer.
bool SyncAllowed(const char* path);

}  // namespace lumacord::platform_detail
