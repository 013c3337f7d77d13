// Ending the device thread's work early, from any thread (CancelTransaction).
//
// The device thread numbers each unit of work it runs (a message it
// dispatches, a round of idle work). A cancel marks the unit in progress,
// and the commands posted and not completed yet, as cancelled; the unit's
// next transaction then fails without reaching the camera (see the
// execution operations), which ends a transfer between two chunks, a busy
// wait and an event polling, and a cancelled command that was still queued
// fails at its first transaction. The transaction in flight when the cancel
// comes is handed to the connection to end (CancelInFlight). Units are
// numbered, so a cancel that comes as one unit ends never reaches the next.
#include "lumacord/CameraDevice.h"
#include "transport/PortableDeviceApi.h"

void CameraDevice::CancelTransaction() {
  ULONGLONG work;
  {
    std::lock_guard<std::mutex> guard(m_ticketLock);
    m_cancelledTickets.insert(m_pendingTickets.begin(), m_pendingTickets.end());
    work = m_nWorkInProgress;
    m_nCancelledWork = work;
  }
  if (work != 0) CancelInFlight(work);
}

void CameraDevice::BeginWork(ULONGLONG ticket) {
  std::lock_guard<std::mutex> guard(m_ticketLock);
  const ULONGLONG work = ++m_nLastWork;
  m_nWorkInProgress = work;
  if (ticket != 0 && m_cancelledTickets.erase(ticket) > 0) m_nCancelledWork = work;
}

void CameraDevice::EndWork() {
  std::lock_guard<std::mutex> guard(m_ticketLock);
  m_nWorkInProgress = 0;
}

bool CameraDevice::IsCancelled() const {
  const ULONGLONG work = m_nWorkInProgress;
  return work != 0 && m_nCancelledWork == work;
}

void CameraDevice::BeginTransactionInFlight(IPortableDevice* device) {
  std::lock_guard<std::mutex> guard(m_inFlightLock);
  m_pTransactionInFlight = device;
  m_nTransactionInFlightWork = m_nWorkInProgress;
}

void CameraDevice::EndTransactionInFlight() {
  std::lock_guard<std::mutex> guard(m_inFlightLock);
  m_pTransactionInFlight = nullptr;
  m_nTransactionInFlightWork = 0;
}

void CameraDevice::CancelInFlight(ULONGLONG work) {
  // Under the lock the connection cannot go: the device thread releases it
  // only after its transaction has ended, and the end waits for the lock.
  std::lock_guard<std::mutex> guard(m_inFlightLock);
  if (m_pTransactionInFlight == nullptr || m_nTransactionInFlightWork != work) return;
  // Ends the transaction in flight (PTP Cancel on the wire, as each
  // transport defines it): it fails at once. Returns without waiting for
  // the camera. A transaction only just starting may not be reached (the
  // transport then has none in progress); it runs to its end, and the next
  // one is refused. A caller that must not wait that long cancels again.
  m_pTransactionInFlight->Cancel();
}
