#include "ini_reader.h"

#include "tavo/data_access.h"

namespace tavo {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> IniValue(std::string_view fileText, std::string_view section, std::string_view key) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (fileText.substr(0, kBom.size()) == kBom) fileText.remove_prefix(kBom.size());
    bool in_section = false;
    while (!fileText.empty()) {
        const std::size_t end = fileText.find('\n');
        std::string_view line = fileText.substr(0, end);
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::string_view head = TrimBlanks(line);
        if (head.empty() || head.front() == ';' || head.front() == '#') continue;
        if (head.front() == '[') {
            in_section = head.back() == ']' && NamesEqual(TrimBlanks(head.substr(1, head.size() - 2)), section);
            continue;
        }
        if (!in_section) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (NamesEqual(TrimBlanks(line.substr(0, eq)), key)) return std::string(line.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace tavo
