#include "SimGui.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "SimIcon.h"
#include "SimMainWindow.h"

namespace ka7::simwin {

namespace {
// How long the exit hook waits for a window thread to leave its event loop: as
// long as a working thread takes on a loaded machine (under a memory checker
// tens of seconds); only a thread that hangs is left.
constexpr int kEndAtExitTimeoutMs = 120000;

// The window objects alive in this process, for the exit hook. Never freed:
// the hook runs while static objects are being destroyed.
std::mutex g_liveLock;
std::vector<CKa7SimGUI*>& Live() {
  static auto* live = new std::vector<CKa7SimGUI*>;
  return *live;
}
// Set by the exit hook: no window thread starts after it.
bool g_exiting = false;

void RegisterExitHook() {
  if (std::atexit(EndWindowThreadsAtExit) != 0) sim::SimLog("simulator window: no exit hook; end the body with Disconnect");
}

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

CKa7SimGUI::CKa7SimGUI(sim::CKa7SimMain& main) : main_(main), ended_(std::make_shared<platform::Event>()) {
  ready_.CreateLocal(platform::Event::Kind::ManualReset);
  ended_->CreateLocal(platform::Event::Kind::ManualReset);
  std::lock_guard<std::mutex> l(g_liveLock);
  Live().push_back(this);
}

CKa7SimGUI::~CKa7SimGUI() {
  // No thread of the core posts to us from here on.
  sim::ISimWindowSink* me = this;
  main_.Store.WindowHandle.compare_exchange_strong(me, nullptr);
  {
    // From here on the exit hook leaves this object and its thread alone.
    std::lock_guard<std::mutex> l(g_liveLock);
    std::erase(Live(), this);
  }
  RequestQuit();
  if (thread_.joinable()) {
    // Destroyed on the window thread itself (the process exits from there): it cannot wait for itself.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void CKa7SimGUI::RequestQuit() {
  std::lock_guard<std::mutex> l(postLock_);
  // A thread still on its way up has no loop to post to yet: it finds the
  // request when its loop would start (it was lost, and the join waited forever).
  quitRequested_ = true;
  // exit, not quit: quit asks the windows first, and ours refuse to close (they hide).
  if (app_) QMetaObject::invokeMethod(app_, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void EndWindowThreadsAtExit() {
  const auto self = std::this_thread::get_id();
  std::vector<std::shared_ptr<platform::Event>> ended;
  {
    std::lock_guard<std::mutex> l(g_liveLock);
    if (g_exiting) return;
    g_exiting = true;
    for (CKa7SimGUI* g : Live()) {
      // A process that exits from the window thread itself: that thread cannot be waited for.
      if (!g->thread_.joinable() || g->thread_.get_id() == self) continue;
      g->RequestQuit();
      ended.push_back(g->ended_);
    }
  }
  for (const auto& e : ended)
    if (!e->Wait(kEndAtExitTimeoutMs)) sim::SimLog("simulator window: the window thread did not end at exit in time");
  // Threads past their last step are joined here (their own thread data goes with them);
  // one that did not end stays with its object.
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> l(g_liveLock);
    for (CKa7SimGUI* g : Live())
      if (g->thread_.joinable() && g->thread_.get_id() != self && g->ended_->IsSet()) done.push_back(std::move(g->thread_));
  }
  for (auto& t : done) t.join();
}

bool CKa7SimGUI::DisplayAvailable() { return sim::SimDisplayAvailable(); }

void CKa7SimGUI::ThreadMain(std::shared_ptr<platform::Event> ended) {
  struct SetAtEnd {
    std::shared_ptr<platform::Event> e;
    ~SetAtEnd() { e->Set(); }
  } atEnd{std::move(ended)};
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
  // The toolkit makes some of its globals only when text is first laid out and drawn:
  // one drawing makes them now, so that the exit hook registered after them runs
  // before they are destroyed (exit handlers run last registered first).
  (void)w->grab();
  RegisterExitHook();
  shownOnce_ = false;
  bool quit = false;
  {
    std::lock_guard<std::mutex> l(postLock_);
    app_ = &app;
    window_ = w;
    quit = quitRequested_;
  }
  ready_.Set();
  if (!quit) app.exec();
  {
    std::lock_guard<std::mutex> l(postLock_);
    app_ = nullptr;
    window_ = nullptr;
  }
  delete w;
}

int CKa7SimGUI::Show(void*, int show) {
  bool running;
  {
    std::lock_guard<std::mutex> l(g_liveLock);
    running = thread_.joinable();
  }
  if (!running) {
    if (!DisplayAvailable()) {
      sim::SimLog("simulator window: no display; the window is not shown");
      return -1;
    }
    ready_.Reset();
    startFailed_ = false;
    {
      std::lock_guard<std::mutex> l(g_liveLock);
      if (g_exiting) {
        sim::SimLog("simulator window: the process is ending; the window is not shown");
        return -1;
      }
      ended_->Reset();
      {
        std::lock_guard<std::mutex> p(postLock_);
        quitRequested_ = false;
      }
      thread_ = std::thread([this, e = ended_] { ThreadMain(e); });
    }
    // Waited for as long as a working thread takes: on a loaded machine loading
    // the toolkit and drawing the window the first time takes tens of seconds,
    // and a show that gave up earlier left the window to come up unseen.
    if (!ready_.Wait(startWaitMs_)) {
      sim::SimLog("simulator window: the window thread did not start in %d s", startWaitMs_ / 1000);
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
  QMetaObject::invokeMethod(w, [this, w, show] {
    w->ShowFromCore(show);
    // A window on the screen brings globals of its own: the hook goes after them too.
    if (show == 1 && !shownOnce_) {
      shownOnce_ = true;
      RegisterExitHook();
    }
  }, Qt::QueuedConnection);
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
