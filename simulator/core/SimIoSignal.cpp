#include "SimIoSignal.h"

namespace ka7::sim {

using namespace lv;

CKa7SimIoSignal::CKa7SimIoSignal(CKa7SimData& store) : store_(store) {
  wakeEvent_.CreateLocal(platform::Event::Kind::AutoReset);
}

CKa7SimIoSignal::~CKa7SimIoSignal() { Stop(); }

int CKa7SimIoSignal::SetInfo(int lineMask, int pulses) {
  if (store_.SimulateIOTrigger == 0) return 0;
  std::lock_guard<std::mutex> l(lock_);
  pulsesLeft_ = pulses;
  const int32_t outputs = (store_.Live(rz::Control_Box) & 0xFF) | (store_.Live(rz::Extension_Box) & 0xFFFF) << 8;
  lineMask_ = lineMask & ~outputs;
  if (pulsesLeft_ > 0 && lineMask_ != 0) {
    phase_ = 1;
    wakeEvent_.Set();
  }
  return 0;
}

void CKa7SimIoSignal::Step() {
  const int pulseMs = store_.Img(img::Sim_IOSignalTime);
  std::lock_guard<std::mutex> l(lock_);
  if (pulsesLeft_ <= 0) return;
  if (phase_ == 1) {
    store_.SetLive(rz::Control_BoxSignal, lineMask_ & 0xFF);
    store_.SetLive(rz::Extension_BoxSignal, lineMask_ >> 8 & 0xFFFF);
    store_.SignalChange(false);
    // Held under the lock on purpose: a new arming waits for the pulse to end.
    if (pulseMs > 0) store_.Sleep(pulseMs);
    phase_ = 0;
  } else {
    // Not signalled: the cleared lines reach the pages with the next change.
    store_.SetLive(rz::Control_BoxSignal, 0);
    store_.SetLive(rz::Extension_BoxSignal, 0);
    --pulsesLeft_;
    phase_ = 1;
  }
  if (pulsesLeft_ <= 0) {
    phase_ = 0;
    pulsesLeft_ = 0;
  }
}

void CKa7SimIoSignal::Start() {
  if (thread_.joinable()) return;
  quit_ = 0;
  wakeEvent_.Reset();
  thread_ = std::thread([this] { ThreadProc(); });
}

void CKa7SimIoSignal::Stop() {
  quit_ = 1;
  wakeEvent_.Set();
  if (thread_.joinable()) thread_.join();
}

void CKa7SimIoSignal::ThreadProc() {
  while (quit_ == 0) {
    // Bounded, so that a lost wake cannot keep the thread from seeing Quit.
    if (!wakeEvent_.Wait(1000)) continue;
    if (quit_ != 0) break;
    Step();
  }
}

int32_t CKa7SimIoSignal::Phase() {
  std::lock_guard<std::mutex> l(lock_);
  return phase_;
}

int32_t CKa7SimIoSignal::PulsesLeft() {
  std::lock_guard<std::mutex> l(lock_);
  return pulsesLeft_;
}

int32_t CKa7SimIoSignal::LineMask() {
  std::lock_guard<std::mutex> l(lock_);
  return lineMask_;
}

}  // namespace ka7::sim
