#pragma once
// The Yes/No question of a run. One implementation of the box per system
// (QuestionPosix.cpp, QuestionWin32.cpp); the test hook lives in Question.cpp.

#include <functional>
#include <string>

namespace updfinish::platform {

// Modal Yes/No question; true for Yes.
bool askYesNo(const std::string& text);

// Lets tests answer the question instead of a person. An empty hook restores
// the real question.
void setQuestionHook(std::function<bool(const std::string& text)> hook);

// The system's own question box, as askYesNo shows it without a hook.
bool showYesNoBox(const std::string& text);

} // namespace updfinish::platform
