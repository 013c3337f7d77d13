// The value-set and collection classes of the portable-device layer, for
// creation without a class factory (the layer's own threads need no
// apartment) and the few conversions the layer makes often.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/PortableDeviceApi.h"

namespace lumacord::transport {

// Class factories (CLSID_PortableDeviceValues, ...): a new, empty object.
HRESULT CreatePortableDeviceValues(REFIID riid, void** ppv);
HRESULT CreatePropVariantCollection(REFIID riid, void** ppv);
HRESULT CreateKeyCollection(REFIID riid, void** ppv);

// Buffer values without a copy, for a data phase on its way through the
// layer. A task-memory block becomes the buffer value of `key` as it is:
// the set owns it when this succeeds, the caller still does when it fails.
HRESULT AdoptBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE* block, DWORD size);
// The buffer value of `key` leaves the set and its block is the caller's
// (CoTaskMemFree). A value set of another implementation hands out a copy
// (GetBufferValue) and keeps the value.
HRESULT TakeBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE** ppValue, DWORD* pcbValue);

// A caller's buffer lent to the layer for one command, so that a data phase
// lands in it instead of in a block of the layer's: the set names it under
// `key` beside its values (GetValue and the enumeration do not see it) and
// never frees it; Clear and a new lend drop it. E_NOTIMPL for a value set of
// another implementation, which has no such place (the caller then reads
// the data phase as a buffer value).
HRESULT LendBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE* buffer, DWORD capacity);
// The buffer lent under `key`; E_NOT_FOUND when none was.
HRESULT LentBufferValue(IPortableDeviceValues* values, REFPROPERTYKEY key, BYTE** buffer, DWORD* capacity);

// A new empty value set; empty ComPtr when memory ran out.
platform::ComPtr<IPortableDeviceValues> NewValues();
// A collection holding `values` as VT_UI4; empty ComPtr when memory ran out.
platform::ComPtr<IPortableDevicePropVariantCollection> NewUInt32Collection(const std::vector<uint32_t>& values);
// The VT_UI4 elements of a collection (NULL: none). E_INVALIDARG when an
// element has another type.
HRESULT ReadUInt32Collection(IPortableDevicePropVariantCollection* collection, std::vector<uint32_t>& out);

}  // namespace lumacord::transport
