/*
 * Runs a bare X server for the tests, looks at its windows and pixels through Xlib, and sends it
 * input by running xdotool. XView holds a connection of its own and asks the server afresh on each
 * call, so nothing it reports is cached. Window ids travel as plain 64-bit numbers, and a window
 * that vanishes midway yields an empty or zero answer instead of an error.
 */
#include "XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "BareXServer.h"

namespace xtest {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// Quiet: a window gone between two looks is expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Never reset: the tests' own connections come and go, and one made while the
// server resets after another's end would be dropped.
struct PrivateXServer::Child {
  ka7::testing::BareXServer server{ka7::testing::BareXServer::Reset::Never};
};

// Exactly one of display_ and why_ is set here, depending on whether the server came up.
PrivateXServer::PrivateXServer() : child_(std::make_unique<Child>()) {
  if (child_->server.running())
    display_ = QByteArray::fromStdString(child_->server.display());
  else
    why_ = QString::fromStdString(child_->server.why());
}

PrivateXServer::~PrivateXServer() = default;

// The error handler is process-wide and outlives this object; Xlib's default one would end the
// process on the first BadWindow. A null name makes Xlib read DISPLAY, which must therefore be set
// beforehand.
XView::XView() {
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay(nullptr);
}

XView::~XView() {
  if (display_) XCloseDisplay(Dpy(display_));
}

std::vector<uint64_t> XView::MappedStack() {
  std::vector<uint64_t> out;
  if (!display_) return out;
  Display* d = Dpy(display_);
  XSync(d, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists children bottom to top, so the result keeps the stacking order.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// Climbs from parent to parent until the next step would be the root; a direct child of the root
// returns itself, the root returns 0.
uint64_t XView::TopLevelOf(uint64_t window) {
  Display* d = Dpy(display_);
  const Window rootWindow = DefaultRootWindow(d);
  Window w = Window(window);
  while (w != 0 && w != rootWindow) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == rootWindow) return w;
    w = parent;
  }
  return 0;
}

uint64_t XView::FocusTopLevel() {
  if (!display_) return 0;
  Display* d = Dpy(display_);
  XSync(d, False);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // None and PointerRoot are special values, not windows whose parents could be asked for.
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return 0;
  return TopLevelOf(focus);
}

QString XView::Name(uint64_t window) {
  if (!display_) return {};
  char* name = nullptr;
  if (!XFetchName(Dpy(display_), Window(window), &name) || !name) return {};
  const QString out = QString::fromUtf8(name);
  XFree(name);
  return out;
}

QRect XView::Geometry(uint64_t window) {
  if (!display_) return {};
  Display* d = Dpy(display_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, Window(window), &a)) return {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, so the window's origin is translated to
  // root coordinates instead.
  XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return QRect(x, y, a.width, a.height);
}

QImage XView::Screen(const QRect& rect) {
  if (!display_ || rect.isEmpty()) return {};
  Display* d = Dpy(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), rect.x(), rect.y(), unsigned(rect.width()),
                            unsigned(rect.height()), AllPlanes, ZPixmap);
  if (!image) return {};
  QImage out(rect.size(), QImage::Format_RGB32);
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Scales one colour channel to 0..255 whatever its width: mask 0xF800 gives shift 11 and max
      // 31, so a channel value of 16 becomes 16 * 255 / 31 = 131. A zero mask must return early,
      // or the shift loop would find no set bit to stop at.
      const auto part = [&](unsigned long mask) {
        if (mask == 0) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1UL)) ++shift;
        const unsigned long max = mask >> shift;
        return int(((pixel & mask) >> shift) * 255UL / max);
      };
      out.setPixel(x, y, qRgb(part(image->red_mask), part(image->green_mask), part(image->blue_mask)));
    }
  XDestroyImage(image);
  return out;
}

bool HaveXdoTool() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

bool XdoTool(const QStringList& args, int ms) {
  QProcess tool;
  tool.setProgram(QStringLiteral("xdotool"));
  tool.setArguments(args);
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start();
  if (!tool.waitForStarted(5000)) return false;
  // The program under test answers the server while the tool works.
  QDeadlineTimer deadline(ms);
  // Short waits alternate with event handling, so windows of this process keep reacting; `ms`
  // counts from the tool's start, not from the call.
  while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    tool.waitForFinished(5);
  }
  if (tool.state() != QProcess::NotRunning) {
    tool.kill();
    tool.waitForFinished(2000);
    return false;
  }
  // The exit code means something only after a normal exit, hence both checks.
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace xtest
