#include "format/usage_map.h"

#include <algorithm>
#include <bit>

namespace jet {

namespace {

constexpr std::size_t kInlineHeader = 5;
constexpr std::size_t kBitmapHeader = 4;

// The bitmap of a reference map's page, after checking it is one.
ByteSpan bitmap_of(const PageRef& p, std::uint32_t page_size) {
    if (!p || p->size() < page_size || page_size <= kBitmapHeader || (*p)[0] != 0x05)
        throw_corrupt("a usage map points at a page that is not a bitmap page");
    return ByteSpan(*p).subspan(kBitmapHeader, page_size - kBitmapHeader);
}

}  // namespace

std::size_t UsageMap::row_length() const {
    return kind == Kind::Inline ? kInlineHeader + bitmap.size() : 1 + 4 * bitmap_pages.size();
}

std::uint32_t pages_per_bitmap_page(std::uint32_t page_size) { return 8 * (page_size - std::uint32_t(kBitmapHeader)); }

UsageMap parse_usage_map(ByteSpan row) {
    UsageMap m;
    switch (u8(row, 0)) {
        case 0x00:
            if (row.size() < kInlineHeader) throw_corrupt("an inline usage map is shorter than its header");
            m.kind = UsageMap::Kind::Inline;
            m.start_page = u32le(row, 1);
            m.bitmap.assign(row.begin() + kInlineHeader, row.end());
            return m;
        case 0x01:
            // Every reference map Access writes is 1 + 4·K bytes; any other length
            // could not be written back unchanged.
            if ((row.size() - 1) % 4) throw_corrupt("a reference usage map has a length that is not 1 + 4·K");
            m.kind = UsageMap::Kind::Reference;
            for (std::size_t at = 1; at < row.size(); at += 4) m.bitmap_pages.push_back(u32le(row, at));
            return m;
        default: throw_corrupt("a usage map has an unknown type");
    }
}

Bytes serialize_usage_map(const UsageMap& map) {
    Bytes out;
    out.reserve(map.row_length());
    if (map.kind == UsageMap::Kind::Inline) {
        append_u8(out, 0x00);
        append_u32le(out, map.start_page);
        append(out, map.bitmap);
    } else {
        append_u8(out, 0x01);
        for (std::uint32_t p : map.bitmap_pages) append_u32le(out, p);
    }
    return out;
}

std::vector<std::uint32_t> usage_map_pages(const UsageMap& map, PageSource& pages) {
    std::vector<std::uint32_t> out;
    if (map.kind == UsageMap::Kind::Inline) {
        for (std::size_t k = 0; k < map.bitmap.size() * 8; ++k)
            if (get_bit(map.bitmap, k)) {
                if (std::uint64_t(map.start_page) + k > 0xFFFFFFFFu)
                    throw_corrupt("an inline usage map reaches beyond 2^32 pages");
                out.push_back(map.start_page + std::uint32_t(k));
            }
        return out;
    }
    const std::uint32_t ps = pages.page_size();
    const std::uint32_t per = pages_per_bitmap_page(ps);
    for (std::size_t i = 0; i < map.bitmap_pages.size(); ++i) {
        if (map.bitmap_pages[i] == 0) continue;
        const PageRef p = pages.page(map.bitmap_pages[i]);
        const ByteSpan b = bitmap_of(p, ps);
        for (std::size_t k = 0; k < per; ++k)
            if (get_bit(b, k)) {
                const std::uint64_t n = std::uint64_t(i) * per + k;
                if (n > 0xFFFFFFFFu) throw_corrupt("a reference usage map reaches beyond 2^32 pages");
                out.push_back(std::uint32_t(n));
            }
    }
    return out;
}

namespace {

// The highest set bit of a bitmap, by bytes from the end.
std::optional<std::size_t> last_bit(ByteSpan b) {
    for (std::size_t i = b.size(); i-- > 0;)
        if (b[i]) return i * 8 + 7 - std::size_t(std::countl_zero(b[i]));
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> usage_map_last(const UsageMap& map, PageSource& pages) {
    if (map.kind == UsageMap::Kind::Inline) {
        const auto k = last_bit(map.bitmap);
        if (!k) return std::nullopt;
        if (std::uint64_t(map.start_page) + *k > 0xFFFFFFFFu)
            throw_corrupt("an inline usage map reaches beyond 2^32 pages");
        return map.start_page + std::uint32_t(*k);
    }
    const std::uint32_t ps = pages.page_size();
    const std::uint32_t per = pages_per_bitmap_page(ps);
    for (std::size_t i = map.bitmap_pages.size(); i-- > 0;) {
        if (map.bitmap_pages[i] == 0) continue;
        const PageRef p = pages.page(map.bitmap_pages[i]);
        if (const auto k = last_bit(bitmap_of(p, ps).first(per / 8))) {
            const std::uint64_t n = std::uint64_t(i) * per + *k;
            if (n > 0xFFFFFFFFu) throw_corrupt("a reference usage map reaches beyond 2^32 pages");
            return std::uint32_t(n);
        }
    }
    return std::nullopt;
}

bool usage_map_contains(const UsageMap& map, std::uint32_t page, PageSource& pages) {
    if (map.kind == UsageMap::Kind::Inline) {
        if (page < map.start_page) return false;
        const std::size_t k = page - map.start_page;
        return k < map.bitmap.size() * 8 && get_bit(map.bitmap, k);
    }
    const std::uint32_t ps = pages.page_size();
    const std::uint32_t per = pages_per_bitmap_page(ps);
    const std::size_t i = page / per;
    if (i >= map.bitmap_pages.size() || map.bitmap_pages[i] == 0) return false;
    return get_bit(bitmap_of(pages.page(map.bitmap_pages[i]), ps), page % per);
}

bool set_inline_bit(UsageMap& map, std::uint32_t page, bool value) {
    if (map.kind != UsageMap::Kind::Inline) throw Error(errc::InvalidArgument, "The usage map is not an inline map.");
    const bool inside = page >= map.start_page && std::size_t(page - map.start_page) < map.bitmap.size() * 8;
    if (!inside) return !value;  // a page outside the window is already absent
    put_bit(map.bitmap, page - map.start_page, value);
    return true;
}

bool rebase_inline_map(UsageMap& map, const std::vector<std::uint32_t>& pages) {
    if (map.kind != UsageMap::Kind::Inline) throw Error(errc::InvalidArgument, "The usage map is not an inline map.");
    std::vector<std::uint32_t> set;
    for (std::size_t k = 0; k < map.bitmap.size() * 8; ++k)
        if (get_bit(map.bitmap, k)) set.push_back(map.start_page + std::uint32_t(k));
    if (set.empty() && pages.empty()) return true;
    std::uint32_t lo = UINT32_MAX, hi = 0;
    auto widen = [&](std::uint32_t p) {
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    };
    for (std::uint32_t p : set) widen(p);
    for (std::uint32_t p : pages) widen(p);
    const std::uint32_t start = lo & ~std::uint32_t(7);
    if (std::size_t(hi - start) >= map.bitmap.size() * 8) return false;
    Bytes b(map.bitmap.size(), 0);
    for (std::uint32_t p : set) put_bit(b, p - start, true);
    map.start_page = start;
    map.bitmap = std::move(b);
    return true;
}

Bytes new_bitmap_page(std::uint32_t page_size) {
    if (page_size <= kBitmapHeader) throw Error(errc::InvalidArgument, "Page size too small for a bitmap page.");
    Bytes p(page_size, 0);
    p[0] = 0x05;
    p[1] = 0x01;
    return p;
}

bool set_reference_bit(const UsageMap& map, std::uint32_t page, bool value, PageStore& pages) {
    if (map.kind != UsageMap::Kind::Reference)
        throw Error(errc::InvalidArgument, "The usage map is not a reference map.");
    const std::uint32_t ps = pages.page_size();
    const std::uint32_t per = pages_per_bitmap_page(ps);
    const std::size_t i = page / per;
    if (i >= map.bitmap_pages.size() || map.bitmap_pages[i] == 0) return !value;
    bitmap_of(pages.page(map.bitmap_pages[i]), ps);  // type check before changing anything
    MutByteSpan p = pages.modify(map.bitmap_pages[i]);
    need(p, 0, ps);
    put_bit(p.subspan(kBitmapHeader), page % per, value);
    return true;
}

}  // namespace jet
