#include "format/text.h"

#include <algorithm>
#include <array>

#include "core/text_util.h"

namespace jet {
namespace {

// cp1252 0x80..0x9F. The five bytes the code page leaves undefined map to the
// C1 control of the same number, as the platform's conversion does, so every
// byte reads and writes back unchanged.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_cp1252(std::uint16_t code_page) { return code_page == 1252 || code_page == 0; }

char16_t cp1252_to_unit(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : char16_t(b); }

bool unit_to_cp1252(char16_t u, std::uint8_t& out) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        out = static_cast<std::uint8_t>(u);
        return true;
    }
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == u) {
            out = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string unit_name(char16_t u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("U+") + kHex[u >> 12] + kHex[(u >> 8) & 15] + kHex[(u >> 4) & 15] + kHex[u & 15];
}

void append_unit(Bytes& b, char16_t u) {
    b.push_back(static_cast<std::uint8_t>(u & 0xFF));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
}

}  // namespace

std::string decode_jet4_text(ByteSpan stored) {
    std::u16string units;
    if (stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE) {
        // Compressed ASCII with no mode switch, the common case, is its own UTF-8.
        const ByteSpan body = stored.subspan(2);
        if (std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b != 0 && b < 0x80; }))
            return std::string(body.begin(), body.end());
        units.reserve(stored.size());
        bool compressed = true;
        std::size_t i = 2;
        while (i < stored.size()) {
            if (stored[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units += char16_t(stored[i]);
                ++i;
            } else if (i + 1 < stored.size()) {
                units += char16_t(stored[i] | (stored[i + 1] << 8));
                i += 2;
            } else {
                break;  // half a unit at the end: nothing to decode
            }
        }
    } else {
        // An odd trailing byte cannot be part of a unit; it is ignored.
        units.resize(stored.size() / 2);
        for (std::size_t k = 0; k < units.size(); ++k) units[k] = char16_t(stored[2 * k] | (stored[2 * k + 1] << 8));
    }
    return utf16_to_utf8(units);
}

std::string decode_jet3_text(ByteSpan stored, std::uint16_t /*code_page*/) {
    // Every sample uses cp1252; other code pages are read as cp1252 too.
    std::u16string units;
    units.reserve(stored.size());
    for (std::uint8_t b : stored) units += cp1252_to_unit(b);
    return utf16_to_utf8(units);
}

Bytes encode_jet4_text(std::string_view utf8, bool compress, std::size_t max_compress_chars) {
    const std::u16string units = utf8_to_utf16(utf8);
    Bytes out;
    bool compressible = compress && units.size() > 2 && units.size() <= max_compress_chars;
    for (std::size_t i = 0; compressible && i < units.size(); ++i) compressible = units[i] >= 0x01 && units[i] <= 0xFF;
    if (compressible) {
        out.reserve(units.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t u : units) out.push_back(static_cast<std::uint8_t>(u));
        return out;
    }
    out.reserve(units.size() * 2 + 3);
    if (!units.empty() && units[0] == 0xFEFF) {
        // Plain text starting with FF FE would read as compressed. Written as
        // compressed text switched at once to two-byte mode instead, which
        // only works when no unit has a zero low byte.
        for (char16_t u : units) {
            if ((u & 0xFF) == 0)
                throw Error(errc::TypeMismatch, "A text starting with U+FEFF cannot also hold the character " +
                                                    unit_name(u) + " in a Jet 4 database.");
        }
        out.push_back(0xFF);
        out.push_back(0xFE);
        out.push_back(0x00);
    }
    for (char16_t u : units) append_unit(out, u);
    return out;
}

Bytes encode_jet3_text(std::string_view utf8, std::uint16_t code_page) {
    const std::u16string units = utf8_to_utf16(utf8);
    Bytes out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        std::uint8_t b = static_cast<std::uint8_t>(u);
        // Outside cp1252 only ASCII is certain to mean the same byte.
        const bool ok = is_cp1252(code_page) ? unit_to_cp1252(u, b) : u < 0x80;
        if (!ok) {
            const std::size_t n = (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
            throw Error(errc::TypeMismatch, "The character '" + utf16_to_utf8(units.substr(i, n)) +
                                                "' cannot be stored in code page " +
                                                std::to_string(code_page ? code_page : 1252) + ".");
        }
        out.push_back(b);
    }
    return out;
}

}  // namespace jet
