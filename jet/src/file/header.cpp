#include "file/header.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/text_util.h"

namespace jet {
namespace {

constexpr std::size_t kNameOffset = 0x04;
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::string_view kJetName("Standard Jet DB\0", 16);
constexpr std::string_view kAceName("Standard ACE DB\0", 16);
constexpr std::string_view kMsisamName("MSISAM Database", 15);

constexpr std::array<std::uint8_t, 4> kHeaderKey{0xC7, 0xDA, 0x39, 0x6B};

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

bool name_is(ByteSpan raw, std::string_view name) {
    if (raw.size() < kNameOffset + name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (raw[kNameOffset + i] != static_cast<std::uint8_t>(name[i])) return false;
    return true;
}

[[noreturn]] void unrecognized(const std::string& what) {
    throw Error(errc::UnrecognizedFormat, what + "; only Jet 3 and Jet 4 databases (Access 97 to 2003) can be opened.");
}

// Code page 1252 bytes 0x80..0x9F; 0 = unassigned.
constexpr std::array<char16_t, 32> kCp1252High{0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string decode_jet3_password(ByteSpan bytes, std::uint16_t code_page) {
    std::u16string u;
    for (std::uint8_t b : bytes) {
        if (b == 0) break;
        if (b < 0x80) {
            u.push_back(b);
        } else if (code_page == 1252) {
            char16_t c = b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
            u.push_back(c ? c : char16_t(0xFFFD));
        } else {
            u.push_back(0xFFFD);  // other code pages are not decoded here
        }
    }
    return utf16_to_utf8(u);
}

}  // namespace

void rc4_xor(ByteSpan key, MutByteSpan data) {
    if (key.empty()) throw Error(errc::InvalidArgument, "RC4 needs a key of at least one byte");
    std::array<std::uint8_t, 256> s;
    for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    unsigned i = 0;
    j = 0;
    for (auto& b : data) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        b ^= s[(s[i] + s[j]) & 0xFF];
    }
}

std::size_t header_mask_length(Format format) { return format == Format::Jet3 ? 126 : 128; }

void apply_header_mask(MutByteSpan page0, Format format) {
    std::size_t n = header_mask_length(format);
    need(page0, header_mask_offset, n);
    rc4_xor(kHeaderKey, page0.subspan(header_mask_offset, n));
}

void crypt_page(std::uint32_t encoding_key, std::uint32_t number, MutByteSpan page) {
    if (encoding_key == 0 || number == 0) return;
    std::uint32_t k = encoding_key ^ number;
    std::array<std::uint8_t, 4> key{std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16),
                                    std::uint8_t(k >> 24)};
    rc4_xor(key, page);
}

HeaderInfo parse_header(ByteSpan raw, std::uint64_t file_size) {
    if (file_size == 0) throw_corrupt("the file is empty");
    if (name_is(raw, kAceName)) unrecognized("This is an ACE database (Access 2007 or later, \"Standard ACE DB\")");
    if (name_is(raw, kMsisamName)) unrecognized("This is an MSISAM database, not a Jet database");
    if (raw.size() <= kVersionOffset)
        throw_corrupt("the file is too short to be a Jet database (" + std::to_string(file_size) + " bytes)");
    if (raw[0] != 0x00 || !name_is(raw, kJetName))
        throw_corrupt("this is not a Jet database (no \"Standard Jet DB\" signature on page 0)");

    HeaderInfo h;
    std::uint8_t version = raw[kVersionOffset];
    if (version == 0x00) {
        h.format = Format::Jet3;
        h.page_size = 2048;
    } else if (version == 0x01) {
        h.format = Format::Jet4;
        h.page_size = 4096;
    } else if (version == 0x02 || version == 0x03 || version == 0x05 || version == 0x06) {
        unrecognized("This is an ACE database (Access 2007 or later, version byte " + hex2(version) + ")");
    } else {
        unrecognized("The database has an unknown format version byte " + hex2(version));
    }

    if (file_size < h.page_size)
        throw_corrupt("the file is shorter than one page (" + std::to_string(file_size) + " bytes, a page is " +
                      std::to_string(h.page_size) + ")");
    if (file_size % h.page_size != 0)
        throw_corrupt("the file is truncated: its size (" + std::to_string(file_size) +
                      " bytes) is not a whole number of " + std::to_string(h.page_size) + "-byte pages");
    if (raw.size() < h.page_size) throw_corrupt("page 0 is incomplete");

    Bytes page(raw.begin(), raw.begin() + h.page_size);
    apply_header_mask(page, h.format);
    ByteSpan p(page);

    h.code_page = u16le(p, 0x3C);
    h.encoding_key = u32le(p, 0x3E);
    if (h.format == Format::Jet3) {
        h.sort_order = u16le(p, 0x3A);
        h.password = decode_jet3_password(p.subspan(0x42, 20), h.code_page);
    } else {
        h.sort_order = u16le(p, 0x6E);
        h.sort_version = u8(p, 0x71);
        h.creation_date = f64le(p, 0x72);
        double whole = std::trunc(h.creation_date);
        if (!std::isfinite(whole) || whole < -2147483648.0 || whole > 2147483647.0)
            throw_corrupt("the creation date in the header is not a valid date");
        auto m = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
        std::u16string pw;
        for (std::size_t i = 0; i < 20; ++i) {
            std::uint16_t mask = (i % 2 == 0) ? std::uint16_t(m) : std::uint16_t(m >> 16);
            auto c = static_cast<char16_t>(u16le(p, 0x42 + 2 * i) ^ mask);
            if (c == 0) break;
            pw.push_back(c);
        }
        h.password = utf16_to_utf8(pw);
    }
    return h;
}

}  // namespace jet
