// The file side of one object's download: each chunk that arrived whole is
// written to the file while the camera sends the next one.
//
// Device thread only (the thread that runs the download). Write hands a
// chunk over; its bytes must stay untouched until the next Wait returns, so
// a download receives into two buffers in turn. With no writer thread (an
// object of one chunk, or no thread could be made) Write writes at once and
// Wait only reports how that went. The file holds only chunks that were
// handed over, in the order they were, and nothing of one whose write
// failed is followed by more: after a failure Write writes nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lumacord/platform/File.h"

namespace lumacord::device {

class ChunkWriter {
 public:
  // Writes to `file`, which stays open and unused by others until the
  // writer is destroyed or its last Wait returned; adds the bytes of each
  // chunk that reached the file to `written`.
  ChunkWriter(CFile& file, std::atomic<ULONGLONG>& written) : m_file(file), m_written(written) {}
  ~ChunkWriter();
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // Starts the writer thread; false when none could be made (the writes
  // then run on the caller's thread).
  bool StartThread();
  // Hands over `size` bytes at `data` to be written after those handed
  // before. Call Wait first for the chunk before.
  void Write(const BYTE* data, UINT size);
  // Waits until the chunk handed over last is written. False when a write
  // failed; errno then holds the failure's code, as the write left it.
  bool Wait();

 private:
  void Run();
  bool WriteNow(const BYTE* data, UINT size);

  CFile& m_file;
  std::atomic<ULONGLONG>& m_written;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  // Guarded by m_lock while the thread runs.
  const BYTE* m_pending = nullptr;  // the chunk handed over and not yet written
  UINT m_pendingSize = 0;
  bool m_failed = false;
  int m_error = 0;
  bool m_stopping = false;
};

}  // namespace lumacord::device
