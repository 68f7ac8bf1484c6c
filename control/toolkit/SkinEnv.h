#pragma once
// What the skin engine reads of the program's floor: the UI scale, the start
// mode, the image cache with its two image adjustments, the drag geometry, the
// camera field and the stage display settings.
#include "AppConfig.h"
#include "CameraField.h"
#include "ProcessFlags.h"
#include "Utilities.h"

#include <QFont>

// A design length times the UI scale, truncated toward zero.
inline int Scaled(double length) { return static_cast<int>(length * static_cast<double>(UiScale)); }

// Sets the font's pixel size to trunc(size x UiScale); never below 1.
void SetSkinPixelSize(QFont& font, int size);
