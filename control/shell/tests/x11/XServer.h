#pragma once
// A bare X server for the tests that need one (no window manager, as under
// xvfb-run or on a kiosk), and a second client connection that looks at it as
// the server sees it: which top-level windows are mapped in which stacking
// order and which one has the keyboard. Xlib stays inside XServer.cpp: its
// macros clash with Qt's and GoogleTest's names.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace xtest {

// Xvfb started on a free display of its own; stopped with the object.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool running() const { return !display_.isEmpty(); }
  // ":N" once running.
  const QByteArray& display() const { return display_; }
  // Why there is none (no Xvfb, no display that it would take).
  const QString& why() const { return why_; }

 private:
  struct Child;
  std::unique_ptr<Child> child_;
  QByteArray display_;
  QString why_;
};

// A client connection of its own to the display in DISPLAY.
class XView {
 public:
  XView();
  ~XView();
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The mapped children of the root window, bottom to top.
  std::vector<uint64_t> MappedStack();
  // The top-level window (a child of the root) that holds the keyboard focus;
  // 0 when the focus is on none (the root, pointer root or no window).
  uint64_t FocusTopLevel();
  // A window's title (WM_NAME) and its place on the screen.
  QString Name(uint64_t window);
  QRect Geometry(uint64_t window);
  // What the screen shows in `rect` (root coordinates) as the server has it
  // now, whoever drew it; null when it cannot be read.
  QImage Screen(const QRect& rect);

 private:
  uint64_t TopLevelOf(uint64_t window);
  void* display_ = nullptr;
};

// Runs xdotool with `args` while the event loop turns; false when it is not
// there or does not end within `ms`.
bool XdoTool(const QStringList& args, int ms = 10000);
bool HaveXdoTool();

}  // namespace xtest
