// config: the camera's settings (its device properties), listed, read and set.
//
// Names are read as FindCameraPropCode reads them (a table name, an alias
// such as "iso" or "shutter", or a code in hex); values as
// ParseCameraPropValue reads them against the camera's description, so
// that "+0.7 EV" or "1/320" mean the enumerated value they round to. All
// names (and for set, every NAME=VALUE's shape) are checked before the
// camera is asked anything; each value is checked against the camera's
// description just before it is sent, and the first one refused ends the
// run with nothing after it sent.
#include <algorithm>
#include <utility>

#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "PropJson.h"

namespace lumacord::cli {
namespace {

std::string Text(WORD code, const CameraPropValue& value) {
  return static_cast<LPCSTR>(FormatCameraPropValue(code, value));
}

// "ISO (ExposureIndex)"; a code the table does not know by itself.
std::string Title(WORD code) {
  const std::string name = PropName(code), label = PropLabel(code);
  return name == label ? name : label + " (" + name + ")";
}

// What the description allows, for people: the enumeration, "MIN..MAX,
// step S" (the step in the property's own words where it has them), or any
// value (text) of its type.
std::string AllowedText(const CameraPropDesc& desc) {
  const WORD code = desc.propertyCode;
  switch (desc.form) {
    case CAMERA_PROP_FORM_ENUMERATION: {
      std::string list;
      for (const CameraPropValue& value : desc.enumeration) list += (list.empty() ? "" : ", ") + Text(code, value);
      return list.empty() ? "(none)" : list;
    }
    case CAMERA_PROP_FORM_RANGE:
      return Text(code, desc.minimum) + ".." + Text(code, desc.maximum) + ", step " + Text(code, desc.step);
    default:
      return desc.dataType == PTP_DATATYPE_STR ? "any text" : "any " + PropTypeName(desc.dataType) + " value";
  }
}

WORD ResolveName(const std::string& name) {
  WORD code = 0;
  if (name.empty() || !FindCameraPropCode(name.c_str(), &code)) {
    throw CommandError(kExitUsage, "unknown property '" + name +
                                       "' (a name such as ExposureTime or iso, or a code such as 0x500D; "
                                       "'lumacord config list' shows the camera's)");
  }
  return code;
}

// One NAME=VALUE of config set, its name resolved.
struct Assignment {
  WORD code = 0;
  std::string name, text;
};

std::vector<Assignment> ParseAssignments(const std::vector<std::string>& args) {
  std::vector<Assignment> assignments;
  for (const std::string& arg : args) {
    const size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      throw CommandError(kExitUsage, "'" + arg + "' is no NAME=VALUE (e.g. iso=800, shutter=1/250, aperture=f/8)");
    }
    Assignment assignment;
    assignment.name = arg.substr(0, equals);
    assignment.text = arg.substr(equals + 1);
    assignment.code = ResolveName(assignment.name);
    assignments.push_back(std::move(assignment));
  }
  return assignments;
}

// The camera commands of one run on one camera; a failure throws the
// session's error for it, with what the run has set so far. The caller
// runs the whole of it inside one Session::Cancellable, so that Ctrl-C
// cancels the command in progress and no further one is started (a watcher
// per command would cost a thread each).
class ConfigRun {
 public:
  ConfigRun(Session& session, CameraRef camera) : m_session(session), m_camera(std::move(camera)) {}

  const CameraRef& Camera() const { return m_camera; }

  std::vector<WORD> Supported() {
    CDWordArray codes;
    Run("reading the camera's property list",
        [&] { return m_session.Manager().GetDevicePropertiesSupported(Id(), &codes); });
    std::vector<WORD> list;
    for (INT_PTR i = 0; i < codes.GetSize(); ++i) list.push_back(static_cast<WORD>(codes[i]));
    return list;
  }

  CameraPropDesc Describe(WORD code) {
    CameraPropDesc desc;
    Run("reading " + Title(code), [&] { return m_session.Manager().GetDevicePropDesc(Id(), code, &desc); });
    return desc;
  }

  // Sets one value: checked against the camera's description first, which
  // refuses a read-only property and a value it does not allow before
  // anything is sent. Returns the description read back afterwards.
  CameraPropDesc Set(const Assignment& assignment) {
    const WORD code = assignment.code;
    m_setting = true;
    const CameraPropDesc desc = Describe(code);
    const std::string what = "setting " + Title(code) + " to '" + assignment.text + "'";
    if (desc.readOnly) {
      throw Refusal(kExitFailed, what + ": the camera does not let " + Title(code) + " be set now (read-only" +
                                     ProgramNote(code) + ")");
    }
    CameraPropValue value;
    if (!ParseCameraPropValue(code, desc.dataType, assignment.text.c_str(), &desc, &value)) {
      throw Refusal(kExitUsage, what + ": that is no value of " + Title(code) + "; allowed: " + AllowedText(desc));
    }
    if (!desc.Allows(value)) {
      throw Refusal(kExitUsage, what + ": the camera does not allow " + Text(code, value) + "; allowed: " +
                                    AllowedText(desc));
    }
    Run(what, [&] { return m_session.Manager().SetDevicePropValue(Id(), code, value); });
    m_done.push_back(Title(code) + " = " + Text(code, value));
    return Describe(code);
  }

 private:
  const char* Id() const { return m_camera.id.c_str(); }

  // Which of the run's settings were made, for the message of a set that
  // failed (none outside a set).
  std::string DoneNote() const {
    if (!m_setting) return "";
    if (m_done.empty()) return "nothing was set";
    std::string list;
    for (const std::string& done : m_done) list += (list.empty() ? "" : ", ") + done;
    return "set before it: " + list;
  }

  // A camera's own program decides which exposure values it takes from a
  // host: the message names it for those.
  std::string ProgramNote(WORD code) {
    if (code != CAMERA_PROP_EXPOSURE_TIME && code != CAMERA_PROP_F_NUMBER && code != CAMERA_PROP_SHUTTER_SPEED) {
      return "";
    }
    CameraPropValue program;
    if (!m_session.Manager().GetDevicePropValue(Id(), CAMERA_PROP_EXPOSURE_PROGRAM_MODE, &program)) return "";
    return " in the exposure program '" + Text(CAMERA_PROP_EXPOSURE_PROGRAM_MODE, program) + "'";
  }

  CommandError Refusal(int exitCode, const std::string& message) const {
    return CommandError(exitCode, m_camera.Label() + ": " + message + "; not sent, " + DoneNote(), m_camera.id);
  }

  template <class Call>
  void Run(const std::string& what, Call call) {
    if (InterruptScope::Requested()) throw InterruptedError(what);
    if (!call()) throw m_session.Failure(m_camera, what, DoneNote());
  }

  Session& m_session;
  CameraRef m_camera;
  bool m_setting = false;          // a set has begun
  std::vector<std::string> m_done;  // "ISO (ExposureIndex) = ISO 800", in order
};

// The fixed-width columns of the list, one row per property.
void PrintTable(const Console& console, const std::vector<CameraPropDesc>& descs) {
  std::vector<std::vector<std::string>> rows = {{"NAME", "LABEL", "VALUE", "", "ALLOWED"}};
  for (const CameraPropDesc& desc : descs) {
    const WORD code = desc.propertyCode;
    rows.push_back({PropName(code), PropLabel(code), Text(code, desc.current), desc.readOnly ? "read-only" : "",
                    AllowedText(desc)});
  }
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i + 1 < row.size(); ++i) line += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    console.Line(line + row.back());
  }
}

// The action on the camera, its output printed.
void RunConfig(ConfigRun& run, const Console& console, const std::string& action, const std::vector<WORD>& named,
               const std::vector<Assignment>& assignments) {
  const std::string& id = run.Camera().id;
  Json documents = Json::array();
  if (action == "list") {
    std::vector<CameraPropDesc> descs;
    for (WORD code : run.Supported()) descs.push_back(run.Describe(code));
    for (const CameraPropDesc& desc : descs) documents.push_back(PropDescJson(desc));
    PrintTable(console, descs);
    console.Document({{"camera", id}, {"properties", std::move(documents)}});
  } else if (action == "get") {
    for (WORD code : named) {
      const CameraPropDesc desc = run.Describe(code);
      documents.push_back(PropDescJson(desc));
      console.Line(PropName(code) + ": " + Text(code, desc.current));
    }
    console.Document({{"camera", id}, {"properties", std::move(documents)}});
  } else {
    for (const Assignment& assignment : assignments) {
      const CameraPropDesc desc = run.Set(assignment);
      documents.push_back(PropDescJson(desc));
      console.Line(PropName(assignment.code) + " set to " + Text(assignment.code, desc.current));
    }
    console.Document({{"camera", id}, {"set", std::move(documents)}});
  }
}

}  // namespace

int ConfigCommand(Session& session, const Console& console, const std::string& deviceId,
                  const ConfigOptions& options) {
  // Every argument is checked before the camera is asked anything.
  std::vector<WORD> named;
  std::vector<Assignment> assignments;
  if (options.action == "get") {
    for (const std::string& name : options.args) named.push_back(ResolveName(name));
  } else if (options.action == "set") {
    assignments = ParseAssignments(options.args);
  }
  ConfigRun run(session, session.One(deviceId));
  session.Cancellable(run.Camera(), [&] {
    RunConfig(run, console, options.action, named, assignments);
    return 0;
  });
  return kExitOk;
}

}  // namespace lumacord::cli