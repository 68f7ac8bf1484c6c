#pragma once
// What request workers and the simulator window see of the main object.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ka7::sim {

class CKa7SimCmdExec;

class CKa7SimCmdEvent {
 public:
  virtual ~CKa7SimCmdEvent() = default;
  virtual void PushReply(const uint8_t reply[64]) = 0;
  // A free worker, taken; null when none is idle.
  virtual std::shared_ptr<CKa7SimCmdExec> AcquireWorker(int external) = 0;
  virtual int MoveUnitChecked(int unit, int value) = 0;
  virtual int MoveUnit(int unit, int value) = 0;
  virtual int RunTextCommand(const char16_t* text) = 0;
  virtual int RunCommand(int code, int p1, int p2) = 0;
  virtual int RunPacket(const uint8_t packet[64]) = 0;
  virtual int CalcFocusTarget(int* offsetOut) = 0;
  virtual std::recursive_mutex& GetLock() = 0;
  // Runs a stop watcher on a thread of its own, joined before the workers go;
  // false when none could be started.
  virtual bool StartStopWatcher(std::function<void()> body) = 0;
};

}  // namespace ka7::sim
