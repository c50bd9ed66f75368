/*
 * Checks the index page codec by building pages from decoded entries, parsing them back and
 * comparing fields and raw bytes. long_leaf and entry make the synthetic pages, and offsets
 * supplies the positions that differ between Jet 3 and Jet 4, so one test body can serve both
 * formats. Pages from sample files come through FilePages and are held against what
 * build_index_page makes of their entries. The last two tests check the shortcuts, comparing
 * through a view and inserting in place, against parsing and rebuilding the page, which serves as
 * the reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>

#include "common/error_number.h"
#include "index/index_page.h"
#include "index/index_test_util.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

using idxtest::FilePages;
using idxtest::hex;

// Compares decoded fields only, so two pages can match here while their bytes differ, for example
// in the stored prefix length or after the last entry. The entry counts must be compared before
// the loop, which indexes both lists by the size of a.
bool same_page(const IndexPage& a, const IndexPage& b) {
    if (a.leaf != b.leaf || a.owner != b.owner || a.prev != b.prev || a.next != b.next || a.tail != b.tail ||
        a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const IndexEntry &x = a.entries[i], &y = b.entries[i];
        if (x.key != y.key || x.data_page != y.data_page || x.data_row != y.data_row || x.child != y.child)
            return false;
    }
    return true;
}

IndexEntry entry(Bytes key, std::uint32_t page, std::uint8_t row, std::uint32_t child = 0) {
    IndexEntry e;
    e.key = std::move(key);
    e.data_page = page;
    e.data_row = row;
    e.child = child;
    return e;
}

// Long keys 7F 80 00 00 nn (ascending ids).
IndexPage long_leaf(std::size_t n, std::uint32_t first_page = 62) {
    // The index goes into the last two key bytes, high byte first, so keys ascend strictly up to
    // 65536 entries. The row is one byte and wraps: entry 256 has key 7F 80 00 01 00 and row 0.
    // Each entry takes 9 bytes on a plain leaf, 5 of key and 4 of row pointer.
    IndexPage p;
    p.owner = 24;
    for (std::size_t i = 0; i < n; ++i)
        p.entries.push_back(
            entry({0x7F, 0x80, 0x00, std::uint8_t(i >> 8), std::uint8_t(i)}, first_page, std::uint8_t(i)));
    return p;
}

std::uint32_t size_of(Format f) { return f == Format::Jet3 ? 2048 : 4096; }

// Positions in the page of the prefix length, the node flag, the entry mask and the first entry.
// Mask bit n stands for offset n from the first entry and is set where an entry ends. In Jet 4 the
// mask has 453 bytes, or 3624 bits, which covers every end offset up to 3616.
struct Offsets {
    std::size_t prefix, flag, mask, first;
};
Offsets offsets(Format f) {
    return f == Format::Jet3 ? Offsets{0x14, 0x15, 0x16, 0xF8} : Offsets{0x18, 0x1A, 0x1B, 0x1E0};
}

TEST(IndexPage, Jet4LeafLayout) {
    // The four-entry leaf of a Long primary key, as Access wrote it.
    IndexPage p = long_leaf(4);
    Bytes b = build_index_page(p, Format::Jet4, 4096);
    // FC 0D is the free space, 0x0DFC = 3580, or 3616 bytes of entry area less 4 entries of 9. The
    // 18 after it is owner 24. The mask begins at 0x1B, where 00 02 04 08 10 sets bits 9, 18, 27
    // and 36, the ends of the four entries.
    Bytes head = hex(
        "04 01 FC 0D 18 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 02 04 08 10 00");
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 33), head);
    EXPECT_EQ(Bytes(b.begin() + 0x1E0, b.begin() + 0x1E0 + 37),
              hex("7F 80 00 00 00 00 00 3E 00  7F 80 00 00 01 00 00 3E 01  7F 80 00 00 02 00 00 3E 02"
                  "7F 80 00 00 03 00 00 3E 03 00"));
    EXPECT_TRUE(same_page(parse_index_page(b, Format::Jet4), p));
}

TEST(IndexPage, RoundTripsBothVersionsAndKinds) {
    std::mt19937 rng(7);
    for (Format f : {Format::Jet3, Format::Jet4}) {
        const Offsets o = offsets(f);
        for (bool leaf : {true, false}) {
            for (std::size_t n : {0u, 1u, 2u, 57u}) {
                SCOPED_TRACE(std::to_string(int(f)) + (leaf ? " leaf " : " node ") + std::to_string(n));
                IndexPage p;
                p.leaf = leaf;
                p.owner = 0x1234;
                p.prev = 7;
                p.next = 0x00ABCDEF;
                p.tail = leaf ? 0 : 99;
                for (std::size_t i = 0; i < n; ++i) {
                    // The second byte counts up, which keeps the keys in order whatever random
                    // bytes follow. A key has at most 2 + 19 = 21 bytes, so 57 leaf entries need
                    // at most 57 * 25 = 1425 of the 1800 bytes in Jet 3.
                    Bytes key{0x7F, std::uint8_t(i)};
                    for (std::size_t k = rng() % 20; k; --k) key.push_back(std::uint8_t(rng()));
                    p.entries.push_back(
                        entry(key, 0xFFFFFF - std::uint32_t(i), std::uint8_t(i), leaf ? 0 : 1000 + std::uint32_t(i)));
                }
                Bytes b = build_index_page(p, f, size_of(f));
                ASSERT_EQ(b.size(), size_of(f));
                EXPECT_TRUE(same_page(parse_index_page(b, f), p));
                EXPECT_EQ(b[o.flag], leaf ? 0 : 1);
                EXPECT_EQ(b[o.prefix], 0);  // fits without compression
                // The word at offset 2 is the free space; on a page without entries it is the
                // whole entry area.
                EXPECT_EQ(u16le(b, 2), size_of(f) - o.first - index_page_used(p, f));
                if (f == Format::Jet4) {
                    EXPECT_EQ(u32le(b, 8), 0u);
                }
            }
        }
    }
}

// A page that needs compression gets the key prefix its first and last entries share.
TEST(IndexPage, CompressesOnlyWhenNeeded) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        const Offsets o = offsets(f);
        const std::size_t cap = index_page_capacity(f);
        EXPECT_EQ(cap, f == Format::Jet3 ? 1800u : 3616u);
        // Rounds down: 200 entries fill the 1800 bytes of Jet 3 exactly, and 401 take 3609 of the
        // 3616 in Jet 4. One entry more gives the smallest page that has to be compressed.
        std::size_t fits_plain = cap / 9;  // 9-byte leaf entries
        IndexPage p = long_leaf(fits_plain);
        EXPECT_EQ(index_page_prefix(p, f), 0u);
        p = long_leaf(fits_plain + 1);
        // Jet 3 has 201 entries here, all with 00 in the fourth key byte, so four bytes are
        // shared. Jet 4 has 402, the last being 401 = 0x0191, so the fourth byte differs and three
        // are shared.
        const std::size_t want = p.entries.size() <= 256 ? 4 : 3;  // keys 7F 80 00 hi lo
        EXPECT_EQ(index_page_prefix(p, f), want);
        ASSERT_TRUE(fits_on_page(p, f));
        Bytes b = build_index_page(p, f, size_of(f));
        EXPECT_EQ(b[o.prefix], want);
        EXPECT_TRUE(same_page(parse_index_page(b, f), p));
        // Second entry stored without the prefix: the mask's second set bit.
        std::size_t p_len = b[o.prefix];
        // The first entry is stored whole and later ones lose the prefix. In Jet 3 the second ends
        // at 9 + 5 = 14, bit 6 of mask byte 1; in Jet 4 at 9 + 6 = 15, bit 7 of that byte.
        std::size_t second_end = 9 + (9 - p_len);
        EXPECT_TRUE((b[o.mask + second_end / 8] >> (second_end % 8)) & 1);
        EXPECT_EQ(u16le(b, 2), size_of(f) - o.first - (9 + (p.entries.size() - 1) * (9 - p_len)));
    }
}

TEST(IndexPage, CapacityBoundary) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        const std::size_t cap = index_page_capacity(f);
        // Two incompressible entries filling the area exactly, then one byte more.
        IndexPage p;
        // Each key leaves 4 bytes for its row pointer: in Jet 3 both have 896 bytes, and the
        // entries take 900 + 900 = 1800. The fill bytes differ from the first one on, so no shared
        // prefix can save space.
        Bytes k1(cap / 2 - 4, 0x11), k2(cap - cap / 2 - 4, 0x22);
        p.entries = {entry(k1, 1, 0), entry(k2, 1, 1)};
        EXPECT_TRUE(fits_on_page(p, f));
        Bytes b = build_index_page(p, f, size_of(f));
        EXPECT_EQ(u16le(b, 2), size_of(f) - offsets(f).first - cap);
        EXPECT_TRUE(same_page(parse_index_page(b, f), p));
        p.entries[1].key.push_back(0x22);
        EXPECT_FALSE(fits_on_page(p, f));
        // A page that does not fit makes the build throw, so callers need to ask fits_on_page
        // first.
        expect_error(errc::Corrupt, [&] { build_index_page(p, f, size_of(f)); });
    }
}

TEST(IndexPage, DamagedPagesAreCorrupt) {
    const Format f = Format::Jet4;
    const Offsets o = offsets(f);
    const Bytes good = build_index_page(long_leaf(4), f, 4096);
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // Each case breaks one rule of a valid page. Bit 7 of mask byte 452 is offset 3623, beyond the
    // 3616 bytes of entries. A prefix of 10 exceeds the 9-byte first entry. The swap exchanges the
    // last key bytes 00 and 01. Mask value 04 ends an entry at offset 2, too short for a 4-byte
    // row pointer. The cut at 0x100 falls before the first entry at 0x1E0.
    const std::vector<Damage> damages = {
        {"data page type", [](Bytes& b) { b[0] = 0x01; }},
        {"mask bit past the page end", [&](Bytes& b) { b[o.mask + 452] = 0x80; }},
        {"prefix longer than the first entry", [&](Bytes& b) { b[o.prefix] = 10; }},
        {"entries out of order", [&](Bytes& b) { std::swap(b[o.first + 4], b[o.first + 9 + 4]); }},
        {"entry shorter than its row pointer", [&](Bytes& b) { b[o.mask] = 0x04; }},
        {"truncated page", [&](Bytes& b) { b.resize(0x100); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes b = good;
        d.apply(b);
        expect_error(errc::Corrupt, [&] { parse_index_page(b, f); });
    }
}

// A prefix longer than the keys reaches into the row pointers: an entry is
// still the prefix and then its stored bytes.
TEST(IndexPage, PrefixReachingIntoThePointersDecodes) {
    const Format f = Format::Jet4;
    const Offsets o = offsets(f);
    Bytes b = build_index_page(long_leaf(2), f, 4096);
    b[o.prefix] = 8;                        // key 7F 80 00 00 00, then 00 00 3E of the pointer
    // The entries ended at 9 and 18. Moving the second end to 10 leaves that entry one stored
    // byte, at offset 9.
    b[o.mask + 18 / 8] &= ~(1u << 18 % 8);  // the second entry ends after one byte
    b[o.mask + 10 / 8] |= 1u << 10 % 8;
    // The second entry is now the 8 prefix bytes 7F 80 00 00 00 00 00 3E and then 05, which reads
    // as key 7F 80 00 00 00, page 62, row 5. Its key equals the first entry's, and row 5 after row
    // 0 keeps the page in order.
    b[o.first + 9] = 0x05;
    const IndexPage p = parse_index_page(b, f);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_TRUE(same_page(p, [] {
        IndexPage want = long_leaf(1);
        want.entries.push_back(entry(hex("7F 80 00 00 00"), 62, 5));
        return want;
    }()));
}

// Random damage to header, mask and entries: parsed or refused as Corrupt, never more.
TEST(IndexPage, RandomDamageIsRefusedCleanly) {
    std::mt19937 rng(11);
    for (Format f : {Format::Jet3, Format::Jet4}) {
        IndexPage p = long_leaf(f == Format::Jet3 ? 180 : 300);  // a compressed intermediate page
        p.leaf = false;
        for (auto& e : p.entries) e.child = 77;
        p.tail = 78;
        const Bytes good = build_index_page(p, f, size_of(f));
        for (int i = 0; i < 3000; ++i) {
            Bytes b = good;
            for (int k = 1 + int(rng() % 4); k; --k) {
                // Half of the writes are aimed at the header, the mask and the first 16 entry
                // bytes, which decide how the rest is read. Spread evenly, only about one in eight
                // would land there.
                std::size_t at = rng() % 2 ? rng() % (offsets(f).first + 16) : rng() % b.size();
                b[at] = std::uint8_t(rng());
            }
            // A parse that succeeds is accepted, since a changed byte can still leave a valid
            // page. An exception of a type other than Error escapes and fails the test.
            try {
                parse_index_page(b, f);
            } catch (const Error& e) {
                ASSERT_EQ(e.number(), errc::Corrupt) << e.what();
            }
        }
    }
}

// ---- Access-made pages ------------------------------------------------------

TEST(IndexPageCorpus, WorkedExamples) {
    JET_REQUIRE_CORPUS();
    {
        FilePages file(idxtest::corpus_dir() / "indexTestV2000.mdb");
        IndexPage p = parse_index_page(file.raw(28), Format::Jet4);
        EXPECT_TRUE(same_page(p, long_leaf(4)));
    }
    {
        FilePages file(idxtest::corpus_dir() / "compIndexTestV2000.mdb");
        // The root has one entry, for child 32, and its tail names the last child, 33. The checks
        // below tie them together: the entry's key is the last key on page 32, whose next link
        // leads to page 33.
        IndexPage root = parse_index_page(file.raw(29), Format::Jet4);
        EXPECT_FALSE(root.leaf);
        EXPECT_EQ(root.owner, 15u);
        EXPECT_EQ(root.tail, 33u);
        ASSERT_EQ(root.entries.size(), 1u);
        EXPECT_EQ(root.entries[0].key, hex("80 7F FF FF EC"));
        EXPECT_EQ(root.entries[0].data_page, 17u);
        EXPECT_EQ(root.entries[0].data_row, 0u);
        EXPECT_EQ(root.entries[0].child, 32u);
        IndexPage left = parse_index_page(file.raw(32), Format::Jet4);
        EXPECT_EQ(file.raw(32)[0x18], 3);
        EXPECT_EQ(left.entries.size(), 510u);
        EXPECT_EQ(left.next, 33u);
        EXPECT_EQ(left.entries.back().key, root.entries[0].key);
        IndexPage right = parse_index_page(file.raw(33), Format::Jet4);
        ASSERT_EQ(right.entries.size(), 2u);
        EXPECT_EQ(right.entries[0].key, hex("FF"));
        EXPECT_EQ(right.entries[1].data_page, 20u);
        EXPECT_EQ(right.entries[1].data_row, 58u);
    }
    {
        FilePages file(idxtest::corpus_dir() / "compIndexTestV1997.mdb");
        IndexPage root = parse_index_page(file.raw(36), Format::Jet3);
        EXPECT_FALSE(root.leaf);
        EXPECT_EQ(root.tail, 39u);
        ASSERT_EQ(root.entries.size(), 2u);
        EXPECT_EQ(root.entries[0].key, hex("80 7F FF F4 D3"));
        EXPECT_EQ(root.entries[0].data_page, 32u);
        EXPECT_EQ(root.entries[0].data_row, 98u);
        EXPECT_EQ(root.entries[0].child, 37u);
        EXPECT_EQ(root.entries[1].child, 38u);
        EXPECT_EQ(parse_index_page(file.raw(37), Format::Jet3).entries.size(), 299u);
        EXPECT_EQ(u16le(file.raw(37), 2), 3u);
        EXPECT_EQ(parse_index_page(file.raw(38), Format::Jet3).entries.size(), 211u);
    }
}

// Every index page Access (and the fixture writer) made parses and builds back
// to its own bytes: Access compresses a page only when it must, and then by
// the key bytes the first and last entries share.
TEST(IndexPageCorpus, EveryPageParsesAndRebuildsExactly) {
    JET_REQUIRE_CORPUS();
    struct Count {
        std::size_t pages = 0, exact = 0, stale_tail = 0, node_flag_zero = 0;
    };
    for (const std::filesystem::path& dir : {idxtest::corpus_dir(), std::filesystem::path(TAVO_TEST_DATA_DIR)}) {
        Count c;
        for (const auto& path : idxtest::mdb_files(dir)) {
            FilePages file(path);
            const Format f = file.format();
            const Offsets o = offsets(f);
            for (std::uint32_t n = 1; n < file.page_count(); ++n) {
                ByteSpan raw = file.raw(n);
                if ((raw[0] != 0x03 && raw[0] != 0x04) || raw[1] != 0x01) continue;
                SCOPED_TRACE(file.name() + " page " + std::to_string(n));
                ++c.pages;
                IndexPage p;
                ASSERT_NO_THROW(p = parse_index_page(raw, f));
                Bytes b = build_index_page(p, f, file.page_size());
                EXPECT_TRUE(same_page(parse_index_page(b, f), p));
                if (std::equal(b.begin(), b.end(), raw.begin(), raw.end())) {
                    ++c.exact;
                    continue;
                }
                // Writers leave old bytes after the last entry, and the fixture
                // writer puts 0 in the node flag of intermediate pages.
                const std::size_t used_end = file.page_size() - u16le(raw, 2);
                Bytes fixed(raw.begin(), raw.end());
                if (!p.leaf && fixed[o.flag] == 0) {
                    fixed[o.flag] = 1;
                    ++c.node_flag_zero;
                }
                EXPECT_TRUE(std::equal(b.begin(), b.begin() + std::ptrdiff_t(used_end), fixed.begin()))
                    << "differs before the end of the entries";
                if (!std::equal(b.begin() + std::ptrdiff_t(used_end), b.end(),
                                fixed.begin() + std::ptrdiff_t(used_end)))
                    ++c.stale_tail;
            }
        }
        std::cout << dir << ": index pages " << c.pages << ", rebuilt byte-exactly " << c.exact
                  << ", old bytes after the entries " << c.stale_tail << ", intermediate pages with node flag 0 "
                  << c.node_flag_zero << "\n";
        EXPECT_GT(c.pages, 0u);
    }
}

}  // namespace
}  // namespace jet

namespace jet {
namespace {

// A view orders an entry against the page's entries as the decoded entries
// do, for keys inside the page's prefix, past it, shorter than it and
// differing within it, on compressed and plain pages.
TEST(IndexPageView, ComparesAsTheDecodedEntries) {
    std::size_t compared = 0, compressed = 0;
    auto try_page = [&](ByteSpan raw, Format f, const std::string& where) {
        const IndexPage p = parse_index_page(raw, f);
        const IndexPageView view(raw, f);
        if (p.entries.empty()) return;
        if (view.prefix()) ++compressed;
        std::vector<IndexEntry> probes;
        for (std::size_t i : {std::size_t(0), p.entries.size() / 2, p.entries.size() - 1}) {
            IndexEntry e = p.entries[i];
            probes.push_back(e);
            ++e.data_row;
            probes.push_back(e);
            e.key.push_back(0x00);
            probes.push_back(e);
            // Cutting as many bytes as the prefix has can leave a key that ends inside the prefix:
            // 5 bytes less a prefix of 3 leaves 2. On a plain page that cut is 0 and repeats the
            // entry itself.
            for (std::size_t cut : {std::size_t(1), view.prefix()}) {
                IndexEntry shorter = p.entries[i];
                if (cut > shorter.key.size()) continue;
                shorter.key = KeyBytes(ByteSpan(shorter.key).first(shorter.key.size() - cut));
                probes.push_back(shorter);
            }
            if (!e.key.empty()) {
                IndexEntry changed = p.entries[i];
                changed.key[0] ^= 0x01;
                probes.push_back(changed);
            }
        }
        for (const IndexEntry& e : probes)
            for (std::size_t i = 0; i < p.entries.size(); ++i, ++compared)
                ASSERT_EQ(view.compare(i, e), compare_entries(p.entries[i], e)) << where << " entry " << i;
    };
    for (Format f : {Format::Jet4, Format::Jet3})
        for (std::size_t n : {3u, 500u, 700u}) {
            IndexPage p = long_leaf(n);
            // Sizes that do not fit are left out: 700 entries in Jet 4 need 9 + 699 * 6 = 4203
            // bytes even with a prefix of 3. The 500 entries fit in Jet 4 only when compressed, at
            // 3003 bytes, so a page with a prefix is among those tried.
            if (fits_on_page(p, f)) try_page(build_index_page(p, f, size_of(f)), f, "synthetic " + std::to_string(n));
        }
    for (const char* dir : {TAVO_CORPUS_DIR, TAVO_TEST_DATA_DIR})
        for (const auto& path : idxtest::mdb_files(dir)) {
            FilePages file(path);
            for (std::uint32_t n = 1; n < file.page_count(); ++n) {
                ByteSpan raw = file.raw(n);
                if ((raw[0] == 0x03 || raw[0] == 0x04) && raw[1] == 0x01)
                    try_page(raw, file.format(), file.name() + " page " + std::to_string(n));
            }
        }
    EXPECT_GT(compressed, 0u);
    EXPECT_GT(compared, 0u);
}

// An entry put into a leaf in place gives the bytes (up to the end of the
// entries) and the entries a rebuilt page has, on every leaf of the sample
// files and on synthetic leaves with and without a prefix.
TEST(IndexPageInPlace, InsertsAsARebuildWould) {
    std::size_t tried = 0, in_place = 0, compressed = 0;
    auto try_page = [&](ByteSpan raw, Format f, const std::string& where) {
        const IndexPage p = parse_index_page(raw, f);
        const IndexPageView view(raw, f);
        ASSERT_EQ(view.size(), p.entries.size()) << where;
        for (std::size_t pos : {std::size_t(0), std::size_t(1), p.entries.size() / 2, p.entries.size()}) {
            if (pos > p.entries.size() || p.entries.empty()) continue;
            // Just above entry pos-1 (or below the first): a row number between neighbours.
            IndexEntry e = pos == 0 ? p.entries[0] : p.entries[pos - 1];
            if (pos == 0) {
                // The row is one byte, so going below 0 or above 255 would wrap and put the entry
                // in the wrong place.
                if (e.data_row == 0) continue;
                --e.data_row;
            } else if (e.data_row == 255) {
                continue;
            } else {
                ++e.data_row;
            }
            // Neighbours can have the same key and adjacent rows: after row 4 the new row would be
            // 5, which the next entry may already hold.
            if (pos < p.entries.size() && compare_entries(e, p.entries[pos]) >= 0) continue;
            ASSERT_EQ(view.lower_bound(e), pos) << where;
            ++tried;
            // A full page has to refuse: the Jet 3 leaf of 200 entries uses all 1800 bytes.
            if (!fits_in_place(view, f, pos, e)) continue;
            ++in_place;
            if (view.prefix()) ++compressed;
            Bytes edited(raw.begin(), raw.end());
            const std::size_t length = insert_in_place(edited, f, view, pos, e);
            // A view that stays in use after an insert must be given the edited bytes, the
            // position and the returned length. Its bounds then have to equal those of a view read
            // afresh.
            IndexPageView followed = view;
            followed.after_insert(edited, pos, length);
            const IndexPageView fresh(edited, f);
            ASSERT_EQ(followed.size(), fresh.size()) << where;
            // Runs to size() inclusive, because n entries have n + 1 bounds, the last being the
            // end of the entries.
            for (std::size_t i = 0; i <= fresh.size(); ++i)
                ASSERT_EQ(followed.offset(i), fresh.offset(i)) << where << " bound " << i;
            IndexPage want = p;
            want.entries.insert(want.entries.begin() + std::ptrdiff_t(pos), e);
            const Bytes built = build_index_page(want, f, std::uint32_t(raw.size()));
            const std::size_t end = raw.size() - u16le(built, 2);
            EXPECT_EQ(u16le(edited, 2), u16le(built, 2)) << where << " pos " << pos;
            EXPECT_TRUE(std::equal(built.begin(), built.begin() + std::ptrdiff_t(end), edited.begin()))
                << where << " pos " << pos;
            EXPECT_TRUE(same_page(parse_index_page(edited, f), want)) << where << " pos " << pos;
        }
    };
    for (Format f : {Format::Jet4, Format::Jet3}) {
        for (std::size_t n : {3u, 200u, 500u, 700u}) {
            IndexPage p = long_leaf(n);
            if (!fits_on_page(p, f)) continue;
            const Bytes b = build_index_page(p, f, size_of(f));
            try_page(b, f, "synthetic " + std::to_string(n));
        }
    }
    for (const char* dir : {TAVO_CORPUS_DIR, TAVO_TEST_DATA_DIR}) {
        for (const auto& path : idxtest::mdb_files(dir)) {
            FilePages file(path);
            for (std::uint32_t n = 1; n < file.page_count(); ++n) {
                ByteSpan raw = file.raw(n);
                if (raw[0] != 0x04 || raw[1] != 0x01) continue;
                try_page(raw, file.format(), file.name() + " page " + std::to_string(n));
            }
        }
    }
    // The synthetic leaves give at most 15 inserts: five of them fit their page, and each loses
    // the front position because its first row is 0. These limits are therefore met only with
    // leaves from the sample files.
    EXPECT_GT(in_place, 100u);
    EXPECT_GT(compressed, 10u);
    EXPECT_LT(in_place, tried) << "some inserts must need the general path";
}

}  // namespace
}  // namespace jet
