#pragma once
// Row pages (type 0x01): header fields and the row-offset table. Shared by
// table data pages, LVAL pages and usage-map pages.

#include <cstdint>

#include "core/bytes.h"
#include "jet/options.h"

namespace jet {

namespace slotflag {
inline constexpr std::uint16_t OffsetMask = 0x1FFF;
inline constexpr std::uint16_t Pointer = 0x4000;  // overflow header: first 4 bytes point at the row
inline constexpr std::uint16_t Deleted = 0x8000;  // with Pointer: deleted; alone: overflow target
}  // namespace slotflag

inline constexpr std::uint8_t kPageTypeData = 0x01;
inline constexpr std::uint8_t kPageTypeTdef = 0x02;
inline constexpr std::uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read as u32 little endian

inline std::size_t row_page_header_size(Format format) {
    return format == Format::Jet4 ? 14 : 10;
}  // first row-offset entry
inline std::size_t row_page_count_offset(Format format) { return format == Format::Jet4 ? 12 : 8; }

struct RowPage {
    ByteSpan bytes;
    Format format = Format::Jet4;

    std::uint8_t type() const { return u8(bytes, 0); }
    std::uint16_t free_space() const { return u16le(bytes, 2); }
    std::uint32_t owner() const { return u32le(bytes, 4); }
    // Error(Corrupt) when the table would not fit. Inline: scans call these per row.
    std::uint16_t row_count() const {
        const std::uint16_t n = u16le(bytes, row_page_count_offset(format));
        need(bytes, row_page_header_size(format), std::size_t(n) * 2);
        return n;
    }
    std::uint16_t slot_entry(unsigned row) const {  // raw u16 of the row-offset table
        if (row >= row_count()) throw_corrupt("row number beyond the page's row table");
        return u16le(bytes, row_page_header_size(format) + 2 * std::size_t(row));
    }
    std::uint16_t slot_flags(unsigned row) const { return slot_entry(row) & 0xC000; }
    // The slot's bytes by the packing rule (slot i ends where slot i-1 starts).
    // Error(Corrupt) for offsets outside the page or out of order.
    ByteSpan row_bytes(unsigned row) const { return row_bytes(row, row_count()); }
    // The same with row_count() already read (a scan reads it once a page).
    ByteSpan row_bytes(unsigned row, std::size_t count) const {
        const std::size_t header = row_page_header_size(format);
        if (row >= count) throw_corrupt("row number beyond the page's row table");
        const auto entry = [&](unsigned r) -> std::size_t {
            return (bytes[header + 2 * std::size_t(r)] | (bytes[header + 2 * std::size_t(r) + 1] << 8)) &
                   slotflag::OffsetMask;
        };
        std::size_t start = entry(row);
        std::size_t end = row == 0 ? bytes.size() : entry(row - 1);
        std::size_t table_end = header + 2 * count;
        if (end > bytes.size() || start > end || (start < table_end && start != end))
            throw_corrupt("row offsets out of order on a row page");
        return bytes.subspan(start, end - start);
    }
    // The raw entry of a slot below a count already read.
    std::uint16_t slot_entry(unsigned row, std::size_t count) const {
        if (row >= count) throw_corrupt("row number beyond the page's row table");
        const std::size_t at = row_page_header_size(format) + 2 * std::size_t(row);
        return std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
    }
};

// A row of a usage-map page or an LVAL page by pointer, checked: the page must be a
// row page, the slot must exist and be live. what names the structure for messages.
ByteSpan row_at(ByteSpan page, Format format, std::uint8_t row, const char* what);

}  // namespace jet
