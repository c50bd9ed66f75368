#pragma once
// modERR: the program's one error report.

#include <cstdint>
#include <string>

#include "platform.h"

namespace tavo::modERR {

// "Error : <number> <description>\r\n<context>"
std::string ErrorMessage(std::int32_t number, const std::string& description, const std::string& context);

// A modal box with the critical icon, titled with the executable's base name.
void ReportError(Platform& platform, const FormView* owner, const ErrorRecord& err, const std::string& context);

}  // namespace tavo::modERR
