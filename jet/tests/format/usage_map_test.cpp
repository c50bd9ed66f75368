#include <gtest/gtest.h>

#include <map>

#include "common/error_number.h"
#include "common/mem_pages.h"
#include "format/corpus.h"
#include "format/usage_map.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;
using jet::testsupport::MemPages;

using testing::hex;
using Pages = std::vector<std::uint32_t>;

// Pages exist only where stored: a bitmap page the map names but the file lacks is not invented.
MemPages stored_only() { return MemPages(4096, MemPages::Absent::Corrupt); }

Bytes padded(Bytes b, std::size_t n) {
    b.resize(n, 0);
    return b;
}

TEST(UsageMapFormats, InlineExample) {
    // delColTestV2000.mdb page 25 row 0: page 29 is the table's only data page.
    const Bytes row = padded(hex("00 00000000 00 00 00 20"), 69);
    const UsageMap m = parse_usage_map(row);
    EXPECT_EQ(m.kind, UsageMap::Kind::Inline);
    EXPECT_EQ(m.start_page, 0u);
    EXPECT_EQ(m.row_length(), 69u);
    MemPages none = stored_only();
    EXPECT_EQ(usage_map_pages(m, none), Pages{29});
    EXPECT_TRUE(usage_map_contains(m, 29, none));
    EXPECT_FALSE(usage_map_contains(m, 28, none));
    EXPECT_FALSE(usage_map_contains(m, 600, none));
    EXPECT_EQ(serialize_usage_map(m), row);
    // A Jet 3 133-byte row with a start page covers 1024 pages from there.
    const UsageMap j3 = parse_usage_map(padded(hex("00 00040000 01"), 133));
    EXPECT_EQ(usage_map_pages(j3, none), Pages{1024});
    EXPECT_FALSE(usage_map_contains(j3, 0, none));
}

TEST(UsageMapFormats, ReferenceExample) {
    // testV2003.mdb page 6 row 19: bitmap page 765 with the bit of page 760.
    const Bytes row = padded(hex("01 fd020000"), 69);
    const UsageMap m = parse_usage_map(row);
    EXPECT_EQ(m.kind, UsageMap::Kind::Reference);
    ASSERT_EQ(m.bitmap_pages.size(), 17u);
    EXPECT_EQ(m.bitmap_pages[0], 765u);
    EXPECT_EQ(serialize_usage_map(m), row);
    EXPECT_EQ(pages_per_bitmap_page(4096), 32736u);
    EXPECT_EQ(pages_per_bitmap_page(2048), 16352u);

    MemPages pages = stored_only();
    pages.put(765, new_bitmap_page(4096));
    EXPECT_EQ(Bytes(pages.at(765).begin(), pages.at(765).begin() + 4), hex("05010000"));
    pages.at(765)[4 + 760 / 8] = 0x01;
    EXPECT_EQ(usage_map_pages(m, pages), Pages{760});
    EXPECT_TRUE(usage_map_contains(m, 760, pages));
    EXPECT_FALSE(usage_map_contains(m, 761, pages));
    EXPECT_FALSE(usage_map_contains(m, 32736 + 760, pages));  // no second bitmap page

    // Bits on the bitmap page; a missing bitmap page is reported, not invented.
    EXPECT_TRUE(set_reference_bit(m, 32735, true, pages));
    EXPECT_TRUE(set_reference_bit(m, 760, false, pages));
    EXPECT_EQ(usage_map_pages(m, pages), Pages{32735});
    EXPECT_FALSE(set_reference_bit(m, 32736, true, pages));
    EXPECT_TRUE(set_reference_bit(m, 32736, false, pages));
    EXPECT_FALSE(set_reference_bit(m, 17 * 32736, true, pages));
    UsageMap grown = m;
    grown.bitmap_pages[1] = 766;
    pages.put(766, new_bitmap_page(4096));
    EXPECT_TRUE(set_reference_bit(grown, 32736 + 5, true, pages));
    EXPECT_EQ(usage_map_pages(grown, pages), (Pages{32735, 32736 + 5}));
    EXPECT_EQ(serialize_usage_map(grown).size(), 69u);

    // A pointer to a page of another type is damage, and nothing is changed.
    pages.at(766)[0] = 0x01;
    const std::size_t before = pages.writes;
    EXPECT_THROW(usage_map_pages(grown, pages), Error);
    EXPECT_THROW(set_reference_bit(grown, 32736 + 6, true, pages), Error);
    EXPECT_EQ(pages.writes, before);
}

TEST(UsageMapEdits, InlineBitsAndRebasing) {
    UsageMap m = parse_usage_map(padded(hex("00 00000000"), 69));  // 512 pages from 0
    EXPECT_TRUE(set_inline_bit(m, 300, true));
    EXPECT_TRUE(set_inline_bit(m, 310, true));
    EXPECT_TRUE(set_inline_bit(m, 511, true));
    EXPECT_TRUE(set_inline_bit(m, 511, false));
    EXPECT_FALSE(set_inline_bit(m, 512, true));  // outside the window
    EXPECT_TRUE(set_inline_bit(m, 512, false));  // already absent
    MemPages none = stored_only();
    EXPECT_EQ(usage_map_pages(m, none), (Pages{300, 310}));

    // Slide the window forward to reach page 700; the start stays a multiple of 8.
    ASSERT_TRUE(rebase_inline_map(m, {700}));
    EXPECT_EQ(m.start_page, 296u);
    EXPECT_EQ(m.row_length(), 69u);
    EXPECT_EQ(usage_map_pages(m, none), (Pages{300, 310}));
    EXPECT_TRUE(set_inline_bit(m, 700, true));
    EXPECT_EQ(usage_map_pages(m, none), (Pages{300, 310, 700}));
    // Backwards too; and a spread wider than the window fails and leaves the map alone.
    ASSERT_TRUE(rebase_inline_map(m, {250}));
    EXPECT_EQ(m.start_page, 248u);
    EXPECT_EQ(usage_map_pages(m, none), (Pages{300, 310, 700}));
    const UsageMap before = m;
    EXPECT_FALSE(rebase_inline_map(m, {248 + 512 + 300}));
    EXPECT_EQ(m.start_page, before.start_page);
    EXPECT_EQ(m.bitmap, before.bitmap);

    UsageMap ref = parse_usage_map(padded(hex("01"), 69));
    EXPECT_THROW(set_inline_bit(ref, 1, true), Error);
    EXPECT_THROW(rebase_inline_map(ref, {1}), Error);
}

TEST(UsageMapFormats, DamagedRowsAreCorrupt) {
    for (const Bytes& row : {Bytes{}, hex("02 00000000"), hex("00 0000"), hex("01 00000000 00")}) {
        expect_error(errc::Corrupt, [&] { parse_usage_map(row); });
    }
}

// In every sample file, the global map (page 1 row 0, bit set = free) marks
// every TDEF page and every page a table's owned map lists as in use.
TEST(UsageMapCorpus, OwnedPagesAreInUseInTheGlobalMap) {
    JET_REQUIRE_CORPUS();
    bool saw_reference = false;
    for (const auto& path : testing::sample_files()) {
        SCOPED_TRACE(path.filename().string());
        const testing::MdbFile f = testing::load_mdb(path);
        testing::FilePages pages(f);
        const ByteSpan global_row = testing::row_at(f, {1, 0});
        const UsageMap global = parse_usage_map(global_row);
        EXPECT_EQ(serialize_usage_map(global), Bytes(global_row.begin(), global_row.end()));
        saw_reference |= global.kind == UsageMap::Kind::Reference;
        for (std::uint32_t tp : testing::catalog_tables(f)) {
            const auto chain = testing::read_tdef_chain(f, tp);
            const TableDef t = parse_tdef(chain.stream, f.format);
            for (std::uint32_t p : chain.pages) EXPECT_FALSE(usage_map_contains(global, p, pages)) << "TDEF page " << p;
            const ByteSpan owned_row = testing::row_at(f, t.owned_map);
            const UsageMap owned = parse_usage_map(owned_row);
            EXPECT_EQ(serialize_usage_map(owned), Bytes(owned_row.begin(), owned_row.end()));
            const UsageMap free_space = parse_usage_map(testing::row_at(f, t.free_map));
            for (std::uint32_t p : usage_map_pages(owned, pages))
                EXPECT_FALSE(usage_map_contains(global, p, pages)) << "data page " << p;
            for (std::uint32_t p : usage_map_pages(free_space, pages))
                EXPECT_TRUE(usage_map_contains(owned, p, pages)) << "free-space page " << p << " not owned";
        }
    }
    EXPECT_TRUE(saw_reference);
}

}  // namespace
}  // namespace jet
