// WpdEventCallback: the event sink a connected camera registers with the
// portable-device layer.
//
// The layer calls OnEvent on its own threads. The sink knows its device only
// by the device thread's ID: it turns a removal into CMD_DISCONNECT and a new
// object into CMD_OBJECT_ADDED, posted to that thread, and otherwise touches
// only its own attachment flag.
#pragma once

#include <atomic>

#include "lumacord/platform/Com.h"
#include "lumacord/platform/Types.h"
#include "transport/PortableDeviceApi.h"

class WpdEventCallback final : public IPortableDeviceEventCallback {
 public:
  // A sink for the device thread `threadId`, with one reference (the
  // creator's).
  explicit WpdEventCallback(DWORD threadId);

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnEvent(IPortableDeviceValues* pEventParameters) override;

  // Advises the open device of this sink once. TRUE when the registration
  // holds (the attachment flag is then set).
  BOOL RegisterForEvents(IPortableDevice* pDevice);
  // Withdraws the registration from the device, if one was made, and frees
  // the cookie.
  void Unregister(IPortableDevice* pDevice);

  BOOL IsDeviceAttached() const { return m_bDeviceAttached.load() ? TRUE : FALSE; }
  LPCWSTR GetEventCookie() const { return m_pszEventCookie; }

 private:
  ~WpdEventCallback();

  // TRUE once registered; FALSE again when the camera reports its removal.
  // Read by other threads without a lock.
  std::atomic<BOOL> m_bDeviceAttached{FALSE};
  LONG m_cRef = 1;
  LPWSTR m_pszEventCookie = nullptr;  // task memory from Advise
  DWORD m_dwThreadId;
};

// Posts "CameraCommandMessage" (command, lParam 0) to a device thread: up to
// three attempts, 100 ms apart. FALSE when every attempt failed (the event is
// then lost).
BOOL PostCommand(DWORD threadId, WPARAM command);
