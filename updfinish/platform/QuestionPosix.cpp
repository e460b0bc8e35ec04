#include "Question.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QString>

namespace updfinish::platform {

namespace {

// Made for the question and left to the end of the process: taking Qt down
// (its fonts, the display connection) would hold the update back by a tenth
// of a second after the answer, and the process ends soon after it anyway.
void makeApplication()
{
    static int argc = 1;
    static char name[] = "updfinish";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// A button's mnemonic (Alt+Y, Alt+N) clicks it at once: Qt would first show
// it pressed for 100 ms, and the update would wait for that.
class ImmediateMnemonics : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || event->type() != QEvent::Shortcut)
            return false;
        button->click();
        return true;
    }
};

} // namespace

bool showYesNoBox(const std::string& text)
{
    makeApplication();
    QMessageBox box(QMessageBox::Question, QStringLiteral("updfinish"), QString::fromUtf8(text.c_str()),
                    QMessageBox::Yes | QMessageBox::No);
    ImmediateMnemonics immediate;
    for (QAbstractButton* button : box.buttons())
        button->installEventFilter(&immediate);
    return box.exec() == QMessageBox::Yes;
}

} // namespace updfinish::platform
