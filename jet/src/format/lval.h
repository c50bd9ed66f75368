#pragma once
// Memo and OLE values: the 12-byte header in the row, and the long-value
// (LVAL) rows it points to.

#include <cstdint>
#include <functional>

#include "core/bytes.h"

namespace jet {

struct LongValueHeader {
    enum class Kind { Inline, SingleRow, Chain };
    std::uint32_t length = 0;  // bytes of the value
    Kind kind = Kind::Inline;
    RowPointer first;      // SingleRow / Chain
    ByteSpan inline_data;  // Inline: the value bytes inside the row slot
};

LongValueHeader parse_long_value_header(ByteSpan slot);  // Error(Corrupt) when short or inconsistent

// The bytes of an LVAL row, given its pointer (Error(Corrupt) when it is not a live LVAL row).
using LvalRowFetcher = std::function<Bytes(RowPointer)>;

// The whole value; follows chains with a bound on their length (a loop is Corrupt).
Bytes read_long_value(ByteSpan slot, const LvalRowFetcher& fetch);

// A header for a value stored inline / in one row / as a chain starting at first.
Bytes make_inline_long_value(ByteSpan data);
Bytes make_long_value_header(std::uint32_t length, LongValueHeader::Kind kind, RowPointer first);

}  // namespace jet
