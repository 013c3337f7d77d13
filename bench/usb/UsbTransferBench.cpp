// Download throughput through the USB backend: real libusb against an
// emulated camera in umockdev's test bed, for several transfer sizes.
//
// An object of generated content is read the way the library downloads it
// (GetPartialObject in 0xF00000-byte chunks) into a receiver that only
// counts; each figure is the median of the repetitions. The emulation costs
// too (umockdev copies every request through a socket, the simulator makes
// the content), so the figures are those of this test bed, not of a cable.
//
//   lumacord_usb_bench [--object-mib=N] [--repetitions=R] [--transfer-kib=64,256,1024,4096]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedCamera.h"
#include "UsbTestBed.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/usb/UsbBackend.h"

namespace {

using lumacord::test::usb::EmulatedCamera;
using lumacord::test::usb::UsbTestBed;
namespace transport = lumacord::transport;
namespace ptp = lumacord::ptp;

constexpr uint32_t kChunkBytes = 0xF00000;  // the library's download chunk

class CountingSink : public transport::DataSink {
 public:
  bool Begin(uint64_t) override { return true; }
  bool Write(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

struct Options {
  uint64_t objectBytes = 64ull << 20;
  int repetitions = 5;
  std::vector<size_t> transferSizes = {64u << 10, 256u << 10, 1u << 20, 4u << 20};
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      const size_t n = std::strlen(name);
      return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const char* v = value("--object-mib=")) {
      options.objectBytes = std::strtoull(v, nullptr, 10) << 20;
    } else if (const char* v = value("--repetitions=")) {
      options.repetitions = std::max(1, std::atoi(v));
    } else if (const char* v = value("--transfer-kib=")) {
      options.transferSizes.clear();
      for (const char* p = v; *p != '\0';) {
        char* end = nullptr;
        options.transferSizes.push_back(static_cast<size_t>(std::strtoul(p, &end, 10)) << 10);
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') return false;
      }
    } else {
      return false;
    }
  }
  return options.objectBytes > 0 && !options.transferSizes.empty();
}

// Reads the whole object once; false when a transaction failed.
bool Download(transport::PtpTransport& link, uint32_t handle, uint64_t size) {
  for (uint64_t offset = 0; offset < size; offset += kChunkBytes) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, size - offset));
    CountingSink sink;
    ptp::Response response;
    if (link.Transact({ptp::oc::GetPartialObject, {handle, static_cast<uint32_t>(offset), chunk}},
                      ptp::DataPhase::DeviceToHost, nullptr, &sink, response) != transport::TransportStatus::Ok ||
        response.code != ptp::rc::OK || sink.bytes != chunk) {
      return false;
    }
  }
  return true;
}

// MB/s (10^6 bytes) of each repetition with this transfer size.
std::vector<double> Measure(EmulatedCamera& camera, const Options& options, size_t transferSize) {
  transport::usb::UsbSettings settings;
  settings.transferSize = transferSize;
  auto backend = std::make_shared<transport::usb::UsbBackend>(settings);
  backend->Refresh();
  std::vector<double> rates;
  const auto devices = backend->Enumerate();
  if (devices.size() != 1) return rates;
  std::unique_ptr<transport::PtpTransport> link = backend->Connect(devices.front().deviceId);
  if (!link || link->OpenSession() != transport::TransportStatus::Ok) return rates;
  lumacord::sim::ObjectSpec spec;
  spec.generatedSize = options.objectBytes;
  const uint32_t handle = camera.Camera().AddObject(spec);
  Download(*link, handle, options.objectBytes);  // warm-up
  for (int r = 0; r < options.repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (!Download(*link, handle, options.objectBytes)) return {};
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(options.objectBytes) / took.count() / 1e6);
  }
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--object-mib=N] [--repetitions=R] [--transfer-kib=A,B,...]\n", argv[0]);
    return 2;
  }
  if (!UsbTestBed::InMockEnvironment()) {
    std::fprintf(stderr, "run this program under umockdev-wrapper (tests/usb/run-under-umockdev)\n");
    return 2;
  }
  int status = 0;
  {
    EmulatedCamera camera(lumacord::sim::Camera::Create("VARKO P5313"));
    if (!UsbTestBed::Get().Plug(camera)) {
      std::fprintf(stderr, "the emulated camera could not be plugged in\n");
      return 1;
    }
    std::printf("USB download through libusb and an emulated camera (umockdev test bed)\n");
    std::printf("object %llu MiB, read in GetPartialObject chunks of %u bytes, median of %d\n",
                static_cast<unsigned long long>(options.objectBytes >> 20), kChunkBytes, options.repetitions);
    std::printf("%-16s %10s %10s %10s\n", "transfer size", "MB/s", "min", "max");
    for (size_t transferSize : options.transferSizes) {
      std::vector<double> rates = Measure(camera, options, transferSize);
      if (rates.empty()) {
        std::printf("%-16s %10s\n", (std::to_string(transferSize >> 10) + " KiB").c_str(), "failed");
        status = 1;
        continue;
      }
      std::sort(rates.begin(), rates.end());
      std::printf("%-16s %10.1f %10.1f %10.1f\n", (std::to_string(transferSize >> 10) + " KiB").c_str(),
                  rates[rates.size() / 2], rates.front(), rates.back());
    }
    UsbTestBed::Get().Unplug(camera);
  }
  UsbTestBed::Destroy();
  return status;
}
