#pragma once
// Index keys: column values turned into byte strings whose unsigned order is
// the index order (General sort order; Jet 3 and Jet 4 tables).

#include <span>
#include <vector>

#include "core/bytes.h"
#include "format/tdef.h"
#include "jet/value.h"

namespace jet {

struct KeySegment {
    const ColumnDef* column = nullptr;
    bool ascending = true;
};

// The key of one entry: one segment per key column, values parallel to segs
// (NULL allowed). Error(NotSupported) for a type or collation the engine
// cannot encode (e.g. Decimal, Memo over 255 characters is cut, other sort orders).
Bytes encode_index_key(const std::vector<KeySegment>& segs, const std::vector<Value>& values, Format format,
                       std::uint16_t code_page);
// The same with the values by address, so a row's values are not copied.
Bytes encode_index_key_of(const std::vector<KeySegment>& segs, std::span<const Value* const> values, Format format,
                          std::uint16_t code_page);

// Whether encode_index_key can encode keys for this column.
bool can_encode_key(const ColumnDef& column, Format format);

}  // namespace jet
