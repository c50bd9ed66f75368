#include "format/text.h"

#include <gtest/gtest.h>

#include "common/byte_literals.h"
#include "common/error_number.h"
#include "core/text_util.h"

namespace jet {
namespace {

using testsupport::B;
using testsupport::error_number;

// Values as Access stored them, and constructed mixed-mode values.
TEST(Jet4Text, DecodesStoredForms) {
    struct Case {
        Bytes stored;
        std::string text;
    };
    const Case cases[] = {
        {B({0xff, 0xfe, 0x6f, 0x6e, 0x6c, 0x79, 0x20, 0x61, 0x73, 0x63, 0x69, 0x69, 0x20, 0x63, 0x68, 0x61, 0x72,
            0x73}),
         "only ascii chars"},
        {B({0xff, 0xfe, 0xe4, 0xe4, 0x6b, 0x6b, 0xf6, 0x73, 0x69, 0xe4}), "ääkkösiä"},
        {B({0x1c, 0x04, 0x38, 0x04, 0x40, 0x04}), "Мир"},
        {B({0x61, 0x00}), "a"},
        {B({0xff, 0xfe, 0x48, 0xe9, 0x00, 0xac, 0x20, 0x00, 0x6c, 0x6c, 0x6f}), "Hé€llo"},
        {B({0xff, 0xfe, 0x61, 0x00, 0x1c, 0x04}), "aМ"},        // ends in two-byte mode
        {B({0xff, 0xfe, 0x00, 0x1c, 0x04, 0x00, 0x61}), "Мa"},  // starts in two-byte mode
        {B({0xff, 0xfe, 0x00, 0x1c}), ""},                      // half a unit at the end
        {B({0xff, 0xfe}), ""},
        {B({}), ""},
        {B({0x61, 0x00, 0x62}), "a"},                       // odd trailing byte
        {B({0x3d, 0xd8, 0x00, 0xde}), "\xF0\x9F\x98\x80"},  // surrogate pair kept
        {B({0x3d, 0xd8}), "\xEF\xBF\xBD"},                  // lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(decode_jet4_text(c.stored), c.text) << c.text;
}

TEST(Jet4Text, WriterCompressesOnlyWhenTheRuleAllows) {
    struct Case {
        std::string text;
        bool allow;
        std::size_t max_chars;
        Bytes stored;
    };
    const Case cases[] = {
        {"abcdefg", true, SIZE_MAX, B({0xff, 0xfe, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67})},
        {"ääkkösiä", true, SIZE_MAX, B({0xff, 0xfe, 0xe4, 0xe4, 0x6b, 0x6b, 0xf6, 0x73, 0x69, 0xe4})},
        {"abc", true, SIZE_MAX, B({0xff, 0xfe, 0x61, 0x62, 0x63})},
        {"ab", true, SIZE_MAX, B({0x61, 0x00, 0x62, 0x00})},  // too short to gain
        {"a", true, SIZE_MAX, B({0x61, 0x00})},
        {"", true, SIZE_MAX, B({})},
        {"abc", false, SIZE_MAX, B({0x61, 0x00, 0x62, 0x00, 0x63, 0x00})},  // column does not allow it
        {"Мир", true, SIZE_MAX, B({0x1c, 0x04, 0x38, 0x04, 0x40, 0x04})},
        {"Hé€llo", true, SIZE_MAX,  // one unit above U+00FF
         B({0x48, 0x00, 0xe9, 0x00, 0xac, 0x20, 0x6c, 0x00, 0x6c, 0x00, 0x6f, 0x00})},
        {std::string("a\0c", 3), true, SIZE_MAX, B({0x61, 0x00, 0x00, 0x00, 0x63, 0x00})},  // U+0000 not compressible
        {"abcd", true, 4, B({0xff, 0xfe, 0x61, 0x62, 0x63, 0x64})},                         // Memo limit reached
        {"abcde", true, 4, B({0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x64, 0x00, 0x65, 0x00})},
        // Plain text beginning with U+FEFF must not start with FF FE on its own.
        {"\xEF\xBB\xBF"
         "a",
         true, SIZE_MAX, B({0xff, 0xfe, 0x00, 0xff, 0xfe, 0x61, 0x00})},
    };
    for (const auto& c : cases) {
        const Bytes stored = encode_jet4_text(c.text, c.allow, c.max_chars);
        EXPECT_EQ(stored, c.stored) << c.text;
        EXPECT_EQ(decode_jet4_text(stored), c.text) << c.text;
    }
    // U+FEFF first plus a unit with a zero low byte has no unambiguous form.
    EXPECT_EQ(error_number([] { encode_jet4_text("\xEF\xBB\xBF\xC4\x80", true); }), errc::TypeMismatch);
}

TEST(Jet4Text, RoundTripsEveryBmpCharacter) {
    std::u16string all;
    for (char32_t c = 0; c < 0x10000; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFEFF) all += static_cast<char16_t>(c);
    const std::string text = utf16_to_utf8(all);
    for (bool allow : {false, true}) EXPECT_EQ(decode_jet4_text(encode_jet4_text(text, allow)), text);
    std::u16string latin;
    for (char16_t c = 1; c <= 0xFF; ++c) latin += c;
    const Bytes stored = encode_jet4_text(utf16_to_utf8(latin), true);
    EXPECT_EQ(stored.size(), 2u + 255u);
    EXPECT_EQ(decode_jet4_text(stored), utf16_to_utf8(latin));
}

TEST(Jet3Text, Cp1252BothWays) {
    struct Case {
        Bytes stored;
        std::string text;
    };
    const Case cases[] = {
        {B({0x55, 0x6d, 0x73, 0xe4, 0x74, 0x7a, 0x65}), "Umsätze"},
        {B({0x80, 0x8a, 0x9f, 0x85, 0x99}), "€ŠŸ…™"},
        {B({0x81, 0x8d, 0x8f, 0x90, 0x9d}), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes
        {B({0xa0, 0xff, 0x00, 0x7f}), std::string("\xC2\xA0\xC3\xBF\0\x7F", 6)},
        {B({}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_jet3_text(c.stored, 1252), c.text);
        EXPECT_EQ(encode_jet3_text(c.text, 1252), c.stored);
    }
    // Every byte survives a read and a write.
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(encode_jet3_text(decode_jet3_text(all, 1252), 1252), all);
    EXPECT_EQ(decode_jet3_text(all, 1251), decode_jet3_text(all, 1252));  // unknown code page read as cp1252
}

TEST(Jet3Text, CharacterWithoutAByteIsRefused) {
    const char* refused1252[] = {"Мир", "a\xC2\x80", "\xF0\x9F\x98\x80", "\xE2\x80\x8B"};
    for (const char* t : refused1252)
        EXPECT_EQ(error_number([&] { encode_jet3_text(t, 1252); }), errc::TypeMismatch) << t;
    // Other code pages: ASCII only, never a guessed byte.
    EXPECT_EQ(encode_jet3_text("abc", 1251), B({0x61, 0x62, 0x63}));
    EXPECT_EQ(error_number([] { encode_jet3_text("ä", 1251); }), errc::TypeMismatch);
    EXPECT_EQ(encode_jet3_text("ä", 0), B({0xe4}));  // 0 = the default, cp1252
}

}  // namespace
}  // namespace jet
