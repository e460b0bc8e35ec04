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

// Captions, frames, canvas geometry and background picture of a panel mode
// (host::PanelMode); any other mode leaves the panel as it is.
void dressMirrorPanel(const MirrorPanelView& view, int panelMode, const QString& picturePath);
