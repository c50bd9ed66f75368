#pragma once
// Every message the user is shown goes through here: a modal box, and the
// same text as one line on standard error, for whoever runs the patch from a script.

#include <string>
#include <string_view>

#include "platform.h"

namespace tavo {

// The text with each run of line breaks turned into one space.
std::string OneLine(std::string_view text);

int Tell(Platform& platform, const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
         const std::string& title);

}  // namespace tavo
