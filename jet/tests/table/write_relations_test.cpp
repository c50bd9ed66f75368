// Enforced relationships, as Jet enforces them, on Access's own files:
// indexTest's Table1.otherfk1 references Table2.id (deletes cascade) and
// Table1.otherfk2 references Table3.id (updates cascade).

#include "write_util.h"

using namespace writetest;
using jet::Value;

namespace {

struct Step {
    std::string sql;
    std::int32_t error;  // 0: runs
};

// The rows of a table as "col=value" lists, by the first column's order in mdb-export.
std::vector<std::string> rows_of(const fs::path& f, const std::string& table) {
    std::vector<std::string> out;
    auto e = mdb_export(f, table);
    if (!e) return out;
    for (const CsvRow& r : e->rows) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "," : "") + r[i].value_or("NULL");
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void run_steps(const fs::path& f, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        const std::string before = file_bytes(f);
        auto db = open_rw(f);
        try {
            db->execute(s.sql);
            EXPECT_EQ(s.error, 0) << "not refused";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), s.error) << e.what();
            db->close();
            EXPECT_TRUE(file_bytes(f) == before) << "a refused statement changed the file";
        }
    }
}

}  // namespace

TEST(WriteRelations, KeysAreCheckedAndCascadesApplied) {
    for (const char* name : {"indexTestV1997.mdb", "indexTestV2000.mdb", "indexTestV2003.mdb"}) {
        SCOPED_TRACE(name);
        JET_REQUIRE_CORPUS_FILE(name);
        const fs::path f = scratch_copy(corpus_file(name), std::string("relations_") + name);
        run_steps(f, {
                         // Referencing side: the key must exist, or hold a Null.
                         {"INSERT INTO Table1 (id, otherfk1, otherfk2) VALUES (10, 2, 12)", 0},
                         {"INSERT INTO Table1 (id, otherfk1, otherfk2) VALUES (11, 5, 10)",
                          jet::errc::RelatedRecordRequired},
                         {"INSERT INTO Table1 (id, otherfk1, otherfk2) VALUES (12, NULL, NULL)", 0},
                         {"UPDATE Table1 SET otherfk2 = 99 WHERE id = 0", jet::errc::RelatedRecordRequired},
                         {"UPDATE Table1 SET otherfk1 = 0, data = 'moved' WHERE id = 3", 0},
                         // Referenced side without the cascade: refused while rows refer to it.
                         {"DELETE FROM Table3 WHERE id = 11", jet::errc::RelatedRecordsExist},
                         {"UPDATE Table2 SET id = 7 WHERE id = 1", jet::errc::RelatedRecordsExist},
                         {"UPDATE Table2 SET id = 8 WHERE id = 2", jet::errc::RelatedRecordsExist},
                         {"UPDATE Table2 SET data = 'same key' WHERE id = 1", 0},
                         // With the cascade: the referencing rows follow in the same statement.
                         {"UPDATE Table3 SET id = 21 WHERE id = 11", 0},
                         {"DELETE FROM Table2 WHERE id = 1", 0},
                         {"DELETE FROM Table3 WHERE id = 21", 0},  // nothing refers to it now
                         {"DELETE FROM Table3 WHERE id = 13", jet::errc::RelatedRecordsExist},
                     });
        expect_consistent(f, {"Table1", "Table2", "Table3"});
        if (!have_mdbtools()) continue;
        // otherfk3 has DefaultValue 0.
        EXPECT_EQ(rows_of(f, "Table1"), (std::vector<std::string>{"0,0,10,baz0,0", "10,2,12,NULL,0",
                                                                  "12,NULL,NULL,NULL,0", "3,0,13,moved,0"}));
        EXPECT_EQ(rows_of(f, "Table2"), (std::vector<std::string>{"0,foo0", "2,foo2"}));
        EXPECT_EQ(rows_of(f, "Table3"), (std::vector<std::string>{"10,bar10", "12,bar12", "13,bar13"}));
    }
}

// A cascade that cannot finish undoes the whole statement.
TEST(WriteRelations, ACascadeThatFailsChangesNothing) {
    JET_REQUIRE_CORPUS_FILE("indexTestV2000.mdb");
    const fs::path f = scratch_copy(corpus_file("indexTestV2000.mdb"), "relations_all_or_nothing.mdb");
    // 11 -> 50 cascades to Table1's rows 1 and 2; then 13 -> 50 is a duplicate key.
    run_steps(f, {{"UPDATE Table3 SET id = 50 WHERE id = 11 OR id = 13", jet::errc::DuplicateKey}});
    // The cursor enforces the same rules.
    const std::string before = file_bytes(f);
    {
        auto db = open_rw(f);
        auto c = db->open_table("Table1");
        c->add_new();
        c->set_value(*c->column_index("id"), Value::integer(40));
        c->set_value(*c->column_index("otherfk1"), Value::integer(9));
        try {
            c->update();
            ADD_FAILURE() << "not refused";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), jet::errc::RelatedRecordRequired) << e.what();
        }
    }
    EXPECT_TRUE(file_bytes(f) == before);
    expect_consistent(f, {"Table1", "Table2", "Table3"});
}
