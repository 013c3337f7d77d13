// From a camera's file name to the paths a download writes: the name as a
// PTP string (as the ObjectInfo dataset carries it), and the same bytes
// taken directly as narrow text, go through the naming of DownloadImage in
// camera-name mode. Whatever the name, both paths are the download folder
// followed by one safe, non-empty file name.
#include <string>

#include "device/DownloadNames.h"
#include "fuzz/FuzzSupport.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/PtpString.h"

using namespace lumacord;

namespace {

constexpr char kFolder[] = "/srv/downloads/";
constexpr char kTimestampName[] = "20260101_120000000";

void CheckPath(const CString& path, const char* suffix) {
  const std::string text(path);
  const std::string folder(kFolder);
  FUZZ_CHECK(text.compare(0, folder.size(), folder) == 0);
  const std::string file = text.substr(folder.size());
  const std::string tail(suffix);
  FUZZ_CHECK(file.size() > tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0);
  const std::string base = file.substr(0, file.size() - tail.size());
  FUZZ_CHECK(!base.empty() && base.size() <= device::kMaxBaseNameBytes);
  FUZZ_CHECK(base.front() != '.');
  FUZZ_CHECK(base.find("..") == std::string::npos);
  for (char c : base) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(c != '/' && c != '\\' && byte >= 0x20 && byte != 0x7F);
  }
}

void Name(const CString& cameraName) {
  CString base = device::CameraDownloadBaseName(cameraName);
  if (base.IsEmpty()) base = kTimestampName;
  CheckPath(device::DownloadPath(kFolder, base, ".tmp"), ".tmp");
  CheckPath(device::DownloadPath(kFolder, base, ".JPG"), ".JPG");
  CString stem, ext;
  device::SplitExtension(device::DownloadPath(kFolder, base, ".tmp"), stem, ext);
  FUZZ_CHECK(ext == ".tmp");
  FUZZ_CHECK(device::DownloadPath("", stem, ext) == device::DownloadPath(kFolder, base, ".tmp"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExactBytes input(data, size);
  ptp::ByteReader reader(input.data(), input.size());
  std::string decoded;
  if (ptp::ReadPtpString(reader, decoded)) Name(CString(decoded.c_str()));
  const std::string raw(reinterpret_cast<const char*>(input.data()), input.size());
  Name(CString(raw.c_str()));
  return 0;
}
