#include "device/ProtocolTrace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "transport/ptp/PtpNames.h"

namespace lumacord::device {
namespace {

// The receiver and its context change together under the lock, which every
// call of the receiver holds too; `on` spares the lock when there is none.
std::mutex g_lock;
ProtocolTraceReceiver g_receiver = nullptr;
void* g_context = nullptr;
std::atomic<bool> g_on{false};

std::string CodeText(const char* name, WORD code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  return name != nullptr ? std::string(name) + " (" + hex + ")" : std::string(hex);
}

}  // namespace

void SetProtocolTraceReceiver(ProtocolTraceReceiver receiver, void* context) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_receiver = receiver;
  g_context = context;
  g_on = receiver != nullptr;
}

TransactionTrace::TransactionTrace(WORD opCode, const UINT* params, int paramCount, TraceDirection direction)
    : m_on(g_on.load(std::memory_order_relaxed)), m_opCode(opCode), m_direction(direction) {
  if (!m_on) return;
  m_paramCount = std::clamp(paramCount, 0, 5);
  if (params != nullptr) std::copy(params, params + m_paramCount, m_params);
  m_started = std::chrono::steady_clock::now();
}

void TransactionTrace::Finish(LPCSTR deviceId, bool answered, WORD responseCode, uint64_t bytes) {
  if (!m_on) return;
  m_on = false;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
  std::string line = CodeText(ptp::OperationName(m_opCode), m_opCode) + " [";
  for (int i = 0; i < m_paramCount; ++i) {
    char param[16];
    std::snprintf(param, sizeof param, "%s0x%X", i > 0 ? " " : "", m_params[i]);
    line += param;
  }
  line += "] -> ";
  line += answered ? CodeText(ptp::ResponseName(responseCode), responseCode) : std::string("no answer");
  if (m_direction != TraceDirection::None) {
    line += ", " + std::to_string(bytes) + (m_direction == TraceDirection::In ? " bytes in" : " bytes out");
  }
  char took[32];
  std::snprintf(took, sizeof took, ", %.3f ms", ms);
  line += took;
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_receiver != nullptr) g_receiver(deviceId, line.c_str(), g_context);
}

}  // namespace lumacord::device
