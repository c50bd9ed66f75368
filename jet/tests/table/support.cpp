#include "support.h"

#include "core/bytes.h"
#include "file/header.h"

#include <cmath>
#include <cstdlib>

namespace tabletest {

std::string normalize_decimal(std::string s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.erase(0, 1);
    }
    if (auto dot = s.find('.'); dot != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    std::size_t nz = 0;
    while (nz + 1 < s.size() && s[nz] == '0' && s[nz + 1] != '.') ++nz;
    s.erase(0, nz);
    if (s.empty() || s == "0") return "0";
    return neg ? "-" + s : s;
}

static std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> sidecar_text(const jet::Value& v) {
    return std::visit(
        [](const auto& x) -> std::optional<std::string> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return std::nullopt;
            else if constexpr (std::is_same_v<T, bool>) return std::string(x ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, float>) return jet::format_single(x);
            else if constexpr (std::is_same_v<T, double>) return jet::format_double(x);
            else if constexpr (std::is_same_v<T, jet::Currency>) return normalize_decimal(jet::format_currency(x));
            else if constexpr (std::is_same_v<T, jet::DateTime>) return jet::format_datetime(x);
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, jet::Bytes>) return jet::to_hex(x);
            else if constexpr (std::is_same_v<T, jet::Guid>) return lower(jet::format_guid(x));
            else if constexpr (std::is_same_v<T, jet::Decimal>) return normalize_decimal(jet::format_decimal(x));
            else return jet::to_hex(x.bytes);
        },
        v.storage());
}

std::string canonical_sidecar_text(const std::string& text, const std::string& type) {
    if (type == "LONG" || type == "INT" || type == "BYTE")
        return std::to_string(std::strtoll(text.c_str(), nullptr, 10));
    if (type == "FLOAT") return jet::format_single(std::strtof(text.c_str(), nullptr));
    if (type == "DOUBLE") return jet::format_double(std::strtod(text.c_str(), nullptr));
    if (type == "MONEY" || type == "NUMERIC") return normalize_decimal(text);
    if (type == "BINARY" || type == "OLE" || type == "GUID") return lower(text);
    return text;
}

// Writes a password into a copy's header as Access stores it (masked with the
// creation date in Jet 4, plain in Jet 3, both under the header mask).
fs::path with_password(const fs::path& src, const std::string& name, const std::string& password) {
    fs::path dst = scratch_copy(src, name);
    std::string b = read_file(dst);
    bool jet4 = b.at(0x14) == 1;
    std::size_t n = jet4 ? 128 : 126;
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    jet::Bytes region(b.begin() + 0x18, b.begin() + 0x18 + long(n));
    jet::rc4_xor(jet::ByteSpan(key, 4), region);
    auto at = [&](std::size_t off) -> std::uint8_t& { return region[off - 0x18]; };
    if (jet4) {
        double created = jet::f64le(region, 0x72 - 0x18);
        std::int32_t whole = std::int32_t(std::trunc(created));
        std::uint8_t mask[4];
        for (int i = 0; i < 4; ++i) mask[i] = std::uint8_t(std::uint32_t(whole) >> (8 * i));
        for (std::size_t i = 0; i < 40; ++i) {
            std::uint8_t v = 0;
            if (i / 2 < password.size()) v = i % 2 ? 0 : std::uint8_t(password[i / 2]);
            at(0x42 + i) = v ^ mask[i % 4];
        }
    } else {
        for (std::size_t i = 0; i < 20; ++i) at(0x42 + i) = i < password.size() ? std::uint8_t(password[i]) : 0;
    }
    jet::rc4_xor(jet::ByteSpan(key, 4), region);
    std::copy(region.begin(), region.end(), b.begin() + 0x18);
    std::ofstream(dst, std::ios::binary | std::ios::trunc) << b;
    return dst;
}

}  // namespace tabletest
