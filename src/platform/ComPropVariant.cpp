// PROPVARIANT values: initialisation, clearing, copying and the builders.
#include <cstring>

#include "lumacord/platform/Com.h"

using lumacord::platform::CoTaskMemDupString;

namespace {

constexpr VARTYPE kByteVector = VT_VECTOR | VT_UI1;

bool IsKnownType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_I4:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1:
    case VT_UI4:
    case VT_UI8:
    case VT_LPWSTR:
    case VT_CLSID:
    case kByteVector:
      return true;
    default:
      return false;
  }
}

}  // namespace

void PropVariantInit(PROPVARIANT* pvar) {
  if (pvar != nullptr) std::memset(static_cast<void*>(pvar), 0, sizeof(*pvar));
}

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  if (pvar == nullptr) return E_INVALIDARG;
  switch (pvar->vt) {
    case VT_LPWSTR:
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(pvar->puuid);
      break;
    case VT_UNKNOWN:
      if (pvar->punkVal != nullptr) pvar->punkVal->Release();
      break;
    case kByteVector:
      CoTaskMemFree(pvar->caub.pElems);
      break;
    default:
      if (!IsKnownType(pvar->vt)) return DISP_E_BADVARTYPE;
      break;
  }
  PropVariantInit(pvar);
  return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc) {
  if (pvarDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!IsKnownType(pvarSrc->vt)) {
    PropVariantInit(pvarDest);
    return DISP_E_BADVARTYPE;
  }
  if (pvarDest == pvarSrc) return S_OK;
  PROPVARIANT copy = *pvarSrc;
  switch (pvarSrc->vt) {
    case VT_LPWSTR:
      if (pvarSrc->pwszVal != nullptr) {
        copy.pwszVal = CoTaskMemDupString(pvarSrc->pwszVal);
        if (copy.pwszVal == nullptr) {
          PropVariantInit(pvarDest);
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_CLSID:
      if (pvarSrc->puuid != nullptr) return InitPropVariantFromCLSID(*pvarSrc->puuid, pvarDest);
      break;
    case VT_UNKNOWN:
      if (copy.punkVal != nullptr) copy.punkVal->AddRef();
      break;
    case kByteVector:
      return InitPropVariantFromBuffer(pvarSrc->caub.pElems, pvarSrc->caub.cElems, pvarDest);
    default:
      break;
  }
  *pvarDest = copy;
  return S_OK;
}

HRESULT InitPropVariantFromUInt32(ULONG ulVal, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  ppropvar->vt = VT_UI4;
  ppropvar->ulVal = ulVal;
  return S_OK;
}

HRESULT InitPropVariantFromUInt64(ULONGLONG ullVal, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  ppropvar->vt = VT_UI8;
  ppropvar->uhVal = ullVal;
  return S_OK;
}

HRESULT InitPropVariantFromInt32(LONG lVal, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  ppropvar->vt = VT_I4;
  ppropvar->lVal = lVal;
  return S_OK;
}

HRESULT InitPropVariantFromBoolean(BOOL fVal, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  ppropvar->vt = VT_BOOL;
  ppropvar->boolVal = fVal ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT InitPropVariantFromString(LPCWSTR psz, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr || psz == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  LPWSTR copy = CoTaskMemDupString(psz);
  if (copy == nullptr) return E_OUTOFMEMORY;
  ppropvar->vt = VT_LPWSTR;
  ppropvar->pwszVal = copy;
  return S_OK;
}

HRESULT InitPropVariantFromCLSID(REFCLSID clsid, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  auto* copy = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  *copy = clsid;
  ppropvar->vt = VT_CLSID;
  ppropvar->puuid = copy;
  return S_OK;
}

HRESULT InitPropVariantFromBuffer(const void* pv, UINT cb, PROPVARIANT* ppropvar) {
  if (ppropvar == nullptr || (pv == nullptr && cb != 0)) return E_INVALIDARG;
  PropVariantInit(ppropvar);
  auto* copy = static_cast<UCHAR*>(CoTaskMemAlloc(cb));
  if (copy == nullptr) return E_OUTOFMEMORY;
  if (cb != 0) std::memcpy(copy, pv, cb);
  ppropvar->vt = kByteVector;
  ppropvar->caub.cElems = cb;
  ppropvar->caub.pElems = copy;
  return S_OK;
}
