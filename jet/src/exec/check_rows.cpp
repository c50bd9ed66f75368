// A table read whole: its data and long-value pages, its rows and their long
// values, its counters; then its indexes against the rows.

#include "exec/check_internal.h"

#include <algorithm>

#include "format/lval.h"
#include "format/row_page.h"

namespace jet::checking {

// With watch, a table past kWholeTableCheckPages is checked without
// reading its pages (watch_table) and *watch names them.
void Checker::check_table(const CatalogEntry& e, std::optional<WriteChecks::Watched>* watch) {
    const std::string prefix = "table " + q(e.name) + ": ";
    std::shared_ptr<Table> tp;
    try {
        // Only the definition is needed to go on, so a failure here ends the check of this table
        // with one problem rather than an exception.
        tp = std::make_shared<Table>(pages_, e.tdef_page(), e.name, fmt_, ctx_.code_page);
    } catch (const Error& err) {
        problem(prefix + "its definition at " + pg(e.tdef_page()) + " cannot be read: " + err.what());
        return;
    }
    const Table& t = *tp;
    const TableDef& d = t.def();
    check_tdef_pages(t);
    check_definition(t);
    const TableMaps maps = read_maps(t);
    // The definition and the maps are already checked here, whatever the table's size. With a null
    // watch the table is read whole however many pages it has.
    if (watch && maps.pages() > kWholeTableCheckPages) {
        *watch = watch_table(t, maps);
        return;
    }

    // Data pages: the owned map, which must list exactly the pages holding the table's rows.
    std::set<std::uint32_t> owned;
    if (maps.owned) {
        for (std::uint32_t p : *maps.owned) {
            // The claim must come first: it turns away pages past the end of the file, whose
            // numbers type_of and owner_of would use as an index.
            if (!claim(p, "a data page of table " + q(e.name), e.name, true)) continue;
            if (type_of(p) != kPageTypeData || owner_of(p) != t.tdef_page()) {
                problem(prefix + "its usage map lists " + pg(p) + ", which is not one of its data pages");
                continue;
            }
            owned.insert(p);
        }
    }
    // Kept for check_orphan_data_pages, which finds a page's table by its owner field and skips
    // owners that have no entry here.
    owned_by_tdef_[t.tdef_page()] = owned;
    table_names_[t.tdef_page()] = t.name();
    if (maps.free)
        for (std::uint32_t p : *maps.free)
            if (!owned.count(p)) problem(prefix + "its free-space map lists " + pg(p) + ", which it does not own");

    // Long-value columns: their LVAL pages.
    std::map<std::uint16_t, std::set<std::uint32_t>> lval_pages;
    for (const LongValueMaps& lv : maps.long_values) {
        // The lookup creates an entry even when the map cannot be read, so check_long_value gets
        // an empty set for such a column and a null pointer only for a column without a map.
        std::set<std::uint32_t>& mine = lval_pages[lv.map->column_number];
        std::set<std::uint32_t> listed;
        if (lv.owned) {
            // Two sets are kept: listed has every page the map names, mine only those that pass
            // the checks. The free-space map is compared with listed, so a page already reported
            // as bad is not reported a second time as not owned.
            listed.insert(lv.owned->begin(), lv.owned->end());
            for (std::uint32_t p : *lv.owned) {
                if (!claim(p, "a long-value page of " + lv.who + " of table " + q(e.name), e.name, true)) continue;
                PageRef pr = pages_.page(p);
                if (type_of(p) != kPageTypeData || u32le(*pr, 4) != kLvalOwner) {
                    problem(prefix + "the long-value map of " + lv.who + " lists " + pg(p) +
                            ", which is not a long-value page");
                    continue;
                }
                // Only pages with a sound row table enter the set, as check_long_value goes on to
                // read slots on them.
                if (check_row_page(p, *pr, "long values")) mine.insert(p);
            }
        }
        if (lv.free)
            for (std::uint32_t p : *lv.free)
                if (!listed.count(p))
                    problem(prefix + "the free-space map of " + lv.who + " lists " + pg(p) + ", which it does not own");
    }

    // Indexes whose keys can be re-encoded from the rows.
    const auto& idx = t.indexes();
    std::vector<std::vector<ExpectedEntry>> expected(idx.size());
    std::vector<bool> verify(idx.size(), false);
    // Starts true for the indexes whose keys can be encoded; check_row clears an entry as soon as
    // one row's key cannot be known, and check_index receives what is left.
    for (std::size_t r = 0; r < idx.size(); ++r) verify[r] = idx[r].encodable;

    // Rows.
    std::uint64_t live = 0;
    std::set<RowPointer> live_rows;
    std::set<RowPointer> targets_used;
    std::optional<std::int64_t> max_auto;
    for (std::uint32_t p : owned) {
        PageRef pr = pages_.page(p);
        ByteSpan b(*pr);
        if (!check_row_page(p, b, "data of table " + q(e.name))) continue;
        RowPage page{b, fmt_};
        const unsigned n = page.row_count();
        for (unsigned s = 0; s < n; ++s) {
            const RowPointer id{p, std::uint8_t(s)};
            const std::uint16_t flags = page.slot_flags(s);
            // A slot flagged only Deleted is where a moved row's bytes lie. It is reached through
            // its pointer slot, so counting it here as well would count that row twice.
            if (flags == (slotflag::Pointer | slotflag::Deleted) || flags == slotflag::Deleted) continue;
            // The two ids are the slot the row is known by and the slot its bytes are in. They are
            // equal until follow_pointer replaces the row.
            StoredRow row{id, id, pr, page.row_bytes(s)};
            if (flags == slotflag::Pointer) {
                auto target = follow_pointer(t, row, owned, targets_used);
                if (!target) continue;
                row = *target;
            }
            // Counted after the pointer is followed, so a moved row whose target is unusable
            // counts neither as live nor as a row an index may name.
            ++live;
            live_rows.insert(id);
            check_row(t, row, lval_pages, expected, verify, max_auto);
        }
    }

    // The row count is compared for user tables only.
    if (!e.system() && d.row_count != live)
        problem(prefix + "its definition counts " + std::to_string(d.row_count) + " rows, the table has " +
                std::to_string(live));
    // A counter equal to the largest value passes: with 12 as the largest value present, a counter
    // of 12 is accepted and 11 is reported.
    if (max_auto && *max_auto > std::int64_t(d.autonumber))
        problem(prefix + "its autonumber counter " + std::to_string(d.autonumber) +
                " is below the largest value present (" + std::to_string(*max_auto) + ")");

    // Comes after all rows are read, since an index can be compared only with the complete list of
    // expected entries and live rows.
    for (std::size_t r = 0; r < idx.size(); ++r) check_index(t, r, expected[r], verify[r], live_rows, maps.indexes[r]);
}

// A 0x4000 slot: its target must be an unshared 0x8000 slot on a page of the same table.
std::optional<StoredRow> Checker::follow_pointer(const Table& t, const StoredRow& header,
                                                 const std::set<std::uint32_t>& owned,
                                                 std::set<RowPointer>& targets_used) {
    const std::string w = "table " + q(t.name()) + ": moved row at " + at(header.id) + ": ";
    if (header.bytes.size() < 4) {
        problem(w + "slot too short for a row pointer");
        return std::nullopt;
    }
    const RowPointer to = row_pointer_le(header.bytes, 0);
    // The owned set holds only pages that were claimed and found to be data pages of this table,
    // so this test also keeps page 0 and pages past the end from being read.
    if (!owned.count(to.page)) {
        problem(w + "points at " + pg(to.page) + ", not a data page of the table");
        return std::nullopt;
    }
    PageRef pr = pages_.page(to.page);
    RowPage tp{ByteSpan(*pr), fmt_};
    try {
        if (to.row >= tp.row_count()) {
            problem(w + "points at the missing " + at(to));
            return std::nullopt;
        }
        // The target must carry exactly the Deleted flag. An ordinary row here would be counted
        // twice, and another pointer would make a second hop, which is not followed.
        if (tp.slot_flags(to.row) != slotflag::Deleted) {
            problem(w + "points at " + at(to) + ", which is not a moved-row target");
            return std::nullopt;
        }
        // A shared target is reported, but the row is still returned and checked, so each of the
        // pointing rows counts as live.
        if (!targets_used.insert(to).second) problem(w + "its target " + at(to) + " is shared with another row");
        // The row keeps the id of its pointer slot and takes its bytes from the target, so
        // messages and index entries still name the place it is known by.
        return StoredRow{header.id, to, pr, tp.row_bytes(to.row)};
    } catch (const Error& err) {
        problem(w + err.what());
        return std::nullopt;
    }
}

// Decodes each column once, keeping the values that indexes use, then builds from them the entry
// each index should hold for this row. A failure narrows what is verified: a bad row stops the
// comparison for all indexes, a bad column only for those that use it.
void Checker::check_row(const Table& t, const StoredRow& row,
                        const std::map<std::uint16_t, std::set<std::uint32_t>>& lval_pages,
                        std::vector<std::vector<ExpectedEntry>>& expected, std::vector<bool>& verify,
                        std::optional<std::int64_t>& max_auto) {
    const std::string w = "table " + q(t.name()) + ": row at " + at(row.id) + ": ";
    std::optional<RowView> view;
    try {
        view.emplace(row.bytes, t.def());
    } catch (const Error& err) {
        problem(w + err.what());
        // Without this, the index entries of this row would have nothing to match in the expected
        // list and look wrong.
        for (std::size_t r = 0; r < verify.size(); ++r) verify[r] = false;  // its keys are unknown
        return;
    }
    std::map<std::uint16_t, Value> values;  // by column number, the ones indexes need
    for (const ColumnDef* c : t.columns()) {
        Value v;
        try {
            if (c->is_long_value()) {
                if (auto slot = view->column_bytes(*c)) {
                    // Runs before decode_column, so the exact fault in the stored value is
                    // reported even if decoding then throws.
                    auto it = lval_pages.find(c->number);
                    check_long_value(t, *c, row.id, *slot, it == lval_pages.end() ? nullptr : &it->second);
                }
            }
            v = t.decode_column(pages_, *view, *c);
        } catch (const Error& err) {
            problem(w + "column " + q(c->name) + ": " + err.what());
            // Indexes on other columns can still be compared, as their keys do not depend on the
            // failed value.
            for (std::size_t r = 0; r < verify.size(); ++r)
                for (const KeySegment& s : t.indexes()[r].segments)
                    if (s.column == c) verify[r] = false;
            continue;
        }
        // The first value seen becomes the starting maximum, so negative numbers work too: -5 and
        // then -9 leaves -5.
        if (c->autonumber() && v.is<std::int64_t>())
            max_auto = std::max(max_auto.value_or(v.as<std::int64_t>()), v.as<std::int64_t>());
        if (t.def().is_key_column(c->number)) values[c->number] = std::move(v);
    }
    for (std::size_t r = 0; r < verify.size(); ++r) {
        if (!verify[r]) continue;
        const TableIndex& ix = t.indexes()[r];
        std::vector<Value> key_values;
        bool any_null = false, all_null = true;
        for (const KeySegment& s : ix.segments) {
            const Value& v = values[s.column->number];
            key_values.push_back(v);
            any_null = any_null || v.is_null();
            all_null = all_null && v.is_null();
        }
        const RealIndexDef& rd = t.def().real_indexes[ix.real];
        // One NULL segment is enough to break a required index, while the IgnoreNulls test below
        // needs all of them NULL. For a key of (NULL, 5) under IgnoreNulls an entry is still
        // expected.
        if ((rd.flags & idxflag::Required) && any_null)
            problem(w + "a key column of the required index " + q(index_name(t, r)) + " is NULL");
        if ((rd.flags & idxflag::IgnoreNulls) && all_null) continue;
        try {
            ExpectedEntry x;
            x.entry.key = encode_index_key(ix.segments, key_values, fmt_, t.code_page());
            // The entry points at the row's own slot, not at the target of a moved row.
            x.entry.data_page = row.id.page;
            x.entry.data_row = row.id.row;
            x.any_null = any_null;
            expected[r].push_back(std::move(x));
        } catch (const Error&) {
            verify[r] = false;  // a value the encoder cannot take: the keys cannot be compared
        }
    }
}

// Pointers of a stored long value: live rows on LVAL pages of the column,
// never shared with another value, a chain long enough and ending with 0.
void Checker::check_long_value(const Table& t, const ColumnDef& c, RowPointer row, ByteSpan slot,
                               const std::set<std::uint32_t>* column_pages) {
    const std::string w = "table " + q(t.name()) + ": row at " + at(row) + ": column " + q(c.name) + ": ";
    const LongValueHeader h = parse_long_value_header(slot);
    // An inline value follows a 12-byte header in the same slot, so a length of 30 needs a slot of
    // exactly 42 bytes.
    if (h.kind == LongValueHeader::Kind::Inline && slot.size() != 12 + std::size_t(h.length))
        problem(w + "its inline value of " + std::to_string(h.length) + " bytes sits in a slot of " +
                std::to_string(slot.size()) + " bytes");
    // Inline values and empty ones have no row elsewhere to follow.
    if (h.kind == LongValueHeader::Kind::Inline || h.length == 0) return;
    std::size_t have = 0;
    RowPointer ptr = h.first;
    const bool chain = h.kind == LongValueHeader::Kind::Chain;
    for (std::uint32_t hops = 0;; ++hops) {
        // A row number is one byte, so a page has at most 256 addressable rows and the file at
        // most count_ * 256. A chain with more hops than that must have come back to a row.
        if (hops > count_ * 256u) {
            problem(w + "its chain loops");
            return;
        }
        // Tested on each hop, before the page number is used to look up a type or read a page. In
        // a chain it also catches a next pointer of 0 that comes before the whole length is
        // gathered.
        if (ptr.page == 0 || ptr.page >= count_) {
            problem(w + "its value points at " + pg(ptr.page) + (ptr.page ? ", beyond the end of the file" : ""));
            return;
        }
        // With a map, the page must be among the column's checked pages. Without one, the page's
        // own type and owner are all there is to go by.
        if (column_pages ? !column_pages->count(ptr.page)
                         : !(type_of(ptr.page) == kPageTypeData && owner_of(ptr.page) == kLvalOwner)) {
            problem(w + "its value is on " + pg(ptr.page) + ", which is not one of the column's long-value pages");
            return;
        }
        PageRef pr = pages_.page(ptr.page);
        RowPage p{ByteSpan(*pr), fmt_};
        if (ptr.row >= p.row_count() || p.slot_flags(ptr.row) != 0) {
            problem(w + "its value points at " + at(ptr) + ", which is not a live long-value row");
            return;
        }
        // The set belongs to the Checker, not to this call, so sharing is noticed between rows and
        // columns as well as within one chain.
        if (!lval_rows_.insert(ptr).second)
            problem(w + "its long-value row " + at(ptr) + " is used by another value too");
        ByteSpan r = p.row_bytes(ptr.row);
        if (!chain) {
            if (r.size() < h.length)
                problem(w + "its value of " + std::to_string(h.length) + " bytes is longer than its row (" +
                        std::to_string(r.size()) + ")");
            return;
        }
        // The first 4 bytes of a piece are the pointer to the next one. A piece with nothing after
        // them would add no bytes, so each accepted piece moves the total forward.
        if (r.size() <= 4) {
            problem(w + "its chain has an empty piece at " + at(ptr));
            return;
        }
        have += r.size() - 4;
        ptr = row_pointer_le(r, 0);
        // A value of 5000 bytes in rows of 2004, 2004 and 1004 bytes gathers 2000, 4000 and then
        // 5000, and the third pointer must name page 0.
        if (have >= h.length) {
            if (ptr.page != 0) problem(w + "its chain goes on after " + std::to_string(h.length) + " bytes");
            return;
        }
    }
}

}  // namespace jet::checking
