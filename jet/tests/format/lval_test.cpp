#include <gtest/gtest.h>

#include <map>

#include "common/error_number.h"
#include "core/text_util.h"
#include "format/corpus.h"
#include "format/lval.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

using testing::hex;
using Kind = LongValueHeader::Kind;

// LVAL rows by pointer, as the table layer would hand them out.
struct FakeLval {
    std::map<RowPointer, Bytes> rows;
    std::size_t fetches = 0;
    LvalRowFetcher fetcher() {
        return [this](RowPointer p) {
            ++fetches;
            auto it = rows.find(p);
            if (it == rows.end()) throw_corrupt("not a live LVAL row");
            return it->second;
        };
    }
    void chunk(RowPointer at, RowPointer next, const Bytes& data) {
        Bytes r(4);
        put_row_pointer_le(r, 0, next);
        append(r, data);
        rows[at] = r;
    }
};

TEST(LongValueHeaders, KindsAsAccessWritesThem) {
    struct Case {
        const char* what;
        Bytes slot;
        Kind kind;
        std::uint32_t length;
        RowPointer first;
    };
    const Case cases[] = {
        // DateTestDatabase.mdb LongTextCol: compressed "Hello" inline.
        {"inline", hex("07000080 00000000 00000000 fffe48656c6c6f"), Kind::Inline, 7, {}},
        // queryTestV2000.mdb MSysQueries.Expression: one LVAL row.
        {"single row", hex("72000040 01270000 00000000"), Kind::SingleRow, 114, {39, 1}},
        // test2V2000.mdb LvProp: a chain; bytes 8..11 copy the LVAL page's and are ignored.
        {"chain", hex("d5310000 001e0000 13f46298"), Kind::Chain, 12757, {30, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LongValueHeader h = parse_long_value_header(c.slot);
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(h.first, c.first);
        if (c.kind == Kind::Inline) {
            EXPECT_EQ(Bytes(h.inline_data.begin(), h.inline_data.end()), hex("fffe48656c6c6f"));
            EXPECT_EQ(make_inline_long_value(h.inline_data), c.slot);
        } else {
            const Bytes made = make_long_value_header(c.length, c.kind, c.first);
            EXPECT_EQ(Bytes(made.begin(), made.begin() + 8), Bytes(c.slot.begin(), c.slot.begin() + 8));
            EXPECT_EQ(u32le(made, 8), 0u);
        }
    }
    EXPECT_EQ(make_inline_long_value({}), hex("00000080 00000000 00000000"));
    EXPECT_THROW(make_long_value_header(0x40000000, Kind::Chain, {3, 0}), Error);
}

TEST(LongValueHeaders, DamagedHeadersAreCorrupt) {
    const Bytes cases[] = {
        hex("07000080 00000000 000000"),                   // shorter than 12 bytes
        hex("070000c0 00000000 00000000 fffe48656c6c6f"),  // both kind bits
        hex("08000080 00000000 00000000 fffe48656c6c6f"),  // inline data shorter than its length
        hex("72000040 01000000 00000000"),                 // points at page 0
        hex("72000000 00000000 00000000"),
    };
    for (const auto& c : cases) {
        expect_error(errc::Corrupt, [&] { parse_long_value_header(c); });
    }
}

TEST(LongValueRead, SingleRowsAndChains) {
    FakeLval lv;
    lv.rows[{7, 2}] = hex("0102030405 eeee");  // a row may be longer than the value
    EXPECT_EQ(read_long_value(make_long_value_header(5, Kind::SingleRow, {7, 2}), lv.fetcher()), hex("0102030405"));
    EXPECT_THROW(read_long_value(make_long_value_header(8, Kind::SingleRow, {7, 2}), lv.fetcher()), Error);

    // A chain 9/0 -> 12/3 -> 9/1; the last chunk holds more than needed.
    lv.chunk({9, 0}, {12, 3}, Bytes(100, 'a'));
    lv.chunk({12, 3}, {9, 1}, Bytes(100, 'b'));
    lv.chunk({9, 1}, {}, Bytes(60, 'c'));
    Bytes want(100, 'a');
    append(want, Bytes(100, 'b'));
    append(want, Bytes(50, 'c'));
    EXPECT_EQ(read_long_value(make_long_value_header(250, Kind::Chain, {9, 0}), lv.fetcher()), want);
    // A chain is read only as far as the length asks.
    lv.fetches = 0;
    EXPECT_EQ(read_long_value(make_long_value_header(150, Kind::Chain, {9, 0}), lv.fetcher()).size(), 150u);
    EXPECT_EQ(lv.fetches, 2u);
    EXPECT_TRUE(read_long_value(make_long_value_header(0, Kind::Chain, {}), lv.fetcher()).empty());
}

TEST(LongValueRead, BrokenChainsAreCorrupt) {
    FakeLval lv;
    lv.chunk({5, 0}, {6, 0}, Bytes(10, 'x'));
    lv.chunk({6, 0}, {5, 0}, Bytes(10, 'y'));   // loops back
    lv.chunk({7, 0}, {}, Bytes(10, 'z'));       // ends early for a longer value
    lv.chunk({8, 0}, {7, 0}, {});               // no data
    lv.chunk({9, 0}, {99, 0}, Bytes(10, 'w'));  // names a row that does not exist
    lv.rows[{10, 0}] = hex("000000");           // shorter than a pointer
    for (RowPointer first :
         {RowPointer{5, 0}, RowPointer{7, 0}, RowPointer{8, 0}, RowPointer{9, 0}, RowPointer{10, 0}}) {
        SCOPED_TRACE(first.page);
        expect_error(errc::Corrupt,
                     [&] { read_long_value(make_long_value_header(1000, Kind::Chain, first), lv.fetcher()); });
    }
}

// The worked examples, read from the sample files through their LVAL pages.
TEST(LongValueCorpus, WorkedExamples) {
    JET_REQUIRE_CORPUS();
    auto fetcher = [](const testing::MdbFile& f) -> LvalRowFetcher {
        return [&f](RowPointer p) {
            ByteSpan r = testing::row_at(f, p);
            return Bytes(r.begin(), r.end());
        };
    };
    const testing::MdbFile chain_file = testing::load_corpus("test2V2000.mdb");
    const Bytes props = read_long_value(hex("d5310000 001e0000 13f46298"), fetcher(chain_file));
    ASSERT_EQ(props.size(), 12757u);
    EXPECT_EQ(Bytes(props.begin(), props.begin() + 4), hex("4d523200"));  // "MR2\0"
    EXPECT_EQ(testing::row_at(chain_file, {30, 0}).size(), 4076u);
    EXPECT_EQ(testing::row_at(chain_file, {33, 0}).size(), 545u);

    const testing::MdbFile single_file = testing::load_corpus("queryTestV2000.mdb");
    const Bytes expr = read_long_value(hex("72000040 01270000 00000000"), fetcher(single_file));
    std::u16string text;
    for (std::size_t i = 0; i + 1 < expr.size(); i += 2) text.push_back(char16_t(u16le(expr, i)));
    EXPECT_EQ(utf16_to_utf8(text), R"((((Max(Table2.col1))="buzz") AND ((Table2.col2)<>"blah")))");
}

}  // namespace
}  // namespace jet
