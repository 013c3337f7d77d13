// Helpers for tests that build and read the packed wireless records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lumacord::test {

// Puts text and a zero fill into a record's text field.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

// The text a field holds, up to its NUL or its width.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A packed field as a value: an expectation must not bind a reference to it.
template <class T>
T Copy(T value) {
  return value;
}

}  // namespace lumacord::test
