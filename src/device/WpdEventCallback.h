// WpdEventCallback: the event sink a connected camera registers with the
// portable-device layer.
//
// The layer calls OnEvent on its own threads. The sink knows its device only
// by the device thread's ID: it turns a removal into CMD_DISCONNECT and a new
// object into CMD_OBJECT_ADDED, posted to that thread, and otherwise touches
// only its own attachment flag and the count of object-added events it
// shares with the device thread.
//
// A new object while a CMD_OBJECT_ADDED it posted still waits in the queue
// posts nothing: it is counted, and that command's collection, which has not
// begun, takes every event the camera has handed out by then (a burst of
// events costs one collection, not one each); the device announces each
// counted event (NOTIFY_IMAGE_ADDED) as it would have announced its own
// command. The device thread takes the count as it takes the command from
// its queue, before the collection asks the camera, so an object added after
// that posts again.
//
// A property the camera reports changed (DevicePropChanged, carried as a
// vendor-extended event with its code and parameters) is noted in the set
// of pending changes it shares with the device thread, and only the first
// note into an empty set posts CMD_DEVICE_PROP_CHANGED (see
// device/PropertyChanges.h).
#pragma once

#include <atomic>
#include <memory>

#include "lumacord/platform/Com.h"
#include "lumacord/platform/Types.h"
#include "transport/PortableDeviceApi.h"

namespace lumacord::device {
class PendingPropertyChanges;
}

class WpdEventCallback final : public IPortableDeviceEventCallback {
 public:
  // A sink for the device thread `threadId`, with one reference (the
  // creator's). objectsAdded: the object-added events since the device took
  // the last CMD_OBJECT_ADDED from its queue (not 0 while one waits there),
  // shared with the device; propertyChanges: the properties reported changed
  // that the device has not announced yet, shared with it too. The sink
  // makes its own of either when none is given.
  explicit WpdEventCallback(DWORD threadId, std::shared_ptr<std::atomic<unsigned>> objectsAdded = nullptr,
                            std::shared_ptr<lumacord::device::PendingPropertyChanges> propertyChanges = nullptr);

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
  const std::shared_ptr<std::atomic<unsigned>> m_objectsAdded;
  const std::shared_ptr<lumacord::device::PendingPropertyChanges> m_propertyChanges;
};

// Posts "CameraCommandMessage" (command, lParam 0) to a device thread: up to
// three attempts, 100 ms apart. FALSE when every attempt failed (the event is
// then lost).
BOOL PostCommand(DWORD threadId, WPARAM command);
