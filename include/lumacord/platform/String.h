/// \file
/// CString: the narrow string object of the camera API.
///
/// Text is UTF-8 (the narrow code page of this platform), held in a
/// std::string; positions and lengths count bytes, as the API's narrow strings
/// always did. A null LPCSTR is taken as the empty string wherever one is
/// accepted. Case-insensitive comparison and case changes affect ASCII letters
/// only, so they never break a multi-byte character.
///
/// A CString is a value: copies are independent. It is not synchronised; one
/// object may be used by one thread at a time.
#pragma once

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

#if defined(__GNUC__)
#define LUMACORD_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
/// Lets the compiler check a printf-style format (argument numbers fmt and args).
#define LUMACORD_PRINTF_FORMAT(fmt, args)
#endif

/// A narrow (UTF-8) string with the platform's string API. A value: copies
/// are independent; not synchronised.
class LUMACORD_API CString {
 public:
  /// The empty string.
  CString() = default;
  /// A copy of text (NULL gives the empty string).
  CString(LPCSTR text) : m_str(text != nullptr ? text : "") {}  // NOLINT: implicit like the original
  CString(LPCSTR text, int length);                               ///< the first length bytes (clamped at 0)
  /// A copy of text.
  CString(const std::string& text) : m_str(text) {}              // NOLINT
  /// Takes over text.
  CString(std::string&& text) : m_str(std::move(text)) {}        // NOLINT
  /// A copy of text.
  explicit CString(std::string_view text) : m_str(text) {}
  /// repeat copies of ch (none when repeat is below 1).
  explicit CString(char ch, int repeat = 1);

  /// Replaces the content with text (NULL: empty).
  CString& operator=(LPCSTR text);
  /// Replaces the content with text.
  CString& operator=(const std::string& text);
  /// Replaces the content with the one character ch.
  CString& operator=(char ch);

  /// Size and content.
  int GetLength() const { return static_cast<int>(m_str.size()); }
  /// TRUE when the string has no bytes.
  BOOL IsEmpty() const { return m_str.empty() ? TRUE : FALSE; }
  /// Makes the string empty.
  void Empty() { m_str.clear(); }
  /// The bytes with a terminating NUL, valid until the string changes.
  LPCSTR GetString() const { return m_str.c_str(); }
  /// The same, implicitly.
  operator LPCSTR() const { return m_str.c_str(); }  // NOLINT: the platform's implicit conversion
  /// The content as a std::string.
  const std::string& str() const { return m_str; }
  /// The content as a std::string_view.
  std::string_view view() const { return m_str; }

  ///@{
  /// Byte access; index must be within 0..GetLength()-1 (checked: a bad index
  /// is a programming error and ends the process).
  char GetAt(int index) const;
  void SetAt(int index, char ch);
  ///@}
  /// The byte at index (checked).
  char operator[](int index) const { return GetAt(index); }

  ///@{
  /// Appending.
  CString& operator+=(const CString& text);
  CString& operator+=(LPCSTR text);
  CString& operator+=(char ch);
  CString& Append(LPCSTR text, int length);
  ///@}

  ///@{
  /// Concatenation.
  friend LUMACORD_API CString operator+(const CString& a, const CString& b);
  friend LUMACORD_API CString operator+(const CString& a, LPCSTR b);
  friend LUMACORD_API CString operator+(LPCSTR a, const CString& b);
  friend LUMACORD_API CString operator+(const CString& a, char b);
  friend LUMACORD_API CString operator+(char a, const CString& b);
  ///@}

  /// Comparison, byte by byte (strcmp order).
  int Compare(LPCSTR other) const;
  /// ASCII letters compare without regard to case; other bytes as they are.
  int CompareNoCase(LPCSTR other) const;
  /// Equal content (byte for byte).
  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  /// Equal content (NULL compares as the empty string).
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
  /// Byte-wise order.
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_str <=> b.m_str; }
  /// Byte-wise order against text (NULL as the empty string).
  friend std::strong_ordering operator<=>(const CString& a, LPCSTR b) { return a.Compare(b) <=> 0; }

  ///@{
  /// Searching. Results are byte positions, -1 when not found or when start
  /// is outside the string. An empty substring is found at start.
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int FindOneOf(LPCSTR chars) const;
  int ReverseFind(char ch) const;
  ///@}

  /// Editing. Each returns the number of replacements, removals or the new
  /// length, as noted.
  int Replace(char oldCh, char newCh);      ///< replacements made
  int Replace(LPCSTR oldText, LPCSTR newText);  ///< replacements made (an empty oldText replaces nothing)
  int Remove(char ch);                       ///< bytes removed
  int Insert(int index, char ch);            ///< new length; index clamped to 0..GetLength()
  int Insert(int index, LPCSTR text);        ///< new length
  int Delete(int index, int count = 1);      ///< new length; the range is clamped

  ///@{
  /// Substrings; counts and positions are clamped to the string.
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;
  ///@}

  /// ASCII letters to upper case; returns *this.
  CString& MakeUpper();
  /// ASCII letters to lower case; returns *this.
  CString& MakeLower();
  /// Reverses the bytes; returns *this.
  CString& MakeReverse();

  ///@{
  /// Trimming: without an argument, ASCII white space (blank, tab, line feed,
  /// vertical tab, form feed, carriage return).
  CString& Trim();
  CString& Trim(char target);
  CString& Trim(LPCSTR targets);
  CString& TrimLeft();
  CString& TrimLeft(char target);
  CString& TrimLeft(LPCSTR targets);
  CString& TrimRight();
  CString& TrimRight(char target);
  CString& TrimRight(LPCSTR targets);
  ///@}

  ///@{
  /// printf-style formatting. The format is checked by the compiler; a null
  /// format gives the empty string. Format replaces the content, AppendFormat
  /// appends to it.
  void Format(LPCSTR format, ...) LUMACORD_PRINTF_FORMAT(2, 3);
  void AppendFormat(LPCSTR format, ...) LUMACORD_PRINTF_FORMAT(2, 3);
  void FormatV(LPCSTR format, va_list args) LUMACORD_PRINTF_FORMAT(2, 0);
  void AppendFormatV(LPCSTR format, va_list args) LUMACORD_PRINTF_FORMAT(2, 0);
  ///@}

  ///@{
  /// Direct writing: GetBuffer returns storage for at least minLength bytes and
  /// a terminating NUL (the current content first); until ReleaseBuffer the
  /// string must not be used otherwise. ReleaseBuffer(-1) ends the string at
  /// its first NUL (within the buffer); ReleaseBuffer(n) keeps n bytes.
  LPSTR GetBuffer(int minLength = 0);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  ///@}

 private:
  std::string m_str;
};

/// \cond LUMACORD_INTERNAL
// Hashes the content, so that a CString can key an unordered container.
template <>
struct std::hash<CString> {
  size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
/// \endcond
