#pragma once
// A wake-up another thread can send to a wait on descriptors (an eventfd):
// signalled any number of times, it stays readable until consumed.
#include <atomic>

namespace ka7::platform {

class WakeEvent {
 public:
  WakeEvent() = default;
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool Open();
  bool valid() const { return fd_.load() >= 0; }
  // Safe from any thread while the object lives.
  void Signal() const;
  // Takes every pending signal.
  void Consume() const;
  // Waits up to `timeoutMs` for a signal and takes it; true when one came.
  bool Wait(int timeoutMs) const;
  // For a wait over several descriptors; -1 when not open.
  int Descriptor() const { return fd_.load(); }

 private:
  std::atomic<int> fd_{-1};
};

}  // namespace ka7::platform
