// IPortableDeviceValues: an ordered set of (key, PROPVARIANT) pairs.
#include "transport/PortableDeviceValues.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lumacord::transport {
namespace {

using platform::ComObject;
using platform::ComPtr;

// Owns one PROPVARIANT.
struct Entry {
  PROPERTYKEY key;
  PROPVARIANT value;
};

// Setters build a PROPVARIANT that owns its contents and pass it to Store, which replaces the
// value of an existing key in place or appends a new entry. Typed getters look the key up and
// demand the matching variant type, giving E_NOT_FOUND for an absent key and DISP_E_TYPEMISMATCH
// for another type. The mutex is not recursive, so a method holding it must not call one that
// locks, such as Put, GetUnsigned or ClearEntries.
class PortableDeviceValues : public ComObject<IPortableDeviceValues, IID_IPortableDeviceValues> {
 public:
  ~PortableDeviceValues() override { ClearEntries(); }

  HRESULT GetCount(DWORD* pcelt) override {
    if (pcelt == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    *pcelt = static_cast<DWORD>(entries_.size());
    return S_OK;
  }

  // Either output may be null when the caller wants just the other. The value is copied first, so
  // a failed copy leaves the key unwritten.
  HRESULT GetAt(DWORD index, PROPERTYKEY* pKey, PROPVARIANT* pValue) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (index >= entries_.size()) return E_INVALIDARG;
    if (pValue != nullptr) {
      HRESULT hr = PropVariantCopy(pValue, &entries_[index].value);
      if (FAILED(hr)) return hr;
    }
    if (pKey != nullptr) *pKey = entries_[index].key;
    return S_OK;
  }

  HRESULT SetValue(REFPROPERTYKEY key, const PROPVARIANT* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    PROPVARIANT copy;
    HRESULT hr = PropVariantCopy(&copy, pValue);
    if (FAILED(hr)) return hr;
    // Store takes over the copy on success and failure alike, so nothing is cleared here.
    return Store(key, copy);
  }

  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    const Entry* e = Find(key);
    if (e == nullptr) return E_NOT_FOUND;
    return PropVariantCopy(pValue, &e->value);
  }

  HRESULT SetStringValue(REFPROPERTYKEY key, LPCWSTR Value) override {
    if (Value == nullptr) return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = InitPropVariantFromString(Value, &v);
    return FAILED(hr) ? hr : Store(key, v);
  }

  HRESULT GetStringValue(REFPROPERTYKEY key, LPWSTR* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = nullptr;
    // The lock is held until the string is duplicated, because Typed returns a pointer into the
    // entry.
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_LPWSTR, v);
    if (FAILED(hr)) return hr;
    *pValue = platform::CoTaskMemDupString(v->pwszVal != nullptr ? v->pwszVal : u"");
    return *pValue != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT SetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG Value) override {
    PROPVARIANT v;
    InitPropVariantFromUInt32(Value, &v);
    return Store(key, v);
  }

  HRESULT GetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    ULONGLONG wide = 0;
    // GetUnsigned takes the lock itself, so none is taken here.
    HRESULT hr = GetUnsigned(key, wide);
    if (FAILED(hr)) return hr;
    // A VT_UI8 value of 0x100000000 is refused instead of being cut to 0; 0xFFFFFFFF still passes.
    if (wide > 0xFFFFFFFFull) return DISP_E_OVERFLOW;
    *pValue = static_cast<ULONG>(wide);
    return S_OK;
  }

  HRESULT SetSignedIntegerValue(REFPROPERTYKEY key, LONG Value) override {
    PROPVARIANT v;
    InitPropVariantFromInt32(Value, &v);
    return Store(key, v);
  }

  HRESULT GetSignedIntegerValue(REFPROPERTYKEY key, LONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    // Just VT_I4 matches. Unlike the unsigned getters, this one does no widening from other
    // integer types.
    HRESULT hr = Typed(key, VT_I4, v);
    if (SUCCEEDED(hr)) *pValue = v->lVal;
    return hr;
  }

  HRESULT SetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG Value) override {
    PROPVARIANT v;
    InitPropVariantFromUInt64(Value, &v);
    return Store(key, v);
  }

  HRESULT GetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    return GetUnsigned(key, *pValue);
  }

  HRESULT SetBoolValue(REFPROPERTYKEY key, BOOL Value) override {
    PROPVARIANT v;
    InitPropVariantFromBoolean(Value, &v);
    return Store(key, v);
  }

  HRESULT GetBoolValue(REFPROPERTYKEY key, BOOL* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_BOOL, v);
    // VARIANT_TRUE is -1, so the value is mapped to TRUE or FALSE and not passed on as stored.
    if (SUCCEEDED(hr)) *pValue = v->boolVal != VARIANT_FALSE ? TRUE : FALSE;
    return hr;
  }

  HRESULT SetGuidValue(REFPROPERTYKEY key, REFGUID Value) override {
    PROPVARIANT v;
    HRESULT hr = InitPropVariantFromCLSID(Value, &v);
    return FAILED(hr) ? hr : Store(key, v);
  }

  HRESULT GetGuidValue(REFPROPERTYKEY key, GUID* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_CLSID, v);
    if (FAILED(hr)) return hr;
    if (v->puuid == nullptr) return DISP_E_TYPEMISMATCH;
    *pValue = *v->puuid;
    return S_OK;
  }

  HRESULT SetBufferValue(REFPROPERTYKEY key, const BYTE* pValue, DWORD cbValue) override {
    // A null pointer with size 0 is accepted and stands for an empty buffer.
    if (pValue == nullptr && cbValue != 0) return E_POINTER;
    PROPVARIANT v;
    HRESULT hr = InitPropVariantFromBuffer(pValue, cbValue, &v);
    return FAILED(hr) ? hr : Store(key, v);
  }

  HRESULT GetBufferValue(REFPROPERTYKEY key, BYTE** ppValue, DWORD* pcbValue) override {
    if (ppValue == nullptr || pcbValue == nullptr) return E_POINTER;
    *ppValue = nullptr;
    *pcbValue = 0;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_VECTOR | VT_UI1, v);
    if (FAILED(hr)) return hr;
    // The copy is deliberately not cleared: its block goes to the caller, who frees it with
    // CoTaskMemFree.
    PROPVARIANT copy;
    hr = PropVariantCopy(&copy, v);
    if (FAILED(hr)) return hr;
    *ppValue = copy.caub.pElems;
    *pcbValue = copy.caub.cElems;
    return S_OK;
  }

  HRESULT SetErrorValue(REFPROPERTYKEY key, HRESULT Value) override {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = Value;
    return Store(key, v);
  }

  HRESULT GetErrorValue(REFPROPERTYKEY key, HRESULT* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_ERROR, v);
    if (SUCCEEDED(hr)) *pValue = v->scode;
    return hr;
  }

  HRESULT SetIUnknownValue(REFPROPERTYKEY key, IUnknown* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = pValue;
    // The set holds its own reference. If storing fails, Store gives it back through
    // PropVariantClear.
    pValue->AddRef();
    return Store(key, v);
  }

  HRESULT GetIUnknownValue(REFPROPERTYKEY key, IUnknown** ppValue) override {
    if (ppValue == nullptr) return E_POINTER;
    *ppValue = nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    const PROPVARIANT* v = nullptr;
    HRESULT hr = Typed(key, VT_UNKNOWN, v);
    if (FAILED(hr)) return hr;
    if (v->punkVal == nullptr) return DISP_E_TYPEMISMATCH;
    // The caller's reference is taken under the lock; otherwise another thread could remove the
    // entry and release the object first.
    v->punkVal->AddRef();
    *ppValue = v->punkVal;
    return S_OK;
  }

  HRESULT SetIPortableDevicePropVariantCollectionValue(REFPROPERTYKEY key,
                                                       IPortableDevicePropVariantCollection* pValue) override {
    return SetIUnknownValue(key, pValue);
  }

  HRESULT GetIPortableDevicePropVariantCollectionValue(REFPROPERTYKEY key,
                                                       IPortableDevicePropVariantCollection** ppValue) override {
    if (ppValue == nullptr) return E_POINTER;
    *ppValue = nullptr;
    ComPtr<IUnknown> unknown;
    HRESULT hr = GetIUnknownValue(key, unknown.Out());
    if (FAILED(hr)) return hr;
    // The query runs on a reference of its own, after the lock is released. An object without the
    // collection interface counts as a value of the wrong type.
    hr = unknown->QueryInterface(IID_IPortableDevicePropVariantCollection, reinterpret_cast<void**>(ppValue));
    return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
  }

  HRESULT RemoveValue(REFPROPERTYKEY key) override {
    PROPVARIANT removed;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = entries_.begin();
      while (it != entries_.end() && !(it->key == key)) ++it;
      if (it == entries_.end()) return E_NOT_FOUND;
      // Ownership moves to removed, so the value can be cleared after the lock is gone.
      removed = it->value;
      entries_.erase(it);
    }
    PropVariantClear(&removed);
    return S_OK;
  }

  HRESULT Clear() override {
    // This must come before the guard below, as ClearEntries locks the same mutex.
    ClearEntries();
    std::lock_guard<std::mutex> guard(mutex_);
    lent_.reset();
    return S_OK;
  }

  // Records a caller's buffer for a key without copying or owning it, so the memory must outlive
  // the lending. There is one slot: a second call replaces the first, even for another key. The
  // entries stay untouched, so GetCount and GetValue do not show the lent buffer.
  HRESULT Lend(REFPROPERTYKEY key, BYTE* buffer, DWORD capacity) {
    if (buffer == nullptr && capacity != 0) return E_POINTER;
    std::lock_guard<std::mutex> guard(mutex_);
    lent_ = Lent{key, buffer, capacity};
    return S_OK;
  }

  HRESULT FindLent(REFPROPERTYKEY key, BYTE** buffer, DWORD* capacity) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Finding the buffer does not end the lending; it lasts until Clear or the next Lend.
    // RemoveValue leaves it in place.
    if (!lent_ || !(lent_->key == key)) return E_NOT_FOUND;
    *buffer = lent_->buffer;
    *capacity = lent_->capacity;
    return S_OK;
  }

  // A task-memory block becomes the buffer value of `key` as it is.
  HRESULT AdoptBuffer(REFPROPERTYKEY key, BYTE* block, DWORD size) {
    if (block == nullptr && size != 0) return E_POINTER;
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_VECTOR | VT_UI1;
    v.caub.cElems = size;
    v.caub.pElems = block;
    // Put is used instead of Store because on failure the block must remain the caller's, whereas
    // Store would free it.
    return Put(key, v);
  }

  // The buffer value of `key` leaves the set, its block to the caller.
  HRESULT TakeBuffer(REFPROPERTYKEY key, BYTE** ppValue, DWORD* pcbValue) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.begin();
    while (it != entries_.end() && !(it->key == key)) ++it;
    if (it == entries_.end()) return E_NOT_FOUND;
    // An entry of another type is refused and stays in the set.
    if (it->value.vt != (VT_VECTOR | VT_UI1)) return DISP_E_TYPEMISMATCH;
    *ppValue = it->value.caub.pElems;
    *pcbValue = it->value.caub.cElems;
    // Erasing drops the slot without clearing the variant. A PropVariantClear here would free the
    // block just handed to the caller.
    entries_.erase(it);
    return S_OK;
  }

 private:
  // Takes ownership of `value`. Released outside the lock: clearing a value
  // may release an object whose destruction calls back into this set.
  HRESULT Store(REFPROPERTYKEY key, PROPVARIANT& value) {
    const HRESULT hr = Put(key, value);
    if (FAILED(hr)) PropVariantClear(&value);
    return hr;
  }

  // Takes ownership of `value` when it succeeds; on failure it stays the
  // caller's.
  HRESULT Put(REFPROPERTYKEY key, PROPVARIANT& value) {
    PROPVARIANT old;
    // Starting out empty makes the final clear harmless when the key is new and nothing was
    // replaced.
    PropVariantInit(&old);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Entry* e = Find(key);
      if (e != nullptr) {
        // The old value is moved aside and cleared after the lock is released. The entry keeps its
        // index, so setting keys A, B and then A again leaves A at 0 and B at 1.
        old = e->value;
        e->value = value;
      } else {
        try {
          entries_.push_back({key, value});
        } catch (...) {
          return E_OUTOFMEMORY;
        }
      }
    }
    PropVariantClear(&old);
    return S_OK;
  }

  // Linear search that the caller must run under the lock. The pointer is valid just until
  // entries_ next changes. The first match is the only one, because Put never appends a key
  // already present.
  Entry* Find(REFPROPERTYKEY key) {
    for (Entry& e : entries_) {
      if (e.key == key) return &e;
    }
    return nullptr;
  }

  // The value of `key` when it has type `vt`; called under the lock.
  HRESULT Typed(REFPROPERTYKEY key, VARTYPE vt, const PROPVARIANT*& out) {
    const Entry* e = Find(key);
    if (e == nullptr) return E_NOT_FOUND;
    if (e->value.vt != vt) return DISP_E_TYPEMISMATCH;
    out = &e->value;
    return S_OK;
  }

  // Locks, then widens 8-, 32- and 64-bit unsigned values to 64 bits, so a VT_UI1 of 5 reads as 5.
  // Signed types are a mismatch even when the number is positive. On failure, out is left as it
  // was.
  HRESULT GetUnsigned(REFPROPERTYKEY key, ULONGLONG& out) {
    std::lock_guard<std::mutex> guard(mutex_);
    const Entry* e = Find(key);
    if (e == nullptr) return E_NOT_FOUND;
    switch (e->value.vt) {
      case VT_UI1:
        out = e->value.bVal;
        return S_OK;
      case VT_UI4:
        out = e->value.ulVal;
        return S_OK;
      case VT_UI8:
        out = e->value.uhVal;
        return S_OK;
      default:
        return DISP_E_TYPEMISMATCH;
    }
  }

  void ClearEntries() {
    std::vector<Entry> old;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Swapping empties the set in one step under the lock, and the values are then cleared
      // outside it, where released objects may call back.
      old.swap(entries_);
    }
    for (Entry& e : old) PropVariantClear(&e.value);
  }

  // A caller's buffer, not owned.
  struct Lent {
    PROPERTYKEY key;
    BYTE* buffer;
    DWORD capacity;
  };

  std::mutex mutex_;
  // Holds at most one entry per key, in order of first insertion. Each variant owns its contents,
  // but destroying an Entry does not free them, so code that drops one must clear the variant or
  // pass its contents on.
  std::vector<Entry> entries_;
  std::optional<Lent> lent_;
};

}  // namespace

HRESULT CreatePortableDeviceValues(REFIID riid, void** ppv) {
  return platform::NewComObject<PortableDeviceValues>(riid, ppv);
}

// On success the block no longer belongs to the caller; on failure it still does. This file's own
// class takes the block without copying.
HRESULT AdoptBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE* block, DWORD size) {
  if (values == nullptr) return E_POINTER;
  if (auto* own = dynamic_cast<PortableDeviceValues*>(values)) return own->AdoptBuffer(key, block, size);
  const HRESULT hr = values->SetBufferValue(key, block, size);
  // Another implementation was given the bytes through SetBufferValue, so the block is freed here
  // to keep the same ownership rule.
  if (SUCCEEDED(hr)) CoTaskMemFree(block);
  return hr;
}

// Hands over the block without a copy when the set is this file's own class, and the entry is then
// gone. For another implementation it falls back to GetBufferValue, which does not ask for the
// entry to be removed, so callers must not count on its absence.
HRESULT TakeBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE** ppValue, DWORD* pcbValue) {
  if (values == nullptr || ppValue == nullptr || pcbValue == nullptr) return E_POINTER;
  *ppValue = nullptr;
  *pcbValue = 0;
  if (auto* own = dynamic_cast<PortableDeviceValues*>(values)) return own->TakeBuffer(key, ppValue, pcbValue);
  return values->GetBufferValue(key, ppValue, pcbValue);
}

HRESULT LendBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE* buffer, DWORD capacity) {
  if (values == nullptr) return E_POINTER;
  if (auto* own = dynamic_cast<PortableDeviceValues*>(values)) return own->Lend(key, buffer, capacity);
  // Lending is not part of the COM interface, so for a foreign set the caller must be ready to
  // pass the data another way.
  return E_NOTIMPL;
}

HRESULT LentBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE** buffer, DWORD* capacity) {
  if (values == nullptr || buffer == nullptr || capacity == nullptr) return E_POINTER;
  *buffer = nullptr;
  *capacity = 0;
  if (auto* own = dynamic_cast<PortableDeviceValues*>(values)) return own->FindLent(key, buffer, capacity);
  // A foreign set cannot hold a lent buffer, so the answer is the same as when none was lent.
  return E_NOT_FOUND;
}

// The result code is not passed on, so callers have just the pointer to check.
platform::ComPtr<IPortableDeviceValues> NewValues() {
  platform::ComPtr<IPortableDeviceValues> values;
  CreatePortableDeviceValues(IID_IPortableDeviceValues, values.OutVoid());
  return values;
}

}  // namespace lumacord::transport
