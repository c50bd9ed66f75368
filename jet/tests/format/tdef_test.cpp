/*
 * Checks that a table definition survives the trip between its byte stream and a TableDef.
 * parse_tdef reads a stream into fields, serialize_tdef writes it back, and paginate_tdef splits a
 * stream into linked pages. Several tests start from one small stored example per format, then
 * edit fields and compare bytes, or damage the stream and expect a Corrupt error; the last
 * rebuilds the page chains of sample databases. Byte offsets follow from fixed sizes: a header of
 * 63 bytes in Jet 4 or 43 in Jet 3, a block per real index, then the column descriptors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "common/error_number.h"
#include "format/corpus.h"
#include "format/examples.h"
#include "format/tdef.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

using testing::hex;
using testing::kJet3Table1;
using testing::kJet4Table1;

struct Example {
    const char* name;
    Format format;
    const Bytes* bytes;
};
const Example kExamples[] = {{"Jet3", Format::Jet3, &kJet3Table1}, {"Jet4", Format::Jet4, &kJet4Table1}};

// The message fragment matters: several faults share the error number, so the text shows that the
// intended check fired and not an earlier one.
void expect_corrupt(ByteSpan s, Format f, const std::string& fragment) {
    const std::string text = expect_error(errc::Corrupt, [&] { parse_tdef(s, f); });
    EXPECT_NE(text.find(fragment), std::string::npos) << text;
}

TEST(TdefWorkedExamples, Jet3FieldsAndRoundTrip) {
    const TableDef t = parse_tdef(kJet3Table1, Format::Jet3);
    EXPECT_EQ(t.row_count, 2u);
    EXPECT_EQ(t.autonumber, 0u);
    EXPECT_EQ(t.table_type, 'N');
    EXPECT_EQ(t.max_cols, 4);
    EXPECT_EQ(t.var_slots, 2);
    EXPECT_EQ(t.owned_map, (RowPointer{30, 0}));
    EXPECT_EQ(t.free_map, (RowPointer{30, 1}));
    ASSERT_EQ(t.columns.size(), 4u);
    const char* names[] = {"id", "id2", "data", "data2"};
    for (std::size_t i = 0; i < 4; ++i) {
        const ColumnDef& c = t.columns[i];
        EXPECT_EQ(c.name, names[i]);
        EXPECT_EQ(c.number, i);
        EXPECT_EQ(c.code_page, 1252);
        EXPECT_EQ(c.sort_order, 0x0409);
    }
    EXPECT_EQ(t.columns[1].type, ColumnType::Long);
    EXPECT_EQ(t.columns[1].fixed_offset, 4);
    EXPECT_TRUE(t.columns[1].fixed());
    EXPECT_EQ(t.columns[3].type, ColumnType::Text);
    EXPECT_EQ(t.columns[3].var_index, 1);
    EXPECT_EQ(t.columns[3].length, 50);
    EXPECT_FALSE(t.columns[3].fixed());
    EXPECT_EQ(t.fixed_area_size(), 8u);

    ASSERT_EQ(t.real_indexes.size(), 2u);
    const RealIndexDef& r0 = t.real_indexes[0];
    ASSERT_EQ(r0.columns.size(), 1u);
    EXPECT_EQ(r0.columns[0].column_number, 0);
    EXPECT_TRUE(r0.columns[0].ascending);
    EXPECT_EQ(r0.usage_map, (RowPointer{30, 2}));
    EXPECT_EQ(r0.root_page, 32u);
    EXPECT_EQ(r0.flags, 0);
    EXPECT_EQ(r0.count_unknown, 2u);
    EXPECT_EQ(r0.unique_count, 2u);
    ASSERT_EQ(t.logical_indexes.size(), 2u);
    EXPECT_EQ(t.logical_indexes[1].name, "id2");
    EXPECT_EQ(t.logical_indexes[1].real_index, 1u);
    EXPECT_TRUE(t.long_value_maps.empty());
    EXPECT_TRUE(t.is_key_column(1));
    EXPECT_FALSE(t.is_key_column(2));

    EXPECT_EQ(serialize_tdef(t), kJet3Table1);
}

TEST(TdefWorkedExamples, Jet4DroppedColumnsAndRoundTrip) {
    const TableDef t = parse_tdef(kJet4Table1, Format::Jet4);
    EXPECT_EQ(t.max_cols, 6);
    EXPECT_EQ(t.var_slots, 3);
    ASSERT_EQ(t.columns.size(), 4u);
    const std::uint16_t numbers[] = {0, 2, 3, 5};
    // Numbers 1 and 4 are gaps left by dropped columns, so max_cols stays 6 with four live
    // columns.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t.columns[i].number, numbers[i]);
    EXPECT_EQ(t.columns[1].fixed_offset, 8);  // id2 keeps its offset after column 1 was dropped
    // 8 + 4 = 12: the hole at bytes 4 to 7 left by column 1 still counts, so rows written before
    // the drop keep their layout.
    EXPECT_EQ(t.fixed_area_size(), 12u);
    // The stored name is data2, so the lookup must ignore case.
    const ColumnDef* data2 = t.find_column("DATA2");
    ASSERT_NE(data2, nullptr);
    EXPECT_EQ(data2->var_index, 2);
    EXPECT_EQ(data2->length, 100);
    EXPECT_TRUE(data2->compressible());
    EXPECT_EQ(data2->sort_order, 0x0409);
    EXPECT_EQ(t.column_by_number(3)->name, "data");
    EXPECT_EQ(t.column_by_number(1), nullptr);
    ASSERT_EQ(t.real_indexes.size(), 2u);
    EXPECT_EQ(t.real_indexes[0].unique_count, 2u);
    EXPECT_EQ(t.real_indexes[1].unique_count, 1u);
    EXPECT_EQ(t.real_indexes[1].columns.at(0).column_number, 2);
    EXPECT_EQ(t.real_indexes[1].flags, 0x80);
    EXPECT_EQ(t.real_indexes[1].root_page, 28u);
    EXPECT_EQ(t.logical_indexes[1].number, 2u);  // not renumbered after the drop
    EXPECT_EQ(t.logical_indexes[1].name, "id2");

    const Bytes out = serialize_tdef(t);
    EXPECT_EQ(out, kJet4Table1);
    const auto pages = paginate_tdef(out, Format::Jet4, 4096, {24});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(std::equal(kJet4Table1.begin(), kJet4Table1.end(), pages[0].begin()));  // free = 4096 - 399 - 8
}

// Checks the invariants of a written stream and that it parses back.
TableDef reparse(const TableDef& t) {
    const Bytes s = serialize_tdef(t);
    // Bytes 8 to 11 hold the stream's own length, and FFFF ends it. Writing the parsed copy must
    // give the same bytes again, so nothing is lost or changed on the way.
    EXPECT_EQ(u32le(s, 8), s.size());
    EXPECT_EQ(u16le(s, s.size() - 2), 0xFFFF);
    TableDef back = parse_tdef(s, t.format);
    EXPECT_EQ(serialize_tdef(back), s);
    return back;
}

TEST(TdefEdits, AddColumnBuildsDescriptorFromFields) {
    for (const auto& ex : kExamples) {
        SCOPED_TRACE(ex.name);
        TableDef t = parse_tdef(*ex.bytes, ex.format);
        ColumnDef c;
        c.type = ColumnType::Text;
        // New numbers and slots start at the current maxima, so dropped ones are not taken again:
        // in Jet 4 the Text column gets number 6 and slot 3. The two maxima are raised after both
        // new columns have read them.
        c.number = t.max_cols;
        c.var_index = t.var_slots;
        c.flags = colflag::Updatable;
        c.ext_flags = 0x01;
        c.length = ex.format == Format::Jet4 ? 20 : 10;
        c.name = "Größe";
        t.columns.push_back(c);
        ColumnDef m;
        m.type = ColumnType::Memo;
        m.number = std::uint16_t(t.max_cols + 1);
        m.var_index = std::uint16_t(t.var_slots + 1);
        m.flags = colflag::Updatable;
        m.name = "Notes";
        t.columns.push_back(m);
        // A Memo column brings its own pair of map pointers, matched to it by column number; the
        // second of them is read back as free_space.
        t.long_value_maps.push_back({m.number, {40, 0}, {40, 1}});
        // A column number not below max_cols is rejected on parsing, so raising both counts is
        // part of adding a column.
        t.max_cols += 2;
        t.var_slots += 2;

        const Bytes s = serialize_tdef(t);
        const TableDef back = reparse(t);
        ASSERT_EQ(back.columns.size(), 6u);
        const ColumnDef& b = back.columns[4];
        EXPECT_EQ(b.name, "Größe");
        EXPECT_EQ(b.number, c.number);
        EXPECT_EQ(b.var_index, c.var_index);
        EXPECT_EQ(b.length, c.length);
        EXPECT_EQ(back.columns[5].type, ColumnType::Memo);
        ASSERT_EQ(back.long_value_maps.size(), 1u);
        EXPECT_EQ(back.long_value_maps[0].free_space, (RowPointer{40, 1}));

        // The descriptor as Access writes a new variable column.
        const bool j4 = ex.format == Format::Jet4;
        // Skips the header, two index blocks and the four old descriptors: 63 + 24 + 100 = 187 in
        // Jet 4, 43 + 16 + 72 = 131 in Jet 3.
        const std::size_t at = (j4 ? 63 + 12 * 2 : 43 + 8 * 2) + (j4 ? 25 : 18) * 4;
        const Bytes want = j4 ? hex("0a 59060000 0600 0300 0600 09040000 02 01 00000000 0000 1400")
                              : hex("0a 0400 0200 0400 0100 0904 e404 02 0000 0a00");
        EXPECT_EQ(Bytes(s.begin() + std::ptrdiff_t(at), s.begin() + std::ptrdiff_t(at + want.size())), want);
        // The old descriptors are untouched.
        const std::size_t first = j4 ? 63 + 24 : 43 + 16;
        EXPECT_TRUE(std::equal(s.begin() + std::ptrdiff_t(first), s.begin() + std::ptrdiff_t(at),
                               ex.bytes->begin() + std::ptrdiff_t(first)));
    }
}

TEST(TdefEdits, RemoveColumnAndIndexKeepOtherBytes) {
    for (const auto& ex : kExamples) {
        SCOPED_TRACE(ex.name);
        TableDef t = parse_tdef(*ex.bytes, ex.format);
        // Drop the last column (unindexed) the way Access does: max cols and slots stay.
        t.columns.pop_back();
        // Drop index "id2": its logical entry, real definition and count block.
        t.logical_indexes.pop_back();
        // A logical entry refers to its real index by position. Both removed items are the last of
        // their lists, so index id keeps pointing at 0, and no entry is left naming a missing real
        // index, which parsing would reject.
        t.real_indexes.pop_back();
        const TableDef back = reparse(t);
        EXPECT_EQ(back.columns.size(), 3u);
        EXPECT_EQ(back.max_cols, t.max_cols);
        EXPECT_EQ(back.var_slots, t.var_slots);
        EXPECT_EQ(back.real_indexes.size(), 1u);
        ASSERT_EQ(back.logical_indexes.size(), 1u);
        EXPECT_EQ(back.logical_indexes[0].name, "id");
        EXPECT_EQ(back.real_indexes[0].raw, t.real_indexes[0].raw);
        const std::size_t desc = ex.format == Format::Jet4 ? 25 : 18;
        const std::size_t name = ex.format == Format::Jet4 ? 2 + 10 : 1 + 5;
        const std::size_t idx = ex.format == Format::Jet4 ? 12 + 52 + 28 + 2 + 6 : 8 + 39 + 20 + 1 + 3;
        // In Jet 4 the stream shrinks by 25 + 12 + 100 = 137 bytes, from 399 to 262; in Jet 3 by
        // 18 + 6 + 71 = 95. The names counted are data2 and id2: two bytes per character after a
        // 2-byte length in Jet 4, one byte per character after a 1-byte length in Jet 3.
        EXPECT_EQ(serialize_tdef(t).size(), ex.bytes->size() - desc - name - idx);
    }
}

TEST(TdefEdits, CountersChangeOnlyTheirBytes) {
    for (const auto& ex : kExamples) {
        SCOPED_TRACE(ex.name);
        TableDef t = parse_tdef(*ex.bytes, ex.format);
        t.row_count = 0x01020304;
        t.autonumber = 0x0A0B0C0D;
        t.real_indexes[1].unique_count = 77;
        const Bytes s = serialize_tdef(t);
        ASSERT_EQ(s.size(), ex.bytes->size());
        const bool j4 = ex.format == Format::Jet4;
        std::set<std::size_t> expected;
        for (std::size_t base : {j4 ? 16u : 12u, j4 ? 20u : 16u})
            for (std::size_t i = 0; i < 4; ++i) expected.insert(base + i);
        // The second index block starts at 63 + 12 = 75 and its unique count lies 4 bytes in, at
        // 79; in Jet 3 it is at 43 + 8 + 4 = 55.
        for (std::size_t i = 0; i < 4; ++i) expected.insert((j4 ? 63 + 12 : 43 + 8) + 4 + i);  // unique count
        std::set<std::size_t> changed;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] != (*ex.bytes)[i]) changed.insert(i);
        // The changed bytes need to be a subset, not the full set: a new value may equal the old
        // one in some bytes, such as the zero upper bytes of 77.
        for (std::size_t i : changed) EXPECT_TRUE(expected.count(i)) << "byte " << i << " changed";
        EXPECT_EQ(u32le(s, j4 ? 16 : 12), 0x01020304u);
        EXPECT_EQ(u32le(s, j4 ? 20 : 16), 0x0A0B0C0Du);
        EXPECT_EQ(parse_tdef(s, ex.format).real_indexes[1].unique_count, 77u);
    }
}

TEST(TdefEdits, NewTableFromFieldsAndBadNames) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        TableDef t;
        t.format = f;
        t.owned_map = {5, 0};
        t.free_map = {5, 1};
        ColumnDef id;
        id.type = ColumnType::Long;
        id.flags = colflag::Fixed | colflag::Updatable | colflag::AutoNumber;
        id.length = 4;
        id.name = "ID";
        t.columns.push_back(id);
        t.max_cols = 1;
        RealIndexDef r;
        r.columns = {{0, true}};
        r.usage_map = {5, 2};
        r.root_page = 6;
        r.flags = idxflag::Unique | idxflag::Required | (f == Format::Jet4 ? 0x80 : 0);
        t.real_indexes.push_back(r);
        LogicalIndexDef l;
        l.type = 1;
        l.name = "PrimaryKey";
        t.logical_indexes.push_back(l);
        // Nothing here came from a parsed stream, so the raw blocks checked below must have been
        // filled in by serialize_tdef.
        const TableDef back = reparse(t);
        EXPECT_TRUE(back.columns[0].autonumber());
        EXPECT_TRUE(back.logical_indexes[0].primary());
        EXPECT_EQ(back.real_indexes[0].flags, r.flags);
        const Bytes s = serialize_tdef(t);
        if (f == Format::Jet4) {
            EXPECT_EQ(u32le(s, 12), 1625u);
            EXPECT_EQ(s[24], 1);
            // Real index: 1923, key slots, flags; logical: 1625, no related index, 0x04 cascade bytes.
            EXPECT_EQ(u32le(back.real_indexes[0].raw, 0), 1923u);
            EXPECT_EQ(back.logical_indexes[0].raw,
                      hex("59060000 00000000 00000000 00 ffffffff 00000000 04 04 01 00000000"));
        } else {
            EXPECT_EQ(s[2], 'V');
            EXPECT_EQ(back.logical_indexes[0].raw, hex("00000000 00000000 00 ffffffff 00000000 04 04 01"));
        }

        TableDef bad = t;
        // 65 characters is one over the limit of 64 for a name, and 11 columns is one over the
        // limit of ten for an index. bad is copied afresh between the two so that each error has
        // one cause.
        bad.columns[0].name = std::string(65, 'x');
        EXPECT_THROW(serialize_tdef(bad), Error);
        bad = t;
        bad.real_indexes[0].columns.assign(11, {0, true});
        EXPECT_THROW(serialize_tdef(bad), Error);
    }
}

TEST(TdefDamage, InconsistentDefinitionsAreCorrupt) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // Jet 4 example offsets: descriptors at 0x57 (25 bytes each), real index 0 at 0xdf.
    const Case cases[] = {
        {"wrong page type", [](Bytes& b) { b[0] = 0x01; }, "wrong type"},
        {"length past the stream", [](Bytes& b) { put_u32le(b, 8, 5000); }, "does not fit"},
        {"length inside the stream", [](Bytes& b) { put_u32le(b, 8, 380); }, "ends inside"},
        {"length after the terminator",
         [](Bytes& b) {
             // The extra byte makes the stream 400 long, so the new length fits and the check on
             // where the content ends is reached.
             b.push_back(0);
             put_u32le(b, 8, 400);
         },
         "ends at 399"},
        {"more columns than max cols", [](Bytes& b) { put_u16le(b, 41, 3); }, "column counts"},
        {"column number beyond max cols", [](Bytes& b) { put_u16le(b, 0x57 + 25 + 5, 6); }, "beyond the table"},
        {"duplicate column number", [](Bytes& b) { put_u16le(b, 0x57 + 25 + 5, 0); }, "share the number"},
        {"duplicate variable slot", [](Bytes& b) { put_u16le(b, 0x57 + 75 + 7, 0); }, "share the variable slot"},
        {"variable slot beyond slots", [](Bytes& b) { put_u16le(b, 0x57 + 75 + 7, 3); }, "slot beyond"},
        {"overlapping fixed columns", [](Bytes& b) { put_u16le(b, 0x57 + 25 + 21, 2); }, "overlap"},
        {"index on a missing column", [](Bytes& b) { put_u16le(b, 0xdf + 4, 4); }, "does not have"},
        {"logical index on a missing real index", [](Bytes& b) { put_u32le(b, 0x163 + 8, 2); }, "physical index"},
        {"no usage map", [](Bytes& b) { put_u32le(b, 55, 0); }, "no usage map"},
        {"huge index count", [](Bytes& b) { put_u32le(b, 51, 0x7FFFFFFF); }, "index counts"},
        {"odd name length", [](Bytes& b) { b[0xbb] = 5; }, "odd byte length"},
        {"missing terminator", [](Bytes& b) { b[0x18d] = 0; }, "ends inside"},
    };
    // Some damage values sit right at a limit: number 6 and slot 3 are the first ones past
    // max_cols 6 and three slots. Number 4 in the index lies within range but has no descriptor.
    // Offset 2 for id2 cuts into id, which takes bytes 0 to 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = kJet4Table1;
        c.damage(b);
        expect_corrupt(b, Format::Jet4, c.message);
    }
}

TEST(TdefDamage, EveryTruncationAndByteFlipFailsCleanly) {
    for (const auto& ex : kExamples) {
        SCOPED_TRACE(ex.name);
        for (std::size_t n = 0; n < ex.bytes->size(); ++n) {
            // No proper prefix is a valid definition; even a stream one byte short of its end must
            // fail with Corrupt.
            expect_error(errc::Corrupt, [&] { parse_tdef(ByteSpan(*ex.bytes).first(n), ex.format); });
        }
        for (std::size_t i = 0; i < ex.bytes->size(); ++i)
            for (std::uint8_t v : {0x00, 0x7F, 0xFF}) {
                Bytes b = *ex.bytes;
                b[i] ^= v;
                try {
                    // A flipped byte may leave a readable definition. It is then written again,
                    // and since a value that parses may still be refused on writing,
                    // InvalidArgument is accepted too.
                    TableDef t = parse_tdef(b, ex.format);
                    (void)serialize_tdef(t);
                } catch (const Error& e) {
                    EXPECT_TRUE(e.number() == errc::Corrupt || e.number() == errc::InvalidArgument) << e.what();
                }
            }
    }
}

TEST(TdefPages, PaginateMultiPageStreams) {
    for (const auto& ex : kExamples) {
        SCOPED_TRACE(ex.name);
        const bool j4 = ex.format == Format::Jet4;
        const std::uint32_t ps = j4 ? 4096 : 2048;
        TableDef t = parse_tdef(*ex.bytes, ex.format);
        // Grow past two pages with long-named columns.
        while (serialize_tdef(t).size() < 2 * ps + 100) {
            ColumnDef c;
            c.type = ColumnType::Long;
            c.number = t.max_cols++;
            c.flags = colflag::Fixed | colflag::Updatable;
            // Placing each new column at the present end of the fixed area avoids an overlap,
            // which parsing would reject.
            c.fixed_offset = std::uint16_t(t.fixed_area_size());
            c.length = 4;
            c.name = "column number " + std::to_string(c.number) + " with a long name for paging";
            t.columns.push_back(c);
        }
        const Bytes s = serialize_tdef(t);
        const std::size_t n = tdef_page_count(s.size(), ps);
        // The first page carries ps stream bytes, later ones ps - 8 behind their own header. Two
        // pages hold 8184 bytes in Jet 4, and the stream has at least 8292.
        ASSERT_EQ(n, 3u);
        EXPECT_THROW(paginate_tdef(s, ex.format, ps, {7, 9}), Error);
        const auto pages = paginate_tdef(s, ex.format, ps, {7, 9, 12});
        Bytes joined;
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(pages[i].size(), ps);
            EXPECT_EQ(pages[i][0], 0x02);
            EXPECT_EQ(pages[i][1], 0x01);
            // Each page names the next: page 7 points to 9, page 9 to 12, and 0 ends the chain.
            EXPECT_EQ(u32le(pages[i], 4), i == 0 ? 9u : i == 1 ? 12u : 0u);
            if (!j4) {
                EXPECT_EQ(u16le(pages[i], 2), 0x4356);  // "VC"
            }
            // The first page's 8 header bytes belong to the stream itself; on later pages they are
            // added by paging and have to be cut off.
            append(joined, i == 0 ? ByteSpan(pages[i]) : ByteSpan(pages[i]).subspan(8));
        }
        if (j4) {
            EXPECT_EQ(u16le(pages[0], 2), 0);
            EXPECT_EQ(u16le(pages[1], 2), 0);
            // last is what remains for the third page; its free space leaves out the 8-byte
            // header, those bytes and another 8.
            const std::size_t last = s.size() - ps - (ps - 8);
            EXPECT_EQ(u16le(pages[2], 2), ps - (8 + last) - 8);
        }
        joined.resize(s.size());
        Bytes expect = s;
        // Paging fills in bytes 2 to 7 of the first page, the free space or VC mark and the next
        // page's number, so the joined stream can differ from s just there.
        std::copy(pages[0].begin() + 2, pages[0].begin() + 8, expect.begin() + 2);
        EXPECT_EQ(joined, expect);
        EXPECT_EQ(serialize_tdef(parse_tdef(joined, ex.format)), expect);
    }
    // Page-count boundaries and a stream that fills its page exactly.
    EXPECT_EQ(tdef_page_count(4096, 4096), 1u);
    EXPECT_EQ(tdef_page_count(4097, 4096), 2u);
    // 4096 + 4088 is exactly two full pages, so one byte more needs a third.
    EXPECT_EQ(tdef_page_count(4096 + 4088, 4096), 2u);
    EXPECT_EQ(tdef_page_count(4096 + 4089, 4096), 3u);
    // 4096 - 4093 - 8 is negative; the field must hold 0 instead of wrapping round to 65531.
    Bytes full(4093, 0);
    EXPECT_EQ(u16le(paginate_tdef(full, Format::Jet4, 4096, {3})[0], 2), 0);
}

// Every table definition of every sample file reads and writes back byte for
// byte, and paginates to the pages Access wrote.
TEST(TdefCorpus, EveryDefinitionRoundTrips) {
    JET_REQUIRE_CORPUS();
    std::size_t tables = 0, multi = 0, stale = 0;
    for (const auto& path : testing::sample_files()) {
        SCOPED_TRACE(path.filename().string());
        const testing::MdbFile f = testing::load_mdb(path);
        std::vector<std::uint32_t> catalog;
        ASSERT_NO_THROW(catalog = testing::catalog_tables(f));
        const auto heads = testing::tdef_heads(f);
        for (std::uint32_t head : heads) {
            SCOPED_TRACE("TDEF page " + std::to_string(head));
            // A page can look like a definition without being in the catalog; this decides below
            // whether a failure to parse is accepted.
            const bool listed = std::find(catalog.begin(), catalog.end(), head) != catalog.end();
            TableDef t;
            testing::TdefChain chain;
            try {
                chain = testing::read_tdef_chain(f, head);
                t = parse_tdef(chain.stream, f.format);
            } catch (const Error& e) {
                // Stale pages of old definitions may be anything, but must fail cleanly.
                EXPECT_FALSE(listed) << e.what();
                EXPECT_EQ(e.number(), errc::Corrupt);
                ++stale;
                continue;
            }
            const Bytes out = serialize_tdef(t);
            // The chain's stream may run on beyond the definition, so the length comes from its
            // own field at byte 8 and just that many bytes are compared.
            const std::uint32_t len = u32le(chain.stream, 8);
            ASSERT_EQ(out.size(), len);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), chain.stream.begin()));
            if (!listed) continue;
            ++tables;
            if (chain.pages.size() > 1) ++multi;
            ASSERT_EQ(tdef_page_count(out.size(), f.page_size), chain.pages.size());
            const auto pages = paginate_tdef(out, f.format, f.page_size, chain.pages);
            std::size_t pos = 0;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const std::size_t head_len = i == 0 ? 0 : 8;
                // The first page takes up to page_size bytes of the stream, later ones 8 fewer,
                // and the last takes what is left. The comparison covers the header and these
                // bytes, not the tail of the last page.
                const std::size_t take = std::min<std::size_t>(out.size() - pos, f.page_size - head_len);
                ByteSpan orig = f.page(chain.pages[i]);
                EXPECT_TRUE(std::equal(orig.begin(), orig.begin() + std::ptrdiff_t(head_len + take), pages[i].begin()))
                    << "page " << chain.pages[i];
                pos += take;
            }
        }
        // The other direction: a catalogued table that tdef_heads missed would otherwise go
        // untested.
        for (std::uint32_t p : catalog)
            EXPECT_NE(std::find(heads.begin(), heads.end(), p), heads.end()) << "catalogued TDEF " << p;
    }
    EXPECT_GT(tables, 400u);
    EXPECT_GE(multi, 7u);
    std::cout << tables << " catalogued definitions (" << multi << " multi-page), " << stale << " stale pages\n";
}

}  // namespace
}  // namespace jet
