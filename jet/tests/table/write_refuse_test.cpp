// Changes the engine cannot maintain are refused before a byte changes;
// changes beside them still go through.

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
        const std::string before = file_bytes(f);
        auto db = open_rw(f);
        if (a.allowed) {
            EXPECT_NO_THROW(db->execute(a.sql));
            continue;
        }
        try {
            db->execute(a.sql);
            ADD_FAILURE() << "no error";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), jet::errc::NotSupported) << e.what();
        }
        db->close();
        EXPECT_TRUE(file_bytes(f) == before);
    }
}

}  // namespace

TEST(WriteRefuse, AnIndexWhoseKeysCannotBeEncodedBlocksOnlyChangesToIt) {
    const fs::path f = scratch(data_file("tavo-old.mdb"), "refuse_collation.mdb");
    {
        // Give Genus, the key of an index, a collation the key encoder does not know.
        Opened o = open_internal(f);
        auto t = o.table("QKINFO");
        std::size_t d = 0;
        while (t->def().columns[d].name != "Genus") ++d;
        const std::size_t at = std::size_t(t->tdef_page()) * 4096 + 63 + 12 * t->def().real_indexes.size() + 25 * d + 11;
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
