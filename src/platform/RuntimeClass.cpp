#include <mutex>
#include <new>

#include "lumacord/platform/Object.h"

namespace {

// The registry: a singly linked list threaded through the records themselves,
// newest first. A function-local static so that registrations from static
// initialisers of any translation unit find it constructed.
struct Registry {
  std::mutex lock;
  CRuntimeClass* head = nullptr;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: classes may unregister during exit
  return *r;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr,
                                       nullptr};

CObject::~CObject() = default;

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

CObject* CRuntimeClass::CreateObject() const {
  if (m_pfnCreateObject == nullptr) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBase) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
    if (c == pBase) return TRUE;
  }
  return FALSE;
}

void AfxRegisterRuntimeClass(CRuntimeClass* pClass) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (CRuntimeClass* c = r.head; c != nullptr; c = c->m_pNextClass) {
    if (c == pClass) return;  // already entered
  }
  pClass->m_pNextClass = r.head;
  r.head = pClass;
}

void AfxUnregisterRuntimeClass(CRuntimeClass* pClass) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (CRuntimeClass** link = &r.head; *link != nullptr; link = &(*link)->m_pNextClass) {
    if (*link == pClass) {
      *link = pClass->m_pNextClass;
      pClass->m_pNextClass = nullptr;
      return;
    }
  }
}

void ForEachRuntimeClass(const std::function<bool(CRuntimeClass*)>& visit) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (CRuntimeClass* c = r.head; c != nullptr; c = c->m_pNextClass) {
    if (!visit(c)) return;
  }
}

namespace lumacord::platform_detail {
RuntimeClassRegistrar::RuntimeClassRegistrar(CRuntimeClass* pClass) { AfxRegisterRuntimeClass(pClass); }
}  // namespace lumacord::platform_detail

namespace {
// CObject itself is the oldest entry.
lumacord::platform_detail::RuntimeClassRegistrar registerCObject(&CObject::classCObject);
}  // namespace
