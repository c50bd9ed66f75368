#pragma once
// Bytes written in tests as hex text or as a list of numbers.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace jet::testsupport {

// "7F 80 00 01" or "7f800001": hex digits, anything else skipped.
inline std::vector<std::uint8_t> hex(std::string_view s) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char ch : s) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else {
            out.push_back(std::uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::vector<std::uint8_t> B(std::initializer_list<int> v) {
    std::vector<std::uint8_t> b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

}  // namespace jet::testsupport
