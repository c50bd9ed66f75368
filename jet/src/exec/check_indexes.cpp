// A table's indexes: tree shape, usage map, entries against the rows,
// uniqueness.

#include "exec/check_internal.h"

#include <algorithm>

namespace jet::checking {

// Works in stages: the tree's shape, its pages against the usage map, its entries against those
// expected from the rows, then uniqueness. Each later stage needs the earlier ones to make sense,
// so a broken shape or a failed walk ends the check early. The caller's expected list is sorted in
// place.
void Checker::check_index(const Table& t, std::size_t r, std::vector<ExpectedEntry>& expected, bool verify,
                          const std::set<RowPointer>& live_rows, const PageList& in_map_list) {
    const std::string w = "table " + q(t.name()) + ": index " + q(index_name(t, r)) + ": ";
    const TableIndex& ix = t.indexes()[r];
    const RealIndexDef& rd = t.def().real_indexes[ix.real];
    std::vector<std::uint32_t> seen;
    IndexTree tree(pages_, rd, fmt_, t.tdef_page());
    bool shape_ok = true;
    try {
        for (std::string& s : tree.check_structure(&seen)) {
            problem(w + s);
            shape_ok = false;
        }
    } catch (const Error& err) {
        problem(w + err.what());
        shape_ok = false;
    }
    // Pages gathered before a shape problem are still claimed, so that sharing with another owner
    // can show up.
    for (std::uint32_t p : seen) claim(p, "index " + q(index_name(t, r)) + " of table " + q(t.name()), t.name(), true);
    // An unreadable map is nullopt and is not compared; an empty map is, and then every tree page
    // is reported.
    if (in_map_list) {
        std::set<std::uint32_t> in_map(in_map_list->begin(), in_map_list->end()), in_tree(seen.begin(), seen.end());
        for (std::uint32_t p : in_tree)
            if (!in_map.count(p)) problem(w + "tree " + pg(p) + " is not in the index's usage map");
        for (std::uint32_t p : in_map)
            if (!in_tree.count(p)) problem(w + "its usage map lists " + pg(p) + ", which is not in its tree");
    }
    if (!verify || !shape_ok) return;

    std::vector<IndexEntry> actual;
    try {
        for (auto it = tree.begin(); it.valid(); it.next()) actual.push_back(it.entry());
    } catch (const Error& err) {
        problem(w + "walking its entries: " + err.what());
        return;
    }
    auto less = [](const IndexEntry& a, const IndexEntry& b) { return compare_entries(a, b) < 0; };
    // The merge below needs both lists in the same order, whatever order the tree walk gave.
    std::sort(actual.begin(), actual.end(), less);
    std::sort(expected.begin(), expected.end(),
              [&](const ExpectedEntry& a, const ExpectedEntry& b) { return less(a.entry, b.entry); });
    // Rows without their entry and entries without their row; both for one row = a wrong key.
    std::vector<IndexEntry> missing, extra;
    std::size_t i = 0, j = 0;
    while (i < expected.size() || j < actual.size()) {
        // A list that has run out counts as the larger side, so the rest of the other drains.
        // Expected A, C against actual A, B gives B as extra, then C as missing.
        int c = i == expected.size() ? 1 : j == actual.size() ? -1 : compare_entries(expected[i].entry, actual[j]);
        if (c == 0) {
            ++i;
            ++j;
        } else if (c < 0) missing.push_back(expected[i++].entry);
        else extra.push_back(actual[j++]);
    }
    auto row_of = [](const IndexEntry& x) { return RowPointer{x.data_page, x.data_row}; };
    // Counted per row, since one row may have several surplus entries.
    std::map<RowPointer, std::size_t> extra_rows;
    for (const IndexEntry& x : extra) ++extra_rows[row_of(x)];
    std::size_t shown = 0, more = 0;
    auto report = [&](std::string s) {
        if (shown++ < kMaxDiffLines) problem(w + s);
        else ++more;
    };
    for (const IndexEntry& x : missing) {
        auto it = extra_rows.find(row_of(x));
        // Each missing entry uses up one extra of the same row, so a row with key 5 stored under
        // key 7 gives one line instead of two.
        if (it != extra_rows.end() && it->second > 0) {
            --it->second;
            report("the entry for the row at " + at(row_of(x)) + " has a key that does not match the row's values");
        } else {
            report("no entry for the row at " + at(row_of(x)));
        }
    }
    // Only extras left unpaired remain in the counts; a row whose count fell to 0 prints nothing.
    for (const auto& [row, n] : extra_rows)
        for (std::size_t k = 0; k < n; ++k) {
            report(live_rows.count(row) ? "an extra entry for the row at " + at(row)
                                        : "an entry for " + at(row) + ", which is not a live row of the table");
        }
    if (more) problem(w + std::to_string(more) + " more differences between its entries and the rows");

    const bool unique = (rd.flags & idxflag::Unique) ||
                        std::any_of(ix.logical.begin(), ix.logical.end(),
                                    [&](std::size_t l) { return t.def().logical_indexes[l].primary(); });
    // Tests the rows' own keys, not the tree's, and relies on the sort above to put equal keys
    // side by side. Three rows with one key give two lines; entries with a null are exempt.
    if (unique)
        for (std::size_t k = 1; k < expected.size(); ++k)
            if (!expected[k].any_null && !expected[k - 1].any_null &&
                expected[k].entry.key == expected[k - 1].entry.key)
                problem(w + "unique, but the rows at " + at(row_of(expected[k - 1].entry)) + " and " +
                        at(row_of(expected[k].entry)) + " have the same key");
}

}  // namespace jet::checking
