#include "lumacord/platform/MessageMap.h"

// The platform's own classes carry run-time class records but stay out of
// the registry, which lists the classes of the library and its hosts.
CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", static_cast<int>(sizeof(CCmdTarget)), RUNTIME_CLASS(CObject), nullptr, nullptr};
CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return RUNTIME_CLASS(CCmdTarget); }

CCmdTarget::CCmdTarget() = default;
CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

AFX_PMSG CCmdTarget::FindMessageHandler(UINT message) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
      const UINT id = e->pnRegisteredId != nullptr ? *e->pnRegisteredId : e->nMessage;
      // An unregistered (0) ID variable matches nothing.
      if (e->pnRegisteredId != nullptr && id == 0) continue;
      if (id == message) return e->pfn;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  AFX_PMSG handler = FindMessageHandler(message);
  if (handler == nullptr) return FALSE;
  const LRESULT result = (this->*handler)(wParam, lParam);
  if (pResult != nullptr) *pResult = result;
  return TRUE;
}
