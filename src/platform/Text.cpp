#include "lumacord/platform/Text.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes the code point at src[i] (i < n) and advances i past it.
char32_t NextFromUtf16(const char16_t* src, size_t n, size_t& i, bool& replaced) {
  char32_t u = src[i++];
  if (IsHighSurrogate(u)) {
    if (i < n && IsLowSurrogate(src[i])) {
      char32_t low = src[i++];
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    replaced = true;
    return kReplacement;
  }
  if (IsLowSurrogate(u)) {
    replaced = true;
    return kReplacement;
  }
  return u;
}

// Decodes the code point at src[i] (i < n) and advances i past it. A byte that
// does not begin a valid sequence is consumed alone and gives U+FFFD.
char32_t NextFromUtf8(const unsigned char* src, size_t n, size_t& i, bool& replaced) {
  unsigned char b = src[i];
  size_t len;
  char32_t cp;
  char32_t min;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    ++i;
    replaced = true;
    return kReplacement;
  }
  if (n - i < len) {
    ++i;
    replaced = true;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = src[i + k];
    if ((c & 0xC0) != 0x80) {
      ++i;
      replaced = true;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
    ++i;
    replaced = true;
    return kReplacement;
  }
  i += len;
  return cp;
}

size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

size_t EncodeUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// The two directions share one driver: decode a code point with Decode,
// encode it with Encode, and place it while it fits.
struct Utf16Source {
  using Unit = char16_t;
  static char32_t Next(const Unit* s, size_t n, size_t& i, bool& r) { return NextFromUtf16(s, n, i, r); }
};
struct Utf8Source {
  using Unit = char;
  static char32_t Next(const Unit* s, size_t n, size_t& i, bool& r) {
    return NextFromUtf8(reinterpret_cast<const unsigned char*>(s), n, i, r);
  }
};
struct Utf8Sink {
  using Unit = char;
  static size_t Encode(char32_t cp, Unit* out) { return EncodeUtf8(cp, out); }
};
struct Utf16Sink {
  using Unit = char16_t;
  static size_t Encode(char32_t cp, Unit* out) { return EncodeUtf16(cp, out); }
};

struct ConvertResult {
  size_t needed = 0;     // units the whole source converts to
  size_t written = 0;    // units placed in dst (whole characters only)
  bool replaced = false;  // some malformed input became U+FFFD
};

// Converts n source units. Places whole characters into dst while they fit in
// capacity (dst may be null when capacity is 0); keeps counting after that.
template <class Source, class Sink>
ConvertResult Convert(const typename Source::Unit* src, size_t n, typename Sink::Unit* dst, size_t capacity) {
  ConvertResult r;
  bool full = false;
  for (size_t i = 0; i < n;) {
    typename Sink::Unit buf[4];
    size_t len = Sink::Encode(Source::Next(src, n, i, r.replaced), buf);
    if (!full && capacity - r.written >= len) {
      std::memcpy(dst + r.written, buf, len * sizeof(buf[0]));
      r.written += len;
    } else {
      full = true;
    }
    r.needed += len;
  }
  return r;
}

template <class Unit>
size_t LengthUpTo(const Unit* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

bool IsNarrowCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// The Win32-style entry points share their argument checks and result rules.
template <class Source, class Sink>
int ConvertCounted(UINT codePage, const typename Source::Unit* src, int srcCount, typename Sink::Unit* dst,
                   int dstCount, BOOL* replacedOut) {
  if (replacedOut != nullptr) *replacedOut = FALSE;
  if (!IsNarrowCodePage(codePage) || src == nullptr || srcCount == 0 || srcCount < -1 || dstCount < 0 ||
      (dstCount > 0 && dst == nullptr)) {
    return 0;
  }
  size_t n = srcCount == -1 ? LengthUpTo(src, static_cast<size_t>(-1)) + 1 : static_cast<size_t>(srcCount);
  ConvertResult r = Convert<Source, Sink>(src, n, dst, static_cast<size_t>(dstCount));
  if (replacedOut != nullptr) *replacedOut = r.replaced ? TRUE : FALSE;
  if (r.needed > static_cast<size_t>(INT32_MAX)) return 0;
  if (dstCount == 0) return static_cast<int>(r.needed);
  return r.written == r.needed ? static_cast<int>(r.written) : 0;
}

template <class Source, class Sink>
size_t ConvertField(const typename Source::Unit* src, size_t srcCount, typename Sink::Unit* field,
                    size_t fieldCount, bool* truncated) {
  if (truncated != nullptr) *truncated = false;
  if (field == nullptr || fieldCount == 0) {
    if (truncated != nullptr && src != nullptr) *truncated = LengthUpTo(src, srcCount) > 0;
    return 0;
  }
  size_t n = src == nullptr ? 0 : LengthUpTo(src, srcCount);
  ConvertResult r = Convert<Source, Sink>(src, n, field, fieldCount - 1);
  std::memset(field + r.written, 0, (fieldCount - r.written) * sizeof(field[0]));
  if (truncated != nullptr) *truncated = r.written != r.needed;
  return r.written;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR src, int srcUnits, LPSTR dst, int dstBytes,
                        LPCSTR /*defChar*/, BOOL* usedDefChar) {
  return ConvertCounted<Utf16Source, Utf8Sink>(codePage, src, srcUnits, dst, dstBytes, usedDefChar);
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR src, int srcBytes, LPWSTR dst, int dstUnits) {
  return ConvertCounted<Utf8Source, Utf16Sink>(codePage, src, srcBytes, dst, dstUnits, nullptr);
}

namespace lumacord::platform {

std::string Utf16ToUtf8(std::u16string_view utf16) {
  ConvertResult size = Convert<Utf16Source, Utf8Sink>(utf16.data(), utf16.size(), nullptr, 0);
  std::string out(size.needed, '\0');
  Convert<Utf16Source, Utf8Sink>(utf16.data(), utf16.size(), out.data(), out.size());
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  ConvertResult size = Convert<Utf8Source, Utf16Sink>(utf8.data(), utf8.size(), nullptr, 0);
  std::u16string out(size.needed, u'\0');
  Convert<Utf8Source, Utf16Sink>(utf8.data(), utf8.size(), out.data(), out.size());
  return out;
}

size_t Utf16ToUtf8Field(const char16_t* src, size_t srcUnits, char* field, size_t fieldBytes, bool* truncated) {
  return ConvertField<Utf16Source, Utf8Sink>(src, srcUnits, field, fieldBytes, truncated);
}

size_t Utf8ToUtf16Field(const char* src, size_t srcBytes, char16_t* field, size_t fieldUnits, bool* truncated) {
  return ConvertField<Utf8Source, Utf16Sink>(src, srcBytes, field, fieldUnits, truncated);
}

size_t CopyUtf8Field(const char* src, size_t srcBytes, char* field, size_t fieldBytes, bool* truncated) {
  size_t n = src == nullptr ? 0 : LengthUpTo(src, srcBytes);
  if (truncated != nullptr) *truncated = n >= fieldBytes && n > 0;
  if (field == nullptr || fieldBytes == 0) return 0;
  size_t kept = n;
  if (kept >= fieldBytes) {
    kept = fieldBytes - 1;
    while (kept > 0 && (static_cast<unsigned char>(src[kept]) & 0xC0) == 0x80) --kept;
  }
  if (kept > 0) std::memcpy(field, src, kept);
  std::memset(field + kept, 0, fieldBytes - kept);
  return kept;
}

}  // namespace lumacord::platform
