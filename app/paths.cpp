#include "paths.h"

#include <filesystem>

#ifdef _WIN32
#include "winpath/windows_path.h"
#endif

namespace tavo {
namespace {

std::filesystem::path FromUtf8(const std::string& s) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string ToUtf8(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    return ToUtf8((FromUtf8(folder) / FromUtf8(name)).make_preferred());
}

std::string ParentFolder(const std::string& path) { return ToUtf8(FromUtf8(path).parent_path()); }

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
    // The library's own test misses shares (\\server\share).
    return winpath::is_absolute(FromUtf8(path).native());
#else
    return !path.empty() && FromUtf8(path).is_absolute();
#endif
}

std::string FullPath(const std::string& path) {
#ifdef _WIN32
    return ToUtf8(std::filesystem::path(winpath::full_path(FromUtf8(path).native())));
#else
    return path;
#endif
}

std::string LongPath(const std::string& path) {
#ifdef _WIN32
    return ToUtf8(std::filesystem::path(winpath::long_path(FromUtf8(path).native())));
#else
    return path;
#endif
}

std::vector<std::string> LockFileNames(const std::string& dataFile) {
    const std::filesystem::path file = FromUtf8(FullPath(dataFile));
    std::vector<std::string> names;
    for (int mask = 0; mask < 8; ++mask) {
        std::string ext = ".";
        for (int i = 0; i < 3; ++i) ext += (mask >> i & 1) ? "LDB"[i] : "ldb"[i];
        std::filesystem::path candidate = file.parent_path() / file.stem();
        candidate += ext;
        names.push_back(ToUtf8(candidate));
    }
    return names;
}

}  // namespace tavo
