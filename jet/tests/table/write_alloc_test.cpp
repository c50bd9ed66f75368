// Page allocation as the file grows: the global free-page map lengthens past
// its window, usage maps re-base or become reference maps.

#include "write_util.h"

#include <fstream>

#include "format/row_page_edit.h"

using namespace writetest;
using jet::Value;

namespace {

jet::UsageMap global_map(Opened& o) {
    return jet::parse_usage_map(
        jet::row_at(jet::ByteSpan(*o.pager->page(1)), o.pager->header().format, 0, "global map"));
}

}  // namespace

TEST(WriteAlloc, TheFileGrowsPastTheFreePageMapsWindow) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alloc_grow.mdb");
    std::vector<std::uint32_t> free_before;
    std::uint32_t pages_before = 0, window_end = 0;
    {
        Opened o = open_internal(f);
        jet::UsageMap g = global_map(o);
        ASSERT_EQ(g.kind, jet::UsageMap::Kind::Inline);
        window_end = g.start_page + std::uint32_t(g.bitmap.size() * 8);
        pages_before = o.pager->page_count();
        for (std::uint32_t p = 0; p < pages_before; ++p)
            if (jet::usage_map_contains(g, p, *o.pager)) free_before.push_back(p);
    }
    std::string note;
    for (int i = 0; i < 8000; ++i) note += i % 2 ? "\u0436" : "\u0444";  // 16000 bytes: four LVAL pages each
    {
        auto db = open_rw(f);
        db->begin();
        for (int i = 0; i < 70; ++i)
            db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (" + std::to_string(i) + ", '" + note + "')");
        for (int i = 0; i < 300; ++i)
            db->execute("INSERT INTO QKINFO (ID, Organism, Genus, Comment) VALUES (" + std::to_string(1000 + i) +
                        ", 'Organism " + std::to_string(i) + "', 'Genus', '" + std::string(60, 'c') + "')");
        db->commit();
    }
    Opened o = open_internal(f);
    const std::uint32_t pages_after = o.pager->page_count();
    ASSERT_GT(pages_after, window_end + 16);
    jet::UsageMap g = global_map(o);
    ASSERT_EQ(g.kind, jet::UsageMap::Kind::Inline);
    EXPECT_GE(g.start_page + g.bitmap.size() * 8, pages_after);
    for (std::uint32_t p = 0; p < g.start_page + g.bitmap.size() * 8; ++p) {
        const bool was_free = std::binary_search(free_before.begin(), free_before.end(), p);
        const bool expect_free = p >= pages_after || (p < pages_before && was_free);
        EXPECT_EQ(jet::usage_map_contains(g, p, *o.pager), expect_free) << "page " << p;
    }
    o.pager->close();
    {
        // Deletes bring a late page and row 28's early page into QKINFO's free-space map:
        // too far apart for an inline map, so it becomes a reference map.
        auto db = open_rw(f);
        EXPECT_EQ(db->execute("DELETE FROM QKINFO WHERE ID = 1298 OR ID = 28"), 2u);
    }
    o = open_internal(f);
    auto qkinfo = o.table("QKINFO");
    EXPECT_EQ(qkinfo->read_map(*o.pager, qkinfo->def().free_map).kind, jet::UsageMap::Kind::Reference);
    o.pager->close();

    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKNOTES", "ID", "369", "Note"), Value::text(note));
    EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "1299", "Organism"), Value::text("Organism 299"));
    db->close();
    expect_consistent(f, {"QKNOTES", "QKINFO"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKNOTES");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 370u);
        const CsvRow* r = e->find("ID", "369");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Note")), std::optional<std::string>(note));
        auto q = mdb_export(f, "QKINFO");
        ASSERT_TRUE(q);
        EXPECT_EQ(q->rows.size(), 368u);
    }
}

namespace {

// Fills page 1 by lengthening row 1 (an empty map: the added bytes are zero),
// so the free-page map in row 0 can no longer grow in place.
void fill_global_map_page(const fs::path& f) {
    jet::Pager::Options po;
    po.writable = true;
    jet::Pager pager(f, po);
    const jet::Format fmt = pager.header().format;
    pager.begin();
    const jet::PageRef held = pager.page(1);
    const jet::ByteSpan page(*held);
    const jet::ByteSpan row1 = jet::row_at(page, fmt, 1, "row 1");
    const std::size_t free = jet::row_page_computed_free(page, fmt) / 4 * 4;
    jet::Bytes longer(row1.begin(), row1.end());
    longer.resize(longer.size() + free, 0);
    ASSERT_TRUE(jet::row_page_replace(pager.modify(1), fmt, 1, longer));
    pager.commit();
    pager.close();
}

}  // namespace

TEST(WriteAlloc, AFreePageMapOnAFullPageSlidesItsWindowForward) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alloc_slide.mdb");
    fill_global_map_page(f);
    std::vector<std::uint32_t> free_before;
    std::uint32_t pages_before = 0, window_end = 0;
    std::size_t map_length = 0;
    std::uint32_t start_before = 0;
    {
        Opened o = open_internal(f);
        jet::UsageMap g = global_map(o);
        ASSERT_EQ(g.kind, jet::UsageMap::Kind::Inline);
        start_before = g.start_page;
        map_length = g.row_length();
        window_end = g.start_page + std::uint32_t(g.bitmap.size() * 8);
        pages_before = o.pager->page_count();
        for (std::uint32_t p = 0; p < pages_before; ++p)
            if (jet::usage_map_contains(g, p, *o.pager)) free_before.push_back(p);
    }
    std::string note;
    for (int i = 0; i < 8000; ++i) note += i % 2 ? "\u0436" : "\u0444";  // four LVAL pages a row
    {
        auto db = open_rw(f);
        db->begin();
        for (int i = 0; i < 70; ++i)
            db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (" + std::to_string(9000 + i) + ", '" + note +
                        "')");
        db->commit();
    }
    Opened o = open_internal(f);
    const std::uint32_t pages_after = o.pager->page_count();
    ASSERT_GT(pages_after, window_end);
    const jet::UsageMap g = global_map(o);
    ASSERT_EQ(g.kind, jet::UsageMap::Kind::Inline);
    EXPECT_EQ(g.row_length(), map_length);
    EXPECT_GT(g.start_page, start_before);
    EXPECT_EQ(g.start_page % 8, 0u);
    const std::uint32_t end = g.start_page + std::uint32_t(g.bitmap.size() * 8);
    EXPECT_GT(end, pages_after);
    // Pages before the window count as used; inside it the free pages of old stay free.
    for (std::uint32_t p = 0; p < end + 8; ++p) {
        const bool was_free = std::binary_search(free_before.begin(), free_before.end(), p);
        const bool expect_free = p >= g.start_page && p < end && (p >= pages_after || (p < pages_before && was_free));
        EXPECT_EQ(jet::usage_map_contains(g, p, *o.pager), expect_free) << "page " << p;
    }
    o.pager->close();
    {
        auto db = open_rw(f);  // and it keeps growing
        db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (9999, '" + note + "')");
        EXPECT_EQ(engine_value(*db, "QKNOTES", "OrganismID", "9999", "Note"), Value::text(note));
    }
    expect_consistent(f, {"QKNOTES"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKNOTES");
        ASSERT_TRUE(e);
        const CsvRow* r = e->find("OrganismID", "9069");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Note")), std::optional<std::string>(note));
    }
}

TEST(WriteAlloc, AFileAtTwoGigabytesRefusesToGrowAndStaysAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kReadsBesideItsWriter;
#endif
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "alloc_limit.mdb");
    const std::uintmax_t limit = std::uintmax_t(1) << 31;
    fs::resize_file(f, limit - 2 * 4096);  // sparse: two pages short of the limit
    auto head = [&] {
        std::ifstream in(f, std::ios::binary);
        std::string b(std::size_t(4) << 20, '\0');
        in.read(b.data(), std::streamsize(b.size()));
        return b;
    };
    const std::string head_before = head();
    std::string note;
    for (int i = 0; i < 8000; ++i) note += i % 2 ? "\u0436" : "\u0444";  // needs four new pages
    {
        auto db = open_rw(f);
        try {
            db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (9001, '" + note + "')");
            ADD_FAILURE() << "the insert went through";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), jet::errc::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find("maximum size"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::file_size(f), limit - 2 * 4096);
        EXPECT_TRUE(head() == head_before);
        // Rows that fit on pages the file has still go in.
        db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (9002, 'short')");
    }
    EXPECT_EQ(fs::file_size(f), limit - 2 * 4096);
    EXPECT_FALSE(fs::exists(jet::Pager::journal_path(f)));
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "QKNOTES", "OrganismID", "9002", "Note"), Value::text("short"));
    EXPECT_TRUE(db->query("SELECT ID FROM QKNOTES WHERE OrganismID = 9001")->eof());
}
