/*
 * Keeps a duplicate-free list of changed codes, with one mutex making each add or take a single
 * step.
 */
#include "device/PropertyChanges.h"

#include <algorithm>

namespace lumacord::device {

bool PendingPropertyChanges::Add(uint16_t code) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Must be read before the push, after which the list is never empty.
  const bool first = m_codes.empty();
  if (std::find(m_codes.begin(), m_codes.end(), code) == m_codes.end()) m_codes.push_back(code);
  return first;
}

std::vector<uint16_t> PendingPropertyChanges::Take() {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<uint16_t> codes;
  codes.swap(m_codes);
  return codes;
}

}  // namespace lumacord::device
