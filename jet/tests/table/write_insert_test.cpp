// INSERT: rows, autonumbers and index entries (with page splits); failing
// statements leave the file's bytes as they were.

#include "write_util.h"

using namespace writetest;
using jet::Value;

namespace {

const std::vector<std::string> kTavoTables = {"QKINFO", "QKTMC", "updates", "QKBIOCODE", "QKNOTES"};

std::size_t index_pages(const fs::path& file, const std::string& table) {
    Opened o = open_internal(file);
    auto t = o.table(table);
    std::size_t n = 0;
    for (const jet::RealIndexDef& r : t->def().real_indexes)
        n += jet::usage_map_pages(t->read_map(*o.pager, r.usage_map), *o.pager).size();
    return n;
}

// The unique-entry count of the primary key's real index.
std::uint32_t primary_unique_count(const fs::path& file, const std::string& table) {
    Opened o = open_internal(file);
    auto t = o.table(table);
    for (const jet::TableIndex& ix : t->indexes())
        for (std::size_t l : ix.logical)
            if (t->def().logical_indexes[l].primary()) return t->def().real_indexes[ix.real].unique_count;
    ADD_FAILURE() << "no primary key";
    return 0;
}

std::string biocode(int i) {
    // Spread over the key space, so that leaves split in the middle, not only at the end.
    const unsigned v = (unsigned(i) * 7919u) % 100000u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "Z%05u", v);
    return buf;
}

}  // namespace

TEST(WriteInsert, ThousandRowsSplitIndexPagesAndAreFoundBySeek) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "insert_thousand.mdb");
    const std::size_t pages_before = index_pages(f, "QKBIOCODE");
    const std::uint32_t distinct_before = primary_unique_count(f, "QKBIOCODE");
    {
        auto db = open_rw(f);
        db->begin();
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(db->execute("INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES ('" +
                                  biocode(i) + "', " + std::to_string(i % 97) + ", 0.5, 'n" + std::to_string(i) + "')"),
                      1u);
        db->commit();
    }
    EXPECT_GT(index_pages(f, "QKBIOCODE"), pages_before + 3);                 // leaves of all three indexes split
    EXPECT_EQ(primary_unique_count(f, "QKBIOCODE"), distinct_before + 1000);  // every key new

    auto db = jet::Database::open(f);
    EXPECT_EQ(db->table_info("QKBIOCODE").row_count, 21000u);
    for (int i = 0; i < 1000; ++i) {
        auto c = db->query("SELECT ID, OrganismID FROM QKBIOCODE WHERE Biocode = '" + biocode(i) + "'");
        ASSERT_FALSE(c->eof()) << biocode(i);
        EXPECT_EQ(c->value(0), Value::integer(20001 + i));  // autonumbers continue the table's counter
        EXPECT_EQ(c->value(1), Value::integer(i % 97));
        auto by_id = db->query("SELECT Biocode FROM QKBIOCODE WHERE ID = " + std::to_string(20001 + i));
        ASSERT_FALSE(by_id->eof());
        EXPECT_EQ(by_id->value(0), Value::text(biocode(i)));
    }
    db->close();
    expect_consistent(f, {"QKBIOCODE"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKBIOCODE");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 21000u);
        const CsvRow* r = e->find("ID", "20500");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Biocode")), std::optional<std::string>(biocode(499)));
        EXPECT_EQ(r->at(e->column("Note")), std::optional<std::string>("n499"));
    }
}

TEST(WriteInsert, AutoNumberCountsOnAndFollowsGivenValues) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "insert_autonumber.mdb");
    {
        auto db = open_rw(f);
        db->execute(
            "INSERT INTO updates ([Date], Major, Minor, Build, Reason) VALUES (#2024-05-01#, 1, 0, 75, 'QK1004')");
        db->execute("INSERT INTO updates (ID, Major, Reason) VALUES (10, 2, 'given')");
        db->execute("INSERT INTO updates (Major, Reason) VALUES (3, 'after')");
        auto c = db->query("SELECT ID, Build, Reason, [Date] FROM updates WHERE Build = 75");
        ASSERT_FALSE(c->eof());
        EXPECT_EQ(c->value(0), Value::integer(4));
        EXPECT_EQ(c->value(1), Value::integer(75));
        EXPECT_EQ(c->value(3), Value::datetime(jet::make_datetime(2024, 5, 1)));
        EXPECT_EQ(engine_value(*db, "updates", "Reason", "'after'", "ID"), Value::integer(11));
        EXPECT_EQ(db->table_info("updates").row_count, 6u);
    }
    expect_consistent(f, {"updates"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "updates");
        ASSERT_TRUE(e);
        ASSERT_EQ(e->rows.size(), 6u);
        const CsvRow* r = e->find("ID", "4");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Reason")), std::optional<std::string>("QK1004"));
        EXPECT_EQ(r->at(e->column("Date")), std::optional<std::string>("2024-05-01 00:00:00"));
        EXPECT_NE(e->find("ID", "11"), nullptr);
    }
}

TEST(WriteInsert, FailingStatementsChangeNoByte) {
    struct Case {
        std::string sql;
        std::int32_t error;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO QKINFO (ID, Organism) VALUES (28, 'duplicate key')", jet::errc::DuplicateKey},
        {"INSERT INTO QKINFO (Organism) VALUES ('no key')", jet::errc::RequiredNull},
        {"UPDATE QKINFO SET ID = 28 WHERE ID = 40", jet::errc::DuplicateKey},
        {"UPDATE QKINFO SET ID = NULL WHERE ID = 40", jet::errc::RequiredNull},
        {"UPDATE QKINFO SET ID = ID + 1 WHERE ID >= 60", jet::errc::DuplicateKey},  // fails after rows changed
        {"UPDATE QKINFO SET Oxidase = 'too long' WHERE ID = 28", jet::errc::FieldTooSmall},
        {"INSERT INTO QKTMC (ID, TestName) VALUES (99, '" + std::string(51, 'n') + "')", jet::errc::FieldTooSmall},
        {"UPDATE QKINFO SET Frequency = 'often' WHERE ID = 28", jet::errc::TypeMismatch},
        {"UPDATE QKINFO SET Frequency = 70000 WHERE ID = 28", jet::errc::NumericOverflow},
        {"UPDATE QKINFO SET NoSuchColumn = 1", jet::errc::TooFewParameters},
        {"UPDATE QKINFO SET Frequency = 1 WHERE NoSuchColumn = 2", jet::errc::TooFewParameters},
        {"INSERT INTO QKINFO (ID, NoSuchColumn) VALUES (500, 1)", jet::errc::TooFewParameters},
        {"DELETE FROM NoSuchTable", jet::errc::TableNotFound},
        {"DELETE FROM MSysObjects", jet::errc::NotSupported},
    };
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "insert_failures.mdb");
    const std::string original = file_bytes(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        {
            auto db = open_rw(f);
            expect_error(c.error, [&] { db->execute(c.sql); });
            // The engine sees the file as it was, too.
            EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "40", "Oxidase"), Value::text("V"));
        }
        EXPECT_TRUE(file_bytes(f) == original);
        EXPECT_FALSE(fs::exists(f.string() + "-journal"));
    }
}

TEST(WriteInsert, AFailingStatementInsideATransactionUndoesOnlyItself) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "insert_in_transaction.mdb");
    {
        auto db = open_rw(f);
        db->begin();
        db->execute("INSERT INTO QKINFO (ID, Organism, Genus) VALUES (500, 'Kept organism', 'Keptia')");
        EXPECT_THROW(db->execute("UPDATE QKINFO SET ID = ID + 1 WHERE ID >= 60"), jet::Error);
        EXPECT_THROW(db->execute("INSERT INTO QKINFO (ID, Organism, Comment) VALUES (500, 'Twice', '" +
                                 std::string(3000, 'q') + "')"),
                     jet::Error);
        db->execute("UPDATE QKINFO SET Genus = 'Still here' WHERE ID = 500");
        db->commit();
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "500", "Genus"), Value::text("Still here"));
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "60", "ID"), Value::integer(60));
    EXPECT_EQ(db->table_info("QKINFO").row_count, 71u);
    db->close();
    expect_consistent(f, {"QKINFO"});
}

// The table and column positions an INSERT resolved are reused by later
// statements of the same shape only while the definition stays: after ALTER
// TABLE, a failed statement, a DELETE and a rolled-back transaction, each
// row lands in the columns it names and the counters stay right.
TEST(WriteInsert, ARepeatedStatementFollowsAlterFailuresAndRollbacks) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "insert_repeated_shape.mdb");
    auto insert = [](jet::Database& db, int id, const std::string& organism) {
        return db.execute("INSERT INTO QKINFO (ID, Organism) VALUES (" + std::to_string(id) + ", '" + organism + "')");
    };
    {
        auto db = open_rw(f);
        db->begin();
        insert(*db, 600, "rolled back");
        db->rollback();
        db->begin();
        EXPECT_EQ(insert(*db, 600, "first"), 1u);  // the rolled-back key is free again
        db->execute("ALTER TABLE QKINFO ADD COLUMN [Extra] TEXT(10)");
        insert(*db, 601, "after add");
        db->execute("INSERT INTO QKINFO (ID, Organism, Extra) VALUES (602, 'with extra', 'x')");
        expect_error(jet::errc::DuplicateKey, [&] { insert(*db, 600, "duplicate"); });
        db->execute("DELETE FROM QKINFO WHERE ID = 601");
        insert(*db, 603, "after delete");
        db->execute("ALTER TABLE QKINFO DROP COLUMN Comment");
        insert(*db, 604, "after drop");
        db->commit();
        EXPECT_EQ(db->table_info("QKINFO").row_count, 74u);
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(db->table_info("QKINFO").row_count, 74u);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "600", "Organism"), Value::text("first"));
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "602", "Extra"), Value::text("x"));
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "603", "Extra"), Value::null());
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "604", "Organism"), Value::text("after drop"));
    auto gone = db->query("SELECT ID FROM QKINFO WHERE ID = 601");
    EXPECT_TRUE(gone->eof());
    db->close();
    expect_consistent(f, {"QKINFO"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKINFO");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 74u);
        const CsvRow* r = e->find("ID", "604");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Organism")), std::optional<std::string>("after drop"));
    }
}
