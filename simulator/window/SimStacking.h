#pragma once
// Where the simulator's windows go among the other programs' windows. The
// window comes up beside a control program that is already on the screen, not
// over it: with a window manager that is the manager's to decide; on a bare X
// server (xvfb-run, a kiosk) nobody would, and a window shown later is mapped
// on top of all the others. There the window goes to the bottom right of the
// screen and under the windows already shown; it comes up while the pointer
// is over it, and goes back under once the pointer has left it or once no
// touch, click or key has come to it for a few seconds (a finger's tap leaves
// the pointer where it was); a list of it left open then closes, and the
// keyboard goes back to the window that had it before a tap took it.
class QWidget;

namespace ka7::simwin {

// Whether a window manager looks after the top-level windows of the display:
// true on every platform but a bare X server.
bool WindowManagerRuns();

// Shows `window` as the core asks for it. With a window manager: raised and
// given the keyboard. On a bare X server: at the screen's bottom right the
// first time, under every window already shown, without the keyboard.
void ShowBesideOthers(QWidget* window);

// On a bare X server: `window` comes up while the pointer is over it and goes
// back under the other windows once the pointer has left it or it has had no
// input for a few seconds. Elsewhere nothing.
void UnderOthersWhileAway(QWidget* window);

}  // namespace ka7::simwin
