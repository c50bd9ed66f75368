#pragma once
// The design-property blob (LvProp) of a table's catalog row, read and
// rewritten in the open statement.

#include <functional>
#include <optional>

#include "core/bytes.h"
#include "exec/context.h"
#include "table/table.h"

namespace jet {

// The blob of t's catalog row; empty when the row has none.
// Error(Corrupt) when the catalog row cannot be read.
Bytes table_properties_blob(DbContext& ctx, const Table& t);

// Replaces the blob with edit(old blob) unless edit returns nullopt. Runs in
// the open transaction (the caller's statement); returns whether it wrote.
bool edit_table_properties(DbContext& ctx, const Table& t, const std::function<std::optional<Bytes>(ByteSpan)>& edit);

}  // namespace jet
