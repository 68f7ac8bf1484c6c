#include "XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include <X11/Xlib.h>

#include "Process.h"

namespace xtest {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// The process that holds the lock of display n, 0 when none does.
pid_t LockHolder(int n) {
  QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
  if (!lock.open(QIODevice::ReadOnly)) return 0;
  return pid_t(lock.readAll().trimmed().toLong());
}

// Quiet: a refused connection while the server comes up is expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct PrivateXServer::Child {
  ka7::platform::Process process;
};

PrivateXServer::PrivateXServer() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) {
    why_ = QStringLiteral("no Xvfb on PATH");
    return;
  }
  // Numbers far from the ones people and xvfb-run take, spread by process.
  const int first = 300 + int(getpid() % 400);
  for (int n = first; n < first + 40; ++n) {
    if (LockHolder(n) != 0 || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) continue;
    auto child = std::make_unique<Child>();
    const std::vector<std::string> args = {":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    if (ka7::platform::Process::SpawnSilent(xvfb.toStdString(), args, &child->process) != 0) {
      why_ = QStringLiteral("Xvfb could not be started");
      return;
    }
    // Up when it holds the lock of its display (not another server that
    // took the number meanwhile) and takes a connection.
    const QByteArray name = ":" + QByteArray::number(n);
    QDeadlineTimer deadline(10000);
    bool up = false;
    while (!deadline.hasExpired() && !child->process.HasEnded()) {
      if (LockHolder(n) == child->process.pid()) {
        if (Display* d = XOpenDisplay(name.constData())) {
          XCloseDisplay(d);
          up = true;
          break;
        }
      }
      QThread::msleep(20);
    }
    if (up) {
      child_ = std::move(child);
      display_ = name;
      return;
    }
    child->process.Signal(SIGKILL);
    child->process.WaitEnded(5000);
  }
  why_ = QStringLiteral("Xvfb took no display");
}

PrivateXServer::~PrivateXServer() {
  if (!child_) return;
  child_->process.Signal(SIGTERM);
  if (!child_->process.WaitEnded(5000)) {
    child_->process.Signal(SIGKILL);
    child_->process.WaitEnded(5000);
  }
}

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
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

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
  XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return QRect(x, y, a.width, a.height);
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
  while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    tool.waitForFinished(5);
  }
  if (tool.state() != QProcess::NotRunning) {
    tool.kill();
    tool.waitForFinished(2000);
    return false;
  }
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace xtest
