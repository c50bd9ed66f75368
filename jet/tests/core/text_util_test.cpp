/*
 * Checks the UTF-8 and UTF-16 conversions, on valid and malformed input, and the case folding of
 * names. Rows of input and expected output go through a converter, and utf16_length is held to the
 * size of the same expected result, so the counter and the converter cannot drift apart. A round
 * trip over the BMP then reaches far beyond the rows. The name rows put one pair through both
 * iequals and ifold and want the same verdict from the two.
 */
#include "core/text_util.h"

#include <gtest/gtest.h>

namespace jet {
namespace {

TEST(TextUtil, Utf8ToUtf16) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A sequence cut off while still valid costs one U+FFFD, other bad bytes cost one apiece: E2
    // 82 gives one, ED A0 80 gives three. The literal is split before the A because A is a hex
    // digit and would join the escape in front of it.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},          // ä€
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},              // U+1F600 as a surrogate pair
        {"a\xFFz", u"a\uFFFDz"},                            // byte that never starts a sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82"
         "A",
         u"\uFFFD"
         "A"},                      // truncated, next byte kept
        {"x\xE2\x82", u"x\uFFFD"},  // truncated at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
        EXPECT_EQ(utf16_length(c.in), c.out.size()) << c.in;
    }
}

TEST(TextUtil, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Hé€llo",
         "H\xC3\xA9\xE2\x82\xAC"
         "llo"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"a\xD83D"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},                        // lone high surrogate
        {u"\xDE00", "\xEF\xBF\xBD"},  // lone low surrogate
        {u"\xD83D", "\xEF\xBF\xBD"},  // high surrogate at the end
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(TextUtil, RoundTripEveryBmpUnitAndSomeAstral) {
    std::u16string all;
    // 63487 units, the surrogates left out. The counter is wider than char16_t, which would wrap
    // to 0 before reaching 0x10000 and loop forever.
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) all += static_cast<char16_t>(c);
    // The highest and the lowest surrogate pair, U+10FFFF and U+10000.
    all += u"\xDBFF\xDFFF\xD800\xDC00";
    const std::string utf8 = utf16_to_utf8(all);
    EXPECT_EQ(utf8_to_utf16(utf8), all);
    EXPECT_EQ(utf16_length(utf8), all.size());
}

TEST(TextUtil, CaseInsensitiveNames) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Table1", "TABLE1", true},
        {"MSysObjects", "msysobjects", true},
        {"Umsätze", "UMSÄTZE", true},
        {"ÀÉÎÕÜÞ", "àéîõüþ", true},
        {"\xC3\x97", "\xC3\xB7", false},  // × and ÷ are not letters
        {"straße", "STRASSE", false},     // no expansion
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"", "", true},
        {"Ωmega", "ωMEGA", false},  // only ASCII and Latin-1 fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ifold(c.a) == ifold(c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_EQ(ifold("Umsätze ÄÖÜ"), "umsätze äöü");
}

}  // namespace
}  // namespace jet
