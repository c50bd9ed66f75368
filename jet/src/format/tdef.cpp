/*
 * Converts a table definition between its byte stream and a TableDef, and cuts a stream into
 * linked pages. The parser walks the stream once in stored order: header, index row-count entries,
 * columns, column names, real indexes, logical indexes, their names, and the long-value list;
 * check_table then tests the references between these parts. The serializer writes the same order.
 * Parsed blocks keep their raw bytes, and the serializer patches the known fields over them, so
 * bytes this code does not interpret survive a round trip. Both directions take field offsets from
 * the one Layout of the format.
 */
#include "format/tdef.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/text_util.h"
#include "format/text.h"

namespace jet {

namespace {

// Offsets of one format's TDEF fields (stream offsets for the header,
// offsets inside each block for the rest) and the sizes of its blocks.
struct Layout {
    // header
    std::size_t row_count, autonumber, table_type, max_cols, var_slots, col_count;
    std::size_t logical_count, real_count, owned_map, free_map, header_size;
    // block sizes: a real index's row-count entry, a column, a real index, a logical index
    std::size_t count_block, column, real_index, logical_index;
    // column block
    std::size_t c_number, c_var_index, c_second, c_flags, c_fixed_offset, c_length;
    // real index block
    std::size_t ri_columns, ri_usage_map, ri_root, ri_flags;
    // logical index block
    std::size_t li_number, li_real, li_related_type, li_related_index, li_related_table, li_cascade, li_type;
};

// clang-format off
constexpr Layout kJet3{
    .row_count = 12, .autonumber = 16, .table_type = 20, .max_cols = 21, .var_slots = 23, .col_count = 25,
    .logical_count = 27, .real_count = 31, .owned_map = 35, .free_map = 39, .header_size = 43,
    .count_block = 8, .column = 18, .real_index = 39, .logical_index = 20,
    .c_number = 1, .c_var_index = 3, .c_second = 5, .c_flags = 13, .c_fixed_offset = 14, .c_length = 16,
    .ri_columns = 0, .ri_usage_map = 30, .ri_root = 34, .ri_flags = 38,
    .li_number = 0, .li_real = 4, .li_related_type = 8, .li_related_index = 9, .li_related_table = 13,
    .li_cascade = 17, .li_type = 19
};
// Jet 4 puts a 32-bit constant at 12 in the header, at 1 in a column and at 0 in both index
// definitions, so the fields that follow it sit 4 bytes later than in Jet 3, and further where
// more was added.
constexpr Layout kJet4{
    .row_count = 16, .autonumber = 20, .table_type = 40, .max_cols = 41, .var_slots = 43, .col_count = 45,
    .logical_count = 47, .real_count = 51, .owned_map = 55, .free_map = 59, .header_size = 63,
    .count_block = 12, .column = 25, .real_index = 52, .logical_index = 28,
    .c_number = 5, .c_var_index = 7, .c_second = 9, .c_flags = 15, .c_fixed_offset = 21, .c_length = 23,
    .ri_columns = 4, .ri_usage_map = 34, .ri_root = 38, .ri_flags = 46,
    .li_number = 4, .li_real = 8, .li_related_type = 12, .li_related_index = 13, .li_related_table = 17,
    .li_cascade = 21, .li_type = 23
};
// clang-format on

const Layout& layout(Format f) { return f == Format::Jet4 ? kJet4 : kJet3; }

constexpr std::uint32_t kJet4Magic = 1625;      // constant in Jet 4 headers, columns, logical indexes
constexpr std::uint32_t kJet4RealMagic = 1923;  // constant in Jet 4 real index definitions
// Ten slots of 3 bytes, a column number and a flag byte, fill the 30 bytes between ri_columns and
// ri_usage_map.
constexpr std::size_t kKeySlots = 10;
constexpr std::size_t kMaxNameChars = 64;
// A 2-byte column number and two 4-byte row pointers.
constexpr std::size_t kLongValueEntry = 10;

std::uint16_t effective_code_page(std::uint16_t cp) { return cp == 0 ? 1252 : cp; }

// Jet 3 names use the code page of the table's columns.
std::uint16_t names_code_page(const std::vector<ColumnDef>& columns) {
    // The first non-zero code page decides for the column and index names alike; 1252 is used when
    // no column has one.
    for (const auto& c : columns)
        if (c.code_page != 0) return c.code_page;
    return 1252;
}

// A cursor that throws Corrupt instead of reading past the end. The spans it hands out are views
// of the stream, so the parsers copy what they keep.
class Reader {
public:
    Reader(ByteSpan s, std::size_t pos) : s_(s), pos_(pos) {}
    std::size_t pos() const { return pos_; }
    ByteSpan take(std::size_t n, const char* what) {
        if (pos_ > s_.size() || n > s_.size() - pos_)
            throw_corrupt(std::string("table definition ends inside ") + what);
        ByteSpan r = s_.subspan(pos_, n);
        pos_ += n;
        return r;
    }
    // Leaves the position alone, so the caller can look for the 0xFFFF terminator before it takes
    // a whole entry.
    std::uint16_t peek_u16(const char* what) {
        if (pos_ > s_.size() || s_.size() - pos_ < 2)
            throw_corrupt(std::string("table definition ends inside ") + what);
        return u16le(s_, pos_);
    }

private:
    ByteSpan s_;
    std::size_t pos_;
};

// Jet 4 stores a 2-byte length in bytes, then UTF-16 units, so "Id" is 04 00 49 00 64 00; Jet 3
// stores a 1-byte length, then text in the code page.
std::string read_name(Reader& r, Format f, std::uint16_t code_page) {
    if (f == Format::Jet4) {
        std::uint16_t n = u16le(r.take(2, "a name"), 0);
        if (n % 2) throw_corrupt("a table definition name has an odd byte length");
        ByteSpan b = r.take(n, "a name");
        std::u16string u;
        u.reserve(n / 2);
        for (std::size_t i = 0; i < n; i += 2) u.push_back(char16_t(u16le(b, i)));
        return utf16_to_utf8(u);
    }
    std::uint8_t n = u8(r.take(1, "a name"), 0);
    return decode_jet3_text(r.take(n, "a name"), effective_code_page(code_page));
}

void write_name(Bytes& out, Format f, std::string_view name, std::uint16_t code_page, const char* what) {
    if (utf16_length(name) > kMaxNameChars)
        throw Error(errc::InvalidArgument,
                    std::string("The ") + what + " name '" + std::string(name) + "' is longer than 64 characters.");
    if (f == Format::Jet4) {
        std::u16string u = utf8_to_utf16(name);
        append_u16le(out, std::uint16_t(u.size() * 2));
        for (char16_t c : u) append_u16le(out, std::uint16_t(c));
        return;
    }
    Bytes b = encode_jet3_text(name, effective_code_page(code_page));
    // The Jet 3 length prefix is one byte, so the encoded size is tested apart from the character
    // count.
    if (b.size() > 255)
        throw Error(errc::InvalidArgument,
                    std::string("The ") + what + " name '" + std::string(name) + "' is too long.");
    append_u8(out, std::uint8_t(b.size()));
    append(out, b);
}

ColumnDef parse_column(ByteSpan d, Format f) {
    const Layout& L = layout(f);
    ColumnDef c;
    c.raw.assign(d.begin(), d.end());
    c.type = static_cast<ColumnType>(u8(d, 0));
    c.number = u16le(d, L.c_number);
    c.var_index = u16le(d, L.c_var_index);
    c.flags = u8(d, L.c_flags);
    c.fixed_offset = u16le(d, L.c_fixed_offset);
    c.length = u16le(d, L.c_length);
    if (f == Format::Jet4) {
        c.ext_flags = u8(d, 16);
        // Jet 4 reuses bytes 11 and up by type: precision and scale for Numeric, the sort order
        // otherwise. The type must therefore be known before they are read.
        if (c.type == ColumnType::Numeric) {
            c.precision = u8(d, 11);
            c.scale = u8(d, 12);
        } else {
            c.sort_order = u16le(d, 11);
            c.sort_version = u8(d, 14);
        }
    } else {
        c.sort_order = u16le(d, 9);
        c.code_page = u16le(d, 11);
    }
    return c;
}

// siblings are the table's columns; they supply the unknown word for a new Jet 3 column and a code
// page for one that has none.
Bytes serialize_column(const ColumnDef& c, Format f, const std::vector<ColumnDef>& siblings) {
    const Layout& L = layout(f);
    Bytes d;
    // The raw size also tells the formats apart: an 18-byte Jet 3 block is not reused for a Jet 4
    // table, which needs 25, and the block is built afresh.
    if (c.raw.size() == L.column) {
        d = c.raw;
    } else {
        // A new column: constants as Access writes them, second number = column number.
        d.assign(L.column, 0);
        if (f == Format::Jet4) {
            put_u32le(d, 1, kJet4Magic);
        } else {
            std::uint16_t unknown = 1;  // the value on every Jet 3 column seen
            for (const auto& s : siblings)
                if (s.raw.size() == L.column) {
                    unknown = u16le(s.raw, 7);
                    break;
                }
            put_u16le(d, 7, unknown);
        }
        // Set only for a new block; a parsed column keeps the second number stored in its raw
        // bytes even when c.number changes.
        put_u16le(d, L.c_second, c.number);
    }
    put_u8(d, 0, static_cast<std::uint8_t>(c.type));
    put_u16le(d, L.c_number, c.number);
    put_u16le(d, L.c_var_index, c.var_index);
    put_u8(d, L.c_flags, c.flags);
    put_u16le(d, L.c_fixed_offset, c.fixed_offset);
    put_u16le(d, L.c_length, c.length);
    if (f == Format::Jet4) {
        put_u8(d, 16, c.ext_flags);
        if (c.type == ColumnType::Numeric) {
            put_u8(d, 11, c.precision);
            put_u8(d, 12, c.scale);
        } else {
            put_u16le(d, 11, c.sort_order);
            put_u8(d, 14, c.sort_version);
        }
    } else {
        put_u16le(d, 9, c.sort_order);
        std::uint16_t cp = c.code_page;
        // Stores the page that the names are written in, so a later parse decodes them the same
        // way; when no column has one, that is 1252.
        if (cp == 0) cp = names_code_page(siblings);
        put_u16le(d, 11, cp);
    }
    return d;
}

RealIndexDef parse_real_index(ByteSpan d, Format f) {
    const Layout& L = layout(f);
    RealIndexDef r;
    r.raw.assign(d.begin(), d.end());
    for (std::size_t k = 0; k < kKeySlots; ++k) {
        std::uint16_t n = u16le(d, L.ri_columns + 3 * k);
        // 0xFFFF marks an unused key slot. Such slots are skipped, not treated as the end, so
        // columns stays in slot order without gaps.
        if (n == 0xFFFF) continue;
        r.columns.push_back({n, (u8(d, L.ri_columns + 3 * k + 2) & 0x01) != 0});
    }
    r.usage_map = row_pointer_le(d, L.ri_usage_map);
    r.root_page = u32le(d, L.ri_root);
    r.flags = u8(d, L.ri_flags);
    return r;
}

Bytes serialize_real_index(const RealIndexDef& r, Format f) {
    const Layout& L = layout(f);
    if (r.columns.size() > kKeySlots) throw Error(errc::InvalidArgument, "An index has more than 10 key columns.");
    const bool has_raw = r.raw.size() == L.real_index;
    Bytes d = has_raw ? r.raw : Bytes(L.real_index, 0);
    if (!has_raw && f == Format::Jet4) put_u32le(d, 0, kJet4RealMagic);
    for (std::size_t k = 0; k < kKeySlots; ++k) {
        const std::size_t at = L.ri_columns + 3 * k;
        const std::uint16_t old_number = has_raw ? u16le(d, at) : 0xFFFF;
        if (k < r.columns.size()) {
            const auto& kc = r.columns[k];
            const std::uint8_t old_flags = has_raw ? u8(d, at + 2) : 0;
            // Keep the stored flag byte when it already says the same thing.
            const bool same = has_raw && old_number == kc.column_number && ((old_flags & 0x01) != 0) == kc.ascending;
            // A stored flag byte 0x03 stays 0x03 while the column and direction match; switching
            // that key to descending writes 0x00 and drops the other bits.
            put_u16le(d, at, kc.column_number);
            put_u8(d, at + 2, same ? old_flags : std::uint8_t(kc.ascending ? 0x01 : 0x00));
        } else if (old_number != 0xFFFF) {
            put_u16le(d, at, 0xFFFF);
            put_u8(d, at + 2, 0);
        }
    }
    put_row_pointer_le(d, L.ri_usage_map, r.usage_map);
    put_u32le(d, L.ri_root, r.root_page);
    put_u8(d, L.ri_flags, r.flags);
    return d;
}

// Only number, real index and type are lifted out; the related-table and cascade fields stay in
// raw, from where serialize_logical_index writes them back.
LogicalIndexDef parse_logical_index(ByteSpan d, Format f) {
    const Layout& L = layout(f);
    LogicalIndexDef l;
    l.raw.assign(d.begin(), d.end());
    l.number = u32le(d, L.li_number);
    l.real_index = u32le(d, L.li_real);
    l.type = u8(d, L.li_type);
    return l;
}

Bytes serialize_logical_index(const LogicalIndexDef& l, Format f) {
    const Layout& L = layout(f);
    Bytes d;
    if (l.raw.size() == L.logical_index) {
        d = l.raw;
    } else {
        // Not a foreign key: no related index or table; Access writes 0x04 in both cascade bytes.
        d.assign(L.logical_index, 0);
        if (f == Format::Jet4) put_u32le(d, 0, kJet4Magic);
        put_u32le(d, L.li_related_index, 0xFFFFFFFF);
        put_u8(d, L.li_cascade, 0x04);
        put_u8(d, L.li_cascade + 1, 0x04);
    }
    put_u32le(d, L.li_number, l.number);
    put_u32le(d, L.li_real, l.real_index);
    put_u8(d, L.li_type, l.type);
    return d;
}

// The column loop must run first, because the index check uses the numbers it collects. Numbers
// are held against max_cols, not the count of columns, so gaps in the numbering are accepted.
void check_table(const TableDef& t) {
    std::set<std::uint16_t> numbers, var_indexes;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& c : t.columns) {
        if (c.number >= t.max_cols)
            throw_corrupt("column '" + c.name + "' has a number beyond the table's column count");
        if (!numbers.insert(c.number).second) throw_corrupt("two columns share the number " + std::to_string(c.number));
        if (!c.fixed()) {
            if (c.var_index >= t.var_slots)
                throw_corrupt("column '" + c.name + "' has a variable slot beyond the table's slot count");
            if (!var_indexes.insert(c.var_index).second)
                throw_corrupt("two columns share the variable slot " + std::to_string(c.var_index));
        } else if (std::size_t n = c.fixed_size(); n > 0) {
            ranges.emplace_back(c.fixed_offset, c.fixed_offset + n);
        }
    }
    // After sorting by start, comparing neighbours is enough: 0-4 and 4-8 only touch and pass,
    // while 0-4 and 2-6 fail because 2 is below 4.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) throw_corrupt("two fixed columns overlap in the row");
    for (const auto& r : t.real_indexes)
        for (const auto& k : r.columns)
            if (!numbers.count(k.column_number))
                throw_corrupt("an index names column number " + std::to_string(k.column_number) +
                              ", which the table does not have");
    for (const auto& l : t.logical_indexes)
        if (l.real_index >= t.real_indexes.size())
            throw_corrupt("index '" + l.name + "' refers to a physical index the table does not have");
}

}  // namespace

// Returns a pointer into columns, which adding or removing columns can invalidate; the first match
// wins.
const ColumnDef* TableDef::find_column(std::string_view n) const {
    for (const auto& c : columns)
        if (iequals(c.name, n)) return &c;
    return nullptr;
}

const ColumnDef* TableDef::column_by_number(std::uint16_t n) const {
    for (const auto& c : columns)
        if (c.number == n) return &c;
    return nullptr;
}

// Sorts pointers, not the columns, so the stored order that serialize_tdef writes is unchanged.
// The pointers last only while columns is not resized.
std::vector<const ColumnDef*> TableDef::columns_by_number() const {
    std::vector<const ColumnDef*> r;
    r.reserve(columns.size());
    for (const auto& c : columns) r.push_back(&c);
    std::sort(r.begin(), r.end(), [](const ColumnDef* a, const ColumnDef* b) { return a->number < b->number; });
    return r;
}

// The highest end of a fixed column, not the sum of sizes: 4 bytes at 0 and 8 bytes at 10 give 18,
// as gaps count too.
std::size_t TableDef::fixed_area_size() const {
    std::size_t end = 0;
    for (const auto& c : columns)
        if (std::size_t n = c.fixed_size(); n > 0) end = std::max(end, std::size_t(c.fixed_offset) + n);
    return end;
}

bool TableDef::is_key_column(std::uint16_t n) const {
    for (const auto& r : real_indexes)
        for (const auto& k : r.columns)
            if (k.column_number == n) return true;
    return false;
}

// Expects the pages already joined the way paginate_tdef splits them: the first page whole, later
// ones without their 8-byte header.
TableDef parse_tdef(ByteSpan stream, Format format) {
    const Layout& L = layout(format);
    if (stream.size() < L.header_size) throw_corrupt("a table definition is shorter than its header");
    if (stream[0] != 0x02) throw_corrupt("a table definition page has the wrong type");
    const std::uint32_t length = u32le(stream, 8);
    if (length < L.header_size + 2 || length > stream.size())
        throw_corrupt("the table definition length " + std::to_string(length) + " does not fit its pages");
    // Cuts off the page padding after the definition, so the final position can be compared with
    // length exactly.
    const ByteSpan s = stream.first(length);

    TableDef t;
    t.format = format;
    t.raw_header.assign(s.begin(), s.begin() + std::ptrdiff_t(L.header_size));
    t.row_count = u32le(s, L.row_count);
    t.autonumber = u32le(s, L.autonumber);
    t.table_type = u8(s, L.table_type);
    t.max_cols = u16le(s, L.max_cols);
    t.var_slots = u16le(s, L.var_slots);
    const std::uint16_t ncols = u16le(s, L.col_count);
    const std::uint32_t nlogical = u32le(s, L.logical_count);
    const std::uint32_t nreal = u32le(s, L.real_count);
    t.owned_map = row_pointer_le(s, L.owned_map);
    t.free_map = row_pointer_le(s, L.free_map);
    if (ncols > t.max_cols || t.max_cols > 255) throw_corrupt("the table definition's column counts are inconsistent");
    if (row_pointer_u32(t.owned_map) == 0 || row_pointer_u32(t.free_map) == 0)
        throw_corrupt("the table definition has no usage map");
    // Each entry takes stream bytes, so counts beyond the length are damage.
    if (nreal > length / L.count_block || nlogical > length / L.logical_index)
        throw_corrupt("the table definition's index counts are too large");

    Reader r(s, L.header_size);
    // The counts were bounded above, so a damaged nreal cannot ask for a huge allocation here.
    t.real_indexes.resize(nreal);
    // The stream keeps the row counts of the real indexes ahead of the columns, and their
    // definitions after the column names. This first pass holds the counts until the second pass
    // merges them into the parsed definitions.
    for (auto& ri : t.real_indexes) {
        ByteSpan b = r.take(L.count_block, "an index count block");
        ri.raw_count_block.assign(b.begin(), b.end());
        ri.count_unknown = u32le(b, 0);
        ri.unique_count = u32le(b, 4);
    }
    t.columns.reserve(ncols);
    for (std::uint16_t i = 0; i < ncols; ++i) t.columns.push_back(parse_column(r.take(L.column, "a column"), format));
    const std::uint16_t cp = names_code_page(t.columns);
    for (auto& c : t.columns) c.name = read_name(r, format, cp);
    for (auto& ri : t.real_indexes) {
        RealIndexDef parsed = parse_real_index(r.take(L.real_index, "an index definition"), format);
        parsed.count_unknown = ri.count_unknown;
        parsed.unique_count = ri.unique_count;
        parsed.raw_count_block = std::move(ri.raw_count_block);
        ri = std::move(parsed);
    }
    t.logical_indexes.reserve(nlogical);
    for (std::uint32_t i = 0; i < nlogical; ++i)
        t.logical_indexes.push_back(parse_logical_index(r.take(L.logical_index, "an index definition"), format));
    for (auto& l : t.logical_indexes) l.name = read_name(r, format, cp);
    // The list has no stored count; a 0xFFFF where a column number would stand ends it. If the
    // terminator is missing, peek_u16 or take throws at the end of the stream.
    while (r.peek_u16("the long-value column list") != 0xFFFF) {
        ByteSpan e = r.take(kLongValueEntry, "the long-value column list");
        t.long_value_maps.push_back({u16le(e, 0), row_pointer_le(e, 2), row_pointer_le(e, 6)});
    }
    r.take(2, "the terminator");
    if (r.pos() != length)
        throw_corrupt("the table definition ends at " + std::to_string(r.pos()) + " but its length says " +
                      std::to_string(length));
    check_table(t);
    return t;
}

// Column numbers, slots and index references are written as given; check_table tests them when the
// result is parsed. The checks made here cover counts and name lengths, and throw InvalidArgument.
Bytes serialize_tdef(const TableDef& def) {
    const Format f = def.format;
    const Layout& L = layout(f);
    auto too_many = [](const char* what) {
        return Error(errc::InvalidArgument, std::string("A table cannot hold that many ") + what + ".");
    };
    if (def.columns.size() > 255 || def.max_cols > 255) throw too_many("columns");
    if (def.real_indexes.size() > 0xFFFF || def.logical_indexes.size() > 0xFFFF) throw too_many("indexes");

    Bytes out;
    // As with the blocks, a kept header is reused only when its size fits the format, 43 bytes for
    // Jet 3 and 63 for Jet 4.
    if (def.raw_header.size() == L.header_size) {
        out = def.raw_header;
    } else {
        out.assign(L.header_size, 0);
        out[0] = 0x02;
        out[1] = 0x01;
        if (f == Format::Jet4) {
            put_u32le(out, 12, kJet4Magic);
            out[24] = 1;  // autonumber flag, always 1 in Jet 4
        } else {
            out[2] = 'V';
            out[3] = 'C';
        }
    }
    put_u32le(out, L.row_count, def.row_count);
    put_u32le(out, L.autonumber, def.autonumber);
    put_u8(out, L.table_type, def.table_type);
    put_u16le(out, L.max_cols, def.max_cols);
    put_u16le(out, L.var_slots, def.var_slots);
    // The three counts come from the vectors, so they match the blocks written below whatever the
    // raw header held.
    put_u16le(out, L.col_count, std::uint16_t(def.columns.size()));
    put_u32le(out, L.logical_count, std::uint32_t(def.logical_indexes.size()));
    put_u32le(out, L.real_count, std::uint32_t(def.real_indexes.size()));
    put_row_pointer_le(out, L.owned_map, def.owned_map);
    put_row_pointer_le(out, L.free_map, def.free_map);

    for (const auto& ri : def.real_indexes) {
        Bytes b = ri.raw_count_block.size() == L.count_block ? ri.raw_count_block : Bytes(L.count_block, 0);
        put_u32le(b, 0, ri.count_unknown);
        put_u32le(b, 4, ri.unique_count);
        append(out, b);
    }
    for (const auto& c : def.columns) append(out, serialize_column(c, f, def.columns));
    const std::uint16_t cp = names_code_page(def.columns);
    for (const auto& c : def.columns) write_name(out, f, c.name, cp, "column");
    for (const auto& ri : def.real_indexes) append(out, serialize_real_index(ri, f));
    for (const auto& l : def.logical_indexes) append(out, serialize_logical_index(l, f));
    for (const auto& l : def.logical_indexes) write_name(out, f, l.name, cp, "index");
    for (const auto& lv : def.long_value_maps) {
        std::size_t at = out.size();
        out.resize(at + kLongValueEntry);
        put_u16le(out, at, lv.column_number);
        put_row_pointer_le(out, at + 2, lv.owned);
        put_row_pointer_le(out, at + 6, lv.free_space);
    }
    append_u16le(out, 0xFFFF);
    // The length covers the header and the terminator and is known only now; parse_tdef requires
    // it to equal the position after the terminator.
    put_u32le(out, 8, std::uint32_t(out.size()));
    return out;
}

// The first page holds page_size stream bytes, since the stream includes its 8-byte header; each
// later page holds 8 fewer. With 4096-byte pages, 9000 bytes need 1 + (4904 + 4087) / 4088 = 3
// pages.
std::size_t tdef_page_count(std::size_t stream_size, std::uint32_t page_size) {
    if (page_size <= 8) throw Error(errc::InvalidArgument, "Page size too small for a table definition.");
    if (stream_size <= page_size) return 1;
    const std::size_t per = page_size - 8;
    return 1 + (stream_size - page_size + per - 1) / per;
}

// pages lists the page numbers in chain order. pages[0] only counts towards the size check, as no
// page here links to the first one; for the links to hold, out[i] belongs at pages[i].
std::vector<Bytes> paginate_tdef(ByteSpan stream, Format format, std::uint32_t page_size,
                                 const std::vector<std::uint32_t>& pages) {
    const std::size_t n = tdef_page_count(stream.size(), page_size);
    if (pages.size() != n)
        throw Error(errc::InvalidArgument, "A table definition of " + std::to_string(stream.size()) + " bytes needs " +
                                               std::to_string(n) + " pages, " + std::to_string(pages.size()) +
                                               " were given.");
    std::vector<Bytes> out;
    out.reserve(n);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Bytes page(page_size, 0);
        const std::size_t head = i == 0 ? 0 : 8;
        const std::size_t take = std::min<std::size_t>(stream.size() - pos, page_size - head);
        std::copy_n(stream.begin() + std::ptrdiff_t(pos), take, page.begin() + std::ptrdiff_t(head));
        pos += take;
        // Written after the copy, so on the first page these fields replace the stream's own bytes
        // 0 to 7.
        page[0] = 0x02;
        page[1] = 0x01;
        if (format == Format::Jet3) {
            page[2] = 'V';
            page[3] = 'C';
        } else {
            // Free bytes: 0 on full pages, on the last page what the stream leaves minus 8.
            const std::size_t used = head + take + 8;
            // A 9000-byte stream puts 816 bytes on its third 4096-byte page: used is 8 + 816 + 8 =
            // 832, so 3264 is stored. When fewer than 8 bytes are left, the subtraction would
            // wrap, so 0 is stored.
            put_u16le(page, 2, i + 1 < n || used >= page_size ? 0 : std::uint16_t(page_size - used));
        }
        put_u32le(page, 4, i + 1 < n ? pages[i + 1] : 0);
        out.push_back(std::move(page));
    }
    return out;
}

}  // namespace jet
