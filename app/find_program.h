#pragma once

#include <string>

#include "platform.h"

namespace tavo {

// Looks for a program the way the patch starts TAVO: first in the patch's own
// folder, then along the search path. Relative search-path entries are skipped,
// so the current folder is never searched. Empty when not found.
std::string FindProgram(const Platform& platform, const std::string& fileName);

}  // namespace tavo
