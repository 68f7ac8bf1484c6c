#pragma once
// Set-up of the driver library when a process first uses it: a log index that no
// other running process holds, the [LOG] settings of "Ka7SdkSettings.ini" and the
// start of the logger; and the keys of that settings file with their clamps.
#include "InstanceLock.h"

#include <memory>
#include <string>

namespace ka7::driver {

// "%programdata%\Orvel\Shared\Data\Ka7" on this system (no trailing separator).
std::string GetSharedDataFolderA();

struct SdkSettings {
  static std::string File();       // <shared data folder>/Ka7SdkSettings.ini
  static std::string LogFolder();  // <shared data folder>/Log/
  static int LogLevel();           // [LOG] Log_Level, 10, below 1 becomes 1
  static int LogMaxCount();        // [LOG] Log_MaxCount, 100, clamped to 0..500
  static int BusyWaitTime();       // [BUSY] WAIT_TIME, 1500 ms, clamped to 0..8000
  static int PwssSpeed();          // [PWS] PWSS_Speed, 2, within 1..25
  static int PwsaSpeed();          // [PWS] PWSA_Speed, 20, within 1..75
  static int ClampPwssSpeed(int v);
  static int ClampPwsaSpeed(int v);
  static int CcPulse();            // [ACCESSORY] CC_PULSE, 500
  static int ClampLogLevel(int v);
  static int ClampLogMaxCount(int v);
  static int ClampBusyWaitTime(int v);
};

inline constexpr int kLogIndexes = 98;

// Holds one of the indexes 1..98 while it lives; a process that ends, however it
// ends, frees its index. When all are held the process uses index 1 without
// holding it, and writes its files with the others that do (the logger's shared
// form, which index 1 always takes).
class LogIndexReservation {
 public:
  // `indexes`: fewer than the 98 in tests, so that a few processes use them all.
  explicit LogIndexReservation(int indexes = kLogIndexes);
  int index() const { return index_; }
  bool held() const { return lock_ != nullptr; }

 private:
  int index_ = 1;
  std::unique_ptr<platform::InstanceLock> lock_;
};

// Runs once per process: log index, settings, logger start. Later calls do nothing.
void AttachLibrary();
// In a forked child of the process that attached, at the child's first call:
// a log index and log files of the child's own (the parent's stay the
// parent's). Elsewhere nothing.
void AttachInForkedChild();
// Undoes AttachLibrary (or AttachInForkedChild) when the library is unloaded:
// stops the logger (joining its threads) and frees the log index. In a forked
// child that has not attached, both are its parent's and stay as they are.
void DetachLibrary();
// The index taken by AttachLibrary (0 before it ran).
int AttachedLogIndex();
// Tests: the number of indexes AttachLibrary chooses from (98 by default).
void SetLogIndexesForTests(int indexes);

}  // namespace ka7::driver
