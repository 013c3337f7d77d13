// serve: the camera's settings for the page and its endpoints. It lists
// the descriptions of the properties the camera supports, describes one,
// and sets one from a value's text; and it counts the changes the camera
// reported, which the page polls (in the status) to know when to read its
// controls again.
//
// Host thread only: the endpoints reach it through HostTasks. A refusal is
// an answer, not an exception: SettingAnswer carries the HTTP status and
// the JSON error, which names why ("reason": "not-allowed" with the
// allowed values, "read-only" with the exposure program, "busy" or
// "refused" with the camera's response code, "unknown-property"). What
// throws CommandError is a camera that is gone or gave no answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "Session.h"

namespace lumacord::cli {

struct SettingAnswer {
  int status = 200;
  Json body;
};

class ServedSettings {
 public:
  ServedSettings(Session& session, CameraRef camera) : m_session(session), m_camera(std::move(camera)) {}

  // {"ok": true, "changes": N, "settings": [description, ...]}, in the
  // camera's order. A property the camera lists but does not describe is
  // an entry with its code, name, label and "error".
  SettingAnswer List();
  // {"ok": true, "changes": N, "setting": description}.
  SettingAnswer Describe(WORD propCode);
  // Sets the property from the text ("1/250", "f/8", "ISO 800", "auto",
  // a raw form): {"ok": true, "setting": its new description}.
  SettingAnswer Set(WORD propCode, const std::string& text);

  // The camera reported that a property changed; `reconnected`: the camera
  // came back, and anything may have changed (its properties are listed
  // anew).
  void Changed(bool reconnected);
  // The changes so far (reports, reconnections and the page's own sets).
  unsigned long long Changes() const { return m_changes; }

 private:
  // The properties the camera lists, read anew into m_supported; throws
  // when the camera does not answer.
  void ReadSupported();
  // Whether the camera lists the property (read once, and again after a
  // reconnection or by List).
  bool Supports(WORD propCode);
  SettingAnswer Unknown(WORD propCode) const;
  // The description for an answer; nothing when the camera gives none.
  std::optional<Json> Description(WORD propCode);
  // A set the device thread or the camera refused, as an answer.
  SettingAnswer Refusal(WORD propCode, const std::string& text, const FailureDetail& failed);
  std::string ProgramText();

  Session& m_session;
  const CameraRef m_camera;
  std::optional<std::vector<WORD>> m_supported;
  unsigned long long m_changes = 0;
};

}  // namespace lumacord::cli
