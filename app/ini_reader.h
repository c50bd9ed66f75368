#pragma once
// Settings files as TAVO writes them on Linux and macOS: "[Section]" lines and
// "Key=value" lines. A value is the rest of its line after the first "=",
// byte for byte: commas, semicolons, quotes, backslashes, spaces and any UTF-8
// stay as written; only the line end (LF or CR LF) goes. Section and key names
// match without regard to ASCII case and surrounding blanks; lines that start
// with ";" or "#" are comments; the first matching line wins.

#include <optional>
#include <string>
#include <string_view>

namespace tavo {

std::optional<std::string> IniValue(std::string_view fileText, std::string_view section, std::string_view key);

}  // namespace tavo
