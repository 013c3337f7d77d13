// Between the public property types (lumacord/CameraProperties.h), which
// hold a value in the camera's encoding, and the codec's decoded ones
// (transport/ptp/PropertyDatasets.h). Pure functions, any thread.
#pragma once

#include "lumacord/CameraProperties.h"
#include "transport/ptp/PropertyDatasets.h"

namespace lumacord::device {

// The encoding of a decoded value; false (out untouched) when it has no
// encoding (an integer wider than its type, a string too long).
bool EncodeCameraValue(uint16_t dataType, const ptp::PropValue& value, CameraPropValue& out);
// The decoded value of exactly one value of its type; false otherwise.
bool DecodeCameraValue(const CameraPropValue& value, ptp::PropValue& out);
// A decoded description as the public one, and back.
bool EncodeCameraDesc(const ptp::DevicePropDesc& desc, CameraPropDesc& out);
bool DecodeCameraDesc(const CameraPropDesc& desc, ptp::DevicePropDesc& out);

}  // namespace lumacord::device
