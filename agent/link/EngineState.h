#pragma once

#include <QString>

// The runtime image folder: set once by main before the window exists, read afterwards.
extern QString g_imageFolder;

// Engine state shared by intake, sender and dispatcher; touched on the link thread only.
extern bool receivingImage;
extern int lastSn;
