/*
 * Turns one line of text into calls on a Camera and a line of reply. RunControlCommand splits off
 * the command and the property name, resolves the name to a code the camera has, acts on it, and
 * answers with the property as it then stands. A value is parsed against the descriptor the camera
 * reports at that moment, so the property's type decides how the text is read and stored.
 */
#include "sim/ControlCommands.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PropertyText.h"

namespace lumacord::sim {
namespace {

// Cuts the word off the front of the caller's view, so successive calls walk along the line: "set
// iso 800" gives "set" and leaves " iso 800". The result is empty when only blanks remain.
std::string_view NextWord(std::string_view& line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  size_t end = 0;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// Blanks inside the text stay, so that a value such as "ISO 800" arrives whole.
std::string_view Rest(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  return line;
}

std::string CodeText(uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

std::string NameOf(uint16_t code) {
  const ptp::PropertyInfo* info = ptp::FindProperty(code);
  return info != nullptr ? info->name : CodeText(code);
}

bool Steps(std::string_view word, int& steps) {
  // No word leaves steps as the caller set it, which is how the default of one notch survives.
  if (word.empty()) return true;
  ptp::PropValue value;
  if (!ptp::ParseRawPropValue(ptp::dt::Int32, word, value)) return false;
  steps = static_cast<int>(ptp::SignedValue(ptp::dt::Int32, value.integer));
  return true;
}

}  // namespace

bool FindCameraProperty(const Camera& camera, std::string_view name, uint16_t& code) {
  return ptp::FindPropertyCode(name, code) && camera.PropertyDesc(code).has_value();
}

std::string DescribeProperty(const Camera& camera, uint16_t code) {
  const std::optional<ptp::DevicePropDesc> desc = camera.PropertyDesc(code);
  if (!desc) return NameOf(code) + " is not a property of this camera";
  return NameOf(code) + " = " + ptp::FormatPropValue(code, desc->dataType, desc->current);
}

bool SetPropertyFromText(Camera& camera, uint16_t code, std::string_view text, bool announce, std::string& error) {
  const std::optional<ptp::DevicePropDesc> desc = camera.PropertyDesc(code);
  if (!desc) {
    error = CodeText(code) + " is not a property of this camera";
    return false;
  }
  ptp::PropValue value;
  // Parsing alone is not enough: the value must also fit the property's type before it goes to the
  // camera.
  if (!ptp::ParsePropValue(code, desc->dataType, text, &*desc, value) || !ptp::FitsType(desc->dataType, value)) {
    error = "\"" + std::string(text) + "\" is no value of " + NameOf(code);
    return false;
  }
  if (desc->dataType == ptp::dt::String) {
    camera.SetPropertyString(code, value.text);
    // Raised here because SetPropertyString is given no announce flag, unlike SetPropertyValue
    // below.
    if (announce) camera.RaiseEvent(ptp::Event{ptp::ec::DevicePropChanged, {code}});
    return true;
  }
  // Strings have returned above, so width 0 leaves the types that are neither string nor integer.
  if (ptp::dt::IntegerWidth(desc->dataType) == 0) {
    error = "values of this type cannot be set here";
    return false;
  }
  camera.SetPropertyValue(code, value.integer, announce, true);
  return true;
}

std::string RunControlCommand(Camera& camera, std::string_view line) {
  std::string_view rest = line;
  const std::string_view command = NextWord(rest);
  if (command.empty() || command.front() == '#') return "";
  if (command != "turn" && command != "set" && command != "event" && command != "get") {
    return "error: unknown command " + std::string(command) + " (turn, set, event, get)";
  }
  const std::string_view name = NextWord(rest);
  uint16_t code = 0;
  if (name.empty()) return "error: " + std::string(command) + " needs a property";
  if (!FindCameraProperty(camera, name, code)) return "error: " + std::string(name) + " is not a property of this camera";
  if (command == "turn") {
    int steps = 1;
    if (!Steps(Rest(rest), steps)) return "error: \"" + std::string(Rest(rest)) + "\" is not a number of notches";
    if (!camera.TurnDial(code, steps)) return "error: " + std::string(name) + " has no values to turn through";
  } else if (command == "set") {
    std::string error;
    if (Rest(rest).empty()) return "error: set needs a value";
    if (!SetPropertyFromText(camera, code, Rest(rest), true, error)) return "error: " + error;
  } else if (command == "event") {
    camera.RaiseEvent(ptp::Event{ptp::ec::DevicePropChanged, {code}});
  }
  // Reads the property again after the action; get has no branch above and comes straight here.
  return DescribeProperty(camera, code);
}

}  // namespace lumacord::sim
