// SELECT and cursors: index seeks read few pages and find exactly the rows a
// scan finds; errors name what is wrong; cursor positions behave.

#include <gtest/gtest.h>

#include <set>

#include "common/error_number.h"
#include "support.h"

namespace {

using jet::testsupport::expect_error;

using namespace tabletest;

fs::path tavo_old() { return test_data_dir() / "tavo-old.mdb"; }

// Reads the column from the cursor's current row to the end and leaves the cursor at eof. A
// multiset ignores the order of the rows but still counts duplicates. The query must return the
// named column, since the optional is dereferenced directly.
std::multiset<std::int64_t> ids(jet::Cursor& c, const std::string& column = "ID") {
    std::multiset<std::int64_t> out;
    std::size_t i = *c.column_index(column);
    for (; !c.eof(); c.move_next()) out.insert(c.value(i).as<std::int64_t>());
    return out;
}

TEST(Query, SeekByPrimaryKeyReadsFewPages) {
    // The scan is measured in a block of its own, so its database object is gone before the seek
    // starts and the seek gets a newly opened one.
    std::uint64_t scan_reads = 0;
    {
        auto db = jet::Database::open(tavo_old());
        auto before = db->io_stats().page_reads;
        // No row matches, so eof is known only after the whole table has been read: this is the
        // cost of a full scan.
        auto c = db->query("SELECT * FROM QKBIOCODE WHERE Note = 'none'");
        EXPECT_TRUE(c->eof());
        scan_reads = db->io_stats().page_reads - before;
    }
    auto db = jet::Database::open(tavo_old());
    // Taken after open(), so the pages read while opening do not count.
    auto before = db->io_stats().page_reads;
    auto c = db->query("SELECT * FROM QKBIOCODE WHERE ID = 12345");
    ASSERT_FALSE(c->eof());
    EXPECT_EQ(c->value(0), jet::Value::integer(12345));
    EXPECT_EQ(c->value(*c->column_index("biocode")), jet::Value::text("3591943"));
    // Moving on to eof is part of the measured cost: the end of the matches must also be found
    // without reading the rest of the table.
    c->move_next();
    EXPECT_TRUE(c->eof());
    std::uint64_t seek_reads = db->io_stats().page_reads - before;
    EXPECT_LT(seek_reads, 40u);
    // A factor of ten is asked for: 30 reads for the seek would need more than 300 for the scan.
    EXPECT_LT(seek_reads * 10, scan_reads) << "a seek should read far fewer pages than a scan (" << scan_reads << ")";
}

// Each WHERE is run twice: as written (seeks where it can) and with the
// equality hidden from the planner (so the table is scanned).
TEST(Query, SeeksFindTheRowsAScanFinds) {
    jet::OpenOptions small_cache;
    small_cache.cache_pages = 4;  // so page reads show the work done
    auto db = jet::Database::open(tavo_old(), small_cache);
    // seek and scan are two spellings of one condition, and plan says what the first is expected
    // to do.
    struct Case {
        const char* table;
        const char* seek;
        const char* scan;
        enum { Scan, Seek, Either } plan;  // Seek: few pages; Scan: the planner must not seek
    };
    // Adding 0 or appending an empty text turns the column into an expression, which hides it from
    // the index. The Scan rows hold conditions one index key cannot answer: 12.5 and 99999999999
    // are not 32-bit integers, nothing equals NULL, and an OR also needs the rows of its other
    // side.
    const Case cases[] = {
        {"QKBIOCODE", "ID = 777", "ID + 0 = 777", Case::Seek},
        {"QKBIOCODE", "777 = ID", "0 + ID = 777", Case::Seek},
        {"QKBIOCODE", "OrganismID = 14", "OrganismID + 0 = 14", Case::Either},
        {"QKBIOCODE", "OrganismID = 14 AND Probability > 0.5", "OrganismID + 0 = 14 AND Probability > 0.5",
         Case::Either},
        {"QKBIOCODE", "Probability < 0.2 AND (OrganismID = 3)", "Probability < 0.2 AND OrganismID - 0 = 3",
         Case::Either},
        {"QKBIOCODE", "Biocode = '6310129'", "Biocode & '' = '6310129'", Case::Seek},
        {"QKBIOCODE", "ID = 0", "ID + 0 = 0", Case::Seek},
        {"QKBIOCODE", "ID = 20001", "ID + 0 = 20001", Case::Seek},
        {"QKBIOCODE", "ID = 12.5", "ID + 0 = 12.5", Case::Scan},
        {"QKBIOCODE", "ID = 99999999999", "ID + 0 = 99999999999", Case::Scan},
        {"QKBIOCODE", "ID = NULL", "ID + 0 = NULL", Case::Scan},
        {"QKINFO", "Genus = 'haemophilus'", "Genus & '' = 'haemophilus'", Case::Seek},
        {"QKINFO", "Genus = 'Haemophilus' OR ID = 3", "Genus & '' = 'Haemophilus' OR ID + 0 = 3", Case::Scan},
        {"QKNOTES", "OrganismID = 28", "OrganismID + 0 = 28", Case::Seek},
    };
    for (const Case& k : cases) {
        std::string base = std::string("SELECT ID FROM ") + k.table + " WHERE ";
        // r0, r1 and r2 bracket the two runs, so r1 - r0 is the cost of the first and r2 - r1 that
        // of the scan. Each cursor must be drained before the next reading, because walking it
        // reads pages too.
        auto r0 = db->io_stats().page_reads;
        auto seek = db->query(base + k.seek);
        auto seek_ids = ids(*seek);
        auto r1 = db->io_stats().page_reads;
        auto scan = db->query(base + k.scan);
        EXPECT_EQ(seek_ids, ids(*scan)) << k.table << ": " << k.seek;
        auto r2 = db->io_stats().page_reads;
        // Page counts are judged for QKBIOCODE alone, and only where the plan is fixed; the
        // remaining cases check just the rows.
        if (std::string(k.table) == "QKBIOCODE" && k.plan != Case::Either) {
            // One comparison serves both plans. With 10 reads against 100, 40 < 100 is true, as
            // Seek demands; with 100 against 100, 400 < 100 is false, as Scan demands.
            EXPECT_EQ((r1 - r0) * 4 < r2 - r1, k.plan == Case::Seek)
                << k.seek << ": " << (r1 - r0) << " page reads, scan " << (r2 - r1);
        }
    }
    auto c = db->query("SELECT ID FROM QKINFO WHERE Genus = 'HAEMOPHILUS'");
    // Asks for several rows, because two runs that both found nothing would agree as well.
    EXPECT_GT(ids(*c).size(), 5u) << "text keys match case-insensitively";
}

TEST(Query, ColumnListAndStar) {
    auto db = jet::Database::open(tavo_old());
    // Keywords and names are in lower case on purpose. The columns follow the select list, but the
    // name reported is the stored one, so id comes back as ID.
    auto c = db->query("select [Abbrev], id from qktmc where id = 12");
    ASSERT_EQ(c->columns().size(), 2u);
    EXPECT_EQ(c->columns()[0].name, "Abbrev");
    EXPECT_EQ(c->columns()[1].name, "ID");
    ASSERT_FALSE(c->eof());
    EXPECT_EQ(c->value(0), jet::Value::text("V"));
    // A closing semicolon is accepted.
    auto all = db->query("SELECT * FROM QKTMC;");
    std::vector<std::string> names;
    for (const auto& col : all->columns()) names.push_back(col.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "TestName", "Abbrev", "DisplayOrder"}));
    // Positions count from 0, and the lookup ignores case; an unknown name gives nullopt and does
    // not throw.
    EXPECT_EQ(all->column_index("displayorder"), std::optional<std::size_t>(3));
    EXPECT_EQ(all->column_index("nope"), std::nullopt);
}

TEST(Query, ErrorsNameTheProblem) {
    auto db = jet::Database::open(tavo_old());
    struct Case {
        const char* sql;
        std::int32_t error;
        const char* mentions;
    };
    // An unknown column is taken for a parameter without a value, hence TooFewParameters. ORDER BY
    // is refused as a syntax error. DELETE gets a different error from the misspelt SELECT, since
    // query() does not accept it as a statement to run.
    const Case cases[] = {
        {"SELECT Nope FROM QKINFO", jet::errc::TooFewParameters, "Nope"},
        {"SELECT * FROM QKINFO WHERE Genuss = 'x'", jet::errc::TooFewParameters, "Genuss"},
        {"SELECT * FROM Missing", jet::errc::TableNotFound, "Missing"},
        {"SELECT * FROM QKINFO ORDER BY ID", jet::errc::SyntaxError, ""},
        {"SELEKT * FROM QKINFO", jet::errc::SyntaxError, ""},
        {"DELETE FROM QKINFO", jet::errc::InvalidArgument, ""},
    };
    for (const Case& k : cases) {
        try {
            db->query(k.sql);
            // Reached only if the query did not throw, which is itself the failure.
            ADD_FAILURE() << k.sql << " ran";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), k.error) << k.sql << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(k.mentions), std::string::npos) << e.what();
        }
    }
    // A WHERE without a condition must be refused and not be read as an update of the whole table.
    expect_error(jet::errc::SyntaxError, [&] { db->execute("UPDATE QKINFO SET Genus = 'x' WHERE"); });
}

TEST(Cursor, PositionsAndMoves) {
    auto db = jet::Database::open(tavo_old());
    auto c = db->query("SELECT ID, Reason FROM updates");
    // A new cursor already stands on its first row, so value() works without a move_first().
    EXPECT_FALSE(c->bof());
    EXPECT_FALSE(c->eof());
    EXPECT_TRUE(c->updatable());
    std::int64_t first = c->value(0).as<std::int64_t>();
    c->move_last();
    std::int64_t last = c->value(0).as<std::int64_t>();
    EXPECT_NE(first, last);
    c->move_next();
    EXPECT_TRUE(c->eof());
    // At eof there is no current row: reading a value throws, and so does moving further, where a
    // silent no-op would hide a loop that runs too far.
    EXPECT_THROW(c->value(0), jet::Error);
    expect_error(jet::errc::NoCurrentRecord, [&] { c->move_next(); });
    c->move_last();  // from eof, remembered
    EXPECT_EQ(c->value(0).as<std::int64_t>(), last);
    c->move_first();
    EXPECT_EQ(c->value(0).as<std::int64_t>(), first);
    c->move_next();
    c->move_last();  // from the middle
    EXPECT_EQ(c->value(0).as<std::int64_t>(), last);
    // The query has two columns, so 2 is the first position out of range.
    expect_error(jet::errc::ItemNotFound, [&] { c->value(2); });

    auto none = db->query("SELECT * FROM updates WHERE ID = 999");
    // bof and eof both true is how a result without rows looks.
    EXPECT_TRUE(none->bof());
    EXPECT_TRUE(none->eof());
    expect_error(jet::errc::NoCurrentRecord, [&] { none->move_last(); });
}

TEST(Cursor, EmptyTableAndClosedDatabase) {
    auto db = jet::Database::open(test_data_dir() / "tavo-updates-empty.mdb");
    auto c = db->open_table("UPDATES");
    EXPECT_TRUE(c->bof());
    EXPECT_TRUE(c->eof());
    // The columns are known even when there is no row to read them from.
    EXPECT_EQ(c->columns().size(), 6u);

    // This cursor outlives close(), so using it afterwards must give a proper error.
    auto open = db->open_table("QKTMC");
    db->close();
    expect_error(jet::errc::ObjectNotSet, [&] { open->move_next(); });
}

TEST(Catalog, UserTablesOnlyInCatalogOrder) {
    auto db = jet::Database::open(tavo_old());
    // System tables are left out of the list, yet has_table() and table_info() find them by name,
    // in any case.
    EXPECT_EQ(db->table_names(), (std::vector<std::string>{"QKINFO", "QKTMC", "updates", "QKBIOCODE", "QKNOTES"}));
    EXPECT_TRUE(db->has_table("qkinfo"));
    EXPECT_TRUE(db->has_table("MSysObjects"));
    EXPECT_FALSE(db->has_table("QKINFO2"));
    EXPECT_TRUE(db->table_info("MSYSOBJECTS").system);
    EXPECT_FALSE(db->table_info("Updates").system);
    expect_error(jet::errc::TableNotFound, [&] { db->table_info("nope"); });
}

}  // namespace
