// Row-page edits under every write keep the packing rule and the free-space field.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "format/row_page.h"
#include "format/row_page_edit.h"

namespace {

TEST(RowPageEdit, ReplacingRowsKeepsThePackingAndTheFreeSpaceExact) {
    using jet::Format;
    for (Format fmt : {Format::Jet4, Format::Jet3}) {
        const std::uint32_t size = fmt == Format::Jet4 ? 4096 : 2048;
        SCOPED_TRACE(fmt == Format::Jet4 ? "Jet 4" : "Jet 3");
        jet::Bytes page = jet::new_row_page(fmt, size, 77);
        std::vector<jet::Bytes> rows;
        for (int i = 0; i < 5; ++i) {
            // Lengths run 20, 30, 40, 50, 60 and the fill letter differs per slot, so a row that
            // is misplaced or cut short shows up in the byte comparison below.
            rows.push_back(jet::Bytes(std::size_t(20 + 10 * i), std::uint8_t('a' + i)));
            ASSERT_EQ(jet::row_page_append(page, fmt, rows.back()), std::optional<std::uint8_t>(std::uint8_t(i)));
        }
        struct Step {
            unsigned slot;
            std::size_t length;
        };
        // Grow and shrink the first, a middle and the last slot, and empty one.
        for (Step s : std::vector<Step>{{2, 100}, {0, 5}, {4, 300}, {2, 0}, {1, 64}, {4, 4}}) {
            // The model row changes before the page does. After the six steps the lengths are 5,
            // 64, 0, 50 and 4.
            rows[s.slot] = jet::Bytes(s.length, std::uint8_t('A' + s.slot));
            ASSERT_TRUE(jet::row_page_replace(page, fmt, s.slot, rows[s.slot]));
            const jet::RowPage rp{jet::ByteSpan(page), fmt};
            for (unsigned i = 0; i < rows.size(); ++i) {
                const jet::ByteSpan b = rp.row_bytes(i);
                // The four-iterator form also compares lengths, so slot 2 must read as empty once
                // it has been set to 0 bytes.
                EXPECT_TRUE(std::equal(b.begin(), b.end(), rows[i].begin(), rows[i].end())) << "slot " << i;
            }
            EXPECT_EQ(rp.free_space(), jet::row_page_computed_free(page, fmt));
        }
        // Growing beyond the free space changes nothing.
        const jet::Bytes before = page;
        auto free_of = [&] { return std::size_t(jet::RowPage{jet::ByteSpan(page), fmt}.free_space()); };
        const std::size_t free = free_of();
        // Row 3 still has its 50 bytes, and replacing it gives those back first: 50 + free bytes
        // fit exactly, one more does not.
        EXPECT_FALSE(jet::row_page_replace(page, fmt, 3, jet::Bytes(rows[3].size() + free + 1, 0)));
        EXPECT_EQ(page, before);
        EXPECT_TRUE(jet::row_page_replace(page, fmt, 3, jet::Bytes(rows[3].size() + free, 0)));
        EXPECT_EQ(free_of(), 0u);
        EXPECT_FALSE(jet::row_page_append(page, fmt, jet::Bytes(1, 0)));

        // Deleting leaves a zero-length slot flagged 0xC000; the other rows stay.
        jet::row_page_delete(page, fmt, 1);
        const jet::RowPage rp{jet::ByteSpan(page), fmt};
        EXPECT_EQ(rp.slot_flags(1), 0xC000);
        EXPECT_EQ(rp.row_bytes(1).size(), 0u);
        EXPECT_EQ(rp.free_space(), jet::row_page_computed_free(page, fmt));
        // Slot 2 is also zero bytes long but was replaced, not deleted, so it still counts: five
        // slots less slot 1 gives 4.
        EXPECT_EQ(jet::row_page_live_rows(page, fmt), 4u);
    }
}

TEST(RowPageEdit, APageTakesAtMost255Rows) {
    jet::Bytes page = jet::new_row_page(jet::Format::Jet4, 4096, 5);
    for (unsigned i = 0; i < 255; ++i) ASSERT_TRUE(jet::row_page_append(page, jet::Format::Jet4, jet::Bytes(4, 1)));
    // The 255 rows hold 1020 bytes, far less than the 4096-byte page, so the refusal comes from
    // the row count and not from lack of space.
    EXPECT_FALSE(jet::row_page_can_append(page, jet::Format::Jet4, 4));
    EXPECT_FALSE(jet::row_page_append(page, jet::Format::Jet4, jet::Bytes(4, 1)));
}

}  // namespace
