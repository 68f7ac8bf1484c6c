#pragma once
// Every dialog of the program comes up on top of the windows and takes the
// keyboard when it is shown. A window manager does that for a new window;
// without one (a bare X server: kiosks, xvfb-run) a dialog shown again keeps
// its old place in the stacking order, often under the window it belongs to,
// and the keyboard stays with the window that had it.

// Installs, once, the application-wide watch that raises and activates each
// dialog (QDialog and its kin: popups, lists, message boxes, file choosers)
// as it is shown.
void KeepDialogsOnTop();
