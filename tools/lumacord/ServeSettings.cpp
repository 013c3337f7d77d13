/*
 * Answers requests to list, describe and set one camera's properties by calling the session's
 * camera manager and shaping the results as JSON. The codes the camera supports are cached in
 * m_supported, which Supports fills on first use, List renews and a reconnection drops. After a
 * failed call the session's last failure decides the outcome: a refusal becomes an answer with its
 * own HTTP status, anything else is thrown. A counter of changes goes up with each successful set
 * and each reported change.
 */
#include "ServeSettings.h"

#include <algorithm>

#include "Describe.h"
#include "PropJson.h"

namespace lumacord::cli {
namespace {

// The camera's answers that say why a set was refused (ISO 15740).
constexpr WORD kAccessDenied = 0x200F;
constexpr WORD kDevicePropNotSupported = 0x200A;
constexpr WORD kDeviceBusy = 0x2019;
constexpr WORD kInvalidDevicePropFormat = 0x201B;
constexpr WORD kInvalidDevicePropValue = 0x201C;

// The code starts at 0, which ProgramText takes to mean that there is no such property.
WORD ExposureProgramCode() {
  WORD code = 0;
  FindCameraPropCode("ExposureProgramMode", &code);
  return code;
}

Json Refused(const std::string& reason, const std::string& error) {
  return {{"ok", false}, {"reason", reason}, {"error", error}};
}

// "ISO 100, ISO 125, ..." or "1/4000 to 30s (step 1)": what the description allows.
std::string AllowedText(const Json& description) {
  // A list of allowed values takes precedence over a range, and a description with neither gives
  // an empty text, which Refusal then leaves out.
  if (description.contains("allowed")) {
    std::string text;
    for (const Json& value : description["allowed"]) text += (text.empty() ? "" : ", ") + value.get<std::string>();
    return text;
  }
  if (description.contains("range")) {
    const Json& range = description["range"];
    return range["min"].get<std::string>() + " to " + range["max"].get<std::string>() + " (step " +
           range["step"].dump() + ")";
  }
  return "";
}

}  // namespace

SettingAnswer ServedSettings::List() {
  CameraManager& manager = m_session.Manager();
  // The read is unconditional, so a listing also renews the cache that Describe and Set check
  // against.
  ReadSupported();
  Json list = Json::array();
  for (const WORD code : *m_supported) {
    CameraPropDesc desc;
    if (manager.GetDevicePropDesc(m_camera.id.c_str(), code, &desc)) {
      list.push_back(PropDescJson(desc));
      continue;
    }
    // A property the camera cannot describe is shown as such; a camera
    // that no longer answers ends the list.
    const FailureDetail failed = m_session.LastFailure(m_camera);
    CameraDevice* device = m_session.Device(m_camera);
    const std::string what = "reading the description of " + PropLabel(code);
    // The list goes on only if the camera is still connected and either answered with a response
    // code or left no failure on record. Any other failure throws, and the entries gathered so far
    // are dropped with it.
    if (device == nullptr || !device->IsConnected() ||
        (failed.failure != CAMERA_FAILURE_RESPONSE && failed.failure != CAMERA_FAILURE_NONE)) {
      throw m_session.Failure(m_camera, what, "", failed);
    }
    list.push_back({{"code", HexCode(code)},
                    {"name", PropName(code)},
                    {"label", PropLabel(code)},
                    {"error", m_session.Failure(m_camera, what, "", failed).what()}});
  }
  return {200, {{"ok", true}, {"changes", m_changes}, {"settings", std::move(list)}}};
}

SettingAnswer ServedSettings::Describe(WORD propCode) {
  if (!Supports(propCode)) return Unknown(propCode);
  CameraPropDesc desc;
  if (m_session.Manager().GetDevicePropDesc(m_camera.id.c_str(), propCode, &desc)) {
    return {200, {{"ok", true}, {"changes", m_changes}, {"setting", PropDescJson(desc)}}};
  }
  const FailureDetail failed = m_session.LastFailure(m_camera);
  // The cached list may name a property that the camera itself now calls unsupported; that gets
  // the same 404 as one missing from the list.
  if (failed.failure == CAMERA_FAILURE_RESPONSE && failed.responseCode == kDevicePropNotSupported) {
    return Unknown(propCode);
  }
  throw m_session.Failure(m_camera, "reading the description of " + PropLabel(propCode), "", failed);
}

SettingAnswer ServedSettings::Set(WORD propCode, const std::string& text) {
  if (!Supports(propCode)) return Unknown(propCode);
  if (!m_session.Manager().SetDevicePropValueText(m_camera.id.c_str(), propCode, text.c_str())) {
    // The failure is fetched before Refusal runs, because Refusal makes further camera calls that
    // could replace it.
    return Refusal(propCode, text, m_session.LastFailure(m_camera));
  }
  // The page reads its controls again: a new exposure program changes
  // what else may be set, and not every camera reports it.
  ++m_changes;
  // The change is counted before this read, so it stands even when reading back fails. Fail
  // throws, which is why the description can be dereferenced below.
  std::optional<Json> description = Description(propCode);
  if (!description) m_session.Fail(m_camera, "reading " + PropLabel(propCode) + " back after setting it");
  return {200, {{"ok", true}, {"setting", std::move(*description)}}};
}

void ServedSettings::Changed(bool reconnected) {
  ++m_changes;
  // Only the cache is dropped here; the camera is asked again when Supports or List next needs the
  // codes.
  if (reconnected) m_supported.reset();
}

void ServedSettings::ReadSupported() {
  CDWordArray codes;
  if (!m_session.Manager().GetDevicePropertiesSupported(m_camera.id.c_str(), &codes)) {
    m_session.Fail(m_camera, "listing the camera's settings");
  }
  // The cache is replaced only after the camera has answered, so a failed read leaves it as it
  // was. On a filled optional, emplace starts over with an empty vector, and old codes do not pile
  // up.
  m_supported.emplace();
  for (const DWORD code : codes) m_supported->push_back(static_cast<WORD>(code));
}

bool ServedSettings::Supports(WORD propCode) {
  if (!m_supported) ReadSupported();
  // Codes are compared as WORD, the width they were narrowed to when the list was read.
  return std::find(m_supported->begin(), m_supported->end(), propCode) != m_supported->end();
}

SettingAnswer ServedSettings::Unknown(WORD propCode) const {
  return {404, Refused("unknown-property", m_camera.Label() + " has no setting " + PropName(propCode))};
}

std::optional<Json> ServedSettings::Description(WORD propCode) {
  CameraPropDesc desc;
  if (!m_session.Manager().GetDevicePropDesc(m_camera.id.c_str(), propCode, &desc)) return std::nullopt;
  return PropDescJson(desc);
}

std::string ServedSettings::ProgramText() {
  const WORD program = ExposureProgramCode();
  CameraPropValue value;
  // The tests run from cheapest to dearest and stop at the first that fails. An empty result means
  // the program is unknown, and the refusal then does not mention it. Supports can still throw if
  // it has to read the list and the camera does not answer.
  if (program == 0 || !Supports(program) || !m_session.Manager().GetDevicePropValue(m_camera.id.c_str(), program, &value)) {
    return "";
  }
  return static_cast<LPCSTR>(FormatCameraPropValue(program, value));
}

// Maps the failure of a set to a status and a reason, then adds what the camera reports about the
// property now. Two kinds, read-only and value refused, were decided from the description without
// a response code; for the third the camera's code picks the status.
SettingAnswer ServedSettings::Refusal(WORD propCode, const std::string& text, const FailureDetail& failed) {
  const std::string label = PropLabel(propCode);
  const std::string what = "setting " + label;
  SettingAnswer answer;
  bool notAllowed = false;
  switch (failed.failure) {
    case CAMERA_FAILURE_READ_ONLY: {
      // The exposure program is not cited as the cause when it is itself the property being set.
      const std::string program = propCode == ExposureProgramCode() ? "" : ProgramText();
      answer.status = 409;
      answer.body = Refused("read-only", label + " cannot be set now: the camera has it read-only" +
                                             (program.empty() ? "" : " in its exposure program (" + program + ")"));
      if (!program.empty()) answer.body["program"] = program;
      break;
    }
    case CAMERA_FAILURE_VALUE_REFUSED:
      answer.status = 422;
      answer.body = Refused("not-allowed", "'" + text + "' is not an allowed value of " + label);
      notAllowed = true;
      break;
    case CAMERA_FAILURE_RESPONSE: {
      const std::string error = m_session.Failure(m_camera, what, "", failed).what();
      const WORD code = failed.responseCode;
      // This returns at once, so the answer carries neither a response code nor a description.
      if (code == kDevicePropNotSupported) return Unknown(propCode);
      if (code == kDeviceBusy) {
        answer.status = 503;
        answer.body = Refused("busy", error);
      } else if (code == kInvalidDevicePropValue || code == kInvalidDevicePropFormat) {
        answer.status = 422;
        answer.body = Refused("not-allowed", error);
        notAllowed = true;
      } else if (code == kAccessDenied) {
        answer.status = 409;
        answer.body = Refused("read-only", error);
      } else {
        answer.status = 502;
        answer.body = Refused("refused", error);
      }
      // Reached by each branch in which the camera itself answered, so the page gets the exact
      // code beside the broader reason.
      answer.body["responseCode"] = HexCode(code);
      break;
    }
    default:
      // No answer, a camera gone, a stop: no refusal but a failure.
      throw m_session.Failure(m_camera, what, "", failed);
  }
  // A busy camera is left alone; otherwise the page gets the value the
  // camera keeps, and what it allows.
  if (answer.status == 503) return answer;
  // If the description cannot be read, the refusal still goes out, without the setting and its
  // allowed values.
  if (std::optional<Json> description = Description(propCode)) {
    if (notAllowed) {
      const std::string allowed = AllowedText(*description);
      // The error then reads like "'ISO 90' is not an allowed value of ...; allowed: ISO 100, ISO
      // 125".
      if (!allowed.empty()) answer.body["error"] = answer.body["error"].get<std::string>() + "; allowed: " + allowed;
      if (description->contains("allowed")) answer.body["allowed"] = (*description)["allowed"];
      if (description->contains("range")) answer.body["range"] = (*description)["range"];
    }
    // The move comes last because the lines above still read from the description.
    answer.body["setting"] = std::move(*description);
  }
  return answer;
}

}  // namespace lumacord::cli
