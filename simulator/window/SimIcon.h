#pragma once
// The simulator's window icon, drawn here: a microscope in light lines on a dark tile.
#include <QIcon>

namespace ka7::simwin {
QIcon SimulatorIcon();
}
