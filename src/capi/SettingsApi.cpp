// The C functions over the camera's settings: CameraManager's property
// commands, the description handle, and the property table.
#include <memory>

#include "capi/Boundary.h"
#include "capi/ManagerHandle.h"
#include "capi/ValueBuffers.h"
#include "lumacord/CameraProperties.h"

// A description handed to the caller: a copy, owned by the caller.
struct lumacord_prop_desc {
  // Held by value, so the accessors below read this copy without asking the camera. It does not
  // follow later changes; a fresh description has to be fetched for those.
  CameraPropDesc desc;
};

using lumacord::capi::CopyBytes;
using lumacord::capi::CopyText;
using lumacord::capi::Guarded;
using lumacord::capi::GuardedVoid;

namespace {

// These complete the failure numbers checked in ManagerApi.cpp; a new failure needs a pair in one
// of the two places.
static_assert(LUMACORD_FAILURE_READ_ONLY == CAMERA_FAILURE_READ_ONLY &&
              LUMACORD_FAILURE_VALUE_REFUSED == CAMERA_FAILURE_VALUE_REFUSED);
static_assert(LUMACORD_NOTIFY_DEVICE_PROP_CHANGED == NOTIFY_DEVICE_PROP_CHANGED);
// lumacord_prop_desc_form returns the stored form as it is, while Member compares it with the
// CAMERA_ names, so both sets must agree.
static_assert(LUMACORD_FORM_NONE == CAMERA_PROP_FORM_NONE && LUMACORD_FORM_RANGE == CAMERA_PROP_FORM_RANGE &&
              LUMACORD_FORM_ENUMERATION == CAMERA_PROP_FORM_ENUMERATION);
// Data types travel both ways without translation: ValueOf stores the caller's number, and the
// getters return the stored one.
static_assert(LUMACORD_DATATYPE_ARRAY == PTP_DATATYPE_ARRAY && LUMACORD_DATATYPE_STR == PTP_DATATYPE_STR &&
              LUMACORD_DATATYPE_UINT128 == PTP_DATATYPE_UINT128);

// A value made of the caller's bytes.
CameraPropValue ValueOf(uint16_t dataType, const uint8_t* bytes, size_t size) {
  // Nothing is checked here. Bytes that do not suit the data type still make a value, and the
  // callers have to test it, as the format functions do with IsValid.
  CameraPropValue value;
  value.dataType = dataType;
  // NULL bytes leave the data empty whatever size says, so no range is ever built from a NULL
  // pointer. The bytes are copied, and the caller's buffer is not needed after the call.
  if (bytes != nullptr) value.data.assign(bytes, bytes + size);
  return value;
}

// The value of a description that `which` names, or NULL.
const CameraPropValue* Member(const CameraPropDesc& d, int which, size_t index) {
  // The pointer returned leads into d and is good only while that description lives. The index
  // matters for LUMACORD_PROP_ENUMERATED alone.
  switch (which) {
    case LUMACORD_PROP_FACTORY_DEFAULT: return &d.factoryDefault;
    case LUMACORD_PROP_CURRENT: return &d.current;
    // The three limits mean something only for a range. For another form the answer is NULL, so
    // that a leftover or empty member is not taken for a real limit.
    case LUMACORD_PROP_MINIMUM: return d.form == CAMERA_PROP_FORM_RANGE ? &d.minimum : nullptr;
    case LUMACORD_PROP_MAXIMUM: return d.form == CAMERA_PROP_FORM_RANGE ? &d.maximum : nullptr;
    case LUMACORD_PROP_STEP: return d.form == CAMERA_PROP_FORM_RANGE ? &d.step : nullptr;
    // The list's size is the only bound, so the form needs no test: an empty list gives NULL for
    // every index. With three entries, index 2 gives the last and index 3 gives NULL.
    case LUMACORD_PROP_ENUMERATED: return index < d.enumeration.size() ? &d.enumeration[index] : nullptr;
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

void lumacord_set_prop_changed_callback(lumacord_manager* m, lumacord_prop_changed_callback callback) {
  if (m != nullptr) m->manager.SetDevicePropChangedCallback(callback);
}

int lumacord_get_device_properties_supported(lumacord_manager* m, const char* deviceId, uint16_t* codes,
                                             size_t capacity, size_t* count) {
  return Guarded(0, [&] {
    CDWordArray list;
    if (m == nullptr || !m->manager.GetDevicePropertiesSupported(deviceId, &list)) return 0;
    const size_t n = static_cast<size_t>(list.GetSize());
    // Fills as much as fits, unlike lumacord_get_regist_handles, which copies all or nothing. With
    // 40 codes and a capacity of 16 the first 16 are stored and *count becomes 40.
    for (size_t i = 0; codes != nullptr && i < n && i < capacity; ++i) {
      // The manager's list holds 32-bit entries but the interface's property codes have 16 bits,
      // so only the lower half is kept.
      codes[i] = static_cast<uint16_t>(list[static_cast<INT_PTR>(i)]);
    }
    if (count != nullptr) *count = n;
    return 1;
  });
}

int lumacord_get_device_prop_desc(lumacord_manager* m, const char* deviceId, uint16_t propCode,
                                  lumacord_prop_desc** desc) {
  return Guarded(0, [&] {
    if (m == nullptr || desc == nullptr) return 0;
    // The unique_ptr owns the description until the command has succeeded, so a failed or throwing
    // call frees it and leaves *desc as it was.
    auto made = std::make_unique<lumacord_prop_desc>();
    if (!m->manager.GetDevicePropDesc(deviceId, propCode, &made->desc)) return 0;
    *desc = made.release();
    // From here on the caller owns the description and must end it with lumacord_prop_desc_free.
    return 1;
  });
}

void lumacord_prop_desc_free(lumacord_prop_desc* desc) {
  // NULL is allowed. Values and texts read earlier stay good, since the accessors copied them into
  // the caller's buffers.
  GuardedVoid([&] { delete desc; });
}

uint16_t lumacord_prop_desc_code(const lumacord_prop_desc* d) { return d != nullptr ? d->desc.propertyCode : 0; }
uint16_t lumacord_prop_desc_data_type(const lumacord_prop_desc* d) { return d != nullptr ? d->desc.dataType : 0; }
// A NULL description reads as read-only, so a caller without one is not led to believe that the
// property can be set.
int lumacord_prop_desc_read_only(const lumacord_prop_desc* d) { return d == nullptr || d->desc.readOnly ? 1 : 0; }
int lumacord_prop_desc_form(const lumacord_prop_desc* d) { return d != nullptr ? d->desc.form : LUMACORD_FORM_NONE; }
// This is the bound for the index used with LUMACORD_PROP_ENUMERATED; 0 means there is nothing to
// walk through.
size_t lumacord_prop_desc_count(const lumacord_prop_desc* d) { return d != nullptr ? d->desc.enumeration.size() : 0; }

int lumacord_prop_desc_value(const lumacord_prop_desc* d, int which, size_t index, uint8_t* buffer, size_t capacity,
                             size_t* length) {
  return Guarded(0, [&] {
    const CameraPropValue* value = d != nullptr ? Member(d->desc, which, index) : nullptr;
    if (value == nullptr) return 0;
    // The result is 1 even if the buffer was too small. A 4-byte value with a capacity of 2 leaves
    // the buffer untouched and sets *length to 4, so the caller must compare the two.
    CopyBytes(value->data, buffer, capacity, length);
    return 1;
  });
}

int lumacord_prop_desc_text(const lumacord_prop_desc* d, int which, size_t index, char* buffer, size_t capacity,
                            size_t* length) {
  return Guarded(0, [&] {
    const CameraPropValue* value = d != nullptr ? Member(d->desc, which, index) : nullptr;
    if (value == nullptr) return 0;
    // The property code goes along because the text depends on the property and not just on the
    // type and bytes.
    CopyText(FormatCameraPropValue(d->desc.propertyCode, *value), buffer, capacity, length);
    return 1;
  });
}

int lumacord_prop_desc_allows(const lumacord_prop_desc* d, uint16_t dataType, const uint8_t* bytes, size_t size) {
  // A 0 stands for a refused value as well as for a missing description.
  return Guarded(0, [&] { return d != nullptr && d->desc.Allows(ValueOf(dataType, bytes, size)) ? 1 : 0; });
}

int lumacord_get_device_prop_value(lumacord_manager* m, const char* deviceId, uint16_t propCode, uint16_t* dataType,
                                   uint8_t* buffer, size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    CameraPropValue value;
    // Each call asks the manager again. A size learned from a first call with a NULL buffer may be
    // outdated by the second, so *length has to be checked again.
    if (m == nullptr || !m->manager.GetDevicePropValue(deviceId, propCode, &value)) return 0;
    // The bytes do not tell their own type, so a caller that wants to format or convert them needs
    // this output.
    if (dataType != nullptr) *dataType = value.dataType;
    CopyBytes(value.data, buffer, capacity, length);
    return 1;
  });
}

int lumacord_set_device_prop_value(lumacord_manager* m, const char* deviceId, uint16_t propCode, uint16_t dataType,
                                   const uint8_t* bytes, size_t size) {
  return Guarded(0, [&] {
    // A NULL bytes pointer arrives at the manager as a value with empty data, not as a missing
    // argument.
    return m != nullptr ? m->manager.SetDevicePropValue(deviceId, propCode, ValueOf(dataType, bytes, size)) : 0;
  });
}

int lumacord_set_device_prop_text(lumacord_manager* m, const char* deviceId, uint16_t propCode, const char* text) {
  return Guarded(0, [&] { return m != nullptr ? m->manager.SetDevicePropValueText(deviceId, propCode, text) : 0; });
}

size_t lumacord_prop_info_count(void) { return static_cast<size_t>(GetCameraPropInfoCount()); }

int lumacord_prop_info_at(size_t index, uint16_t* propCode, const char** name, const char** label,
                          uint16_t* dataType) {
  CAMERA_PROP_INFO info;
  // The index is compared at its full width before it is narrowed to int. Otherwise 4294967296 on
  // a 64-bit build would become 0 and wrongly find the first entry.
  if (index >= lumacord_prop_info_count() || !GetCameraPropInfoAt(static_cast<int>(index), &info)) return 0;
  if (propCode != nullptr) *propCode = info.propertyCode;
  if (name != nullptr) *name = info.name;
  if (label != nullptr) *label = info.label;
  if (dataType != nullptr) *dataType = info.dataType;
  return 1;
}

int lumacord_prop_info(uint16_t propCode, const char** name, const char** label, uint16_t* dataType) {
  CAMERA_PROP_INFO info;
  // An unknown code leaves the outputs as they were.
  if (!GetCameraPropInfo(propCode, &info)) return 0;
  if (name != nullptr) *name = info.name;
  if (label != nullptr) *label = info.label;
  if (dataType != nullptr) *dataType = info.dataType;
  return 1;
}

int lumacord_find_prop_code(const char* name, uint16_t* propCode) {
  return Guarded(0, [&] { return FindCameraPropCode(name, propCode) ? 1 : 0; });
}

int lumacord_format_prop_value(uint16_t propCode, uint16_t dataType, const uint8_t* bytes, size_t size, char* buffer,
                               size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    const CameraPropValue value = ValueOf(dataType, bytes, size);
    // Tested before formatting, so bytes that do not match their data type give 0 and no text.
    if (!value.IsValid()) return 0;
    CopyText(FormatCameraPropValue(propCode, value), buffer, capacity, length);
    return 1;
  });
}

int lumacord_format_raw_prop_value(uint16_t dataType, const uint8_t* bytes, size_t size, char* buffer,
                                   size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    const CameraPropValue value = ValueOf(dataType, bytes, size);
    if (!value.IsValid()) return 0;
    // No property code is involved, so the text rests on the data type and bytes alone.
    CopyText(FormatRawCameraPropValue(value), buffer, capacity, length);
    return 1;
  });
}

int lumacord_parse_prop_value(uint16_t propCode, uint16_t dataType, const char* text, const lumacord_prop_desc* desc,
                              uint8_t* buffer, size_t capacity, size_t* length) {
  return Guarded(0, [&] {
    CameraPropValue value;
    // The description is optional; without one the parser gets NULL and has to work from the code,
    // type and text.
    if (!ParseCameraPropValue(propCode, dataType, text, desc != nullptr ? &desc->desc : nullptr, &value)) return 0;
    CopyBytes(value.data, buffer, capacity, length);
    return 1;
  });
}

int lumacord_parse_raw_prop_value(uint16_t dataType, const char* text, uint8_t* buffer, size_t capacity,
                                  size_t* length) {
  return Guarded(0, [&] {
    CameraPropValue value;
    if (!ParseRawCameraPropValue(dataType, text, &value)) return 0;
    // The data type is not handed back, so the caller has to keep the one it passed in together
    // with these bytes.
    CopyBytes(value.data, buffer, capacity, length);
    return 1;
  });
}

int lumacord_prop_value_to_integer(uint16_t dataType, const uint8_t* bytes, size_t size, int64_t* value) {
  return Guarded(0, [&] {
    // LONGLONG and int64_t can be different types of the same width, so the caller's pointer
    // cannot be relied on to match; the number is taken here and converted on assignment.
    LONGLONG number = 0;
    if (!ValueOf(dataType, bytes, size).ToInteger(&number)) return 0;
    // With a NULL value the call still answers whether the bytes can be read as an integer.
    if (value != nullptr) *value = number;
    return 1;
  });
}

int lumacord_prop_value_from_integer(uint16_t dataType, int64_t value, uint8_t* buffer, size_t capacity,
                                     size_t* length) {
  return Guarded(0, [&] {
    CameraPropValue made;
    // A number the type cannot take ends here, before the buffer or *length is written.
    if (!CameraPropValue::FromInteger(dataType, value, &made)) return 0;
    CopyBytes(made.data, buffer, capacity, length);
    return 1;
  });
}

}  // extern "C"
