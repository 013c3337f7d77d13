// Names of downloaded files: the camera's file name reduced to a base name
// that is safe as one component of a path, and the split of a path into stem
// and extension. Pure functions, callable from any thread.
#pragma once

#include <cstddef>

#include "lumacord/platform/String.h"

namespace lumacord::device {

// Longest base name used for a file, in bytes (cut at a character boundary).
constexpr size_t kMaxBaseNameBytes = 100;

// The camera's file name without its extension: the extension is the text
// from the last '.' to the end (none without a '.'), and every occurrence of
// that text is removed, so "DSC_0001.JPG" gives "DSC_0001".
CString CameraBaseName(const CString& cameraName);

// Reduces a camera-supplied name to text that can only ever name one file
// inside the download folder: '/', '\\' and control characters (below 0x20,
// and 0x7F) become '_', every ".." becomes "__", a leading '.' becomes '_',
// and the result is cut to kMaxBaseNameBytes. The result may be empty (the
// caller then picks another name); it is never ".", "..", a path or hidden.
CString SafeFileComponent(const CString& name);

// The base name of a download named after the camera's file name: the name
// without its extension, reduced to one safe path component. Empty when
// nothing usable is left (the caller then names the file by the time).
CString CameraDownloadBaseName(const CString& cameraName);

// A download's path: the folder (empty, or ending in '/'), then the base
// name, then `suffix` (".tmp", or the extension of the object's format).
CString DownloadPath(const CString& folder, const CString& baseName, LPCSTR suffix);

// Splits a path at the last '.' of its last component: "/d/x.tmp" gives
// "/d/x" and ".tmp"; a component without '.' gives the whole path and "".
void SplitExtension(const CString& path, CString& stem, CString& ext);

}  // namespace lumacord::device
