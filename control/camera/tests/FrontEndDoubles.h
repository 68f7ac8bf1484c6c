#pragma once
// Stand-ins around the camera front end: the main window's side (CameraHost)
// and a clock the test moves by hand.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

#include "StreamReceiver.h"

// Records what the front end asks of the main window and, like the main
// window, stops and restarts the stream through the front end.
class RecordingHost : public CameraHost {
 public:
  void ControlCamera(int code) override {
    codes << code;
    if (code == 3 && receiver) receiver->on_stream_stop();
  }
  void ShowCameraMessage(const QString& message) override { messages << message; }
  bool ShowLiveTimeMessage(bool noFrameYet) override {
    liveMessages << (noFrameYet ? "Failed to start live." : "Live is aborted.");
    return noFrameYet && answerRetry;
  }
  bool IsOneShot() const override { return oneShot; }
  void RestartCamera() override {
    ++restarts;
    if (receiver) receiver->on_stream_start(restartRate, StreamReceiver::kBayerRG8);
  }

  StreamReceiver* receiver = nullptr;
  float restartRate = 5.0f;
  bool oneShot = false;
  bool answerRetry = true;
  QList<int> codes;
  QStringList messages;
  QStringList liveMessages;
  int restarts = 0;
};

// Time that passes only when the test says so. Sleeps advance it; timers fire
// from Advance, in time order, each repeating until stopped.
class ManualClock : public FrontEndClock {
 public:
  void Sleep(int ms) override {
    sleeps.append(ms);
    now_ += ms;
  }
  qint64 NowMs() const override { return now_; }
  void Start(Timer timer, int ms) override {
    interval_[timer] = ms;
    due_[timer] = now_ + ms;
    active_[timer] = true;
    started[timer].append(ms);
  }
  void Stop(Timer timer) override { active_[timer] = false; }
  bool IsActive(Timer timer) const override { return active_[timer]; }
  qint64 DueAt(Timer timer) const { return due_[timer]; }

  // Moves time forward by `ms`, firing each timer as it comes due.
  void Advance(qint64 ms) {
    const qint64 end = now_ + ms;
    for (;;) {
      int next = -1;
      for (int t = 0; t < kTimers; ++t)
        if (active_[t] && due_[t] <= end && (next < 0 || due_[t] < due_[next])) next = t;
      if (next < 0) break;
      now_ = std::max(now_, due_[next]);
      due_[next] = now_ + std::max(interval_[next], 1);
      if (handler_) handler_(Timer(next));
    }
    // Sleeps inside a handler may have gone past the end.
    now_ = std::max(now_, end);
  }

  QList<int> sleeps;
  std::array<QList<int>, kTimers> started;

 private:
  qint64 now_ = 1000;
  std::array<bool, kTimers> active_{};
  std::array<qint64, kTimers> due_{};
  std::array<int, kTimers> interval_{};
};
