#pragma once
// The runtime image folder below the working directory ("./sigstash/"): set
// once by main before any room exists, read afterwards, on the GUI thread.

#include <QString>

extern QString g_imageFolder;
