// The camera model classes and their registration.
//
// Every class is entered in the run-time class registry when the library is
// loaded, in this order, each new one in front; the manager's enumeration
// walks the registry newest first and starts a camera with the first class
// whose IsTargetCamera accepts the normalised model string. CameraDevice
// itself accepts nothing. No model string satisfies two classes.
#include <cstring>
#include <strings.h>

#include "device/BriskelA.h"
#include "lumacord/CameraModels.h"
#include "transport/ptp/PtpCodes.h"

IMPLEMENT_DYNCREATE(CameraDevice, CWinThread)
IMPLEMENT_DYNCREATE(BriskelA, CameraDevice)
IMPLEMENT_DYNCREATE(P3, CameraDevice)
IMPLEMENT_DYNCREATE(P3480, CameraDevice)
IMPLEMENT_DYNCREATE(P4, CameraDevice)
IMPLEMENT_DYNCREATE(P5113, CameraDevice)
IMPLEMENT_DYNCREATE(P5313, CameraDevice)
IMPLEMENT_DYNCREATE(W8, CameraDevice)
IMPLEMENT_DYNCREATE(W9, CameraDevice)

namespace {

// BriskelA's live view settles this long before the busy wait.
constexpr DWORD kBriskelLiveViewSettleMs = 2000;

// The wireless-profile abilities (bits 0x10, 0x20 and 0x40).
constexpr DWORD kWirelessAbilities = 0x70;

// The whole string equals `name`, ignoring ASCII case.
int MatchesWhole(LPCSTR model, const char* name) {
  return model != nullptr && strcasecmp(model, name) == 0 ? 1 : 0;
}

// The string has at least two characters and begins with the two of `prefix`,
// ignoring ASCII case.
int MatchesPrefix(LPCSTR model, const char* prefix) {
  return model != nullptr && std::strlen(model) >= 2 && strncasecmp(model, prefix, 2) == 0 ? 1 : 0;
}

}  // namespace

int BriskelA::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "BRISKELA"); }
int BriskelA::GetSlotNumber() { return 1; }
int BriskelA::StartLiveView(int start) { return StartLiveViewWithSettle(start, kBriskelLiveViewSettleMs); }

int P3::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "P3"); }
DWORD P3::GetAbility() { return kWirelessAbilities; }

int P3480::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "P3480"); }
int P3480::GetActiveSlot(BYTE& slot) {
  slot = 1;
  return 1;
}

int P4::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "P4"); }
DWORD P4::GetAbility() { return kWirelessAbilities; }

int P5113::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "P5113"); }
int P5113::GetISO(DWORD& isoValue) {
  WORD value = 0;
  if (!GetExtendPropWordValue(lumacord::ptp::dpc::ExposureIndex, value)) return 0;
  isoValue = value;
  return 1;
}

int P5313::IsTargetCamera(LPCSTR modelName) { return MatchesWhole(modelName, "P5313"); }
int P5313::GetISO(DWORD& isoValue) {
  WORD value = 0;
  if (!GetExtendPropWordValue(lumacord::ptp::dpc::ExposureIndex, value)) return 0;
  isoValue = value;
  return 1;
}

int W8::IsTargetCamera(LPCSTR modelName) { return MatchesPrefix(modelName, "W8"); }
DWORD W8::GetAbility() { return kWirelessAbilities; }

int W9::IsTargetCamera(LPCSTR modelName) { return MatchesPrefix(modelName, "W9"); }
DWORD W9::GetAbility() { return kWirelessAbilities; }
