#include "device/DownloadNames.h"

#include <string>

#include "lumacord/platform/Text.h"

namespace lumacord::device {

CString CameraBaseName(const CString& cameraName) {
  CString base = cameraName;
  const int dot = base.ReverseFind('.');
  if (dot >= 0) {
    const CString extension = base.Mid(dot);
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
  for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at)) text.replace(at, 2, "__");
  if (!text.empty() && text.front() == '.') text.front() = '_';
  std::string field(kMaxBaseNameBytes + 1, '\0');
  field.resize(platform::CopyUtf8Field(text.data(), text.size(), field.data(), field.size()));
  return CString(std::move(field));
}

CString CameraDownloadBaseName(const CString& cameraName) { return SafeFileComponent(CameraBaseName(cameraName)); }

CString DownloadPath(const CString& folder, const CString& baseName, LPCSTR suffix) {
  CString path;
  path.Format("%s%s", static_cast<LPCSTR>(folder), static_cast<LPCSTR>(baseName + (suffix != nullptr ? suffix : "")));
  return path;
}

void SplitExtension(const CString& path, CString& stem, CString& ext) {
  const int slash = path.ReverseFind('/');
  const int dot = path.ReverseFind('.');
  if (dot > slash) {
    stem = path.Left(dot);
    ext = path.Mid(dot);
  } else {
    stem = path;
    ext = "";
  }
}

}  // namespace lumacord::device
