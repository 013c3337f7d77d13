// The fallbacks of MoveFileA, callable on their own so that they can be
// exercised on file systems that do support the atomic no-replace rename.
#pragma once

namespace lumacord::platform_detail {

// Hard-links to, then unlinks from. Fails (errno EEXIST) when to exists. If
// from cannot be unlinked, to is removed again and the call fails.
bool MoveByLink(const char* from, const char* to);
// Claims to by creating it exclusively, then renames from over the
// placeholder. Fails (errno EEXIST) when to exists; the placeholder is removed
// if the rename fails.
bool MoveByPlaceholder(const char* from, const char* to);

}  // namespace lumacord::platform_detail
