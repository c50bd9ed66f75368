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

std::size_t row_page_header_size(Format format);   // 10 / 14: first row-offset entry
std::size_t row_page_count_offset(Format format);  // 8 / 12

struct RowPage {
    ByteSpan bytes;
    Format format = Format::Jet4;

    std::uint8_t type() const { return u8(bytes, 0); }
    std::uint16_t free_space() const { return u16le(bytes, 2); }
    std::uint32_t owner() const { return u32le(bytes, 4); }
    std::uint16_t row_count() const;          // Error(Corrupt) when the table would not fit
    std::uint16_t slot_entry(unsigned row) const;  // raw u16 of the row-offset table
    std::uint16_t slot_flags(unsigned row) const { return slot_entry(row) & 0xC000; }
    // The slot's bytes by the packing rule (slot i ends where slot i-1 starts).
    // Error(Corrupt) for offsets outside the page or out of order.
    ByteSpan row_bytes(unsigned row) const;
};

// A row of a usage-map page or an LVAL page by pointer, checked: the page must be a
// row page, the slot must exist and be live. what names the structure for messages.
ByteSpan row_at(ByteSpan page, Format format, std::uint8_t row, const char* what);

}  // namespace jet
