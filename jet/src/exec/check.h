#pragma once
// The integrity check: reads the whole file and reports every way it breaks
// the invariants readers rely on (page types, row pages, table definitions,
// usage maps, the global free-page map, rows, long values, indexes, row
// counts). Read-only; one clear line per problem naming table, page, row or
// index.
//
// Not reported, because Access files show them and nothing relies on them:
// stale row counts of system tables, the unique-entry statistic of indexes,
// pages marked in use that nothing references (leaks), and uniqueness of
// keys with NULL key columns.
//
// Writes check less, and only what they touch (require_sound_table).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exec/context.h"

namespace jet {

// Every problem of the file; empty when it is whole. At most max_problems
// lines are kept, followed by a line counting the rest.
std::vector<std::string> check_database(DbContext& ctx, std::size_t max_problems = 500);

// The problems of the whole-file check that concern one local table (user or
// system): its own and those of the file as a whole (the global usage map,
// pages). The whole file is checked once per open; Error(TableNotFound) for
// another name.
std::vector<std::string> check_table(DbContext& ctx, std::string_view name);

// Before a change to t: Error(Corrupt) when t or the global free-page map is
// damaged, so a write never builds on (and spreads) damage. Checked once per
// open and table, without the rest of the file: t's definition, its usage
// maps, the global free-page map, and every page its maps list (marked in
// use, not listed twice). A table of at most kWholeTableCheckPages pages is
// then read whole: rows, long values, index trees against the rows, counters.
// A larger one is not: each of its data, long-value and index pages is
// checked when a write is about to change it for the first time in this open
// (Pager::set_change_check), so a statement reads what it changes and little
// more.
void require_sound_table(DbContext& ctx, const Table& t);
// After check_database: the writes of this open refuse a table on the
// problems it found for it instead of checking it again.
void rely_on_file_check(DbContext& ctx, const std::vector<std::string>& problems);
inline constexpr std::size_t kWholeTableCheckPages = 256;

// What require_sound_table found and watches, per open (DbContext::write_checks).
struct WriteChecks {
    std::map<std::uint32_t, std::vector<std::string>> tables;  // by TDEF page: the problems found
    // A table too large to read whole: the pages its maps list, sorted.
    struct Watched {
        std::string name;
        std::uint32_t tdef = 0;
        std::vector<std::uint32_t> data, index, long_values;
    };
    std::vector<Watched> watched;
    std::vector<bool> seen;  // pages present at the first watch, checked once; later pages are this open's own
};

}  // namespace jet
