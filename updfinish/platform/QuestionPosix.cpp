#include "Question.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <memory>

namespace updfinish::platform {

bool showYesNoBox(const std::string& text)
{
    int argc = 1;
    char name[] = "updfinish";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("updfinish"), QString::fromUtf8(text.c_str()),
                                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

} // namespace updfinish::platform
