#include "find_program.h"

#include "paths.h"

namespace tavo {

std::string FindProgram(const Platform& platform, const std::string& fileName) {
    std::vector<std::string> folders{platform.ExeFolder()};
    for (std::string& folder : platform.SearchPath()) folders.push_back(std::move(folder));
    for (const std::string& folder : folders) {
        if (!IsAbsolutePath(folder)) continue;
        const std::string candidate = JoinPath(folder, fileName);
        if (platform.IsProgram(candidate)) return candidate;
    }
    return {};
}

}  // namespace tavo
