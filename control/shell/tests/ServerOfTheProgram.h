#pragma once
// The server the running program's link started (its child process), and a
// server lost in the middle of a send: stopped first, as a body whose cable is
// pulled goes silent, then killed once the program waits on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

#include "DialogMsgBox.h"
#include "LinkEnv.h"
#include "MainWindow.h"
#include "ServersOfAPrefix.h"

// The server this process started last for the program's link (its child;
// one started before it may still be ending), 0 when none runs.
inline pid_t ServerOfThisProgram() {
  const std::vector<pid_t> servers = ka7test::ServersStartedBy(::getpid());
  return servers.empty() ? 0 : servers.back();
}

// Kills the server at the scope's end: one a test stopped, or left running
// when it failed half-way, would hold the next test's start.
class ServerKilledAtTheEnd {
 public:
  explicit ServerKilledAtTheEnd(pid_t server) : server_(server) {}
  ServerKilledAtTheEnd(const ServerKilledAtTheEnd&) = delete;
  ServerKilledAtTheEnd& operator=(const ServerKilledAtTheEnd&) = delete;
  ~ServerKilledAtTheEnd() {
    if (server_ > 0) ::kill(server_, SIGKILL);
  }

 private:
  pid_t server_;
};

// The window's offer to connect again, once it shows.
inline bool OfferShown(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() &&
         box->ShownLines().join(QLatin1Char(' ')).contains(QStringLiteral("Connect to the microscope again?"));
}

// Stop() halts the program's server (SIGSTOP). The next command frame the
// program's link hands to the driver after that arms a thread of its own,
// which waits until the program's thread sleeps in the driver, waiting for
// the stopped server, and then kills the server (SIGKILL).
class ServerLostInASend {
 public:
  ServerLostInASend() = default;
  ServerLostInASend(const ServerLostInASend&) = delete;
  ServerLostInASend& operator=(const ServerLostInASend&) = delete;
  ~ServerLostInASend() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (killer_.joinable()) killer_.join();
    SetLinkLogWatcher(nullptr);
    // A server left stopped would hold the next test's start.
    if (server_ > 0 && !killed_) ::kill(server_, SIGKILL);
  }

  ::testing::AssertionResult Stop() { return Arm(When::kNow, 1); }
  // The server left running until the program's thread waits in the driver
  // on the `frame`-th command frame from now (a burst's answers, a body's
  // moves), then killed.
  ::testing::AssertionResult KillInFrame(int frame) { return Arm(When::kInTheFrame, frame); }
  // The server stopped as the program is about to hand over the `frame`-th
  // command frame from now, so that the body answers every frame before it
  // and none from it on; killed once the program waits on it.
  ::testing::AssertionResult StopAtFrame(int frame) { return Arm(When::kAtTheFrame, frame); }

 private:
  enum class When { kNow, kInTheFrame, kAtTheFrame };
  ::testing::AssertionResult Arm(When when, int frame) {
    server_ = ServerOfThisProgram();
    if (server_ <= 0) return ::testing::AssertionFailure() << "no server of the program's";
    if (when == When::kNow && ::kill(server_, SIGSTOP) != 0)
      return ::testing::AssertionFailure() << "the server could not be stopped";
    SetLinkLogWatcher([this, when, frame](const QString& text, int) {
      static const QLatin1String kTag("Command: ");
      if (!text.startsWith(kTag)) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (armedBy_ != 0) return;
      // The frame's code, after the two bytes of its head.
      codes_.push_back(text.mid(kTag.size() + 4, 4).toInt(nullptr, 16));
      if (++frames_ < frame) return;
      // The line comes before the frame is handed over.
      if (when == When::kAtTheFrame) ::kill(server_, SIGSTOP);
      armedBy_ = pid_t(::gettid());
      wake_.notify_all();
    });
    killer_ = std::thread([this] { KillWhenTheProgramWaits(); });
    return ::testing::AssertionSuccess();
  }

 public:
  bool Killed() const { return killed_; }
  // Command frames the program's thread has handed over since armed, up to
  // the one the server went in.
  int Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // Their command codes, in order.
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  pid_t Server() const { return server_; }

 private:
  // 'S' while the thread sleeps in the kernel (here: in the driver's wait).
  static char ThreadState(pid_t tid) {
    ka7::platform::ProcessStat stat;
    return ka7::platform::ReadProcessStat(tid, &stat) ? stat.state : '?';
  }

  void KillWhenTheProgramWaits() {
    pid_t tid = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A bound for a fault, not a speed.
      if (!wake_.wait_for(lock, std::chrono::seconds(120), [&] { return armedBy_ != 0 || quit_; })) return;
      if (quit_ && armedBy_ == 0) return;
      tid = armedBy_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ThreadState(tid) != 'S' && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    killed_ = ::kill(server_, SIGKILL) == 0;
  }

  pid_t server_ = 0;
  std::thread killer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  pid_t armedBy_ = 0;
  int frames_ = 0;
  std::vector<int> codes_;
  bool quit_ = false;
  std::atomic<bool> killed_{false};
};
