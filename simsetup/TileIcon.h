#pragma once
// The icon look the set-up program and the simulator window share: light lines
// on a dark rounded tile, at 16, 32, 48 and 64 pixels.
#include <QIcon>

#include <functional>

class QPainter;

namespace ka7::icons {

// `lines` draws the picture on a 64 x 64 canvas with the line pen already set.
QIcon TileIcon(const std::function<void(QPainter&)>& lines);

}  // namespace ka7::icons
