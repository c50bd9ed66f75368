// Cost follows work: opening a file and fetching one row by its indexed ID
// reads a handful of pages, the same whether the table has 70 rows or
// 20,000, and far fewer than the table occupies.

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace tabletest;

// Page reads split into two phases: those made while opening the database, and those made by the
// query and by reading its row.
struct Reads {
    std::uint64_t open = 0, seek = 0;
};

// Opens its own database object, so no pages cached by an earlier case can lower the count. The
// counter is read right after opening, and the seek cost is the growth since then.
Reads open_and_seek(const fs::path& file, const std::string& table, std::int64_t id) {
    jet::OpenOptions options;
    options.cache_pages = 8;  // a small cache, so re-reads would show
    auto db = jet::Database::open(file, options);
    Reads r;
    r.open = db->io_stats().page_reads;
    auto c = db->query("SELECT * FROM " + table + " WHERE ID = " + std::to_string(id));
    EXPECT_FALSE(c->eof()) << table << " ID " << id;
    if (!c->eof()) {
        EXPECT_EQ(c->value(*c->column_index("ID")), jet::Value::integer(id));
        // Reading every column makes the cost of fetching values part of the seek, not just
        // finding the row.
        for (std::size_t i = 0; i < c->columns().size(); ++i) (void)c->value(i);
    }
    r.seek = db->io_stats().page_reads - r.open;
    return r;
}

// The reads made by opening are subtracted, so the result is the cost of walking the whole table.
std::uint64_t scan_reads(const fs::path& file, const std::string& table) {
    auto db = jet::Database::open(file);
    auto before = db->io_stats().page_reads;
    auto c = db->open_table(table);
    for (; !c->eof(); c->move_next()) (void)c->value(0);
    return db->io_stats().page_reads - before;
}

TEST(BoundedReads, OpenAndSeekByIdCostTheSameForSmallAndLargeTables) {
    const fs::path file = test_data_dir() / "tavo-old.mdb";
    struct Case {
        const char* table;
        std::int64_t id;
        std::uint32_t rows;
    };
    const Case cases[] = {{"QKINFO", 35, 70},
                          {"QKNOTES", 150, 300},
                          {"QKBIOCODE", 12345, 20000},
                          {"QKBIOCODE", 20000, 20000}};
    // fewest starts at the largest value so that the first case replaces it.
    std::uint64_t open_reads = 0, fewest = ~0ull, most = 0;
    for (const Case& k : cases) {
        ASSERT_EQ(jet::Database::open(file)->table_info(k.table).row_count, k.rows) << k.table;
        const Reads r = open_and_seek(file, k.table, k.id);
        // Zero means no baseline yet: the first case sets it and the later ones must match it
        // exactly.
        if (!open_reads) open_reads = r.open;
        EXPECT_EQ(r.open, open_reads) << "opening reads the header and the catalog, whatever is asked next";
        fewest = std::min(fewest, r.seek);
        most = std::max(most, r.seek);
        EXPECT_LE(r.seek, 8u) << k.table << ": a seek reads the definition, an index path and the row";
    }
    // The subtraction is unsigned, but most is at least fewest once one case has run.
    EXPECT_LE(most - fewest, 2u) << "a table 285 times larger costs at most an index level or two more";
    EXPECT_LE(open_reads, 8u) << "the file has " << fs::file_size(file) / 4096 << " pages";
    EXPECT_GT(scan_reads(file, "QKBIOCODE"), 10 * most) << "the large table occupies far more pages than a seek reads";
}

}  // namespace
