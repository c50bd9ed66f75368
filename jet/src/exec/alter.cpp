#include "exec/alter.h"

#include <algorithm>
#include <set>

#include "core/text_util.h"
#include "exec/design_props.h"
#include "exec/dml.h"
#include "format/lval.h"
#include "format/properties.h"
#include "format/row_page.h"
#include "format/row_page_edit.h"
#include "table/page_alloc.h"
#include "table/table_writer.h"

namespace jet {

namespace {

constexpr std::size_t kMaxColumns = 255;
constexpr std::size_t kMaxNameChars = 64;

std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }

// Access's rule for object names.
void check_column_name(const std::string& name) {
    if (name.empty()) throw Error(errc::InvalidArgument, "A column name cannot be empty.");
    if (utf16_length(name) > kMaxNameChars)
        throw Error(errc::InvalidArgument, "The column name " + q(name) + " is longer than 64 characters.");
    if (name.front() == ' ') throw Error(errc::InvalidArgument, "The column name " + q(name) + " begins with a space.");
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == '.' || ch == '!' || ch == '`' || ch == '[' || ch == ']')
            throw Error(errc::InvalidArgument,
                        "The column name " + q(name) +
                            " contains a character names cannot hold (. ! ` [ ] or a control character).");
}

// Every usage-map page the table's maps sit on: where Access puts a new map row.
std::vector<std::uint32_t> map_pages_of(const TableDef& d) {
    std::vector<std::uint32_t> out;
    auto add = [&](RowPointer p) {
        if (p.page != 0 && std::find(out.begin(), out.end(), p.page) == out.end()) out.push_back(p.page);
    };
    add(d.owned_map);
    add(d.free_map);
    for (const RealIndexDef& r : d.real_indexes) add(r.usage_map);
    for (const LongValueMap& lv : d.long_value_maps) {
        add(lv.owned);
        add(lv.free_space);
    }
    return out;
}

// The stream for def, checked to read back as def says, before anything is written.
Bytes checked_stream(const TableDef& def) {
    Bytes stream = serialize_tdef(def);
    TableDef back = parse_tdef(stream, def.format);
    if (back.columns.size() != def.columns.size() || back.long_value_maps.size() != def.long_value_maps.size())
        throw Error(errc::InvalidArgument, "The new table definition does not read back as written.");
    return stream;
}

// Whether the free-page map can record page p as free; a page outside its
// window counts as used whatever is done, so it is left alone.
bool free_map_covers(PageSource& pages, Format f, std::uint32_t p) {
    try {
        const UsageMap global = parse_usage_map(row_at(*pages.page(kGlobalMapPage), f, 0, "the free-page map"));
        if (global.kind == UsageMap::Kind::Inline)
            return p >= global.start_page && std::size_t(p - global.start_page) < global.bitmap.size() * 8;
        const std::size_t i = p / pages_per_bitmap_page(pages.page_size());
        return i < global.bitmap_pages.size() && global.bitmap_pages[i] != 0;
    } catch (const Error&) {
        return false;
    }
}

// Writes the stream over the table's definition pages: existing pages reused
// in chain order, new ones appended when it grows, surplus ones freed when it
// shrinks. Continuation pages are written before the first page.
void write_tdef(Pager& pager, PageAllocator& alloc, const Table& t, ByteSpan stream) {
    const std::uint32_t ps = pager.page_size();
    const std::size_t need = tdef_page_count(stream.size(), ps);
    std::vector<std::uint32_t> chain = t.tdef_pages();
    std::vector<std::uint32_t> surplus;
    if (chain.size() > need) {
        surplus.assign(chain.begin() + std::ptrdiff_t(need), chain.end());
        chain.resize(need);
    }
    while (chain.size() < need) chain.push_back(alloc.allocate());
    const std::vector<Bytes> images = paginate_tdef(stream, t.format(), ps, chain);
    for (std::size_t i = images.size(); i-- > 0;) {
        MutByteSpan page = pager.modify(chain[i]);
        std::copy(images[i].begin(), images[i].end(), page.begin());
    }
    for (std::uint32_t p : surplus)
        if (free_map_covers(pager, t.format(), p)) alloc.release(p);
}

// Marks a usage-map row deleted (its slot keeps its number, so other map rows stay valid).
void delete_map_row(Pager& pager, Format format, RowPointer map) {
    const PageRef page = pager.page(map.page);
    const ByteSpan clean(*page);
    RowPage rp{clean, format};
    if (rp.type() != kPageTypeData || rp.owner() != 0)
        throw_corrupt("a long-value usage map is not on a usage-map page");
    row_at(clean, format, map.row, "a long-value usage map");  // must exist and be live
    row_page_delete(pager.modify(map.page), format, map.row);
}

// The LVAL pages of a dropped Memo/OLE column that hold nothing but its
// values: every live row on them is a piece of one of its values. Anything
// unexpected leaves the pages in place (a leak is legal, a wrong free is not).
std::vector<std::uint32_t> pages_only_its_values_use(PageSource& pages, const Table& t, const ColumnDef& col,
                                                     const LongValueMap& lv) {
    const Format f = t.format();
    std::set<std::uint32_t> owned;
    std::set<RowPointer> used;
    try {
        const std::vector<std::uint32_t> listed = usage_map_pages(t.read_map(pages, lv.owned), pages);
        owned.insert(listed.begin(), listed.end());
        for (const LongValueMap& other : t.def().long_value_maps) {
            if (other.column_number == lv.column_number) continue;
            for (std::uint32_t p : usage_map_pages(t.read_map(pages, other.owned), pages)) owned.erase(p);
        }
        TableScan scan(pages, t);
        while (auto row = scan.next()) {
            std::optional<ByteSpan> slot = t.view(*row).column_bytes(col);
            if (!slot) continue;
            const LongValueHeader h = parse_long_value_header(*slot);
            if (h.kind == LongValueHeader::Kind::Inline || h.length == 0) continue;
            RowPointer at = h.first;
            std::size_t have = 0;
            for (;;) {
                if (!owned.count(at.page) || !used.insert(at).second) return {};
                const PageRef page = pages.page(at.page);
                const ByteSpan r = row_at(*page, f, at.row, "a long value");
                if (h.kind == LongValueHeader::Kind::SingleRow) break;
                if (r.size() <= 4) return {};
                have += r.size() - 4;
                if (have >= h.length) break;
                at = row_pointer_le(r, 0);
            }
        }
    } catch (const Error&) {
        return {};
    }
    std::vector<std::uint32_t> out;
    for (std::uint32_t p : owned) {
        if (p >= pages.page_count() || !free_map_covers(pages, f, p)) continue;
        PageRef pr = pages.page(p);
        RowPage rp{ByteSpan(*pr), f};
        if (rp.type() != kPageTypeData || rp.owner() != kLvalOwner) continue;
        bool only_ours = true;
        for (unsigned s = 0; s < rp.row_count() && only_ours; ++s)
            if (!(rp.slot_flags(s) & slotflag::Deleted) && !used.count(RowPointer{p, std::uint8_t(s)}))
                only_ours = false;
        if (only_ours) out.push_back(p);
    }
    return out;
}

// The table whose definition changes: local, not a system table.
std::shared_ptr<const Table> table_to_alter(DbContext& ctx, std::string_view name) {
    ctx.pages();
    const CatalogEntry* e = ctx.catalog.find(name);
    if (e && e->local_table() && e->system())
        throw Error(errc::NotSupported, "The table " + q(e->name) + " is a system table; its columns are not changed.");
    // The definition is rewritten from the one read here, counters included:
    // never from a held copy, whose counters the page has moved past.
    ctx.release_held();
    return table_for_write(ctx, name);
}

std::string index_names_using(const Table& t, std::uint16_t number) {
    std::string names;
    for (const TableIndex& ix : t.indexes()) {
        bool uses = false;
        for (const KeySegment& s : ix.segments) uses = uses || s.column->number == number;
        if (!uses) continue;
        for (std::size_t l : ix.logical) names += (names.empty() ? "" : ", ") + q(t.def().logical_indexes[l].name);
    }
    return names;
}

// Cuts the design properties of column `name` out of the table's blob, so a
// column added later under the name starts with none. A blob that cannot be
// read is left as it is: the writer then refuses Null and "" in every column.
bool forget_column_properties(DbContext& ctx, const Table& t, const std::string& name) {
    return edit_table_properties(ctx, t, [&](ByteSpan blob) -> std::optional<Bytes> {
        if (blob.empty()) return std::nullopt;
        try {
            return remove_column_properties(blob, t.format(), t.code_page(), name);
        } catch (const Error& e) {
            if (e.number() != errc::Corrupt) throw;
            return std::nullopt;
        }
    });
}

// A new AutoNumber column numbers the rows already there 1..n in stored
// order, as Access does; the counter then stands at n.
void number_existing_rows(DbContext& ctx, const Table& old, const std::string& column) {
    Pager& pager = ctx.pages();
    auto t = std::make_shared<Table>(pager, old.tdef_page(), old.name(), old.format(), old.code_page());
    std::vector<RowId> ids;
    TableScan scan(pager, *t);
    while (auto row = scan.next()) ids.push_back(row->id);
    if (ids.empty()) return;
    if (ids.size() > 0x7FFFFFFF) throw Error(errc::NumericOverflow, "The table has more rows than AutoNumbers.");
    ColumnRules rules;
    rules.columns.resize(t->columns().size());
    TableWriter writer(pager, t, std::move(rules));
    const std::size_t pos = *t->column_position(column);
    for (std::size_t i = 0; i < ids.size(); ++i) writer.number_row(ids[i], pos, std::int32_t(i + 1));
    const bool jet4 = t->format() == Format::Jet4;
    put_u32le(pager.modify(t->tdef_page()), jet4 ? 20 : 16, std::uint32_t(ids.size()));
}

}  // namespace

ColumnDef new_column_def(const TableDef& def, const std::string& name, const sql::TypeSpec& type_spec,
                         std::uint16_t code_page) {
    const bool jet4 = def.format == Format::Jet4;
    ColumnDef c;
    c.type = type_spec.type;
    c.name = name;
    c.number = def.max_cols;
    bool fixed = true;
    auto chars = [&]() -> std::uint16_t {
        const std::uint16_t n = type_spec.length ? type_spec.length : 255;
        if (n > 255)
            throw Error(errc::InvalidArgument, "The column " + q(name) + " can hold at most 255 characters or bytes.");
        return n;
    };
    switch (type_spec.type) {
        case ColumnType::Text:
            c.length = std::uint16_t(chars() * (jet4 ? 2 : 1));
            fixed = false;
            break;
        case ColumnType::Binary:
            c.length = chars();
            fixed = false;
            break;
        case ColumnType::Memo:
        case ColumnType::OLE:
            c.length = 0;
            fixed = false;
            break;
        case ColumnType::Boolean:
        case ColumnType::Byte: c.length = 1; break;
        case ColumnType::Integer: c.length = 2; break;
        case ColumnType::Long:
        case ColumnType::Single: c.length = 4; break;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime: c.length = 8; break;
        case ColumnType::Guid: c.length = 16; break;
        case ColumnType::Numeric:
            if (!jet4) throw Error(errc::NotSupported, "Access 97 databases have no Decimal columns.");
            if (type_spec.precision < 1 || type_spec.precision > 28 || type_spec.scale > type_spec.precision)
                throw Error(errc::InvalidArgument,
                            "A Decimal column needs a precision of 1 to 28 and a scale up to it.");
            c.length = 17;
            c.precision = type_spec.precision;
            c.scale = type_spec.scale;
            break;
        default:
            throw Error(errc::NotSupported,
                        "Columns of type " + std::to_string(int(type_spec.type)) + " cannot be added.");
    }
    if (type_spec.autoincrement && type_spec.type != ColumnType::Long)
        throw Error(errc::InvalidArgument, "Only Long columns can be AutoNumber columns.");
    c.flags = std::uint8_t(colflag::Updatable | (fixed ? colflag::Fixed : 0) |
                           (type_spec.autoincrement ? colflag::AutoNumber : 0));
    // For fixed columns Access keeps the slot count here; it is never read.
    c.var_index = def.var_slots;
    // The end of the live fixed area: rows written before have fewer columns,
    // so they never read a dropped column's bytes as this column.
    c.fixed_offset = fixed && type_spec.type != ColumnType::Boolean ? std::uint16_t(def.fixed_area_size()) : 0;
    // Jet SQL asks for Unicode compression explicitly; without it the column stores plain UCS-2.
    if (jet4 && type_spec.compression && (type_spec.type == ColumnType::Text || type_spec.type == ColumnType::Memo))
        c.ext_flags = 0x01;
    c.sort_order = 0x0409;
    c.sort_version = 0;
    if (!jet4) c.code_page = code_page ? code_page : 1252;
    return c;
}

std::uint64_t execute_alter_add(DbContext& ctx, const sql::AlterAddStmt& stmt) {
    std::shared_ptr<const Table> t = table_to_alter(ctx, stmt.table);
    check_column_name(stmt.column);
    const TableDef& old = t->def();
    if (old.find_column(stmt.column))
        throw Error(errc::FieldExists,
                    "The field " + q(stmt.column) + " already exists in the table " + q(t->name()) + ".");
    if (old.columns.size() >= kMaxColumns || old.max_cols >= kMaxColumns)
        throw Error(errc::InvalidArgument, "The table " + q(t->name()) +
                                               " cannot take another column: it has used all 255 column numbers"
                                               " (dropped columns count until the database is compacted).");
    if (stmt.type.autoincrement) {
        for (const ColumnDef& c : old.columns)
            if (c.autonumber())
                throw Error(errc::InvalidArgument,
                            "The table " + q(t->name()) + " already has an AutoNumber column (" + q(c.name) + ").");
    }
    TableDef def = old;
    ColumnDef c = new_column_def(def, stmt.column, stmt.type, ctx.code_page);
    if (c.fixed() && def.fixed_area_size() + c.fixed_size() + 8 > max_row_size(def.format))
        throw Error(errc::RecordTooLarge, "The column " + q(stmt.column) + " makes the rows of table " + q(t->name()) +
                                              " larger than a record can be.");
    if (!c.fixed() && def.var_slots >= kMaxColumns)
        throw Error(errc::InvalidArgument, "The table " + q(t->name()) + " has no variable-length column slot left.");
    def.columns.push_back(c);
    def.max_cols = std::uint16_t(def.max_cols + 1);
    if (!c.fixed()) def.var_slots = std::uint16_t(def.var_slots + 1);
    if (c.is_long_value()) def.long_value_maps.push_back({c.number, RowPointer{1, 0}, RowPointer{1, 0}});
    checked_stream(def);  // names, limits and layout refused before anything changes

    bool props_changed = false;
    const std::uint64_t n = run_statement(ctx, t->name(), [&]() -> std::uint64_t {
        Pager& pager = ctx.pages();
        PageAllocator alloc(pager);
        // Properties left behind under this name (by an older writer) are not the new column's.
        props_changed = forget_column_properties(ctx, *t, c.name);
        if (c.is_long_value()) {
            // Two empty maps (its pages, its pages with room) next to the table's other maps.
            std::vector<std::uint32_t> near = map_pages_of(old);
            const RowPointer owned = alloc.add_map_row(new_inline_map(def.format), near);
            near.insert(near.begin(), owned.page);
            const RowPointer free = alloc.add_map_row(new_inline_map(def.format), near);
            def.long_value_maps.back() = {c.number, owned, free};
        }
        if (c.autonumber()) def.autonumber = 0;
        write_tdef(pager, alloc, *t, checked_stream(def));
        if (c.autonumber()) number_existing_rows(ctx, *t, c.name);
        return 0;
    });
    if (props_changed) ctx.invalidate(t->name(), true);
    return n;
}

std::uint64_t execute_alter_drop(DbContext& ctx, const sql::AlterDropStmt& stmt) {
    std::shared_ptr<const Table> t = table_to_alter(ctx, stmt.table);
    const TableDef& old = t->def();
    const ColumnDef* col = old.find_column(stmt.column);
    if (!col)
        throw Error(errc::ItemNotFound,
                    "The field " + q(stmt.column) + " does not exist in the table " + q(t->name()) + ".");
    if (old.is_key_column(col->number))
        throw Error(errc::IndexedFieldDrop, "The field " + q(col->name) + " is part of an index of the table " +
                                                q(t->name()) + " (" + index_names_using(*t, col->number) +
                                                "); delete the index first.");
    if (old.columns.size() == 1)
        throw Error(errc::InvalidArgument, "The field " + q(col->name) + " is the only field of the table " +
                                               q(t->name()) + "; a table needs at least one.");

    const std::uint16_t number = col->number;
    TableDef def = old;
    def.columns.erase(
        std::find_if(def.columns.begin(), def.columns.end(), [&](const ColumnDef& c) { return c.number == number; }));
    std::optional<LongValueMap> lv;
    if (auto it = std::find_if(def.long_value_maps.begin(), def.long_value_maps.end(),
                               [&](const LongValueMap& m) { return m.column_number == number; });
        it != def.long_value_maps.end()) {
        lv = *it;
        def.long_value_maps.erase(it);
    }
    const Bytes stream = checked_stream(def);

    // Map rows another structure of the table still names are kept.
    auto shared = [&](RowPointer p) {
        for (const RowPointer& o : std::vector<RowPointer>{def.owned_map, def.free_map})
            if (o == p) return true;
        for (const RealIndexDef& r : def.real_indexes)
            if (r.usage_map == p) return true;
        for (const LongValueMap& m : def.long_value_maps)
            if (m.owned == p || m.free_space == p) return true;
        return false;
    };
    std::vector<std::uint32_t> freeable;
    if (lv) freeable = pages_only_its_values_use(ctx.pages(), *t, *col, *lv);

    const std::string dropped = col->name;
    bool props_changed = false;
    const std::uint64_t n = run_statement(ctx, t->name(), [&]() -> std::uint64_t {
        Pager& pager = ctx.pages();
        PageAllocator alloc(pager);
        props_changed = forget_column_properties(ctx, *t, dropped);
        write_tdef(pager, alloc, *t, stream);
        if (lv) {
            if (lv->owned.page != 0 && !shared(lv->owned)) delete_map_row(pager, def.format, lv->owned);
            if (lv->free_space.page != 0 && lv->free_space != lv->owned && !shared(lv->free_space))
                delete_map_row(pager, def.format, lv->free_space);
            for (std::uint32_t p : freeable) alloc.release(p);
        }
        return 0;
    });
    if (props_changed) ctx.invalidate(t->name(), true);
    return n;
}

}  // namespace jet
