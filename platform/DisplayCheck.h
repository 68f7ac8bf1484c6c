#pragma once
// Whether a program can open its window at all. Without a display Qt ends the
// process with an abort; the programs ask first and give the user a word and
// an exit code instead.
namespace ka7::platform {

enum class DisplayState {
  Usable,  // the window system Qt would open has a display (or needs none)
  None,    // nothing names a display
  Silent,  // DISPLAY names an X server that does not answer
};

// The state for the window system Qt would open: QT_QPA_PLATFORM (a list of
// platforms separated by ';'), else X11 or Wayland. A platform that needs no
// display (offscreen, a frame buffer), or one not known here, counts as usable:
// Qt decides.
DisplayState FindDisplay();

// When there is no usable display: writes "<program>: ..." naming DISPLAY, then
// `remedy` (whole lines), to the error stream, and returns true.
bool SayWhenNoDisplay(const char* program, const char* remedy);

}  // namespace ka7::platform
