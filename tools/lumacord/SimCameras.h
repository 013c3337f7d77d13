// Simulated cameras for the command: the model names a user can give to
// --sim, and plugging them in.
//
// The built-in simulator presents the cameras named in the environment
// variable LUMACORD_SIM_CAMERAS (models separated by ';') when the manager
// looks for cameras; --sim sets that variable for this run. The names are
// those of the library's camera model classes (P5313, W8, ...), compared
// without regard to case.
#pragma once

#include <string>
#include <vector>

namespace lumacord::cli {

// The registered camera model classes, sorted ("BriskelA", "P3", ...).
std::vector<std::string> SimulatedModelNames();
// The same, comma-separated, for messages.
std::string SimulatedModelList();
// Splits a ';'-separated list, trimming blanks and dropping empty entries.
std::vector<std::string> SplitModelList(const std::string& list);
// Checks every entry against the model classes and returns them as the
// classes spell them; throws CommandError (usage) naming an unknown one,
// where it came from (`source`) and the known models. An entry may also be
// the model string the camera reports ("VARKO P5313" for P5313).
std::vector<std::string> CheckSimulatedModels(const std::vector<std::string>& models,
                                              const std::string& source = "--sim");
// Makes the simulator present exactly these cameras (sets
// LUMACORD_SIM_CAMERAS); call before the manager looks for cameras.
void UseSimulatedCameras(const std::vector<std::string>& models);

}  // namespace lumacord::cli
