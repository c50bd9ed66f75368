/*
 * Reads memo and OLE values out of their row slots and builds the headers for new ones. The slot's
 * header is parsed first; its kind then decides whether the bytes come from the slot itself, from
 * one fetched row, or from a chain of rows followed until the stated length is reached. Rows are
 * reached only through the caller's fetcher, so nothing here touches pages.
 */
#include "format/lval.h"

#include <algorithm>
#include <set>

namespace jet {

namespace {

// The low 30 bits of the first word are the length, the top two the storage kind: 0x40000010 is a
// 16-byte value in a single row. Both top bits set matches no kind and is refused.
constexpr std::uint32_t kLengthMask = 0x3FFFFFFF;
constexpr std::uint32_t kInline = 0x80000000;
constexpr std::uint32_t kSingleRow = 0x40000000;
constexpr std::size_t kHeader = 12;

}  // namespace

LongValueHeader parse_long_value_header(ByteSpan slot) {
    if (slot.size() < kHeader) throw_corrupt("a memo or OLE value is shorter than its 12-byte header");
    const std::uint32_t word = u32le(slot, 0);
    LongValueHeader h;
    h.length = word & kLengthMask;
    switch (word & ~kLengthMask) {
        case kInline:
            h.kind = LongValueHeader::Kind::Inline;
            // The size check above keeps this subtraction from wrapping: a 20-byte slot has room
            // for 8 inline bytes, so a length of 9 is refused.
            if (slot.size() - kHeader < h.length) throw_corrupt("an inline memo or OLE value is longer than its slot");
            h.inline_data = slot.subspan(kHeader, h.length);
            return h;
        case kSingleRow: h.kind = LongValueHeader::Kind::SingleRow; break;
        case 0: h.kind = LongValueHeader::Kind::Chain; break;
        default: throw_corrupt("a memo or OLE value has an unknown storage kind");
    }
    h.first = row_pointer_le(slot, 4);
    // A zero pointer passes for an empty value, because read_long_value returns before following
    // it.
    if (h.first.page == 0 && h.length > 0) throw_corrupt("a memo or OLE value points at the header page");
    return h;
}

Bytes read_long_value(ByteSpan slot, const LvalRowFetcher& fetch) {
    const LongValueHeader h = parse_long_value_header(slot);
    if (h.kind == LongValueHeader::Kind::Inline) return Bytes(h.inline_data.begin(), h.inline_data.end());
    if (h.length == 0) return {};
    if (h.kind == LongValueHeader::Kind::SingleRow) {
        Bytes row = fetch(h.first);
        if (row.size() < h.length) throw_corrupt("a memo or OLE value is longer than the row holding it");
        // The row may be longer than the value; the surplus is cut off.
        row.resize(h.length);
        return row;
    }
    // Each chunk is a 4-byte pointer to the next row, then data. For length 10 and rows of 10 and
    // 12 bytes, the first gives 6 bytes and the second min(8, 4) = 4. The length ends the walk, so
    // the last row's pointer is not checked.
    Bytes out;
    std::set<RowPointer> seen;
    RowPointer at = h.first;
    while (out.size() < h.length) {
        if (at.page == 0) throw_corrupt("a memo or OLE value's chain ends before its length");
        // Every chunk adds data, so a chain visits a row at most once.
        if (!seen.insert(at).second) throw_corrupt("a memo or OLE value's chain loops");
        const Bytes row = fetch(at);
        if (row.size() <= 4) throw_corrupt("a memo or OLE value's chain has an empty chunk");
        const std::size_t n = std::min<std::size_t>(row.size() - 4, h.length - out.size());
        out.insert(out.end(), row.begin() + 4, row.begin() + 4 + std::ptrdiff_t(n));
        at = row_pointer_le(row, 0);
    }
    return out;
}

Bytes make_long_value_header(std::uint32_t length, LongValueHeader::Kind kind, RowPointer first) {
    if (length > kLengthMask) throw Error(errc::RecordTooLarge, "A memo or OLE value cannot exceed 1 GB.");
    Bytes h(kHeader, 0);
    std::uint32_t word = length;
    if (kind == LongValueHeader::Kind::Inline) word |= kInline;
    else if (kind == LongValueHeader::Kind::SingleRow) word |= kSingleRow;
    put_u32le(h, 0, word);
    if (kind != LongValueHeader::Kind::Inline) put_row_pointer_le(h, 4, first);
    return h;
}

Bytes make_inline_long_value(ByteSpan data) {
    // Clamping to one above the mask before narrowing makes an oversized value fail the length
    // check; a plain cast could wrap a huge size to a small, valid-looking one.
    Bytes h = make_long_value_header(std::uint32_t(std::min<std::size_t>(data.size(), kLengthMask + 1ull)),
                                     LongValueHeader::Kind::Inline, {});
    append(h, data);
    return h;
}

}  // namespace jet
