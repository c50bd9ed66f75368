#include "table/page_alloc.h"

#include <algorithm>
#include <map>

#include "format/row_page.h"
#include "format/row_page_edit.h"

namespace jet {

namespace {

constexpr std::size_t kBitmapHeader = 4;

}  // namespace

Bytes new_inline_map(Format format) { return Bytes(format == Format::Jet4 ? 69 : 133, 0); }

PageAllocator::PageAllocator(Pager& pager)
    : pager_(pager), format_(pager.header().format), page_size_(pager.page_size()) {}

UsageMap PageAllocator::read_map(RowPointer map) {
    PageRef page = pager_.page(map.page);
    return parse_usage_map(row_at(ByteSpan(*page), format_, map.row, "a usage map pointer"));
}

void PageAllocator::write_map(RowPointer map, const UsageMap& m) {
    const Bytes row = serialize_usage_map(m);
    // Checked on the clean bytes first, so a bad pointer changes nothing.
    const std::size_t old_len =
        row_at(ByteSpan(*pager_.page(map.page)), format_, map.row, "a usage map pointer").size();
    if (old_len != row.size()) throw Error(errc::InvalidArgument, "A usage map row cannot change its length here.");
    MutByteSpan page = pager_.modify(map.page);
    RowPage rp{ByteSpan(page), format_};
    const std::size_t at = rp.slot_entry(map.row) & slotflag::OffsetMask;
    std::copy(row.begin(), row.end(), page.begin() + std::ptrdiff_t(at));
}

// Global map: bit set = free. Pages outside the window count as in use.
void PageAllocator::global_set(std::uint32_t page, bool free) {
    const RowPointer where{kGlobalMapPage, 0};
    UsageMap m = read_map(where);
    if (m.kind == UsageMap::Kind::Reference) {
        if (set_reference_bit(m, page, free, pager_)) return;
        if (free) return;  // a page the map cannot name already counts as used
        throw Error(errc::NotSupported, "The database's free-page map has no bitmap page for page " +
                                            std::to_string(page) + "; the file cannot grow further here.");
    }
    const bool inside = page >= m.start_page && std::size_t(page - m.start_page) < m.bitmap.size() * 8;
    if (inside) {
        set_inline_bit(m, page, free);
        write_map(where, m);
        return;
    }
    if (free) return;  // outside the window a page already counts as used
    if (page < m.start_page)
        throw Error(errc::NotSupported,
                    "The database's free-page map does not cover page " + std::to_string(page) + ".");

    // Lengthen row 0 to cover the page, as Access does, while page 1 has room.
    // Pages newly covered that exist in the file stay "in use"; pages past the end are free.
    if (lengthen_global_map(m, page)) return;
    slide_global_map(m, page);
}

bool PageAllocator::lengthen_global_map(UsageMap m, std::uint32_t page) {
    const std::size_t needed_bits = std::size_t(page - m.start_page) + 1;
    std::size_t bytes = (needed_bits + 7) / 8;
    bytes = (bytes + 3) / 4 * 4;
    const std::size_t old_bits = m.bitmap.size() * 8;
    m.bitmap.resize(bytes, 0);
    const std::uint32_t end_of_file = pager_.page_count();
    for (std::size_t k = old_bits; k < bytes * 8; ++k) {
        const std::uint64_t q = std::uint64_t(m.start_page) + k;
        put_bit(m.bitmap, k, q >= end_of_file);
    }
    put_bit(m.bitmap, page - m.start_page, false);
    const Bytes row = serialize_usage_map(m);
    const PageRef held = pager_.page(kGlobalMapPage);
    ByteSpan clean(*held);
    const std::size_t old_len = row_at(clean, format_, 0, "the free-page map").size();
    if (row_page_computed_free(clean, format_) < row.size() - old_len) return false;
    return row_page_replace(pager_.modify(kGlobalMapPage), format_, 0, row);
}

// The row cannot grow: move the window's start forward (a multiple of 8), so
// the new page and a quarter of a window beyond it are covered. Pages that
// fall off the front count as in use from then on, which costs only the reuse
// of pages freed there (nothing is lost: this engine never reuses pages, and
// a compaction rebuilds the map). The map stays an inline map of the same
// length, the kind every free-page map written by Access is.
void PageAllocator::slide_global_map(UsageMap& m, std::uint32_t page) {
    const std::size_t capacity = m.bitmap.size() * 8;
    if (capacity < 64)
        throw Error(errc::NotSupported,
                    "The database's free-page map is too short to cover page " + std::to_string(page) + ".");
    const std::uint64_t lowest = std::uint64_t(page) + 1 + capacity / 4 - capacity;  // page stays inside
    const std::uint32_t start = std::uint32_t((lowest + 7) / 8 * 8);
    Bytes b(m.bitmap.size(), 0);
    const std::uint32_t end_of_file = pager_.page_count();
    for (std::size_t k = 0; k < capacity; ++k) {
        const std::uint64_t q = std::uint64_t(start) + k;
        bool free = q >= end_of_file;
        if (!free && q >= m.start_page && q - m.start_page < capacity)
            free = get_bit(m.bitmap, std::size_t(q - m.start_page));
        put_bit(b, k, free);
    }
    put_bit(b, page - start, false);
    m.start_page = start;
    m.bitmap = std::move(b);
    write_map({kGlobalMapPage, 0}, m);
}

std::uint32_t PageAllocator::allocate(ByteSpan image) {
    if (!image.empty() && image.size() != page_size_)
        throw Error(errc::InvalidArgument, "A new page must be given as one whole page.");
    // Jet addresses at most 2 GB; Jet's own number for a write past it is 3001.
    if (std::uint64_t(pager_.page_count()) + 1 > kMaxFileBytes / page_size_)
        throw Error(errc::InvalidArgument,
                    "The database file has reached its maximum size of 2 GB; nothing more can be added to it.");
    const std::uint32_t n = pager_.append_page();
    if (!image.empty()) {
        MutByteSpan p = pager_.modify(n);
        std::copy(image.begin(), image.end(), p.begin());
    }
    global_set(n, false);
    return n;
}

void PageAllocator::release(std::uint32_t page) {
    if (page <= kGlobalMapPage || page >= pager_.page_count())
        throw Error(errc::InvalidArgument, "Page " + std::to_string(page) + " cannot be freed.");
    global_set(page, true);
}

bool PageAllocator::is_free(std::uint32_t page) {
    UsageMap m = read_map({kGlobalMapPage, 0});
    return usage_map_contains(m, page, pager_);
}

void PageAllocator::map_add(RowPointer map, std::uint32_t page) {
    if (map.page == 0) return;
    UsageMap m = read_map(map);
    if (m.kind == UsageMap::Kind::Inline) {
        if (set_inline_bit(m, page, true)) {
            write_map(map, m);
            return;
        }
        if (rebase_inline_map(m, {page})) {
            if (!set_inline_bit(m, page, true))
                throw Error(errc::InvalidArgument, "A re-based usage map misses its page.");
            write_map(map, m);
            return;
        }
        // Too wide for the window: the same row becomes a reference map.
        std::vector<std::uint32_t> all = usage_map_pages(m, pager_);
        all.push_back(page);
        const std::size_t pointers = (m.row_length() - 1) / 4;
        const std::uint32_t per = pages_per_bitmap_page(page_size_);
        for (std::uint32_t p : all)
            if (p / per >= pointers)
                throw Error(errc::NotSupported, "A usage map cannot name page " + std::to_string(p) + ".");
        std::map<std::size_t, Bytes> bitmaps;
        for (std::uint32_t p : all) {
            auto [it, fresh] = bitmaps.try_emplace(p / per);
            if (fresh) it->second = new_bitmap_page(page_size_);
            put_bit(MutByteSpan(it->second).subspan(kBitmapHeader), p % per, true);
        }
        UsageMap r;
        r.kind = UsageMap::Kind::Reference;
        r.bitmap_pages.assign(pointers, 0);
        for (auto& [i, image] : bitmaps) r.bitmap_pages[i] = allocate(image);
        write_map(map, r);
        return;
    }
    if (set_reference_bit(m, page, true, pager_)) return;
    const std::uint32_t per = pages_per_bitmap_page(page_size_);
    const std::size_t i = page / per;
    if (i >= m.bitmap_pages.size())
        throw Error(errc::NotSupported, "A usage map cannot name page " + std::to_string(page) + ".");
    Bytes image = new_bitmap_page(page_size_);
    put_bit(MutByteSpan(image).subspan(kBitmapHeader), page % per, true);
    m.bitmap_pages[i] = allocate(image);
    write_map(map, m);
}

void PageAllocator::map_remove(RowPointer map, std::uint32_t page) {
    if (map.page == 0) return;
    UsageMap m = read_map(map);
    if (m.kind == UsageMap::Kind::Inline) {
        if (usage_map_contains(m, page, pager_)) {
            set_inline_bit(m, page, false);
            write_map(map, m);
        }
        return;
    }
    if (usage_map_contains(m, page, pager_)) set_reference_bit(m, page, false, pager_);
}

bool PageAllocator::map_contains(RowPointer map, std::uint32_t page) {
    if (map.page == 0) return false;
    return usage_map_contains(read_map(map), page, pager_);
}

std::vector<std::uint32_t> PageAllocator::map_pages(RowPointer map) {
    if (map.page == 0) return {};
    return usage_map_pages(read_map(map), pager_);
}

std::optional<std::uint32_t> PageAllocator::map_last(RowPointer map) {
    if (map.page == 0) return std::nullopt;
    return usage_map_last(read_map(map), pager_);
}

RowPointer PageAllocator::add_map_row(ByteSpan row, const std::vector<std::uint32_t>& near) {
    for (std::uint32_t p : near) {
        if (p == 0 || p >= pager_.page_count()) continue;
        const PageRef held = pager_.page(p);
        ByteSpan clean(*held);
        RowPage rp{clean, format_};
        if (rp.type() != kPageTypeData || rp.owner() != 0 || p == kGlobalMapPage) continue;
        if (!row_page_can_append(clean, format_, row.size())) continue;
        if (auto slot = row_page_append(pager_.modify(p), format_, row)) return {p, *slot};
    }
    Bytes image = new_row_page(format_, page_size_, 0);
    auto slot = row_page_append(image, format_, row);
    if (!slot) throw Error(errc::InvalidArgument, "A usage map row is larger than a page.");
    return {allocate(image), *slot};
}

}  // namespace jet
