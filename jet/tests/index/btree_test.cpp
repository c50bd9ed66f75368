/*
 * Drives IndexTree over in-memory pages and over sample database files, and compares what it
 * stores with a plain sorted set of the same entries. Fixture holds the page store, the allocator
 * and the index definition that a tree works on, so a second tree made from it sees what the first
 * one wrote. Tests insert or remove entries, then check_structure looks for faults in the page
 * links while walk reads the entries back in order. The store's write count and write order serve
 * the tests about appends, splits and refused changes. The corpus tests run the same checks on
 * trees made by Access.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <set>

#include "common/error_number.h"
#include "format/tdef.h"
#include "index/btree.h"
#include "index/index_test_util.h"

namespace jet {
namespace {

using idxtest::FakeAllocator;
using idxtest::FilePages;
using idxtest::hex;
using testsupport::MemPages;

constexpr std::uint32_t kTdef = 5, kRoot = 10;

std::uint32_t size_of(Format f) { return f == Format::Jet3 ? 2048 : 4096; }

IndexEntry entry(Bytes key, std::uint32_t page, std::uint8_t row) {
    IndexEntry e;
    e.key = std::move(key);
    e.data_page = page;
    e.data_row = row;
    return e;
}

// Entries that compare equal count as one in an EntrySet. The tests use this to drop duplicates
// before they reach the tree, because insert refuses an entry that is already there.
struct Less {
    bool operator()(const IndexEntry& a, const IndexEntry& b) const { return compare_entries(a, b) < 0; }
};
using EntrySet = std::set<IndexEntry, Less>;

// A store holding one empty index (root leaf at kRoot) and its allocator.
struct Fixture {
    // The root page must be in the store before a tree is used. It is put there directly, not
    // taken from alloc, so alloc.in_use never lists kRoot.
    explicit Fixture(Format f) : format(f), store(size_of(f)) {
        IndexPage empty;
        empty.owner = kTdef;
        store.put(kRoot, build_index_page(empty, f, size_of(f)));
        def.root_page = kRoot;
    }
    // Trees from separate calls share this store and def, which lets expect_tree judge the stored
    // pages through a tree of its own.
    IndexTree tree() { return IndexTree(store, def, format, kTdef); }
    Format format;
    MemPages store;
    FakeAllocator alloc;
    RealIndexDef def;
};

// Has no limit on its steps, so it suits trees expected to be whole; the damage test counts its
// own steps instead.
std::vector<IndexEntry> walk(IndexTree& t) {
    std::vector<IndexEntry> out;
    for (auto w = t.begin(); w.valid(); w.next()) out.push_back(w.entry());
    return out;
}

// The walk equals the expected set, the shape is clean, and the tree owns exactly the pages handed out.
void expect_tree(Fixture& fx, const EntrySet& want) {
    IndexTree t = fx.tree();
    std::vector<std::uint32_t> seen;
    auto problems = t.check_structure(&seen);
    for (const auto& p : problems) ADD_FAILURE() << p;
    std::vector<IndexEntry> got = walk(t);
    // The sizes must match before the loop, which indexes got by the position in want. A failed
    // ASSERT leaves only this function, so callers check HasFatalFailure afterwards.
    ASSERT_EQ(got.size(), want.size());
    std::size_t i = 0;
    for (const IndexEntry& e : want) {
        ASSERT_EQ(compare_entries(got[i], e), 0) << "entry " << i;
        ++i;
    }
    // The root did not come from the allocator, so it is added by hand. After that, a page handed
    // out but not reached, or reached but not handed out, makes the sets differ.
    std::set<std::uint32_t> owned(fx.alloc.in_use);
    owned.insert(kRoot);
    EXPECT_EQ(std::set<std::uint32_t>(seen.begin(), seen.end()), owned);
}

// Follows the leftmost path only, and counts a root that is itself a leaf as 1.
std::size_t depth_of(PageSource& src, std::uint32_t root, Format f) {
    std::size_t d = 1;
    std::uint32_t no = root;
    for (;;) {
        IndexPage p = parse_index_page(*src.page(no), f);
        if (p.leaf) return d;
        // An inner page without entries still has one child, its tail.
        no = p.entries.empty() ? p.tail : p.entries.front().child;
        ++d;
    }
}

// The key is 0x7F plus 1 to max_len bytes from 0x40 to 0x47, so it can be max_len + 1 bytes long.
// With 890 that gives at most 891, within the Jet 3 limit of 892; with 1798 it gives 1799, within
// the Jet 4 limit of 1800.
Bytes random_key(std::mt19937& rng, std::size_t max_len) {
    Bytes k{0x7F};
    std::size_t n = 1 + rng() % max_len;
    for (std::size_t i = 0; i < n; ++i) k.push_back(std::uint8_t(0x40 + rng() % 8));  // few symbols: shared prefixes
    return k;
}

struct Shape {
    const char* name;
    Format format;
    std::size_t max_key;
    std::size_t count;
};

// Random inserts and removals in batches; long keys give trees of four and more levels.
TEST(IndexTree, RandomInsertsAndRemovalsKeepTheTreeWhole) {
    const Shape shapes[] = {
        {"jet4 short keys", Format::Jet4, 6, 6000},    {"jet3 short keys", Format::Jet3, 6, 4000},
        {"jet3 long keys", Format::Jet3, 400, 1500},   {"jet4 long keys", Format::Jet4, 700, 1500},
        {"jet3 longest keys", Format::Jet3, 890, 600}, {"jet4 longest keys", Format::Jet4, 1798, 600},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        Fixture fx(s.format);
        std::mt19937 rng(42);
        EntrySet want;
        std::vector<IndexEntry> order;
        while (want.size() < s.count) {
            IndexEntry e = entry(random_key(rng, s.max_key), 1 + rng() % 5000, std::uint8_t(rng()));
            // Only entries new to the set go into order, so the insert loop never offers a
            // duplicate and count is the number of distinct entries.
            if (want.insert(e).second) order.push_back(e);
        }
        IndexTree t = fx.tree();
        // Checking the whole tree after each step would be slow, so it is done about six times per
        // pass. 4000 entries give batches of 666, and the 4 left over after 3996 are covered by
        // the check after the loop.
        std::size_t batch = s.count / 6;
        for (std::size_t i = 0; i < order.size(); ++i) {
            t.insert(order[i], fx.store, fx.alloc.get());
            if ((i + 1) % batch == 0) {
                EntrySet so_far(order.begin(), order.begin() + std::ptrdiff_t(i + 1));
                expect_tree(fx, so_far);
                if (HasFatalFailure()) return;
            }
        }
        expect_tree(fx, want);
        // Guards the test itself: without enough levels, splits and merges of inner pages would go
        // untried.
        EXPECT_GE(depth_of(fx.store, kRoot, fx.format), s.max_key > 100 ? 4u : 2u);

        // Removal runs in another order than insertion, so pages empty out all over the tree and
        // not just in the order they filled.
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t i = 0; i < order.size(); ++i) {
            t.remove(order[i], fx.store, fx.alloc.get());
            want.erase(order[i]);
            if ((i + 1) % batch == 0 || want.empty()) {
                expect_tree(fx, want);
                if (HasFatalFailure()) return;
            }
        }
        // An emptied tree must have given back each page it was handed and be a single empty leaf
        // again, still at kRoot, because the definition keeps pointing there.
        EXPECT_TRUE(fx.alloc.in_use.empty());
        IndexPage root = parse_index_page(*fx.store.page(kRoot), s.format);
        EXPECT_TRUE(root.leaf);
        EXPECT_TRUE(root.entries.empty());
    }
}

// Appending ascending keys (an autonumber key) leaves full pages behind and
// touches only the last leaf until it splits.
TEST(IndexTree, AppendsFillPages) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        Fixture fx(f);
        IndexTree t = fx.tree();
        EntrySet want;
        const std::size_t n = 5000;
        for (std::size_t i = 0; i < n; ++i) {
            // The counter is stored high byte first, so byte order equals number order: i = 300
            // gives 7F 80 00 01 2C on data page 106, row 0.
            IndexEntry e = entry({0x7F, 0x80, 0x00, std::uint8_t(i >> 8), std::uint8_t(i)}, 100 + std::uint32_t(i / 50),
                                 std::uint8_t(i % 50));
            t.insert(e, fx.store, fx.alloc.get());
            want.insert(e);
        }
        expect_tree(fx, want);
        // 9-byte entries; a full page holds capacity/9 without compression (more with).
        std::size_t leaves = fx.alloc.in_use.size();
        // An entry is 5 key bytes plus a 4-byte row pointer. Splitting full pages in half would
        // leave about twice as many pages and break this bound; the 2 allows for a part-filled
        // last leaf and an inner page.
        EXPECT_LE(leaves, n / (index_page_capacity(f) / 9) + 2) << "pages left half empty";
        // One more append rewrites a single page.
        std::size_t before = fx.store.writes;
        // The last key so far is 7F 80 00 13 87 (4999), so this one sorts after it and belongs at
        // the end of the last leaf.
        t.insert(entry({0x7F, 0x80, 0x01, 0x00, 0x00}, 999, 0), fx.store, fx.alloc.get());
        EXPECT_EQ(fx.store.writes - before, 1u);
    }
}

// A split writes its new pages before the pages that point at them, the root last.
TEST(IndexTree, NewPagesAreWrittenFirst) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        Fixture fx(f);
        IndexTree t = fx.tree();
        std::mt19937 rng(5);
        std::size_t splits = 0;
        for (int i = 0; i < 3000; ++i) {
            // A copy, taken before the insert, so that pages handed out during it can be told from
            // older ones.
            const std::set<std::uint32_t> before = fx.alloc.in_use;
            fx.store.order.clear();
            t.insert(entry(random_key(rng, 40), 7 + std::uint32_t(i), 0), fx.store, fx.alloc.get());
            bool old_seen = false;
            for (std::uint32_t no : fx.store.order) {
                // Fresh means handed out during this insert. Once an older page has been written,
                // no fresh one may follow, so an old page never points at a page still to be
                // written.
                bool fresh = fx.alloc.in_use.count(no) && !before.count(no);
                EXPECT_FALSE(fresh && old_seen) << "new page " << no << " written after an old one";
                old_seen |= !fresh;
            }
            if (fx.alloc.in_use.size() > before.size()) {
                ++splits;
                EXPECT_EQ(fx.store.order.back(), kRoot);
            }
        }
        // Without this the order checks could pass on a run that hardly ever split.
        EXPECT_GT(splits, 10u);
    }
}

TEST(IndexTree, SeekFindsTheFirstEntryAtOrAfterAKey) {
    Fixture fx(Format::Jet3);
    IndexTree t = fx.tree();
    // Keys 7F 00 nn, each for three rows; enough to make two levels.
    for (int k = 0; k < 400; k += 2)
        for (std::uint8_t row : {3, 1, 2})
            t.insert(entry({0x7F, std::uint8_t(k >> 8), std::uint8_t(k)}, 50, row), fx.store, fx.alloc.get());
    // With more than one leaf, some seeks have to go past the end of one page to the next.
    ASSERT_GE(depth_of(fx.store, kRoot, fx.format), 2u);
    for (int k = 0; k < 402; ++k) {
        SCOPED_TRACE(k);
        Bytes key{0x7F, std::uint8_t(k >> 8), std::uint8_t(k)};
        auto w = t.seek(key);
        // Only even numbers are stored, so an odd k must land on the next one: 255 finds 256, key
        // 7F 01 00. The last stored number is 398, so 399 and up find nothing.
        int want = k % 2 ? k + 1 : k;
        if (want >= 400) {
            EXPECT_FALSE(w.valid());
            EXPECT_FALSE(t.contains_key(key));
            continue;
        }
        ASSERT_TRUE(w.valid());
        EXPECT_EQ(w.entry().key, (Bytes{0x7F, std::uint8_t(want >> 8), std::uint8_t(want)}));
        EXPECT_EQ(w.entry().data_row, 1);  // the smallest row pointer of the key
        EXPECT_EQ(t.contains_key(key), k % 2 == 0);
    }
    // A prefix of stored keys seeks to the first of them.
    auto w = t.seek(Bytes{0x7F, 0x01});
    ASSERT_TRUE(w.valid());
    // A prefix sorts before the longer keys that begin with it, so the seek lands on 256.
    // contains_key wants the exact key and says no.
    EXPECT_EQ(w.entry().key, (Bytes{0x7F, 0x01, 0x00}));
    EXPECT_FALSE(t.contains_key(Bytes{0x7F, 0x01}));
    EXPECT_TRUE(t.seek(Bytes{0x00}).valid());
}

TEST(IndexTree, RefusedWritesChangeNothing) {
    Fixture fx(Format::Jet4);
    IndexTree t = fx.tree();
    for (std::uint8_t i = 0; i < 10; ++i) t.insert(entry({0x7F, i}, 20, i), fx.store, fx.alloc.get());
    const std::size_t writes = fx.store.writes;
    // Hides the shared helper of the same name and adds a check that the refused call wrote no
    // page.
    auto expect_error = [&](std::int32_t number, const std::function<void()>& f) {
        testsupport::expect_error(number, f);
        EXPECT_EQ(fx.store.writes, writes);
    };
    expect_error(errc::Corrupt, [&] { t.insert(entry({0x7F, 3}, 20, 3), fx.store, fx.alloc.get()); });
    // The key exists but with row 3, not 4. The row pointer is part of what identifies an entry,
    // so nothing matches.
    expect_error(errc::Corrupt, [&] { t.remove(entry({0x7F, 3}, 20, 4), fx.store, fx.alloc.get()); });
    EXPECT_EQ(max_index_key_length(Format::Jet3), 892u);
    EXPECT_EQ(max_index_key_length(Format::Jet4), 1800u);
    // One byte over the Jet 4 limit.
    expect_error(errc::NotSupported, [&] { t.insert(entry(Bytes(1801, 0x7F), 20, 0), fx.store, fx.alloc.get()); });
}

// ---- damaged trees -------------------------------------------------------------

TEST(IndexTree, DamageIsReportedNotFollowed) {
    Fixture fx(Format::Jet4);
    IndexTree t = fx.tree();
    for (int i = 0; i < 1200; ++i)
        t.insert(entry({0x7F, std::uint8_t(i >> 8), std::uint8_t(i)}, 30, std::uint8_t(i)), fx.store, fx.alloc.get());
    IndexPage root = parse_index_page(*fx.store.page(kRoot), Format::Jet4);
    ASSERT_FALSE(root.leaf);
    ASSERT_GE(root.entries.size(), 1u);
    // With a single entry in the root, the second child is the tail.
    const std::uint32_t first_leaf = root.entries.front().child,
                        second_leaf = root.entries.size() > 1 ? root.entries[1].child : root.tail;
    const Bytes saved_root = *fx.store.page(kRoot), saved_leaf = *fx.store.page(first_leaf);
    auto restore = [&] {
        fx.store.put(kRoot, saved_root);
        fx.store.put(first_leaf, saved_leaf);
    };
    // Parses, changes and rebuilds a page, so the damage lies in what the page says and not in its
    // layout. The free space case edits the stored bytes directly instead.
    auto rewrite = [&](std::uint32_t no, const std::function<void(IndexPage&)>& f) {
        IndexPage p = parse_index_page(*fx.store.page(no), Format::Jet4);
        f(p);
        fx.store.put(no, build_index_page(p, Format::Jet4, 4096));
    };
    struct Damage {
        const char* what;
        std::function<void()> apply;
        // A piece of the message check_structure must give; rewording those messages means
        // changing these strings too.
        const char* reported;
    };
    const std::vector<Damage> damages = {
        {"leaf chain loops", [&] { rewrite(first_leaf, [&](IndexPage& p) { p.next = first_leaf; }); }, "next page"},
        {"wrong separator", [&] { rewrite(kRoot, [](IndexPage& p) { p.entries[0].data_row ^= 1; }); }, "separator"},
        {"child points at itself", [&] { rewrite(kRoot, [](IndexPage& p) { p.entries[0].child = kRoot; }); },
         "reached twice"},
        {"child beyond the file", [&] { rewrite(kRoot, [](IndexPage& p) { p.entries[0].child = 99999; }); },
         "beyond the file"},
        {"another table's page", [&] { rewrite(first_leaf, [](IndexPage& p) { p.owner = 6; }); }, "owned by"},
        {"free space field", [&] { fx.store.modify(first_leaf)[2] ^= 1; }, "free space"},
        {"order across pages",
         [&] {
             // This repeats the tree's very first entry at the start of the second leaf. That leaf
             // stays in order by itself, so only a comparison across pages can notice.
             rewrite(second_leaf, [](IndexPage& p) {
                 p.entries.front().key = {0x7F, 0x00, 0x00};
                 p.entries.front().data_row = 0;
             });
         },
         "not above"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const Bytes saved_second = *fx.store.page(second_leaf);
        d.apply();
        auto problems = t.check_structure();
        bool found = false;
        // One matching message is enough, since a single damage may cause several problems.
        for (const auto& p : problems) found |= p.find(d.reported) != std::string::npos;
        EXPECT_TRUE(found) << (problems.empty() ? "no problems" : problems.front());
        // Walks end instead of looping.
        try {
            // The tree has 1200 entries, so reaching the cap means the walk is going round in
            // circles. Ending early or throwing Corrupt are both accepted.
            std::size_t n = 0;
            for (auto w = t.begin(); w.valid() && n < 100000; w.next()) ++n;
            EXPECT_LT(n, 100000u);
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errc::Corrupt);
        }
        restore();
        fx.store.put(second_leaf, saved_second);
        // Shows that the restore was complete, so the next case starts from a whole tree.
        EXPECT_TRUE(t.check_structure().empty());
    }
}

// ---- Access-made trees ----------------------------------------------------------

TEST(IndexTreeCorpus, TwoLevelWorkedExamples) {
    JET_REQUIRE_CORPUS();
    struct Ex {
        const char* file;
        std::uint32_t tdef, root;
        std::size_t leaves;
        std::uint32_t page_of_19;
    };
    for (const Ex& ex : {Ex{"compIndexTestV2000.mdb", 15, 29, 2, 17}, Ex{"compIndexTestV1997.mdb", 29, 36, 3, 31}}) {
        SCOPED_TRACE(ex.file);
        FilePages f(idxtest::corpus_dir() / ex.file);
        RealIndexDef d;
        d.root_page = ex.root;
        IndexTree t(f, d, f.format(), ex.tdef);
        std::vector<std::uint32_t> seen;
        auto problems = t.check_structure(&seen);
        for (const auto& p : problems) ADD_FAILURE() << p;
        // The root is counted on top of the leaves.
        EXPECT_EQ(seen.size(), ex.leaves + 1);
        std::vector<IndexEntry> all = walk(t);
        ASSERT_EQ(all.size(), 512u);
        // Descending Long: the greatest value first, the two NULLs (FF) last.
        EXPECT_EQ(all[510].key, hex("FF"));
        EXPECT_EQ(all[511].key, hex("FF"));
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return compare_entries(a, b) < 0; }));
        // A descending Long flips the sign bit and then inverts all bits: 19 becomes 80000013,
        // then 7FFFFFEC, after the leading byte 80.
        EXPECT_TRUE(t.contains_key(hex("80 7F FF FF EC")));  // 19
        EXPECT_EQ(t.seek(hex("80 7F FF FF EC")).entry().data_page, ex.page_of_19);
    }
}

TEST(IndexTreeCorpus, EveryRealIndexIsWhole) {
    JET_REQUIRE_CORPUS();
    std::size_t indexes = 0, entries = 0, multi_level = 0;
    std::vector<std::filesystem::path> files = idxtest::mdb_files(idxtest::corpus_dir());
    for (const auto& p : idxtest::mdb_files(TAVO_TEST_DATA_DIR)) files.push_back(p);
    for (const auto& path : files) {
        FilePages f(path);
        for (const auto& [tdef, table] : idxtest::tables(f))
            for (const RealIndexDef& def : table.real_indexes) {
                SCOPED_TRACE(f.name() + " TDEF " + std::to_string(tdef) + " root " + std::to_string(def.root_page));
                IndexTree t(f, def, f.format(), tdef);
                std::vector<std::uint32_t> seen;
                auto problems = t.check_structure(&seen);
                for (const auto& p : problems) ADD_FAILURE() << p;
                ++indexes;
                // Adds 1 when the index has pages besides its root.
                multi_level += seen.size() > 1;
                entries += walk(t).size();
            }
    }
    std::cout << "real indexes: " << indexes << ", entries: " << entries << ", multi-page: " << multi_level << "\n";
    // With no index found, the loops above would pass without checking anything.
    EXPECT_GT(indexes, 0u);
}

// Changing a tree Access made: grow it by a level and empty it again.
TEST(IndexTreeCorpus, AccessTreesTakeInsertsAndRemovals) {
    JET_REQUIRE_CORPUS();
    for (const char* name : {"compIndexTestV2000.mdb", "compIndexTestV1997.mdb"}) {
        SCOPED_TRACE(name);
        FilePages file(idxtest::corpus_dir() / name);
        const Format fmt = file.format();
        Fixture fx(fmt);
        // Works on a copy, so the sample file stays as it is. The copy also replaces the empty
        // root the fixture put at kRoot.
        for (std::uint32_t n = 1; n < file.page_count(); ++n)
            fx.store.put(n, Bytes(file.raw(n).begin(), file.raw(n).end()));
        // New pages start after the file's last one and so cannot overwrite a copied page.
        fx.alloc.next = file.page_count();
        const std::uint32_t tdef = fmt == Format::Jet4 ? 15 : 29;
        fx.def.root_page = fmt == Format::Jet4 ? 29 : 36;
        IndexTree t(fx.store, fx.def, fmt, tdef);
        std::vector<IndexEntry> original = walk(t);
        EntrySet want(original.begin(), original.end());
        std::mt19937 rng(3);
        std::vector<IndexEntry> added;
        // Enough for a third level in Jet 3; Jet 4 pages hold four times as much.
        const int inserts = fmt == Format::Jet3 ? 50000 : 10000;
        for (int i = 0; i < inserts; ++i) {
            std::int32_t v = std::int32_t(rng() % 1000000);
            std::uint32_t u = ~(std::uint32_t(v) ^ 0x80000000u);  // descending Long
            IndexEntry e = entry({0x80, std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                                  std::uint8_t(u)},
                                 200 + rng() % 1000, std::uint8_t(rng()));
            if (!want.insert(e).second) continue;
            t.insert(e, fx.store, fx.alloc.get());
            added.push_back(e);
        }
        auto problems = t.check_structure();
        for (const auto& p : problems) ADD_FAILURE() << p;
        EXPECT_EQ(walk(t).size(), want.size());
        EXPECT_GE(depth_of(fx.store, fx.def.root_page, fmt), fmt == Format::Jet3 ? 3u : 2u);
        // The set includes the entries Access wrote, so they are removed along with the added
        // ones.
        std::vector<IndexEntry> all(want.begin(), want.end());
        std::shuffle(all.begin(), all.end(), rng);
        for (std::size_t i = 0; i < all.size(); ++i) {
            t.remove(all[i], fx.store, fx.alloc.get());
            // One check halfway, when the tree has shrunk but still holds entries.
            if (i == all.size() / 2) {
                for (const auto& p : t.check_structure()) ADD_FAILURE() << p;
            }
        }
        EXPECT_TRUE(t.check_structure().empty());
        EXPECT_FALSE(t.begin().valid());
    }
}

}  // namespace
}  // namespace jet
