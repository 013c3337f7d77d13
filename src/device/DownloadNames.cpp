/*
 * Builds file names and paths for downloads from names the camera supplies. A name is split into
 * base and extension first, and each half is made harmless in its own way: the base by replacing
 * characters and limiting its length, the extension by accepting it only when it is short and
 * alphanumeric. Folder and path helpers then join the pieces.
 */
#include "device/DownloadNames.h"

#include <cctype>
#include <string>

#include "lumacord/platform/Text.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::device {

CString CameraBaseName(const CString& cameraName) {
  CString base = cameraName;
  const int dot = base.ReverseFind('.');
  if (dot >= 0) {
    const CString extension = base.Mid(dot);
    // Replace takes out each occurrence of the extension, so "A.JPG.JPG" becomes "A".
    base.Replace(extension, "");
  }
  return base;
}

CString SafeFileComponent(const CString& name) {
  std::string text(static_cast<LPCSTR>(name), static_cast<size_t>(name.GetLength()));
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  // The replacement has the same length, so the position stays valid for the next search: "a...b"
  // becomes "a__.b".
  for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at)) text.replace(at, 2, "__");
  if (!text.empty() && text.front() == '.') text.front() = '_';
  // One byte more than the limit leaves room for the terminator; the resize then trims the field
  // to the length that was copied.
  std::string field(kMaxBaseNameBytes + 1, '\0');
  field.resize(platform::CopyUtf8Field(text.data(), text.size(), field.data(), field.size()));
  return CString(std::move(field));
}

CString CameraDownloadBaseName(const CString& cameraName) { return SafeFileComponent(CameraBaseName(cameraName)); }

CString DownloadPath(const CString& folder, const CString& baseName, LPCSTR suffix) {
  CString path;
  // No separator is added here, so the folder must already end in one, as DownloadFolder returns
  // it.
  path.Format("%s%s", static_cast<LPCSTR>(folder), static_cast<LPCSTR>(baseName + (suffix != nullptr ? suffix : "")));
  return path;
}

void SplitExtension(const CString& path, CString& stem, CString& ext) {
  const int slash = path.ReverseFind('/');
  const int dot = path.ReverseFind('.');
  // A dot inside a folder name is no extension: "/a.b/c" has its dot at 2 and its slash at 4. With
  // neither present both are -1, and the whole path is the stem.
  if (dot > slash) {
    stem = path.Left(dot);
    ext = path.Mid(dot);
  } else {
    stem = path;
    ext = "";
  }
}

CString DownloadFolder(LPCSTR outputDir, const std::function<bool(LPCSTR)>& isDirectory) {
  if (outputDir == nullptr || outputDir[0] == '\0') return CString();
  CString probe = outputDir;
  // "/" is the root and is probed as it stands; otherwise without the
  // trailing separator.
  if (probe.GetLength() > 1 && probe[probe.GetLength() - 1] == '/') probe = probe.Left(probe.GetLength() - 1);
  if (!isDirectory(probe)) return CString();
  CString folder = outputDir;
  if (folder[folder.GetLength() - 1] != '/') folder += '/';
  return folder;
}

CString CameraFileExtension(const CString& cameraName) {
  const int dot = cameraName.ReverseFind('.');
  if (dot < 0) return CString();
  const CString extension = cameraName.Mid(dot);
  // The length includes the dot, so a lone "." is refused.
  if (extension.GetLength() < 2 || extension.GetLength() > static_cast<int>(kMaxExtensionBytes)) return CString();
  for (int i = 1; i < extension.GetLength(); ++i) {
    // The extension is appended without passing through SafeFileComponent, so this test is what
    // keeps separators and control characters out of it.
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return CString();
  }
  return extension;
}

LPCSTR FormatExtension(WORD objectFormat) {
  switch (objectFormat) {
    case ptp::fmt::Undefined:
    case ptp::fmt::UndefinedImage:
      return ".NEF";
    case ptp::fmt::ExifJpeg:
      return ".JPG";
    case ptp::fmt::Tiff:
      return ".TIF";
    case ptp::fmt::QuickTime:
      return ".MOV";
    case ptp::fmt::VendorWav:
      return ".WAV";
    default:
      return "";
  }
}

CString CardObjectFileName(const CString& cameraName, WORD objectFormat) {
  const CString base = CameraDownloadBaseName(cameraName);
  // A name such as ".JPG" has no base, and an extension alone is not offered as a file name.
  if (base.IsEmpty()) return CString();
  const CString extension = CameraFileExtension(cameraName);
  // The format decides only when the name has no usable extension: "DSC_0001" with ExifJpeg
  // becomes "DSC_0001.JPG".
  return base + (extension.IsEmpty() ? CString(FormatExtension(objectFormat)) : extension);
}

}  // namespace lumacord::device
