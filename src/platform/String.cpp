#include "lumacord/platform/String.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

LPCSTR OrEmpty(LPCSTR text) { return text != nullptr ? text : ""; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

[[noreturn]] void BadIndex(int index, size_t length) {
  std::fprintf(stderr, "lumacord: CString index %d outside a string of %zu bytes\n", index, length);
  std::abort();
}

size_t Clamp(int value, size_t upper) {
  if (value <= 0) return 0;
  return std::min(static_cast<size_t>(value), upper);
}

// Appends the printf-style expansion of format to out.
void AppendFormatted(std::string& out, LPCSTR format, va_list args) {
  if (format == nullptr) return;
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return;
  if (static_cast<size_t>(needed) < sizeof small) {
    out.append(small, static_cast<size_t>(needed));
    return;
  }
  size_t old = out.size();
  out.resize(old + static_cast<size_t>(needed));
  std::vsnprintf(out.data() + old, static_cast<size_t>(needed) + 1, format, args);
}

}  // namespace

CString::CString(LPCSTR text, int length) {
  if (text != nullptr && length > 0) m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) : m_str(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}

CString& CString::operator=(LPCSTR text) {
  m_str = OrEmpty(text);
  return *this;
}

CString& CString::operator=(const std::string& text) {
  m_str = text;
  return *this;
}

CString& CString::operator=(char ch) {
  m_str.assign(1, ch);
  return *this;
}

char CString::GetAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_str.size()) BadIndex(index, m_str.size());
  return m_str[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || static_cast<size_t>(index) >= m_str.size()) BadIndex(index, m_str.size());
  m_str[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text) {
  m_str += text.m_str;
  return *this;
}

CString& CString::operator+=(LPCSTR text) {
  m_str += OrEmpty(text);
  return *this;
}

CString& CString::operator+=(char ch) {
  m_str += ch;
  return *this;
}

CString& CString::Append(LPCSTR text, int length) {
  if (text != nullptr && length > 0) m_str.append(text, static_cast<size_t>(length));
  return *this;
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
CString operator+(const CString& a, LPCSTR b) { return CString(a.m_str + OrEmpty(b)); }
CString operator+(LPCSTR a, const CString& b) { return CString(OrEmpty(a) + b.m_str); }
CString operator+(const CString& a, char b) { return CString(a.m_str + b); }
CString operator+(char a, const CString& b) { return CString(a + b.m_str); }

int CString::Compare(LPCSTR other) const {
  int r = m_str.compare(OrEmpty(other));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(LPCSTR other) const {
  std::string_view b = OrEmpty(other);
  size_t n = std::min(m_str.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AsciiLower(m_str[i]));
    auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (m_str.size() == b.size()) return 0;
  return m_str.size() < b.size() ? -1 : 1;
}

int CString::Find(char ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  size_t pos = m_str.find(ch, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(LPCSTR sub, int start) const {
  if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  size_t pos = m_str.find(OrEmpty(sub), static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(LPCSTR chars) const {
  size_t pos = m_str.find_first_of(OrEmpty(chars));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const {
  size_t pos = m_str.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Replace(char oldCh, char newCh) {
  int count = 0;
  for (char& c : m_str) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

int CString::Replace(LPCSTR oldText, LPCSTR newText) {
  std::string_view from = OrEmpty(oldText);
  std::string_view to = OrEmpty(newText);
  if (from.empty()) return 0;
  std::string out;
  int count = 0;
  size_t pos = 0;
  for (size_t hit; (hit = m_str.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(m_str, pos, hit - pos);
    out.append(to);
    ++count;
  }
  if (count > 0) {
    out.append(m_str, pos, std::string::npos);
    m_str = std::move(out);
  }
  return count;
}

int CString::Remove(char ch) {
  size_t before = m_str.size();
  std::erase(m_str, ch);
  return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char ch) {
  m_str.insert(Clamp(index, m_str.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
  m_str.insert(Clamp(index, m_str.size()), OrEmpty(text));
  return GetLength();
}

int CString::Delete(int index, int count) {
  size_t first = Clamp(index, m_str.size());
  m_str.erase(first, Clamp(count, m_str.size() - first));
  return GetLength();
}

CString CString::Left(int count) const { return CString(m_str.substr(0, Clamp(count, m_str.size()))); }

CString CString::Mid(int first) const { return CString(m_str.substr(Clamp(first, m_str.size()))); }

CString CString::Mid(int first, int count) const {
  size_t start = Clamp(first, m_str.size());
  return CString(m_str.substr(start, Clamp(count, m_str.size() - start)));
}

CString CString::Right(int count) const {
  size_t n = Clamp(count, m_str.size());
  return CString(m_str.substr(m_str.size() - n));
}

CString& CString::MakeUpper() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiUpper);
  return *this;
}

CString& CString::MakeLower() {
  std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiLower);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(LPCSTR targets) { return TrimRight(targets).TrimLeft(targets); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }

CString& CString::TrimLeft(char target) {
  const char targets[2] = {target, '\0'};
  if (target == '\0') return *this;
  return TrimLeft(targets);
}

CString& CString::TrimRight(char target) {
  const char targets[2] = {target, '\0'};
  if (target == '\0') return *this;
  return TrimRight(targets);
}

CString& CString::TrimLeft(LPCSTR targets) {
  size_t first = m_str.find_first_not_of(OrEmpty(targets));
  m_str.erase(0, first == std::string::npos ? m_str.size() : first);
  return *this;
}

CString& CString::TrimRight(LPCSTR targets) {
  size_t last = m_str.find_last_not_of(OrEmpty(targets));
  m_str.erase(last == std::string::npos ? 0 : last + 1);
  return *this;
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
  std::string out;
  AppendFormatted(out, format, args);
  m_str = std::move(out);
}

// Expands into a separate string first: an argument may point into m_str.
void CString::AppendFormatV(LPCSTR format, va_list args) {
  std::string out;
  AppendFormatted(out, format, args);
  m_str += out;
}

LPSTR CString::GetBuffer(int minLength) {
  if (minLength > 0 && static_cast<size_t>(minLength) > m_str.size()) m_str.resize(static_cast<size_t>(minLength));
  return m_str.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  m_str.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return m_str.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    m_str.resize(std::strlen(m_str.c_str()));
  } else {
    m_str.resize(std::min(static_cast<size_t>(newLength), m_str.size()));
  }
}
