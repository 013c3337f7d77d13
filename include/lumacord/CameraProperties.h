/// \file
/// Camera settings: the device properties (ISO 15740) a camera offers, their
/// descriptions and values, and the one table of names, labels and value
/// texts the library knows them by.
///
/// A value travels in the camera's own encoding: its data type and its
/// bytes as ISO 15740 lays them out (integers little-endian in their
/// width, a string as a PTP string, an array as a UINT32 count and its
/// elements), so that a value read from a camera can be compared, shown
/// and sent back unchanged. The CameraManager commands that read and set
/// properties take and give these types (CameraManager.h); the functions
/// below make, read, show and parse them without a camera.
///
/// The table covers the ISO 15740 properties (BatteryLevel 0x5001 to
/// CopyrightInfo 0x501F) and the vendor ones this library uses; each has a
/// name in ISO 15740 terms ("ExposureTime", "FNumber", "ExposureIndex"), a
/// label for people ("Exposure time", "Aperture", "ISO") and a way of
/// writing its values as photographers do:
///
///   1/250, 1/2.5, 2s      exposure times and shutter speeds (also read:
///                         2", 2 s, 0.5)
///   f/5.6                 apertures (also read: 5.6, F5.6)
///   ISO 800               ISO speeds (also read: 800), "auto"
///   +0.7 EV, 0.0 EV       exposure compensation (also read: +0.7, +2/3,
///                         -1 1/3)
///   80%, 35 mm, 1.25 m, 2 s, 1.5x, 2024-01-31 12:34:56
///   daylight, aperture priority, ...   named values (white balance
///                         presets, exposure programs, focus and metering
///                         modes ...), read without regard to case, spaces
///                         and hyphens, and with their aliases ("auto",
///                         "A", "Av", "wb" ...)
///
/// and, for every property, the raw forms: "0x" and hex digits for an
/// integer's bits, a decimal integer where the values have no unit of their
/// own, the text itself for a string, "1, 2, 3" for an array.
///
/// Every function here is pure and may be called from any thread; none
/// throws. Strings the table hands out are static.
#pragma once

#include <vector>

#include "lumacord/CameraCodes.h"
#include "lumacord/Export.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Types.h"

///@{
/// The ISO 15740 data types of property values.
constexpr WORD PTP_DATATYPE_INT8 = 0x0001;
constexpr WORD PTP_DATATYPE_UINT8 = 0x0002;
constexpr WORD PTP_DATATYPE_INT16 = 0x0003;
constexpr WORD PTP_DATATYPE_UINT16 = 0x0004;
constexpr WORD PTP_DATATYPE_INT32 = 0x0005;
constexpr WORD PTP_DATATYPE_UINT32 = 0x0006;
constexpr WORD PTP_DATATYPE_INT64 = 0x0007;
constexpr WORD PTP_DATATYPE_UINT64 = 0x0008;
constexpr WORD PTP_DATATYPE_INT128 = 0x0009;
constexpr WORD PTP_DATATYPE_UINT128 = 0x000A;
///@}
///@{
/// An array of the scalar type in the low byte (AINT8 0x4001 ... AUINT128 0x400A).
constexpr WORD PTP_DATATYPE_ARRAY = 0x4000;
constexpr WORD PTP_DATATYPE_STR = 0xFFFF;
///@}

///@{
/// The forms of a description: any value of the type, a range (minimum,
/// maximum, step), or an enumeration of the allowed values.
constexpr int CAMERA_PROP_FORM_NONE = 0;
constexpr int CAMERA_PROP_FORM_RANGE = 1;
constexpr int CAMERA_PROP_FORM_ENUMERATION = 2;
///@}

/// One property value in the camera's encoding. `data` holds exactly one
/// value of `dataType`; a value made by hand that does not is refused
/// wherever it is used (IsValid).
struct LUMACORD_API CameraPropValue {
  WORD dataType = 0;  ///< one of the PTP_DATATYPE_ codes
  std::vector<BYTE> data;  ///< the value's bytes, little-endian, as the camera encodes it

  /// Equal when type and bytes are equal.
  bool operator==(const CameraPropValue&) const = default;

  ///@{
  /// A value of an integer type of up to 64 bits, from the number (signed
  /// types) or the bits (unsigned types; the bits of a negative number for
  /// a signed type): FALSE, *out untouched, when the type is none of
  /// those or the number does not fit it.
  static BOOL FromInteger(WORD dataType, LONGLONG value, CameraPropValue* out);
  static BOOL FromUnsigned(WORD dataType, ULONGLONG value, CameraPropValue* out);
  ///@}
  /// A string value (UTF-8, at most 254 UTF-16 units); FALSE when longer.
  static BOOL FromText(LPCSTR text, CameraPropValue* out);
  /// Whether data is exactly one value of dataType.
  BOOL IsValid() const;
  /// The number of an integer value of up to 64 bits: sign-extended for
  /// the signed types, the bits for the unsigned ones (a UINT64 beyond
  /// the range of *value fails). FALSE, *value untouched, otherwise.
  BOOL ToInteger(LONGLONG* value) const;
  /// The bits of an integer value of up to 64 bits, zero-extended.
  BOOL ToUnsigned(ULONGLONG* value) const;
  /// The text of a string value.
  BOOL ToText(CString* text) const;
  /// The elements of an array value, each a value of the element type.
  BOOL ToElements(std::vector<CameraPropValue>* elements) const;
};

/// A property's description (GetDevicePropDesc): what the camera says of
/// it. A description the camera could not truly give is never handed out
/// (see CameraManager::GetDevicePropDesc).
struct LUMACORD_API CameraPropDesc {
  WORD propertyCode = 0;  ///< the property's code (0x5001 ...)
  WORD dataType = 0;  ///< the data type of its values
  BOOL readOnly = TRUE;  ///< the camera's GetSet: FALSE when the host may set it now
  CameraPropValue factoryDefault;  ///< the camera's factory default
  CameraPropValue current;  ///< the value the camera holds now
  int form = CAMERA_PROP_FORM_NONE;  ///< CAMERA_PROP_FORM_NONE, _RANGE or _ENUMERATION
  CameraPropValue minimum, maximum, step;
  /** \var minimum
   * CAMERA_PROP_FORM_RANGE: the minimum. */
  /** \var maximum
   * CAMERA_PROP_FORM_RANGE: the maximum. */
  /** \var step
   * CAMERA_PROP_FORM_RANGE: the step. */
  std::vector<CameraPropValue> enumeration;  ///< CAMERA_PROP_FORM_ENUMERATION

  /// Equal when every field is equal.
  bool operator==(const CameraPropDesc&) const = default;

  /// Whether the description allows the value: of the property's data
  /// type, and within the range on its step (counted from the minimum) or
  /// one of the enumeration. A property without a form allows every value
  /// of its type. (Whether it may be set at all is readOnly.)
  BOOL Allows(const CameraPropValue& value) const;
};

/// One entry of the property table.
typedef struct _CAMERA_PROP_INFO {
  WORD propertyCode;  ///< the property's code
  const char* name;   ///< "ExposureTime": ISO 15740 terms; the vendor's in the same style
  const char* label;  ///< "Exposure time": for people
  WORD dataType;      ///< the type the standard or the vendor gives the property
  BOOL vendor;        ///< TRUE for a vendor property (0xD000 and above)
} CAMERA_PROP_INFO;

///@{
/// The entries of the table, by index from 0 (in code order): FALSE, *info
/// untouched, past the last.
LUMACORD_API int GetCameraPropInfoCount();
LUMACORD_API BOOL GetCameraPropInfoAt(int index, CAMERA_PROP_INFO* info);
///@}
/// The entry of a code; FALSE when the table does not know it.
LUMACORD_API BOOL GetCameraPropInfo(WORD propCode, CAMERA_PROP_INFO* info);
/// The code a name stands for: an entry's name or one of its aliases ("iso",
/// "aperture", "shutter", "wb", "bias", "program" ...), compared without
/// regard to case, spaces, hyphens and underscores, or a code in hex
/// ("0x500F", also one the table does not know). FALSE when it names none.
LUMACORD_API BOOL FindCameraPropCode(LPCSTR name, WORD* propCode);

/// The value as photographers write it (see above); a property the table
/// does not know, or a value its way cannot show, in the raw form. An
/// invalid value gives the empty string.
LUMACORD_API CString FormatCameraPropValue(WORD propCode, const CameraPropValue& value);
/// The value in the raw form of its type.
LUMACORD_API CString FormatRawCameraPropValue(const CameraPropValue& value);
/// Reads text as a value of the property of type dataType, in any of the
/// forms above. With a description (may be NULL), text that means one of
/// its enumerated values as near as photographers round ("+0.7 EV" is +2/3
/// EV, "1/320" is 31 ten-thousandths of a second) gives exactly that value;
/// otherwise the value as written, which the description may not allow
/// (Allows). FALSE, *value untouched, when the text is no value of the type.
LUMACORD_API BOOL ParseCameraPropValue(WORD propCode, WORD dataType, LPCSTR text, const CameraPropDesc* desc,
                                       CameraPropValue* value);
/// Only the raw forms of the type.
LUMACORD_API BOOL ParseRawCameraPropValue(WORD dataType, LPCSTR text, CameraPropValue* value);
