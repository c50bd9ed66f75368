/*
 * Resolves a slot number on an already loaded page to its row bytes, testing page type, row count
 * and deleted flag before the row offset is used.
 */
#include "format/row_page.h"

namespace jet {

ByteSpan row_at(ByteSpan page, Format format, std::uint8_t row, const char* what) {
    RowPage p{page, format};
    if (p.type() != kPageTypeData) throw_corrupt(std::string(what) + " points at a page that is not a row page");
    if (row >= p.row_count()) throw_corrupt(std::string(what) + " points at a missing row");
    if (p.slot_flags(row) & slotflag::Deleted) throw_corrupt(std::string(what) + " points at a deleted row");
    return p.row_bytes(row);
}

}  // namespace jet
