// Writes to Access 97 (Jet 3) files of the corpus: 2048-byte pages,
// code-page text, the jump table of long rows, 32-byte inline memo limit.

#include "write_util.h"

#include "format/lval.h"
#include "format/row.h"

using namespace writetest;
using jet::Value;

namespace {

std::string text_of(int i, std::size_t n) {
    std::string s = "agent " + std::to_string(i) + " ";
    while (s.size() < n) s += char('a' + (s.size() + std::size_t(i)) % 26);
    return s;
}

}  // namespace

TEST(WriteJet3, IndexedTableTakesInsertsUpdatesAndDeletes) {
    JET_REQUIRE_CORPUS_FILE("compIndexTestV1997.mdb");
    const fs::path f = scratch_copy(corpus_file("compIndexTestV1997.mdb"), "jet3_index.mdb");
    std::uint64_t low = 0;
    {
        auto db = open_rw(f);
        ASSERT_EQ(db->format(), jet::Format::Jet3);
        db->begin();
        for (int i = 0; i < 300; ++i)
            db->execute("INSERT INTO Table1 (CD_AGENTE, RS_AGENTE, DC_AGENTE) VALUES (" + std::to_string(10000 + i) +
                        ", '" + text_of(i, 20) + "', 'Caf\u00e9 " + std::to_string(i) + "')");
        db->commit();
        // Rows grow to full length: many no longer fit their 2048-byte pages.
        EXPECT_EQ(db->execute("UPDATE Table1 SET RS_AGENTE = 'grown ' & RS_AGENTE & ' " + std::string(20, 'g') +
                              "', DC_AGENTE = '" + std::string(55, 'd') + "' WHERE CD_AGENTE >= 10000"),
                  300u);
        for (auto c = db->query("SELECT CD_AGENTE FROM Table1 WHERE CD_AGENTE < 100"); !c->eof(); c->move_next()) ++low;
        ASSERT_GT(low, 0u);
        EXPECT_EQ(db->execute("DELETE FROM Table1 WHERE CD_AGENTE < 100"), low);
        EXPECT_EQ(engine_value(*db, "Table1", "CD_AGENTE", "10007", "RS_AGENTE"),
                  Value::text("grown " + text_of(7, 20) + " " + std::string(20, 'g')));
        EXPECT_EQ(db->table_info("Table1").row_count, 512u + 300u - low);
    }
    expect_consistent(f, {"Table1"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "Table1");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 512u + 300u - low);
        const CsvRow* r = e->find("CD_AGENTE", "10299");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("RS_AGENTE")),
                  std::optional<std::string>("grown " + text_of(299, 20) + " " + std::string(20, 'g')));
        EXPECT_EQ(r->at(e->column("DC_AGENTE")), std::optional<std::string>(std::string(55, 'd')));
    }
}

TEST(WriteJet3, MemoValuesOfEveryKind) {
    JET_REQUIRE_CORPUS_FILE("test2V1997.mdb");
    using Kind = jet::LongValueHeader::Kind;
    struct Case {
        std::string column, text;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"PROJ_PROP_AUTHOR", std::string(32, 'a'), Kind::Inline},
        {"PROJ_PROP_CATEGORY", std::string(33, 'c'), Kind::SingleRow},
        {"PROJ_PROP_COMPANY", "Soci\u00e9t\u00e9 " + std::string(2030, 'o'), Kind::Chain},
        {"PROJ_PROP_KEYWORDS", std::string(9000, 'k'), Kind::Chain},
    };
    const fs::path f = scratch_copy(corpus_file("test2V1997.mdb"), "jet3_memo.mdb");
    {
        auto db = open_rw(f);
        for (const Case& c : cases)
            EXPECT_EQ(db->execute("UPDATE MSP_PROJECTS SET " + c.column + " = '" + c.text + "'"), 1u);
    }
    Opened o = open_internal(f);
    auto t = o.table("MSP_PROJECTS");
    jet::TableScan scan(*o.pager, *t);
    auto row = scan.next();
    ASSERT_TRUE(row);
    std::optional<Export> e;
    if (have_mdbtools()) e = mdb_export(f, "MSP_PROJECTS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const jet::ColumnDef* col = t->find_column(c.column);
        auto bytes = t->view(*row).column_bytes(*col);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(jet::parse_long_value_header(*bytes).kind, c.kind);
        EXPECT_EQ(t->decode_column(*o.pager, t->view(*row), *col), Value::text(c.text));
        if (e) {
            EXPECT_EQ(e->get(0, c.column), std::optional<std::string>(c.text));
        }
    }
    o.pager->close();
    expect_consistent(f, {"MSP_PROJECTS"});
}

TEST(WriteJet3, ARowTooLargeForAPageIsRefused) {
    JET_REQUIRE_CORPUS_FILE("testV1997.mdb");
    const fs::path f = scratch_copy(corpus_file("testV1997.mdb"), "jet3_too_large.mdb");
    std::string cols, vals;
    for (int i = 1; i <= 45; ++i) {
        cols += (i > 1 ? ", column" : "column") + std::to_string(i);
        vals += std::string(i > 1 ? ", '" : "'") + std::string(50, char('a' + i % 26)) + "'";
    }
    const std::string text = expect_refused(f, jet::errc::RecordTooLarge,
                                            "INSERT INTO Table2 (" + cols + ") VALUES (" + vals + ")");
    EXPECT_NE(text.find("record is too large"), std::string::npos) << text;
}
