// The table of operations the simulated camera answers.
#include "sim/CameraState.h"

namespace lumacord::sim {
namespace {

// Filled on the first call and then kept; FindHandler and SupportedOperations both read it.
const HandlerTable& AllOperations() {
  static const HandlerTable table = [] {
    HandlerTable t;
    AddStandardOperations(t);
    AddVendorOperations(t);
    AddWirelessOperations(t);
    return t;
  }();
  return table;
}

}  // namespace

Handler FindHandler(const ModelPreset& preset, uint16_t code) {
  // The shared table holds the wireless operations whatever the model, so the preset is asked
  // before the lookup.
  if (IsWirelessOperation(code) && !preset.wireless) return nullptr;
  const HandlerTable& table = AllOperations();
  auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

std::vector<uint16_t> SupportedOperations(const ModelPreset& preset) {
  std::vector<uint16_t> codes;
  for (const auto& [code, handler] : AllOperations()) {
    // Mirrors the wireless test in FindHandler; the two must change together, or list and lookup
    // disagree.
    if (preset.wireless || !IsWirelessOperation(code)) codes.push_back(code);
  }
  return codes;
}

}  // namespace lumacord::sim
