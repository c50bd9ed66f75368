// Text that begins with U+FEFF: stored in the one form every reader decodes
// the same (FF FE marker, at once switched to two-byte characters), with the
// character counted against the column's length like any other and the
// marker bytes not.

#include "write_util.h"

using namespace writetest;
using jet::Value;

TEST(WriteBom, LeadingFeffReadsBackTheSameEverywhere) {
    const std::string bom = "\xEF\xBB\xBF";
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "bom_text.mdb");
    {
        auto db = open_rw(f);
        // Oxidase and Catalase are Text(2): U+FEFF plus one character fits, plus two does not.
        db->execute("UPDATE QKINFO SET Oxidase = '" + bom + "+', Catalase = '" + bom + "', Comment = '" + bom +
                    "note' WHERE ID = 28");
        try {
            db->execute("UPDATE QKINFO SET Oxidase = '" + bom + "++' WHERE ID = 28");
            ADD_FAILURE() << "not refused";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), jet::errc::FieldTooSmall) << e.what();
        }
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Oxidase"), Value::text(bom + "+"));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Catalase"), Value::text(bom));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Comment"), Value::text(bom + "note"));
    }
    expect_consistent(f, {"QKINFO"});
    if (auto e = mdb_export(f, "QKINFO")) {
        const CsvRow* r = e->find("ID", "28");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Oxidase")), std::optional<std::string>(bom + "+"));
        EXPECT_EQ(r->at(e->column("Catalase")), std::optional<std::string>(bom));
        EXPECT_EQ(r->at(e->column("Comment")), std::optional<std::string>(bom + "note"));
    }
}
