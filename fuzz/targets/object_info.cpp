// An ObjectInfo dataset as GetObjectInfo receives it, decoded into the
// record, the camera's file name and the capture time.
#include <cstring>
#include <string>

#include "device/ObjectInfoImage.h"
#include "fuzz/FuzzSupport.h"

using namespace lumacord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The camera cannot deliver more than the receive buffer holds.
  if (size > device::kObjectInfoBufferSize) return -1;
  fuzz::ExactBytes input(data, size);
  STRUCT_OBJECTINFO_IMAGE info{};
  CString fileName = "untouched";
  SYSTEMTIME captureTime{};
  captureTime.wDayOfWeek = 7;
  captureTime.wMilliseconds = 999;
  if (!device::DecodeObjectInfoImage(input.data(), input.size(), info, fileName, captureTime)) {
    FUZZ_CHECK(fileName == "untouched");
    return 0;
  }
  FUZZ_CHECK(size >= sizeof info);
  FUZZ_CHECK(std::memcmp(&info, input.data(), sizeof info) == 0);
  const std::string name(fileName);
  FUZZ_CHECK(name.size() <= device::kObjectFileNameMaxBytes);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(captureTime.wDayOfWeek == 7 && captureTime.wMilliseconds == 999);
  FUZZ_CHECK(captureTime.wYear <= 9999 && captureTime.wMonth <= 99 && captureTime.wDay <= 99);
  FUZZ_CHECK(captureTime.wHour <= 99 && captureTime.wMinute <= 99 && captureTime.wSecond <= 99);
  return 0;
}
