#include "virtual_store.h"

#include "paths.h"

namespace tavo {
namespace {

// Letter case and the two separators aside, as Windows compares names.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '/' ? '\\' : c; }

// Whether `path` lies below `folder`, compared as Windows does (letter case aside).
bool IsBelow(const std::string& path, std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty() || path.size() <= folder.size() + 1) return false;
    if (path[folder.size()] != '\\' && path[folder.size()] != '/') return false;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (Fold(path[i]) != Fold(folder[i])) return false;
    return true;
}

}  // namespace

std::string VirtualStoreCopy(const Platform& platform, const std::string& path) {
    const std::string store = platform.VirtualStoreFolder();
    if (store.empty() || path.empty()) return {};
    const std::string full = FullPath(path);
    // Only drive paths are virtualised: C:\Program Files\x -> <store>\Program Files\x.
    if (full.size() < 3 || full[1] != ':' || (full[2] != '\\' && full[2] != '/')) return {};
    for (const std::string& folder : platform.VirtualisedFolders()) {
        if (!IsBelow(full, FullPath(folder))) continue;
        std::string copy = store;
        while (!copy.empty() && (copy.back() == '\\' || copy.back() == '/')) copy.pop_back();
        copy += '\\';
        for (const char c : full.substr(3)) copy += c == '/' ? '\\' : c;
        return platform.FileExists(copy) ? copy : std::string();
    }
    return {};
}

}  // namespace tavo
