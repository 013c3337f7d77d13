// Names of downloaded files: the camera's file name reduced to a base name
// that is safe as one component of a path, and the split of a path into stem
// and extension. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <functional>

#include "lumacord/platform/String.h"

namespace lumacord::device {

// Longest base name used for a file, in bytes (cut at a character boundary).
constexpr size_t kMaxBaseNameBytes = 100;
// Longest extension kept from a camera's file name, its '.' included.
constexpr size_t kMaxExtensionBytes = 9;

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

// The folder a download goes to, as the host named it: with a '/' at its
// end, or empty when it is empty or names no directory (isDirectory is asked
// about it without its trailing '/', "/" as it stands).
CString DownloadFolder(LPCSTR outputDir, const std::function<bool(LPCSTR)>& isDirectory);

// The extension of a camera's file name as a card download keeps it: the
// text from its last '.', when that is 1 to 8 ASCII letters and digits
// ("DSC_0001.JPG" gives ".JPG"); otherwise empty (the caller then names the
// extension by the object's format).
CString CameraFileExtension(const CString& cameraName);

// The extension of an object's format as downloads name it (".JPG" for
// EXIF/JPEG, ".NEF" for the raw formats, ".TIF", ".MOV", ".WAV"); "" for a
// format that has none.
LPCSTR FormatExtension(WORD objectFormat);

// The name a card download gives an object before a taken name moves it
// on: CameraDownloadBaseName of the camera's name, then its
// CameraFileExtension or else the format's. Empty when the base name is
// (the download then names the file by the time).
CString CardObjectFileName(const CString& cameraName, WORD objectFormat);

}  // namespace lumacord::device
