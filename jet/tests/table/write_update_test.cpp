// UPDATE: values read back with the engine and mdbtools, untouched bytes kept,
// rows that outgrow full pages moved through overflow pointers.

#include "write_util.h"

#include "format/row.h"

using namespace writetest;
using jet::Value;

namespace {

// QKINFO is the only table the first test writes to; the other four are checked with it so that a
// write reaching beyond its own table would show too.
const std::vector<std::string> kTavoTables = {"QKINFO", "QKTMC", "updates", "QKBIOCODE", "QKNOTES"};

// Stored bytes of every column of QKINFO row id, by column name (nullopt for NULL).
std::map<std::string, std::optional<jet::Bytes>> raw_columns(const fs::path& file, int id) {
    // Opens the file on its own, so the bytes come from what is on disk and not from another
    // handle's memory. The row is found by decoding ID in a full scan, which does not depend on
    // any index the tests change.
    Opened o = open_internal(file);
    auto t = o.table("QKINFO");
    jet::TableScan scan(*o.pager, *t);
    const jet::ColumnDef* idc = t->find_column("ID");
    while (auto r = scan.next()) {
        jet::RowView v = t->view(*r);
        if (t->decode_column(*o.pager, v, *idc) != Value::integer(id)) continue;
        std::map<std::string, std::optional<jet::Bytes>> out;
        for (const jet::ColumnDef* c : t->columns()) {
            // The bytes are copied because the map outlives the scan and the opened file whose
            // pages they come from.
            auto b = v.column_bytes(*c);
            out[c->name] = b ? std::optional<jet::Bytes>(jet::Bytes(b->begin(), b->end())) : std::nullopt;
        }
        return out;
    }
    // A missing row fails the test without stopping it. The empty map then leaves the caller's
    // loop nothing to compare if it is the "before" one, and makes after.at() throw if it is the
    // "after" one.
    ADD_FAILURE() << "no row " << id;
    return {};
}

// Where a QKINFO row is: its header slot's flags, the slot holding its bytes,
// and the free space of that slot's page.
struct Location {
    // Stays 0xFFFF when no row was found, so a lost row cannot pass for one whose flags are 0, the
    // value the tests expect of a row still in its first slot.
    std::uint16_t header_flags = 0xFFFF;
    jet::RowPointer data;
    std::size_t data_page_free = 0;
};
Location locate(const fs::path& file, int id) {
    Opened o = open_internal(file);
    auto t = o.table("QKINFO");
    jet::TableScan scan(*o.pager, *t);
    const jet::ColumnDef* idc = t->find_column("ID");
    while (auto r = scan.next()) {
        if (t->decode_column(*o.pager, t->view(*r), *idc) != Value::integer(id)) continue;
        Location l;
        jet::PageRef p = o.pager->page(r->id.page);
        // Flags are read at r->id, the slot the row is known by, while the two lines below follow
        // r->data to its bytes. Once a row has moved these are different slots, so two page
        // lookups are needed.
        l.header_flags = jet::RowPage{jet::ByteSpan(*p), t->format()}.slot_flags(r->id.row);
        l.data = r->data;
        l.data_page_free = jet::RowPage{jet::ByteSpan(*o.pager->page(r->data.page)), t->format()}.free_space();
        return l;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
}

}  // namespace

TEST(WriteUpdate, ValuesOfEveryKindReadBackAndUntouchedColumnsKeepTheirBytes) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "update_values.mdb");
    const auto before = raw_columns(f, 28);
    {
        auto db = open_rw(f);
        // One column for each way of assigning: a text, a number computed from its old value, a
        // date and a NULL. Genus is also the key of an index, so its entry changes along with the
        // row.
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Oxidase = '+', Frequency = Frequency + 5, "
                              "LastModified = #2024-03-05 10:20:30#, Genus = NULL WHERE ID = 28"),
                  1u);
    }
    const auto after = raw_columns(f, 28);
    for (const auto& [name, bytes] : before) {
        // The four assigned columns are left out; the rest must match in their stored form, where
        // NULL equals only NULL. A value re-encoded differently fails here even if it reads back
        // the same.
        if (name == "Oxidase" || name == "Frequency" || name == "LastModified" || name == "Genus") continue;
        EXPECT_EQ(bytes, after.at(name)) << name << " changed";
    }
    EXPECT_FALSE(after.at("Genus").has_value());

    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Oxidase"), Value::text("+"));
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "LastModified"),
              Value::datetime(jet::make_datetime(2024, 3, 5, 10, 20, 30)));
    EXPECT_TRUE(engine_value(*db, "QKINFO", "ID", "28", "Genus").is_null());
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "40", "Oxidase"), Value::text("V"));  // other rows untouched
    db->close();

    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKINFO");
        ASSERT_TRUE(e);
        const CsvRow* r = e->find("ID", "28");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Oxidase")), std::optional<std::string>("+"));
        EXPECT_EQ(r->at(e->column("LastModified")), std::optional<std::string>("2024-03-05 10:20:30"));
        EXPECT_FALSE(r->at(e->column("Genus")).has_value());
        EXPECT_EQ(e->rows.size(), 70u);
    }
    expect_consistent(f, kTavoTables);
}

TEST(WriteUpdate, IndexedColumnChangesMoveTheIndexEntry) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "update_indexed.mdb");
    {
        auto db = open_rw(f);
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Genus = 'Zymomonas', ID = 1000 WHERE ID = 40"), 1u);
        std::uint64_t haemophilus = 0;
        // Counted after row 40 got its new Genus, so the number is exactly what the next UPDATE
        // has to meet.
        for (auto c = db->query("SELECT ID FROM QKINFO WHERE Genus = 'Haemophilus'"); !c->eof(); c->move_next())
            ++haemophilus;
        EXPECT_GT(haemophilus, 1u);
        // The statement changes the very column its WHERE tests. The equal count shows that no row
        // is skipped or met twice while its index entries move from 'Haemophilus' to 'aaa'.
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Genus = 'aaa' WHERE Genus = 'Haemophilus'"), haemophilus);
    }
    auto db = jet::Database::open(f);
    // The old key must find nothing and the new one must lead to the same row; an entry left
    // behind or not added would break one of the two.
    EXPECT_TRUE(db->query("SELECT ID FROM QKINFO WHERE ID = 40")->eof());
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "1000", "Genus"), Value::text("Zymomonas"));
    db->close();
    expect_consistent(f, {"QKINFO"});
}

TEST(WriteUpdate, RowsThatCannotGrowOnFullPagesMoveAndMoveAgain) {
#ifdef _WIN32
    // Further down, locate() opens the file while a writing handle still has it open.
    GTEST_SKIP() << jet::testsupport::kReadsBesideItsWriter;
#endif
    const fs::path f = scratch_copy(data_file("tavo-full-pages.mdb"), "update_full_pages.mdb");
    const std::string comment(40, 'c');
    std::string cyrillic60, cyrillic32;
    // Jet 4 text takes two bytes for a character above U+00FF, so 60 and 32 of them need 120 and
    // 64 bytes, 184 together, against the fewer than 40 left free on the page later on.
    for (int i = 0; i < 60; ++i) cyrillic60 += "\u0416";
    for (int i = 0; i < 32; ++i) cyrillic32 += "\u0436";
    std::optional<Export> before;
    if (have_mdbtools()) before = mdb_export(f, "QKINFO");
    const Location start28 = locate(f, 28), start40 = locate(f, 40);
    // What the test relies on: row 28 still sits in its own slot, on a page with at most 3 free
    // bytes. The suffix ' (moved)' alone adds 8 characters, so the row cannot grow where it is.
    ASSERT_EQ(start28.header_flags, 0);
    ASSERT_LT(start28.data_page_free, 4u);
    {
        auto db = open_rw(f);
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Organism = Organism & ' (moved)', Comment = '" + comment +
                              "' WHERE ID = 28 OR ID = 40"),
                  2u);
    }
    const Location moved28 = locate(f, 28), moved40 = locate(f, 40);
    // A moved row keeps its first slot, now holding a pointer, while its bytes are on another
    // page.
    EXPECT_EQ(moved28.header_flags, jet::slotflag::Pointer);
    EXPECT_NE(moved28.data.page, start28.data.page);
    // Row 28's header slot shrank to its 4-byte pointer, which gave row 40 room to grow in place.
    EXPECT_EQ(moved40.header_flags, 0);
    EXPECT_EQ(moved40.data, start40.data);
    {
        // Fill the target's page, then grow the moved row past what is left there.
        auto db = open_rw(f);
        // Each pass reopens the file through locate() to measure the page that holds row 28 now,
        // so an insert counts once it has reached the file. The limit of 400 ends the loop if the
        // inserts land elsewhere, and the assertion after it then reports the page as not full.
        for (int i = 0; i < 400 && locate(f, 28).data_page_free >= 40; ++i)
            db->execute("INSERT INTO QKINFO (ID, Organism) VALUES (" + std::to_string(5000 + i) + ", 'f')");
        ASSERT_LT(locate(f, 28).data_page_free, 40u);
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Organism = '" + cyrillic60 + "', Comment = '" + cyrillic32 +
                              "' WHERE ID = 28"),
                  1u);
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Organism"), Value::text(cyrillic60));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "40", "Organism"),
                  Value::text("Haemophilus paraphrophilus (moved)"));
    }
    const Location again28 = locate(f, 28);
    EXPECT_EQ(again28.header_flags, jet::slotflag::Pointer);
    // The second move must give the bytes yet another slot, while the first slot still holds a
    // pointer.
    EXPECT_NE(again28.data, moved28.data);
    {
        Opened o = open_internal(f);
        jet::PageRef p = o.pager->page(moved28.data.page);
        // RowPage only looks into the page's bytes, so p has to stay alive as long as old_target
        // is used.
        const jet::RowPage old_target{jet::ByteSpan(*p), jet::Format::Jet4};
        // The slot used between the two moves must carry exactly these two flags; Pointer alone
        // would fail.
        EXPECT_EQ(old_target.slot_flags(moved28.data.row), jet::slotflag::Pointer | jet::slotflag::Deleted);
    }
    {
        // An UPDATE over every row meets each once, moved rows included.
        auto db = open_rw(f);
        // Counted here because the number of filler rows depends on how soon the page was full. An
        // UPDATE that met row 28 both at its pointer and at its bytes would report one row too
        // many.
        std::uint64_t rows = 0;
        for (auto c = db->query("SELECT ID FROM QKINFO"); !c->eof(); c->move_next()) ++rows;
        EXPECT_EQ(db->execute("UPDATE QKINFO SET Frequency = 1"), rows);
    }
    expect_consistent(f, {"QKINFO"});
    if (have_mdbtools() && before) {
        auto after = mdb_export(f, "QKINFO");
        ASSERT_TRUE(after);
        const CsvRow* r = after->find("ID", "28");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(after->column("Comment")), std::optional<std::string>(cyrillic32));
        EXPECT_EQ(r->at(after->column("Organism")), std::optional<std::string>(cyrillic60));
        // The neighbours are as they were, apart from the Frequency every row got.
        for (const CsvRow& old : before->rows) {
            // Only rows of the earlier export are walked, so the fillers numbered from 5000 play
            // no part. Columns are matched by name, not by position.
            const std::string id = *old.at(before->column("ID"));
            if (id == "28" || id == "40") continue;
            const CsvRow* now = after->find("ID", id);
            ASSERT_NE(now, nullptr) << id;
            for (std::size_t i = 0; i < before->header.size(); ++i) {
                if (before->header[i] != "Frequency") {
                    EXPECT_EQ(now->at(after->column(before->header[i])), old.at(i)) << id;
                }
            }
        }
    }
}

TEST(WriteUpdate, RowsOfAnOlderLayoutAreRebuiltInTheCurrentOne) {
    for (const std::string name : {"overflowTestV2000.mdb", "overflowTestV1997.mdb"}) {
        SCOPED_TRACE(name);
        JET_REQUIRE_CORPUS_FILE(name);
        const fs::path f = scratch_copy(corpus_file(name), "older_layout_" + name);
        std::optional<Export> before;
        if (have_mdbtools()) before = mdb_export(f, "Table1");
        {
            // Every row, whatever columns it was written with; moved rows among them.
            auto db = open_rw(f);
            EXPECT_EQ(db->execute("UPDATE Table1 SET data10 = 'new ' & data3"), 7u);
        }
        Opened o = open_internal(f);
        auto t = o.table("Table1");
        jet::TableScan scan(*o.pager, *t);
        unsigned rows = 0;
        while (auto r = scan.next()) {
            ++rows;
            // Rows written when the table had fewer columns must now carry the full number, even
            // though the UPDATE assigned only data10.
            EXPECT_EQ(t->view(*r).ncols(), t->def().max_cols);
        }
        EXPECT_EQ(rows, 7u);
        o.pager->close();
        expect_consistent(f, {"Table1"});
        if (before) {
            auto after = mdb_export(f, "Table1");
            ASSERT_TRUE(after);
            ASSERT_EQ(after->rows.size(), before->rows.size());
            for (std::size_t i = 0; i < before->rows.size(); ++i) {
                const CsvRow& old = before->rows[i];
                const CsvRow& now = after->rows[i];
                // Stops before the last column, data10, the one assigned and checked below. Rows
                // are paired by position, so the export must also keep its order after the
                // rewrite.
                for (std::size_t c = 0; c + 1 < old.size(); ++c) EXPECT_EQ(now[c], old[c]) << "row " << i;
                const auto data3 = old[before->column("data3")];
                EXPECT_EQ(now.back(), std::optional<std::string>("new " + data3.value_or("")))
                    << "row " << i;  // & takes NULL as ''
            }
        }
    }
}

TEST(WriteUpdate, IndexedWheresReadAboutAsManyPagesAsTheSelect) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "update_seek.mdb");
    jet::OpenOptions options;
    options.writable = true;
    options.cache_pages = 8;  // re-reads would show
    auto db = jet::Database::open(f, options);
    // Runs one statement, checks its row count and returns how many pages it read, as the
    // difference of a running counter. A SELECT is walked to its end, so that fetching the rows is
    // included.
    auto reads = [&](const std::string& sql, std::uint64_t expect_rows) {
        const std::uint64_t before = db->io_stats().page_reads;
        if (sql.rfind("SELECT", 0) == 0) {
            std::uint64_t n = 0;
            for (auto c = db->query(sql); !c->eof(); c->move_next()) ++n;
            EXPECT_EQ(n, expect_rows) << sql;
        } else {
            EXPECT_EQ(db->execute(sql), expect_rows) << sql;
        }
        return db->io_stats().page_reads - before;
    };
    // The yardstick: nearly all limits below are this number plus a small allowance for the pages
    // a write touches besides.
    const std::uint64_t select = reads("SELECT * FROM QKBIOCODE WHERE ID = 12345", 1);
    {
        // The first write to a table in an open checks it first; a table this
        // large not whole, so even that write reads about what the SELECT does.
        const fs::path g = scratch_copy(data_file("tavo-old.mdb"), "update_seek_first.mdb");
        auto fresh = jet::Database::open(g, options);
        // Taken after the open, so that the pages read by opening the file do not count against
        // the UPDATE.
        const std::uint64_t opened = fresh->io_stats().page_reads;
        EXPECT_EQ(fresh->execute("UPDATE QKBIOCODE SET Note = 'first' WHERE ID = 12345"), 1u);
        EXPECT_LE(fresh->io_stats().page_reads - opened, select + 4);
    }
    // Once per table and open, and read whole for a small table: not what is measured here.
    db->execute("UPDATE QKBIOCODE SET Note = Note WHERE ID = -1");
    // QKINFO needs its own run because the check is made per table and the last case changes this
    // one.
    db->execute("UPDATE QKINFO SET Genus = Genus WHERE ID = -1");
    struct Case {
        std::string sql;
        std::uint64_t rows, most_reads;  // three indexes change on a delete
    };
    // Order matters, as the cases share one handle and file. IDs 100 to 109 make 10 rows, and the
    // 5 rows set to 'upper' are the ones the scan after the loop looks for.
    const Case cases[] = {
        {"UPDATE QKBIOCODE SET Note = 'seek' WHERE ID = 12345", 1, select + 4},
        {"UPDATE QKBIOCODE SET Note = 'range' WHERE ID >= 100 AND ID < 110", 10, select + 8},
        {"UPDATE QKBIOCODE SET Note = 'upper' WHERE 5 >= ID AND Note IS NULL", 5, select + 8},
        {"DELETE FROM QKBIOCODE WHERE ID = 12346", 1, select + 8},
        {"DELETE FROM QKBIOCODE WHERE ID > 19990", 10, 40},
        {"UPDATE QKINFO SET Genus = 'G' WHERE ID = 28", 1, select + 4},
    };
    for (const Case& c : cases) EXPECT_LE(reads(c.sql, c.rows), c.most_reads) << c.sql;
    // The opposite bound, which shows that the counter does tell a scan from a seek and that the
    // low limits above mean something.
    EXPECT_GT(reads("UPDATE QKBIOCODE SET Note = 'scan' WHERE Note = 'upper'", 5), 50 * select)
        << "a WHERE on a column without an index still scans";
    db->close();

    auto check = jet::Database::open(f);
    EXPECT_EQ(engine_value(*check, "QKBIOCODE", "ID", "12345", "Note"), Value::text("seek"));
    EXPECT_EQ(engine_value(*check, "QKBIOCODE", "ID", "109", "Note"), Value::text("range"));
    EXPECT_TRUE(check->query("SELECT ID FROM QKBIOCODE WHERE ID = 12346")->eof());
    check->close();
    expect_consistent(f, {"QKBIOCODE", "QKINFO"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKBIOCODE");
        ASSERT_TRUE(e);
        // 20000 rows less the single delete of 12346 and the ten from 19991 to 20000 leave 19989.
        EXPECT_EQ(e->rows.size(), 19989u);
        const CsvRow* r = e->find("ID", "105");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Note")), std::optional<std::string>("range"));
        EXPECT_EQ(e->find("ID", "19995"), nullptr);
        // 19990 is the edge of "ID > 19990" and must survive.
        EXPECT_NE(e->find("ID", "19990"), nullptr);
        EXPECT_NE(e->find("Note", "scan"), nullptr);
    }
}
