#include "index/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jet {

namespace {

// Offsets in an index page: the sibling and tail pointers, the shared prefix
// length (two bytes in Jet 4), the node flag, the entry-end bitmask and where
// the entries begin.
struct Layout {
    std::size_t prev, next, tail, prefix, node_flag, mask, mask_len, first_entry;
    bool wide_prefix;
};

constexpr Layout kJet3{.prev = 0x08, .next = 0x0C, .tail = 0x10, .prefix = 0x14, .node_flag = 0x15, .mask = 0x16,
                       .mask_len = 226, .first_entry = 0xF8, .wide_prefix = false};
constexpr Layout kJet4{.prev = 0x0C, .next = 0x10, .tail = 0x14, .prefix = 0x18, .node_flag = 0x1A, .mask = 0x1B,
                       .mask_len = 453, .first_entry = 0x1E0, .wide_prefix = true};

const Layout& layout(Format f) { return f == Format::Jet3 ? kJet3 : kJet4; }

std::size_t pointer_len(bool leaf) { return leaf ? 4 : 8; }

std::size_t common_prefix(ByteSpan a, ByteSpan b) {
    std::size_t n = 0, m = std::min(a.size(), b.size());
    while (n < m && a[n] == b[n]) ++n;
    return n;
}

std::size_t full_size(const IndexPage& page) {
    std::size_t total = 0;
    for (const auto& e : page.entries) total += e.key.size() + pointer_len(page.leaf);
    return total;
}

std::size_t area_size(Format f, std::size_t page_size) {
    const Layout& l = layout(f);
    return std::min(page_size - l.first_entry, l.mask_len * 8 - 1);
}

}  // namespace

int compare_entries(const IndexEntry& a, const IndexEntry& b) {
    std::size_t n = std::min(a.key.size(), b.key.size());
    if (n) {
        int c = std::memcmp(a.key.data(), b.key.data(), n);
        if (c) return c < 0 ? -1 : 1;
    }
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
    std::uint32_t ra = (a.data_page << 8) | a.data_row, rb = (b.data_page << 8) | b.data_row;
    if (ra != rb) return ra < rb ? -1 : 1;
    return 0;
}

std::size_t index_page_capacity(Format format) {
    return area_size(format, format == Format::Jet3 ? 2048 : 4096);
}

std::size_t index_page_prefix(const IndexPage& page, Format format) {
    // Access compresses only pages that would not fit otherwise, and then by
    // the key bytes the first and last entries share.
    if (page.entries.size() < 2 || full_size(page) <= index_page_capacity(format)) return 0;
    return common_prefix(page.entries.front().key, page.entries.back().key);
}

std::size_t index_page_used(const IndexPage& page, Format format) {
    std::size_t p = index_page_prefix(page, format), total = full_size(page);
    if (page.entries.size() > 1) total -= p * (page.entries.size() - 1);
    return total;
}

bool fits_on_page(const IndexPage& page, Format format) {
    return index_page_used(page, format) <= index_page_capacity(format);
}

IndexPage parse_index_page(ByteSpan page, Format format) {
    const Layout& l = layout(format);
    std::uint8_t type = u8(page, 0);
    if (type != 0x03 && type != 0x04) throw_corrupt("expected an index page, found page type " + std::to_string(type));
    need(page, 0, l.first_entry);
    IndexPage out;
    out.leaf = type == 0x04;
    out.owner = u32le(page, 4);
    out.prev = u32le(page, l.prev);
    out.next = u32le(page, l.next);
    out.tail = u32le(page, l.tail);
    std::size_t p = l.wide_prefix ? u16le(page, l.prefix) : u8(page, l.prefix);
    const std::size_t ptr = pointer_len(out.leaf);
    const std::size_t area = page.size() - l.first_entry;

    std::size_t ends = 0;
    for (std::size_t i = 0; i < l.mask_len; ++i) ends += std::size_t(std::popcount(u8(page, l.mask + i)));
    out.entries.reserve(ends);

    std::size_t start = 0;
    Bytes first_full;  // the prefix comes from the first entry as stored
    Bytes full;
    for (std::size_t n = 1; n < l.mask_len * 8; ++n) {
        if (n % 8 == 0 && u8(page, l.mask + n / 8) == 0) {
            n += 7;
            continue;
        }
        if (!((u8(page, l.mask + n / 8) >> (n % 8)) & 1)) continue;
        if (n > area) throw_corrupt("index entry runs past the end of its page");
        ByteSpan stored = page.subspan(l.first_entry + start, n - start);
        full.clear();
        if (out.entries.empty()) {
            if (stored.size() < p) throw_corrupt("index page prefix is longer than its first entry");
            first_full.assign(stored.begin(), stored.end());
            full = first_full;
        } else {
            full.assign(first_full.begin(), first_full.begin() + std::ptrdiff_t(p));
            full.insert(full.end(), stored.begin(), stored.end());
        }
        if (full.size() < ptr) throw_corrupt("index entry shorter than its row pointer");
        IndexEntry e;
        std::size_t k = full.size() - ptr;
        e.key.assign(full.begin(), full.begin() + std::ptrdiff_t(k));
        e.data_page = u24be(full, k);
        e.data_row = full[k + 3];
        if (!out.leaf) e.child = u32be(full, k + 4);
        if (!out.entries.empty() && compare_entries(out.entries.back(), e) >= 0)
            throw_corrupt("index entries out of order on their page");
        out.entries.push_back(std::move(e));
        start = n;
    }
    return out;
}

Bytes build_index_page(const IndexPage& page, Format format, std::uint32_t page_size) {
    const Layout& l = layout(format);
    if (page_size <= l.first_entry) throw Error(errc::InvalidArgument, "index page size too small");
    const std::size_t p = index_page_prefix(page, format);
    const std::size_t area = area_size(format, page_size);
    if (index_page_used(page, format) > area) throw_corrupt("index entries do not fit on one page");

    Bytes out(page_size, 0);
    MutByteSpan s(out);
    out[0] = page.leaf ? 0x04 : 0x03;
    out[1] = 0x01;
    put_u32le(s, 4, page.owner);
    put_u32le(s, l.prev, page.prev);
    put_u32le(s, l.next, page.next);
    put_u32le(s, l.tail, page.tail);
    if (l.wide_prefix) put_u16le(s, l.prefix, std::uint16_t(p));
    else put_u8(s, l.prefix, std::uint8_t(p));
    out[l.node_flag] = page.leaf ? 0 : 1;

    std::size_t pos = l.first_entry, total = 0;
    Bytes full;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const IndexEntry& e = page.entries[i];
        if (e.data_page > 0xFFFFFF) throw Error(errc::InvalidArgument, "index entry names a page beyond 24 bits");
        full.assign(e.key.begin(), e.key.end());
        full.push_back(std::uint8_t(e.data_page >> 16));
        full.push_back(std::uint8_t(e.data_page >> 8));
        full.push_back(std::uint8_t(e.data_page));
        full.push_back(e.data_row);
        if (!page.leaf) for (int b = 3; b >= 0; --b) full.push_back(std::uint8_t(e.child >> (8 * b)));
        std::size_t skip = i == 0 ? 0 : p;
        std::copy(full.begin() + std::ptrdiff_t(skip), full.end(), out.begin() + std::ptrdiff_t(pos));
        pos += full.size() - skip;
        total += full.size() - skip;
        out[l.mask + total / 8] |= std::uint8_t(1u << (total % 8));
    }
    put_u16le(s, 2, std::uint16_t(page_size - pos));
    return out;
}

}  // namespace jet
