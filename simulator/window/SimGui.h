#pragma once
// CKa7SimGUI: the simulator's windows inside the host process. They run on a
// thread of their own with a QApplication made on that thread (the server has
// none); posts from the core's threads reach them as queued calls, a burst of
// status posts coalescing into one refresh.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Event.h"
#include "SimMain.h"

class QApplication;

namespace ka7::simwin {

class SimMainWindow;

class CKa7SimGUI : public sim::ISimGui, public sim::ISimWindowSink {
 public:
  explicit CKa7SimGUI(sim::CKa7SimMain& main);
  ~CKa7SimGUI() override;
  CKa7SimGUI(const CKa7SimGUI&) = delete;
  CKa7SimGUI& operator=(const CKa7SimGUI&) = delete;

  int Show(void* parent, int show) override;
  void PostMessage(uint32_t message) override;

  // For tests: refreshes run so far, and whether the window thread runs.
  int StatusRefreshes() const;
  int FullRefreshes() const;
  bool ThreadRunning() const { return thread_.joinable(); }
  // How long Show waits for a new window thread to come up: far longer than a
  // working thread takes on a loaded machine; only a display that does not
  // answer is given up.
  static constexpr int kStartWaitMs = 120000;
  // For tests: another wait.
  void SetStartWaitMs(int ms) { startWaitMs_ = ms; }
  // Runs fn on the window thread and waits for it (bounded); false on time-out,
  // in which case fn may still run later: it must not refer to the caller's stack.
  bool RunOnWindowThread(const std::function<void(SimMainWindow&)>& fn, int timeoutMs = 10000);

  // Whether a display (or the offscreen platform) is there for a window.
  static bool DisplayAvailable();

 private:
  friend void EndWindowThreadsAtExit();
  void ThreadMain(std::shared_ptr<platform::Event> ended);
  void RequestQuit();
  sim::CKa7SimMain& main_;
  std::thread thread_;
  platform::Event ready_;
  // Set by the window thread as its last step; shared, as the exit hook may
  // still wait on it while the object goes.
  std::shared_ptr<platform::Event> ended_;
  std::mutex postLock_;  // guards window_ against the end of the thread
  SimMainWindow* window_ = nullptr;
  QApplication* app_ = nullptr;
  // Asked to end before its loop ran (under postLock_): the thread does not start it.
  bool quitRequested_ = false;
  std::atomic<int> startWaitMs_{kStartWaitMs};
  std::atomic<bool> pendingStatus_{false}, pendingFull_{false};
  std::atomic<bool> startFailed_{false};
  bool shownOnce_ = false;  // window thread only
};

std::unique_ptr<sim::ISimGui> MakeSimGui(sim::CKa7SimMain& main);

// Run at process exit: ends every window thread (bounded) before the toolkit's
// globals go. A host that ends without Disconnect would otherwise see the
// toolkit torn down under a running window thread. Idempotent.
void EndWindowThreadsAtExit();

}  // namespace ka7::simwin
