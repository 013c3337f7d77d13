// The class factories of the device and device-manager classes
// (CLSID_PortableDevice, CLSID_PortableDeviceManager).
#pragma once

#include "transport/PortableDeviceApi.h"

namespace lumacord::transport {

HRESULT CreatePortableDevice(REFIID riid, void** ppv);
HRESULT CreatePortableDeviceManager(REFIID riid, void** ppv);

}  // namespace lumacord::transport
