// IPortableDevicePropVariantCollection and IPortableDeviceKeyCollection.
#include <mutex>
#include <utility>
#include <vector>

#include "transport/PortableDeviceValues.h"

namespace lumacord::transport {
namespace {

using platform::ComObject;

// Two mutex-guarded vectors back the collections here, one of PROPVARIANTs and one of property
// keys. The variant collection owns a deep copy of each element: Add copies in, GetAt copies out,
// and removal clears the stored copy after the lock is dropped, since clearing may release an
// object that calls back into the collection. Keys own no memory, so they are copied and erased
// under the lock. Two helpers translate between such a variant collection and a plain vector of
// 32-bit numbers.
class PropVariantCollection
    : public ComObject<IPortableDevicePropVariantCollection, IID_IPortableDevicePropVariantCollection> {
 public:
  ~PropVariantCollection() override { Clear(); }

  HRESULT GetCount(DWORD* pcElems) override {
    if (pcElems == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    *pcElems = static_cast<DWORD>(items_.size());
    return S_OK;
  }

  HRESULT GetAt(DWORD dwIndex, PROPVARIANT* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (dwIndex >= items_.size()) return E_INVALIDARG;
    return PropVariantCopy(pValue, &items_[dwIndex]);
  }

  HRESULT Add(const PROPVARIANT* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    PROPVARIANT copy;
    HRESULT hr = PropVariantCopy(&copy, pValue);
    if (FAILED(hr)) return hr;
    // The copy is made before locking, so the lock covers just the insertion.
    std::lock_guard<std::mutex> guard(mutex_);
    try {
      items_.push_back(copy);
    } catch (...) {
      // No element took over the copy, so it is cleared here. The exception becomes a result code
      // because it must not cross the COM interface.
      PropVariantClear(&copy);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT RemoveAt(DWORD dwIndex) override {
    PROPVARIANT removed;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (dwIndex >= items_.size()) return E_INVALIDARG;
      // A plain struct copy moves ownership into removed. The erase below drops the slot without
      // freeing what the value points to.
      removed = items_[dwIndex];
      items_.erase(items_.begin() + dwIndex);
    }
    PropVariantClear(&removed);
    return S_OK;
  }

  HRESULT Clear() override {
    std::vector<PROPVARIANT> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      old.swap(items_);
    }
    for (PROPVARIANT& v : old) PropVariantClear(&v);
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<PROPVARIANT> items_;
};

class KeyCollection : public ComObject<IPortableDeviceKeyCollection, IID_IPortableDeviceKeyCollection> {
 public:
  HRESULT GetCount(DWORD* pcElems) override {
    if (pcElems == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    *pcElems = static_cast<DWORD>(keys_.size());
    return S_OK;
  }

  HRESULT GetAt(DWORD dwIndex, PROPERTYKEY* pKey) override {
    if (pKey == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    if (dwIndex >= keys_.size()) return E_INVALIDARG;
    *pKey = keys_[dwIndex];
    return S_OK;
  }

  HRESULT Add(REFPROPERTYKEY key) override {
    std::lock_guard<std::mutex> guard(mutex_);
    try {
      keys_.push_back(key);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT RemoveAt(DWORD dwIndex) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (dwIndex >= keys_.size()) return E_INVALIDARG;
    keys_.erase(keys_.begin() + dwIndex);
    return S_OK;
  }

  HRESULT Clear() override {
    std::lock_guard<std::mutex> guard(mutex_);
    keys_.clear();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<PROPERTYKEY> keys_;
};

}  // namespace

HRESULT CreatePropVariantCollection(REFIID riid, void** ppv) {
  return platform::NewComObject<PropVariantCollection>(riid, ppv);
}

HRESULT CreateKeyCollection(REFIID riid, void** ppv) { return platform::NewComObject<KeyCollection>(riid, ppv); }

// An empty input gives an empty collection, while a null pointer means failure. The variants need
// no clearing because a VT_UI4 value owns no memory.
platform::ComPtr<IPortableDevicePropVariantCollection> NewUInt32Collection(const std::vector<uint32_t>& values) {
  platform::ComPtr<IPortableDevicePropVariantCollection> collection;
  if (FAILED(CreatePropVariantCollection(IID_IPortableDevicePropVariantCollection, collection.OutVoid()))) {
    return {};
  }
  for (uint32_t value : values) {
    PROPVARIANT v;
    InitPropVariantFromUInt32(value, &v);
    if (FAILED(collection->Add(&v))) return {};
  }
  return collection;
}

// A null collection reads as an empty list. On failure, out may keep the numbers read so far: for
// the elements 7 and a string, it holds 7 and the result is E_INVALIDARG.
HRESULT ReadUInt32Collection(IPortableDevicePropVariantCollection* collection, std::vector<uint32_t>& out) {
  out.clear();
  if (collection == nullptr) return S_OK;
  DWORD count = 0;
  HRESULT hr = collection->GetCount(&count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    PROPVARIANT v;
    hr = collection->GetAt(i, &v);
    if (FAILED(hr)) return hr;
    // Type and number are read before PropVariantClear, which resets the variant.
    bool isUInt32 = v.vt == VT_UI4;
    uint32_t value = v.ulVal;
    PropVariantClear(&v);
    if (!isUInt32) return E_INVALIDARG;
    out.push_back(value);
  }
  return S_OK;
}

}  // namespace lumacord::transport
