// The design properties Required and AllowZeroLength refuse a write before a
// byte changes, through statements and through the updatable cursor.

#include <fstream>
#include <sstream>

#include "write_util.h"

using namespace writetest;
using jet::Value;

namespace {

// One statement with the error it should give.
struct Attempt {
    std::string sql;
    std::int32_t error;  // 0: allowed
};

// Runs the statements in order on the same file, each with a database of its own. An allowed
// statement therefore changes what the later ones find.
void run_attempts(const fs::path& f, const std::vector<Attempt>& attempts) {
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.sql);
        if (!a.error) {
            // The database is a temporary, so it is closed at the end of this line and the next
            // attempt can open the file.
            EXPECT_NO_THROW(open_rw(f)->execute(a.sql));
            continue;
        }
        expect_refused(f, a.error, a.sql);
    }
}

}  // namespace

// Organism is Required in QKINFO, while Comment and Oxidase are not. Refused and allowed
// statements take turns on one file, and the values are read back at the end.
TEST(WriteProperties, RequiredRefusesNullInStatements) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "props_required.mdb");
    // Leaving Organism out of an INSERT counts as NULL. The last statement uses the ID 9999 of the
    // first one again, so it succeeds only if the refused insert left no row and no key behind.
    run_attempts(f, {
                        {"INSERT INTO QKINFO (ID) VALUES (9999)", jet::errc::RequiredNull},
                        {"UPDATE QKINFO SET Organism = NULL WHERE ID = 28", jet::errc::RequiredNull},
                        {"UPDATE QKINFO SET Organism = NULL, Comment = 'x' WHERE ID = 28", jet::errc::RequiredNull},
                        // Columns without the property take NULL.
                        {"UPDATE QKINFO SET Comment = NULL, Oxidase = NULL WHERE ID = 28", 0},
                        {"INSERT INTO QKINFO (ID, Organism) VALUES (9999, 'new')", 0},
                    });
    try {
        open_rw(f)->execute("UPDATE QKINFO SET Organism = NULL WHERE ID = 28");
    } catch (const jet::Error& e) {
        EXPECT_NE(std::string(e.what()).find("QKINFO.Organism"), std::string::npos) << e.what();
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "9999", "Organism"), Value::text("new"));
    EXPECT_TRUE(engine_value(*db, "QKINFO", "ID", "28", "Comment").is_null());
    // Three attempts above and the one in the try block tried to clear this value.
    EXPECT_FALSE(engine_value(*db, "QKINFO", "ID", "28", "Organism").is_null());
    db->close();
    expect_consistent(f, {"QKINFO"});
}

// Tries a new row and a changed row through the cursor, both with a NULL Organism, and then a new
// row with the value given.
TEST(WriteProperties, TheCursorChecksTheSameRules) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "props_cursor.mdb");
    const std::string before = file_bytes(f);
    {
        auto db = open_rw(f);
        auto c = db->open_table("QKINFO");
        const std::size_t id = *c->column_index("ID"), organism = *c->column_index("Organism");
        // Only the ID is set on the new row, so Organism is still NULL when update() checks it.
        c->add_new();
        c->set_value(id, Value::integer(9999));
        expect_error(jet::errc::RequiredNull, [&] { c->update(); });
        // A refused update() leaves the edit pending. cancel_update() drops it, so that the cursor
        // can move on to the first row.
        c->cancel_update();

        c->move_first();
        // No call is needed to start the edit: setting a value on the current row does that.
        c->set_value(organism, Value::null());
        expect_error(jet::errc::RequiredNull, [&] { c->update(); });
        c->cancel_update();
    }
    // Compared after the block has closed the database. Two refused updates and two cancelled
    // edits must not have written anything.
    EXPECT_TRUE(file_bytes(f) == before);
    {
        auto db = open_rw(f);
        auto c = db->open_table("QKINFO");
        c->add_new();
        c->set_value(*c->column_index("ID"), Value::integer(9999));
        c->set_value(*c->column_index("Organism"), Value::text("by cursor"));
        c->update();
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "9999", "Organism"), Value::text("by cursor"));
}

// Jet 3 and Jet 4 files made by Access: Table1's text columns have
// AllowZeroLength = no, the columns of delTest's Table have yes.
TEST(WriteProperties, ZeroLengthTextFollowsAllowZeroLength) {
    for (const char* version : {"V1997", "V2003"}) {
        SCOPED_TRACE(version);
        // version + 1 steps over the letter V, which the literal already has. For "V1997" the
        // names become testV1997.mdb and delTestV1997.mdb.
        const std::string test = std::string("testV") + (version + 1) + ".mdb",
                          del = std::string("delTest") + version + ".mdb";
        JET_REQUIRE_CORPUS_FILE(test);
        JET_REQUIRE_CORPUS_FILE(del);
        const fs::path t = scratch_copy(corpus_file(test), std::string("props_zls_") + version + ".mdb");
        // A single space is not zero length, so it is accepted, and the property says nothing
        // about NULL, so that goes in too.
        run_attempts(t, {
                            {"UPDATE Table1 SET A = '' WHERE E = 333333333", jet::errc::ZeroLengthNotAllowed},
                            {"INSERT INTO Table1 (A, B, I) VALUES ('x', '', 0)", jet::errc::ZeroLengthNotAllowed},
                            {"UPDATE Table1 SET A = ' ', B = NULL WHERE E = 333333333", 0},
                        });
        const fs::path d = scratch_copy(corpus_file(del), std::string("props_zls_del_") + version + ".mdb");
        // Table is a word of the SQL language, so as a table name it needs the brackets.
        run_attempts(d, {
                            {"UPDATE [Table] SET a = '' WHERE b = 'y'", 0},
                            {"INSERT INTO [Table] (a, b) VALUES ('', 'new')", 0},
                        });
        auto db = jet::Database::open(d);
        // The empty string must come back as an empty string and not as NULL.
        EXPECT_EQ(engine_value(*db, "Table", "b", "'new'", "a"), Value::text(""));
        db->close();
        expect_consistent(d, {"Table"});
    }
}

// With QKINFO's blob damaged no column's rules are known: NULL and "" are
// refused everywhere in the table, other values still go in.
TEST(WriteProperties, AnUnreadableBlobRefusesOnlyNullAndZeroLength) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "props_unreadable.mdb");
    {
        std::string bytes = file_bytes(f);
        // The length is given because the bytes contain zeros; without it the string would end at
        // the first one.
        const std::string blob_start("MR2\0\x18\0\0\0\x80\0\x10\0R\0e\0q\0", 18);
        const std::size_t at = bytes.find(blob_start);
        ASSERT_NE(at, std::string::npos);
        // Exactly one place in the file may match, otherwise the byte could be changed in another
        // table's blob.
        ASSERT_EQ(bytes.find(blob_start, at + 1), std::string::npos);
        // Opening for both reading and writing keeps the present content, where writing alone
        // would empty the file. The stream is closed at the end of the block, before the first
        // attempt opens the database.
        std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(std::streamoff(at + 4));
        io.put('\x7f');  // the name pool's length now runs past the blob
    }
    // The insert into QKINFO fails because the columns it leaves out would be NULL. The table
    // updates has properties of its own, so it takes the row even though Major is left out.
    run_attempts(f, {
                        {"UPDATE QKINFO SET Comment = NULL WHERE ID = 28", jet::errc::NotSupported},
                        {"UPDATE QKINFO SET Oxidase = '' WHERE ID = 28", jet::errc::NotSupported},
                        {"INSERT INTO QKINFO (ID) VALUES (9999)", jet::errc::NotSupported},
                        {"UPDATE QKINFO SET Oxidase = '*', Comment = 'long enough' WHERE ID = 28", 0},
                        {"INSERT INTO updates ([Date], Minor, Build, Reason) VALUES (#2024-06-01#, 1, 2, 'r')", 0},
                    });
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Oxidase"), Value::text("*"));
}

namespace {

// mdb-prop's listing of a table's blob, one block per entry (its "name: X" line first).
std::vector<std::string> prop_blocks(const fs::path& f, const std::string& table) {
    std::vector<std::string> out;
    // The path and the table name are quoted for the shell. If the command gives no output text,
    // the list stays empty.
    const auto text = run_command("mdb-prop " + shell_quote(f.string()) + " " + shell_quote(table)).output();
    if (!text) return out;
    std::string block;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        // A "name: " line closes the block before it, if there is one. The lines "name: A", "x",
        // an empty one and "name: B" give the two blocks "name: A\nx\n" and "name: B\n". The block
        // is cleared because its content has been moved away.
        if (line.rfind("name: ", 0) == 0 && !block.empty()) out.push_back(std::move(block)), block.clear();
        if (!line.empty()) block += line + "\n";
    }
    // No further "name: " line follows the last block, so it is added here.
    if (!block.empty()) out.push_back(block);
    return out;
}

}  // namespace

// DROP COLUMN takes the column's design properties along and ADD COLUMN
// starts with none: the new Organism is not Required, the others keep theirs.
TEST(WriteProperties, ADroppedColumnTakesItsPropertiesAlong) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "props_drop.mdb");
    {
        auto db = open_rw(f);
        db->execute("ALTER TABLE QKINFO DROP COLUMN Organism");
        db->execute("ALTER TABLE QKINFO ADD COLUMN Organism TEXT(60)");
        // Organism is left out and so becomes NULL. This was refused while the old column existed,
        // and works now because the new one did not take over its Required property.
        db->execute("INSERT INTO QKINFO (ID) VALUES (9999)");
        EXPECT_TRUE(engine_value(*db, "QKINFO", "ID", "9999", "Organism").is_null());
    }
    expect_consistent(f, {"QKINFO"});
    if (have_mdbtools()) {
        EXPECT_TRUE(prop_blocks(f, "QKINFO").empty());
    }

    // A blob with many blocks (Access 2000): only G's block goes.
    JET_REQUIRE_CORPUS_FILE("testV2000.mdb");
    const fs::path t = scratch_copy(corpus_file("testV2000.mdb"), "props_drop_2000.mdb");
    // Listed before the table is altered, as the reference for what must remain.
    const std::vector<std::string> before = prop_blocks(t, "Table1");
    {
        auto db = open_rw(t);
        db->execute("ALTER TABLE Table1 DROP COLUMN G");
        db->execute("ALTER TABLE Table1 ADD COLUMN G TEXT(10)");
        db->execute("INSERT INTO Table1 (A, G, I) VALUES ('new', '', True)");  // G allows "" again
    }
    expect_consistent(t, {"Table1"});
    // The rest compares mdb-prop listings, which need the tools; the checks above have run in
    // either case.
    if (!have_mdbtools()) return;
    std::vector<std::string> expected;
    // The line break belongs to the comparison: without it a column whose name merely starts with
    // G would be left out too.
    for (const std::string& b : before)
        if (b.rfind("name: G\n", 0) != 0) expected.push_back(b);
    // Makes sure that G had exactly one block to lose. Without this the comparison below could
    // pass although nothing was removed.
    EXPECT_EQ(expected.size() + 1, before.size());
    EXPECT_EQ(prop_blocks(t, "Table1"), expected);
}

// An INSERT that leaves a column out fills it from its DefaultValue.
TEST(WriteProperties, DefaultValuesFillOmittedColumns) {
    JET_REQUIRE_CORPUS_FILE("testV2000.mdb");
    const fs::path f = scratch_copy(corpus_file("testV2000.mdb"), "props_default.mdb");
    {
        auto db = open_rw(f);
        db->execute("INSERT INTO Table1 (A, B) VALUES ('dflt', 'x')");
        // Given values, NULL included, win over the default.
        db->execute("INSERT INTO Table1 (A, B, C, D) VALUES ('given', 'y', 7, NULL)");
    }
    expect_consistent(f, {"Table1"});
    auto db = jet::Database::open(f);
    // The values are compared as display text, so one expected "0" serves for columns of different
    // types.
    for (const char* col : {"C", "D", "E", "F", "H"}) {
        SCOPED_TRACE(col);
        const Value v = engine_value(*db, "Table1", "A", "'dflt'", col);
        ASSERT_FALSE(v.is_null());
        EXPECT_EQ(jet::to_display_text(v), "0");
    }
    EXPECT_TRUE(engine_value(*db, "Table1", "A", "'dflt'", "G").is_null());  // no default
    EXPECT_EQ(engine_value(*db, "Table1", "A", "'given'", "C"), Value::integer(7));
    // A NULL that is written out in the statement stays NULL. Only a column that is left out gets
    // the default.
    EXPECT_TRUE(engine_value(*db, "Table1", "A", "'given'", "D").is_null());
    EXPECT_EQ(jet::to_display_text(engine_value(*db, "Table1", "A", "'given'", "E")), "0");
    // The export is taken and tested in one step, so this part is passed over when there is none.
    if (auto e = mdb_export(f, "Table1")) {
        const CsvRow* r = e->find("A", "dflt");
        ASSERT_NE(r, nullptr);
        for (const char* col : {"C", "D", "E", "F"})
            EXPECT_EQ(r->at(e->column(col)), std::optional<std::string>("0")) << col;
        // The export writes this column with four decimals, where the engine's display text above
        // is a plain 0, so it is checked apart from the others.
        EXPECT_EQ(r->at(e->column("H")), std::optional<std::string>("0.0000"));
    }
}
