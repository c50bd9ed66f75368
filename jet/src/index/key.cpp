/*
 * Turns the values of an index row into one byte string whose plain byte-by-byte order is the
 * index order. Both public encoders check the argument counts and then hand each column to
 * encode_segment, which appends a flag byte and a type-specific body to the same buffer, so
 * segment order is sort order. Numbers are rearranged so that sign and magnitude compare as
 * unsigned bytes, GUIDs and binary go through put_groups, and text is mapped through per-format
 * character tables built on first use and shared afterwards. Anything without a known encoding
 * throws instead of producing a key that would sort wrongly.
 */
#include "index/key.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/text_util.h"
#include "format/text.h"

namespace jet {

namespace {

// First byte of a segment. Ascending, 00 for NULL is below 7F, so NULLs come first; descending, 80
// is below FF, so they come last. The flag already carries the direction and must stay out of any
// later inversion.
constexpr std::uint8_t kPresentAsc = 0x7F, kPresentDesc = 0x80, kNullAsc = 0x00, kNullDesc = 0xFF;
// Counted in UTF-16 units for Jet 4 and in code page bytes for Jet 3. Texts that agree up to this
// length get the same key.
constexpr std::size_t kMaxTextChars = 255;
constexpr std::uint16_t kGeneral = 0x0409;

// Being noreturn, this and the two helpers below can end a branch of a function that returns a
// value, as mismatch does in double_of.
[[noreturn]] void not_supported(const std::string& what) {
    throw Error(errc::NotSupported, "Cannot maintain this index: " + what);
}
[[noreturn]] void mismatch(const ColumnDef& c) {
    throw Error(errc::TypeMismatch, "Value of the wrong type for the index key column '" + c.name + "'");
}
[[noreturn]] void overflow(const ColumnDef& c) {
    throw Error(errc::NumericOverflow, "Value out of range for the index key column '" + c.name + "'");
}

// ---- Jet 4 General (legacy) character table -------------------------------

enum class Cls : std::uint8_t { Ignored, Simple, Accented, Unprintable };

// How one character contributes to a Jet 4 text key. Simple and Accented characters put n bytes of
// b into the primary part; an Unprintable one puts nothing there. The meaning of extra depends on
// cls: an accent byte for Accented, a trailing code for Unprintable, unused otherwise.
struct Jet4Char {
    Cls cls = Cls::Ignored;
    std::uint8_t n = 0;          // inline bytes
    std::uint8_t b[2] = {0, 0};  // inline codes
    std::uint8_t extra = 0;      // accent byte or unprintable code
};

constexpr Jet4Char S(std::uint8_t a) { return {Cls::Simple, 1, {a, 0}, 0}; }
constexpr Jet4Char S(std::uint8_t a, std::uint8_t b) { return {Cls::Simple, 2, {a, b}, 0}; }
constexpr Jet4Char A(std::uint8_t a, std::uint8_t acc) { return {Cls::Accented, 1, {a, 0}, acc}; }
constexpr Jet4Char A2(std::uint8_t a, std::uint8_t b, std::uint8_t acc) { return {Cls::Accented, 2, {a, b}, acc}; }
constexpr Jet4Char U(std::uint8_t code) { return {Cls::Unprintable, 0, {0, 0}, code}; }

// Codes for a to z, strictly rising so that byte order is alphabetical. The lowest lies above the
// digits, which end at 48.
constexpr std::uint8_t kJet4Letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                           0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                           0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};

// U+00C0..U+00FF; the lower-case half equals the upper except at F7 and FF.
constexpr Jet4Char kJet4Latin1Upper[32] = {A(0x4A, 0x0F), A(0x4A, 0x0E), A(0x4A, 0x12), A(0x4A, 0x19), A(0x4A, 0x13),
                                           A(0x4A, 0x1A), S(0x4A, 0x51), A(0x4D, 0x1C), A(0x51, 0x0F), A(0x51, 0x0E),
                                           A(0x51, 0x12), A(0x51, 0x13), A(0x59, 0x0F), A(0x59, 0x0E), A(0x59, 0x12),
                                           A(0x59, 0x13), A(0x4F, 0x68), A(0x62, 0x19), A(0x64, 0x0F), A(0x64, 0x0E),
                                           A(0x64, 0x12), A(0x64, 0x19), A(0x64, 0x13), S(0x33, 0x09), A(0x64, 0x21),
                                           A(0x6F, 0x0F), A(0x6F, 0x0E), A(0x6F, 0x12), A(0x6F, 0x13), A(0x76, 0x0E),
                                           S(0x6D, 0x57), S(0x6B, 0x6B)};

// Later assignments deliberately overwrite earlier ones, so the order of the steps matters.
// Several characters share a code and therefore give equal keys: both cases of a letter, and the
// superscript digits with the plain ones (B2 and '2' are both 3A). A key cannot be turned back
// into its text.
std::array<Jet4Char, 256> make_jet4_table() {
    std::array<Jet4Char, 256> t{};
    t[0x00] = {};  // ignored
    for (int c = 0x01; c <= 0x08; ++c) t[c] = U(std::uint8_t(0x03 + c - 0x01));
    for (int c = 0x09; c <= 0x0D; ++c) t[c] = S(0x08, std::uint8_t(0x03 + c - 0x09));
    for (int c = 0x0E; c <= 0x1F; ++c) t[c] = U(std::uint8_t(0x0B + c - 0x0E));
    // The two zeros hold the places of the apostrophe (27) and hyphen (2D). The loop stores them
    // as Simple codes, and the two lines after it replace them with Unprintable entries; without
    // those, a 00 would land in the primary part, below its 01 end mark.
    const std::uint8_t punct[] = {0x07, 0x09, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x00,
                                  0x14, 0x16, 0x18, 0x2C, 0x1A, 0x00, 0x1C, 0x1E};  // 20..2F
    for (int c = 0x20; c <= 0x2F; ++c) t[c] = S(punct[c - 0x20]);
    t[0x27] = U(0x80);
    t[0x2D] = U(0x82);
    for (int c = 0x30; c <= 0x39; ++c) t[c] = S(std::uint8_t(0x36 + 2 * (c - 0x30)));
    const std::uint8_t punct2[] = {0x20, 0x22, 0x2E, 0x30, 0x32, 0x24, 0x26};  // 3A..40
    for (int c = 0x3A; c <= 0x40; ++c) t[c] = S(punct2[c - 0x3A]);
    for (int i = 0; i < 26; ++i) t[0x41 + i] = t[0x61 + i] = S(kJet4Letters[i]);
    t[0x5B] = S(0x27);
    t[0x5C] = S(0x29);
    t[0x5D] = S(0x2A);
    t[0x5E] = S(0x2B, 0x02);
    t[0x5F] = S(0x2B, 0x03);
    t[0x60] = S(0x2B, 0x07);
    t[0x7B] = S(0x2B, 0x09);
    t[0x7C] = S(0x2B, 0x0B);
    t[0x7D] = S(0x2B, 0x0D);
    t[0x7E] = S(0x2B, 0x0F);
    // Continues the numbering of the control characters: 01..08 take 03..0A, 0E..1F take 0B..1C,
    // and this range starts at 1D, so no two of them share a code.
    for (int c = 0x7F; c <= 0x9F; ++c) t[c] = U(std::uint8_t(0x1D + c - 0x7F));
    // clang-format off
    const Jet4Char a0[32] = {
        S(0x08, 0x02), S(0x2B, 0x10), S(0x34, 0xA6), S(0x34, 0xA7), S(0x34, 0xA8), S(0x34, 0xA9), S(0x2B, 0x11),
        S(0x34, 0xAA), S(0x2B, 0x12), S(0x34, 0xAB), A(0x4A, 0x03), S(0x33, 0x05), S(0x34, 0xAC), U(0x83),
        S(0x34, 0xAD), S(0x2B, 0x13), S(0x34, 0xAE), S(0x33, 0x04), S(0x3A),       S(0x3C),       S(0x2B, 0x14),
        S(0x34, 0xAF), S(0x34, 0xB0), S(0x34, 0xB1), S(0x2B, 0x15), S(0x38),       A(0x64, 0x03), S(0x33, 0x07),
        S(0x37, 0x12), S(0x37, 0x16), S(0x37, 0x1A), S(0x2B, 0x16)};  // A0..BF
    // clang-format on
    for (int i = 0; i < 32; ++i) t[0xA0 + i] = a0[i];
    // Fills both halves from the upper-case list, so F7 first receives the code of D7 and FF that
    // of DF. The next two lines must follow to correct them.
    for (int i = 0; i < 32; ++i) t[0xC0 + i] = t[0xE0 + i] = kJet4Latin1Upper[i];
    t[0xF7] = S(0x33, 0x0A);
    t[0xFF] = A(0x76, 0x13);
    return t;
}

const std::array<Jet4Char, 256>& jet4_table() {
    static const std::array<Jet4Char, 256> t = make_jet4_table();
    return t;
}

// Characters beyond Latin-1 that Western data meets (the Windows-1252 extras).
struct Jet4Extra {
    char16_t c;
    Jet4Char code;
};
// clang-format off
constexpr Jet4Extra kJet4Extras[] = {
    {0x0152, S(0x64, 0x51)}, {0x0153, S(0x64, 0x51)}, {0x0160, A(0x6B, 0x14)}, {0x0161, A(0x6B, 0x14)},
    {0x0178, A(0x76, 0x13)}, {0x017D, A(0x78, 0x14)}, {0x017E, A(0x78, 0x14)}, {0x0192, A(0x53, 0x7B)},
    {0x02C6, A2(0x2B, 0x02, 0x03)}, {0x02DC, S(0x2B, 0x1C)}, {0x2013, U(0x89)}, {0x2014, U(0x8B)},
    {0x2018, S(0x2B, 0x37)}, {0x2019, S(0x2B, 0x38)}, {0x201A, S(0x2B, 0x39)}, {0x201C, S(0x2B, 0x3B)},
    {0x201D, S(0x2B, 0x3C)}, {0x201E, S(0x2B, 0x3D)}, {0x2020, S(0x34, 0xB3)}, {0x2021, S(0x34, 0xB4)},
    {0x2022, S(0x34, 0xB5)}, {0x2026, S(0x34, 0xB9)}, {0x2030, S(0x34, 0xBA)}, {0x2039, S(0x2B, 0x46)},
    {0x203A, S(0x2B, 0x47)}, {0x20AC, S(0x35, 0xA1)}, {0x2122, S(0x6E, 0x04)},
};
// clang-format on

// Greek and Cyrillic letters: two-byte codes after 0x79, case folded like
// Latin. Greek runs alpha..omega from 0x0C (final sigma is sigma); Cyrillic
// follows the order А Б В Г Д Ђ Е Є Ж З Ѕ И І Ї Й Ј К Л Љ М Н Њ О П Р С Т Ћ
// У Ў Ф Х Ц Ч Џ Ш Щ Ъ Ы Ь Э Ю Я, with Ё, Ѓ, Ќ as Е, Г, К plus the diaeresis
// and acute accents of Latin. Letters with tonos, Greek Extended and
// U+0400/U+040D have no code here: the files Access wrote disagree with the
// published table on them, or neither says.
constexpr char16_t kScriptFirst = 0x0391, kScriptLast = 0x045F;
// An entry left with known false makes jet4_script_char return null, which jet4_char turns into a
// NotSupported error unless another table has the character.
struct ScriptChar {
    bool known = false;
    Jet4Char code;
};

std::array<ScriptChar, kScriptLast - kScriptFirst + 1> make_script_table() {
    std::array<ScriptChar, kScriptLast - kScriptFirst + 1> t{};
    auto set = [&](char16_t c, Jet4Char k) { t[c - kScriptFirst] = {true, k}; };
    // U+03A2 is an unassigned gap between rho and sigma, so capitals after it subtract one to keep
    // the codes dense: U+03A3 gives 0C + 12 - 1 = 1D.
    for (char16_t c = 0x0391; c <= 0x03A9; ++c)
        if (c != 0x03A2) set(c, S(0x79, std::uint8_t(0x0C + (c - 0x0391) - (c > 0x03A2 ? 1 : 0))));
    // The lower-case range has final sigma where the capitals have the gap. U+03C2 gives 0C + 11 =
    // 1D and U+03C3 gives 0C + 12 - 1 = 1D, so both sigmas match the capital.
    for (char16_t c = 0x03B1; c <= 0x03C9; ++c)
        set(c, S(0x79, std::uint8_t(0x0C + (c - 0x03B1) - (c > 0x03C2 ? 1 : 0))));
    set(0x03F0, A2(0x79, 0x15, 0x03));  // kappa symbol: kappa with a variant mark (as Access wrote it)
    constexpr std::uint8_t basic[32] = {0x2F, 0x30, 0x31, 0x32, 0x33, 0x36, 0x38, 0x39, 0x3B, 0x3E, 0x40,
                                        0x41, 0x43, 0x44, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4D, 0x50, 0x51,
                                        0x52, 0x53, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C};
    // Offsets from U+0400 for capitals and from U+0450 for small letters. Offsets 00 and 0D are
    // absent and so stay unknown.
    const std::pair<char16_t, Jet4Char> extra[] = {
        {0x01, A2(0x79, 0x36, 0x13)}, {0x02, S(0x79, 0x35)}, {0x03, A2(0x79, 0x32, 0x0E)}, {0x04, S(0x79, 0x37)},
        {0x05, S(0x79, 0x3A)},        {0x06, S(0x79, 0x3C)}, {0x07, S(0x79, 0x3D)},        {0x08, S(0x79, 0x3F)},
        {0x09, S(0x79, 0x42)},        {0x0A, S(0x79, 0x45)}, {0x0B, S(0x79, 0x4B)},        {0x0C, A2(0x79, 0x40, 0x0E)},
        {0x0E, S(0x79, 0x4E)},        {0x0F, S(0x79, 0x54)},
    };
    for (char16_t base : {char16_t(0x0400), char16_t(0x0450)})
        for (const auto& [off, k] : extra) set(char16_t(base + off), k);
    for (int i = 0; i < 32; ++i) {
        set(char16_t(0x0410 + i), S(0x79, basic[i]));
        set(char16_t(0x0430 + i), S(0x79, basic[i]));
    }
    return t;
}

// Null means no code. The range check must come before the subtraction is used as an index. The
// pointer refers to a static table and stays valid.
const Jet4Char* jet4_script_char(char16_t c) {
    static const auto t = make_script_table();
    if (c < kScriptFirst || c > kScriptLast || !t[c - kScriptFirst].known) return nullptr;
    return &t[c - kScriptFirst].code;
}

// Tries the direct Latin-1 index, then the short extras list, then the script table. A character
// in none of them throws, because a guessed code would misplace the entry. Surrogate halves are in
// no table, so characters beyond U+FFFF are refused too.
const Jet4Char& jet4_char(char16_t c) {
    if (c < 0x100) return jet4_table()[c];
    for (const auto& e : kJet4Extras)
        if (e.c == c) return e.code;
    if (const Jet4Char* k = jet4_script_char(c)) return *k;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
    not_supported(std::string("no General sort code for the character U+") + buf + " in a text key");
}

// 7F <inline> 01 [<accents>] [01 01 01 <unprintables>] 00, without the flag.
Bytes jet4_text_body(std::u16string_view s) {
    // Three streams are gathered separately and joined at the end, so that primary codes decide
    // the order first, accents break ties, and unprintable characters matter last.
    Bytes in, accents, unpr;
    in.reserve(2 * s.size() + 2);  // most characters take one or two bytes; the end marks two
    // Characters that have put codes into the primary part so far, not bytes: a two-byte code
    // still counts once. Both accent positions and unprintable positions are measured with it.
    std::size_t n = 0;
    for (char16_t c : s) {
        const Jet4Char& k = jet4_char(c);
        switch (k.cls) {
            case Cls::Ignored: break;
            case Cls::Simple:
                in.insert(in.end(), k.b, k.b + k.n);
                ++n;
                break;
            case Cls::Accented:
                // Fills the positions of unaccented characters since the last accent with the
                // neutral 02. The list holds at most n bytes here, so resize never cuts it. For
                // "Bé", B makes n = 1, then é yields accents 02 0E, and the body is 4C 51 01 02 0E
                // 00.
                accents.resize(n, 0x02);
                accents.push_back(k.extra);
                in.insert(in.end(), k.b, k.b + k.n);
                ++n;
                break;
            case Cls::Unprintable: {
                // Records where the character stood, as a two-byte position with the top bit set.
                // In "a-b" the hyphen comes at n = 1, so v = 11 and the record is 80 0B 06 82; the
                // body becomes 4A 4C 01 01 01 01 80 0B 06 82 00. At n = 63, v is 259 and the
                // position is written 81 03.
                std::size_t v = 7 + 4 * n;
                unpr.push_back(std::uint8_t(0x80 | (v >> 8)));
                unpr.push_back(std::uint8_t(v));
                unpr.push_back(0x06);
                unpr.push_back(k.extra);
                break;
            }
        }
    }
    while (!accents.empty() && accents.back() <= 0x02) accents.pop_back();
    Bytes out = std::move(in);
    // Ends the primary part. 01 is below the first byte of every inline code in the tables, the
    // lowest being 07 for a space, so a text sorts before any longer text that begins with the
    // same codes. An empty text gives just 01 00.
    out.push_back(0x01);
    if (!accents.empty() || !unpr.empty()) out.insert(out.end(), accents.begin(), accents.end());
    if (!unpr.empty()) {
        out.insert(out.end(), {0x01, 0x01, 0x01});
        out.insert(out.end(), unpr.begin(), unpr.end());
    }
    out.push_back(0x00);
    return out;
}

// ---- Jet 3 General (Access 97) code-page-1252 table ------------------------

struct Jet3Char {
    // The default is the single code 10, which the table keeps for bytes that get no assignment of
    // their own. It is also the lowest inline code.
    std::uint8_t n = 1;
    std::uint8_t b[2] = {0x10, 0};
    std::uint8_t accent = 0;  // nibble; 0 = not accented
};

constexpr Jet3Char J(std::uint8_t a) { return {1, {a, 0}, 0}; }
constexpr Jet3Char J(std::uint8_t a, std::uint8_t b) { return {2, {a, b}, 0}; }
constexpr Jet3Char JA(std::uint8_t a, std::uint8_t acc) { return {1, {a, 0}, acc}; }

constexpr std::uint8_t kJet3Letters[26] = {0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A,
                                           0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72, 0x73, 0x74, 0x75,
                                           0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E};

// clang-format off
constexpr Jet3Char kJet3Upper[32] = {  // C0..DF; E0..FF equal except F7 and FF
    JA(0x60, 3), JA(0x60, 4), JA(0x60, 5), JA(0x60, 7), JA(0x60, 6), JA(0x60, 8), J(0x60, 0x66), JA(0x62, 9),
    JA(0x66, 3), JA(0x66, 4), JA(0x66, 5), JA(0x66, 6), JA(0x6A, 3), JA(0x6A, 4), JA(0x6A, 5), JA(0x6A, 6),
    J(0x65),     JA(0x70, 7), JA(0x72, 3), JA(0x72, 4), JA(0x72, 5), JA(0x72, 7), JA(0x72, 6), J(0x54),
    J(0x81),     JA(0x78, 3), JA(0x78, 4), JA(0x78, 5), JA(0x78, 6), JA(0x7D, 4), J(0x7F),     J(0x76, 0x76)};
// clang-format on

std::array<Jet3Char, 256> make_jet3_table() {
    std::array<Jet3Char, 256> t{};  // default: code 10 (controls, unassigned)
    // Tab, space and no-break space share one code, so they are indistinguishable in a key.
    t[0x09] = t[0x20] = t[0xA0] = J(0x11);
    // Unlike in Jet 4, the apostrophe and hyphen get ordinary codes here, 18 and 1E, and weigh in
    // the primary order. The table of 80..9F below reuses these two for curly single quotes and
    // dashes.
    for (int c = 0x21; c <= 0x2F; ++c) t[c] = J(std::uint8_t(0x12 + c - 0x21));
    for (int c = 0x30; c <= 0x39; ++c) t[c] = J(std::uint8_t(0x56 + c - 0x30));
    for (int c = 0x3A; c <= 0x40; ++c) t[c] = J(std::uint8_t(0x21 + c - 0x3A));
    for (int i = 0; i < 26; ++i) t[0x41 + i] = t[0x61 + i] = J(kJet3Letters[i]);
    for (int c = 0x5B; c <= 0x60; ++c) t[c] = J(std::uint8_t(0x28 + c - 0x5B));
    for (int c = 0x7B; c <= 0x7E; ++c) t[c] = J(std::uint8_t(0x2E + c - 0x7B));
    // clang-format off
    const Jet3Char x80[32] = {  // 80..9F
        J(0x10), J(0x10), J(0x18), J(0x32), J(0x13), J(0x33), J(0x34), J(0x35),
        J(0x36), J(0x37), JA(0x76, 0xA), J(0x18), J(0x72, 0x66), J(0x10), J(0x10), J(0x10),
        J(0x10), J(0x18), J(0x18), J(0x13), J(0x13), J(0x38), J(0x1E), J(0x1E),
        J(0x39), J(0x3A), JA(0x76, 0xA), J(0x18), J(0x72, 0x66), J(0x10), J(0x10), JA(0x7D, 6)};
    // clang-format on
    for (int i = 0; i < 32; ++i) t[0x80 + i] = x80[i];
    for (int c = 0xA1; c <= 0xA9; ++c) t[c] = J(std::uint8_t(0x3B + c - 0xA1));
    // clang-format off
    const Jet3Char xaa[22] = {  // AA..BF
        J(0x44), J(0x13), J(0x45), J(0x1E), J(0x46), J(0x47), J(0x48), J(0x49), J(0x58), J(0x59), J(0x4A),
        J(0x4B), J(0x4C), J(0x4D), J(0x4E), J(0x57), J(0x4F), J(0x13), J(0x50), J(0x51), J(0x52), J(0x53)};
    // clang-format on
    for (int i = 0; i < 22; ++i) t[0xAA + i] = xaa[i];
    // Copies the upper-case list to both halves; F7 and FF differ and are corrected by the two
    // lines after it, which must stay below.
    for (int i = 0; i < 32; ++i) t[0xC0 + i] = t[0xE0 + i] = kJet3Upper[i];
    t[0xF7] = J(0x55);
    t[0xFF] = JA(0x7D, 6);
    return t;
}

const std::array<Jet3Char, 256>& jet3_table() {
    static const std::array<Jet3Char, 256> t = make_jet3_table();
    return t;
}

// True for exactly the base codes that an accented entry in the table uses. Only these letters can
// differ by accent, so only they take a place in the accent nibbles. An accented entry with a new
// base code has to be added here as well.
bool jet3_significant(std::uint8_t code) {
    switch (code) {
        case 0x60:
        case 0x62:
        case 0x66:
        case 0x6A:
        case 0x70:
        case 0x72:
        case 0x76:
        case 0x78:
        case 0x7D: return true;
        default: return false;
    }
}

// Inline codes, then either 00 or the packed accent nibbles (no flag byte).
Bytes jet3_text_body(std::string_view s) {
    Bytes out;
    std::vector<std::uint8_t> nibbles;
    bool any_accent = false;
    // Significant codes since the last accented letter. They are written as filler only when
    // another accent follows, so a run after the last accent leaves no trace.
    std::size_t sig = 0;
    for (unsigned char b : s) {
        const Jet3Char& k = jet3_table()[b];
        out.insert(out.end(), k.b, k.b + k.n);
        if (k.accent) {
            // The leading zero nibble keeps the first accent byte below 10, under every inline
            // code, so the accent part also ends the primary part. It still exceeds the 00 that
            // closes an unaccented text, which therefore sorts first.
            if (!any_accent) nibbles.push_back(0);
            any_accent = true;
            nibbles.insert(nibbles.end(), sig, 2);
            sig = 0;
            nibbles.push_back(k.accent);
        } else {
            // Counts each code of a two-byte character by itself: the oe ligature (72 66) adds two
            // places.
            for (int i = 0; i < k.n; ++i) sig += jet3_significant(k.b[i]);
        }
    }
    if (!any_accent) {
        out.push_back(0x00);
        return out;
    }
    // A zero nibble closes the list and a second one pads it to whole bytes. "é" gives 0 4 0 0,
    // body 66 04 00; "aé" gives 0 2 4 0, body 60 66 02 40; in "bé" the b is not significant, so
    // the body is 61 66 04 00.
    nibbles.push_back(0);
    if (nibbles.size() % 2) nibbles.push_back(0);
    for (std::size_t i = 0; i < nibbles.size(); i += 2) out.push_back(std::uint8_t((nibbles[i] << 4) | nibbles[i + 1]));
    return out;
}

// ---- segments -------------------------------------------------------------

void put_be(Bytes& out, std::uint64_t v, int bytes) {
    // Writes only the low bytes of v, so the caller must have made sure that the value fits.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Two's complement big endian with the sign bit flipped.
void put_signed(Bytes& out, std::int64_t v, int bytes) {
    std::size_t at = out.size();
    put_be(out, std::uint64_t(v), bytes);
    // Flipping the sign bit puts negatives below positives in unsigned order. In two bytes, -1
    // turns from FF FF into 7F FF, and 5 from 00 05 into 80 05.
    out[at] ^= 0x80;
}

// IEEE big endian: positive values flip the sign bit, negative ones every bit.
void put_ieee(Bytes& out, std::uint64_t bits, int bytes) {
    std::size_t at = out.size();
    put_be(out, bits, bytes);
    // A larger magnitude means a smaller negative number, hence the full inversion. As singles, -2
    // (C0000000) becomes 3FFFFFFF, -1 (BF800000) becomes 407FFFFF and 1 (3F800000) becomes
    // BF800000, which is the right order.
    if (out[at] & 0x80) {
        for (std::size_t i = at; i < out.size(); ++i) out[i] = std::uint8_t(~out[i]);
    } else {
        out[at] ^= 0x80;
    }
}

// 8-byte groups: 09 after each full group but the last, which is padded and
// followed by its length. Descending inverts everything but the 09 markers.
void put_groups(Bytes& out, ByteSpan v, bool asc) {
    std::uint8_t inv = asc ? 0x00 : 0xFF;
    // Ten bytes become eight, 09, two plus six zero bytes, then 02; sixteen become eight, 09,
    // eight, 08. Ascending, a last length of at most 08 is below 09, so a value sorts before its
    // own continuation. Descending, the inverted length is at least F7 and the order reverses. An
    // empty value appends nothing.
    for (std::size_t at = 0; at < v.size(); at += 8) {
        std::size_t n = std::min<std::size_t>(8, v.size() - at);
        for (std::size_t i = 0; i < 8; ++i) out.push_back(std::uint8_t((i < n ? v[at + i] : 0) ^ inv));
        bool last = at + 8 >= v.size();
        out.push_back(last ? std::uint8_t(n ^ inv) : 0x09);
    }
}

// Accepts only the integer alternative of Value, with no conversion from floating point or
// Boolean. The range check is what makes the narrowing in put_be lossless.
std::int64_t integer_of(const Value& v, const ColumnDef& c, std::int64_t lo, std::int64_t hi) {
    if (!v.is<std::int64_t>()) mismatch(c);
    std::int64_t x = v.as<std::int64_t>();
    if (x < lo || x > hi) overflow(c);
    return x;
}

double double_of(const Value& v, const ColumnDef& c) {
    if (v.is<double>()) return v.as<double>();
    if (v.is<float>()) return v.as<float>();
    if (v.is<DateTime>()) return v.as<DateTime>().days;
    if (v.is<std::int64_t>()) return double(v.as<std::int64_t>());
    mismatch(c);
}

// The reference points into v, so it must not outlive the value.
const std::string& text_of(const Value& v, const ColumnDef& c) {
    if (!v.is<std::string>()) mismatch(c);
    return v.as<std::string>();
}

bool text_type(ColumnType t) { return t == ColumnType::Text || t == ColumnType::Memo; }

void check_collation(const ColumnDef& c, Format f) {
    if (c.sort_order != kGeneral || (f == Format::Jet4 && c.sort_version != 0))
        not_supported("the text column '" + c.name + "' uses a sort order other than General");
}

void encode_segment(Bytes& out, const KeySegment& seg, const Value& v, Format f, std::uint16_t code_page) {
    const ColumnDef& c = *seg.column;
    const bool asc = seg.ascending;
    // Checked before anything is appended. For text, check_collation throws when the sort order is
    // the cause; if it returns, the code page is what remains to report.
    if (!can_encode_key(c, f)) {
        if (text_type(c.type)) {
            check_collation(c, f);
            not_supported("text keys in code page " + std::to_string(c.code_page) + " (column '" + c.name + "')");
        }
        not_supported("keys of the column '" + c.name + "' (type " + std::to_string(int(c.type)) + ")");
    }
    // Boolean key segments are never NULL: the null bit is the value.
    if (v.is_null() && c.type != ColumnType::Boolean) {
        // A NULL segment is this one byte, with no body to invert.
        out.push_back(asc ? kNullAsc : kNullDesc);
        return;
    }
    out.push_back(asc ? kPresentAsc : kPresentDesc);
    // Start of the body, so that the final inversion leaves the flag and the earlier segments
    // alone.
    const std::size_t body = out.size();
    bool invert = !asc;
    switch (c.type) {
        case ColumnType::Boolean: {
            bool b = false;
            if (v.is<bool>()) b = v.as<bool>();
            else if (!v.is_null()) mismatch(c);
            // True is 00 and false FF, so true comes first when ascending. A NULL counts as false.
            out.push_back(b ? 0x00 : 0xFF);
            break;
        }
        case ColumnType::Byte: out.push_back(std::uint8_t(integer_of(v, c, 0, 255))); break;
        case ColumnType::Integer:
            put_signed(out,
                       integer_of(v, c, std::numeric_limits<std::int16_t>::min(),
                                  std::numeric_limits<std::int16_t>::max()),
                       2);
            break;
        case ColumnType::Long:
            put_signed(out,
                       integer_of(v, c, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()),
                       4);
            break;
        case ColumnType::Currency:
            if (!v.is<Currency>()) mismatch(c);
            put_signed(out, v.as<Currency>().scaled, 8);
            break;
        case ColumnType::Single: {
            float x;
            // A double is taken only if it survives the round trip through float: 0.5 does, 0.1
            // does not and is a type mismatch, as is a NaN held in a double.
            if (v.is<float>()) x = v.as<float>();
            else if (v.is<double>() && double(float(v.as<double>())) == v.as<double>()) x = float(v.as<double>());
            else mismatch(c);
            std::uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put_ieee(out, bits, 4);
            break;
        }
        case ColumnType::Double:
        case ColumnType::DateTime: {
            double x = double_of(v, c);
            std::uint64_t bits;
            std::memcpy(&bits, &x, 8);
            put_ieee(out, bits, 8);
            break;
        }
        case ColumnType::Guid: {
            if (!v.is<Guid>()) mismatch(c);
            const auto& g = v.as<Guid>().bytes;
            // Reverses the first four bytes and swaps the next two pairs, so the key compares the
            // fields from their most significant byte: stored 33 22 11 00 goes in as 00 11 22 33.
            const std::uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
            std::uint8_t text_order[16];
            for (int i = 0; i < 16; ++i) text_order[i] = g[order[i]];
            put_groups(out, ByteSpan(text_order, 16), asc);
            // put_groups has applied the direction already. Inverting again would undo it and also
            // flip the 09 markers.
            invert = false;
            break;
        }
        case ColumnType::Binary: {
            if (!v.is<Bytes>()) mismatch(c);
            const Bytes& b = v.as<Bytes>();
            // put_groups would add no bytes for it, leaving a flag without a body.
            if (b.empty()) not_supported("an empty binary value in the key of '" + c.name + "'");
            put_groups(out, b, asc);
            invert = false;
            break;
        }
        case ColumnType::Text:
        case ColumnType::Memo: {
            const std::string& s = text_of(v, c);
            if (f == Format::Jet4) {
                std::u16string u = utf8_to_utf16(s);
                // Cutting comes before trimming, so spaces that end up last because of the cut are
                // dropped too. Trailing spaces therefore do not distinguish keys.
                if (u.size() > kMaxTextChars) u.resize(kMaxTextChars);
                while (!u.empty() && u.back() == u' ') u.pop_back();
                Bytes t = jet4_text_body(u);
                if (asc) {
                    out.insert(out.end(), t.begin(), t.end());
                } else {
                    // The whole body, end marks included, is inverted and then closed with a plain
                    // 00: "A" gives B5 FE FF 00. Clearing invert below keeps that last byte as it
                    // is.
                    for (auto b : t) out.push_back(std::uint8_t(~b));
                    out.push_back(0x00);
                }
                invert = false;
            } else {
                // can_encode_key lets a column with code page 0 through, since the page comes from
                // the caller in that case. It has to be checked again here, once the real page is
                // known.
                std::uint16_t cp = c.code_page ? c.code_page : code_page;
                if (cp != 1252) not_supported("text keys in code page " + std::to_string(cp));
                Bytes raw = encode_jet3_text(s, cp);
                if (raw.size() > kMaxTextChars) raw.resize(kMaxTextChars);
                while (!raw.empty() && raw.back() == ' ') raw.pop_back();
                Bytes t = jet3_text_body(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
                // Jet 3 text leaves invert set for descending columns, so the common loop at the
                // end flips its whole body and no extra end byte follows.
                out.insert(out.end(), t.begin(), t.end());
            }
            break;
        }
        default: not_supported("keys of the column '" + c.name + "'");
    }
    // Handles the descending bodies that did not deal with direction themselves. A Long of 1 turns
    // from 80 00 00 01 into 7F FF FF FE.
    if (invert)
        for (std::size_t i = body; i < out.size(); ++i) out[i] = std::uint8_t(~out[i]);
}

}  // namespace

// encode_segment relies on this check, so a type accepted here also needs a case in its switch.
// For text the answer depends on the format: Jet 4 looks at the sort version, Jet 3 at the code
// page.
bool can_encode_key(const ColumnDef& column, Format format) {
    switch (column.type) {
        case ColumnType::Boolean:
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
        case ColumnType::Guid:
        case ColumnType::Binary: return true;
        case ColumnType::Text:
        case ColumnType::Memo:
            if (column.sort_order != kGeneral) return false;
            if (format == Format::Jet4) return column.sort_version == 0;
            return column.code_page == 0 || column.code_page == 1252;
        default: return false;  // Decimal keys are unverified; OLE cannot be indexed
    }
}

// values[i] belongs to segs[i]. Segments are joined without separators, which works because each
// body has a fixed width or marks its own end. If any column throws, no partial key is returned.
Bytes encode_index_key(const std::vector<KeySegment>& segs, const std::vector<Value>& values, Format format,
                       std::uint16_t code_page) {
    if (segs.empty() || segs.size() != values.size())
        throw Error(errc::InvalidArgument, "An index key needs one value per key column");
    Bytes out;
    out.reserve(32);  // most keys: one growth instead of several
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (!segs[i].column) throw Error(errc::InvalidArgument, "An index key column is missing");
        encode_segment(out, segs[i], values[i], format, code_page);
    }
    return out;
}

// Gives the same bytes as encode_index_key for values reached through pointers, sparing the caller
// a copy. The pointers are dereferenced unchecked, so a NULL column needs a null Value, not a null
// pointer. Both functions must stay in step, or keys made by one would not match those of the
// other.
Bytes encode_index_key_of(const std::vector<KeySegment>& segs, std::span<const Value* const> values, Format format,
                          std::uint16_t code_page) {
    if (segs.empty() || segs.size() != values.size())
        throw Error(errc::InvalidArgument, "An index key needs one value per key column");
    Bytes out;
    out.reserve(32);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (!segs[i].column) throw Error(errc::InvalidArgument, "An index key column is missing");
        encode_segment(out, segs[i], *values[i], format, code_page);
    }
    return out;
}

}  // namespace jet
