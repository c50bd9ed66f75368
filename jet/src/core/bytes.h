/*
 * Converts fixed-width integers, floats, single bits and row pointers to and from bytes at an
 * offset in a span. Values are assembled by shifts, so the result is the same on hosts of either
 * byte order. Span access first goes through need, directly or by way of a narrower accessor, and
 * a range that does not fit ends in throw_corrupt. Signed integers and floats reuse the unsigned
 * accessor of their width. The append functions grow a Bytes buffer instead and so have no range
 * to check.
 */
#pragma once
// Bounds-checked little/big-endian access to byte spans. Every read of file
// bytes goes through these, so damaged input raises Error(Corrupt), never UB.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "jet/error.h"
#include "jet/value.h"

namespace jet {

using ByteSpan = std::span<const std::uint8_t>;
using MutByteSpan = std::span<std::uint8_t>;

[[noreturn]] inline void throw_corrupt(const std::string& what) {
    throw Error(errc::Corrupt, "The database file is damaged: " + what);
}

// Subtracts instead of testing off + n, which could wrap for a huge offset. The first test guards
// the subtraction: with size 10, off 8 and n 4, 4 > 10 - 8 throws, while off 10 with n 0 passes.
inline void need(ByteSpan s, std::size_t off, std::size_t n) {
    if (off > s.size() || n > s.size() - off) throw_corrupt("read past the end of a structure");
}
inline void need(MutByteSpan s, std::size_t off, std::size_t n) { need(ByteSpan(s), off, n); }

inline std::uint8_t u8(ByteSpan s, std::size_t off) {
    need(s, off, 1);
    return s[off];
}
inline std::uint16_t u16le(ByteSpan s, std::size_t off) {
    need(s, off, 2);
    return static_cast<std::uint16_t>(s[off] | (s[off + 1] << 8));
}
inline std::uint32_t u24le(ByteSpan s, std::size_t off) {
    need(s, off, 3);
    return std::uint32_t(s[off]) | (std::uint32_t(s[off + 1]) << 8) | (std::uint32_t(s[off + 2]) << 16);
}
inline std::uint32_t u32le(ByteSpan s, std::size_t off) {
    need(s, off, 4);
    return std::uint32_t(s[off]) | (std::uint32_t(s[off + 1]) << 8) | (std::uint32_t(s[off + 2]) << 16) |
           (std::uint32_t(s[off + 3]) << 24);
}
inline std::uint64_t u64le(ByteSpan s, std::size_t off) {
    return std::uint64_t(u32le(s, off)) | (std::uint64_t(u32le(s, off + 4)) << 32);
}
// The casts keep the bit pattern, so bytes FF FF read as -1.
inline std::int16_t i16le(ByteSpan s, std::size_t off) { return static_cast<std::int16_t>(u16le(s, off)); }
inline std::int32_t i32le(ByteSpan s, std::size_t off) { return static_cast<std::int32_t>(u32le(s, off)); }
inline std::int64_t i64le(ByteSpan s, std::size_t off) { return static_cast<std::int64_t>(u64le(s, off)); }
inline float f32le(ByteSpan s, std::size_t off) {
    std::uint32_t b = u32le(s, off);
    float f;
    // memcpy carries the bits across; reading b through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &b, 4);
    return f;
}
inline double f64le(ByteSpan s, std::size_t off) {
    std::uint64_t b = u64le(s, off);
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
inline std::uint32_t u24be(ByteSpan s, std::size_t off) {
    need(s, off, 3);
    return (std::uint32_t(s[off]) << 16) | (std::uint32_t(s[off + 1]) << 8) | std::uint32_t(s[off + 2]);
}
inline std::uint32_t u32be(ByteSpan s, std::size_t off) {
    need(s, off, 4);
    return (std::uint32_t(s[off]) << 24) | (std::uint32_t(s[off + 1]) << 16) | (std::uint32_t(s[off + 2]) << 8) |
           std::uint32_t(s[off + 3]);
}

inline void put_u8(MutByteSpan s, std::size_t off, std::uint8_t v) {
    need(s, off, 1);
    s[off] = v;
}
inline void put_u16le(MutByteSpan s, std::size_t off, std::uint16_t v) {
    need(s, off, 2);
    s[off] = std::uint8_t(v);
    s[off + 1] = std::uint8_t(v >> 8);
}
// Bits 24 to 31 of v are not stored, so only values below 0x1000000 read back unchanged.
inline void put_u24le(MutByteSpan s, std::size_t off, std::uint32_t v) {
    need(s, off, 3);
    s[off] = std::uint8_t(v);
    s[off + 1] = std::uint8_t(v >> 8);
    s[off + 2] = std::uint8_t(v >> 16);
}
inline void put_u32le(MutByteSpan s, std::size_t off, std::uint32_t v) {
    need(s, off, 4);
    for (int i = 0; i < 4; ++i) s[off + i] = std::uint8_t(v >> (8 * i));
}
inline void put_u64le(MutByteSpan s, std::size_t off, std::uint64_t v) {
    put_u32le(s, off, std::uint32_t(v));
    put_u32le(s, off + 4, std::uint32_t(v >> 32));
}
inline void put_f64le(MutByteSpan s, std::size_t off, double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    put_u64le(s, off, b);
}
inline void put_f32le(MutByteSpan s, std::size_t off, float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    put_u32le(s, off, b);
}
inline void put_u24be(MutByteSpan s, std::size_t off, std::uint32_t v) {
    need(s, off, 3);
    s[off] = std::uint8_t(v >> 16);
    s[off + 1] = std::uint8_t(v >> 8);
    s[off + 2] = std::uint8_t(v);
}
inline void put_u32be(MutByteSpan s, std::size_t off, std::uint32_t v) {
    need(s, off, 4);
    // The shifts run 24, 16, 8, 0, so 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) s[off + i] = std::uint8_t(v >> (8 * (3 - i)));
}

// Bit k of a bit array, bit 0 the low bit of the first byte: null masks,
// usage-map bitmaps.
inline bool get_bit(ByteSpan s, std::size_t k) {
    // Bit 10 lies in byte 1 under mask 0x04.
    need(s, k / 8, 1);
    return (s[k / 8] >> (k % 8)) & 1;
}
inline void put_bit(MutByteSpan s, std::size_t k, bool v) {
    need(s, k / 8, 1);
    // Only the masked bit changes; the other seven in the byte keep their values.
    const auto m = std::uint8_t(1u << (k % 8));
    if (v) s[k / 8] |= m;
    else s[k / 8] &= std::uint8_t(~m);
}

// Appending writers for building new structures.
inline void append_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
inline void append_u16le(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void append_u32le(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void append(Bytes& b, ByteSpan s) { b.insert(b.end(), s.begin(), s.end()); }

// Row pointer as usage maps, overflow rows and long values store it: row byte, then u24 page.
struct RowPointer {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    bool operator==(const RowPointer&) const = default;
    // Members compare in declaration order, page before row, so row 9 of page 1 sorts before row 0
    // of page 2.
    auto operator<=>(const RowPointer&) const = default;
};
// Takes four bytes: 05 34 12 00 gives row 5 on page 0x1234.
inline RowPointer row_pointer_le(ByteSpan s, std::size_t off) { return {u24le(s, off + 1), u8(s, off)}; }
inline void put_row_pointer_le(MutByteSpan s, std::size_t off, RowPointer p) {
    put_u8(s, off, p.row);
    put_u24le(s, off + 1, p.page);
}
// Gives the number u32le would read from the stored form: row 5 of page 0x1234 becomes 0x00123405.
// The page must fit in 24 bits, or the shift loses its top bits.
inline std::uint32_t row_pointer_u32(RowPointer p) { return (p.page << 8) | p.row; }

}  // namespace jet
