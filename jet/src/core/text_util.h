#pragma once
// UTF-8 / UTF-16 conversion, Jet's case-insensitive name comparison, trimming.

#include <string>
#include <string_view>

namespace jet {

std::u16string utf8_to_utf16(std::string_view s);  // invalid sequences become U+FFFD
std::string utf16_to_utf8(std::u16string_view s);  // lone surrogates become U+FFFD
std::size_t utf16_length(std::string_view utf8);   // length in UTF-16 units (Jet's character count)

// Case-insensitive equality for table, column and index names (ASCII and Latin-1 letters fold).
bool iequals(std::string_view a, std::string_view b);
std::string ifold(std::string_view s);  // the folded form, for map keys

std::string_view trim_blanks(std::string_view s);  // spaces and tabs off both ends

}  // namespace jet
