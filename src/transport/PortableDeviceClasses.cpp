// Enters the portable-device classes into the class registry when the
// library loads, so that CoCreateInstance creates them by class ID.
#include "transport/PortableDevice.h"
#include "transport/PortableDeviceValues.h"

namespace lumacord::transport {
namespace {

struct ClassRegistration {
  ClassRegistration() {
    platform::RegisterComClass(CLSID_PortableDeviceManager, CreatePortableDeviceManager);
    platform::RegisterComClass(CLSID_PortableDevice, CreatePortableDevice);
    platform::RegisterComClass(CLSID_PortableDeviceValues, CreatePortableDeviceValues);
    platform::RegisterComClass(CLSID_PortableDevicePropVariantCollection, CreatePropVariantCollection);
    platform::RegisterComClass(CLSID_PortableDeviceKeyCollection, CreateKeyCollection);
  }
};
const ClassRegistration registration;

}  // namespace
}  // namespace lumacord::transport
