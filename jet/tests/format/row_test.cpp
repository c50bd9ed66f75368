/*
 * Checks that rows built from column values read back the same and that their bytes match known
 * rows, in both the Jet 3 and the Jet 4 layout. Small helpers make column and table definitions;
 * build_row turns one ColumnData per column into bytes, and RowView with read_all turns them back.
 * Values go in and come out in the order of the table's columns, while mask bits go by column
 * number. Further tests patch rows in place, damage them byte by byte and read the rows of sample
 * databases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

#include "format/corpus.h"
#include "format/examples.h"
#include "format/lval.h"
#include "format/row.h"

namespace jet {
namespace {

using testing::hex;

// A fixed column finds its bytes by fixed_offset within the fixed area, so var_index keeps its
// default here. Boolean columns are made this way too, but take no space there: their value is the
// presence bit.
ColumnDef fixed_col(ColumnType t, std::uint16_t number, std::uint16_t offset, std::uint16_t length, std::string name) {
    ColumnDef c;
    c.type = t;
    c.number = number;
    c.flags = colflag::Fixed | colflag::Updatable;
    c.fixed_offset = offset;
    c.length = length;
    c.name = std::move(name);
    return c;
}

// Without the Fixed flag the column is found through var_index, its slot in the row's offset
// table, which is independent of its number.
ColumnDef var_col(ColumnType t, std::uint16_t number, std::uint16_t var_index, std::uint16_t length, std::string name) {
    ColumnDef c;
    c.type = t;
    c.number = number;
    c.var_index = var_index;
    c.flags = colflag::Updatable;
    c.length = length;
    c.name = std::move(name);
    return c;
}

// max_cols and var_slots are passed in rather than counted from cols, so that a test can describe
// a table with dropped columns, where both exceed what the live columns need.
TableDef table(Format f, std::vector<ColumnDef> cols, std::uint16_t max_cols, std::uint16_t var_slots) {
    TableDef t;
    t.format = f;
    t.columns = std::move(cols);
    t.max_cols = max_cols;
    t.var_slots = var_slots;
    return t;
}

// NULL becomes the single byte EE, so a NULL column cannot pass for an empty value, which gives no
// bytes.
Bytes bytes_of(std::optional<ByteSpan> s) { return s ? Bytes(s->begin(), s->end()) : Bytes{0xEE}; }

// The values as RowView reads them, in descriptor order.
std::vector<ColumnData> read_all(const RowView& v, const TableDef& t) {
    // Bytes are copied out of the row, so the result stays valid when the row was a temporary, as
    // in the in-place edit test. An absent column gives present = false and no bytes.
    std::vector<ColumnData> out;
    for (const auto& c : t.columns) {
        auto b = v.column_bytes(c);
        out.push_back({b.has_value(), b ? Bytes(b->begin(), b->end()) : Bytes{}});
    }
    return out;
}

// testV2000.mdb Table1: A, B Text; C Byte .. H Currency fixed; I Boolean.
TableDef test_table1() {
    return table(Format::Jet4,
                 {var_col(ColumnType::Text, 0, 0, 100, "A"), var_col(ColumnType::Text, 1, 1, 200, "B"),
                  fixed_col(ColumnType::Byte, 2, 0, 1, "C"), fixed_col(ColumnType::Integer, 3, 1, 2, "D"),
                  fixed_col(ColumnType::Long, 4, 3, 4, "E"), fixed_col(ColumnType::Double, 5, 7, 8, "F"),
                  fixed_col(ColumnType::DateTime, 6, 15, 8, "G"), fixed_col(ColumnType::Currency, 7, 23, 8, "H"),
                  fixed_col(ColumnType::Boolean, 8, 0, 1, "I")},
                 9, 2);
}

TEST(RowExamples, Jet4PaddingBeforeEod) {
    const TableDef t = test_table1();
    // The row is 72 bytes: 2 for the column count, 31 fixed, 9 for A, 18 for B, 2 of padding, 6
    // for two offsets and the end offset (EOD), 2 for the variable count and 2 for the mask.
    const RowView v(testing::kJet4PaddedRow, t);
    EXPECT_EQ(v.ncols(), 9);
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[0])), hex("fffe61626364656667"));
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[1])), hex("680069006a006b006c006d006e006f007000"));
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[2])), hex("02"));
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[4])), hex("5543de13"));
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[7])), hex("b888000000000000"));
    EXPECT_TRUE(v.present(8));
    EXPECT_EQ(bytes_of(v.column_bytes(t.columns[8])), Bytes{});  // Boolean True
    EXPECT_FALSE(v.present(9));
    // Rebuilding with the slot's length reproduces the row, padding included.
    EXPECT_EQ(build_row(t, read_all(v, t), testing::kJet4PaddedRow.size()), testing::kJet4PaddedRow);
    Bytes f = testing::kJet4PaddedRow;
    f[f.size() - 1] = 0x00;  // I = False
    EXPECT_FALSE(RowView(f, t).column_bytes(t.columns[8]).has_value());
}

TEST(RowExamples, Jet4DroppedColumnsBytesStayInvisible) {
    const TableDef t = parse_tdef(testing::kJet4Table1, Format::Jet4);  // live: id 0, id2 2, data 3, data2 5
    const RowView v(testing::kJet4DroppedRow, t);
    EXPECT_EQ(v.ncols(), 6);
    EXPECT_TRUE(v.present(1));  // the dropped column's bit is still set
    EXPECT_EQ(bytes_of(v.column_bytes(*t.find_column("id"))), hex("00000000"));
    EXPECT_EQ(bytes_of(v.column_bytes(*t.find_column("id2"))), hex("02000000"));
    EXPECT_EQ(bytes_of(v.column_bytes(*t.find_column("data"))), hex("fffe666f6f"));
    EXPECT_EQ(bytes_of(v.column_bytes(*t.find_column("data2"))), hex("fffe666f6f32"));
    // Written now: the dropped fixed column's space is zero, its variable slot empty, its bit clear.
    const Bytes row = build_row(t, read_all(v, t));
    // Variable data starts at 2 + 12 = 14 (0e); data ends at 19 (13), the empty dropped slot
    // starts and ends there, and data2 ends at 25 (19). The offsets are stored last to first with
    // the end in front. Mask 2d has bits 0, 2, 3 and 5 set.
    EXPECT_EQ(row, hex("0600 00000000 00000000 02000000 fffe666f6f fffe666f6f32 1900 1300 1300 0e00 0300 2d"));
    EXPECT_EQ(read_all(RowView(row, t), t)[3].bytes, hex("fffe666f6f32"));
}

TEST(RowExamples, Jet3JumpTable) {
    // ncols 4, Long at 0, three Text columns of 195, 100 and 100 bytes.
    const TableDef t = table(Format::Jet3,
                             {fixed_col(ColumnType::Long, 0, 0, 4, "n"), var_col(ColumnType::Text, 1, 0, 255, "a"),
                              var_col(ColumnType::Text, 2, 1, 255, "b"), var_col(ColumnType::Text, 3, 2, 255, "c")},
                             4, 3);
    std::vector<ColumnData> d{{true, hex("07000000")},
                              {true, Bytes(195, 'a')},
                              {true, Bytes(100, 'b')},
                              {true, Bytes(100, 'c')}};
    const Bytes row = build_row(t, d);
    ASSERT_EQ(row.size(), 407u);
    Bytes want = hex("04 07000000");
    append(want, d[1].bytes);
    append(want, d[2].bytes);
    append(want, d[3].bytes);
    // Jet 3 offsets are one byte. The values start at 5, 200 and 300 and end at 400, kept modulo
    // 256 as 05, c8, 2c and 90. The jump byte 02 says that 256 is added from slot 2 on: 300 = 256
    // + 44 and 400 = 256 + 144.
    append(want, hex("90 2c c8 05 02 03 0f"));
    EXPECT_EQ(row, want);
    const RowView v(row, t);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bytes_of(v.column_bytes(t.columns[i])), d[i].bytes);

    // Variable data ending below 256 in a longer row: the jump byte is a filler.
    d = {{true, hex("07000000")}, {true, Bytes(200, 'a')}, {true, Bytes(50, 'b')}, {false, {}}};
    // The data ends at 5 + 250 = 255 while the row is padded to 290, past the first 256 boundary,
    // so a jump byte is present though no offset needs it.
    const Bytes filler = build_row(t, d, 290);
    ASSERT_EQ(filler.size(), 290u);
    EXPECT_EQ(Bytes(filler.end() - 7, filler.end()), hex("ff ff cd 05 ff 03 07"));  // EOD 255, off 255, 205, 5
    EXPECT_EQ(bytes_of(RowView(filler, t).column_bytes(t.columns[2])), d[2].bytes);

    // An offset table lying below the boundary makes the jump byte meaningless,
    // whatever it holds.
    d = {{true, hex("07000000")}, {true, Bytes(246, 'a')}, {false, {}}, {false, {}}};
    Bytes low = build_row(t, d);
    ASSERT_EQ(low.size(), 258u);
    ASSERT_EQ(low[low.size() - 3], 0xFF);
    // The data ends at 251, so the offsets take bytes 251 to 254 and the jump byte is byte 255. If
    // the reader applied this 00, slot 0 would start at 5 + 256 = 261, beyond the 258-byte row.
    low[low.size() - 3] = 0x00;
    EXPECT_EQ(bytes_of(RowView(low, t).column_bytes(t.columns[1])), d[1].bytes);

    // One value crossing two boundaries: both jump bytes name the same slot.
    d = {{true, hex("07000000")}, {true, Bytes(595, 'a')}, {true, Bytes(10, 'b')}, {false, {}}};
    const Bytes two = build_row(t, d);
    ASSERT_EQ(two.size(), 618u);
    // Slot 1 starts at 5 + 595 = 600, which is 2 * 256 + 88, so 256 is added twice from that slot
    // on, once for each jump byte.
    EXPECT_EQ(Bytes(two.end() - 4, two.end() - 2), hex("01 01"));
    EXPECT_EQ(bytes_of(RowView(two, t).column_bytes(t.columns[2])), d[2].bytes);
}

TEST(RowExamples, Jet3LongRowFromAccess) {
    JET_REQUIRE_CORPUS();
    // test2V1997.mdb MSP_PROJECTS: a 290-byte row whose variable data ends at 255.
    const testing::MdbFile f = testing::load_corpus("test2V1997.mdb");
    const TableDef t = parse_tdef(testing::read_tdef_chain(f, 29).stream, f.format);
    std::size_t seen = 0;
    for (ByteSpan row : testing::table_rows(f, 29, t)) {
        if (row.size() != 290) continue;
        ++seen;
        const std::size_t m = (t.max_cols + 7) / 8;
        EXPECT_EQ(Bytes(row.end() - std::ptrdiff_t(m) - 3, row.end() - std::ptrdiff_t(m)), hex("91 ff 16"));
        const RowView v(row, t);
        std::size_t var_end = 0;
        for (const auto& c : t.columns)
            if (auto b = v.column_bytes(c); b && !c.fixed() && !b->empty())
                var_end = std::max<std::size_t>(var_end, std::size_t(b->data() + b->size() - row.data()));
        EXPECT_EQ(var_end, 255u);
    }
    // Exactly one row must have this length; without the count, the test would also pass if the
    // loop never met such a row.
    EXPECT_EQ(seen, 1u);
}

TEST(RowOlder, RowsWrittenBeforeAddColumn) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        SCOPED_TRACE(f == Format::Jet4 ? "Jet4" : "Jet3");
        // Written while the table had only fixed columns: no variable part at all.
        const TableDef old_def = table(f, {fixed_col(ColumnType::Long, 0, 0, 4, "id")}, 1, 0);
        const Bytes old_row = build_row(old_def, {{true, hex("2a000000")}});
        EXPECT_EQ(old_row, f == Format::Jet4 ? hex("0100 2a000000 01") : hex("01 2a000000 01"));
        TableDef now = old_def;
        now.columns.push_back(var_col(ColumnType::Text, 1, 0, 100, "t"));
        // The new Integer starts at 4, right behind the old fixed area. In the old row that place
        // holds the mask byte, so reading it without first checking the row's column count would
        // return garbage.
        now.columns.push_back(fixed_col(ColumnType::Integer, 2, 4, 2, "n"));
        now.columns.push_back(fixed_col(ColumnType::Boolean, 3, 0, 1, "b"));
        now.max_cols = 4;
        now.var_slots = 1;
        const RowView v(old_row, now);
        EXPECT_EQ(v.ncols(), 1);
        EXPECT_EQ(bytes_of(v.column_bytes(now.columns[0])), hex("2a000000"));
        for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(v.column_bytes(now.columns[i]).has_value());
        // Written in the new layout, the row reads back completely.
        const Bytes row = build_row(now,
                                    {{true, hex("2a000000")}, {true, hex("6869")}, {true, hex("0500")}, {true, {}}});
        const auto back = read_all(RowView(row, now), now);
        EXPECT_EQ(back[1].bytes, hex("6869"));
        EXPECT_EQ(back[2].bytes, hex("0500"));
        EXPECT_TRUE(back[3].present);
    }
}

TEST(RowBuild, RandomRowsRoundTrip) {
    std::mt19937 rng(1234);
    for (Format f : {Format::Jet3, Format::Jet4}) {
        SCOPED_TRACE(f == Format::Jet4 ? "Jet4" : "Jet3");
        // Gaps in numbers, slots and the fixed area, as after dropped columns.
        const TableDef t =
            table(f,
                  {fixed_col(ColumnType::Long, 0, 0, 4, "id"), fixed_col(ColumnType::Byte, 2, 8, 1, "b"),
                   fixed_col(ColumnType::Boolean, 3, 0, 1, "yes"), var_col(ColumnType::Text, 4, 0, 510, "t1"),
                   var_col(ColumnType::Binary, 5, 2, 255, "bin"), fixed_col(ColumnType::Text, 6, 9, 10, "ft"),
                   var_col(ColumnType::Memo, 7, 3, 0, "memo"), fixed_col(ColumnType::Boolean, 9, 0, 1, "no"),
                   fixed_col(ColumnType::Double, 11, 19, 8, "d"), var_col(ColumnType::Text, 12, 5, 510, "t2")},
                  14, 7);
        std::size_t built = 0, too_large = 0;
        for (int iter = 0; iter < 3000; ++iter) {
            std::vector<ColumnData> d;
            for (const auto& c : t.columns) {
                ColumnData x;
                x.present = rng() % 4 != 0;
                if (x.present && c.type != ColumnType::Boolean) {
                    // Four variable values of up to 299 bytes stay under both size limits; values
                    // of up to 1499, drawn in one iteration out of ten, can exceed them.
                    std::size_t n = c.fixed() ? c.fixed_size() : rng() % (iter % 10 == 0 ? 1500 : 300);
                    for (std::size_t i = 0; i < n; ++i) x.bytes.push_back(std::uint8_t(rng()));
                }
                d.push_back(std::move(x));
            }
            const std::size_t min_len = rng() % 3 == 0 ? rng() % 1200 : 0;
            Bytes row;
            try {
                row = build_row(t, d, min_len);
            } catch (const Error& e) {
                // Some values are longer than their column's declared length, yet build_row is
                // expected to refuse a row for its total size alone.
                ASSERT_EQ(e.number(), errc::RecordTooLarge) << e.what();
                ++too_large;
                continue;
            }
            ++built;
            ASSERT_GE(row.size(), std::max<std::size_t>(min_len, 4));
            ASSERT_LE(row.size(), std::max(min_len, max_row_size(f)));
            const RowView v(row, t);
            ASSERT_EQ(v.ncols(), 14);
            const auto back = read_all(v, t);
            for (std::size_t i = 0; i < d.size(); ++i) {
                ASSERT_EQ(back[i].present, d[i].present) << t.columns[i].name << " iteration " << iter;
                ASSERT_EQ(back[i].bytes, d[i].bytes) << t.columns[i].name << " iteration " << iter;
            }
            // These four numbers have no descriptor in the table, so build_row must leave their
            // mask bits clear.
            for (std::uint16_t dropped : {1, 8, 10, 13}) ASSERT_FALSE(v.present(dropped));
        }
        // At most 300 of the 3000 iterations draw the long values, so well over 2000 must build;
        // the second check shows that the refusal was reached.
        EXPECT_GT(built, 2000u);
        EXPECT_GT(too_large, 0u);
    }
}

TEST(RowBuild, LimitsAndBadInput) {
    EXPECT_EQ(max_row_size(Format::Jet4), 4060u);
    EXPECT_EQ(max_row_size(Format::Jet3), 2012u);
    // A row too small to hold an overflow pointer later is padded to 4 bytes.
    const TableDef yes_no = table(Format::Jet3, {fixed_col(ColumnType::Boolean, 0, 0, 1, "b")}, 1, 0);
    // Count and mask alone would be 2 bytes. The two zeros go between them because the mask is
    // found from the end of the row.
    EXPECT_EQ(build_row(yes_no, {{true, {}}}), hex("01 00 00 01"));

    const TableDef t = table(Format::Jet4,
                             {fixed_col(ColumnType::Long, 0, 0, 4, "id"), var_col(ColumnType::Text, 1, 0, 510, "t")}, 2,
                             1);
    auto code = [&](std::vector<ColumnData> d, std::size_t min_len = 0) {
        try {
            build_row(t, d, min_len);
        } catch (const Error& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(code({{true, hex("01000000")}}), errc::InvalidArgument);           // one value missing
    EXPECT_EQ(code({{true, hex("0100")}, {false, {}}}), errc::InvalidArgument);  // wrong fixed size
    // Overhead is 13 bytes: count 2, Long 4, end offset 2, one offset 2, variable count 2, mask 1.
    // A text of 4047 bytes therefore makes a row of exactly 4060, and one of 4048 makes 4061.
    EXPECT_EQ(code({{true, hex("01000000")}, {true, Bytes(4060 - 2 - 4 - 2 - 2 - 2 - 1, 'x')}}), 0);
    EXPECT_EQ(code({{true, hex("01000000")}, {true, Bytes(4060 - 2 - 4 - 2 - 2 - 2 - 1 + 1, 'x')}}),
              errc::RecordTooLarge);
    EXPECT_EQ(code({{false, {}}, {false, {}}}, 5000), errc::InvalidArgument);  // padding beyond a page
}

// Patching a stored row in place reads back as the row built with the new
// values, in both layouts; its length and its variable part stay.
TEST(RowEdit, InPlaceEditsReadBackAsTheBuiltRow) {
    const TableDef jet3 = table(Format::Jet3,
                                {fixed_col(ColumnType::Long, 0, 0, 4, "id"), var_col(ColumnType::Text, 1, 0, 50, "t"),
                                 fixed_col(ColumnType::Boolean, 2, 0, 1, "b"),
                                 fixed_col(ColumnType::Integer, 3, 4, 2, "n")},
                                4, 1);
    for (const TableDef& t : {test_table1(), jet3}) {
        SCOPED_TRACE(t.format == Format::Jet4 ? "Jet 4" : "Jet 3");
        std::vector<ColumnData> data(t.columns.size());
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            data[i].present = i % 2 == 0 || c.type == ColumnType::Boolean;
            if (data[i].present && c.type != ColumnType::Boolean)
                data[i].bytes = Bytes(c.fixed() ? c.fixed_size() : 3, std::uint8_t(0x10 + i));
        }
        Bytes row = build_row(t, data);
        const std::size_t length = row.size();
        const std::uint16_t ncols = RowView(row, t).ncols();
        // Every fixed column flips: present ones become NULL, NULL ones get a value.
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            // Variable columns are skipped, since giving one a value would shift the offsets and
            // change the row's length.
            if (!c.fixed()) continue;
            data[i].present = !data[i].present;
            set_row_present(row, ncols, c.number, data[i].present);
            if (data[i].present && c.type != ColumnType::Boolean) {
                data[i].bytes = Bytes(c.fixed_size(), std::uint8_t(0xA0 + i));
                put_fixed_column(row, t.format, c, data[i].bytes);
            }
        }
        EXPECT_EQ(row.size(), length);
        // Both rows are compared through RowView, not byte for byte: what lies under a cleared bit
        // may differ, and data still holds the old bytes of columns turned NULL.
        const std::vector<ColumnData> got = read_all(RowView(row, t), t);
        const std::vector<ColumnData> want = read_all(RowView(build_row(t, data), t), t);
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            EXPECT_EQ(got[i].present, want[i].present) << t.columns[i].name;
            EXPECT_EQ(got[i].bytes, want[i].bytes) << t.columns[i].name;
        }

        const ColumnDef& first_fixed = *std::find_if(t.columns.begin(), t.columns.end(), [](const ColumnDef& c) {
            return c.fixed() && c.fixed_size() > 1;
        });
        // Room for one byte of the fixed area. D needs bytes 1 and 2 and id needs bytes 0 to 3, so
        // either write would run past the end.
        Bytes tiny(row_fixed_start(t.format) + 1, 0);
        EXPECT_THROW(put_fixed_column(tiny, t.format, first_fixed, Bytes(first_fixed.fixed_size(), 1)), Error);
        EXPECT_THROW(set_row_present(row, ncols, ncols, true), Error);
    }
}

// Accepts a row that still reads, since damage may hit mere value bytes, but the sole error number
// allowed is Corrupt. The columns are read as well because a fault may show up there and not in
// the constructor.
void expect_clean(ByteSpan row, const TableDef& t) {
    try {
        const RowView v(row, t);
        for (const auto& c : t.columns) (void)v.column_bytes(c);
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errc::Corrupt) << e.what();
    }
}

TEST(RowDamage, BadRowsAreCorrupt) {
    const TableDef t = test_table1();
    const Bytes& good = testing::kJet4PaddedRow;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Offsets from the end of the 72-byte row: mask 70..71, nvar 68, off[0] 66, off[1] 64, EOD 62.
    const Case cases[] = {
        {"more columns than the table", 0, 10},  {"more variable columns than the table", 68, 3},
        {"offsets out of order", 64, 0x10},      {"offset before the fixed area", 66, 0x01},
        {"EOD past the offset table", 62, 0x41},
    };
    // In the good row A starts at 33, B at 42 and the data ends at 60. An end of 0x41 = 65 would
    // lie inside the offset table, which starts at 62; 0x10 = 16 puts B before A.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        b[c.at] = c.value;
        EXPECT_THROW(
            {
                const RowView v(b, t);
                for (const auto& col : t.columns) (void)v.column_bytes(col);
            },
            Error);
    }
    for (std::size_t n = 0; n < good.size(); ++n) {
        expect_clean(ByteSpan(good).first(n), t);
        // Rows are at least 4 bytes long, so a cut to 3 bytes or fewer must throw, while longer
        // cuts are left to expect_clean.
        EXPECT_THROW(RowView(ByteSpan(good).first(std::min<std::size_t>(n, 3)), t), Error);
    }
    const TableDef dropped = parse_tdef(testing::kJet4Table1, Format::Jet4);
    for (const auto* row : {&good, &testing::kJet4DroppedRow})
        for (std::size_t i = 0; i < row->size(); ++i)
            for (std::uint8_t v : {0x01, 0x80, 0xFF}) {
                Bytes b = *row;
                b[i] ^= v;
                expect_clean(b, row == &good ? t : dropped);
            }
}

// Every row of every table in the samples parses, and every memo/OLE value
// reads through its header.
TEST(RowCorpus, EveryRowAndLongValueReads) {
    JET_REQUIRE_CORPUS();
    std::size_t rows = 0, long_values = 0, chains = 0;
    for (const auto& path : testing::sample_files()) {
        SCOPED_TRACE(path.filename().string());
        const testing::MdbFile f = testing::load_mdb(path);
        // Reads one piece of a long value. Page type 01 and the letters LVAL at offset 4 must both
        // match; the row index is checked before it is used, and a flagged slot is refused. A
        // throw here ends the test, since nothing below catches it.
        const LvalRowFetcher fetch = [&](RowPointer p) {
            ByteSpan pg = f.page(p.page);
            if (pg[0] != 0x01 || u32le(pg, 4) != 0x4C41564C) throw_corrupt("not an LVAL page");
            auto slots = testing::page_slots(f, p.page);
            if (p.row >= slots.size() || slots[p.row].flags != 0) throw_corrupt("not a live LVAL row");
            return Bytes(slots[p.row].bytes.begin(), slots[p.row].bytes.end());
        };
        for (std::uint32_t tp : testing::catalog_tables(f)) {
            SCOPED_TRACE("TDEF " + std::to_string(tp));
            const TableDef t = parse_tdef(testing::read_tdef_chain(f, tp).stream, f.format);
            const auto table_rows = testing::table_rows(f, tp, t);
            for (ByteSpan row : table_rows) {
                ++rows;
                const RowView v(row, t);
                ASSERT_LE(v.ncols(), t.max_cols);
                for (const auto& c : t.columns) {
                    const auto b = v.column_bytes(c);
                    if (!b || !c.is_long_value()) continue;
                    const LongValueHeader h = parse_long_value_header(*b);
                    const Bytes value = read_long_value(*b, fetch);
                    ASSERT_EQ(value.size(), h.length);
                    ++long_values;
                    if (h.kind == LongValueHeader::Kind::Chain) ++chains;
                }
            }
            // Row counts are exact for user tables (Access leaves some system tables stale).
            if (t.table_type == 'N') {
                EXPECT_EQ(table_rows.size(), t.row_count);
            }
        }
    }
    // Floors on the counts keep the test from passing on an empty or misread sample set.
    EXPECT_GT(rows, 10000u);
    EXPECT_GT(chains, 0u);
    std::cout << rows << " rows, " << long_values << " long values (" << chains << " chained)\n";
}

}  // namespace
}  // namespace jet
