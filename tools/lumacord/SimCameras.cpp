#include "SimCameras.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "ExitCodes.h"
#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Object.h"

namespace lumacord::cli {

std::vector<std::string> SimulatedModelNames() {
  std::vector<std::string> names;
  ForEachRuntimeClass([&](CRuntimeClass* pClass) {
    if (pClass != RUNTIME_CLASS(CameraDevice) && pClass->IsDerivedFrom(RUNTIME_CLASS(CameraDevice))) {
      names.emplace_back(pClass->m_lpszClassName);
    }
    return true;
  });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string SimulatedModelList() {
  std::string list;
  for (const std::string& name : SimulatedModelNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::vector<std::string> SplitModelList(const std::string& list) {
  std::vector<std::string> models;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    const size_t first = entry.find_first_not_of(" \t");
    if (first != std::string::npos) models.push_back(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
    start = end + 1;
  }
  return models;
}

namespace {

// The forms of a model name a user may give for a class: the class's name
// ("P5313"), or the model string the camera reports ("VARKO P5313",
// "BRISKEL A", "VARKO W 8"): without its blanks, or without its maker's
// word and blanks.
std::vector<std::string> NameForms(const std::string& model) {
  std::vector<std::string> forms = {model};
  auto squeezed = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
  };
  forms.push_back(squeezed(model));
  if (const size_t blank = model.find(' '); blank != std::string::npos) forms.push_back(squeezed(model.substr(blank)));
  return forms;
}

}  // namespace

std::vector<std::string> CheckSimulatedModels(const std::vector<std::string>& models, const std::string& source) {
  const std::vector<std::string> known = SimulatedModelNames();
  if (models.empty()) throw CommandError(kExitUsage, source + " needs at least one model (" + SimulatedModelList() + ")");
  std::vector<std::string> checked;
  for (const std::string& model : models) {
    const std::vector<std::string> forms = NameForms(model);
    auto match = std::find_if(known.begin(), known.end(), [&](const std::string& name) {
      return std::any_of(forms.begin(), forms.end(),
                         [&](const std::string& form) { return strcasecmp(name.c_str(), form.c_str()) == 0; });
    });
    if (match == known.end()) {
      throw CommandError(kExitUsage, "no simulated camera model '" + model + "' (" + source + "); the models are " +
                                         SimulatedModelList());
    }
    checked.push_back(*match);
  }
  return checked;
}

void UseSimulatedCameras(const std::vector<std::string>& models) {
  std::string list;
  for (const std::string& model : models) list += (list.empty() ? "" : ";") + model;
  setenv("LUMACORD_SIM_CAMERAS", list.c_str(), 1);
}

}  // namespace lumacord::cli
