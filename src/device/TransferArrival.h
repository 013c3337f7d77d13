// The bytes of an object transfer that have arrived from the camera, the
// chunk in flight included, for a host following a download.
//
// The device thread marks each chunk's transaction (BeginChunk, EndChunk)
// and hands the object to the portable-device layer with it; the layer tells
// it, on the device thread, of the chunk's bytes as they land (Landed), and
// it publishes the object's count with one atomic store. Any thread reads
// Arrived. The device owns the object for its whole life; the value sets
// that hold a reference during a transaction are released before the
// transaction returns, so the count of references never ends its life.
#pragma once

#include <atomic>

#include "transport/PortableDeviceApi.h"

namespace lumacord::device {

class TransferArrival final : public IDataPhaseProgress {
 public:
  // Device thread: the transaction that follows brings the chunk that starts
  // `offset` bytes into the object.
  void BeginChunk(ULONGLONG offset) {
    m_chunkOffset = offset;
    m_following = true;
  }
  // Device thread: the chunk's transaction has returned.
  void EndChunk() { m_following = false; }
  // Device thread: whether a chunk's transaction is to be followed.
  bool Following() const { return m_following; }
  // Device thread: no transfer any more (or a new one begins).
  void Reset() {
    m_following = false;
    m_chunkOffset = 0;
    m_arrived.store(0, std::memory_order_release);
  }

  // Any thread: the bytes of the object that have arrived so far; it never
  // falls during one transfer.
  ULONGLONG Arrived() const { return m_arrived.load(std::memory_order_acquire); }

  void Landed(ULONGLONG bytes) override { m_arrived.store(m_chunkOffset + bytes, std::memory_order_release); }

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDataPhaseProgress) {
      *ppvObject = static_cast<IDataPhaseProgress*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  // Counted for diagnostics only: the device, not the count, ends its life.
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override { return --m_references; }

 private:
  std::atomic<ULONGLONG> m_arrived{0};
  ULONGLONG m_chunkOffset = 0;
  bool m_following = false;
  std::atomic<ULONG> m_references{1};
};

}  // namespace lumacord::device
