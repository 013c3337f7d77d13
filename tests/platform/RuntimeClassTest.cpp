#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumacord/platform/Object.h"

namespace {

class BaseThing : public CObject {
  DECLARE_DYNCREATE(BaseThing)
 public:
  virtual int Kind() const { return 1; }
};
IMPLEMENT_DYNCREATE(BaseThing, CObject)

class DerivedThing : public BaseThing {
  DECLARE_DYNCREATE(DerivedThing)
 public:
  int Kind() const override { return 2; }
};
IMPLEMENT_DYNCREATE(DerivedThing, BaseThing)

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  ForEachRuntimeClass([&](CRuntimeClass* c) {
    names.emplace_back(c->m_lpszClassName);
    return true;
  });
  return names;
}

TEST(RuntimeClass, CreatesByClassRecordAndKnowsItsBases) {
  CObject* obj = RUNTIME_CLASS(DerivedThing)->CreateObject();
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(BaseThing)));
  EXPECT_TRUE(obj->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_EQ(static_cast<BaseThing*>(obj)->Kind(), 2);
  EXPECT_FALSE(RUNTIME_CLASS(BaseThing)->IsDerivedFrom(RUNTIME_CLASS(DerivedThing)));
  delete obj;
}

TEST(RuntimeClass, RegistryListsEveryClassOnceAndCanStopEarly) {
  std::vector<std::string> names = RegisteredNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "BaseThing"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "DerivedThing"), 1);
  EXPECT_EQ(names.back(), "CObject");  // the first one entered is last

  int visited = 0;
  ForEachRuntimeClass([&](CRuntimeClass*) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

TEST(RuntimeClass, NewRegistrationGoesInFrontAndCanBeRemoved) {
  static CRuntimeClass late = {"LateClass", 8, RUNTIME_CLASS(CObject), nullptr, nullptr};
  AfxRegisterRuntimeClass(&late);
  AfxRegisterRuntimeClass(&late);  // a second entry of the same record is ignored
  std::vector<std::string> names = RegisteredNames();
  EXPECT_EQ(names.front(), "LateClass");
  EXPECT_EQ(std::count(names.begin(), names.end(), "LateClass"), 1);
  EXPECT_EQ(late.CreateObject(), nullptr);  // not creatable
  AfxUnregisterRuntimeClass(&late);
  names = RegisteredNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "LateClass"), 0);
}

}  // namespace
