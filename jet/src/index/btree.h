#pragma once
// One real index as a B-tree of index pages: ordered walks, seeks, and
// inserts/removals with page splits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/page_source.h"
#include "format/tdef.h"
#include "index/index_page.h"
#include "index/view_cache.h"

namespace jet {

// What a writing tree needs from the table layer: a new page already marked
// in use in the global map and added to this index's usage map, and giving
// one back.
struct IndexPageAllocator {
    std::function<std::uint32_t()> allocate;
    std::function<void(std::uint32_t)> release;
};

// Longest key insert() takes (two separators must fit on an intermediate page):
// 892 bytes in Jet 3, 1800 in Jet 4. Longer keys are Error(NotSupported).
std::size_t max_index_key_length(Format format);

class IndexTree {
public:
    IndexTree(PageSource& pages, const RealIndexDef& def, Format format, std::uint32_t tdef_page);
    // Pages searched in place come from cache (which must outlive the tree).
    void use_cache(IndexViewCache* cache) { cache_ = cache; }

    // Forward walk over leaf entries in index order.
    class Walker {
    public:
        bool valid() const;
        const IndexEntry& entry() const;
        void next();

    private:
        friend class IndexTree;
        void start(PageSource& pages, Format format, IndexPage leaf, std::size_t pos);
        void settle();  // moves past empty leaves along the chain
        PageSource* pages_ = nullptr;
        Format format_ = Format::Jet4;
        std::vector<IndexEntry> leaf_;
        std::size_t pos_ = 0;
        std::uint32_t next_leaf_ = 0;
        std::uint32_t hops_ = 0;
    };
    Walker begin();
    // First entry whose key is >= key (then by row pointer).
    Walker seek(ByteSpan key);

    // Writing (pages must be a PageStore inside a transaction).
    // Where a search for a key ended: its leaf, and whether every step took a tail pointer.
    // pos: where on it the search's target went (after every entry with its key).
    struct LeafHint {
        std::uint32_t page = 0;
        bool all_tails = false;
        std::size_t pos = 0;
    };
    // hint: from probe_new_entry; used only when entry falls inside that leaf
    // (see insert_fast), else the search starts at the root.
    void insert(IndexEntry entry, PageStore& store, const IndexPageAllocator& alloc, const LeafHint* hint = nullptr);
    // Error(Corrupt) if the entry is not in the tree.
    void remove(const IndexEntry& entry, PageStore& store, const IndexPageAllocator& alloc);
    bool contains_key(ByteSpan key);
    // The first leaf entry whose key is >= key, as seek(key) would show it.
    std::optional<IndexEntry> first_at_or_after(ByteSpan key);
    // For a new entry with key: the leaf it will go to (into hint), and
    // whether an entry with the key is there already; nullopt when that leaf
    // cannot tell (the key's entries could end on the leaf before it).
    std::optional<bool> probe_new_entry(ByteSpan key, LeafHint& hint);

    // Problems of the tree's shape (links, order, separators, depth), for the integrity check.
    std::vector<std::string> check_structure(std::vector<std::uint32_t>* pages_seen = nullptr);

    std::uint32_t root() const { return root_; }

private:
    // The leaf for target, through intermediate pages read in place; all_tails
    // (if given) tells whether every step followed a tail pointer.
    std::uint32_t descend_to_leaf(const IndexEntry& target, bool* all_tails,
                                  IndexViewCache::LastLeaf* record = nullptr);
    // The leaf of the last search, when target falls inside it (see
    // probe_new_entry); 0 otherwise.
    std::uint32_t last_leaf_for(const IndexEntry& target, const IndexViewCache::LastLeaf& last);
    bool insert_fast(const IndexEntry& e, PageStore& store, const LeafHint* hint);
    // The view of page no: from the cache, or built into local (which holds the page).
    struct LocalView {
        PageRef page;
        std::optional<IndexPageView> view;
    };
    const IndexPageView& view_of(std::uint32_t no, LocalView& local);

    PageSource& pages_;
    Format format_;
    std::uint32_t tdef_page_;
    std::uint32_t root_;
    IndexViewCache* cache_ = nullptr;
};

}  // namespace jet
