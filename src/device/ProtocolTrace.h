// The protocol trace: one line per PTP transaction (operation, parameters,
// response, the size and direction of the data phase, the time taken) handed
// to the receiver the host installed (CameraManager::SetProtocolTrace).
//
// No data byte is ever in a line, only sizes, so the data phases of the
// wireless operations (profiles with their keys, the password) never reach
// a trace; no operation this system sends carries a secret in a parameter.
//
// Threads: the receiver is installed from any thread and called on the
// device thread of the camera whose transaction ended, one call at a time
// across all cameras; it is never called after SetProtocolTraceReceiver has
// returned from removing it. When no receiver is installed a transaction
// pays one atomic load.
#pragma once

#include <chrono>
#include <cstdint>

#include "lumacord/platform/Types.h"

namespace lumacord::device {

using ProtocolTraceReceiver = void (*)(LPCSTR deviceId, LPCSTR line, void* context);

// Installs the receiver (NULL removes it).
void SetProtocolTraceReceiver(ProtocolTraceReceiver receiver, void* context);

// Which way a transaction's data phase goes.
enum class TraceDirection { None, In, Out };

// One transaction, timed from construction to Finish; nothing is recorded
// when no receiver is installed at construction. Device thread.
class TransactionTrace {
 public:
  TransactionTrace(WORD opCode, const UINT* params, int paramCount, TraceDirection direction);
  // The transaction has ended: `answered` whether the camera's response was
  // read (then `responseCode` is it), `bytes` the data phase's size. Hands
  // the line to the receiver; once only.
  void Finish(LPCSTR deviceId, bool answered, WORD responseCode, uint64_t bytes);

 private:
  bool m_on;
  WORD m_opCode;
  UINT m_params[5] = {};
  int m_paramCount = 0;
  TraceDirection m_direction;
  std::chrono::steady_clock::time_point m_started;
};

}  // namespace lumacord::device
