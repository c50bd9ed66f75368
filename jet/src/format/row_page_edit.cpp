/*
 * Creates row pages and edits them in place. Row bytes fill the page from its end downwards while
 * the slot table grows up from the header, and the gap between the two is the free space. The
 * edits that change row bytes decode the header into a Layout, check the offsets, move the bytes,
 * rewrite the affected slot entries and recompute the free-space field last, because it is derived
 * from the new entries. A deleted row keeps its slot, so the numbers of later rows stay valid.
 */
#include "format/row_page_edit.h"

#include <algorithm>
#include <cstring>

#include "format/row_page.h"

namespace jet {

namespace {

struct Layout {
    std::size_t header, count_at;
    std::uint16_t n;
};

Layout layout(ByteSpan page, Format format) {
    Layout l{row_page_header_size(format), row_page_count_offset(format), 0};
    if (u8(page, 0) != kPageTypeData) throw_corrupt("a row page to change has the wrong page type");
    l.n = u16le(page, l.count_at);
    if (l.n > kMaxRowsPerPage) throw_corrupt("a row page has more than 255 rows");
    need(page, l.header, std::size_t(l.n) * 2);
    return l;
}

std::uint16_t entry(ByteSpan page, const Layout& l, unsigned i) { return u16le(page, l.header + 2 * std::size_t(i)); }
std::size_t offset_of(ByteSpan page, const Layout& l, unsigned i) { return entry(page, l, i) & slotflag::OffsetMask; }
// Where slot i's bytes end (the packing rule).
std::size_t end_of(ByteSpan page, const Layout& l, unsigned i) {
    return i == 0 ? page.size() : offset_of(page, l, i - 1);
}
// The lowest row byte on the page (the page end when it has no rows).
std::size_t low_water(ByteSpan page, const Layout& l) { return l.n == 0 ? page.size() : offset_of(page, l, l.n - 1); }

// Equal neighbouring offsets are legal and mean an empty row. After this passes, the lowest row
// byte lies at or above the end of the slot table, so low_water minus table_end cannot wrap below
// zero.
void check_packing(ByteSpan page, const Layout& l) {
    std::size_t prev = page.size();
    const std::size_t table_end = l.header + 2 * std::size_t(l.n);
    for (unsigned i = 0; i < l.n; ++i) {
        const std::size_t off = offset_of(page, l, i);
        if (off > prev || (off < table_end && off != prev)) throw_corrupt("row offsets out of order on a row page");
        prev = off;
    }
}

void write_free(MutByteSpan page, const Layout& l) {
    const std::size_t table_end = l.header + 2 * std::size_t(l.n);
    put_u16le(page, 2, std::uint16_t(low_water(page, l) - table_end));
}

}  // namespace

Bytes new_row_page(Format format, std::uint32_t page_size, std::uint32_t owner) {
    Bytes p(page_size, 0);
    p[0] = kPageTypeData;
    p[1] = 0x01;
    put_u16le(p, 2, std::uint16_t(page_size - row_page_header_size(format)));
    put_u32le(p, 4, owner);
    return p;  // Jet 4's unknown word at 8 and the row count stay 0
}

std::uint16_t row_page_computed_free(ByteSpan page, Format format) {
    const Layout l = layout(page, format);
    check_packing(page, l);
    const std::size_t table_end = l.header + 2 * std::size_t(l.n);
    return std::uint16_t(low_water(page, l) - table_end);
}

bool row_page_can_append(ByteSpan page, Format format, std::size_t len) {
    const Layout l = layout(page, format);
    if (l.n >= kMaxRowsPerPage) return false;
    const std::size_t table_end = l.header + 2 * std::size_t(l.n);
    const std::size_t low = low_water(page, l);
    // The extra 2 bytes pay for the new slot entry. The offsets have not been checked here, so low
    // is compared with table_end before the unsigned subtraction.
    return low >= table_end && low - table_end >= len + 2;
}

std::optional<std::uint8_t> row_page_append(MutByteSpan page, Format format, ByteSpan row, std::uint16_t flags) {
    if (!row_page_can_append(page, format, row.size())) return std::nullopt;
    Layout l = layout(page, format);
    check_packing(page, l);
    // On an empty 4096-byte Jet 4 page a 100-byte row goes to 3996; with its entry at 14 the table
    // ends at 16, leaving 3980 bytes free.
    const std::size_t at = low_water(page, l) - row.size();
    std::copy(row.begin(), row.end(), page.begin() + std::ptrdiff_t(at));
    const unsigned slot = l.n;
    put_u16le(page, l.header + 2 * std::size_t(slot), std::uint16_t(at | (flags & 0xC000)));
    ++l.n;
    put_u16le(page, l.count_at, l.n);
    write_free(page, l);
    return std::uint8_t(slot);
}

// Shrinking slot 1 from 100 to 60 bytes with offsets 4000, 3900, 3850 gives delta 40: the 50 bytes
// of slot 2 move up to 3890, the new row starts at 3940 and slot 0 is untouched.
bool row_page_replace(MutByteSpan page, Format format, unsigned slot, ByteSpan row) {
    const Layout l = layout(page, format);
    if (slot >= l.n) throw Error(errc::InvalidArgument, "Row " + std::to_string(slot) + " is not on the page.");
    check_packing(page, l);
    const std::size_t start = offset_of(page, l, slot), end = end_of(page, l, slot);
    const std::size_t old_len = end - start, new_len = row.size();
    const std::size_t table_end = l.header + 2 * std::size_t(l.n);
    const std::size_t low = low_water(page, l);
    if (new_len > old_len && new_len - old_len > low - table_end) return false;

    // Rows below the slot (slots slot+1 .. n-1) occupy [low, start); they shift by old_len - new_len.
    const std::ptrdiff_t delta = std::ptrdiff_t(old_len) - std::ptrdiff_t(new_len);
    const std::size_t below = start - low;
    const std::size_t new_low = std::size_t(std::ptrdiff_t(low) + delta);
    // The lower rows move first, because a growing row is then written over part of their old
    // place. row must not view this page's bytes, which this move may overwrite.
    std::memmove(page.data() + new_low, page.data() + low, below);
    std::copy(row.begin(), row.end(), page.begin() + std::ptrdiff_t(end - new_len));
    if (delta > 0) std::fill(page.begin() + std::ptrdiff_t(low), page.begin() + std::ptrdiff_t(new_low), 0);
    for (unsigned i = slot; i < l.n; ++i) {
        const std::uint16_t e = entry(page, l, i);
        const std::size_t off = std::size_t(std::ptrdiff_t(e & slotflag::OffsetMask) + delta);
        put_u16le(page, l.header + 2 * std::size_t(i), std::uint16_t((e & 0xC000) | off));
    }
    write_free(page, l);
    return true;
}

void row_page_set_flags(MutByteSpan page, Format format, unsigned slot, std::uint16_t flags) {
    const Layout l = layout(page, format);
    if (slot >= l.n) throw Error(errc::InvalidArgument, "Row " + std::to_string(slot) + " is not on the page.");
    const std::uint16_t e = entry(page, l, slot);
    put_u16le(page, l.header + 2 * std::size_t(slot), std::uint16_t((e & slotflag::OffsetMask) | (flags & 0xC000)));
}

// Empties the slot first, which keeps its old flags, then sets the deleted pair. An empty row
// needs no room, so the replacement cannot be refused.
void row_page_delete(MutByteSpan page, Format format, unsigned slot) {
    if (!row_page_replace(page, format, slot, ByteSpan{})) throw_corrupt("a row page could not be compacted");
    row_page_set_flags(page, format, slot, slotflag::Pointer | slotflag::Deleted);
}

// An overflow header (0x4000) and an overflow target (0x8000 alone) each count as live here.
unsigned row_page_live_rows(ByteSpan page, Format format) {
    const Layout l = layout(page, format);
    unsigned live = 0;
    for (unsigned i = 0; i < l.n; ++i)
        if ((entry(page, l, i) & 0xC000) != 0xC000) ++live;
    return live;
}

}  // namespace jet
