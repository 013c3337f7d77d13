#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "lumacord/platform/Com.h"

using lumacord::platform::ComObject;
using lumacord::platform::ComPtr;

namespace {

// An interface and a class of the test's own, registered under a class ID.
inline constexpr IID IID_ITestWidget = {0x5A0B1C2D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
inline constexpr CLSID CLSID_TestWidget = {0x5A0B1C2E, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
inline constexpr CLSID CLSID_Nobody = {0x5A0B1C2F, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

class ITestWidget : public IUnknown {
 public:
  virtual int Value() = 0;
};

std::atomic<int> gLiveWidgets{0};

class TestWidget : public ComObject<ITestWidget, IID_ITestWidget> {
 public:
  TestWidget() { ++gLiveWidgets; }
  ~TestWidget() override { --gLiveWidgets; }
  int Value() override { return 42; }
};

HRESULT CreateTestWidget(REFIID riid, void** ppv) {
  auto* w = new TestWidget;
  HRESULT hr = w->QueryInterface(riid, ppv);
  w->Release();
  return hr;
}

class Apartment {
 public:
  Apartment() { hr_ = CoInitialize(nullptr); }
  ~Apartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
};

class ComCreation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, lumacord::platform::RegisterComClass(CLSID_TestWidget, CreateTestWidget)); }
  void TearDown() override { EXPECT_TRUE(lumacord::platform::UnregisterComClass(CLSID_TestWidget)); }
};

TEST(Guid, EqualityComparesEveryByte) {
  GUID a = IID_ITestWidget;
  EXPECT_TRUE(IsEqualGUID(a, IID_ITestWidget));
  EXPECT_TRUE(a == IID_ITestWidget);
  for (int i = 0; i < 16; ++i) {
    GUID b = a;
    reinterpret_cast<uint8_t*>(&b)[i] ^= 0x01;
    EXPECT_FALSE(IsEqualGUID(a, b)) << "byte " << i;
  }
  PROPERTYKEY k1{IID_ITestWidget, 2}, k2{IID_ITestWidget, 3};
  EXPECT_FALSE(k1 == k2);
  k2.pid = 2;
  EXPECT_TRUE(IsEqualPropertyKey(k1, k2));
}

TEST(ComApartment, SecondEntryAnswersFalseAndCountsBalance) {
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();
  // Balanced: the next entry is a first entry again; extra exits are harmless.
  CoUninitialize();
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  CoUninitialize();
}

TEST(ComApartment, EachThreadHasItsOwnApartment) {
  Apartment here;
  ASSERT_EQ(S_OK, here.hr());
  HRESULT other = E_FAIL, otherAgain = E_FAIL;
  std::thread t([&] {
    other = CoInitialize(nullptr);
    otherAgain = CoInitialize(nullptr);
    CoUninitialize();
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(S_OK, other);
  EXPECT_EQ(S_FALSE, otherAgain);
}

TEST(ComApartment, OtherModelIsRefusedWithoutCounting) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
  CoUninitialize();
  EXPECT_EQ(S_OK, CoInitialize(nullptr));  // the refused entry was not counted
  CoUninitialize();
  int dummy = 0;
  EXPECT_EQ(E_INVALIDARG, CoInitialize(&dummy));
}

TEST_F(ComCreation, CreatesRegisteredClassWithRequestedInterface) {
  Apartment apartment;
  ComPtr<ITestWidget> w;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_ITestWidget, w.OutVoid()));
  EXPECT_EQ(42, w->Value());
  EXPECT_EQ(1, gLiveWidgets.load());
  ComPtr<IUnknown> unk;
  EXPECT_EQ(S_OK, w->QueryInterface(IID_IUnknown, unk.OutVoid()));
  w.Reset();
  EXPECT_EQ(1, gLiveWidgets.load());  // unk still holds it
  unk.Reset();
  EXPECT_EQ(0, gLiveWidgets.load());
}

TEST_F(ComCreation, FailuresLeaveOutputNull) {
  struct Case {
    const char* what;
    bool enterApartment;
    const CLSID* clsid;
    bool outer;
    DWORD context;
    const IID* iid;
    HRESULT expected;
  };
  TestWidget* outer = new TestWidget;
  const Case cases[] = {
      {"no apartment", false, &CLSID_TestWidget, false, CLSCTX_INPROC_SERVER, &IID_ITestWidget, CO_E_NOTINITIALIZED},
      {"unknown class", true, &CLSID_Nobody, false, CLSCTX_INPROC_SERVER, &IID_ITestWidget, REGDB_E_CLASSNOTREG},
      {"out of process only", true, &CLSID_TestWidget, false, CLSCTX_LOCAL_SERVER, &IID_ITestWidget,
       REGDB_E_CLASSNOTREG},
      {"aggregation", true, &CLSID_TestWidget, true, CLSCTX_INPROC_SERVER, &IID_ITestWidget, CLASS_E_NOAGGREGATION},
      {"missing interface", true, &CLSID_TestWidget, false, CLSCTX_INPROC_SERVER, &CLSID_Nobody, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    if (c.enterApartment) {
      ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.expected, CoCreateInstance(*c.clsid, c.outer ? outer : nullptr, c.context, *c.iid, &out)) << c.what;
    EXPECT_EQ(nullptr, out) << c.what;
    if (c.enterApartment) CoUninitialize();
  }
  outer->Release();
  EXPECT_EQ(0, gLiveWidgets.load());  // the refused creations leaked nothing
  Apartment apartment;
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_ALL, IID_ITestWidget, nullptr));
}

TEST_F(ComCreation, RegistrationReplacesAndUnregisters) {
  EXPECT_EQ(S_FALSE, lumacord::platform::RegisterComClass(CLSID_TestWidget, CreateTestWidget));
  EXPECT_EQ(E_INVALIDARG, lumacord::platform::RegisterComClass(CLSID_Nobody, {}));
  EXPECT_FALSE(lumacord::platform::UnregisterComClass(CLSID_Nobody));
}

TEST(ComObjectCount, ConcurrentAddRefAndReleaseKeepTheObjectUntilTheLast) {
  auto* w = new TestWidget;
  constexpr int kThreads = 4, kRounds = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    w->AddRef();
    threads.emplace_back([w] {
      for (int i = 0; i < kRounds; ++i) {
        w->AddRef();
        w->Release();
      }
      w->Release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, gLiveWidgets.load());
  EXPECT_EQ(0u, w->Release());
  EXPECT_EQ(0, gLiveWidgets.load());
}

TEST(Interlocked, IncrementsAreAtomic) {
  LONG volatile counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedIncrement(&counter);
        InterlockedDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, counter);
  EXPECT_EQ(39999, InterlockedDecrement(&counter));
}

TEST(TaskMemory, AllocReallocFree) {
  auto* p = static_cast<uint8_t*>(CoTaskMemAlloc(4));
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "abcd", 4);
  p = static_cast<uint8_t*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
  CoTaskMemFree(p);
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(nullptr, empty);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

// Each owning type: a copy is independent of the original, and clearing both
// frees everything (AddressSanitizer reports any leak or double free).
TEST(PropVariant, CopyIsDeepAndClearFreesEveryType) {
  auto* widget = new TestWidget;
  const uint8_t bytes[] = {1, 2, 3};
  std::vector<PROPVARIANT> values(9);
  ASSERT_EQ(S_OK, InitPropVariantFromUInt32(0xFFFFFFFFu, &values[0]));
  ASSERT_EQ(S_OK, InitPropVariantFromUInt64(0x100000000ull, &values[1]));
  ASSERT_EQ(S_OK, InitPropVariantFromInt32(-5, &values[2]));
  ASSERT_EQ(S_OK, InitPropVariantFromBoolean(TRUE, &values[3]));
  ASSERT_EQ(S_OK, InitPropVariantFromString(u"DEVICE", &values[4]));
  ASSERT_EQ(S_OK, InitPropVariantFromCLSID(CLSID_TestWidget, &values[5]));
  ASSERT_EQ(S_OK, InitPropVariantFromBuffer(bytes, sizeof bytes, &values[6]));
  PropVariantInit(&values[7]);
  values[7].vt = VT_UNKNOWN;
  values[7].punkVal = widget;  // takes the creator's reference
  PropVariantInit(&values[8]);
  values[8].vt = VT_ERROR;
  values[8].scode = E_FAIL;

  for (PROPVARIANT& v : values) {
    PROPVARIANT c;
    ASSERT_EQ(S_OK, PropVariantCopy(&c, &v)) << v.vt;
    ASSERT_EQ(v.vt, c.vt);
    switch (v.vt) {
      case VT_LPWSTR:
        EXPECT_NE(v.pwszVal, c.pwszVal);
        EXPECT_EQ(std::u16string(u"DEVICE"), std::u16string(c.pwszVal));
        break;
      case VT_CLSID:
        EXPECT_NE(v.puuid, c.puuid);
        EXPECT_TRUE(*c.puuid == CLSID_TestWidget);
        break;
      case VT_VECTOR | VT_UI1:
        EXPECT_NE(v.caub.pElems, c.caub.pElems);
        ASSERT_EQ(3u, c.caub.cElems);
        EXPECT_EQ(0, std::memcmp(bytes, c.caub.pElems, 3));
        break;
      case VT_UNKNOWN:
        EXPECT_EQ(v.punkVal, c.punkVal);
        break;
      default:
        EXPECT_EQ(v.uhVal, c.uhVal) << v.vt;
        break;
    }
    EXPECT_EQ(S_OK, PropVariantClear(&c));
    EXPECT_EQ(VT_EMPTY, c.vt);
  }
  EXPECT_EQ(1, gLiveWidgets.load());  // the copies' references were released, the original's remains
  for (PROPVARIANT& v : values) EXPECT_EQ(S_OK, PropVariantClear(&v));
  EXPECT_EQ(0, gLiveWidgets.load());
  EXPECT_EQ(VARIANT_TRUE, [] {
    PROPVARIANT b;
    InitPropVariantFromBoolean(7, &b);
    return b.boolVal;
  }());
}

TEST(PropVariant, UnknownTypesAndNullArgumentsAreRefused) {
  PROPVARIANT v;
  PropVariantInit(&v);
  v.vt = 0x7FFF;
  PROPVARIANT c;
  EXPECT_EQ(DISP_E_BADVARTYPE, PropVariantCopy(&c, &v));
  EXPECT_EQ(VT_EMPTY, c.vt);
  EXPECT_EQ(DISP_E_BADVARTYPE, PropVariantClear(&v));
  EXPECT_EQ(0x7FFF, v.vt);  // left as it was
  EXPECT_EQ(E_INVALIDARG, PropVariantClear(nullptr));
  EXPECT_EQ(E_INVALIDARG, PropVariantCopy(nullptr, &c));
  EXPECT_EQ(E_INVALIDARG, InitPropVariantFromString(nullptr, &c));
  EXPECT_EQ(E_INVALIDARG, InitPropVariantFromBuffer(nullptr, 1, &c));
  ASSERT_EQ(S_OK, InitPropVariantFromBuffer(nullptr, 0, &c));  // an empty buffer is a valid value
  EXPECT_EQ(0u, c.caub.cElems);
  EXPECT_EQ(S_OK, PropVariantClear(&c));
}

}  // namespace
