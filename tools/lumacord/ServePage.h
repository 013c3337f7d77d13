// The page serve shows: HTML, style and script in one document, built into
// the program.
#pragma once

#include <string>

namespace lumacord::cli {

const std::string& ServePageHtml();

}  // namespace lumacord::cli
