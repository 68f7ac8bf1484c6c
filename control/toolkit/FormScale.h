#pragma once
// Sizes on the forms and dialogs: a design length at the UI scale, truncated
// toward zero. UiScale stays 0 until the start-up has set it; until then
// everything is laid out at 1.0.
#include "PopupGeometry.h"
#include "ProcessFlags.h"

inline float Scale() { return UiScale > 0.0f ? UiScale : 1.0f; }
inline int S(double length) { return Scaled(length, static_cast<double>(Scale())); }
