// Every entry of every real index in the sample files, re-encoded from the
// row it points to: the key encoder against what Access (and the fixture
// writer) stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "file/header.h"
#include "format/row.h"
#include "format/values.h"
#include "index/btree.h"
#include "index/index_test_util.h"
#include "index/key.h"

namespace jet {
namespace {

using idxtest::FilePages;
using idxtest::to_hex_spaced;

// page and row name the slot that an index entry points to, also for a moved row, whose bytes come
// from elsewhere. bytes is a view into the FilePages memory and must not outlive that object.
struct LiveRow {
    std::uint32_t page;
    std::uint8_t row;
    ByteSpan bytes;  // the row's data (a moved row's target)
};

struct Slot {
    std::uint16_t flags;
    ByteSpan bytes;
};

// Rows are stored from the page end downwards, so each one ends where the one before it starts. On
// a 4096-byte page with offsets 4000 and 3900, slot 0 covers 4000 to 4096 and slot 1 covers 3900
// to 4000. The row count is the last word of the page header, just before the slot table.
std::vector<Slot> slots(const FilePages& f, std::uint32_t page) {
    ByteSpan pg = f.raw(page);
    const std::size_t hs = f.format() == Format::Jet4 ? 14 : 10;
    const std::uint16_t n = u16le(pg, hs - 2);
    std::vector<Slot> out;
    std::size_t end = pg.size();
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint16_t e = u16le(pg, hs + 2 * i);
        // The low 13 bits are the offset and the top two are kept as flags. Limiting the start to
        // end keeps end - start from going below zero; an offset that is too high gives an empty
        // row.
        const std::size_t start = std::min<std::size_t>(e & 0x1FFF, end);
        out.push_back({std::uint16_t(e & 0xC000), pg.subspan(start, end - start)});
        end = start;
    }
    return out;
}

// Header slots of live rows (flags 0 or 0x4000) on the table's data pages.
std::vector<LiveRow> live_rows(const FilePages& f, std::uint32_t tdef) {
    std::vector<LiveRow> out;
    for (std::uint32_t p = 1; p < f.page_count(); ++p) {
        ByteSpan pg = f.raw(p);
        if (pg[0] != 0x01 || u32le(pg, 4) != tdef) continue;
        std::vector<Slot> s = slots(f, p);
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i].flags == 0) out.push_back({p, std::uint8_t(i), s[i].bytes});
            if (s[i].flags == 0x4000) {
                // The slot holds only a pointer to the row's new place. The data is taken from
                // there, but page and slot number stay those of the old place, because the index
                // entry still names it.
                RowPointer to = row_pointer_le(s[i].bytes, 0);
                std::vector<Slot> target = slots(f, to.page);
                if (to.row >= target.size()) throw_corrupt("overflow pointer to a missing row");
                out.push_back({p, std::uint8_t(i), target[to.row].bytes});
            }
        }
    }
    return out;
}

TEST(IndexKeyCorpus, EveryStoredKeyIsReencodedExactly) {
    JET_REQUIRE_CORPUS();
    for (const std::filesystem::path& dir : {idxtest::corpus_dir(), std::filesystem::path(TAVO_TEST_DATA_DIR)}) {
        std::size_t indexes = 0, entries = 0, jet3_entries = 0, skipped_long = 0, skipped_chars = 0;
        for (const auto& path : idxtest::mdb_files(dir)) {
            FilePages f(path);
            const Format fmt = f.format();
            const std::uint16_t code_page =
                parse_header(f.raw(0), std::uint64_t(f.page_count()) * f.page_size()).code_page;
            for (const auto& [tdef, table] : idxtest::tables(f)) {
                std::vector<LiveRow> rows = live_rows(f, tdef);
                for (const RealIndexDef& def : table.real_indexes) {
                    SCOPED_TRACE(f.name() + " TDEF " + std::to_string(tdef) + " root " + std::to_string(def.root_page));
                    std::vector<KeySegment> segs;
                    bool long_value = false;
                    for (const IndexKeyColumn& k : def.columns) {
                        const ColumnDef* c = table.column_by_number(k.column_number);
                        ASSERT_NE(c, nullptr);
                        long_value |= c->is_long_value();
                        segs.push_back({c, k.ascending});
                    }
                    if (long_value) {
                        ++skipped_long;  // memo keys need the long-value reader
                        continue;
                    }
                    std::vector<IndexEntry> want;
                    std::set<std::uint32_t> unencodable;  // rows whose text has no codes here
                    for (const LiveRow& r : rows) {
                        RowView v(r.bytes, table);
                        std::vector<Value> vals;
                        bool all_null = true;
                        for (const KeySegment& s : segs) {
                            // A Boolean has its value in the row's presence bit, so it is never
                            // null here, and a key with such a column never counts as all null.
                            if (s.column->type == ColumnType::Boolean) {
                                vals.push_back(Value::boolean(v.present(s.column->number)));
                                all_null = false;
                                continue;
                            }
                            auto b = v.column_bytes(*s.column);
                            vals.push_back(b ? decode_value(*s.column, *b, fmt, code_page) : Value::null());
                            all_null &= !b;
                        }
                        // Such an index has no entry for a row whose key columns are all null, so
                        // none is expected.
                        if (all_null && (def.flags & idxflag::IgnoreNulls)) continue;
                        IndexEntry e;
                        try {
                            e.key = encode_index_key(segs, vals, fmt, code_page);
                        } catch (const Error& err) {
                            // NotSupported is the one error allowed, for text the encoder has no
                            // codes for; another error number ends the test.
                            ASSERT_EQ(err.number(), errc::NotSupported) << err.what();
                            // Packs the row pointer into one number, which works because page
                            // numbers have 24 bits: page 62, row 3 gives 62 * 256 + 3 = 15875.
                            unencodable.insert((r.page << 8) | r.row);
                            continue;
                        }
                        e.data_page = r.page;
                        e.data_row = r.row;
                        want.push_back(std::move(e));
                    }
                    skipped_chars += unencodable.size();
                    // Rows were gathered in page order, while the tree is walked in entry order,
                    // so they must be sorted by the same comparison before the two lists are
                    // matched by position.
                    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return compare_entries(a, b) < 0; });
                    IndexTree tree(f, def, fmt, tdef);
                    std::vector<IndexEntry> got;
                    // Stored entries of rows that could not be encoded are dropped here too;
                    // otherwise the lists would differ in length and shift against each other.
                    for (auto w = tree.begin(); w.valid(); w.next())
                        if (!unencodable.count((w.entry().data_page << 8) | w.entry().data_row))
                            got.push_back(w.entry());
                    // Equal counts must be certain first, because the loop below uses one index
                    // for both lists.
                    ASSERT_EQ(got.size(), want.size());
                    std::size_t shown = 0;
                    // Stops after three differences, since one wrong key can shift many of the
                    // entries after it.
                    for (std::size_t i = 0; i < got.size() && shown < 3; ++i) {
                        if (compare_entries(got[i], want[i]) == 0) continue;
                        ++shown;
                        ADD_FAILURE() << "entry " << i << ": stored " << to_hex_spaced(got[i].key) << " @"
                                      << got[i].data_page << ":" << int(got[i].data_row) << ", encoded "
                                      << to_hex_spaced(want[i].key) << " @" << want[i].data_page << ":"
                                      << int(want[i].data_row);
                    }
                    ++indexes;
                    entries += got.size();
                    if (fmt == Format::Jet3) jet3_entries += got.size();
                }
            }
        }
        std::cout << dir << ": " << indexes << " indexes, " << entries << " entries re-encoded (" << jet3_entries
                  << " Jet 3); skipped: " << skipped_long << " indexes with memo keys, " << skipped_chars
                  << " rows with characters beyond the table\n";
        // Without this, a directory in which nothing was compared would pass.
        EXPECT_GT(entries, 0u);
    }
}

}  // namespace
}  // namespace jet
