/// \file
/// Command targets and message maps.
///
/// A CCmdTarget (a window, a thread) maps message numbers to member handlers
/// of the form LRESULT OnX(WPARAM, LPARAM). A class declares its map with
/// DECLARE_MESSAGE_MAP() and defines it in its source file:
///
///   BEGIN_MESSAGE_MAP(RecvWnd, CWnd)
///     ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
///     ON_REGISTERED_MESSAGE(g_commandMessage, OnCommand)
///   END_MESSAGE_MAP()
///
/// ON_REGISTERED_MESSAGE names a UINT variable that holds a registered message
/// ID; the variable is read each time a message is looked up, since such IDs
/// are known only at run time. Lookup walks the class's entries in order, then
/// those of its base classes; the first match handles the message.
#pragma once

#include "lumacord/Export.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/Types.h"

class CCmdTarget;

/// A message handler: a member function LRESULT OnX(WPARAM, LPARAM) of a CCmdTarget.
typedef LRESULT (CCmdTarget::*AFX_PMSG)(WPARAM, LPARAM);

/// One entry of a message map.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;               ///< the message number, when pnRegisteredId is NULL
  const UINT* pnRegisteredId;  ///< variable holding a registered message ID, or NULL
  AFX_PMSG pfn;                ///< NULL ends the table
};

/// A class's message map: its entries and the way to its base class's map.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  ///< NULL for the root
  const AFX_MSGMAP_ENTRY* lpEntries;  ///< the entries, ended by one with a NULL pfn
};

/// An object with a message map (a window, a thread).
class LUMACORD_API CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  /// An object with the map of its class.
  CCmdTarget();
  /// Destroys the object.
  ~CCmdTarget() override;

  /// The handler for message in this object's map (walking base maps), or
  /// NULL when none handles it.
  AFX_PMSG FindMessageHandler(UINT message) const;
  /// Calls the handler for message when there is one: TRUE and *pResult set
  /// to its result, or FALSE when the map does not handle the message.
  BOOL OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

 protected:
  /// The map of this class (each class with DECLARE_MESSAGE_MAP has its own).
  static const AFX_MSGMAP* GetThisMessageMap();
  /// The map of the object's most derived class.
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

/// Declares a class's message map; define it with BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP in the class's source file.
#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override;

/// Begins the definition of theClass's map, whose lookup goes on in baseClass's map.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
    typedef theClass ThisClass;                                                      \
    typedef baseClass TheBaseClass;                                                  \
    static_assert(sizeof(ThisClass) > 0, "complete class");                          \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

/// Maps the message number message to the member handler memberFxn.
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message), nullptr, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

/// Maps the registered message ID held in the UINT variable nMessageVariable to memberFxn.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0, &(nMessageVariable), static_cast<AFX_PMSG>(&ThisClass::memberFxn)},

/// In a thread's map: thread messages (posted with PostThreadMessage) that
/// PreTranslateMessage did not handle are looked up in it. Same handler form.
#define ON_THREAD_MESSAGE(message, memberFxn) ON_MESSAGE(message, memberFxn)
/// ON_REGISTERED_MESSAGE in a thread's map.
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn) \
  ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)

/// Ends a message map's definition.
#define END_MESSAGE_MAP()                                                              \
  {0, nullptr, nullptr}                                                                \
  }                                                                                    \
  ;                                                                                    \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                  \
  }
