#include "user_message.h"

namespace tavo {

std::string OneLine(std::string_view text) {
    std::string line;
    bool in_break = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            in_break = true;
            continue;
        }
        if (in_break && !line.empty()) line += ' ';
        in_break = false;
        line += c;
    }
    return line;
}

int Tell(Platform& platform, const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
         const std::string& title) {
    platform.WriteStandardError(OneLine(prompt));
    return platform.MsgBox(owner, prompt, buttons, icon, title);
}

}  // namespace tavo
