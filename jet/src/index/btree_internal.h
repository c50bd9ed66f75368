#pragma once
// Pieces the index tree's reading, writing and checking code share; private
// to jet/src/index.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "index/btree.h"

namespace jet::btree_detail {

// Deeper than any tree a file can hold; a longer descent means a loop.
constexpr std::size_t kMaxDepth = 32;

inline std::string pg(std::uint32_t n) { return "index page " + std::to_string(n); }

inline IndexPage read_index_page(PageSource& src, std::uint32_t no, Format format) {
    if (no == 0 || no >= src.page_count())
        throw_corrupt("index pointer to page " + std::to_string(no) + " beyond the file");
    PageRef ref = src.page(no);
    try {
        return parse_index_page(*ref, format);
    } catch (const Error& e) {
        throw Error(e.number(), std::string(e.what()) + " (" + pg(no) + ")");
    }
}

inline std::size_t lower_bound_pos(const std::vector<IndexEntry>& v, const IndexEntry& e) {
    auto it = std::lower_bound(v.begin(), v.end(), e,
                               [](const IndexEntry& a, const IndexEntry& b) { return compare_entries(a, b) < 0; });
    return std::size_t(it - v.begin());
}

inline bool same_entry(const IndexEntry& a, const IndexEntry& b) { return compare_entries(a, b) == 0; }

}  // namespace jet::btree_detail
