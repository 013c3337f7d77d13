/*
 * Passes one chunk at a time to a writer thread through a single slot: a non-null m_pending means
 * the chunk still belongs to the writer, and Run clears it once the write is over. Write and Wait
 * therefore alternate on the calling side. Both sides sleep on the same condition variable, each
 * with its own predicate.
 */
#include "device/ChunkWriter.h"

#include <cerrno>
#include <system_error>

namespace lumacord::device {

ChunkWriter::~ChunkWriter() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

bool ChunkWriter::StartThread() {
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ChunkWriter::Write(const BYTE* data, UINT size) {
  if (!m_thread.joinable()) {
    if (!m_failed) m_failed = !WriteNow(data, size);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = data;
    m_pendingSize = size;
  }
  m_changed.notify_all();
}

bool ChunkWriter::Wait() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [this] { return m_pending == nullptr; });
  // errno is separate for each thread, so the code seen by the writer thread is carried over in
  // m_error.
  if (m_failed) errno = m_error;
  return !m_failed;
}

bool ChunkWriter::WriteNow(const BYTE* data, UINT size) {
  if (!m_file.Write(data, size)) {
    m_error = errno;
    return false;
  }
  m_written += size;
  return true;
}

void ChunkWriter::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [this] { return m_pending != nullptr || m_stopping; });
    // Tested before m_stopping counts, so a chunk already handed over is still dealt with before
    // the thread ends.
    if (m_pending == nullptr) return;
    const BYTE* data = m_pending;
    const UINT size = m_pendingSize;
    const bool skip = m_failed;
    lock.unlock();
    int error = 0;
    const bool ok = skip || m_file.Write(data, size);
    if (!ok) error = errno;
    if (ok && !skip) m_written += size;
    lock.lock();
    if (!ok) {
      m_failed = true;
      m_error = error;
    }
    m_pending = nullptr;
    m_changed.notify_all();
  }
}

}  // namespace lumacord::device
