#include "table/lval_writer.h"

#include <algorithm>
#include <set>

#include "format/lval.h"
#include "format/row_page.h"
#include "format/row_page_edit.h"
#include "format/text.h"

namespace jet {

namespace {

// Access compresses memo text up to this many characters.
constexpr std::size_t kMaxCompressedMemoChars = 1024;

}  // namespace

std::size_t inline_long_value_limit(Format format) { return format == Format::Jet4 ? 64 : 32; }
std::size_t max_lval_row(Format format) { return format == Format::Jet4 ? 4076 : 2036; }

Bytes encode_memo_text(const ColumnDef& column, std::string_view utf8, Format format, std::uint16_t code_page) {
    if (format == Format::Jet4) return encode_jet4_text(utf8, column.compressible(), kMaxCompressedMemoChars);
    return encode_jet3_text(utf8, code_page ? code_page : column.code_page);
}

LvalWriter::LvalWriter(PageAllocator& alloc, const TableDef& def, const ColumnDef& column)
    : alloc_(alloc), format_(def.format), column_name_(column.name) {
    for (const LongValueMap& m : def.long_value_maps)
        if (m.column_number == column.number) maps_ = &m;
}

RowPointer LvalWriter::place(ByteSpan row) {
    Pager& pager = alloc_.pager();
    const RowPointer free_map = maps_->free_space.page != 0 ? maps_->free_space : RowPointer{};
    std::uint32_t target = 0;
    if (free_map.page != 0) {
        if (const std::optional<std::uint32_t> last = alloc_.map_last(free_map)) {
            const std::uint32_t p = *last;
            if (p < pager.page_count()) {
                const PageRef held = pager.page(p);
                ByteSpan clean(*held);
                RowPage rp{clean, format_};
                if (rp.type() == kPageTypeData && rp.owner() == kLvalOwner &&
                    row_page_can_append(clean, format_, row.size()))
                    target = p;
            }
        }
    }
    if (target == 0) {
        target = alloc_.allocate(new_row_page(format_, alloc_.page_size(), kLvalOwner));
        alloc_.map_add(maps_->owned, target);
        alloc_.map_add(free_map, target);
    }
    MutByteSpan page = pager.modify(target);
    auto slot = row_page_append(page, format_, row);
    if (!slot) throw Error(errc::InvalidArgument, "A long-value row does not fit a new page.");
    if (row_page_computed_free(page, format_) < kFullPage) alloc_.map_remove(free_map, target);
    return {target, *slot};
}

Bytes LvalWriter::write(ByteSpan data) {
    if (!maps_ || maps_->owned.page == 0)
        throw Error(errc::NotSupported, "The table lists no long-value pages for the column '" + column_name_ +
                                            "', so its value cannot be stored outside the row.");
    const std::size_t max_row = max_lval_row(format_);
    if (data.size() <= max_row)
        return make_long_value_header(std::uint32_t(data.size()), LongValueHeader::Kind::SingleRow, place(data));

    // Chunks from the last to the first: each row points at one already written.
    const std::size_t chunk = max_row - 4;
    const std::size_t count = (data.size() + chunk - 1) / chunk;
    RowPointer next{};
    for (std::size_t i = count; i-- > 0;) {
        const std::size_t from = i * chunk, n = std::min(chunk, data.size() - from);
        Bytes row(4, 0);
        put_row_pointer_le(row, 0, next);
        append(row, data.subspan(from, n));
        next = place(row);
    }
    return make_long_value_header(std::uint32_t(data.size()), LongValueHeader::Kind::Chain, next);
}

void LvalWriter::free(ByteSpan slot) {
    const LongValueHeader h = parse_long_value_header(slot);
    if (h.kind == LongValueHeader::Kind::Inline || h.length == 0) return;
    Pager& pager = alloc_.pager();

    // Collect and check every row first: a broken chain changes nothing.
    std::vector<RowPointer> rows;
    std::set<RowPointer> seen;
    std::size_t collected = 0;
    RowPointer at = h.first;
    for (;;) {
        if (at.page == 0 || at.page >= pager.page_count()) throw_corrupt("a long value points outside the file");
        if (!seen.insert(at).second) throw_corrupt("a memo or OLE value's chain loops");
        const PageRef held = pager.page(at.page);
        ByteSpan page(*held);
        RowPage rp{page, format_};
        if (rp.type() != kPageTypeData || rp.owner() != kLvalOwner)
            throw_corrupt("a long value points at a page that is not a long-value page");
        ByteSpan row = row_at(page, format_, at.row, "a long value");
        rows.push_back(at);
        if (h.kind == LongValueHeader::Kind::SingleRow) break;
        if (row.size() <= 4) throw_corrupt("a memo or OLE value's chain has an empty chunk");
        collected += row.size() - 4;
        if (collected >= h.length) break;
        at = row_pointer_le(row, 0);
    }
    std::set<std::uint32_t> pages;
    for (RowPointer r : rows) {
        row_page_delete(pager.modify(r.page), format_, r.row);
        pages.insert(r.page);
    }
    if (!maps_) return;
    for (std::uint32_t p : pages)
        if (alloc_.map_contains(maps_->owned, p) &&
            row_page_computed_free(ByteSpan(*pager.page(p)), format_) >= kFullPage)
            alloc_.map_add(maps_->free_space, p);
}

}  // namespace jet
