/// \file
/// The component-object essentials the system uses: GUIDs and property keys,
/// reference-counted interfaces, per-thread apartments, creation by class ID,
/// task memory and PROPVARIANT values.
///
/// Apartments are bookkeeping only. A thread enters one with CoInitialize /
/// CoInitializeEx before it creates objects and leaves it with CoUninitialize;
/// objects are free-threaded (no call is marshalled to another thread), so an
/// interface pointer obtained on one thread may be used on any other.
///
/// Classes are created in-process from a registry of factories that the
/// library's components (the portable-device layer) fill at load time, and that
/// a host or a test may extend with RegisterComClass.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

/// An unsigned byte.
typedef unsigned char UCHAR;
/// A signed 16-bit integer.
typedef int16_t SHORT;
/// An unsigned 16-bit integer.
typedef uint16_t USHORT;
/// A status code (the same values as HRESULT).
typedef int32_t SCODE;

// ---------------------------------------------------------------------------
// GUIDs and property keys

/// A 128-bit identifier of a class, an interface or a property set.
struct GUID {
  uint32_t Data1;  ///< the first 32 bits
  uint16_t Data2;  ///< the next 16 bits
  uint16_t Data3;  ///< the next 16 bits
  uint8_t Data4[8];  ///< the last 64 bits, in byte order
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

/// An interface identifier.
typedef GUID IID;
/// A class identifier.
typedef GUID CLSID;
/// A GUID passed by reference.
typedef const GUID& REFGUID;
/// An IID passed by reference.
typedef const IID& REFIID;
/// A CLSID passed by reference.
typedef const CLSID& REFCLSID;

/// TRUE when the two GUIDs are the same.
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
/// TRUE when the two interface IDs are the same.
constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
/// TRUE when the two class IDs are the same.
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
/// TRUE when the two GUIDs are the same.
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

/// The all-zero GUID.
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

/// A property: the GUID of its property set and its number within the set.
struct PROPERTYKEY {
  GUID fmtid;  ///< the GUID of the property set
  DWORD pid;  ///< the property's number in the set
};
static_assert(sizeof(PROPERTYKEY) == 20, "PROPERTYKEY is 20 bytes");
/// A PROPERTYKEY passed by reference.
typedef const PROPERTYKEY& REFPROPERTYKEY;

/// TRUE when both the set and the number are the same.
constexpr bool IsEqualPropertyKey(REFPROPERTYKEY a, REFPROPERTYKEY b) {
  return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid);
}
/// TRUE when both the set and the number are the same.
constexpr bool operator==(REFPROPERTYKEY a, REFPROPERTYKEY b) { return IsEqualPropertyKey(a, b); }

// ---------------------------------------------------------------------------
// Result codes of the component runtime.

///@{
/// Result codes of the component runtime: no class registered under the ID; aggregation refused; the thread has not
/// entered an apartment; the thread is in the other concurrency model; a value of the wrong type; a type not
/// supported; a value out of range.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
///@}

// ---------------------------------------------------------------------------
// The root interface. Slot order: QueryInterface, AddRef, Release. Objects are
// destroyed by their own Release, never through an interface pointer.

/// The root interface: reference counting and interface discovery. Slot order QueryInterface, AddRef, Release;
/// objects are destroyed by their own Release, never through an interface pointer.
class IUnknown {
 public:
  /// Hands out the interface `riid` in *ppvObject with a reference added, or
  /// sets *ppvObject to NULL and returns E_NOINTERFACE. A NULL ppvObject gives
  /// E_POINTER (or E_INVALIDARG where an interface documents that).
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  /// Adds a reference; returns the new count (for diagnostics only).
  virtual ULONG AddRef() = 0;
  /// Drops a reference and destroys the object at zero; returns the new count.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

/// The interface ID of IUnknown.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---------------------------------------------------------------------------
// Apartments

constexpr DWORD COINIT_MULTITHREADED = 0x0;  ///< the thread shares objects with other threads
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;  ///< the thread keeps its objects to itself (CoInitialize)

/// Enters the calling thread into an apartment. The first entry answers S_OK,
/// every further entry on the same thread S_FALSE; each successful call needs
/// one CoUninitialize. Asking for the other concurrency model than the one the
/// thread is in answers RPC_E_CHANGED_MODE and counts nothing. `pvReserved`
/// must be NULL (else E_INVALIDARG).
LUMACORD_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
/// CoInitializeEx with COINIT_APARTMENTTHREADED.
LUMACORD_API HRESULT CoInitialize(LPVOID pvReserved);
/// Leaves one entry of the calling thread's apartment; without an entry it
/// does nothing.
LUMACORD_API void CoUninitialize();

// ---------------------------------------------------------------------------
// Creation by class ID

///@{
/// Where an object may be created (the library creates every object in process).
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
///@}

/// Creates an object of class `rclsid` and hands out its interface `riid`.
/// Results: S_OK; E_POINTER for a NULL ppv; CO_E_NOTINITIALIZED when the
/// calling thread has not entered an apartment; CLASS_E_NOAGGREGATION for a
/// non-NULL pUnkOuter; REGDB_E_CLASSNOTREG for a class nobody registered or a
/// dwClsContext without an in-process bit (every class here is in-process);
/// E_NOINTERFACE when the object lacks `riid`; E_OUTOFMEMORY. On failure *ppv
/// is NULL.
LUMACORD_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv);

namespace lumacord::platform {

/// Makes a new object and hands out its interface `riid` with one reference,
/// like QueryInterface on the new object; on failure sets *ppv to NULL and
/// returns the failure. Called by CoCreateInstance on the creating thread, with
/// no lock held.
using ComClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

/// Enters (or replaces) the factory of a class. Returns S_OK for a new class,
/// S_FALSE when an earlier factory was replaced, E_INVALIDARG for an empty
/// factory. Safe from static initialisers and from any thread.
LUMACORD_API HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory factory);
/// Takes a class out of the registry; false when it was not registered.
LUMACORD_API bool UnregisterComClass(REFCLSID clsid);

}  // namespace lumacord::platform

// ---------------------------------------------------------------------------
// Task memory: blocks handed between components (strings and buffers an
// interface returns are freed by the receiver with CoTaskMemFree).

/// A block of cb bytes (a unique non-NULL block also for 0), or NULL.
LUMACORD_API LPVOID CoTaskMemAlloc(size_t cb);
/// Resizes a block (NULL pv allocates); NULL on failure, pv then still valid.
LUMACORD_API LPVOID CoTaskMemRealloc(LPVOID pv, size_t cb);
/// Frees a block; NULL is ignored.
LUMACORD_API void CoTaskMemFree(LPVOID pv);

namespace lumacord::platform {
/// Owns a task-memory block and frees it when it goes.
struct TaskMemFree {
  /// Frees p with CoTaskMemFree.
  void operator()(void* p) const { CoTaskMemFree(p); }
};
template <class T>
/// A unique_ptr that frees task memory.
using TaskMemPtr = std::unique_ptr<T, TaskMemFree>;
}  // namespace lumacord::platform

// ---------------------------------------------------------------------------
// Atomic reference counts

/// Adds one to *addend atomically; returns the new value.
LUMACORD_API LONG InterlockedIncrement(LONG volatile* addend);
/// Subtracts one from *addend atomically; returns the new value.
LUMACORD_API LONG InterlockedDecrement(LONG volatile* addend);

// ---------------------------------------------------------------------------
// PROPVARIANT: a tagged value. Only the types listed are used by the system;
// PropVariantCopy and PropVariantClear refuse others with DISP_E_BADVARTYPE.

/// The type tag of a PROPVARIANT (one of VARENUM).
typedef uint16_t VARTYPE;
/// A boolean of a PROPVARIANT: VARIANT_TRUE or VARIANT_FALSE.
typedef int16_t VARIANT_BOOL;
/// The true VARIANT_BOOL.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
/// The false VARIANT_BOOL.
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

/// The PROPVARIANT types the system uses.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,  ///< no value
  VT_I4 = 3,  ///< lVal, a signed 32-bit integer
  VT_ERROR = 10,  ///< scode, a status code
  VT_BOOL = 11,  ///< boolVal
  VT_UNKNOWN = 13,  ///< punkVal, an interface (one reference held)
  VT_UI1 = 17,  ///< bVal, an unsigned byte
  VT_UI4 = 19,  ///< ulVal, an unsigned 32-bit integer
  VT_UI8 = 21,  ///< uhVal, an unsigned 64-bit integer
  VT_LPWSTR = 31,  ///< pwszVal, a wide string (task memory)
  VT_CLSID = 72,  ///< puuid, a GUID (task memory)
  VT_VECTOR = 0x1000,  ///< flag: a counted array; with VT_UI1, caub
};

/// A counted array of bytes (VT_VECTOR | VT_UI1).
struct CAUB {
  ULONG cElems;  ///< number of bytes
  UCHAR* pElems;  ///< the bytes (task memory when owned by a PROPVARIANT)
};

/// Owned content by type: VT_LPWSTR pwszVal, VT_CLSID puuid and
/// VT_VECTOR|VT_UI1 caub.pElems are task memory; VT_UNKNOWN punkVal holds one
/// reference. 64-bit members are plain integers.
struct PROPVARIANT {
  VARTYPE vt;  ///< the type of the value (VARENUM)
  WORD wReserved1;  ///< unused
  WORD wReserved2;  ///< unused
  WORD wReserved3;  ///< unused
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LONGLONG hVal;
    ULONGLONG uhVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    LPWSTR pwszVal;
    CLSID* puuid;
    IUnknown* punkVal;
    CAUB caub;
  };
};
/// A PROPVARIANT passed by reference.
typedef const PROPVARIANT& REFPROPVARIANT;

/// Makes *pvar VT_EMPTY without looking at what it held.
LUMACORD_API void PropVariantInit(PROPVARIANT* pvar);
/// Frees what *pvar owns and makes it VT_EMPTY. E_INVALIDARG for NULL;
/// DISP_E_BADVARTYPE for a type not listed above (the value is left as it was).
LUMACORD_API HRESULT PropVariantClear(PROPVARIANT* pvar);
/// Deep copy: strings, GUIDs and buffers are duplicated, interfaces AddRef'd.
/// *pvarDest is overwritten without being cleared first. On failure
/// (E_INVALIDARG, DISP_E_BADVARTYPE, E_OUTOFMEMORY) *pvarDest is VT_EMPTY.
LUMACORD_API HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc);

///@{
/// Value builders; each overwrites *ppropvar (without clearing it). The string
/// and buffer builders allocate task memory and answer E_OUTOFMEMORY (leaving
/// VT_EMPTY) when that fails; a NULL string or buffer with count 0 is allowed
/// for the buffer only.
LUMACORD_API HRESULT InitPropVariantFromUInt32(ULONG ulVal, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromUInt64(ULONGLONG ullVal, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromInt32(LONG lVal, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromBoolean(BOOL fVal, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromString(LPCWSTR psz, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromCLSID(REFCLSID clsid, PROPVARIANT* ppropvar);
LUMACORD_API HRESULT InitPropVariantFromBuffer(const void* pv, UINT cb, PROPVARIANT* ppropvar);
///@}

namespace lumacord::platform {

/// A task-memory copy of a NUL-terminated wide string, or NULL when memory ran
/// out (or psz is NULL).
LUMACORD_API LPWSTR CoTaskMemDupString(LPCWSTR psz);

/// A reference count that starts at 1 and changes atomically.
class RefCount {
 public:
  /// Adds one; returns the new count.
  ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  /// Returns the new count; at 0 the caller destroys the object. The release
  /// ordering makes every write of other holders visible to the destroyer.
  ULONG Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<ULONG> count_{1};
};

/// IUnknown for a class implementing one interface `Interface` (itself derived
/// from IUnknown) identified by `InterfaceId`: QueryInterface answers for
/// IID_IUnknown and InterfaceId, the count starts at 1 (the creator's
/// reference) and the last Release deletes the object.
template <class Interface, const IID& InterfaceId>
class ComObject : public Interface {
 public:
  /// Hands out this object for IID_IUnknown and InterfaceId with a reference added; otherwise NULL and E_NOINTERFACE
  /// (E_POINTER for a NULL ppvObject).
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceId)) {
      *ppvObject = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  /// Adds a reference; returns the new count.
  ULONG AddRef() override { return refs_.Increment(); }
  /// Drops a reference and deletes the object at zero; returns the new count.
  ULONG Release() override {
    ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  RefCount refs_;
};

/// Holds one reference to an interface and releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  /// Holds nothing.
  ComPtr(std::nullptr_t) {}
  /// Adds a reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  /// Adds a reference to what o holds.
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  /// Takes over o's reference.
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~ComPtr() { Reset(); }
  /// Releases what it held and holds o's reference.
  ComPtr& operator=(ComPtr o) noexcept {
    T* old = p_;
    p_ = o.p_;
    o.p_ = old;
    return *this;
  }
  /// Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  /// Releases the held reference, if any.
  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  /// Releases the held reference and returns the slot for an out-parameter.
  T** Out() {
    Reset();
    return &p_;
  }
  /// Out() as void**, for creation calls.
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  /// Hands the reference to the caller.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  /// The held pointer, without a reference of its own.
  T* Get() const { return p_; }
  /// The held pointer.
  T* operator->() const { return p_; }
  /// TRUE when it holds a pointer.
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};


/// Creates a T (a ComObject) with `args` and hands out its interface `riid`
/// the way a class factory does; the creator's reference is dropped, so on
/// failure the object is gone again and *ppv is NULL.
template <class T, class... Args>
HRESULT NewComObject(REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  T* object = new (std::nothrow) T(static_cast<Args&&>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace lumacord::platform
