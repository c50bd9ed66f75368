// Changes the engine cannot maintain are refused before a byte changes;
// changes beside them still go through.

#include <fstream>

#include "write_util.h"

using namespace writetest;
using jet::Value;

namespace {

struct Attempt {
    std::string sql;
    bool allowed;
};

void run_attempts(const fs::path& f, const std::vector<Attempt>& attempts) {
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.sql);
        if (a.allowed) {
            EXPECT_NO_THROW(open_rw(f)->execute(a.sql));
            continue;
        }
        expect_refused(f, jet::errc::NotSupported, a.sql);
    }
}

}  // namespace

// A relationship the engine cannot read as a whole (here the referencing
// index's delete-cascade byte holds a value no Access writes) is not
// enforced: changes that could break it are refused, the other relationship
// of the table still works.
TEST(WriteRefuse, ARelationshipTheEngineCannotReadBlocksChangesThatCouldBreakIt) {
    JET_REQUIRE_CORPUS_FILE("indexTestV2000.mdb");
    const fs::path f = scratch_copy(corpus_file("indexTestV2000.mdb"), "refuse_relationship.mdb");
    {
        // Table1's index Table2Table1: side 2, Table2's index 2 on TDEF page 0x1B, cascades 00 01.
        std::string bytes = file_bytes(f);
        const std::string fk("\x02\x02\0\0\0\x1b\0\0\0\0\x01\x02", 12);
        const std::size_t at = bytes.find(fk);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(fk, at + 1), std::string::npos);
        std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(std::streamoff(at + 10));
        io.put('\x02');
    }
    run_attempts(f, {
                        {"INSERT INTO Table1 (id, otherfk1, otherfk2, otherfk3) VALUES (9, 1, 11, 1)", false},
                        {"UPDATE Table1 SET otherfk1 = 2 WHERE id = 1", false},
                        {"DELETE FROM Table2 WHERE id = 1", false},
                        {"UPDATE Table2 SET id = 7 WHERE id = 1", false},
                        {"UPDATE Table1 SET data = 'changed' WHERE id = 1", true},   // no key of a relationship
                        {"UPDATE Table1 SET otherfk2 = 13 WHERE id = 1", true},      // the other one, enforced
                        {"INSERT INTO Table2 (id, data) VALUES (50, 'new')", true},  // nothing refers to it yet
                        {"DELETE FROM Table1 WHERE id = 2", true},                   // references may go
                    });
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "Table1", "id", "1", "data"), Value::text("changed"));
    EXPECT_EQ(engine_value(*db, "Table1", "id", "1", "otherfk2"), Value::integer(13));
    EXPECT_EQ(engine_value(*db, "Table2", "id", "50", "data"), Value::text("new"));
    EXPECT_TRUE(db->query("SELECT id FROM Table1 WHERE id = 2")->eof());
    db->close();
    expect_consistent(f, {"Table1", "Table2", "Table3"});
}

TEST(WriteRefuse, AnIndexWhoseKeysCannotBeEncodedBlocksOnlyChangesToIt) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "refuse_collation.mdb");
    {
        // Give Genus, the key of an index, a collation the key encoder does not know.
        Opened o = open_internal(f);
        auto t = o.table("QKINFO");
        std::size_t d = 0;
        while (t->def().columns[d].name != "Genus") ++d;
        const std::size_t at = std::size_t(t->tdef_page()) * 4096 + 63 + 12 * t->def().real_indexes.size() + 25 * d +
                               11;
        o.pager->close();
        std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(std::streamoff(at));
        const char russian[2] = {0x19, 0x04};
        io.write(russian, 2);
    }
    run_attempts(f, {
                        {"INSERT INTO QKINFO (ID, Organism) VALUES (900, 'x')", false},
                        {"UPDATE QKINFO SET Genus = 'Other' WHERE ID = 28", false},
                        {"DELETE FROM QKINFO WHERE ID = 28", false},
                        {"UPDATE QKINFO SET Frequency = 3, Comment = 'fine' WHERE ID = 28", true},
                    });
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Frequency"), Value::integer(3));
}
