#include "EngineState.h"

bool receivingImage = false;
int lastSn = 255;
