#include "SimGui.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "SimIcon.h"
#include "SimMainWindow.h"

namespace ka7::simwin {

namespace {
constexpr int kStartTimeoutMs = 20000;

// The plugins a window thread loads (platform, image formats) belong to that
// thread, and Qt destroys them at process exit, long after the thread ended:
// each lets go of the thread's data, the first to drop it last freed it, and
// the next wrote into freed memory (a corrupted heap at exit). An object of the
// thread that is never deleted keeps the thread's data to the end.
void KeepThreadDataToExit() {
  static std::mutex lock;
  static auto* kept = new std::vector<QObject*>;
  std::lock_guard<std::mutex> l(lock);
  kept->push_back(new QObject);
}
}  // namespace

std::unique_ptr<sim::ISimGui> MakeSimGui(sim::CKa7SimMain& main) { return std::make_unique<CKa7SimGUI>(main); }

CKa7SimGUI::CKa7SimGUI(sim::CKa7SimMain& main) : main_(main) {
  ready_.CreateLocal(platform::Event::Kind::ManualReset);
}

CKa7SimGUI::~CKa7SimGUI() {
  // No thread of the core posts to us from here on.
  sim::ISimWindowSink* me = this;
  main_.Store.WindowHandle.compare_exchange_strong(me, nullptr);
  {
    std::lock_guard<std::mutex> l(postLock_);
    // exit, not quit: quit asks the windows first, and ours refuse to close (they hide).
    if (app_)
      QMetaObject::invokeMethod(app_, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
  if (thread_.joinable()) thread_.join();
}

bool CKa7SimGUI::DisplayAvailable() { return sim::SimDisplayAvailable(); }

void CKa7SimGUI::ThreadMain() {
  static char name[] = "Ka7Simulator";
  static char platformSwitch[] = "-platform";
  // A display that cannot be reached must not end the host process: Qt falls
  // back along the list instead of aborting.
  static char platforms[] = "xcb;wayland;offscreen";
  static char* argv[] = {name, platformSwitch, platforms, nullptr};
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  static int argc;
  argc = chosen && *chosen ? 1 : 3;
  if (QCoreApplication::instance()) {
    // Another application object owns this process's GUI: ours cannot be made.
    sim::SimLog("simulator window: the host process has an application object of its own; no window");
    startFailed_ = true;
    ready_.Set();
    return;
  }
  KeepThreadDataToExit();
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(SimulatorIcon());
  auto* w = new SimMainWindow(main_.Store, main_);
  {
    std::lock_guard<std::mutex> l(postLock_);
    app_ = &app;
    window_ = w;
  }
  ready_.Set();
  app.exec();
  {
    std::lock_guard<std::mutex> l(postLock_);
    app_ = nullptr;
    window_ = nullptr;
  }
  delete w;
}

int CKa7SimGUI::Show(void*, int show) {
  if (!thread_.joinable()) {
    if (!DisplayAvailable()) {
      sim::SimLog("simulator window: no display; the window is not shown");
      return -1;
    }
    ready_.Reset();
    startFailed_ = false;
    thread_ = std::thread([this] { ThreadMain(); });
    if (!ready_.Wait(kStartTimeoutMs)) {
      sim::SimLog("simulator window: the window thread did not start in time");
      return -1;
    }
  }
  if (startFailed_) return -1;
  main_.Store.WindowHandle = this;
  main_.Store.StatusChangedMsg = sim::kStatusChangedMsg;
  main_.Store.RefreshAllMsg = sim::kRefreshAllMsg;
  std::lock_guard<std::mutex> l(postLock_);
  if (!window_) return -1;
  SimMainWindow* w = window_;
  QMetaObject::invokeMethod(w, [w, show] { w->ShowFromCore(show); }, Qt::QueuedConnection);
  return 0;
}

void CKa7SimGUI::PostMessage(uint32_t message) {
  std::lock_guard<std::mutex> l(postLock_);
  SimMainWindow* w = window_;
  if (!w) return;
  if (message == sim::kStatusChangedMsg) {
    // Further posts before the refresh runs are absorbed by this one.
    if (pendingStatus_.exchange(true)) return;
    QMetaObject::invokeMethod(w, [this, w] {
      pendingStatus_ = false;
      w->OnStatusChanged();
    }, Qt::QueuedConnection);
  } else if (message == sim::kRefreshAllMsg) {
    if (pendingFull_.exchange(true)) return;
    QMetaObject::invokeMethod(w, [this, w] {
      // Requests arriving in the next 200 ms are absorbed as well.
      QTimer::singleShot(200, w, [this, w] {
        pendingFull_ = false;
        w->OnRefreshAll();
      });
    }, Qt::QueuedConnection);
  }
}

int CKa7SimGUI::StatusRefreshes() const {
  // Shared, so that a late run after a time-out writes nowhere it should not.
  auto n = std::make_shared<std::atomic<int>>(-1);
  const_cast<CKa7SimGUI*>(this)->RunOnWindowThread([n](SimMainWindow& w) { *n = w.statusRefreshes(); });
  return n->load();
}

int CKa7SimGUI::FullRefreshes() const {
  auto n = std::make_shared<std::atomic<int>>(-1);
  const_cast<CKa7SimGUI*>(this)->RunOnWindowThread([n](SimMainWindow& w) { *n = w.fullRefreshes(); });
  return n->load();
}

bool CKa7SimGUI::RunOnWindowThread(const std::function<void(SimMainWindow&)>& fn, int timeoutMs) {
  auto done = std::make_shared<platform::Event>();
  done->CreateLocal(platform::Event::Kind::ManualReset);
  {
    std::lock_guard<std::mutex> l(postLock_);
    SimMainWindow* w = window_;
    if (!w) return false;
    QMetaObject::invokeMethod(w, [w, fn, done] {
      fn(*w);
      done->Set();
    }, Qt::QueuedConnection);
  }
  return done->Wait(timeoutMs);
}

}  // namespace ka7::simwin
