// IPortableDeviceManager over the registered transport backends.
#include <mutex>
#include <string>
#include <vector>

#include "lumacord/platform/Text.h"
#include "transport/PortableDevice.h"
#include "transport/TransportBackend.h"

namespace lumacord::transport {
namespace {

// Keeps a snapshot of the device IDs reported by all transport backends and hands out copies of
// it. The constructor takes the first snapshot, and RefreshDeviceList replaces it; GetDevices
// never asks the backends itself. The mutex guards just the snapshot, not the enumeration.
class PortableDeviceManager : public platform::ComObject<IPortableDeviceManager, IID_IPortableDeviceManager> {
 public:
  PortableDeviceManager() { RefreshDeviceList(); }

  HRESULT GetDevices(LPWSTR* pPnPDeviceIDs, DWORD* pcPnPDeviceIDs) override {
    if (pcPnPDeviceIDs == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    // Without an array, the call just reports how many IDs there are, so that the caller can size
    // one.
    if (pPnPDeviceIDs == nullptr) {
      *pcPnPDeviceIDs = static_cast<DWORD>(deviceIds_.size());
      return S_OK;
    }
    DWORD filled = 0;
    for (; filled < *pcPnPDeviceIDs && filled < deviceIds_.size(); ++filled) {
      pPnPDeviceIDs[filled] = platform::CoTaskMemDupString(deviceIds_[filled].c_str());
      if (pPnPDeviceIDs[filled] == nullptr) {
        // A failed call leaves the caller nothing to free: the strings already duplicated are
        // released and the count becomes 0.
        for (DWORD i = 0; i < filled; ++i) {
          CoTaskMemFree(pPnPDeviceIDs[i]);
          pPnPDeviceIDs[i] = nullptr;
        }
        *pcPnPDeviceIDs = 0;
        return E_OUTOFMEMORY;
      }
    }
    *pcPnPDeviceIDs = filled;
    // With three IDs and room for two, the caller gets two strings, a count of 2 and S_FALSE.
    return filled == deviceIds_.size() ? S_OK : S_FALSE;
  }

  HRESULT RefreshDeviceList() override {
    std::vector<std::u16string> ids;
    for (const auto& backend : TransportBackends()) {
      backend->Refresh();
      for (const DeviceDescription& d : backend->Enumerate()) {
        std::u16string id = platform::Utf8ToUtf16(d.deviceId);
        bool seen = false;
        // A device reported by several backends is listed once, at its first position.
        for (const auto& other : ids) seen = seen || other == id;
        if (!seen && !id.empty()) ids.push_back(std::move(id));
      }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    deviceIds_.swap(ids);
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<std::u16string> deviceIds_;  // as of the last refresh
};

}  // namespace

HRESULT CreatePortableDeviceManager(REFIID riid, void** ppv) {
  return platform::NewComObject<PortableDeviceManager>(riid, ppv);
}

}  // namespace lumacord::transport
