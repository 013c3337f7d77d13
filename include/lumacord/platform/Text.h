/// \file
/// Text conversion between UTF-16 (wide) and UTF-8 (narrow).
///
/// Narrow text is UTF-8 throughout the library and its interface; wide text
/// (WCHAR) is UTF-16, the form cameras and the portable-device layer use. The
/// narrow "ANSI" code page of the calls below is therefore UTF-8.
///
/// Malformed input is never refused: an unpaired surrogate in UTF-16, and a
/// byte that does not start or continue a valid UTF-8 sequence (overlong forms,
/// encoded surrogates and values above U+10FFFF included), each become U+FFFD.
/// Camera text is outside input that must still reach the caller.
///
/// Every function here is thread-safe and allocation-free except those
/// returning a std::string / std::u16string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

///@{
/// Code pages understood by the conversion calls. The narrow code page of this
/// platform is UTF-8, so CP_ACP, CP_THREAD_ACP and CP_UTF8 all mean UTF-8.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
///@}

/// UTF-16 -> narrow (UTF-8).
///   srcUnits  number of units to convert; -1 means up to and including the
///             first zero unit (the output then includes its NUL and so does the
///             count returned). With an explicit count, zero units are converted
///             like any other and no terminator is added.
///   dstBytes  capacity of dst; 0 asks for the size needed (dst is not touched).
/// Returns the number of bytes written (or needed). When the output does not
/// fit, dst receives the longest prefix of whole characters that fits (never a
/// partial UTF-8 sequence, nothing written past dstBytes), and 0 is returned.
/// Also returns 0 for an unknown code page, a null src, srcUnits 0 or below -1,
/// a negative dstBytes, or a null dst with dstBytes > 0.
/// flags and defChar are accepted and ignored (no character is unmappable in
/// UTF-8); *usedDefChar, when given, is set to TRUE when some unpaired surrogate
/// was replaced by U+FFFD and FALSE otherwise.
LUMACORD_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcUnits, LPSTR dst,
                                     int dstBytes, LPCSTR defChar, BOOL* usedDefChar);

/// Narrow (UTF-8) -> UTF-16, the same contract in the other direction:
/// srcBytes -1 means up to and including the NUL; dstUnits 0 asks for the
/// units needed; a result that does not fit is cut before a whole character
/// (never between the two halves of a surrogate pair) and 0 is returned.
/// flags are ignored.
LUMACORD_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst,
                                     int dstUnits);

namespace lumacord::platform {

///@{
/// Whole-string conversions.
LUMACORD_API std::string Utf16ToUtf8(std::u16string_view utf16);
LUMACORD_API std::u16string Utf8ToUtf16(std::string_view utf8);
///@}

/// A source count meaning "up to the first zero unit / NUL byte".
constexpr size_t kUpToNul = static_cast<size_t>(-1);

/// Converts UTF-16 into a fixed narrow field of fieldBytes bytes, the way text
/// goes into a record: conversion stops at the first zero unit or after
/// srcUnits units (kUpToNul: only at the zero unit); the text is cut at a
/// character boundary so that it and a NUL fit inside the field, and the rest
/// of the field is filled with zeros. A fieldBytes of 0 writes nothing.
/// Returns the length of the text written (without its NUL). *truncated, when
/// given, tells whether some of the source did not fit.
LUMACORD_API size_t Utf16ToUtf8Field(const char16_t* src, size_t srcUnits, char* field, size_t fieldBytes,
                                     bool* truncated = nullptr);

/// The same from narrow text into a fixed wide field of fieldUnits units: the
/// widening of a narrow name into a buffer with a unit limit (for example a
/// device ID into 255 characters and a terminator). A surrogate pair is never
/// split. The caller decides what a truncated result means (*truncated).
LUMACORD_API size_t Utf8ToUtf16Field(const char* src, size_t srcBytes, char16_t* field, size_t fieldUnits,
                                     bool* truncated = nullptr);

/// Copies narrow (UTF-8) text into a fixed field the same way: stops at the
/// first NUL or after srcBytes bytes, cuts before a character that does not fit
/// with the NUL (the source is taken as valid UTF-8: the cut never falls
/// between a lead byte and its continuation bytes), and zero-fills the rest.
LUMACORD_API size_t CopyUtf8Field(const char* src, size_t srcBytes, char* field, size_t fieldBytes,
                                  bool* truncated = nullptr);

}  // namespace lumacord::platform
