#pragma once
// The mirror panel dressed like the pad screen it imitates. The panel's widgets
// belong to the window; it hands them over for each dressing.

class HandWriteWidget;
class QLabel;
class QString;

struct MirrorPanelView
{
    QLabel* head = nullptr;
    QLabel* tail = nullptr;
    QLabel* tail2 = nullptr;
    QLabel* tail3 = nullptr;
    QLabel* background = nullptr;
    HandWriteWidget* canvas = nullptr;
};

namespace mirror {

// How the mirror panel is dressed. The first four screen types dress it with the
// mode of the same number when the window mirrors them; any other value leaves it.
enum PanelMode : int {
    ChinesePanel = 0,
    EnglishPanel = 1,
    DrawingPanel = 2,
    PicturePanel = 3,
};

} // namespace mirror

// Captions, frames, canvas geometry and background picture of a panel mode
// (mirror::PanelMode); any other mode leaves the panel as it is.
void dressMirrorPanel(const MirrorPanelView& view, int panelMode, const QString& picturePath);
