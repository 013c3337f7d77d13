// A portable device of the test's own, standing where the layer's device
// would: SendCommand answers from a script, so a test sees every command ID a
// transaction sends and fills each result set itself; Advise and Unadvise keep
// the registered sinks, and GetPnPDeviceID answers what the test says.
//
// Used on one thread at a time (the device thread, while the test waits).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumacord/platform/Text.h"
#include "transport/PortableDeviceApi.h"

namespace lumacord::test {

class ScriptedDevice : public platform::ComObject<IPortableDevice, IID_IPortableDevice> {
 public:
  using Script = std::function<void(DWORD commandId, IPortableDeviceValues* params, IPortableDeviceValues* results)>;
  explicit ScriptedDevice(Script script = {}) : m_script(std::move(script)) {}
  ~ScriptedDevice() override {
    for (auto& r : registered) r.sink->Release();
    for (IPortableDeviceEventCallback* sink : seen) sink->Release();
  }

  HRESULT Open(LPCWSTR, IPortableDeviceValues*) override { return S_OK; }
  HRESULT SendCommand(DWORD, IPortableDeviceValues* params, IPortableDeviceValues** results) override {
    ULONG id = 0;
    params->GetUnsignedIntegerValue(WPD_PROPERTY_COMMON_COMMAND_ID, &id);
    commands.push_back(id);
    platform::ComPtr<IPortableDeviceValues> out;
    CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                     out.OutVoid());
    out->SetErrorValue(WPD_PROPERTY_COMMON_HRESULT, S_OK);
    if (m_script) m_script(id, params, out.Get());
    *results = out.Detach();
    return S_OK;
  }
  HRESULT Content(IPortableDeviceContent**) override { return E_NOTIMPL; }
  HRESULT Close() override { return S_OK; }
  HRESULT Cancel() override { return S_OK; }
  // Registers the sink under a new cookie, holding a reference to it while
  // it is registered; every sink ever advised is also kept in `seen`, with a
  // reference of the test's (TakeSeen hands those over).
  HRESULT Advise(DWORD, IPortableDeviceEventCallback* sink, IPortableDeviceValues*, LPWSTR* cookie) override {
    const std::u16string name = platform::Utf8ToUtf16("cookie" + std::to_string(++m_advises));
    *cookie = platform::CoTaskMemDupString(name.c_str());
    sink->AddRef();
    registered.push_back({name, sink});
    sink->AddRef();
    seen.push_back(sink);
    return S_OK;
  }
  HRESULT Unadvise(LPCWSTR cookie) override {
    for (auto it = registered.begin(); it != registered.end(); ++it) {
      if (it->cookie == cookie) {
        it->sink->Release();
        registered.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT GetPnPDeviceID(LPWSTR* id) override {
    *id = nullptr;
    return pnpIdResult;
  }

  // The sinks advised so far, with the test's reference to each.
  std::vector<IPortableDeviceEventCallback*> TakeSeen() { return std::exchange(seen, {}); }

  struct Registration {
    std::u16string cookie;
    IPortableDeviceEventCallback* sink;
  };
  std::vector<DWORD> commands;
  std::vector<Registration> registered;  // advised and not yet withdrawn
  std::vector<IPortableDeviceEventCallback*> seen;
  HRESULT pnpIdResult = E_NOTIMPL;

 private:
  Script m_script;
  int m_advises = 0;
};

}  // namespace lumacord::test
