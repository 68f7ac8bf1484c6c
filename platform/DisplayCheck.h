#pragma once
// Whether a program can open its window at all. Without a display Qt ends the
// process with an abort: the programs look first and give the user a word and
// an exit code instead.
//
// The look at an X server is a connection of its own, and an X server whose
// last client leaves resets, dropping a connection that arrives meanwhile: the
// look keeps its connection until the program holds its own (Release). It runs
// in a child process, so that a server that takes the connection and never
// answers can be given up; the child ends with the program.
//
// A server on a loaded machine answers late, and one that hangs never does:
// while the look waits it watches the server's process (a local display names
// it) and its own child. As long as one of them works (runs, waits for the
// processor or a disk, or uses processor time) it waits on, up to a larger
// bound; once both have done nothing for the answer bound it gives up. A wait
// that lasts, whatever keeps the server (at work, stopped, hung), is said on
// the error stream while it goes on.
#include <sys/types.h>

#include "Process.h"

namespace ka7::platform {

enum class DisplayState {
  Usable,    // the window system Qt would open has a display (or needs none)
  None,      // nothing names a display
  Absent,    // DISPLAY names a display of this machine where nothing takes a connection
  Refused,   // DISPLAY names a display of this machine whose server takes the connection and ends it
  Silent,    // DISPLAY names a display of another host, and no connection to it stands
  NoAnswer,  // DISPLAY names an X server that takes the connection and does not answer
};

// How long the look waits for an X server's answer while neither the server
// nor the look's own child does anything.
constexpr int kDisplayAnswerMs = 4000;
// How long it waits at most for a server that keeps working.
constexpr int kDisplayBusyMs = 60000;
// How long it waits before it says that it waits.
constexpr int kDisplaySayAfterMs = 1500;

class DisplayLook {
 public:
  // Looks at the window system Qt would open: QT_QPA_PLATFORM (a list of
  // platforms separated by ';'), else X11 or Wayland. A platform that needs no
  // display (offscreen, a frame buffer), or one not known here, counts as
  // usable: Qt decides. `program` names the program in the word said once it
  // has waited `sayAfterMs` for the server's answer (null: no word). Made on
  // the thread that lives as long as the program: its child ends with it.
  explicit DisplayLook(const char* program = nullptr, int answerMs = kDisplayAnswerMs, int busyMs = kDisplayBusyMs,
                       int sayAfterMs = kDisplaySayAfterMs);
  ~DisplayLook();
  DisplayLook(const DisplayLook&) = delete;
  DisplayLook& operator=(const DisplayLook&) = delete;

  DisplayState state() const { return state_; }
  int answerMs() const { return answerMs_; }
  // How long it waited for the X server's answer.
  int waitedMs() const { return waitedMs_; }
  // Whether the X server's process was seen at work while the look waited.
  bool serverWorked() const { return serverWorked_; }
  // Lets the look's connection go: call once the program's own connection
  // stands (its QApplication exists). Waits a bounded time for the holder.
  void Release();

 private:
  DisplayState LookAtX();

  // Why no connection stands where the look's own failed.
  static DisplayState WhyNoConnection();

  const char* program_;
  int answerMs_;
  int busyMs_;
  int sayAfterMs_;
  int waitedMs_ = 0;
  bool serverWorked_ = false;
  DisplayState state_ = DisplayState::None;
  bool lookedAtX_ = false;
  DisplayState xState_ = DisplayState::Absent;
  Process holder_;     // the child that holds the connection
  int holdFd_ = -1;    // its end of the pipe: closing it lets the connection go
  int serverFd_ = -1;  // where the server kept it waiting: the look's connection to learn who serves
  void* ownConnection_ = nullptr;  // where no child could be made: held here
};

// When `look` found no usable display: writes "<program>: ..." naming DISPLAY,
// then `remedy` (whole lines), to the error stream, and returns true.
bool SayWhenNoDisplay(const DisplayLook& look, const char* program, const char* remedy);

}  // namespace ka7::platform
