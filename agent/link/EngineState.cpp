#include "EngineState.h"

QString g_imageFolder;
bool receivingImage = false;
int lastSn = 255;
