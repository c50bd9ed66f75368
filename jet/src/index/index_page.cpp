#include "index/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace jet {

namespace {

// Offsets in an index page: the sibling and tail pointers, the shared prefix
// length (two bytes in Jet 4), the node flag, the entry-end bitmask and where
// the entries begin.
struct Layout {
    std::size_t prev, next, tail, prefix, node_flag, mask, mask_len, first_entry;
    bool wide_prefix;
};

// clang-format off
constexpr Layout kJet3{.prev = 0x08, .next = 0x0C, .tail = 0x10, .prefix = 0x14, .node_flag = 0x15, .mask = 0x16,
                       .mask_len = 226, .first_entry = 0xF8, .wide_prefix = false};
constexpr Layout kJet4{.prev = 0x0C, .next = 0x10, .tail = 0x14, .prefix = 0x18, .node_flag = 0x1A, .mask = 0x1B,
                       .mask_len = 453, .first_entry = 0x1E0, .wide_prefix = true};
// clang-format on

const Layout& layout(Format f) { return f == Format::Jet3 ? kJet3 : kJet4; }

std::size_t pointer_len(bool leaf) { return leaf ? 4 : 8; }

[[maybe_unused]] std::uint64_t byte_swapped(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int k = 0; k < 8; ++k, v >>= 8) r = r << 8 | (v & 0xFF);
    return r;
}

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

// Mask bits 64 * word on (fewer at the end of the mask), bit 0 the low bit of the first byte.
std::uint64_t mask_word(const std::uint8_t* mask, const Layout& l, std::size_t word) {
    const std::uint8_t* at = mask + word * 8;
    const std::size_t take = std::min<std::size_t>(8, l.mask_len - word * 8);
    std::uint64_t bits = 0;
    if (take == 8 && std::endian::native == std::endian::little) std::memcpy(&bits, at, 8);
    else
        for (std::size_t k = 0; k < take; ++k) bits |= std::uint64_t(at[k]) << (8 * k);
    return bits;
}

std::size_t area_size(Format f, std::size_t page_size) {
    const Layout& l = layout(f);
    return std::min(page_size - l.first_entry, l.mask_len * 8 - 1);
}

// Moves the bits of bits[0, bytes) from position from on up by by (bit n is
// bit n % 8 of byte n / 8); none is set above last, and none would pass the end.
void shift_bits_up(std::uint8_t* bits, std::size_t bytes, std::size_t from, std::size_t by, std::size_t last) {
    constexpr std::size_t kMaxWords = 64;
    const std::size_t words = std::min((bytes + 7) / 8, (last + by) / 64 + 1);
    bytes = std::min(bytes, words * 8);
    if (words > kMaxWords || by == 0 || from >= bytes * 8) return;
    // Only the words from the first moved bit to the last one's new place.
    const std::size_t fw = from / 64, ws = by / 64, bs = by % 64;
    std::uint64_t w[kMaxWords];
    w[words - 1] = 0;
    std::memcpy(w + fw, bits + fw * 8, bytes - fw * 8);
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = fw; i < words; ++i) w[i] = byte_swapped(w[i]);
    const std::uint64_t low = (std::uint64_t(1) << (from % 64)) - 1, kept = w[fw] & low;
    w[fw] &= ~low;
    // From the top down, each word from the (not yet moved) words below it.
    for (std::size_t i = words; i-- > fw;) {
        std::uint64_t v = 0;
        if (i >= fw + ws) v = w[i - ws] << bs;
        if (bs && i >= fw + ws + 1) v |= w[i - ws - 1] >> (64 - bs);
        w[i] = v;
    }
    w[fw] |= kept;
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = fw; i < words; ++i) w[i] = byte_swapped(w[i]);
    std::memcpy(bits + fw * 8, reinterpret_cast<const std::uint8_t*>(w) + fw * 8, bytes - fw * 8);
}

}  // namespace

std::size_t index_page_capacity(Format format) { return area_size(format, format == Format::Jet3 ? 2048 : 4096); }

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

bool fits_on_page(const IndexPage& page, Format format) { return entries_fit(page.entries, page.leaf, format); }

bool entries_fit(std::span<const IndexEntry> entries, bool leaf, Format format) {
    const std::size_t capacity = index_page_capacity(format);
    std::size_t total = 0;
    for (const IndexEntry& e : entries) total += e.key.size() + pointer_len(leaf);
    if (entries.size() < 2 || total <= capacity) return total <= capacity;
    // Compressed by the prefix index_page_prefix gives.
    const std::size_t p = common_prefix(entries.front().key, entries.back().key);
    return total - p * (entries.size() - 1) <= capacity;
}

IndexPage parse_index_page(ByteSpan page, Format format) {
    const Layout& l = layout(format);
    std::uint8_t type = u8(page, 0);
    if (type != 0x03 && type != 0x04) throw_corrupt("expected an index page, found page type " + std::to_string(type));
    need(page, 0, l.first_entry);  // holds the whole mask too
    IndexPage out;
    out.leaf = type == 0x04;
    out.owner = u32le(page, 4);
    out.prev = u32le(page, l.prev);
    out.next = u32le(page, l.next);
    out.tail = u32le(page, l.tail);
    const std::size_t p = l.wide_prefix ? u16le(page, l.prefix) : u8(page, l.prefix);
    const std::size_t ptr = pointer_len(out.leaf);
    const std::size_t area = page.size() - l.first_entry;
    const std::uint8_t* mask = page.data() + l.mask;
    const std::uint8_t* entries = page.data() + l.first_entry;

    std::size_t ends = 0;
    for (std::size_t word = 0; word * 8 < l.mask_len; ++word)
        ends += std::size_t(std::popcount(mask_word(mask, l, word)));
    out.entries.reserve(ends);

    std::size_t start = 0;
    ByteSpan first;  // the prefix comes from the first entry as stored
    for (std::size_t word = 0; word * 8 < l.mask_len; ++word) {
        std::uint64_t bits = mask_word(mask, l, word);
        if (word == 0) bits &= ~std::uint64_t(1);  // bit 0 would end an empty entry
        while (bits) {
            const std::size_t n = word * 64 + std::size_t(std::countr_zero(bits));
            bits &= bits - 1;
            if (n > area) throw_corrupt("index entry runs past the end of its page");
            const ByteSpan stored(entries + start, n - start);
            // The entry whole is the prefix (none for the first) and then stored.
            const std::size_t skip = out.entries.empty() ? 0 : p;
            if (out.entries.empty()) {
                if (stored.size() < p) throw_corrupt("index page prefix is longer than its first entry");
                first = stored;
            }
            const std::size_t whole = skip + stored.size();
            if (whole < ptr) throw_corrupt("index entry shorter than its row pointer");
            const std::size_t k = whole - ptr;
            IndexEntry& e = out.entries.emplace_back();
            e.key.reserve(k);
            e.key.append(first.first(std::min(skip, k)));
            const std::uint8_t* tail;  // the pointer bytes
            std::uint8_t joined[8];
            if (k >= skip) {
                e.key.append(stored.first(k - skip));
                tail = stored.data() + (k - skip);
            } else {
                // The prefix reaches into the pointers.
                for (std::size_t j = 0; j < ptr; ++j) joined[j] = k + j < skip ? first[k + j] : stored[k + j - skip];
                tail = joined;
            }
            e.data_page = std::uint32_t(tail[0]) << 16 | std::uint32_t(tail[1]) << 8 | tail[2];
            e.data_row = tail[3];
            if (!out.leaf)
                e.child = std::uint32_t(tail[4]) << 24 | std::uint32_t(tail[5]) << 16 | std::uint32_t(tail[6]) << 8 |
                          tail[7];
            if (out.entries.size() > 1 && compare_entries(out.entries[out.entries.size() - 2], e) >= 0)
                throw_corrupt("index entries out of order on their page");
            start = n;
        }
    }
    return out;
}

IndexPageView::IndexPageView(ByteSpan page, Format format) : page_(page) {
    const Layout& l = layout(format);
    const std::uint8_t type = u8(page, 0);
    if (type != 0x03 && type != 0x04) throw_corrupt("expected an index page, found page type " + std::to_string(type));
    need(page, 0, l.first_entry);
    leaf_ = type == 0x04;
    tail_ = u32le(page, l.tail);
    owner_ = u32le(page, 4);
    next_ = u32le(page, l.next);
    prev_ = u32le(page, l.prev);
    first_entry_ = l.first_entry;
    prefix_ = l.wide_prefix ? u16le(page, l.prefix) : u8(page, l.prefix);
    const std::size_t ptr = pointer_len(leaf_);
    const std::size_t area = page.size() - l.first_entry;
    bounds_[0] = 0;
    std::size_t start = 0;
    const std::uint8_t* mask = page.data() + l.mask;
    for (std::size_t word = 0; word * 8 < l.mask_len; ++word) {
        // Eight mask bytes at a time (fewer at the end of the mask); most are zero.
        std::uint64_t bits = 0;
        const std::size_t take = std::min<std::size_t>(8, l.mask_len - word * 8);
        for (std::size_t k = 0; k < take; ++k) bits |= std::uint64_t(mask[word * 8 + k]) << (8 * k);
        if (word == 0) bits &= ~std::uint64_t(1);  // bit 0 would end an empty entry; parse_index_page starts at 1
        while (bits) {
            const std::size_t n = word * 64 + std::size_t(std::countr_zero(bits));
            bits &= bits - 1;
            if (n > area) throw_corrupt("index entry runs past the end of its page");
            if (count_ + 1 == std::size(bounds_)) throw_corrupt("index page with too many entries");
            const std::size_t stored = n - start;
            if (count_ == 0 && stored < prefix_) throw_corrupt("index page prefix is longer than its first entry");
            if ((count_ == 0 ? stored : prefix_ + stored) < ptr)
                throw_corrupt("index entry shorter than its row pointer");
            bounds_[++count_] = std::uint16_t(n);
            start = n;
        }
    }
}

void IndexPageView::check_order(std::size_t i) const {
    if (i == 0 || i >= count_ || ((ordered_[i / 64] >> (i % 64)) & 1)) return;
    if (compare_stored(i - 1, i) >= 0) throw_corrupt("index entries out of order on their page");
    ordered_[i / 64] |= std::uint64_t(1) << (i % 64);
}

std::pair<ByteSpan, ByteSpan> IndexPageView::pieces(std::size_t i) const {
    const ByteSpan stored = page_.subspan(first_entry_ + offset(i), offset(i + 1) - offset(i));
    if (i == 0) return {ByteSpan{}, stored};
    return {page_.subspan(first_entry_, prefix_), stored};
}

namespace {

// Byte k of an entry given as two pieces.
struct Split {
    ByteSpan a, b;
    std::size_t size() const { return a.size() + b.size(); }
    std::uint8_t operator[](std::size_t k) const { return k < a.size() ? a[k] : b[k - a.size()]; }
};

// Compares the first n bytes of x and y (both at least n long).
int compare_prefix(const Split& x, const Split& y, std::size_t n) {
    std::size_t k = 0;
    while (k < n) {
        // The longest run both sides hold in one piece.
        const ByteSpan xs = k < x.a.size() ? x.a.subspan(k) : x.b.subspan(k - x.a.size());
        const ByteSpan ys = k < y.a.size() ? y.a.subspan(k) : y.b.subspan(k - y.a.size());
        const std::size_t run = std::min({xs.size(), ys.size(), n - k});
        if (int c = std::memcmp(xs.data(), ys.data(), run)) return c < 0 ? -1 : 1;
        k += run;
    }
    return 0;
}

int compare_split(const Split& x, const Split& y, std::size_t ptr) {
    const std::size_t kx = x.size() - ptr, ky = y.size() - ptr;
    if (int c = compare_prefix(x, y, std::min(kx, ky))) return c;
    if (kx != ky) return kx < ky ? -1 : 1;
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint8_t a = x[kx + j], b = y[ky + j];
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

}  // namespace

int IndexPageView::compare_stored(std::size_t i, std::size_t j) const {
    auto [ia, ib] = pieces(i);
    auto [ja, jb] = pieces(j);
    return compare_split(Split{ia, ib}, Split{ja, jb}, pointer_len(leaf_));
}

namespace {

// compare_entries for an entry whose key bytes after skip are x[0, kx), its
// row pointer at x + kx, and e's key after the same skip bytes.
int compare_piece(const std::uint8_t* x, std::size_t kx, const IndexEntry& e, std::size_t skip) {
    const std::size_t ke = e.key.size() - skip;
    if (const std::size_t n = std::min(kx, ke))
        if (int c = std::memcmp(x, e.key.data() + skip, n)) return c < 0 ? -1 : 1;
    if (kx != ke) return kx < ke ? -1 : 1;
    const std::uint32_t a = std::uint32_t(x[kx]) << 16 | std::uint32_t(x[kx + 1]) << 8 | x[kx + 2];
    const std::uint32_t ra = a << 8 | x[kx + 3], rb = (e.data_page & 0xFFFFFF) << 8 | e.data_row;
    if (ra != rb) return ra < rb ? -1 : 1;
    return 0;
}

}  // namespace

int IndexPageView::compare(std::size_t i, const IndexEntry& e) const {
    const std::uint8_t* x = page_.data() + first_entry_ + bounds_[i];
    const std::size_t stored = std::size_t(bounds_[i + 1] - bounds_[i]), ptr_len = pointer_len(leaf_);
    // The entry lies in one piece.
    if (i == 0 || prefix_ == 0) return compare_piece(x, stored - ptr_len, e, 0);
    // The page's prefix and then the stored bytes: when the prefix lies in the
    // entry's key and e's key starts with it, the stored bytes decide.
    if (stored >= ptr_len && e.key.size() >= prefix_ &&
        std::memcmp(page_.data() + first_entry_, e.key.data(), prefix_) == 0)
        return compare_piece(x, stored - ptr_len, e, prefix_);
    auto [a, b] = pieces(i);
    std::uint8_t ptr[4] = {std::uint8_t(e.data_page >> 16), std::uint8_t(e.data_page >> 8), std::uint8_t(e.data_page),
                           e.data_row};
    // e as key + row pointer; the child pointer does not take part.
    const Split xs{a, b};
    const std::size_t kx = xs.size() - ptr_len, ke = e.key.size();
    const Split y{ByteSpan(e.key), ByteSpan(ptr, 4)};
    if (int c = compare_prefix(xs, y, std::min(kx, ke))) return c;
    if (kx != ke) return kx < ke ? -1 : 1;
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint8_t u = xs[kx + j];
        if (u != ptr[j]) return u < ptr[j] ? -1 : 1;
    }
    return 0;
}

bool IndexPageView::key_is(std::size_t i, ByteSpan key) const {
    auto [a, b] = pieces(i);
    const Split x{a, b};
    if (x.size() - pointer_len(leaf_) != key.size()) return false;
    return compare_prefix(x, Split{key, ByteSpan{}}, key.size()) == 0;
}

std::size_t IndexPageView::common_prefix_with(std::size_t i, ByteSpan key) const {
    auto [a, b] = pieces(i);
    const Split x{a, b};
    const std::size_t n = std::min(x.size() - pointer_len(leaf_), key.size());
    std::size_t k = 0;
    while (k < n && x[k] == key[k]) ++k;
    return k;
}

std::size_t IndexPageView::common_prefix_of(std::size_t i, std::size_t j) const {
    auto [a, b] = pieces(i);
    auto [c, d] = pieces(j);
    const Split x{a, b}, y{c, d};
    const std::size_t n = std::min(x.size(), y.size()) - pointer_len(leaf_);
    std::size_t k = 0;
    while (k < n && x[k] == y[k]) ++k;
    return k;
}

std::uint32_t IndexPageView::child(std::size_t i) const {
    auto [a, b] = pieces(i);
    const Split x{a, b};
    const std::size_t k = x.size() - 4;
    return std::uint32_t(x[k]) << 24 | std::uint32_t(x[k + 1]) << 16 | std::uint32_t(x[k + 2]) << 8 | x[k + 3];
}

IndexEntry IndexPageView::entry(std::size_t i) const {
    auto [a, b] = pieces(i);
    const Split x{a, b};
    const std::size_t k = x.size() - pointer_len(leaf_);
    IndexEntry e;
    e.key.reserve(k);
    for (std::size_t j = 0; j < k; ++j) e.key.push_back(x[j]);
    e.data_page = std::uint32_t(x[k]) << 16 | std::uint32_t(x[k + 1]) << 8 | x[k + 2];
    e.data_row = x[k + 3];
    if (!leaf_) e.child = child(i);
    return e;
}

std::size_t IndexPageView::lower_bound(const IndexEntry& e) const {
    std::size_t lo = 0, hi = count_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        check_order(mid);
        if (compare(mid, e) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The prefix an entry inserted at pos is stored under, when the page keeps
// the layout build_index_page would give it: none while the entries fit
// uncompressed; else the page's prefix, if it is the one the first and last
// entries (which stay) share and e starts with it.
std::optional<std::size_t> in_place_prefix(const IndexPageView& view, Format format, std::size_t pos,
                                           const IndexEntry& e) {
    if (!view.leaf() || e.data_page > 0xFFFFFF || pos > view.size()) return std::nullopt;
    const std::size_t capacity = index_page_capacity(format);
    const std::size_t used = view.offset(view.size()), len = e.key.size() + 4;
    const std::size_t p = view.prefix();
    if (p == 0) {
        if (used + len > capacity) return std::nullopt;
        return std::size_t(0);
    }
    // A new first entry would be stored whole and the old one cut: not here.
    if (pos == 0 || used + len - p > capacity || e.key.size() < p) return std::nullopt;
    if (view.common_prefix_of(0, view.size() - 1) != p) return std::nullopt;
    const std::size_t shared = view.common_prefix_with(0, e.key);
    if (shared < p) return std::nullopt;
    if (pos == view.size() && shared != p) return std::nullopt;  // e becomes the last
    // Stored compressed only while uncompressed they would not fit.
    if (used + p * (view.size() - 1) + len <= capacity) return std::nullopt;
    return p;
}

bool fits_in_place(const IndexPageView& view, Format format, std::size_t pos, const IndexEntry& e) {
    return in_place_prefix(view, format, pos, e).has_value();
}

std::size_t insert_in_place(MutByteSpan page, Format format, const IndexPageView& view, std::size_t pos,
                            const IndexEntry& e) {
    const Layout& l = layout(format);
    const std::optional<std::size_t> p = in_place_prefix(view, format, pos, e);
    if (!p || page.size() < l.first_entry + index_page_capacity(format))
        throw Error(errc::InvalidArgument, "The index entry does not fit on its page in place.");
    const std::size_t used = view.offset(view.size());
    const std::size_t skip = *p, len = e.key.size() + 4 - skip;
    const std::size_t at = l.first_entry + view.offset(pos);
    std::memmove(page.data() + at + len, page.data() + at, used - view.offset(pos));
    std::memcpy(page.data() + at, e.key.data() + skip, e.key.size() - skip);
    std::uint8_t* ptr = page.data() + at + e.key.size() - skip;
    ptr[0] = std::uint8_t(e.data_page >> 16);
    ptr[1] = std::uint8_t(e.data_page >> 8);
    ptr[2] = std::uint8_t(e.data_page);
    ptr[3] = e.data_row;
    // Entry ends after the new one move up by len; the new one ends where it does.
    // The view's mask bits are exactly the entry ends (bit 0 aside), none past
    // the last: moving every bit above the new entry's start gives the bytes a
    // rebuilt mask would.
    std::uint8_t* mask = page.data() + l.mask;
    shift_bits_up(mask, l.mask_len, view.offset(pos) + 1, len, view.offset(view.size()));
    mask[0] &= 0xFE;
    const std::size_t end = view.offset(pos) + len;
    mask[end / 8] |= std::uint8_t(1u << (end % 8));
    put_u16le(page, 2, std::uint16_t(page.size() - (l.first_entry + used + len)));
    return len;
}

void IndexPageView::after_insert(ByteSpan page, std::size_t pos, std::size_t length, bool between) {
    if (page.size() != page_.size() || pos > count_ || count_ + 2 > std::size(bounds_))
        throw Error(errc::InvalidArgument, "An index page view cannot follow this insert.");
    page_ = page;
    // Ends from pos on move one place up and length bytes on.
    std::memmove(&bounds_[pos + 2], &bounds_[pos + 1], (count_ - pos) * sizeof bounds_[0]);
    for (std::size_t i = pos + 2; i <= count_ + 1; ++i) bounds_[i] = std::uint16_t(bounds_[i] + length);
    bounds_[pos + 1] = std::uint16_t(bounds_[pos] + length);
    ++count_;
    // Pairs below pos stay, those above move up one; the two beside the new
    // entry are unknown. Bits up to the old count only are set.
    const std::size_t from = pos + 1, lo = from / 64;
    const std::uint64_t below = (std::uint64_t(1) << (from % 64)) - 1;
    for (std::size_t w = count_ / 64; w > lo; --w) ordered_[w] = (ordered_[w] << 1) | (ordered_[w - 1] >> 63);
    ordered_[lo] = ((ordered_[lo] & ~below) << 1) | (ordered_[lo] & below);
    for (std::size_t i : {pos, pos + 1}) {
        const std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (between && i >= 1 && i < count_) ordered_[i / 64] |= bit;
        else ordered_[i / 64] &= ~bit;
    }
}

Bytes build_index_page(const IndexPage& page, Format format, std::uint32_t page_size) {
    const Layout& l = layout(format);
    if (page_size <= l.first_entry) throw Error(errc::InvalidArgument, "index page size too small");
    // As index_page_prefix and index_page_used give, summing the entries once.
    const std::size_t n = page.entries.size(), whole = full_size(page);
    const std::size_t p = n < 2 || whole <= index_page_capacity(format)
                              ? 0
                              : common_prefix(page.entries.front().key, page.entries.back().key);
    const std::size_t area = area_size(format, page_size);
    if (whole - (n > 1 ? p * (n - 1) : 0) > area) throw_corrupt("index entries do not fit on one page");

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
    const std::size_t ptr = pointer_len(page.leaf);
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const IndexEntry& e = page.entries[i];
        if (e.data_page > 0xFFFFFF) throw Error(errc::InvalidArgument, "index entry names a page beyond 24 bits");
        // Key, row pointer and (intermediate pages) child; all but the first
        // leave out the prefix, which sorted entries all start with.
        const std::size_t skip = i == 0 ? 0 : p, key = e.key.size();
        if (skip > key) throw Error(errc::InvalidArgument, "index entries out of order");
        std::uint8_t* dst = std::copy(e.key.begin() + std::ptrdiff_t(skip), e.key.end(), out.data() + pos);
        dst[0] = std::uint8_t(e.data_page >> 16);
        dst[1] = std::uint8_t(e.data_page >> 8);
        dst[2] = std::uint8_t(e.data_page);
        dst[3] = e.data_row;
        if (!page.leaf)
            for (int b = 0; b < 4; ++b) dst[4 + b] = std::uint8_t(e.child >> (8 * (3 - b)));
        const std::size_t stored = key + ptr - skip;
        pos += stored;
        total += stored;
        out[l.mask + total / 8] |= std::uint8_t(1u << (total % 8));
    }
    put_u16le(s, 2, std::uint16_t(page_size - pos));
    return out;
}

}  // namespace jet
