#pragma once
// What a table looks like to a caller: its columns, indexes and row count.

#include <cstdint>
#include <string>
#include <vector>

#include "jet/cursor.h"

namespace jet {

struct IndexColumnInfo {
    std::string column;
    bool ascending = true;
};

struct IndexInfo {
    std::string name;
    std::vector<IndexColumnInfo> columns;
    bool primary = false, unique = false, ignore_nulls = false, required = false, foreign_key = false;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;  // in column-number order
    std::vector<IndexInfo> indexes;   // logical indexes
    std::uint32_t row_count = 0;
    bool system = false;
};

}  // namespace jet
