#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lumacord/platform/Collections.h"

namespace {

class Item : public CObject {
 public:
  explicit Item(int v) : value(v) {}
  int value;
};

std::vector<std::string> Strings(const CStringArray& a) {
  std::vector<std::string> out;
  for (INT_PTR i = 0; i < a.GetSize(); ++i) out.push_back(a[i].str());
  return out;
}

std::vector<DWORD> Values(const CDWordArray& a) { return std::vector<DWORD>(a.begin(), a.end()); }

std::vector<int> Values(const CObList& list) {
  std::vector<int> out;
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
    CObject* o = list.GetNext(pos);
    out.push_back(o != nullptr ? static_cast<Item*>(o)->value : -1);
  }
  return out;
}

TEST(CollectionsTest, StringArray) {
  CStringArray a;
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Add("one"), 0);
  EXPECT_EQ(a.Add(CString("two")), 1);
  a.InsertAt(0, "zero");
  a.InsertAt(5, "five");  // past the end: grows with empty strings
  EXPECT_EQ(Strings(a), (std::vector<std::string>{"zero", "one", "two", "", "", "five"}));
  a.RemoveAt(3, 2);
  a.SetAt(1, "ONE");
  a.ElementAt(2) += "!";
  EXPECT_EQ(Strings(a), (std::vector<std::string>{"zero", "ONE", "two!", "five"}));
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.GetUpperBound(), 3);

  CStringArray b;
  b.Add("other");
  b.Copy(a);
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(Strings(b), (std::vector<std::string>{"zero", "ONE", "two!", "five"}));
  EXPECT_EQ(b.Append(b), 4);
  EXPECT_EQ(b.GetSize(), 8);
  b.SetSize(2);
  EXPECT_EQ(Strings(b), (std::vector<std::string>{"zero", "ONE"}));
  CStringArray c(b);  // copies are independent
  c[0] = "changed";
  EXPECT_EQ(b[0], "zero");
}

TEST(CollectionsTest, DWordAndPtrArrays) {
  CDWordArray d;
  for (DWORD v : {5u, 6u, 7u}) d.Add(v);
  d.InsertAt(1, 9u, 2);
  EXPECT_EQ(Values(d), (std::vector<DWORD>{5, 9, 9, 6, 7}));
  d.RemoveAt(0);
  EXPECT_EQ(d.GetAt(0), 9u);
  d.SetSize(6);
  EXPECT_EQ(Values(d), (std::vector<DWORD>{9, 9, 6, 7, 0, 0}));
  d.SetAtGrow(7, 1u);
  EXPECT_EQ(d.GetSize(), 8);
  EXPECT_EQ(d[7], 1u);

  int x = 0, y = 0;
  CPtrArray p;
  p.Add(&x);
  p.Add(nullptr);
  p.SetAt(1, &y);
  EXPECT_EQ(p[0], &x);
  EXPECT_EQ(p[1], &y);
  p.RemoveAll();  // never frees what the pointers point to
  EXPECT_EQ(p.GetSize(), 0);
}

TEST(CollectionsDeathTest, ArrayIndexOutOfRangeEndsTheProcess) {
  CDWordArray d;
  d.Add(1);
  EXPECT_DEATH(d.GetAt(1), "GetAt");
  EXPECT_DEATH(d.RemoveAt(0, 2), "RemoveAt");
  EXPECT_DEATH(d.SetAt(-1, 0), "SetAt");
}

TEST(CollectionsTest, ObList) {
  Item a(1), b(2), c(3), d(4);
  CObList list;
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  list.AddTail(&b);
  list.AddTail(&c);
  list.AddHead(&a);
  list.AddTail(nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, -1}));
  EXPECT_EQ(list.GetCount(), 4);

  POSITION pc = list.Find(&c);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(list.GetAt(pc), &c);
  EXPECT_EQ(list.Find(&a, list.GetHeadPosition()), nullptr);  // only searches after the start
  EXPECT_EQ(list.Find(&d), nullptr);
  list.InsertBefore(pc, &d);
  list.InsertAfter(pc, &d);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 4, 3, 4, -1}));
  list.RemoveAt(pc);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 4, 4, -1}));
  EXPECT_EQ(list.RemoveTail(), nullptr);
  EXPECT_EQ(list.RemoveHead(), &a);
  EXPECT_EQ(list.GetHead(), &b);
  EXPECT_EQ(list.GetTail(), &d);
  EXPECT_EQ(list.FindIndex(1), list.Find(&d));
  EXPECT_EQ(list.FindIndex(3), nullptr);

  // Backwards iteration and writing through the returned reference.
  std::vector<int> back;
  for (POSITION pos = list.GetTailPosition(); pos != nullptr;) back.push_back(static_cast<Item*>(list.GetPrev(pos))->value);
  EXPECT_EQ(back, (std::vector<int>{4, 4, 2}));
  POSITION head = list.GetHeadPosition();
  list.GetNext(head) = &c;
  EXPECT_EQ(Values(list), (std::vector<int>{3, 4, 4}));

  list.AddTail(list);  // appending a list to itself doubles it once
  EXPECT_EQ(Values(list), (std::vector<int>{3, 4, 4, 3, 4, 4}));
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetTailPosition(), nullptr);
  EXPECT_EQ(a.value, 1);  // objects are not owned
}

TEST(CollectionsTest, MapKeysAreExactAndCaseSensitive) {
  Item a(1), b(2), c(3);
  CMapStringToOb map;
  map.SetAt("\\\\?\\usb#vid_1234&pid_0001#A", &a);
  map.SetAt("\\\\?\\usb#vid_1234&pid_0001#a", &b);
  map["dev"] = &c;
  EXPECT_EQ(map.GetCount(), 3);

  struct Case {
    const char* key;
    CObject* expected;  // NULL: absent
  };
  const std::vector<Case> cases = {
      {"\\\\?\\usb#vid_1234&pid_0001#A", &a}, {"\\\\?\\usb#vid_1234&pid_0001#a", &b},
      {"dev", &c},  {"DEV", nullptr},  {"dev ", nullptr},  {"de", nullptr},  {"", nullptr},
  };
  for (const Case& k : cases) {
    CObject* found = &a;
    BOOL hit = map.Lookup(k.key, found);
    EXPECT_EQ(hit != FALSE, k.expected != nullptr) << k.key;
    if (k.expected != nullptr) {
      EXPECT_EQ(found, k.expected) << k.key;
    } else {
      EXPECT_EQ(found, &a) << "value untouched for " << k.key;
    }
  }

  map.SetAt("dev", &a);  // replaces
  CObject* found = nullptr;
  ASSERT_TRUE(map.Lookup("dev", found));
  EXPECT_EQ(found, &a);
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_TRUE(map.RemoveKey("dev"));
  EXPECT_FALSE(map.RemoveKey("dev"));
  EXPECT_FALSE(map.Lookup("dev", found));
  EXPECT_EQ(map.GetCount(), 2);
}

TEST(CollectionsTest, MapIterationAllowsRemovingTheCurrentEntry) {
  std::vector<Item> items{Item(0), Item(1), Item(2), Item(3), Item(4)};
  CMapStringToOb map;
  for (int i = 0; i < 5; ++i) map.SetAt(std::to_string(i).c_str(), &items[static_cast<size_t>(i)]);
  EXPECT_EQ(map["2"], &items[2]);
  EXPECT_EQ(map.GetCount(), 5);  // operator[] of a present key adds nothing

  std::map<std::string, int> seen;
  for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
    CString key;
    CObject* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    seen[key.str()] = static_cast<Item*>(value)->value;
    if (static_cast<Item*>(value)->value % 2 == 0) map.RemoveKey(key);
  }
  EXPECT_EQ(seen, (std::map<std::string, int>{{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}}));
  EXPECT_EQ(map.GetCount(), 2);
  CObject* v = nullptr;
  EXPECT_TRUE(map.Lookup("1", v));
  EXPECT_TRUE(map.Lookup("3", v));
  EXPECT_EQ(map["new"], nullptr);  // adds a NULL entry
  EXPECT_EQ(map.GetCount(), 3);
  map.RemoveAll();
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_TRUE(map.IsEmpty());
}

TEST(CollectionsTest, CollectionsAreObjects) {
  CObList list;
  CMapStringToOb map;
  CStringArray strings;
  const CObject* objects[] = {&list, &map, &strings};
  for (const CObject* o : objects) EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
}

}  // namespace
