#include "moderr.h"

#include "user_message.h"

namespace tavo::modERR {

std::string ErrorMessage(std::int32_t number, const std::string& description, const std::string& context) {
    return "Error : " + std::to_string(number) + ' ' + description + "\r\n" + context;
}

void ReportError(Platform& platform, const FormView* owner, const ErrorRecord& err, const std::string& context) {
    Tell(platform, owner, ErrorMessage(err.Number, err.Description, context), MsgButtons::Ok, MsgIcon::Critical,
         platform.ExeBaseName());
}

}  // namespace tavo::modERR
