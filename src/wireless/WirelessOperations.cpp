// The wireless profile and pairing operations: authentication and password
// reset, the responder configuration, reading, writing and deleting profiles
// by index, the profile mode and the SRF inquiry.
//
// Device thread only: the dispatcher calls them for the CMD_WS_* commands and
// CMD_INQUIRE_SRF_ENABLE. The host thread stores the inputs (password, target
// profile, index) before posting and reads the records back after the
// completion; the message queue orders those accesses.
//
// Every operation but InquireSRFEnable needs a wireless ability bit
// (GetAbility() & 0x70) and otherwise fails without contacting the camera.
// Index, insert mode and profile mode go to the camera as the host gave
// them. A failed exchange (transport failure, a response other than OK, or a
// dataset that cannot be decoded) returns 0 and leaves the device's records
// as they were. Buffers that carried a secret are wiped before they are
// freed; nothing here logs.
#include <cstring>
#include <functional>
#include <vector>

#include "lumacord/CameraDevice.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpCodes.h"
#include "wireless/WsDatasets.h"
#include "wireless/WsSecret.h"
#include "wireless/WsText.h"

namespace {

namespace ptp = lumacord::ptp;
namespace ws = lumacord::wireless;

// Ability bits of the wireless-profile features.
constexpr DWORD kWirelessAbilities = 0x70;
// The profile mode goes to the camera with either of these ...
constexpr DWORD kProfileModeAbilities = 0x60;
// ... and, without them, this bit alone decides the result.
constexpr DWORD kProfileModeLocalAbility = 0x10;

// Receive buffers, and the most an outgoing profile dataset may take.
constexpr UINT kProfileBufferSize = 10240;
constexpr UINT kResponderCfgBufferSize = 1024;

// A password as m_szWsPassword holds it: at most 127 bytes and a NUL.
constexpr size_t kMaxPasswordBytes = 127;

// Sends already encoded bytes; wipes them whatever the outcome.
BOOL SendAndWipe(std::vector<uint8_t>& data, bool encoded,
                 const std::function<BOOL(const BYTE*, UINT)>& execute) {
  const BOOL ok = encoded ? execute(data.data(), static_cast<UINT>(data.size())) : FALSE;
  ws::SecureWipe(data);
  return ok;
}

}  // namespace

int CameraDevice::WsAuthenticate(char* password) {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  // A password that could not be stored is refused rather than sent empty.
  if (password == nullptr) return 0;
  if (password == m_szWsPassword && m_bWsPasswordRefused) return 0;
  if (strnlen(password, kMaxPasswordBytes + 1) > kMaxPasswordBytes) return 0;

  auto writer = ptp::ByteWriter::WithCapacity(2 * kMaxPasswordBytes + 3);
  const bool encoded = ws::WritePtpText(writer, password, kMaxPasswordBytes, true);
  std::vector<uint8_t> data = writer.Take();
  return SendAndWipe(data, encoded, [this](const BYTE* bytes, UINT size) {
    WORD response = 0;
    return ExecutePtpCommandOutData(ptp::PTP_OC_WS_AUTHENTICATE, nullptr, 0, bytes, size, nullptr, 0, &response);
  }) ? 1 : 0;
}

int CameraDevice::WsResetPassword() {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  WORD response = 0;
  return ExecutePtpCommandNoData(ptp::PTP_OC_WS_RESET_PASSWORD, nullptr, 0, &response) ? 1 : 0;
}

int CameraDevice::WsGetResponderCfg() {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  ws::SecretBuffer buffer(kResponderCfgBufferSize);
  if (buffer.Data() == nullptr) return 0;
  UINT received = 0;
  WORD response = 0;
  if (!ExecutePtpCommandInData(ptp::PTP_OC_WS_GET_RESPONDER_CFG, nullptr, 0, buffer.Data(), kResponderCfgBufferSize,
                               &received, &response)) {
    return 0;
  }
  STRUCT_WS_RESPONDER_CFG decoded;
  ptp::ByteReader reader(buffer.Data(), received);
  if (!ws::DecodeWsResponderCfg(reader, decoded)) return 0;
  m_wsResponderCfg = decoded;
  return 1;
}

int CameraDevice::WsGetProfile(DWORD index) {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  ws::SecretBuffer buffer(kProfileBufferSize);
  if (buffer.Data() == nullptr) return 0;
  UINT param = index;
  UINT received = 0;
  WORD response = 0;
  if (!ExecutePtpCommandInData(ptp::PTP_OC_WS_GET_PROFILE, &param, 1, buffer.Data(), kProfileBufferSize, &received,
                               &response)) {
    return 0;
  }
  // Decoded aside first, so that a malformed dataset leaves the previous
  // record in place.
  STRUCT_WS_PROFILE decoded;
  ws::ScopedWipe wipeDecoded(&decoded, sizeof decoded);
  ptp::ByteReader reader(buffer.Data(), received);
  if (!ws::DecodeWsProfile(reader, decoded)) return 0;
  std::memcpy(&m_wsProfile, &decoded, sizeof m_wsProfile);
  return 1;
}

int CameraDevice::WsSetProfile(STRUCT_WS_PROFILE* profile, DWORD index, DWORD insertMode) {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  if (profile == nullptr) return 0;
  // The capacity is reserved up front, so the secrets are never left behind
  // in a smaller allocation the writer grew out of.
  auto writer = ptp::ByteWriter::WithCapacity(kProfileBufferSize);
  const bool encoded = ws::EncodeWsProfile(writer, *profile);
  std::vector<uint8_t> data = writer.Take();
  return SendAndWipe(data, encoded, [&](const BYTE* bytes, UINT size) {
    UINT params[2] = {index, insertMode};
    WORD response = 0;
    return ExecutePtpCommandOutData(ptp::PTP_OC_WS_SET_PROFILE, params, 2, bytes, size, nullptr, 0, &response);
  }) ? 1 : 0;
}

int CameraDevice::WsDeleteProfile(DWORD index) {
  if ((GetAbility() & kWirelessAbilities) == 0) return 0;
  UINT param = index;
  WORD response = 0;
  return ExecutePtpCommandNoData(ptp::PTP_OC_WS_DELETE_PROFILE, &param, 1, &response) ? 1 : 0;
}

int CameraDevice::WsSetProfileMode(DWORD profileMode) {
  const DWORD abilities = GetAbility();
  if ((abilities & kProfileModeAbilities) == 0) return (abilities & kProfileModeLocalAbility) != 0 ? 1 : 0;
  UINT param = profileMode;
  WORD response = 0;
  return ExecutePtpCommandNoData(ptp::PTP_OC_WS_SET_PROFILE_MODE, &param, 1, &response) ? 1 : 0;
}

int CameraDevice::InquireSRFEnable() {
  WORD response = 0;
  return ExecutePtpCommandNoData(ptp::PTP_OC_INQUIRE_SRF_ENABLE, nullptr, 0, &response) ? 1 : 0;
}
