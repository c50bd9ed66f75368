#pragma once
// Jet's conversions of a value to the type of the column it is stored in.

#include <optional>
#include <string_view>

#include "jet/value.h"

namespace jet {

// E.g. a number into a Text column becomes its decimal text; text into a
// number column is parsed; NULL stays NULL. Error(TypeMismatch) when the
// value cannot be converted, Error(NumericOverflow) when it is out of range.
// Length limits are checked where the value is encoded, not here.
Value convert_to_column_type(const Value& v, ColumnType type);

// Comparison with Jet's rules: text case-insensitively, numbers by value,
// dates as numbers. Returns <0, 0, >0; std::nullopt when either is NULL or
// the two cannot be compared.
std::optional<int> compare_values(const Value& a, const Value& b);

// Jet's date forms: "yyyy-mm-dd" or "mm/dd/yyyy", either optionally followed
// by a time "hh:mm[:ss]" (24-hour, or 12-hour with AM/PM); "yyyy-mm-ddThh:mm:ss";
// a time alone (day 0, 1899-12-30). Surrounding spaces allowed; std::nullopt
// when malformed or out of range.
std::optional<DateTime> parse_date_text(std::string_view text);

// The local time now as an OLE date (Jet's Now()).
DateTime local_now();

}  // namespace jet
