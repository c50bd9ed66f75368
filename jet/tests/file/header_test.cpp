/*
 * Checks the decoding of page 0 and the encryption of the other pages. Headers come from sample
 * files or are built decoded by jet4_page0, altered, and masked last, since parse_header expects
 * the page as it is stored. The mask is an XOR, so the same call puts it on and takes it off.
 * Damaged and foreign headers must fail with the right error number and a telling message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "common/error_number.h"
#include "file/file_test_util.h"
#include "file/header.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

using test::corpus_dir;
using test::test_data_dir;

// The header mask for file offsets 0x18..0x97, as published.
const Bytes kKeystream = {
    0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55, 0xeb, 0xa9, 0x67, 0x72, 0x43, 0x3f, 0x00, 0x9c, 0x7a, 0x9f, 0x90,
    0xff, 0x80, 0x9a, 0x31, 0xc5, 0x79, 0xba, 0xed, 0x30, 0xbc, 0xdf, 0xcc, 0x9d, 0x63, 0xd9, 0xe4, 0xc3, 0x7b, 0x42,
    0xfb, 0x8a, 0xbc, 0x4e, 0x86, 0xfb, 0xec, 0x37, 0x5d, 0x44, 0x9c, 0xfa, 0xc6, 0x5e, 0x28, 0xe6, 0x13, 0xb6, 0x8a,
    0x60, 0x54, 0x94, 0x7b, 0x36, 0xf5, 0x72, 0xdf, 0xb1, 0x77, 0xf4, 0x13, 0x43, 0xcf, 0xaf, 0xb1, 0x33, 0x34, 0x61,
    0x79, 0x5b, 0x92, 0xb5, 0x7c, 0x2a, 0x05, 0xf1, 0x7c, 0x99, 0x01, 0x1b, 0x98, 0xfd, 0x12, 0x4f, 0x4a, 0x94, 0x6c,
    0x3e, 0x60, 0x26, 0x5f, 0x95, 0xf8, 0xd0, 0x89, 0x24, 0x85, 0x67, 0xc6, 0x1f, 0x27, 0x44, 0xd2, 0xee, 0xcf, 0x65,
    0xed, 0xff, 0x07, 0xc7, 0x46, 0xa1, 0x78, 0x16, 0x0c, 0xed, 0xe9, 0x2d, 0x62, 0xd4,
};

TEST(Rc4, HeaderKeyGivesThePublishedKeystream) {
    const std::uint8_t key[] = {0xC7, 0xDA, 0x39, 0x6B};
    Bytes out(kKeystream.size(), 0);
    // XOR into zeros leaves the keystream itself in the buffer.
    rc4_xor(key, out);
    EXPECT_EQ(out, kKeystream);

    // Masking touches exactly 126 (Jet 3) / 128 (Jet 4) bytes from 0x18.
    for (Format f : {Format::Jet3, Format::Jet4}) {
        Bytes page(4096, 0);
        apply_header_mask(page, f);
        std::size_t n = header_mask_length(f);
        EXPECT_EQ(Bytes(page.begin() + 0x18, page.begin() + 0x18 + n),
                  Bytes(kKeystream.begin(), kKeystream.begin() + n));
        // The bytes on either side of the masked range must still be zero; for Jet 4 that range
        // ends at 0x97, for Jet 3 at 0x95.
        EXPECT_EQ(page[0x17], 0);
        EXPECT_EQ(page[0x18 + n], 0);
    }
}

struct SampleFile {
    std::filesystem::path path;
    Format format;
};

TEST(Header, SampleFilesDecode) {
    std::vector<SampleFile> files = {{test_data_dir() / "tavo-new.mdb", Format::Jet4},
                                     {test_data_dir() / "tavo-2003.mdb", Format::Jet4}};
    for (const char* name : {"testV1997.mdb", "queryTestV1997.mdb"})
        files.push_back({corpus_dir() / name, Format::Jet3});
    for (const char* name : {"testV2000.mdb", "testV2003.mdb"}) files.push_back({corpus_dir() / name, Format::Jet4});
    int read = 0;
    for (const auto& f : files) {
        if (!std::filesystem::exists(f.path)) continue;  // the corpus is optional
        SCOPED_TRACE(f.path.string());
        Bytes raw = test::read_file_bytes(f.path);
        HeaderInfo h = parse_header(raw, raw.size());
        EXPECT_EQ(h.format, f.format);
        EXPECT_EQ(h.page_size, f.format == Format::Jet3 ? 2048u : 4096u);
        EXPECT_EQ(h.code_page, 1252);
        EXPECT_EQ(h.sort_order, 0x0409);
        EXPECT_EQ(h.sort_version, 0);
        EXPECT_EQ(h.encoding_key, 0u);
        EXPECT_EQ(h.password, "");
        if (f.format == Format::Jet4) {
            EXPECT_GT(h.creation_date, 30000.0);  // after 1982
        }
        ++read;
    }
    // Absent files are skipped above, so without this count the test could pass having read
    // nothing.
    EXPECT_GE(read, 2);
}

TEST(Header, Jet3WorkedExampleBytes) {
    auto p = corpus_dir() / "testV1997.mdb";
    JET_REQUIRE_CORPUS_FILE(p);
    Bytes raw = test::read_file_bytes(p);
    // Ten stored bytes from 0x38, checked before decoding so that a different file is not mistaken
    // for a decoding error. With the mask bytes e4 c3, the stored ed c7 at 0x3A become 09 04, sort
    // order 0x0409; 9f 46 at 0x3C become e4 04, code page 1252.
    const Bytes stored = {0x62, 0xd9, 0xed, 0xc7, 0x9f, 0x46, 0xfb, 0x8a, 0xbc, 0x4e};
    ASSERT_EQ(Bytes(raw.begin() + 0x38, raw.begin() + 0x42), stored);
    apply_header_mask(raw, Format::Jet3);
    const Bytes decoded = {0x01, 0x00, 0x09, 0x04, 0xe4, 0x04, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(raw.begin() + 0x38, raw.begin() + 0x42), decoded);
}

TEST(Header, Jet4PasswordIsUnmaskedWithTheCreationDate) {
    // Decoded area of a file whose password is "password", created on day 44568.
    Bytes page = test::jet4_page0(44568.6769);
    // The whole day number, 44568 or 0xAE18, is XORed over the area as a 32-bit value. Its upper
    // half is zero, so just the first of every two characters changes: 0xAE68 gives 0x70, 'p', and
    // the next, 0x0061, is already 'a'. The ninth, 0xAE18, gives the zero that ends the password.
    const Bytes area = {0x68, 0xae, 0x61, 0x00, 0x6b, 0xae, 0x73, 0x00, 0x6f, 0xae,
                        0x6f, 0x00, 0x6a, 0xae, 0x64, 0x00, 0x18, 0xae, 0x00, 0x00};
    std::copy(area.begin(), area.end(), page.begin() + 0x42);
    apply_header_mask(page, Format::Jet4);
    HeaderInfo h = parse_header(page, page.size());
    EXPECT_EQ(h.password, "password");
    EXPECT_DOUBLE_EQ(h.creation_date, 44568.6769);
    EXPECT_EQ(h.code_page, 1252);
    EXPECT_EQ(h.sort_order, 0x0409);

    // Non-ASCII UCS-2 and a 20-character password with no terminator.
    Bytes full = test::jet4_page0(44568.25);
    std::u16string pw = u"Zürich-€-0123456789x";
    // Twenty UTF-16 units fill the 40 bytes from 0x42 to 0x69 exactly; one more would run past the
    // password area, and none is left for a terminator.
    ASSERT_EQ(pw.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
        put_u16le(full, 0x42 + 2 * i, std::uint16_t(pw[i] ^ ((i % 2 == 0) ? 0xAE18 : 0)));
    apply_header_mask(full, Format::Jet4);
    EXPECT_EQ(parse_header(full, full.size()).password, "Zürich-€-0123456789x");
}

TEST(Header, Jet3PasswordIsCodePageText) {
    Bytes page = test::jet4_page0(0);
    page.resize(2048);
    page[0x14] = 0x00;
    std::fill(page.begin() + 0x42, page.begin() + 0x6A, 0);
    // In Jet 3 the sort order is at 0x3A. The Jet 4 place, 0x6E, is cleared so that reading the
    // wrong one cannot give the expected value.
    put_u16le(page, 0x3A, 0x0409);
    put_u16le(page, 0x6E, 0);
    // 0x80 and 0x9C are control codes in Latin-1, so these two tell a real code page 1252
    // conversion from a plain widening of bytes.
    const Bytes pw = {'S', 'e', 0xDF, 0x80, 0x9C};  // "Seß€œ" in code page 1252
    std::copy(pw.begin(), pw.end(), page.begin() + 0x42);
    apply_header_mask(page, Format::Jet3);
    HeaderInfo h = parse_header(page, page.size());
    EXPECT_EQ(h.format, Format::Jet3);
    EXPECT_EQ(h.sort_order, 0x0409);
    EXPECT_EQ(h.password, "Seß€œ");
}

TEST(Header, BadHeadersAreRefused) {
    Bytes good = test::jet4_page0(40000.5);
    apply_header_mask(good, Format::Jet4);
    // Changes a copy of the page after masking. This works because the bytes changed through it,
    // the page type, the name and the version at 0x14, all lie before 0x18, where the mask starts.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    auto set_name = [](Bytes& b, const char* name) {
        std::fill(b.begin() + 4, b.begin() + 0x14, 0);
        std::copy(name, name + std::strlen(name), b.begin() + 4);
    };
    Bytes random(4096);
    std::mt19937 rng(7);
    for (auto& x : random) x = std::uint8_t(rng());
    // The page is built with date 0 and the NaN put in afterwards, as jet4_page0 casts its date to
    // an integer, which is undefined for NaN. It must go in before the mask, which covers 0x72.
    Bytes bad_date = test::jet4_page0(0);
    put_f64le(bad_date, 0x72, std::numeric_limits<double>::quiet_NaN());
    apply_header_mask(bad_date, Format::Jet4);

    struct Case {
        const char* what;
        Bytes raw;
        std::uint64_t file_size;
        std::int32_t number;
        const char* says;
    };
    // The size of the file is given apart from the bytes in hand, so the two can disagree: a whole
    // page 0 of a file of 12388 bytes is "truncated", as 100 bytes are left over after three
    // pages, while 3000 bytes of page 0 from a file of 8192 are "incomplete". A readable signature
    // with a foreign name or version gives UnrecognizedFormat; damage gives Corrupt.
    const Case cases[] = {
        {"empty", {}, 0, errc::Corrupt, "empty"},
        {"ten bytes", Bytes(10, 0), 10, errc::Corrupt, "too short"},
        {"wrong signature", with([&](Bytes& b) { set_name(b, "Standard Jot DB"); }), 4096, errc::Corrupt, "not a Jet"},
        {"page type not 0", with([](Bytes& b) { b[0] = 1; }), 4096, errc::Corrupt, "not a Jet"},
        {"random bytes", random, 4096, errc::Corrupt, "not a Jet"},
        {"ACE name", with([&](Bytes& b) {
             set_name(b, "Standard ACE DB");
             b[0x14] = 2;
         }),
         4096, errc::UnrecognizedFormat, "ACE"},
        {"ACE version byte", with([](Bytes& b) { b[0x14] = 3; }), 4096, errc::UnrecognizedFormat, "ACE"},
        {"unknown version", with([](Bytes& b) { b[0x14] = 0x42; }), 4096, errc::UnrecognizedFormat, "unknown"},
        {"MSISAM", with([&](Bytes& b) { set_name(b, "MSISAM Database"); }), 4096, errc::UnrecognizedFormat, "MSISAM"},
        {"shorter than a page", Bytes(good.begin(), good.begin() + 2000), 2000, errc::Corrupt, "shorter than one page"},
        {"partial last page", good, 4096 * 3 + 100, errc::Corrupt, "truncated"},
        {"page 0 cut short", Bytes(good.begin(), good.begin() + 3000), 8192, errc::Corrupt, "incomplete"},
        {"creation date not a number", bad_date, 4096, errc::Corrupt, "creation date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = expect_error(c.number, [&] { parse_header(c.raw, c.file_size); });
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    // The unchanged page passes with a file of three whole pages, so the refusals above come from
    // the changes made.
    EXPECT_NO_THROW(parse_header(good, 4096 * 3));
}

TEST(Header, EncryptedPagesUsePageNumberKeys) {
    Bytes page(4096);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = std::uint8_t(i * 7);
    Bytes enc = page;
    // The key is the encoding key XOR the page number, lowest byte first: 0x11223344 with page
    // 0x55 gives 11 33 22 11. Building it by hand below checks the byte order as well.
    crypt_page(0x11223344, 0x55, enc);
    Bytes expect = page;
    const std::uint8_t key[] = {0x44 ^ 0x55, 0x33, 0x22, 0x11};
    rc4_xor(key, expect);
    EXPECT_EQ(enc, expect);
    // The same call decrypts, since the keystream depends on nothing but the key and the page
    // number.
    crypt_page(0x11223344, 0x55, enc);
    EXPECT_EQ(enc, page);
    crypt_page(0x11223344, 0, enc);  // page 0 carries only the header mask
    EXPECT_EQ(enc, page);
}

}  // namespace
}  // namespace jet
