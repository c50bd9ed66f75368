// ALTER TABLE ADD/DROP COLUMN: the definition Access would record, rows left
// alone, and the file whole for the engine, its integrity check and mdbtools.

#include "exec/alter.h"
#include "sql/parser.h"
#include "table/page_alloc.h"
#include "write_util.h"

namespace {

using namespace writetest;

// Looks for the name among the corpus files first and then in the test data. An empty result lets
// a caller skip that sample instead of failing.
std::optional<fs::path> sample(const std::string& name) {
    for (const fs::path& p : {corpus_file(name), data_file(name)})
        if (fs::exists(p)) return p;
    return std::nullopt;
}

// Runs one statement in a session of its own and closes it, so what def_of, data_pages or an
// export reads next comes from the file and not from a session still open. The result is the row
// count, which the tests expect to be 0 for ALTER TABLE.
std::uint64_t exec(const fs::path& f, const std::string& sql) {
    auto db = open_rw(f);
    const std::uint64_t n = db->execute(sql);
    db->close();
    return n;
}

// Opens the file anew on each call and returns a copy, so a definition taken before a statement
// stays as it was and can be compared with one taken after it.
jet::TableDef def_of(const fs::path& f, const std::string& table) { return open_internal(f).table(table)->def(); }
std::vector<std::uint32_t> tdef_pages_of(const fs::path& f, const std::string& table) {
    return open_internal(f).table(table)->tdef_pages();
}

// Gives an empty string when the command yields no output. A test that a column is absent would
// then pass for nothing, so callers check have_mdbtools() first.
std::string schema(const fs::path& f, const std::string& table) {
    return run_command("mdb-schema -T " + shell_quote(table) + " " + shell_quote(f.string())).output().value_or("");
}

// The bytes of a table's data pages, by page.
std::map<std::uint32_t, std::string> data_pages(const fs::path& f, const std::string& table) {
    Opened o = open_internal(f);
    std::unique_ptr<jet::Table> t = o.table(table);
    std::map<std::uint32_t, std::string> out;
    // The page numbers are the keys, so comparing two of these maps notices a page gained or lost
    // by the table as well as a changed byte.
    for (std::uint32_t p : t->owned_pages(*o.pager)) {
        jet::PageRef r = o.pager->page(p);
        out[p] = std::string(r->begin(), r->end());
    }
    return out;
}

void expect_clean(const fs::path& f, const std::vector<std::string>& tables) { expect_consistent(f, tables); }

// ---- ADD: one column of every type --------------------------------------------

struct TypeCase {
    // Goes into the ADD COLUMN statement as it stands, right after the bracketed column name.
    const char* sql_type;
    jet::ColumnType type;
    std::uint16_t chars_or_bytes;  // declared length in characters (Text) or bytes
    bool fixed;
    // Such cases are left out for the Jet 3 sample, which therefore gets 15 of the 17 columns.
    bool jet4_only;
    bool compressed;
    // With nullptr the column is left out of the UPDATE and of the read-back checks.
    const char* value;     // SQL literal written by UPDATE, nullptr for none
    const char* exported;  // mdb-export's text of it
};

// The list is static because AlterAdd keeps pointers to its elements. Returned by value, it would
// leave those pointers dangling.
const std::vector<TypeCase>& type_cases() {
    static const std::vector<TypeCase> c{
        {"varchar(10)", jet::ColumnType::Text, 10, false, false, false, "'abc'", "abc"},
        {"text", jet::ColumnType::Text, 255, false, false, false, "'x y'", "x y"},
        {"text(5) with compression", jet::ColumnType::Text, 5, false, true, true, "'zzz'", "zzz"},
        {"short", jet::ColumnType::Integer, 2, true, false, false, "-5", "-5"},
        {"integer", jet::ColumnType::Long, 4, true, false, false, "70000", "70000"},
        {"long", jet::ColumnType::Long, 4, true, false, false, "-7", "-7"},
        {"byte", jet::ColumnType::Byte, 1, true, false, false, "200", "200"},
        {"bit", jet::ColumnType::Boolean, 1, true, false, false, "true", "1"},
        {"double", jet::ColumnType::Double, 8, true, false, false, "1.25", "1.25"},
        {"single", jet::ColumnType::Single, 4, true, false, false, "0.5", "0.5"},
        {"currency", jet::ColumnType::Currency, 8, true, false, false, "3.5", "3.5000"},
        {"datetime", jet::ColumnType::DateTime, 8, true, false, false, "#2021-12-02 10:11:12#", "2021-12-02 10:11:12"},
        {"memo", jet::ColumnType::Memo, 0, false, false, false, "'a memo'", "a memo"},
        {"longbinary", jet::ColumnType::OLE, 0, false, false, false, nullptr, nullptr},
        {"binary(8)", jet::ColumnType::Binary, 8, false, false, false, nullptr, nullptr},
        {"guid", jet::ColumnType::Guid, 16, true, false, false, nullptr, nullptr},
        {"decimal(10,2)", jet::ColumnType::Numeric, 17, true, true, false, "12.5", "12.50"},
    };
    return c;
}

// delColTest*.mdb Table1 after Access dropped columns: Jet 4 has max cols 6
// and 3 variable slots while its live variable columns use slots 0 and 2 —
// a new variable column must take slot 3 (a writer counting live columns
// would give it slot 2 and read the dropped column's bytes as its value).
TEST(AlterAdd, RecordsEveryTypeAsAccessDoesAndTheValuesReadBack) {
    for (const char* name : {"delColTestV2000.mdb", "delColTestV1997.mdb"}) {
        SCOPED_TRACE(name);
        auto src = sample(name);
        // A missing sample skips that format and lets the other one run.
        if (!src) continue;
        const fs::path f = scratch_copy(*src, std::string("alter-types-") + name);
        const jet::TableDef before = def_of(f, "Table1");
        const bool jet4 = before.format == jet::Format::Jet4;
        const auto before_pages = data_pages(f, "Table1");

        // The cases that ran, in order. Position i here gives both the name c_i and the place
        // after the old columns. It can differ from the position in type_cases(): "short" is c_3
        // on Jet 4 but c_2 on Jet 3, where the compressed text case is skipped.
        std::vector<const TypeCase*> added;
        for (const TypeCase& c : type_cases()) {
            if (c.jet4_only && !jet4) continue;
            const std::string col = std::string("c_") + std::to_string(added.size());
            EXPECT_EQ(exec(f, "ALTER TABLE Table1 ADD COLUMN [" + col + "] " + c.sql_type), 0u) << c.sql_type;
            added.push_back(&c);
        }
        const jet::TableDef after = def_of(f, "Table1");
        // Must stop the test when it fails, because the loop below indexes the new columns by
        // these counts.
        ASSERT_EQ(after.columns.size(), before.columns.size() + added.size());
        // max_cols counts column numbers ever given out, so after earlier drops it is larger than
        // columns.size(). Both must grow by the same amount.
        EXPECT_EQ(after.max_cols, before.max_cols + added.size());
        EXPECT_EQ(data_pages(f, "Table1"), before_pages) << "rows are not touched by ADD";

        // The variable slot the next variable column should take. On Jet 4 it starts at 3, so the
        // three text columns get 3, 4 and 5, memo, longbinary and binary get 6, 7 and 8, and the
        // count ends at 9.
        std::uint16_t var = before.var_slots;
        // Where the next fixed value should begin. If "short" lands at offset E, "integer" follows
        // at E + 2 and the first "long" at E + 6.
        std::size_t fixed_end = before.fixed_area_size();
        // Index of the next long-value map to match. Starting at 0 relies on Table1 having no
        // long-value maps before the ADDs.
        std::size_t long_values = 0;
        for (std::size_t i = 0; i < added.size(); ++i) {
            const TypeCase& c = *added[i];
            SCOPED_TRACE(c.sql_type);
            const jet::ColumnDef& d = after.columns[before.columns.size() + i];
            EXPECT_EQ(d.name, "c_" + std::to_string(i));
            EXPECT_EQ(d.type, c.type);
            // Numbers continue from max_cols and not from the count of live columns, so the number
            // of a dropped column is not given out again.
            EXPECT_EQ(d.number, before.max_cols + i);
            EXPECT_EQ(d.fixed(), c.fixed);
            EXPECT_EQ(d.flags, c.fixed ? 0x03 : 0x02);
            // Jet 4 text is measured in bytes at two per character: varchar(10) is recorded as 20
            // there and as 10 in Jet 3. Other types record the same length in both formats.
            EXPECT_EQ(d.length, c.type == jet::ColumnType::Text && jet4 ? 2 * c.chars_or_bytes : c.chars_or_bytes);
            EXPECT_EQ(d.compressible(), c.compressed);
            // Fixed columns record the next free variable slot too, but do not use it up. That is
            // why the counter moves on after the check, and for variable columns alone.
            EXPECT_EQ(d.var_index, var);
            if (!c.fixed) ++var;
            // A Boolean counts as fixed but takes no room in the fixed area, because its value
            // lives in the row's null mask. Its offset is not checked and the end does not move.
            if (c.fixed && c.type != jet::ColumnType::Boolean) {
                EXPECT_EQ(d.fixed_offset, fixed_end);
                fixed_end += d.fixed_size();
            }
            if (c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Memo) {
                EXPECT_EQ(d.sort_order, 0x0409);
            }
            if (!jet4) {
                EXPECT_EQ(d.code_page, 1252);
            }
            if (d.is_long_value()) {
                // Guards the index on the next line. The maps are expected in the order their
                // columns were added, one entry for each Memo or OLE column.
                ASSERT_GT(after.long_value_maps.size(), long_values);
                const jet::LongValueMap& lv = after.long_value_maps[long_values++];
                EXPECT_EQ(lv.column_number, d.number);
                EXPECT_NE(lv.owned, lv.free_space);
            }
        }
        if (jet4) {
            // A literal 3 on purpose: the loop above compares with before.var_slots, so it would
            // not notice if that number itself were read wrongly.
            EXPECT_EQ(after.columns[before.columns.size()].var_index, 3) << "the slot after the dropped one";
        }
        EXPECT_EQ(after.var_slots, var);
        expect_clean(f, {"Table1"});

        // Old rows read the new columns as NULL (Booleans as False).
        if (auto e = have_mdbtools() ? mdb_export(f, "Table1") : std::nullopt) {
            for (std::size_t i = 0; i < added.size(); ++i)
                if (added[i]->type != jet::ColumnType::Boolean) {
                    EXPECT_FALSE(e->get(0, "c_" + std::to_string(i)));
                }
        }

        // Collects assignments such as "[c_0] = 'abc', [c_1] = 'x y'", so a single UPDATE has to
        // store values of nearly all the types in the same row.
        std::string sets;
        for (std::size_t i = 0; i < added.size(); ++i)
            if (added[i]->value)
                sets += (sets.empty() ? "" : ", ") + std::string("[c_") + std::to_string(i) + "] = " + added[i]->value;
        // Two is the whole table: the rows whose data is "foo" and "bar".
        EXPECT_EQ(exec(f, "UPDATE Table1 SET " + sets), 2u);
        expect_clean(f, {"Table1"});

        auto db = jet::Database::open(f);
        // The cursor is read without being moved, so these checks cover the first row. The export
        // below covers the rest.
        auto cur = db->open_table("Table1");
        for (std::size_t i = 0; i < added.size(); ++i)
            if (added[i]->value) {
                auto pos = cur->column_index("c_" + std::to_string(i));
                ASSERT_TRUE(pos);
                EXPECT_FALSE(cur->value(*pos).is_null()) << added[i]->sql_type;
            }
        EXPECT_EQ(jet::to_display_text(cur->value(*cur->column_index("data"))), "foo")
            << "old columns keep their values";
        if (!have_mdbtools()) continue;
        auto e = mdb_export(f, "Table1");
        ASSERT_TRUE(e);
        for (std::size_t r = 0; r < e->rows.size(); ++r) {
            for (std::size_t i = 0; i < added.size(); ++i)
                if (added[i]->exported) {
                    // The expected text is in the tool's format, which may differ from the SQL
                    // literal: currency 3.5 comes out as 3.5000 and decimal(10,2) 12.5 as 12.50.
                    EXPECT_EQ(e->get(r, "c_" + std::to_string(i)).value_or("NULL"), added[i]->exported)
                        << added[i]->sql_type;
                }
            EXPECT_TRUE(e->get(r, "data") == "foo" || e->get(r, "data") == "bar");
        }
        const std::string s = schema(f, "Table1");
        for (std::size_t i = 0; i < added.size(); ++i)
            EXPECT_NE(s.find("[c_" + std::to_string(i) + "]"), std::string::npos);
    }
}

// ---- ADD then DROP on a table with indexes --------------------------------------

TEST(AlterTable, AddThenDropOnAnIndexedTableLeavesRowsAndIndexesAlone) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alter-add-drop.mdb");
    const auto rows_before = data_pages(f, "QKINFO");
    const jet::TableDef before = def_of(f, "QKINFO");
    // The raw output is kept whole, header line included, so the comparison at the end also covers
    // column names and their order.
    const std::optional<std::string> export_before =
        run_command("mdb-export " + shell_quote(f.string()) + " QKINFO").output();

    exec(f, "ALTER TABLE QKINFO ADD COLUMN Extra LONG");
    // Lower-case keywords and table name, and no COLUMN word: the statement must still find
    // QKINFO. The DROP of note2 below tests the same for a column name.
    exec(f, "alter table qkinfo add Note2 text(10)");
    jet::TableDef mid = def_of(f, "QKINFO");
    EXPECT_EQ(mid.columns.size(), before.columns.size() + 2);
    EXPECT_EQ(mid.real_indexes.size(), before.real_indexes.size());
    expect_clean(f, {"QKINFO"});
    if (have_mdbtools()) {
        EXPECT_NE(schema(f, "QKINFO").find("[Extra]"), std::string::npos);
        EXPECT_NE(schema(f, "QKINFO").find("[Note2]"), std::string::npos);
    }

    exec(f, "ALTER TABLE QKINFO DROP COLUMN Extra");
    exec(f, "ALTER TABLE QKINFO DROP note2");
    const jet::TableDef after = def_of(f, "QKINFO");
    EXPECT_EQ(after.columns.size(), before.columns.size());
    EXPECT_EQ(after.max_cols, before.max_cols + 2) << "numbers of dropped columns stay used";
    // Of the two dropped columns just Note2 was variable, so one slot stays used. Extra is a LONG
    // and never took one.
    EXPECT_EQ(after.var_slots, before.var_slots + 1);
    // Compares the stored bytes of each column entry, so a change in a part that the parser does
    // not expose would show up too.
    for (std::size_t i = 0; i < before.columns.size(); ++i) EXPECT_EQ(after.columns[i].raw, before.columns[i].raw);
    EXPECT_EQ(data_pages(f, "QKINFO"), rows_before);
    expect_clean(f, {"QKINFO"});
    if (have_mdbtools()) {
        EXPECT_EQ(schema(f, "QKINFO").find("[Extra]"), std::string::npos);
        EXPECT_EQ(run_command("mdb-export " + shell_quote(f.string()) + " QKINFO").output(), export_before);
    }
}

// ---- refusals ----------------------------------------------------------------------

TEST(AlterTable, RefusalsLeaveTheFileUnchangedByteForByte) {
    struct Case {
        const char* file;
        const char* sql;
        // The error number the statement must fail with.
        std::int32_t number;
        // A fragment the error message must contain, so that a refusal for some other reason does
        // not pass.
        const char* text;
    };
    const Case cases[] = {
        {"tavo-old.mdb", "ALTER TABLE QKINFO DROP COLUMN Genus", jet::errc::IndexedFieldDrop,
         "'Genus' is part of an index"},
        {"tavo-old.mdb", "ALTER TABLE QKINFO DROP COLUMN id", jet::errc::IndexedFieldDrop, "('PrimaryKey')"},
        {"tavo-old.mdb", "ALTER TABLE QKINFO ADD COLUMN [v-FACTOR] TEXT(2)", jet::errc::FieldExists, "already exists"},
        {"tavo-old.mdb", "ALTER TABLE QKINFO DROP COLUMN [No such column]", jet::errc::ItemNotFound, "does not exist"},
        {"tavo-old.mdb", "ALTER TABLE NoSuchTable ADD c LONG", jet::errc::TableNotFound, "NoSuchTable"},
        {"tavo-old.mdb", "ALTER TABLE MSysObjects ADD c LONG", jet::errc::NotSupported, "system table"},
        {"tavo-old.mdb",
         "ALTER TABLE QKINFO ADD [A name of sixty-five characters, one more than a column may haves] LONG",
         jet::errc::InvalidArgument, "longer than 64 characters"},
        {"tavo-updates-empty.mdb", "ALTER TABLE updates ADD c COUNTER", jet::errc::InvalidArgument,
         "already has an AutoNumber"},
        {"delColTestV1997.mdb", "ALTER TABLE Table1 ADD c DECIMAL(10,2)", jet::errc::NotSupported, "Decimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto src = sample(c.file);
        if (!src) continue;
        // A fresh copy for each case keeps a wrongly accepted statement from affecting the cases
        // after it.
        const fs::path f = scratch_copy(*src, "alter-refused.mdb");
        const std::string text = expect_refused(f, c.number, c.sql);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// ---- AutoNumber added to a filled table ---------------------------------------------

// The rows already there are numbered 1..n in stored order, the next insert gets n + 1.
TEST(AlterTable, AutoNumberAddedToRowsNumbersThemInStoredOrder) {
    struct Case {
        const char* file;
        const char* table;
        // Column whose values identify the rows, so their order can be compared before and after
        // the ALTER.
        const char* key;
        // The end of an INSERT that does not mention Num, which leaves the engine to supply the
        // number.
        const char* insert;
    };
    for (const Case& c : {Case{"tavo-old.mdb", "QKINFO", "ID", "(ID, Organism) VALUES (99999, 'x')"},
                          Case{"testV1997.mdb", "Table1", "A", "(A, I) VALUES ('new', False)"}}) {
        SCOPED_TRACE(c.file);
        auto src = sample(c.file);
        if (!src) continue;
        const fs::path f = scratch_copy(*src, std::string("alter-counter-") + c.file);
        std::vector<jet::Value> keys;  // in stored order
        {
            auto db = jet::Database::open(f);
            // There is no ORDER BY, so the rows come as the table scan gives them. The query after
            // the ALTER must be written the same way for the positions to match.
            for (auto cur = db->query(std::string("SELECT [") + c.key + "] FROM [" + c.table + "]"); !cur->eof();
                 cur->move_next())
                keys.push_back(cur->value(0));
        }
        // With a single row any numbering order would look right.
        ASSERT_GT(keys.size(), 1u);
        exec(f, std::string("ALTER TABLE [") + c.table + "] ADD COLUMN Num COUNTER");
        {
            auto db = jet::Database::open(f);
            std::size_t i = 0;
            for (auto cur = db->query(std::string("SELECT [") + c.key + "], Num FROM [" + c.table + "]"); !cur->eof();
                 cur->move_next(), ++i) {
                // Stops before reading past the keys if the second scan returns extra rows. The
                // check after the loop catches missing ones.
                ASSERT_LT(i, keys.size());
                EXPECT_EQ(cur->value(0), keys[i]);
                EXPECT_EQ(cur->value(1), jet::Value::integer(std::int64_t(i + 1)));
            }
            EXPECT_EQ(i, keys.size());
        }
        // The definition stores the last number given out, not the next one: n after the ALTER, n
        // + 1 after the insert.
        EXPECT_EQ(def_of(f, c.table).autonumber, keys.size());
        exec(f, std::string("INSERT INTO [") + c.table + "] " + c.insert);
        EXPECT_EQ(def_of(f, c.table).autonumber, keys.size() + 1);
        expect_clean(f, {c.table});
        if (auto e = mdb_export(f, c.table)) {
            std::vector<std::string> nums;
            for (const CsvRow& r : e->rows) nums.push_back(r.at(e->column("Num")).value_or("NULL"));
            // Sorts by numeric value, since as text "10" would come before "2". The export's row
            // order then does not matter, and the list must be exactly 1 to n + 1, with no gap or
            // duplicate.
            std::sort(nums.begin(), nums.end(),
                      [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
            for (std::size_t i = 0; i < nums.size(); ++i) EXPECT_EQ(nums[i], std::to_string(i + 1));
        }
    }
}

// ---- a definition that grows onto a second page and shrinks back -----------------

TEST(AlterTable, DefinitionGrowsOntoANewPageAndShrinksBack) {
    auto src = sample("delColTestV2000.mdb");
    if (!src) GTEST_SKIP() << jet::testsupport::corpus_absent("delColTestV2000.mdb");
    const fs::path f = scratch_copy(*src, "alter-grow.mdb");
    // Adding 100 keeps the names at an equal 40 characters. Fifty of them at two bytes per
    // character are 4000 bytes, which together with the column entries is too much for one
    // 4096-byte page.
    auto name = [](int i) { return "Added column number " + std::to_string(100 + i) + " with a long name"; };
    {
        auto db = open_rw(f);
        for (int i = 0; i < 50; ++i) db->execute("ALTER TABLE Table1 ADD [" + name(i) + "] LONG");
        // Writes to the last added column, whose entry comes after the 49 others. The export below
        // looks for 100 and 103, from the rows with id 0 and 3.
        db->execute("UPDATE Table1 SET [" + name(49) + "] = id + 100");
        db->close();
    }
    const std::vector<std::uint32_t> grown = tdef_pages_of(f, "Table1");
    // Must stop the test on failure, because grown[1] is read at the end.
    ASSERT_EQ(grown.size(), 2u);
    // A table is known by the first page of its definition, so that page has to stay the same
    // while the definition grows and shrinks.
    EXPECT_EQ(grown[0], 24u);
    EXPECT_EQ(def_of(f, "Table1").columns.size(), 54u);
    expect_clean(f, {"Table1"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "Table1");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->header.size(), 54u);
        EXPECT_TRUE(e->find(name(49), "100"));
        EXPECT_TRUE(e->find(name(49), "103"));
    }

    {
        auto db = open_rw(f);
        for (int i = 0; i < 50; ++i) db->execute("ALTER TABLE Table1 DROP [" + name(i) + "]");
        db->close();
    }
    EXPECT_EQ(tdef_pages_of(f, "Table1"), std::vector<std::uint32_t>{24});
    expect_clean(f, {"Table1"});
    Opened o = open_internal(f);
    // The allocator works on a newly opened file, so this reads the free state that was really
    // written.
    EXPECT_TRUE(jet::PageAllocator(*o.pager).is_free(grown[1])) << "the surplus page is given back";
}

// ---- Memo columns: their maps and pages -----------------------------------------------

TEST(AlterTable, MemoColumnGetsTwoMapsAndGivesItsPagesBackWhenDropped) {
    for (const char* file : {"delColTestV2000.mdb", "delColTestV1997.mdb"}) {
        SCOPED_TRACE(file);
        auto src = sample(file);
        if (!src) continue;
        const fs::path f = scratch_copy(*src, std::string("alter-memo-") + file);
        exec(f, "ALTER TABLE Table1 ADD COLUMN notes MEMO");
        const jet::TableDef d = def_of(f, "Table1");
        ASSERT_EQ(d.long_value_maps.size(), 1u);
        // Kept from before the DROP, because the definition read afterwards no longer lists these
        // maps and their rows must still be found.
        const jet::LongValueMap lv = d.long_value_maps[0];
        EXPECT_EQ(lv.owned.page, d.owned_map.page) << "next to the table's other maps";
        EXPECT_EQ(lv.free_space.page, d.owned_map.page);

        // At 5000 characters the value exceeds a page in either format. The UPDATE appends the
        // row's own data, so the two rows end in "foo" and "bar" and a mixed-up or shortened chain
        // is noticed.
        const std::string text(5000, 'q');  // a chain of long-value rows
        exec(f, "UPDATE Table1 SET notes = '" + text + "' & data");
        expect_clean(f, {"Table1"});
        std::vector<std::uint32_t> lval_pages;
        {
            Opened o = open_internal(f);
            lval_pages = jet::PageAllocator(*o.pager).map_pages(lv.owned);
        }
        // An empty list would make the loop over freed pages below check nothing.
        ASSERT_FALSE(lval_pages.empty());
        if (have_mdbtools()) {
            auto e = mdb_export(f, "Table1");
            ASSERT_TRUE(e);
            EXPECT_TRUE(e->find("notes", text + "foo"));
            EXPECT_TRUE(e->find("notes", text + "bar"));
        }

        exec(f, "ALTER TABLE Table1 DROP COLUMN notes");
        EXPECT_TRUE(def_of(f, "Table1").long_value_maps.empty());
        expect_clean(f, {"Table1"});
        Opened o = open_internal(f);
        jet::PageAllocator alloc(*o.pager);
        for (std::uint32_t p : lval_pages) EXPECT_TRUE(alloc.is_free(p)) << "page " << p;
        jet::RowPage maps{jet::ByteSpan(*o.pager->page(lv.owned.page)), d.format};
        // The slots are looked up by their old row numbers: they stay on the page, marked. The
        // page itself cannot be given back, since it also holds the table's own maps.
        EXPECT_EQ(maps.slot_flags(lv.owned.row), 0xC000) << "its map rows are deleted";
        EXPECT_EQ(maps.slot_flags(lv.free_space.row), 0xC000);
        if (have_mdbtools()) {
            EXPECT_EQ(schema(f, "Table1").find("[notes]"), std::string::npos);
        }
    }
}

// Here the Memo values come with the sample file instead of being written by an UPDATE in the
// test. The second table is checked as well, to show that freeing the pages did not harm a
// neighbour.
TEST(AlterDrop, MemoColumnWithValuesAccessStyleFilesWrote) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alter-drop-comment.mdb");
    auto before = have_mdbtools() ? mdb_export(f, "QKINFO") : std::nullopt;
    exec(f, "ALTER TABLE QKINFO DROP COLUMN Comment");
    expect_clean(f, {"QKINFO", "QKNOTES"});
    if (!before) return;
    auto after = mdb_export(f, "QKINFO");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->header.size(), before->header.size() - 1);
    for (std::size_t r = 0; r < before->rows.size(); ++r)
        for (const char* col : {"ID", "Organism", "V-Factor", "LastModified"})
            EXPECT_EQ(after->get(r, col), before->get(r, col));
}

// ---- a failure at any write ----------------------------------------------------------

// Statements that allocate pages and move map rows: a failing write or flush
// anywhere leaves the file as it was, whole.
TEST(AlterTable, AFailureAtEveryWriteLeavesTheFileAsItWas) {
    auto src = sample("delColTestV2000.mdb");
    if (!src) GTEST_SKIP() << jet::testsupport::corpus_absent("delColTestV2000.mdb");
    // The 45 names alone take 3850 bytes at two per character, so with their column entries the
    // definition has to gain a page in the middle of the transaction.
    std::string many;
    for (int i = 0; i < 45; ++i)
        many += "ALTER TABLE Table1 ADD [A column with a rather long name, number " + std::to_string(i) + "] LONG;";
    // Built once with no fault set, then copied for each attempt, so the DROP run begins with a
    // Memo column that already has values to free.
    const fs::path prepared = scratch_copy(*src, "alter-fault-prepared.mdb");
    exec(prepared, "ALTER TABLE Table1 ADD notes MEMO");
    exec(prepared, "UPDATE Table1 SET notes = '" + std::string(3000, 'n') + "'");
    const std::vector<std::pair<fs::path, std::string>> runs{
        {*src, "ALTER TABLE Table1 ADD notes MEMO"},
        {prepared, "ALTER TABLE Table1 DROP notes"},
        {*src, many},
    };
    for (const auto& [from, script] : runs) {
        SCOPED_TRACE(script.substr(0, 60));
        const std::string original = file_bytes(from);
        bool done = false;
        // Which write is to fail, counted from 1. It moves up by one per attempt until the script
        // gets through without meeting the fault, at which point each earlier write has had its
        // turn.
        std::uint64_t at = 1;
        // The limit of 500 stops a script that never succeeds. In that case done stays false and
        // the check after the loop reports it.
        for (; !done && at < 500; ++at) {
            const fs::path f = scratch_copy(from, "alter-fault.mdb");
            jet::OpenOptions o;
            o.writable = true;
            o.fault = {jet::FaultPlan::Action::Fail, at};
            try {
                auto db = jet::Database::open(f, o);
                // One transaction around the whole script: a failure in the 30th ALTER must undo
                // the 29 before it too.
                db->begin();
                for (const auto& st : jet::sql::split_script(script)) db->execute(st.text);
                db->commit();
                db->close();
                done = true;
            } catch (const jet::Error& e) {
                // The injected failure must come out as a disk error and not turn into some other
                // error on the way. By now the database object has been destroyed, so the bytes
                // compared below are what it left behind.
                EXPECT_EQ(e.number(), jet::errc::DiskIo) << e.what();
            }
            if (!done) {
                // Compares inside EXPECT_TRUE, because EXPECT_EQ would print both files in full
                // when they differ.
                EXPECT_TRUE(file_bytes(f) == original) << "a failure at write " << at << " changed the file";
            }
            // Runs after the successful attempt as well, so the committed result is checked too.
            const std::vector<std::string> problems = engine_check(f);
            EXPECT_EQ(problems, std::vector<std::string>{}) << "after a failure at write " << at;
            // One bad write is enough to report. Going on could repeat the same message hundreds
            // of times.
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_TRUE(done);
        // The loop adds one more after the successful attempt. Success with at = 4 ends with 5, so
        // passing means that at least writes 1, 2 and 3 were made to fail.
        EXPECT_GT(at, 4u) << "failures were met on the way";
    }
}

// ---- the patch and later statements ------------------------------------------------------

TEST(AlterTable, PatchSequenceGivesTheNewLayout) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alter-patch.mdb");
    {
        auto db = open_rw(f);
        EXPECT_EQ(db->execute("alter table QKINFO add [V-Factor Required] varchar(2)"), 0u);
        // Has to come before the DROP, which removes the column the values are copied from.
        EXPECT_EQ(db->execute("Update QKINFO set [V-Factor Required]=[V-Factor]"), 70u);
        EXPECT_EQ(db->execute("alter table QKINFO drop column [v-factor]"), 0u);
        db->close();
    }
    expect_clean(f, {"QKINFO"});
    const jet::TableDef d = def_of(f, "QKINFO");
    const jet::ColumnDef* c = d.find_column("V-Factor Required");
    ASSERT_TRUE(c);
    // Two characters at two bytes each. The mdb-schema check at the end expects "Text (2)", as
    // that tool shows characters.
    EXPECT_EQ(c->length, 4);
    EXPECT_FALSE(d.find_column("V-Factor"));
    if (!have_mdbtools()) return;
    // Same rows as the file in the new layout.
    auto sorted_export = [](const fs::path& p) {
        std::string s = run_command("mdb-export " + shell_quote(p.string()) + " QKINFO").output().value_or("");
        std::vector<std::string> lines;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // Sorting makes the order of the rows irrelevant. The header line is sorted in with them,
        // so column names and their order must still match the other file.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sorted_export(f), sorted_export(data_file("tavo-new.mdb")));
    EXPECT_NE(schema(f, "QKINFO").find("[V-Factor Required]\t\t\tText (2)"), std::string::npos) << schema(f, "QKINFO");
}

TEST(AlterTable, LaterStatementsOfTheSameSessionSeeTheNewLayout) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alter-session.mdb");
    const std::string bytes = file_bytes(f);
    auto db = open_rw(f);
    db->begin();
    db->execute("ALTER TABLE QKTMC ADD Mark LONG");
    EXPECT_EQ(db->table_info("QKTMC").columns.back().name, "Mark");
    db->rollback();
    // Rollback must also reset the session's own picture of the table, not just the pages.
    EXPECT_NE(db->table_info("QKTMC").columns.back().name, "Mark");

    // The same name again: if the rolled-back column were still known, this would fail with
    // FieldExists.
    db->execute("ALTER TABLE QKTMC ADD Mark LONG");
    EXPECT_EQ(db->execute("UPDATE QKTMC SET Mark = ID * 2"), 20u);
    auto c = db->query("SELECT Mark FROM QKTMC WHERE ID = 12");
    ASSERT_FALSE(c->eof());
    EXPECT_EQ(c->value(0), jet::Value::integer(24));
    db->execute("ALTER TABLE QKTMC DROP Mark");
    // A name that matches no column is taken for a query parameter, so the dropped column shows up
    // as a missing parameter and not as an unknown field.
    expect_error(jet::errc::TooFewParameters, [&] { db->query("SELECT Mark FROM QKTMC"); });
    db->close();
    // Adding and dropping a column does not restore the old bytes, since the dropped column's
    // number stays used.
    EXPECT_NE(file_bytes(f), bytes);
    expect_clean(f, {"QKTMC"});
}

// ---- jetsql exec --------------------------------------------------------------------------

TEST(AlterTable, ShellRunsAScriptAndStopsAtTheFirstFailure) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kNeedsPosixShell;
#endif
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alter-script.mdb");
    const fs::path script = f.parent_path() / "alter-script.sql";
    std::ofstream(script) << "alter table QKINFO add [V-Factor Required] varchar(2);\n"
                             "Update QKINFO set [V-Factor Required]=[V-Factor];\n"
                             "\n"
                             "alter table QKINFO drop column [no such column];\n"
                             "alter table QKINFO drop column [v-factor];\n";
    // Error output is joined to normal output, so both kinds of message are searched for in out.
    const auto [status, out, err] = run_command(shell_quote(JETSQL_PATH) + " " + shell_quote(f.string()) +
                                                " exec --file " + shell_quote(script.string()) + " 2>&1");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("line 2: 70 rows changed"), std::string::npos) << out;
    EXPECT_NE(out.find("line 4: The field 'no such column' does not exist"), std::string::npos) << out;
    const jet::TableDef d = def_of(f, "QKINFO");
    // The script is not one transaction: the ADD and the UPDATE are kept although the third
    // statement fails.
    EXPECT_TRUE(d.find_column("V-Factor Required")) << "statements before the failure stay done";
    EXPECT_TRUE(d.find_column("V-Factor")) << "statements after it do not run";
    expect_clean(f, {"QKINFO"});
}

}  // namespace
