// Wiping secrets (the wireless password, the encryption key, the FTP
// password) out of memory that the wireless operations used on the way.
//
// Every buffer that held a profile dataset, a profile record copy or a
// password on its way to the camera is wiped before it is freed or goes out
// of scope. The wipe is one the compiler may not remove as a dead store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace lumacord::wireless {

// Overwrites `size` bytes at `data` with zeros; null or 0 does nothing.
void SecureWipe(void* data, size_t size);

// Wipes what a byte vector holds (its whole allocation) and empties it.
void SecureWipe(std::vector<uint8_t>& bytes);

// Wipes an object's bytes when the scope ends (a record copy on the stack).
class ScopedWipe {
 public:
  ScopedWipe(void* data, size_t size) : m_data(data), m_size(size) {}
  ~ScopedWipe() { SecureWipe(m_data, m_size); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  void* m_data;
  size_t m_size;
};

// A zero-filled heap buffer of a fixed size that is wiped before it is freed:
// the receive buffer of a data phase. Data() is null when the allocation
// failed.
class SecretBuffer {
 public:
  explicit SecretBuffer(size_t size) : m_bytes(new (std::nothrow) uint8_t[size]()), m_size(m_bytes ? size : 0) {}
  ~SecretBuffer() { SecureWipe(m_bytes.get(), m_size); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  uint8_t* Data() { return m_bytes.get(); }
  size_t Size() const { return m_size; }

 private:
  std::unique_ptr<uint8_t[]> m_bytes;
  size_t m_size;
};

}  // namespace lumacord::wireless
