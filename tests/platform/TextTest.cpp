#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumacord/platform/Text.h"

using lumacord::platform::kUpToNul;
using lumacord::platform::Utf16ToUtf8;
using lumacord::platform::Utf16ToUtf8Field;
using lumacord::platform::Utf8ToUtf16;
using lumacord::platform::Utf8ToUtf16Field;

namespace {

// "a" (1 byte), "é" (2), "€" (3), "😀" U+1F600 (4 bytes, a surrogate pair).
const std::u16string kMixed = u"a\u00e9\u20ac\U0001F600";
const std::string kMixedUtf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(TextTest, RoundTripsAllSequenceLengths) {
  EXPECT_EQ(Utf16ToUtf8(kMixed), kMixedUtf8);
  EXPECT_EQ(Utf8ToUtf16(kMixedUtf8), kMixed);
  EXPECT_EQ(Utf16ToUtf8(u""), "");
  const std::u16string edges = u"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(edges)), edges);
}

TEST(TextTest, MalformedInputBecomesReplacementCharacter) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const std::vector<Case> wide = {
      {std::u16string(1, u'\xD83D') + u"x", "\xEF\xBF\xBDx"},  // high surrogate without its low half
      {std::u16string(1, u'\xDE00'), "\xEF\xBF\xBD"},         // lone low surrogate
      {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD"},         // high surrogate at the end
  };
  for (const Case& c : wide) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);

  struct NarrowCase {
    std::string in;
    std::u16string out;
  };
  const std::vector<NarrowCase> narrow = {
      {"\x80", u"\uFFFD"},                      // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},            // sequence cut short
      {"\xFFok", u"\uFFFDok"},
  };
  for (const NarrowCase& c : narrow) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(TextTest, WideCharToMultiByteSizesAndTerminator) {
  // -1: up to and including the terminator, which is counted.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kMixed.c_str(), -1, nullptr, 0, nullptr, nullptr), 11);
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, kMixed.c_str(), -1, buf, sizeof buf, nullptr, nullptr), 11);
  EXPECT_STREQ(buf, kMixedUtf8.c_str());
  EXPECT_EQ(buf[11], 'Z');  // nothing past the result
  // An explicit count adds no terminator.
  std::memset(buf, 'Z', sizeof buf);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, kMixed.c_str(), 2, buf, sizeof buf, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buf, 4), "a\xC3\xA9Z");
  // Bad arguments.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, kMixed.c_str(), -1, buf, sizeof buf, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, buf, sizeof buf, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kMixed.c_str(), 0, buf, sizeof buf, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kMixed.c_str(), -1, nullptr, 4, nullptr, nullptr), 0);
}

TEST(TextTest, WideCharToMultiByteCutsAtCharacterBoundary) {
  // kMixed without terminator is 10 bytes; character ends at 1, 3, 6, 10.
  struct Case {
    int limit;
    size_t kept;
  };
  const std::vector<Case> cases = {{1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {8, 6}, {9, 6}};
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kMixed.c_str(), static_cast<int>(kMixed.size()), buf, c.limit,
                                  nullptr, nullptr),
              0)
        << c.limit;
    EXPECT_EQ(std::string(buf, c.kept), kMixedUtf8.substr(0, c.kept)) << c.limit;
    for (size_t i = c.kept; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'Z') << c.limit << " byte " << i;
  }
}

TEST(TextTest, WideCharToMultiByteReportsReplacement) {
  const char16_t lone[] = {u'a', 0xD800, 0};
  BOOL used = TRUE;
  char buf[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, buf, sizeof buf, nullptr, &used), 3);
  EXPECT_FALSE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, buf, sizeof buf, nullptr, &used), 5);
  EXPECT_TRUE(used);
  EXPECT_STREQ(buf, "a\xEF\xBF\xBD");
}

TEST(TextTest, MultiByteToWideCharNeverSplitsSurrogatePair) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kMixedUtf8.c_str(), -1, nullptr, 0), 6);
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'Z');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kMixedUtf8.c_str(), -1, buf, 8), 6);
  EXPECT_EQ(std::u16string(buf), kMixed);
  std::fill(std::begin(buf), std::end(buf), u'Z');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kMixedUtf8.c_str(), -1, buf, 4), 0);
  EXPECT_EQ(std::u16string(buf, 4), u"a\u00e9\u20acZ");
}

TEST(TextTest, FieldAlwaysEndsWithNulInsideLimit) {
  // field size -> bytes of text kept (the rest is NUL-filled).
  struct Case {
    size_t field;
    size_t kept;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {1, 0, true}, {2, 1, true}, {3, 1, true},  {4, 3, true},   {5, 3, true},  {6, 3, true},
      {7, 6, true}, {8, 6, true}, {10, 6, true}, {11, 10, false}, {16, 10, false},
  };
  for (const Case& c : cases) {
    std::vector<char> field(c.field + 4, 'Z');
    bool truncated = !c.truncated;
    size_t n = Utf16ToUtf8Field(kMixed.c_str(), kUpToNul, field.data(), c.field, &truncated);
    EXPECT_EQ(n, c.kept) << c.field;
    EXPECT_EQ(truncated, c.truncated) << c.field;
    EXPECT_EQ(std::string(field.data(), c.kept), kMixedUtf8.substr(0, c.kept)) << c.field;
    for (size_t i = c.kept; i < c.field; ++i) EXPECT_EQ(field[i], '\0') << c.field << " byte " << i;
    for (size_t i = c.field; i < field.size(); ++i) EXPECT_EQ(field[i], 'Z') << c.field << " byte " << i;
  }
}

TEST(TextTest, FieldStopsAtCountOrZeroUnit) {
  char field[16];
  const char16_t withZero[] = {u'a', u'b', 0, u'c', u'd'};
  EXPECT_EQ(Utf16ToUtf8Field(withZero, 5, field, sizeof field), 2u);
  EXPECT_STREQ(field, "ab");
  EXPECT_EQ(Utf16ToUtf8Field(u"abcdef", 3, field, sizeof field), 3u);
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(Utf16ToUtf8Field(nullptr, 3, field, sizeof field), 0u);
  EXPECT_STREQ(field, "");
  // A pair cut by the count leaves a lone high surrogate: replaced, not dropped.
  EXPECT_EQ(Utf16ToUtf8Field(u"\U0001F600", 1, field, sizeof field), 3u);
  EXPECT_STREQ(field, "\xEF\xBF\xBD");
}

TEST(TextTest, NarrowToWideFieldWithUnitLimit) {
  char16_t field[4];
  bool truncated = true;
  EXPECT_EQ(Utf8ToUtf16Field("abc", kUpToNul, field, 4, &truncated), 3u);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(std::u16string(field), u"abc");
  EXPECT_EQ(Utf8ToUtf16Field("abcd", kUpToNul, field, 4, &truncated), 3u);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(std::u16string(field), u"abc");
  // "ab" + U+1F600 needs 4 units; only 3 fit: the pair is left out whole.
  EXPECT_EQ(Utf8ToUtf16Field("ab\xF0\x9F\x98\x80", kUpToNul, field, 4, &truncated), 2u);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(std::u16string(field), u"ab");
  EXPECT_EQ(field[3], 0);

  // A device ID of 255 characters fits 256 units; 256 characters do not.
  std::vector<char16_t> id(256);
  EXPECT_EQ(Utf8ToUtf16Field(std::string(255, 'x').c_str(), kUpToNul, id.data(), id.size(), &truncated), 255u);
  EXPECT_FALSE(truncated);
  Utf8ToUtf16Field(std::string(256, 'x').c_str(), kUpToNul, id.data(), id.size(), &truncated);
  EXPECT_TRUE(truncated);
}

}  // namespace
