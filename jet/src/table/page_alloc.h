#pragma once
// Page allocation and usage-map maintenance, inside an open Pager transaction.
//
// New pages are appended at the end of the file (never reused from the free
// map: stale pointers to a freed page can then never meet new content) and
// marked in use in the global free-page map (page 1 row 0, bit set = free).
// When the new page lies beyond the global map's window, row 0 is lengthened
// in place, as Access does, moving row 1 down; bits of existing pages that the
// longer window newly covers are written as "in use" (the format treats pages
// outside the window as used), bits of pages past the end as free. Once page 1
// has no room left, the window slides forward instead (pages before it count
// as used). A file never grows past Jet's limit of 2 GB.
//
// Usage maps of tables, indexes and long-value columns are rows addressed by
// a RowPointer. Adding a page outside an inline map's window re-bases the map
// (start a multiple of 8); if the pages then span more than the window, the
// map becomes a reference map of the same row length with type-0x05 bitmap
// pages. Map rows never change length, so their pointers stay valid.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bytes.h"
#include "file/pager.h"
#include "format/usage_map.h"

namespace jet {

inline constexpr std::uint32_t kGlobalMapPage = 1;
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 31;  // Jet's limit
// A data or long-value page with less room than this leaves its free-space map.
inline constexpr std::size_t kFullPage = 64;

class PageAllocator {
public:
    explicit PageAllocator(Pager& pager);

    Pager& pager() const { return pager_; }
    Format format() const { return format_; }
    std::uint32_t page_size() const { return page_size_; }

    // Appends a page and marks it in use. image (if given) must be one whole
    // page and is copied in; otherwise the page is zero and the caller fills
    // it before anything points to it. Error(InvalidArgument) once the file
    // has reached 2 GB.
    std::uint32_t allocate(ByteSpan image = {});
    // Marks a page free in the global map; its bytes stay (as Access leaves them).
    void release(std::uint32_t page);
    // The global map's view: false for pages outside its window (they count as used).
    bool is_free(std::uint32_t page);

    // Usage maps by row pointer. A null pointer (page 0) names no map: add and
    // remove do nothing, contains is false, pages is empty.
    void map_add(RowPointer map, std::uint32_t page);
    void map_remove(RowPointer map, std::uint32_t page);
    bool map_contains(RowPointer map, std::uint32_t page);
    std::vector<std::uint32_t> map_pages(RowPointer map);   // ascending
    std::optional<std::uint32_t> map_last(RowPointer map);  // the highest page, if any

    // Stores a new map row (e.g. new_inline_map()) on the first page of near
    // that is a usage-map page with room, else on a new usage-map page.
    RowPointer add_map_row(ByteSpan row, const std::vector<std::uint32_t>& near = {});

private:
    UsageMap read_map(RowPointer map);
    void write_map(RowPointer map, const UsageMap& m);
    void global_set(std::uint32_t page, bool free);
    bool lengthen_global_map(UsageMap m, std::uint32_t page);
    void slide_global_map(UsageMap& m, std::uint32_t page);

    Pager& pager_;
    Format format_;
    std::uint32_t page_size_;
};

// An empty inline usage map row: type 0, start page 0, zero bitmap
// (69 bytes in Jet 4, 133 in Jet 3, the lengths Access writes).
Bytes new_inline_map(Format format);

}  // namespace jet
