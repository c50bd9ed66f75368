// A table's usage maps: the pages each lists, after checking the map row and
// the page it is on.

#include "exec/check_internal.h"

#include "format/row_page.h"
#include "format/row_page_edit.h"
#include "table/page_alloc.h"

namespace jet::checking {

// The pages a map row lists, after checking the row's page; nullopt when unreadable.
std::optional<std::vector<std::uint32_t>> Checker::map_pages(RowPointer ptr, const std::string& who,
                                                             const std::string& table) {
    const std::string prefix = "table " + q(table) + ": ";
    // Claimed as shared, since the map rows of many tables can sit on one page. The claim fails
    // only for page 0 or a page past the end of the file, which could not be read below.
    if (!claim(ptr.page, "the usage-map page of " + who, table, false)) return std::nullopt;
    try {
        PageRef p = pages_.page(ptr.page);
        ByteSpan b(*p);
        if (u8(b, 0) != kPageTypeData || u32le(b, 4) != 0) {
            problem(prefix + "the usage map of " + who + " (" + at(ptr) + ") is not on a usage-map page");
            return std::nullopt;
        }
        // The set lets the layout check run once for a page, so its problems are not reported
        // again for each map row on it.
        if (checked_map_pages_.insert(ptr.page).second && !check_row_page(ptr.page, b, "usage maps"))
            return std::nullopt;
        UsageMap m = parse_usage_map(row_at(b, fmt_, ptr.row, "a usage map pointer"));
        // Bitmap pages belong to this map alone, so they are claimed as exclusive; a zero pointer
        // names no page and is skipped.
        if (m.kind == UsageMap::Kind::Reference)
            for (std::uint32_t bp : m.bitmap_pages)
                if (bp) claim_bitmap_page(bp, who, table);
        return usage_map_pages(m, pages_);
    } catch (const Error& e) {
        problem(prefix + "the usage map of " + who + " (" + at(ptr) + "): " + e.what());
        return std::nullopt;
    }
}

// An unreadable map stays nullopt in the result, which the callers keep apart from a map that
// lists no pages.
Checker::TableMaps Checker::read_maps(const Table& t) {
    const TableDef& d = t.def();
    const std::string& name = t.name();
    TableMaps m;
    m.owned = map_pages(d.owned_map, "the data pages of table " + q(name), name);
    m.free = map_pages(d.free_map, "the free-space map of table " + q(name), name);
    for (const LongValueMap& lv : d.long_value_maps) {
        const ColumnDef* c = d.column_by_number(lv.column_number);
        LongValueMaps l{&lv, "column " + q(c ? c->name : "#" + std::to_string(lv.column_number)), {}, {}};
        l.owned = map_pages(lv.owned, "the long values of " + l.who, name);
        // Not every column has a free-space map. Without this test a zero pointer would be
        // reported as naming page 0.
        if (row_pointer_u32(lv.free_space) != 0)
            l.free = map_pages(lv.free_space, "the free long-value pages of " + l.who, name);
        m.long_values.push_back(std::move(l));
    }
    // Filled in the order of t.indexes(), not of real_indexes, because callers look up
    // maps.indexes[r] with the same r.
    for (std::size_t r = 0; r < t.indexes().size(); ++r)
        m.indexes.push_back(
            map_pages(d.real_indexes[t.indexes()[r].real].usage_map, "index " + q(index_name(t, r)), name));
    return m;
}

}  // namespace jet::checking
