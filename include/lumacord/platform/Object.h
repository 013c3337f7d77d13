/// \file
/// The root class and the run-time class registry.
///
/// Every class that can be created by name derives from CObject and carries a
/// CRuntimeClass record (DECLARE_DYNCREATE / IMPLEMENT_DYNCREATE). Records are
/// entered into one process-wide list when the library (or the host program
/// defining them) is loaded; each new record goes in front. The list is walked
/// under its lock with ForEachRuntimeClass.
#pragma once

#include <functional>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

class CObject;

/// The run-time record of a class: its name, size, base class and how to create it.
struct LUMACORD_API CRuntimeClass {
  const char* m_lpszClassName;  ///< the class's name
  int m_nObjectSize;  ///< sizeof the class
  CRuntimeClass* m_pBaseClass;  ///< the base class's record (NULL for CObject)
  CObject* (*m_pfnCreateObject)();  ///< NULL for classes that cannot be created
  CRuntimeClass* m_pNextClass;      ///< next record of the registry list

  /// A new object of this class, or NULL when the class is not creatable or
  /// construction failed.
  CObject* CreateObject() const;
  /// TRUE when this class is pBase or derives from it.
  BOOL IsDerivedFrom(const CRuntimeClass* pBase) const;
};

/// The root of the classes that carry a run-time class record. Not copyable from outside a derived class.
class LUMACORD_API CObject {
 public:
  /// Virtual: derived objects are deleted through CObject pointers.
  virtual ~CObject();
  /// The record of the object's most derived class.
  virtual CRuntimeClass* GetRuntimeClass() const;
  /// TRUE when the object's class is pClass or derives from it.
  BOOL IsKindOf(const CRuntimeClass* pClass) const;

  /// The record of CObject itself.
  static CRuntimeClass classCObject;

 protected:
  CObject() = default;
  /// Copies nothing (the record belongs to the class).
  CObject(const CObject&) = default;
  /// Copies nothing (the record belongs to the class).
  CObject& operator=(const CObject&) = default;
};

/// Enters a record at the front of the registry list (done once per class at
/// load time by IMPLEMENT_DYNAMIC / IMPLEMENT_DYNCREATE).
LUMACORD_API void AfxRegisterRuntimeClass(CRuntimeClass* pClass);
/// Removes a record (a host module that is unloaded takes its classes out).
LUMACORD_API void AfxUnregisterRuntimeClass(CRuntimeClass* pClass);
/// Calls visit for every record, newest first, while holding the registry's
/// lock; stops early when visit returns false. The visitor must not register
/// or unregister classes.
LUMACORD_API void ForEachRuntimeClass(const std::function<bool(CRuntimeClass*)>& visit);

/// The record of class_name.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

/// Declares the record and GetRuntimeClass in a class derived from CObject.
#define DECLARE_DYNAMIC(class_name)                   \
 public:                                              \
  static CRuntimeClass class##class_name;             \
  CRuntimeClass* GetRuntimeClass() const override;

/// DECLARE_DYNAMIC and a CreateObject that makes a new object by its default constructor.
#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

namespace lumacord::platform_detail {
/// Registers a record during static initialisation.
struct LUMACORD_API RuntimeClassRegistrar {
  /// Enters pClass into the registry.
  explicit RuntimeClassRegistrar(CRuntimeClass* pClass);
};
}  // namespace lumacord::platform_detail

/// Defines a class's record and registers it at load time (used by IMPLEMENT_DYNAMIC and IMPLEMENT_DYNCREATE).
#define LUMACORD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                         \
  CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                 RUNTIME_CLASS(base_class_name), pfnNew, nullptr};  \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }           \
  static ::lumacord::platform_detail::RuntimeClassRegistrar _lumacord_register_##class_name(       \
      RUNTIME_CLASS(class_name));

/// Defines the record DECLARE_DYNAMIC declared and registers it at load time.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  LUMACORD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

/// Defines the record and CreateObject DECLARE_DYNCREATE declared and registers the class at load time.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                   \
  CObject* class_name::CreateObject() { return new class_name; }           \
  LUMACORD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)
