#pragma once
// Index pages (0x03 intermediate, 0x04 leaf): entries with prefix
// compression and the entry mask.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/bytes.h"
#include "index/key_bytes.h"
#include "jet/options.h"

namespace jet {

struct IndexEntry {
    KeyBytes key;  // key bytes only
    std::uint32_t data_page = 0;
    std::uint8_t data_row = 0;
    std::uint32_t child = 0;  // intermediate pages: the child page
};
// Order of entries: key bytes, then row pointer. Inline: searches and page
// decoding call it for every entry they pass.
inline int compare_entries(const IndexEntry& a, const IndexEntry& b) {
    const std::size_t n = std::min(a.key.size(), b.key.size());
    if (n)
        if (const int c = std::memcmp(a.key.data(), b.key.data(), n)) return c < 0 ? -1 : 1;
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
    const std::uint32_t ra = (a.data_page << 8) | a.data_row, rb = (b.data_page << 8) | b.data_row;
    if (ra != rb) return ra < rb ? -1 : 1;
    return 0;
}

struct IndexPage {
    bool leaf = true;
    std::uint32_t owner = 0;  // TDEF page of the table
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::vector<IndexEntry> entries;
};

// Error(Corrupt) for a page that is not an index page or does not parse.
IndexPage parse_index_page(ByteSpan page, Format format);

// Builds a full page image (prefix computed from first and last entries).
// Error(Corrupt) if the entries do not fit (check with fits_on_page first).
Bytes build_index_page(const IndexPage& page, Format format, std::uint32_t page_size);
bool fits_on_page(const IndexPage& page, Format format);
// The same for a page of a leaf's (or an intermediate page's) entries.
bool entries_fit(std::span<const IndexEntry> entries, bool leaf, Format format);

// An index page read where it lies: entry boundaries from the mask, keys
// compared in place, nothing allocated. Checks the type, bounds and prefix as
// parse_index_page does, and the order of the entries a search passes;
// Error(Corrupt) otherwise.
class IndexPageView {
public:
    IndexPageView(ByteSpan page, Format format);
    bool leaf() const { return leaf_; }
    std::uint32_t tail() const { return tail_; }
    std::uint32_t owner() const { return owner_; }
    std::uint32_t next() const { return next_; }
    std::uint32_t prev() const { return prev_; }
    std::size_t prefix() const { return prefix_; }
    std::size_t first_entry() const { return first_entry_; }  // where the entries start on the page
    std::size_t size() const { return count_; }
    // compare_entries(entry i, e), child pointer and a decoded copy of entry i.
    int compare(std::size_t i, const IndexEntry& e) const;
    std::uint32_t child(std::size_t i) const;
    IndexEntry entry(std::size_t i) const;
    bool key_is(std::size_t i, ByteSpan key) const;  // entry i's key bytes are key
    // Key bytes entry i shares with key, and with entry j.
    std::size_t common_prefix_with(std::size_t i, ByteSpan key) const;
    std::size_t common_prefix_of(std::size_t i, std::size_t j) const;
    // First entry not below e (size() if none).
    std::size_t lower_bound(const IndexEntry& e) const;
    // Offset of entry i's stored bytes from the first entry (i = size(): the end).
    std::size_t offset(std::size_t i) const { return bounds_[i]; }
    // Follows an insert_in_place that stored length bytes at position pos
    // into page (the bytes now under this view, same size as before).
    // between: the new entry was compared above entry pos-1 and below the
    // entry at pos, so both pairs beside it are known in order.
    void after_insert(ByteSpan page, std::size_t pos, std::size_t length, bool between = false);

private:
    int compare_stored(std::size_t i, std::size_t j) const;
    void check_order(std::size_t i) const;  // entry i-1 below entry i
    // Entry i as two pieces: prefix taken from the first entry, then its stored bytes.
    std::pair<ByteSpan, ByteSpan> pieces(std::size_t i) const;
    ByteSpan page_;
    std::size_t first_entry_ = 0, prefix_ = 0, count_ = 0;
    bool leaf_ = true;
    std::uint32_t tail_ = 0, owner_ = 0, next_ = 0, prev_ = 0;
    std::uint16_t bounds_[1025];  // bounds_[i]: where entry i starts; bounds_[size()]: the end (set up to there)
    // Bit i: entry i-1 was found below entry i (each pair is compared once per view).
    mutable std::uint64_t ordered_[17] = {};
};

// Whether e can go in at position pos of the leaf page of view without
// re-laying the page: it fits and the page keeps the prefix build_index_page
// would give it. insert_in_place then edits page, the bytes view was made
// from, into the bytes build_index_page would give.
bool fits_in_place(const IndexPageView& view, Format format, std::size_t pos, const IndexEntry& e);
// Returns the bytes the entry takes on the page.
std::size_t insert_in_place(MutByteSpan page, Format format, const IndexPageView& view, std::size_t pos,
                            const IndexEntry& e);

// Bytes a page offers for entries: 1800 (Jet 3) / 3616 (Jet 4).
std::size_t index_page_capacity(Format format);
// The prefix length build_index_page writes: 0 when the entries fit
// uncompressed (as Access does), else the key bytes the first and last share.
std::size_t index_page_prefix(const IndexPage& page, Format format);
// Bytes the entries take on the page with that prefix.
std::size_t index_page_used(const IndexPage& page, Format format);

}  // namespace jet
