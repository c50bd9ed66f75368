#pragma once
// Usage maps: which pages a table, index or long-value column owns, and the
// database's free-page map. Inline maps (type 0) and reference maps (type 1,
// bitmaps on pages of type 0x05).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/page_source.h"

namespace jet {

struct UsageMap {
    enum class Kind { Inline, Reference };
    Kind kind = Kind::Inline;
    std::uint32_t start_page = 0;             // Inline
    Bytes bitmap;                             // Inline: bit k = page start_page + k
    std::vector<std::uint32_t> bitmap_pages;  // Reference: pointer i covers pages i*N .. (i+1)*N-1

    std::size_t row_length() const;  // bytes of the map row
};

UsageMap parse_usage_map(ByteSpan row);                        // Error(Corrupt) for an unknown type
Bytes serialize_usage_map(const UsageMap& map);                // same row length as parsed
std::uint32_t pages_per_bitmap_page(std::uint32_t page_size);  // 8 * (page_size - 4)

// Pages whose bit is set, ascending. Reference maps read their bitmap pages
// (which must have type 0x05) through pages.
std::vector<std::uint32_t> usage_map_pages(const UsageMap& map, PageSource& pages);
bool usage_map_contains(const UsageMap& map, std::uint32_t page, PageSource& pages);
// The highest page whose bit is set, without listing the others.
std::optional<std::uint32_t> usage_map_last(const UsageMap& map, PageSource& pages);

// Setting or clearing one page's bit. For an inline map whose window cannot
// hold the page, set_inline_bit returns false (the caller re-bases or converts).
bool set_inline_bit(UsageMap& map, std::uint32_t page, bool value);
// Re-bases an inline map so that it covers every page in pages (start a multiple of 8);
// false when they do not fit in its length.
// The pages already set stay set; the window also keeps covering them.
bool rebase_inline_map(UsageMap& map, const std::vector<std::uint32_t>& pages);

// Reference maps: a new bitmap page (type 0x05, empty bitmap), and setting or
// clearing one page's bit on its bitmap page. set_reference_bit returns false
// when the page's bitmap page does not exist yet (the caller allocates one,
// stores it in bitmap_pages and rewrites the map row) or lies beyond the row.
Bytes new_bitmap_page(std::uint32_t page_size);
bool set_reference_bit(const UsageMap& map, std::uint32_t page, bool value, PageStore& pages);

}  // namespace jet
