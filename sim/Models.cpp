// Model presets: what each supported camera model answers differently.
#include <algorithm>
#include <cctype>

#include "sim/Camera.h"

namespace lumacord::sim {
namespace {

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The model name a host's enumeration matches on: "VARKO P5313" -> "P5313",
// "BRISKEL A" -> "BRISKELA", "VARKO W 8" -> "W8"; upper-cased here.
std::string ShortName(std::string s) {
  if (s.find("BRISKEL") != std::string::npos) ReplaceAll(s, "BRISKEL ", "BRISKEL");
  ReplaceAll(s, "VARKO ", "");
  if (!s.empty() && (s[0] == 'W' || s[0] == 'w')) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  } else if (auto blank = s.find(' '); blank != std::string::npos) {
    s.erase(blank);
  }
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> KnownModelStrings() {
  return {"BRISKEL A", "VARKO P3", "VARKO P3480", "VARKO P4", "VARKO P5113", "VARKO P5313", "VARKO W 8", "VARKO W 9"};
}

ModelPreset PresetForModel(const std::string& modelString, bool* known) {
  ModelPreset p;
  p.modelString = modelString;
  const std::string name = ShortName(modelString);
  bool matched = true;
  if (name == "BRISKELA") {
    p.manufacturer = "BRISKEL";
    p.slots = 1;
    p.cardsInserted = 1;
    p.slotInfoProperty = false;
    // A compact with a bright fixed lens.
    p.fastestShutter = 4000;
    p.highestIso = 12800;
    p.widestAperture = 200, p.narrowestAperture = 1600;
  } else if (name == "P3" || name == "P4" || (name.size() >= 2 && (name.rfind("W8", 0) == 0 || name.rfind("W9", 0) == 0))) {
    p.wireless = true;
    p.cardsInserted = 1;
    // The smaller bodies, with their kit zoom.
    p.fastestShutter = 4000;
    p.highestIso = 12800;
    p.widestAperture = 350;
  } else if (name == "P3480") {
    p.activeSlotProperty = false;  // the model's host side never asks for it
  } else if (name == "P5113" || name == "P5313") {
    p.isoSensitivityProperty = false;  // ISO only through ExposureIndex
  } else {
    matched = false;
  }
  if (known) *known = matched;
  return p;
}

}  // namespace lumacord::sim
