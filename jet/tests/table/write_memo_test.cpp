// Memo values of every storage kind written, read back with the engine and
// mdbtools, and replaced values' LVAL rows freed.

#include "write_util.h"

#include "format/lval.h"
#include "format/row.h"
#include "format/row_page_edit.h"

using namespace writetest;
using jet::Value;

namespace {

struct StoredMemo {
    jet::LongValueHeader::Kind kind{};
    std::uint32_t length = 0;
};

// The long-value header stored in column col of the row with this ID; nullopt for NULL or no such row.
std::optional<jet::LongValueHeader> memo_header(Opened& o, jet::Table& t, int id, const std::string& col) {
    jet::TableScan scan(*o.pager, t);
    while (auto r = scan.next()) {
        jet::RowView v = t.view(*r);
        if (t.decode_column(*o.pager, v, *t.find_column("ID")) != Value::integer(id)) continue;
        auto b = v.column_bytes(*t.find_column(col));
        if (!b) return std::nullopt;
        return jet::parse_long_value_header(*b);
    }
    ADD_FAILURE() << "no row " << id;
    return std::nullopt;
}

StoredMemo stored_memo(const fs::path& file, const std::string& table, int id, const std::string& col) {
    Opened o = open_internal(file);
    auto t = o.table(table);
    const auto h = memo_header(o, *t, id, col);
    if (!h) return {};
    return {h->kind, h->length};
}

// LVAL rows a stored value uses (0 inline or NULL).
unsigned lval_rows_of(const fs::path& file, const std::string& table, int id, const std::string& col) {
    Opened o = open_internal(file);
    auto t = o.table(table);
    const auto h = memo_header(o, *t, id, col);
    if (!h || h->kind == jet::LongValueHeader::Kind::Inline) return 0;
    if (h->kind == jet::LongValueHeader::Kind::SingleRow) return 1;
    unsigned n = 0;
    for (jet::RowPointer at = h->first; at.page != 0; ++n)
        at = jet::row_pointer_le(jet::row_at(jet::ByteSpan(*o.pager->page(at.page)), t->format(), at.row, "lval"), 0);
    return n;
}

// Live rows on the LVAL pages of a column.
unsigned live_lval_rows(const fs::path& file, const std::string& table, const std::string& col) {
    Opened o = open_internal(file);
    auto t = o.table(table);
    const jet::ColumnDef* c = t->find_column(col);
    unsigned live = 0;
    for (const jet::LongValueMap& m : t->def().long_value_maps) {
        if (m.column_number != c->number) continue;
        for (std::uint32_t p : jet::usage_map_pages(t->read_map(*o.pager, m.owned), *o.pager))
            if (p < o.pager->page_count())
                live += jet::row_page_live_rows(jet::ByteSpan(*o.pager->page(p)), t->format());
    }
    return live;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(WriteMemo, EveryStorageKindReadsBack) {
    using Kind = jet::LongValueHeader::Kind;
    struct Case {
        int id;
        std::string text;
        Kind kind;
        std::uint32_t stored_length;
    };
    const std::vector<Case> cases = {
        {28, repeat("a", 62), Kind::Inline, 64},                                // compressed, at the inline limit
        {40, repeat("b", 63), Kind::SingleRow, 65},                             // one byte over it
        {1, repeat("\u0416", 40), Kind::SingleRow, 80},                         // not compressible: UCS-2
        {2, repeat("note ", 400), Kind::SingleRow, 4000},                       // 2000 characters: too long to compress
        {3, repeat("x", 2038), Kind::SingleRow, 4076},                          // the largest single row
        {4, repeat("y", 2039), Kind::Chain, 4078},                              // one byte more: two chunks
        {5, repeat("Lorem ipsum dolor sit amet. ", 1000), Kind::Chain, 56000},  // fourteen pages
    };
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "memo_kinds.mdb");
    {
        auto db = open_rw(f);
        for (const Case& c : cases)
            EXPECT_EQ(db->execute("UPDATE QKINFO SET Comment = '" + c.text + "' WHERE ID = " + std::to_string(c.id)),
                      1u);
    }
    auto db = jet::Database::open(f);
    std::optional<Export> e;
    if (have_mdbtools()) e = mdb_export(f, "QKINFO");
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.id));
        StoredMemo m = stored_memo(f, "QKINFO", c.id, "Comment");
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.length, c.stored_length);
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", std::to_string(c.id), "Comment"), Value::text(c.text));
        if (e) {
            const CsvRow* r = e->find("ID", std::to_string(c.id));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->at(e->column("Comment")), std::optional<std::string>(c.text));
        }
    }
    db->close();
    expect_consistent(f, {"QKINFO"});
}

TEST(WriteMemo, ReplacedAndDeletedValuesFreeTheirRows) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kReadsBesideItsWriter;
#endif
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "memo_free.mdb");
    const std::string big = repeat("\u0436z", 3000);  // 12000 bytes: a chain of three rows
    {
        auto db = open_rw(f);
        db->execute("UPDATE QKNOTES SET Note = '" + big + "' WHERE ID = 7");
    }
    unsigned live = live_lval_rows(f, "QKNOTES", "Note");
    EXPECT_EQ(stored_memo(f, "QKNOTES", 7, "Note").kind, jet::LongValueHeader::Kind::Chain);
    EXPECT_EQ(lval_rows_of(f, "QKNOTES", 7, "Note"), 3u);
    const unsigned rows8 = lval_rows_of(f, "QKNOTES", 8, "Note"), rows9 = lval_rows_of(f, "QKNOTES", 9, "Note");
    EXPECT_GT(rows8, 0u);
    EXPECT_GT(rows9, 0u);
    {
        auto db = open_rw(f);
        db->execute("UPDATE QKNOTES SET Note = 'short' WHERE ID = 7");
        EXPECT_EQ(live_lval_rows(f, "QKNOTES", "Note"), live -= 3);
        db->execute("UPDATE QKNOTES SET Note = NULL WHERE ID = 8");
        EXPECT_EQ(engine_value(*db, "QKNOTES", "ID", "8", "Note"), Value::null());
        EXPECT_EQ(live_lval_rows(f, "QKNOTES", "Note"), live -= rows8);
        EXPECT_EQ(db->execute("DELETE FROM QKNOTES WHERE ID = 9"), 1u);
        EXPECT_EQ(live_lval_rows(f, "QKNOTES", "Note"), live -= rows9);
        EXPECT_EQ(engine_value(*db, "QKNOTES", "ID", "7", "Note"), Value::text("short"));
        EXPECT_TRUE(db->query("SELECT ID FROM QKNOTES WHERE ID = 9")->eof());
    }
    expect_consistent(f, {"QKNOTES"});
}
