// Apartments, the class registry and creation by class ID.
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "lumacord/platform/Com.h"

namespace {

// The calling thread's apartment: how many entries it holds and its model.
struct Apartment {
  int entries = 0;
  DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local Apartment tApartment;

struct ClassEntry {
  CLSID clsid;
  lumacord::platform::ComClassFactory factory;
};

struct ClassRegistry {
  std::mutex lock;
  std::vector<ClassEntry> entries;
};

ClassRegistry& classRegistry() {
  // Never destroyed: components may unregister from static destructors.
  static ClassRegistry* r = new ClassRegistry;
  return *r;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  DWORD model = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  Apartment& a = tApartment;
  if (a.entries > 0) {
    if (a.model != model) return RPC_E_CHANGED_MODE;
    ++a.entries;
    return S_FALSE;
  }
  a.entries = 1;
  a.model = model;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (tApartment.entries > 0) --tApartment.entries;
}

namespace lumacord::platform {

HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory factory) {
  if (!factory) return E_INVALIDARG;
  ClassRegistry& r = classRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (ClassEntry& e : r.entries) {
    if (IsEqualCLSID(e.clsid, clsid)) {
      e.factory = std::move(factory);
      return S_FALSE;
    }
  }
  r.entries.push_back({clsid, std::move(factory)});
  return S_OK;
}

bool UnregisterComClass(REFCLSID clsid) {
  ClassRegistry& r = classRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (IsEqualCLSID(it->clsid, clsid)) {
      r.entries.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace lumacord::platform

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (tApartment.entries == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if ((dwClsContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  lumacord::platform::ComClassFactory factory;
  {
    ClassRegistry& r = classRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const ClassEntry& e : r.entries) {
      if (IsEqualCLSID(e.clsid, rclsid)) {
        factory = e.factory;
        break;
      }
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  HRESULT hr;
  try {
    hr = factory(riid, ppv);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    *ppv = nullptr;
  } else if (*ppv == nullptr) {
    hr = E_NOINTERFACE;  // a factory that reports success must hand out an object
  }
  return hr;
}
