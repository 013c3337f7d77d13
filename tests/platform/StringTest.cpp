#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lumacord/platform/String.h"

namespace {

TEST(StringTest, ConstructionAndConversion) {
  EXPECT_STREQ(CString(), "");
  EXPECT_STREQ(CString(static_cast<LPCSTR>(nullptr)), "");
  EXPECT_EQ(CString("abc").GetLength(), 3);
  EXPECT_EQ(CString("abcdef", 3), "abc");
  EXPECT_EQ(CString(std::string("xyz")), "xyz");
  EXPECT_EQ(CString('-', 3), "---");
  EXPECT_TRUE(CString().IsEmpty());
  CString s("hello");
  LPCSTR p = s;
  EXPECT_STREQ(p, "hello");
  EXPECT_EQ(s.GetString(), p);
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  s = "again";
  EXPECT_EQ(s.str(), "again");
  s = static_cast<LPCSTR>(nullptr);
  EXPECT_EQ(s, "");
}

TEST(StringTest, ConcatenationAndAccess) {
  CString a("ab");
  CString b = a + "cd" + 'e';
  EXPECT_EQ(b, "abcde");
  EXPECT_EQ("x" + a, "xab");
  EXPECT_EQ('y' + a, "yab");
  b += a;
  b += "!";
  b += '?';
  EXPECT_EQ(b, "abcdeab!?");
  EXPECT_EQ(b.GetAt(1), 'b');
  EXPECT_EQ(b[2], 'c');
  b.SetAt(0, 'A');
  EXPECT_EQ(b.Left(2), "Ab");
}

TEST(StringTest, ComparisonIsExactAndOrdered) {
  CString a("Camera");
  EXPECT_TRUE(a == "Camera");
  EXPECT_TRUE("Camera" == a);
  EXPECT_TRUE(a != "camera");
  EXPECT_TRUE(a == CString("Camera"));
  EXPECT_TRUE(CString("a") < CString("b"));
  EXPECT_TRUE(CString("a") < "b");
  EXPECT_FALSE(CString("b") < "a");
  struct Case {
    const char* a;
    const char* b;
    int exact;
    int noCase;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", 0, 0},   {"abc", "ABC", 1, 0},  {"ABC", "abd", -1, -1}, {"ab", "abc", -1, -1},
      {"abc", "ab", 1, 1},    {"", "", 0, 0},        {"a[", "A{", 1, -1},
      // Non-ASCII bytes compare unsigned and are never folded.
      {"\xC3\xA9", "\xC3\x89", 1, 1}, {"\x80", "a", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CString(c.a).Compare(c.b), c.exact) << c.a << " vs " << c.b;
    EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.noCase) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(CString("").Compare(nullptr), 0);
}

TEST(StringTest, Find) {
  CString s("a/b/c.jpg");
  struct Case {
    std::function<int()> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {[&] { return s.Find('/'); }, 1},
      {[&] { return s.Find('/', 2); }, 3},
      {[&] { return s.Find('/', 4); }, -1},
      {[&] { return s.Find('x'); }, -1},
      {[&] { return s.Find("c.j"); }, 4},
      {[&] { return s.Find("/", 3); }, 3},
      {[&] { return s.Find(""); }, 0},
      {[&] { return s.Find('a', -1); }, -1},
      {[&] { return s.Find('a', 100); }, -1},
      {[&] { return s.ReverseFind('/'); }, 3},
      {[&] { return s.ReverseFind('.'); }, 5},
      {[&] { return s.ReverseFind('z'); }, -1},
      {[&] { return s.FindOneOf(".c"); }, 4},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].call(), cases[i].expected) << "case " << i;
}

TEST(StringTest, Substrings) {
  CString s("DSC_0001.JPG");
  struct Case {
    CString got;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {s.Left(3), "DSC"},           {s.Left(0), ""},       {s.Left(-2), ""},    {s.Left(99), "DSC_0001.JPG"},
      {s.Mid(4), "0001.JPG"},       {s.Mid(4, 4), "0001"}, {s.Mid(10, 9), "PG"}, {s.Mid(99), ""},
      {s.Mid(-1, 3), "DSC"},        {s.Right(3), "JPG"},   {s.Right(99), "DSC_0001.JPG"},
      {s.Right(0), ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(StringTest, Editing) {
  CString s("DSC_0001.JPG.JPG");
  EXPECT_EQ(s.Replace(".JPG", ""), 2);
  EXPECT_EQ(s, "DSC_0001");
  EXPECT_EQ(s.Replace("", "x"), 0);
  EXPECT_EQ(s.Replace('0', 'o'), 3);
  EXPECT_EQ(s, "DSC_ooo1");
  EXPECT_EQ(s.Replace("o", "00"), 3);
  EXPECT_EQ(s, "DSC_0000001");
  EXPECT_EQ(s.Remove('0'), 6);
  EXPECT_EQ(s, "DSC_1");
  EXPECT_EQ(s.Insert(0, '['), 6);
  EXPECT_EQ(s.Insert(99, "]"), 7);
  EXPECT_EQ(s, "[DSC_1]");
  EXPECT_EQ(s.Delete(1, 4), 3);
  EXPECT_EQ(s, "[1]");
  EXPECT_EQ(s.Delete(2, 50), 2);
  EXPECT_EQ(s, "[1");
  CString mixed("Abc\xC3\x89z");
  EXPECT_EQ(CString(mixed).MakeUpper(), "ABC\xC3\x89Z");
  EXPECT_EQ(CString(mixed).MakeLower(), "abc\xC3\x89z");
  EXPECT_EQ(CString("abc").MakeReverse(), "cba");
}

TEST(StringTest, Trim) {
  struct Case {
    std::function<CString&(CString&)> op;
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {[](CString& s) -> CString& { return s.Trim(); }, " \t a b \r\n", "a b"},
      {[](CString& s) -> CString& { return s.TrimLeft(); }, "  a ", "a "},
      {[](CString& s) -> CString& { return s.TrimRight(); }, "  a ", "  a"},
      {[](CString& s) -> CString& { return s.Trim(); }, "   ", ""},
      {[](CString& s) -> CString& { return s.TrimRight('/'); }, "dir///", "dir"},
      {[](CString& s) -> CString& { return s.TrimLeft('0'); }, "0012", "12"},
      {[](CString& s) -> CString& { return s.Trim("xy"); }, "xyaxby", "axb"},
      {[](CString& s) -> CString& { return s.Trim(""); }, " a ", " a "},
  };
  for (const Case& c : cases) {
    CString s(c.in);
    EXPECT_EQ(c.op(s), c.out) << "'" << c.in << "'";
  }
}

TEST(StringTest, Format) {
  CString s;
  s.Format("%s : <0x%X>", "abc", 255u);
  EXPECT_EQ(s, "abc : <0xFF>");
  s.AppendFormat(" %d%%", 42);
  EXPECT_EQ(s, "abc : <0xFF> 42%");
  s.Format("%04d%02d%02d_%02d%02d%02d%03d", 2024, 3, 5, 14, 7, 9, 12);
  EXPECT_EQ(s, "20240305_140709012");
  // Long output takes the slow path.
  std::string big(1000, 'q');
  s.Format("<%s>", big.c_str());
  EXPECT_EQ(s, "<" + big + ">");
  // An argument may be the string itself.
  s = "self";
  s.Format("%s-%s", static_cast<LPCSTR>(s), static_cast<LPCSTR>(s));
  EXPECT_EQ(s, "self-self");
  s.AppendFormat("+%s", static_cast<LPCSTR>(s));
  EXPECT_EQ(s, "self-self+self-self");
}

TEST(StringTest, Buffer) {
  CString s("ab");
  char* p = s.GetBuffer(10);
  std::strcpy(p, "0123456789");
  s.ReleaseBuffer();
  EXPECT_EQ(s, "0123456789");
  p = s.GetBuffer();
  p[3] = '\0';
  s.ReleaseBuffer();
  EXPECT_EQ(s, "012");
  p = s.GetBufferSetLength(2);
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, "0");
}

TEST(StringDeathTest, BadIndexEndsTheProcess) {
  CString s("ab");
  EXPECT_DEATH(s.GetAt(2), "index 2");
  EXPECT_DEATH(s.SetAt(-1, 'x'), "index -1");
}

}  // namespace
