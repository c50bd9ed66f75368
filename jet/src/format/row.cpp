#include "format/row.h"

#include <algorithm>

#include "format/row_page.h"

namespace jet {

std::size_t RowView::first_variable_number(const TableDef& def) {
    std::size_t first = SIZE_MAX;
    for (const ColumnDef& c : def.columns)
        if (!c.fixed()) first = std::min<std::size_t>(first, c.number);
    return first;
}

std::size_t row_fixed_start(Format format) { return format == Format::Jet4 ? 2 : 1; }

std::size_t null_mask_size(std::size_t ncols) { return (ncols + 7) / 8; }

void set_row_present(MutByteSpan row, std::uint16_t ncols, std::uint16_t n, bool present) {
    if (n >= ncols)
        throw Error(errc::InvalidArgument, "Column " + std::to_string(n) + " is beyond the row's column count.");
    put_bit(row.subspan(row.size() - null_mask_size(ncols)), n, present);
}

void put_fixed_column(MutByteSpan row, Format format, const ColumnDef& c, ByteSpan bytes) {
    const std::size_t at = row_fixed_start(format) + c.fixed_offset;
    need(row, at, bytes.size());
    std::copy(bytes.begin(), bytes.end(), row.begin() + std::ptrdiff_t(at));
}

RowView::RowView(ByteSpan row, const TableDef& def, std::size_t first_variable) : row_(row), format_(def.format) {
    const bool jet4 = format_ == Format::Jet4;
    const std::size_t base = row_fixed_start(format_);
    if (row.size() < base) throw_corrupt("a row is shorter than its column count");
    ncols_ = jet4 ? u16le(row, 0) : u8(row, 0);
    if (ncols_ > def.max_cols) throw_corrupt("a row has more columns than its table");
    const std::size_t m = null_mask_size(ncols_);
    if (row.size() < base + m) throw_corrupt("a row is too short for its null mask");
    mask_offset_ = row.size() - m;
    base_ = base;
    fixed_end_ = mask_offset_;
    // The row can carry values of variable columns only if one existed
    // (number < ncols) when it was written; rows written while the table had
    // none have no variable part.
    if (first_variable >= ncols_) return;

    // The offset table is read from the end of the row: padding may sit before EOD.
    const std::size_t len = row.size();
    std::size_t nvar = 0, first_entry = 0;  // first_entry: position of off[0]
    std::size_t jumps = 0;
    if (jet4) {
        if (mask_offset_ < base + 2) throw_corrupt("a row is too short for its variable-column count");
        nvar = u16le(row, mask_offset_ - 2);
        if (mask_offset_ < base + 2 + 2 * (nvar + 1)) throw_corrupt("a row is too short for its variable-column table");
        first_entry = mask_offset_ - 4;
    } else {
        if (mask_offset_ < base + 1) throw_corrupt("a row is too short for its variable-column count");
        nvar = u8(row, mask_offset_ - 1);
        jumps = (len - 1) / 256;
        if (mask_offset_ < base + 1 + jumps + (nvar + 1))
            throw_corrupt("a row is too short for its variable-column table");
        first_entry = mask_offset_ - 2 - jumps;
        // An offset table that lies below the last boundary cannot point past it:
        // the last jump byte is then a filler whatever it holds.
        const std::size_t eod_pos = first_entry - nvar;
        if (jumps > 0 && eod_pos < 256 * jumps) --jumps;
    }
    if (nvar > def.var_slots) throw_corrupt("a row has more variable columns than its table");
    const std::size_t table_start = jet4 ? first_entry - 2 * nvar : first_entry - nvar;  // position of EOD

    offsets_ = nvar + 1;
    if (offsets_ > inline_offsets_.size()) more_offsets_.resize(offsets_);
    std::uint16_t* offs = offsets_ <= inline_offsets_.size() ? inline_offsets_.data() : more_offsets_.data();
    // Ascending, from base up to EOD: each no lower than the one before.
    std::size_t prev = base;
    const auto keep = [&](std::size_t i, std::size_t off) {
        if (off < prev || off > table_start) throw_corrupt("a row's variable-column offsets are out of order");
        offs[i] = std::uint16_t(off);
        prev = off;
    };
    if (jet4) {
        for (std::size_t i = 0; i <= nvar; ++i) {
            const std::size_t at = first_entry - 2 * i;  // inside the row: checked above
            keep(i, std::size_t(row[at]) | (std::size_t(row[at + 1]) << 8));
        }
    } else {
        std::size_t used = 0;
        for (std::size_t i = 0; i <= nvar; ++i) {
            while (used < jumps && u8(row, mask_offset_ - 2 - used) == i) ++used;
            keep(i, u8(row, first_entry - i) + 256 * used);
        }
    }
    has_var_ = true;
    fixed_end_ = offs[0];
}

std::size_t max_row_size(Format format) {
    // The writer limits whose rows Access is known to accept; a fresh page
    // holds a little more (4080 / 2036 bytes), Access documents about 4000 / 2000.
    return format == Format::Jet4 ? 4060 : 2012;
}

Bytes build_row(const TableDef& def, const std::vector<ColumnData>& data, std::size_t min_length) {
    if (data.size() != def.columns.size()) throw Error(errc::InvalidArgument, "A row needs one value per column.");
    const bool jet4 = def.format == Format::Jet4;
    const std::size_t base = row_fixed_start(def.format);
    const std::uint16_t ncols = def.max_cols;
    if (!jet4 && (ncols > 255 || def.var_slots > 255))
        throw Error(errc::InvalidArgument, "A Jet 3 row holds at most 255 columns.");
    const std::size_t m = null_mask_size(ncols);
    Bytes mask(m, 0);
    auto set_bit = [&](const ColumnDef& c) {
        if (c.number >= ncols)
            throw Error(errc::InvalidArgument, "Column '" + c.name + "' is beyond the table's column count.");
        put_bit(mask, c.number, true);
    };

    Bytes row(base + def.fixed_area_size(), 0);
    // One allocation for the whole row: its variable data and trailer.
    std::size_t var_bytes = 0;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if (c.type != ColumnType::Boolean && !c.fixed() && data[i].present) var_bytes += data[i].bytes.size();
    }
    row.reserve(std::max(row.size() + var_bytes + m + 3 * (std::size_t(def.var_slots) + 1) + 16, min_length));
    if (jet4) put_u16le(row, 0, ncols);
    else row[0] = std::uint8_t(ncols);

    std::vector<int> by_slot(def.var_slots, -1);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        const ColumnData& d = data[i];
        if (c.type == ColumnType::Boolean) {
            if (d.present) set_bit(c);
        } else if (c.fixed()) {
            if (!d.present) continue;
            const std::size_t n = c.fixed_size();
            const bool sized = c.type == ColumnType::Text || c.type == ColumnType::Binary;
            if (d.bytes.size() > n || (!sized && d.bytes.size() != n))
                throw Error(errc::InvalidArgument, "The value of column '" + c.name + "' has the wrong size.");
            std::copy(d.bytes.begin(), d.bytes.end(), row.begin() + std::ptrdiff_t(base + c.fixed_offset));
            set_bit(c);
        } else {
            if (c.var_index >= def.var_slots || by_slot[c.var_index] != -1)
                throw Error(errc::InvalidArgument, "Column '" + c.name + "' has no variable slot of its own.");
            by_slot[c.var_index] = int(i);
        }
    }

    std::vector<std::size_t> offs;
    offs.reserve(std::size_t(def.var_slots) + 1);
    if (def.var_slots > 0) {
        // Slots of dropped columns and NULL values take no bytes.
        for (std::uint16_t k = 0; k < def.var_slots; ++k) {
            offs.push_back(row.size());
            if (by_slot[k] < 0 || !data[std::size_t(by_slot[k])].present) continue;
            append(row, data[std::size_t(by_slot[k])].bytes);
            set_bit(def.columns[std::size_t(by_slot[k])]);
        }
        offs.push_back(row.size());  // EOD
    }
    const std::size_t nvar = def.var_slots;
    const std::size_t data_end = row.size();
    const std::size_t want = std::max<std::size_t>(min_length, 4);

    std::size_t trailer = m;
    std::size_t jumps = 0;
    if (nvar > 0) {
        if (jet4) {
            trailer += 2 * (nvar + 1) + 2;
        } else {
            trailer += (nvar + 1) + 1;
            // The jump table depends on the final length, which includes it.
            for (;;) {
                const std::size_t total = std::max(data_end + trailer + jumps, want);
                const std::size_t j = (total - 1) / 256;
                if (j == jumps) break;
                jumps = j;
            }
        }
    }
    const std::size_t total = std::max(data_end + trailer + jumps, want);
    if (data_end + trailer + jumps > max_row_size(def.format))
        throw Error(errc::RecordTooLarge, "The record is too large.");
    const std::size_t page_room = (jet4 ? 4096 : 2048) - row_page_header_size(def.format) - 2;  // one slot entry
    if (total > page_room) throw Error(errc::InvalidArgument, "A row cannot be padded beyond a page.");
    row.resize(total - trailer - jumps, 0);  // padding sits before the EOD field

    if (nvar > 0) {
        if (jet4) {
            for (std::size_t i = nvar + 1; i-- > 0;) append_u16le(row, std::uint16_t(offs[i]));
            append_u16le(row, std::uint16_t(nvar));
        } else {
            for (std::size_t i = nvar + 1; i-- > 0;) append_u8(row, std::uint8_t(offs[i] & 0xFF));
            for (std::size_t k = 0; k < jumps; ++k) {
                std::uint8_t j = 0xFF;  // filler: no offset reaches this boundary
                for (std::size_t i = 0; i <= nvar; ++i)
                    if (offs[i] >= 256 * (k + 1)) {
                        j = std::uint8_t(i);
                        break;
                    }
                row.push_back(j);
            }
            // jump[0] sits nearest the end: reverse the bytes just written.
            std::reverse(row.end() - std::ptrdiff_t(jumps), row.end());
            append_u8(row, std::uint8_t(nvar));
        }
    }
    append(row, mask);
    return row;
}

}  // namespace jet
