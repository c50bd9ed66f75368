#pragma once
// Changing row pages (type 0x01: table data, LVAL and usage-map pages) while
// keeping the packing rule (slot i occupies [offset(i), offset(i-1)) with no
// gaps) and the free-space field exact:
//   free = offset(n-1) - (header + 2n), or page_size - header when n = 0.
// Row numbers never change: they are what indexes and pointers store.

#include <cstdint>
#include <optional>

#include "core/bytes.h"
#include "jet/options.h"

namespace jet {

inline constexpr unsigned kMaxRowsPerPage = 255;  // row numbers fit in one byte

// A fresh row page image: type 0x01, free space, owner (TDEF page, kLvalOwner,
// or 0 for a usage-map page), no rows.
Bytes new_row_page(Format format, std::uint32_t page_size, std::uint32_t owner);

// The free-space value the packing rule gives for the page's row table.
// Error(Corrupt) when the row table is out of order.
std::uint16_t row_page_computed_free(ByteSpan page, Format format);

// Whether a row of len bytes can be appended (room for it and its slot entry,
// and fewer than 255 slots).
bool row_page_can_append(ByteSpan page, Format format, std::size_t len);

// Appends a row with the given slot flags; its slot number, or nullopt when
// it does not fit (nothing changed then).
std::optional<std::uint8_t> row_page_append(MutByteSpan page, Format format, ByteSpan row, std::uint16_t flags = 0);

// Replaces slot's bytes by row, moving the rows below it so that the packing
// rule holds; slot flags are kept. false (nothing changed) when the page lacks
// the room to grow.
bool row_page_replace(MutByteSpan page, Format format, unsigned slot, ByteSpan row);

// Overwrites slot's flag bits (0, 0x4000, 0x8000 or 0xC000).
void row_page_set_flags(MutByteSpan page, Format format, unsigned slot, std::uint16_t flags);

// Marks the slot deleted (0xC000) and shrinks it to length 0, as Access does.
void row_page_delete(MutByteSpan page, Format format, unsigned slot);

// Live rows on the page (slots without the deleted flag pair 0xC000).
unsigned row_page_live_rows(ByteSpan page, Format format);

}  // namespace jet
