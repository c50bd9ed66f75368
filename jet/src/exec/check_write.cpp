// The check before a write: one table and the global free-page map, and a
// large table's pages as writes first change them.

#include "exec/check_internal.h"

#include <algorithm>

#include "format/row_page.h"
#include "index/index_page.h"

namespace jet::checking {

// One table and the global map, before a write; watch is set when the
// table is too large to read whole.
std::vector<std::string> Checker::run_for_write(const CatalogEntry& e, std::optional<WriteChecks::Watched>& watch) {
    // Goes first because claim, used throughout check_table, asks in_use about each page, and with
    // no global map loaded that answers true for all of them.
    check_globals();
    check_table(e, &watch);
    return finish();
}

// A table too large to read before a write: every page its maps list is
// claimed (in the file, marked in use, listed once), the free-space maps
// list only owned pages; the pages themselves are checked as writes
// change them (check_before_change).
WriteChecks::Watched Checker::watch_table(const Table& t, const TableMaps& maps) {
    const std::string prefix = "table " + q(t.name()) + ": ";
    WriteChecks::Watched w;
    w.name = t.name();
    w.tdef = t.tdef_page();
    // Pages that claim turns away stay out of the list, so the lists hold only page numbers that
    // exist in the file.
    auto claim_all = [&](const PageList& l, const std::string& who, std::vector<std::uint32_t>& into) {
        if (l)
            for (std::uint32_t p : *l)
                if (claim(p, who, t.name(), true)) into.push_back(p);
    };
    auto subset = [&](const PageList& part, const PageList& whole, const std::string& what) {
        // A missing list means the map was unreadable or the column has none, which leaves nothing
        // to compare.
        if (!part || !whole) return;
        const std::set<std::uint32_t> all(whole->begin(), whole->end());
        for (std::uint32_t p : *part)
            if (!all.count(p)) problem(prefix + what + " lists " + pg(p) + ", which it does not own");
    };
    claim_all(maps.owned, "a data page of table " + q(t.name()), w.data);
    subset(maps.free, maps.owned, "its free-space map");
    for (const LongValueMaps& lv : maps.long_values) {
        claim_all(lv.owned, "a long-value page of " + lv.who + " of table " + q(t.name()), w.long_values);
        subset(lv.free, lv.owned, "the free-space map of " + lv.who);
    }
    for (std::size_t r = 0; r < maps.indexes.size(); ++r)
        claim_all(maps.indexes[r], "index " + q(index_name(t, r)) + " of table " + q(t.name()), w.index);
    // listed() does a binary search on these, so they must be in ascending order.
    for (auto* v : {&w.data, &w.index, &w.long_values}) std::sort(v->begin(), v->end());
    return w;
}

}  // namespace jet::checking

namespace jet {

using checking::pg;
using checking::q;

namespace {

// Needs at least one problem, as it quotes the first. With three problems the message gives that
// one and then "; 2 more".
Error damaged(const std::string& table, const std::vector<std::string>& problems) {
    return Error(errc::Corrupt, "The table " + q(table) + " is damaged, so it is not changed (" + problems.front() +
                                    (problems.size() > 1 ? "; " + std::to_string(problems.size() - 1) + " more" : "") +
                                    "). Repair the database file in Access first.");
}

bool listed(const std::vector<std::uint32_t>& sorted, std::uint32_t p) {
    return std::binary_search(sorted.begin(), sorted.end(), p);
}

// A page of a watched table, before a write first changes it: of the kind
// and owner its table's maps say, and whole as far as the page alone shows.
void check_before_change(DbContext& ctx, std::uint32_t page) {
    WriteChecks& w = *ctx.write_checks;
    // Pages added after seen was sized were not in the file when its maps were read, so they are
    // not checked. The mark is set at once, so a page is examined only before its first change.
    if (page >= w.seen.size() || w.seen[page]) return;
    w.seen[page] = true;
    Pager& pager = ctx.pages();
    PageRef ref = pager.page(page);
    const ByteSpan b(*ref);
    // The owner field takes bytes 4 to 7. A shorter page gets type 0 and owner 0, so it can still
    // fail the tests below without being read past its end.
    const std::uint8_t type = b.size() >= 8 ? b[0] : 0;
    const std::uint32_t owner = b.size() >= 8 ? u32le(b, 4) : 0;
    const bool index_page = type == checking::kPageTypeIndexNode || type == checking::kPageTypeIndexLeaf;
    for (const WriteChecks::Watched& t : w.watched) {
        const std::string prefix = "table " + q(t.name) + ": ";
        std::vector<std::string> problems;
        auto problem = [&](std::string s) { problems.push_back(std::move(s)); };
        // A page belongs to the table if either the map or the page's own header says so, which
        // brings out a disagreement in both directions: a listed page with another owner, and an
        // owned page that is not listed.
        if (listed(t.data, page) || (type == kPageTypeData && owner == t.tdef)) {
            if (!listed(t.data, page))
                problem(prefix + pg(page) + " holds its rows but is not in its usage map, so no reader sees them");
            else if (type != kPageTypeData || owner != t.tdef)
                problem(prefix + "its usage map lists " + pg(page) + ", which is not one of its data pages");
            else
                checking::check_row_page(problem, ctx.format, pager.page_size(), page, b, "data of table " + q(t.name));
        } else if (listed(t.long_values, page)) {
            if (type != kPageTypeData || owner != kLvalOwner)
                problem(prefix + "a long-value map lists " + pg(page) + ", which is not a long-value page");
            else checking::check_row_page(problem, ctx.format, pager.page_size(), page, b, "long values");
        } else if (listed(t.index, page) || (index_page && owner == t.tdef)) {
            if (!listed(t.index, page))
                problem(prefix + "index " + pg(page) + " is in none of its indexes' usage maps");
            else if (!index_page || owner != t.tdef)
                problem(prefix + "an index's usage map lists " + pg(page) + ", which is not one of its index pages");
            else try {
                    parse_index_page(b, ctx.format);
                } catch (const Error& e) {
                    problem(prefix + "index " + pg(page) + ": " + e.what());
                }
        } else {
            // Nothing ties the page to this table, so the next watched one is tried.
            continue;
        }
        if (!problems.empty()) {
            // Stored over the earlier empty result, so require_sound_table refuses later writes to
            // this table without checking it again.
            w.tables[t.tdef] = problems;
            throw damaged(t.name, problems);
        }
    }
}

}  // namespace

// The first call for a definition page runs the check and keeps its list of problems; later calls
// only look it up. An empty list means the table may be written. A large table passes on its maps
// alone, and its pages are then checked through the pager's change hook.
void require_sound_table(DbContext& ctx, const Table& t) {
    if (!ctx.write_checks) ctx.write_checks = std::make_shared<WriteChecks>();
    WriteChecks& w = *ctx.write_checks;
    auto it = w.tables.find(t.tdef_page());
    if (it == w.tables.end()) {
        const CatalogEntry* found = ctx.catalog.find(t.name());
        CatalogEntry e;
        // The catalog entry is used only if it is a local table with the same definition page.
        // Otherwise, as when the name is not in the catalog, an entry is built from the Table
        // itself.
        if (found && found->local_table() && found->tdef_page() == t.tdef_page()) {
            e = *found;
        } else {
            e.name = t.name();
            e.id = std::int32_t(t.tdef_page());
            e.type = 1;
            e.flags = t.tdef_page() == kCatalogTdefPage ? 0x80000000u : 0;
        }
        std::optional<WriteChecks::Watched> watch;
        std::vector<std::string> problems = checking::Checker(ctx, 500).run_for_write(e, watch);
        // A table with problems is refused below, so there is no need to watch its pages.
        if (watch && problems.empty()) {
            // One hook serves all watched tables, so it is installed with the first and later ones
            // only join the list. It holds ctx by reference, which works because ctx owns the
            // pager that keeps the hook.
            if (w.watched.empty()) {
                w.seen.assign(ctx.pages().page_count(), false);
                ctx.pages().set_change_check([&ctx](std::uint32_t p) { check_before_change(ctx, p); });
            }
            w.watched.push_back(std::move(*watch));
        }
        it = w.tables.emplace(t.tdef_page(), std::move(problems)).first;
    }
    if (!it->second.empty()) throw damaged(t.name(), it->second);
}

}  // namespace jet
