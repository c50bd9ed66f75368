#include "format/row_page.h"

namespace jet {

std::size_t row_page_header_size(Format format) { return format == Format::Jet4 ? 14 : 10; }
std::size_t row_page_count_offset(Format format) { return format == Format::Jet4 ? 12 : 8; }

std::uint16_t RowPage::row_count() const {
    std::uint16_t n = u16le(bytes, row_page_count_offset(format));
    need(bytes, row_page_header_size(format), std::size_t(n) * 2);
    return n;
}

std::uint16_t RowPage::slot_entry(unsigned row) const {
    if (row >= row_count()) throw_corrupt("row number beyond the page's row table");
    return u16le(bytes, row_page_header_size(format) + 2 * std::size_t(row));
}

ByteSpan RowPage::row_bytes(unsigned row) const {
    // The row table is checked once here (slot_entry would check it per entry).
    const std::size_t count = row_count(), header = row_page_header_size(format);
    if (row >= count) throw_corrupt("row number beyond the page's row table");
    const auto entry = [&](unsigned r) -> std::size_t {
        return u16le(bytes, header + 2 * std::size_t(r)) & slotflag::OffsetMask;
    };
    std::size_t start = entry(row);
    std::size_t end = row == 0 ? bytes.size() : entry(row - 1);
    std::size_t table_end = header + 2 * count;
    if (end > bytes.size() || start > end || (start < table_end && start != end))
        throw_corrupt("row offsets out of order on a row page");
    return bytes.subspan(start, end - start);
}

ByteSpan row_at(ByteSpan page, Format format, std::uint8_t row, const char* what) {
    RowPage p{page, format};
    if (p.type() != kPageTypeData) throw_corrupt(std::string(what) + " points at a page that is not a row page");
    if (row >= p.row_count()) throw_corrupt(std::string(what) + " points at a missing row");
    if (p.slot_flags(row) & slotflag::Deleted) throw_corrupt(std::string(what) + " points at a deleted row");
    return p.row_bytes(row);
}

}  // namespace jet
