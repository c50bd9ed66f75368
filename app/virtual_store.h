#pragma once
// The copy of a data file that Windows' file virtualisation keeps for the
// user: TAVO, a 32-bit program without a manifest, installed below Program
// Files, reads and writes that copy once it exists, so the patch must too.

#include <string>

#include "platform.h"

namespace tavo {

// The account's copy of `path` when the path lies below a virtualised folder
// and the copy exists; empty otherwise.
std::string VirtualStoreCopy(const Platform& platform, const std::string& path);

}  // namespace tavo
