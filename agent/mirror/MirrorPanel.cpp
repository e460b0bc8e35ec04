#include "MirrorPanel.h"

#include "HandWriteWidget.h"

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include <iterator>

namespace {

struct PanelDress
{
    const char* head;
    const char* tail;
    const char* tail2;
    const char* tail3;
    const char* labelStyle;
    QSize canvasSize;
    int yOffset;
    QPoint canvasPosition;
    bool showPicture;
};

const char kFramedStyle[] = "border:1px solid blue;\nbackground-color: rgb(255, 255, 255,0);";
const char kFramelessStyle[] = "border:1px solid transparent;\nbackground-color: rgb(255, 255, 255,0);";

// The canvas sits between the 39-pixel head line and the 41-pixel caption row,
// or covers the whole panel when there are no captions. One row per panel mode.
const PanelDress kPanelDresses[] = {
    {"请签名", "确定", "取消", "重签", kFramedStyle, {800, 400}, 39, {2, 40}, false},
    {"Sign Board", "Submit", "Cancel", "Re-sign", kFramedStyle, {800, 400}, 39, {2, 40}, false},
    {"", "", "", "", kFramelessStyle, {800, 480}, 0, {2, 0}, false},
    {"", "", "", "", kFramelessStyle, {800, 400}, 39, {2, 40}, true},
};
static_assert(std::size(kPanelDresses) == mirror::PicturePanel + 1, "one dress per panel mode");

} // namespace

void dressMirrorPanel(const MirrorPanelView& view, int panelMode, const QString& picturePath)
{
    if (panelMode < 0 || panelMode >= int(std::size(kPanelDresses)))
        return;
    const PanelDress& dress = kPanelDresses[panelMode];

    view.head->setText(QString::fromUtf8(dress.head));
    view.tail->setText(QString::fromUtf8(dress.tail));
    view.tail2->setText(QString::fromUtf8(dress.tail2));
    view.tail3->setText(QString::fromUtf8(dress.tail3));
    for (QLabel* label : {view.head, view.tail, view.tail2, view.tail3})
        label->setStyleSheet(QString::fromLatin1(dress.labelStyle));

    view.canvas->resetCanvas(dress.canvasSize.width(), dress.canvasSize.height());
    view.canvas->setYOffset(dress.yOffset);
    view.canvas->move(dress.canvasPosition);

    view.background->setPixmap(dress.showPicture ? QPixmap(picturePath) : QPixmap());
}
