#include "ImageFolder.h"

QString g_imageFolder;
