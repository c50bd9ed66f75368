#pragma once
// A column's DefaultValue design property, evaluated for a new row that
// leaves the column out.

#include <optional>
#include <string_view>

#include "jet/value.h"

namespace jet {

// The value of a DefaultValue text at the time now (local time as an OLE
// date): a number, a quoted text, a #date#, True/False/Yes/No/On/Off, Null,
// or Date(), Now(), Time(); an optional leading '='. nullopt for an
// expression beyond these (Jet's expression service evaluates any; the
// engine has none).
std::optional<Value> evaluate_default(std::string_view text, DateTime now);

}  // namespace jet
