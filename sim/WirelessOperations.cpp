// The wireless side: profile table, responder configuration, password,
// profile mode and the SRF inquiry. Only wireless models answer these.
#include "sim/CameraState.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::sim {
namespace {

namespace rc = ptp::rc;

// The dataset must be exactly one PTP string. A malformed one returns before the flag is touched,
// while a wrong password also clears an earlier success.
uint16_t Authenticate(State& s, Tx& tx) {
  ptp::ByteReader reader(tx.dataIn, tx.dataInSize);
  std::string password;
  if (!ptp::ReadPtpString(reader, password) || !reader.AtEnd()) return rc::InvalidParameter;
  s.authenticated = password == s.password;
  return s.authenticated ? rc::OK : rc::AccessDenied;
}

// Also ends the current authentication, so the flag stays false until Authenticate next succeeds.
uint16_t ResetPassword(State& s, Tx&) {
  s.password.clear();
  s.authenticated = false;
  return rc::OK;
}

uint16_t GetResponderConfig(State& s, Tx& tx) {
  // The counts are filled in on a copy, leaving the stored configuration unchanged. With four
  // slots of which two are filled, the dataset reports a maximum of 4 and a number of 2.
  ptp::WsResponderConfig config = s.responder;
  config.maxNumProfiles = static_cast<uint32_t>(s.profiles.size());
  config.numProfiles = 0;
  for (const auto& p : s.profiles) config.numProfiles += p ? 1 : 0;
  ptp::ByteWriter writer;
  ptp::Encode(writer, config);
  tx.dataOut = writer.Take();
  return rc::OK;
}

uint16_t GetProfile(State& s, Tx& tx) {
  const uint32_t index = tx.Param(0);
  // The range test has to come first, as it guards the slot access. An empty slot gets the same
  // answer as an index past the end.
  if (index >= s.profiles.size() || !s.profiles[index]) return rc::InvalidParameter;
  ptp::ByteWriter writer;
  ptp::Encode(writer, *s.profiles[index]);
  tx.dataOut = writer.Take();
  return rc::OK;
}

// Insert mode 0 replaces the profile at the index; any other value inserts
// it there and moves the later profiles up one place (StoreFull when the
// last place is taken).
uint16_t SetProfile(State& s, Tx& tx) {
  const uint32_t index = tx.Param(0);
  const bool insert = tx.Param(1) != 0;
  if (index >= s.profiles.size()) return rc::InvalidParameter;
  ptp::ByteReader reader(tx.dataIn, tx.dataInSize);
  ptp::WsProfile profile;
  if (!ptp::Decode(reader, profile) || !reader.AtEnd()) return rc::InvalidParameter;
  // An empty slot takes the new profile without any shifting.
  if (insert && s.profiles[index]) {
    // Only the last slot is checked, so A, B, empty, D refuses an insert at 0 despite the gap.
    if (s.profiles.back()) return rc::StoreFull;
    // Runs from the back so that each profile is moved on before its slot is overwritten:
    // inserting X at 0 into A, B, empty, empty gives X, A, B, empty.
    for (size_t i = s.profiles.size() - 1; i > index; --i) s.profiles[i] = std::move(s.profiles[i - 1]);
  }
  s.profiles[index] = std::move(profile);
  return rc::OK;
}

uint16_t DeleteProfile(State& s, Tx& tx) {
  const uint32_t index = tx.Param(0);
  if (index >= s.profiles.size() || !s.profiles[index]) return rc::InvalidParameter;
  // Later profiles keep their indexes; the gap stays until SetProfile fills or shifts it.
  s.profiles[index].reset();
  return rc::OK;
}

uint16_t SetProfileMode(State& s, Tx& tx) {
  if (tx.request.params.empty()) return rc::ParameterNotSupported;
  s.profileMode = tx.Param(0);
  return rc::OK;
}

uint16_t InquireSrfEnable(State& s, Tx&) { return s.srfEnabled ? rc::OK : rc::AccessDenied; }

}  // namespace

// Lists the same eight codes that AddWirelessOperations registers, so a new operation belongs in
// both.
bool IsWirelessOperation(uint16_t code) {
  switch (code) {
    case ptp::PTP_OC_WS_AUTHENTICATE:
    case ptp::PTP_OC_WS_RESET_PASSWORD:
    case ptp::PTP_OC_WS_GET_RESPONDER_CFG:
    case ptp::PTP_OC_WS_GET_PROFILE:
    case ptp::PTP_OC_WS_SET_PROFILE:
    case ptp::PTP_OC_WS_DELETE_PROFILE:
    case ptp::PTP_OC_WS_SET_PROFILE_MODE:
    case ptp::PTP_OC_INQUIRE_SRF_ENABLE: return true;
    default: return false;
  }
}

void AddWirelessOperations(HandlerTable& t) {
  t[ptp::PTP_OC_WS_AUTHENTICATE] = Authenticate;
  t[ptp::PTP_OC_WS_RESET_PASSWORD] = ResetPassword;
  t[ptp::PTP_OC_WS_GET_RESPONDER_CFG] = GetResponderConfig;
  t[ptp::PTP_OC_WS_GET_PROFILE] = GetProfile;
  t[ptp::PTP_OC_WS_SET_PROFILE] = SetProfile;
  t[ptp::PTP_OC_WS_DELETE_PROFILE] = DeleteProfile;
  t[ptp::PTP_OC_WS_SET_PROFILE_MODE] = SetProfileMode;
  t[ptp::PTP_OC_INQUIRE_SRF_ENABLE] = InquireSrfEnable;
}

}  // namespace lumacord::sim
