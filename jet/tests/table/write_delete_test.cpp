// DELETE: rows, their index entries and long values go; moved rows lose both
// slots; an emptied table takes new rows again.

#include "write_util.h"

using namespace writetest;
using jet::Value;

TEST(WriteDelete, RowsMovedOrNotDisappearEverywhere) {
    const fs::path f = scratch_copy(data_file("tavo-full-pages.mdb"), "delete_rows.mdb");
    std::uint64_t haemophilus = 0;  // rows the DELETE matches
    {
        auto db = open_rw(f);
        // Row 28 moves first, so the delete meets a header slot and its target.
        db->execute("UPDATE QKINFO SET Comment = '" + std::string(60, 'm') + "' WHERE ID = 28");
        for (auto c = db->query("SELECT ID FROM QKINFO WHERE Genus = 'Haemophilus' OR ID = 3"); !c->eof();
             c->move_next())
            ++haemophilus;
        ASSERT_GT(haemophilus, 2u);
        EXPECT_EQ(db->execute("DELETE FROM QKINFO WHERE Genus = 'Haemophilus' OR ID = 3"), haemophilus);
        EXPECT_EQ(db->execute("DELETE FROM QKINFO WHERE ID = 3"), 0u);
        EXPECT_TRUE(db->query("SELECT ID FROM QKINFO WHERE ID = 28")->eof());
        EXPECT_TRUE(db->query("SELECT ID FROM QKINFO WHERE Genus = 'Haemophilus'")->eof());
        EXPECT_EQ(db->table_info("QKINFO").row_count, 400u - haemophilus);
        // The key is free again.
        db->execute("INSERT INTO QKINFO (ID, Organism, Genus) VALUES (28, 'Back again', 'Haemophilus')");
        EXPECT_EQ(engine_value(*db, "QKINFO", "Genus", "'Haemophilus'", "Organism"), Value::text("Back again"));
    }
    expect_consistent(f, {"QKINFO"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKINFO");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 400u - haemophilus + 1);
        EXPECT_EQ(e->find("ID", "3"), nullptr);
        const CsvRow* r = e->find("ID", "28");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Organism")), std::optional<std::string>("Back again"));
    }
}

TEST(WriteDelete, AnEmptiedTableTakesNewRows) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "delete_all.mdb");
    {
        auto db = open_rw(f);
        EXPECT_EQ(db->execute("DELETE FROM QKTMC"), 20u);
        EXPECT_TRUE(db->query("SELECT * FROM QKTMC")->eof());
        EXPECT_EQ(db->table_info("QKTMC").row_count, 0u);
    }
    expect_consistent(f, {"QKTMC"});
    {
        auto db = open_rw(f);
        for (int i = 1; i <= 3; ++i)
            db->execute("INSERT INTO QKTMC (ID, TestName, Abbrev, DisplayOrder) VALUES (" + std::to_string(i) +
                        ", 'Test " + std::to_string(i) + "', 'T" + std::to_string(i) + "', " + std::to_string(10 - i) +
                        ")");
        EXPECT_EQ(engine_value(*db, "QKTMC", "ID", "2", "TestName"), Value::text("Test 2"));
    }
    expect_consistent(f, {"QKTMC"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKTMC");
        ASSERT_TRUE(e);
        ASSERT_EQ(e->rows.size(), 3u);
        EXPECT_EQ(e->get(0, "TestName"), std::optional<std::string>("Test 1"));
        EXPECT_EQ(e->get(2, "Abbrev"), std::optional<std::string>("T3"));
    }
}
