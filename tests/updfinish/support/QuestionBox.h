#pragma once
// Answers the shipped updfinish's question box on an X server as a person at
// the keyboard does: the box is waited for and focused, then the key pressed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace updtest {

// True once `finisher` has ended after the key. A key that reaches the box
// before Qt has taken the focus is lost, so it is pressed again after a while.
bool answerQuestionBox(const QProcessEnvironment& display, const QString& key, QProcess& finisher);

} // namespace updtest
