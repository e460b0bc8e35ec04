#include "Question.h"

namespace updfinish::platform {

namespace {

std::function<bool(const std::string&)>& questionHook()
{
    static std::function<bool(const std::string&)> hook;
    return hook;
}

} // namespace

void setQuestionHook(std::function<bool(const std::string&)> hook)
{
    questionHook() = std::move(hook);
}

bool askYesNo(const std::string& text)
{
    if (questionHook())
        return questionHook()(text);
    return showYesNoBox(text);
}

} // namespace updfinish::platform
