#pragma once
// Index pages read in place, kept across statements of one database: a page
// is taken from here only while its bytes are still those the view was made
// from (the same page_version, else the same bytes), so a change by any
// writer simply makes the next look rebuild it.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/page_source.h"
#include "index/index_page.h"

namespace jet {

class IndexViewCache {
public:
    explicit IndexViewCache(std::size_t capacity = 160) : capacity_(capacity) {}
    // The view of page no as pages holds it now (Error(Corrupt) as IndexPageView).
    const IndexPageView& view(PageSource& pages, std::uint32_t no, Format format);
    // Page no now holds page (at version), after insert_in_place put length
    // bytes at position pos into the bytes its view was made from, an entry
    // compared above the one before pos and below the one at pos.
    void inserted(std::uint32_t no, ByteSpan page, std::size_t pos, std::size_t length, std::uint64_t version);

    // Where a search of the tree rooted at a page last ended: its leaf, and
    // the pages above it with their versions then. While those pages are
    // unchanged, the leaf is still the one that search reaches, the same way.
    struct LastLeaf {
        static constexpr std::size_t kPages = 8;
        std::uint32_t leaf = 0;  // 0: none
        bool all_tails = false;
        std::size_t depth = 0;  // pages above the leaf
        std::uint32_t pages[kPages] = {};
        std::uint64_t versions[kPages] = {};
    };
    LastLeaf& last_leaf(std::uint32_t root) { return last_leaves_[root]; }

private:
    struct Slot {
        std::uint32_t no = 0;
        Format format = Format::Jet4;
        std::uint64_t version = 0;  // the page's version when bytes were its bytes (0: none)
        Bytes bytes;                // what the view points into
        std::unique_ptr<IndexPageView> view;
    };
    std::size_t capacity_;
    Slot* find(std::uint32_t no);
    std::vector<Slot> slots_;
    std::unordered_map<std::uint32_t, std::size_t> where_;  // page number -> position in slots_
    std::size_t next_victim_ = 0;
    std::unordered_map<std::uint32_t, LastLeaf> last_leaves_;  // by root page
};

}  // namespace jet
