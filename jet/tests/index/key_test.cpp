/*
 * Holds the bytes that encode_index_key writes to fixed expectations, then checks properties that
 * a table of bytes would not show. The first test walks the rows of cases() and compares hex
 * strings in both directions; the later ones look at the order of neighbouring values, case
 * folding, joined columns, the length limit and refused input. Columns come from column(), and
 * tests adjust copies where they need another sort order or code page. The one object the tests
 * share is the constant table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error_number.h"
#include "index/index_test_util.h"
#include "index/key.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

using idxtest::hex;
using idxtest::to_hex_spaced;

// Gives a column with no code page of its own, so the last argument of encode_index_key decides:
// such a text column is accepted in Jet 3 with 1252 and refused with 1251.
ColumnDef column(ColumnType t) {
    ColumnDef c;
    c.type = t;
    c.name = "c";
    c.code_page = 0;
    return c;
}

// The key specification holds a pointer to c, so c has to be a named local that lives until the
// encoder returns. Hex text instead of Bytes makes a failed comparison readable.
std::string key_of(Format f, ColumnType t, const Value& v, bool asc = true) {
    ColumnDef c = column(t);
    return to_hex_spaced(encode_index_key({{&c, asc}}, {v}, f, 1252));
}

// The string must decode to exactly 16 bytes, as the copy takes its length from the string and not
// from the array. Bytes are given in stored order, which differs from key order: A4 09 EC 7B, 70
// F3, 16 4F appear in the key as 7B EC 09 A4, F3 70, 4F 16, and the last eight keep their order.
Guid guid(std::string_view h) {
    Guid g;
    Bytes b = hex(h);
    std::copy(b.begin(), b.end(), g.bytes.begin());
    return g;
}

struct Case {
    const char* what;
    Format format;
    ColumnType type;
    Value value;
    // Binary values are cut into groups of eight, padded with 00, and a byte follows each group:
    // 09 if another group comes, otherwise the number of bytes used. Four bytes therefore end in
    // 04, and nine bytes give a full group, 09, a padded group and 01.
    const char* asc;  // "" = not given
    // The ascending bytes inverted, with two exceptions. Jet 4 text gets an extra 00 at the end:
    // 7F 4A 01 00 becomes 80 B5 FE FF 00. The 09 between two groups of a binary or GUID key stays
    // 09, while the closing count is inverted, 08 to F7 in the GUID row.
    const char* desc;
};

const Format J3 = Format::Jet3, J4 = Format::Jet4;
using CT = ColumnType;

Value I(std::int64_t v) { return Value::integer(v); }
Value D(double v) { return Value::real(v); }
// The text ends at the first NUL, so rows with a NUL inside build a std::string with an explicit
// length and call Value::text directly.
Value T(const char* s) { return Value::text(s); }

// Built once, on the first call. A segment that is not NULL starts with 7F, or 80 when descending,
// and its payload is arranged so that plain byte comparison sorts it. Signed integers are
// big-endian with the sign bit flipped: 3245 is 0C AD and becomes 8C AD, -1 is FF FF and becomes
// 7F FF. A double with a clear sign bit gets it set, the others are inverted, so -23.0, which is
// C0 37 and zeros, becomes 3F C8 and FFs.
const std::vector<Case>& cases() {
    // clang-format off
    static const std::vector<Case> c = {
        // Numbers, dates, booleans.
        {"byte 0", J3, CT::Byte, I(0), "7F 00", "80 FF"},
        {"byte 128", J3, CT::Byte, I(128), "7F 80", ""},
        {"byte 255", J3, CT::Byte, I(255), "7F FF", "80 00"},
        {"int 0", J3, CT::Integer, I(0), "7F 80 00", ""},
        {"int -1", J3, CT::Integer, I(-1), "7F 7F FF", ""},
        {"int 3245", J3, CT::Integer, I(3245), "7F 8C AD", ""},
        {"int -32400", J3, CT::Integer, I(-32400), "7F 01 70", ""},
        {"long 0", J4, CT::Long, I(0), "7F 80 00 00 00", "80 7F FF FF FF"},
        {"long -23", J4, CT::Long, I(-23), "7F 7F FF FF E9", "80 80 00 00 16"},
        {"long 309840983", J3, CT::Long, I(309840983), "7F 92 77 CC 57", "80 6D 88 33 A8"},
        {"long parent id", J4, CT::Long, I(0x0F000001), "7F 8F 00 00 01", ""},
        {"long -2147483642", J3, CT::Long, I(-2147483642LL), "7F 00 00 00 06", ""},
        {"long 19 desc", J4, CT::Long, I(19), "", "80 7F FF FF EC"},
        {"currency 0", J3, CT::Currency, Value::currency({0}), "7F 80 00 00 00 00 00 00 00", "80 7F FF FF FF FF FF FF FF"},
        {"currency -1.1", J3, CT::Currency, Value::currency({-11000}), "7F 7F FF FF FF FF FF D5 08", "80 80 00 00 00 00 00 2A F7"},
        {"double 0", J3, CT::Double, D(0.0), "7F 80 00 00 00 00 00 00 00", "80 7F FF FF FF FF FF FF FF"},
        {"double -1.1", J3, CT::Double, D(-1.1), "7F 40 0E 66 66 66 66 66 65", "80 BF F1 99 99 99 99 99 9A"},
        {"double 1.1", J3, CT::Double, D(1.1), "", "80 40 0E 66 66 66 66 66 65"},
        {"double -23", J3, CT::Double, D(-23.0), "7F 3F C8 FF FF FF FF FF FF", "80 C0 37 00 00 00 00 00 00"},
        {"double -0", J4, CT::Double, D(-0.0), "7F 7F FF FF FF FF FF FF FF", ""},
        {"date -23", J4, CT::DateTime, Value::datetime({-23.0}), "7F 3F C8 FF FF FF FF FF FF", "80 C0 37 00 00 00 00 00 00"},
        {"single 0", J3, CT::Single, Value::single(0.0f), "7F 80 00 00 00", ""},
        {"single -23", J3, CT::Single, Value::single(-23.0f), "7F 3E 47 FF FF", ""},
        {"true", J3, CT::Boolean, Value::boolean(true), "7F 00", "80 FF"},
        {"false", J4, CT::Boolean, Value::boolean(false), "7F FF", "80 00"},
        {"guid", J3, CT::Guid, Value::guid(guid("A4 09 EC 7B 70 F3 16 4F AB 08 BA 5C BF C4 26 7E")),
         "7F 7B EC 09 A4 F3 70 4F 16 09 AB 08 BA 5C BF C4 26 7E 08",
         "80 84 13 F6 5B 0C 8F B0 E9 09 54 F7 45 A3 40 3B D9 81 F7"},
        {"binary order", J4, CT::Binary, Value::binary(hex("00 00 00 01")), "7F 00 00 00 01 00 00 00 00 04", ""},
        {"binary 9 bytes", J4, CT::Binary, Value::binary(hex("01 02 03 04 05 06 07 08 09")),
         "7F 01 02 03 04 05 06 07 08 09 09 00 00 00 00 00 00 00 01",
         "80 FE FD FC FB FA F9 F8 F7 09 F6 FF FF FF FF FF FF FF FE"},
        {"null", J4, CT::Long, Value::null(), "00", "FF"},
        {"null text", J3, CT::Text, Value::null(), "00", "FF"},

        // Jet 4 text (General, legacy).
        {"a", J4, CT::Text, T("a"), "7F 4A 01 00", "80 B5 FE FF 00"},
        {"A", J4, CT::Text, T("A"), "7F 4A 01 00", "80 B5 FE FF 00"},
        {"Abc", J4, CT::Text, T("Abc"), "7F 4A 4C 4D 01 00", "80 B5 B3 B2 FE FF 00"},
        {"0", J4, CT::Text, T("0"), "7F 36 01 00", "80 C9 FE FF 00"},
        {"95", J4, CT::Text, T("95"), "7F 48 40 01 00", "80 B7 BF FE FF 00"},
        {"*", J4, CT::Text, T("*"), "7F 18 01 00", "80 E7 FE FF 00"},
        {"empty", J4, CT::Text, T(""), "7F 01 00", "80 FE FF 00"},
        {"H. aphrophilus", J4, CT::Text, T("H. aphrophilus"), "7F 57 1C 07 4A 66 57 69 64 66 57 59 5E 6F 6B 01 00",
         "80 A8 E3 F8 B5 99 A8 96 9B 99 A8 A6 A1 90 94 FE FF 00"},
        {"Admin", J4, CT::Text, T("Admin"), "7F 4A 4F 60 59 62 01 00", ""},
        {"Table1", J4, CT::Text, T("Table1"), "7F 6D 4A 4C 5E 51 38 01 00", ""},
        {"MSysACEs", J4, CT::Text, T("MSysACEs"), "7F 60 6B 76 6B 4A 4D 51 6B 01 00", ""},
        {"-1", J4, CT::Text, T("-1"), "7F 38 01 01 01 01 80 07 06 82 00", ""},
        {"-", J4, CT::Text, T("-"), "7F 01 01 01 01 80 07 06 82 00", ""},
        {"+", J4, CT::Text, T("+"), "7F 2C 01 00", ""},
        {"V", J4, CT::Text, T("V"), "7F 71 01 00", ""},
        {"V-Factor", J4, CT::Text, T("V-Factor"), "7F 71 53 4A 4D 6D 64 69 01 01 01 01 80 0B 06 82 00", ""},
        {"Haemophilus", J4, CT::Text, T("Haemophilus"), "7F 57 4A 51 60 64 66 57 59 5E 6F 6B 01 00", ""},
        {"O'Brien", J4, CT::Text, T("O'Brien"), "7F 64 4C 69 59 51 62 01 01 01 01 80 0B 06 80 00", ""},
        {"naive cafe", J4, CT::Text, T("na\xC3\xAFve caf\xC3\xA9"),
         "7F 62 4A 59 71 51 07 4D 4A 53 51 01 02 02 13 02 02 02 02 02 02 0E 00", ""},
        {"umlaut", J4, CT::Text, T("\xC3\xBCmlaut"), "7F 6F 60 5E 4A 6F 6D 01 13 00", ""},
        {"aakkosia", J4, CT::Text, T("\xC3\xA4\xC3\xA4kk\xC3\xB6si\xC3\xA4"),
         "7F 4A 4A 5C 5C 64 6B 59 4A 01 13 13 02 02 13 02 02 13 00", ""},
        {"caret and nul", J4, CT::Text, Value::text(std::string("^\0x", 3)), "7F 2B 02 75 01 00", ""},
        {"euro", J4, CT::Text, T("\xE2\x82\xAC"), "7F 35 A1 01 00", ""},
        {"en dash", J4, CT::Text, T("a\xE2\x80\x93"), "7F 4A 01 01 01 01 80 0B 06 89 00", ""},
        {"S caron", J4, CT::Text, T("\xC5\xA0"), "7F 6B 01 14 00", ""},
        {"modifier circumflex", J4, CT::Text, T("\xCB\x86" "e\xC3\xA9"), "7F 2B 02 51 51 01 03 02 0E 00", ""},
        {"trailing spaces", J4, CT::Text, T("A  "), "7F 4A 01 00", ""},

        // Jet 3 text (General, Access 97).
        {"j3 a", J3, CT::Text, T("a"), "7F 60 00", "80 9F FF"},
        {"j3 A", J3, CT::Text, T("A"), "7F 60 00", "80 9F FF"},
        {"j3 abc", J3, CT::Text, T("abc"), "7F 60 61 62 00", "80 9F 9E 9D FF"},
        {"j3 Abc", J3, CT::Text, T("Abc"), "7F 60 61 62 00", "80 9F 9E 9D FF"},
        {"j3 0", J3, CT::Text, T("0"), "7F 56 00", "80 A9 FF"},
        {"j3 7", J3, CT::Text, T("7"), "7F 5D 00", ""},
        {"j3 52", J3, CT::Text, T("52"), "7F 5B 58 00", ""},
        {"j3 95", J3, CT::Text, T("95"), "7F 5F 5B 00", "80 A0 A4 FF"},
        {"j3 *", J3, CT::Text, T("*"), "7F 1B 00", "80 E4 FF"},
        {"j3 '", J3, CT::Text, T("'"), "7F 18 00", ""},
        {"j3 !", J3, CT::Text, T("!"), "7F 12 00", ""},
        {"j3 empty", J3, CT::Text, T(""), "7F 00", "80 FF"},
        {"j3 H. aphrophilus", J3, CT::Text, T("H. aphrophilus"), "7F 69 1F 11 60 73 69 75 72 73 69 6A 6D 78 76 00",
         "80 96 E0 EE 9F 8C 96 8A 8D 8C 96 95 92 87 89 FF"},
        {"j3 a a", J3, CT::Text, T("a a"), "7F 60 11 60 00", ""},
        {"j3 a tab a", J3, CT::Text, T("a\ta"), "7F 60 11 60 00", ""},
        {"j3 a nbsp a", J3, CT::Text, T("a\xC2\xA0" "a"), "7F 60 11 60 00", ""},
        {"j3 a-umlaut", J3, CT::Text, T("a\xC3\xA4" "a"), "7F 60 60 60 02 60", "80 9F 9F 9F FD 9F"},
        {"j3 a-acute-O", J3, CT::Text, T("a\xC3\x93" "a"), "7F 60 72 60 02 40", ""},
        {"j3 mixed accents", J3, CT::Text, T("a\xC3\xA4" "aa\xC3\x93" "aa\xC6\x92" "aa\xC3\xA4" "aa\xC3\x9B" "a"),
         "7F 60 60 60 60 72 60 60 32 60 60 60 60 60 78 60 02 62 24 22 22 62 25 00", ""},
        {"j3 Heli", J3, CT::Text, T("Heli S\xC3\xBC\xC3\x9Fwaren GmbH & Co. KG"),
         "7F 69 66 6D 6A 11 76 78 76 76 7B 60 75 66 70 11 68 6F 61 69 11 17 11 62 72 1F 11 6C 68 02 22 60", ""},
        {"j3 Plutzer", J3, CT::Text, T("Plutzer Lebensmittelgro\xC3\x9Fm\xC3\xA4rkte AG"),
         "7F 73 6D 78 77 7E 66 75 11 6D 66 61 66 70 76 6F 6A 77 77 66 6D 68 75 72 76 76 6F 60 75 6C 77 66 11 60 68 "
         "02 22 22 22 22 22 60", ""},
        {"j3 Lock nul", J3, CT::Text, Value::text(std::string("Lock\0", 5)), "7F 6D 72 62 6C 10 00", ""},
        {"j3 -", J3, CT::Text, T("-"), "7F 1E 00", ""},
        {"j3 +", J3, CT::Text, T("+"), "7F 1C 00", ""},
        {"j3 V", J3, CT::Text, T("V"), "7F 7A 00", ""},
        {"j3 V-Factor", J3, CT::Text, T("V-Factor"), "7F 7A 1E 67 60 62 77 72 75 00", ""},
        {"j3 Haemophilus", J3, CT::Text, T("Haemophilus"), "7F 69 60 66 6F 72 73 69 6A 6D 78 76 00", ""},
        {"j3 O'Brien", J3, CT::Text, T("O'Brien"), "7F 72 18 61 75 6A 66 70 00", ""},
        {"j3 naive cafe", J3, CT::Text, T("na\xC3\xAFve caf\xC3\xA9"), "7F 70 60 6A 7A 66 11 62 60 67 66 02 26 22 24 00", ""},
        {"j3 ae before accent", J3, CT::Text, T("\xC3\xA6\xC3\xA9"), "7F 60 66 66 02 24 00", ""},
        {"j3 trailing spaces", J3, CT::Text, T("ab  "), "7F 60 61 00", ""},
        // Cyrillic and Greek, as Access wrote them in testUnicodeCompV2003 (Мир; κ α, kappa symbol).
        {"j4 Mir", J4, CT::Text, T("\xD0\x9C\xD0\xB8\xD1\x80"), "7F 79 43 79 3B 79 48 01 00", ""},
        {"j4 kappa alpha", J4, CT::Text, T("\xCF\xB0\xCE\xB1 \xCE\x9A"), "7F 79 15 79 0C 07 79 15 01 03 00", ""},
    };
    // clang-format on
    return c;
}

// A plain Jet 4 text key is letter codes, 01, accent codes and 00. The accent part has 02 for an
// unaccented character and stops after the last accent: the "umlaut" row needs just 13, while
// "naive cafe", accented on its tenth character, needs ten codes. Expected strings are parsed and
// printed again, so their spacing does not matter.
TEST(IndexKey, WorkedEncodings) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // Looks at the first character, so an empty string skips this direction instead of
        // standing for an empty key.
        if (*c.asc) {
            EXPECT_EQ(key_of(c.format, c.type, c.value, true), to_hex_spaced(hex(c.asc)));
        }
        if (*c.desc) {
            EXPECT_EQ(key_of(c.format, c.type, c.value, false), to_hex_spaced(hex(c.desc)));
        }
    }
}

// Byte order of keys is value order, ascending and descending reversed.
TEST(IndexKey, OrderFollowsValues) {
    struct Seq {
        Format f;
        ColumnType t;
        // Neighbours need different keys, because the comparison is strict; a and A could not
        // stand side by side. NULL sorts first since its key is the single byte 00, below the 7F
        // that opens other ascending keys. A hyphen is left out of the letter codes and recorded
        // after them with its position, so co-op falls between coop and cop. The two sigma forms
        // share a code, so the a and b after them settle the order.
        std::vector<Value> ascending_values;
    };
    // clang-format off
    const std::vector<Seq> seqs = {
        {J4, CT::Long, {Value::null(), I(-2147483648LL), I(-23), I(-1), I(0), I(1), I(309840983), I(2147483647)}},
        {J3, CT::Integer, {Value::null(), I(-32768), I(-1), I(0), I(3245), I(32767)}},
        {J4, CT::Double, {Value::null(), D(-1e300), D(-23), D(-1.1), D(-0.0), D(0.0), D(1e-300), D(1.1), D(1e300)}},
        {J4, CT::Single, {Value::null(), Value::single(-3.5f), Value::single(0.0f), Value::single(2.25f)}},
        {J4, CT::Boolean, {Value::boolean(true), Value::boolean(false)}},
        {J4, CT::Binary, {Value::null(), Value::binary(hex("00")), Value::binary(hex("00 00")),
                          Value::binary(hex("00 00 00 00 00 00 00 00 00")), Value::binary(hex("01")),
                          Value::binary(hex("FF FF FF FF FF FF FF FF"))}},
        {J4, CT::Text, {Value::null(), T(""), T("a"), T("\xC3\xA1"), T("ab"), T("coop"), T("co-op"), T("cop"), T("e"),
                        T("\xC3\xA9"), T("f"), T("MSysAccessObjects"), T("MSysACEs")}},
        {J3, CT::Text, {Value::null(), T(""), T("a"), T("\xC3\xA4"), T("ab"), T("b"), T("e"), T("\xC3\xA9"), T("f")}},
        // Latin before Greek before Cyrillic; А Б В Г Д Ђ Е Ё Є Ж ... Я; alpha ... sigma = final sigma ... omega.
        {J4, CT::Text, {T("z"), T("\xCE\xB1"), T("\xCE\x92"), T("\xCF\x81"), T("\xCF\x82" "a"), T("\xCF\x83" "b"),
                        T("\xCF\x89"), T("\xD0\xB0"), T("\xD0\x91"), T("\xD0\xB2"), T("\xD0\xB3"), T("\xD1\x93"),
                        T("\xD0\xB4"), T("\xD1\x92"), T("\xD0\xB5"), T("\xD1\x91"), T("\xD1\x94"), T("\xD0\xB6"),
                        T("\xD0\xB8"), T("\xD1\x96"), T("\xD0\xB9"), T("\xD0\xBA"), T("\xD1\x9C"), T("\xD0\xBB"),
                        T("\xD1\x8F")}},
    };
    // clang-format on
    for (const Seq& s : seqs) {
        // The same list serves both directions, because inverting the bytes reverses the order.
        // NULL moves from 00 to FF and so becomes the greatest key.
        for (bool asc : {true, false}) {
            SCOPED_TRACE(std::string("type ") + std::to_string(int(s.t)) + (asc ? " asc" : " desc"));
            ColumnDef c = column(s.t);
            Bytes prev;
            for (std::size_t i = 0; i < s.ascending_values.size(); ++i) {
                Bytes k = encode_index_key({{&c, asc}}, {s.ascending_values[i]}, s.f, 1252);
                // The first value has no predecessor. Comparing neighbours is enough for the whole
                // list, as the order is transitive.
                if (i) {
                    if (asc) {
                        EXPECT_LT(prev, k) << i;
                    } else {
                        EXPECT_GT(prev, k) << i;
                    }
                }
                prev = k;
            }
        }
    }
}

// Case folds as in Latin: upper and lower case letters share their key.
TEST(IndexKey, GreekAndCyrillicFoldCase) {
    ColumnDef c = column(CT::Text);
    // Keys are compared with each other and not with fixed bytes, which tests the folding rule
    // without pinning the letter codes.
    auto k = [&](const char* t) { return encode_index_key({{&c, true}}, {T(t)}, J4, 1252); };
    EXPECT_EQ(k("\xD0\x9C\xD0\x98\xD0\xA0"), k("\xD0\xBC\xD0\xB8\xD1\x80"));  // МИР / мир
    EXPECT_EQ(k("\xCE\xA9"), k("\xCF\x89"));                                  // Ω / ω
    EXPECT_NE(k("\xD0\x95"), k("\xD0\x81"));                                  // Е / Ё differ by the accent
}

// Segments are laid end to end with no count or separator. Order still holds across columns:
// numbers have a fixed width for their type and text ends in 00, so a text sorts before a longer
// one that begins with it, whatever the next column contains.
TEST(IndexKey, MultiColumnKeysConcatenateSegments) {
    ColumnDef parent = column(CT::Long), name = column(CT::Text);
    EXPECT_EQ(to_hex_spaced(encode_index_key({{&parent, true}, {&name, true}}, {I(0x0F000001), T("Table1")}, J4, 1252)),
              "7F 8F 00 00 01 7F 6D 4A 4C 5E 51 38 01 00");
    // Mixed directions and a NULL in the middle.
    ColumnDef b = column(CT::Byte);
    // 19 is 00 00 00 13; flipping the sign bit and inverting gives 7F FF FF EC after the 80. The
    // NULL is one byte with no payload, 00 because its own column is ascending, and the descending
    // Byte 0 closes the key as 80 FF.
    EXPECT_EQ(to_hex_spaced(encode_index_key({{&parent, false}, {&name, true}, {&b, false}},
                                             {I(19), Value::null(), I(0)}, J3, 1252)),
              "80 7F FF FF EC 00 80 FF");
}

// Texts that agree in their first 255 characters get the same key, so equal keys do not prove
// equal values.
TEST(IndexKey, TextIsCutAt255Characters) {
    ColumnDef memo = column(CT::Memo);
    std::string base(255, 'x');
    for (Format f : {J3, J4}) {
        Bytes k255 = encode_index_key({{&memo, true}}, {Value::text(base)}, f, 1252);
        Bytes k300 = encode_index_key({{&memo, true}}, {Value::text(base + std::string(45, 'y'))}, f, 1252);
        EXPECT_EQ(k255, k300);
        // One flag byte and 255 letter codes, then 01 00 in Jet 4 for 258 bytes, or a single 00 in
        // Jet 3 for 257.
        EXPECT_EQ(k255.size(), f == J4 ? 258u : 257u);
    }
    // The cut counts UTF-16 units in Jet 4: 255 accented letters, then more.
    std::string accented;
    // Each letter takes two bytes in UTF-8, so a cut at 255 bytes would keep only 127 of them.
    for (int i = 0; i < 260; ++i) accented += "\xC3\xA9";
    Bytes k = encode_index_key({{&memo, true}}, {Value::text(accented)}, J4, 1252);
    // Flag, letter codes, 01, accent codes and 00 make 513 bytes. The accent part runs to full
    // length because the last letter kept is accented.
    EXPECT_EQ(k.size(), 1 + 255 + 1 + 255 + 1u);
}

// can_encode_key answers from the column and format alone, while encode_index_key throws and can
// also refuse for reasons found in its arguments, such as the code page or a character in the
// value. A guessed key would be worse than an error, since it would put the row in a false place
// in the index.
TEST(IndexKey, RefusesWhatItCannotEncode) {
    ColumnDef dec = column(CT::Numeric), ole = column(CT::OLE), text = column(CT::Text), lng = column(CT::Long);
    EXPECT_FALSE(can_encode_key(dec, J4));
    EXPECT_FALSE(can_encode_key(ole, J4));
    EXPECT_TRUE(can_encode_key(text, J4));
    expect_error(errc::NotSupported, [&] { encode_index_key({{&dec, true}}, {Value::decimal({})}, J4, 1252); });

    ColumnDef german = text;
    german.sort_order = 0x0407;
    ColumnDef v1 = text;
    v1.sort_version = 1;
    ColumnDef cp = text;
    cp.code_page = 1251;
    EXPECT_FALSE(can_encode_key(german, J4));
    EXPECT_FALSE(can_encode_key(german, J3));
    EXPECT_FALSE(can_encode_key(v1, J4));
    EXPECT_TRUE(can_encode_key(v1, J3));  // the version byte is Jet 4's
    EXPECT_FALSE(can_encode_key(cp, J3));
    expect_error(errc::NotSupported, [&] { encode_index_key({{&german, true}}, {T("a")}, J4, 1252); });
    expect_error(errc::NotSupported, [&] { encode_index_key({{&v1, true}}, {T("a")}, J4, 1252); });
    // The column has code page 0, so 1251 comes in through the argument. can_encode_key has no
    // such parameter, which leaves this check to the encoder.
    expect_error(errc::NotSupported, [&] { encode_index_key({{&text, true}}, {T("a")}, J3, 1251); });

    // Characters without verified codes: Greek with tonos (Access's files and the
    // published table disagree), Greek Extended, Cyrillic U+0400, CJK, emoji.
    for (const char* t : {"\xCF\x8C", "\xCE\xAC", "\xE1\xBD\xB6", "\xD0\x80", "\xE6\xBC\xA2"})
        expect_error(errc::NotSupported, [&] { encode_index_key({{&text, true}}, {T(t)}, J4, 1252); });
    expect_error(errc::NotSupported, [&] { encode_index_key({{&text, true}}, {T("\xF0\x9F\x98\x80")}, J4, 1252); });

    // The encoder does not convert: "1" is not parsed for a Long column, nor is the number 1
    // printed for a Text column.
    expect_error(errc::TypeMismatch, [&] { encode_index_key({{&lng, true}}, {T("1")}, J4, 1252); });
    expect_error(errc::TypeMismatch, [&] { encode_index_key({{&text, true}}, {I(1)}, J4, 1252); });
    ColumnDef in = column(CT::Integer), by = column(CT::Byte);
    // The limit is the column's, not that of the 64-bit value: 40000 is above 32767, -1 is below a
    // Byte's 0, and 2^31 is one more than a Long holds. Cut to 16 bits, 40000 would get the key of
    // -25536.
    expect_error(errc::NumericOverflow, [&] { encode_index_key({{&in, true}}, {I(40000)}, J4, 1252); });
    expect_error(errc::NumericOverflow, [&] { encode_index_key({{&by, true}}, {I(-1)}, J4, 1252); });
    expect_error(errc::NumericOverflow, [&] { encode_index_key({{&lng, true}}, {I(1LL << 31)}, J4, 1252); });
    // One column but no values: a missing value is an error and is not taken as NULL.
    expect_error(errc::InvalidArgument, [&] { encode_index_key({{&lng, true}}, {}, J4, 1252); });
}

}  // namespace
}  // namespace jet
