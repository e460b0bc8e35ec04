// The window as the technicians' service console. It is hidden for the whole
// life of the process unless a technician asks for it; closing it only hides
// it (the application does not quit on its last window), so the link and the
// host messages carry on as before.
#include "USBHIDWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const char kScrollAreaName[] = "consoleScrollArea";

QScreen* screenOf(QWidget* console)
{
    QWindow* window = console->windowHandle();
    return window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The form's widgets, placed where the form has them, move onto a page of the
// form's size inside a scroll area that fills the window.
QScrollArea* wrapInScrollArea(QWidget* console)
{
    auto* page = new QWidget;
    page->setFixedSize(console->size());
    for (QObject* child : console->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        const bool shown = !widget->isHidden();
        widget->setParent(page);
        widget->setVisible(shown);
    }
    auto* area = new QScrollArea(console);
    area->setObjectName(QLatin1String(kScrollAreaName));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    auto* layout = new QVBoxLayout(console);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    return area;
}

// The form keeps its layout and sizes; on a screen whose free area is smaller
// the window shrinks to it and scrolls.
void fitIntoScreen(QWidget* console)
{
    QScreen* screen = screenOf(console);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    auto* area = console->findChild<QScrollArea*>(QLatin1String(kScrollAreaName), Qt::FindDirectChildrenOnly);
    const QSize form = area ? area->widget()->size() : console->size();
    if (!area && available.width() >= form.width() && available.height() >= form.height())
        return;
    if (!area)
        area = wrapInScrollArea(console);
    const QSize frame = console->frameGeometry().size() - console->geometry().size();
    console->resize(form.boundedTo(available.size() - frame));
    const QRect placed = console->frameGeometry();
    console->move(qBound(available.left(), placed.left(), available.right() + 1 - placed.width()),
                  qBound(available.top(), placed.top(), available.bottom() + 1 - placed.height()));
}

} // namespace

// Fitted again once shown: only then are the window frame's sizes known.
void USBHIDWidget::showConsole()
{
    fitIntoScreen(this);
    showNormal();
    fitIntoScreen(this);
    raise();
    activateWindow();
}
