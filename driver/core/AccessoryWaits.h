#pragma once
// Waits of the device object for units that move on their own: accessories still
// moving, the focus-holding offset after a nosepiece move, and the Z trace of an
// auto-focus run. Everything they ask of the body goes through AccessoryIo, so the
// same code runs against the open body and against a scripted one.
#include "MicDeviceIf.h"

#include <cstdint>

namespace ka7::driver {

class AccessoryIo {
 public:
  virtual ~AccessoryIo() = default;
  virtual int Query(const char* text, int count, int32_t* values) = 0;
  virtual int Send(const char* text) = 0;
  // Asks for a status page (type as the status request), waiting for it when `wait` is 1.
  virtual int RequestStatus(int type, int wait) = 0;
  virtual void Snapshot(uint8_t area[kDeviceAreaSize]) = 0;
  virtual bool Available() = 0;
  virtual bool Closing() = 0;
  virtual void Sleep(int ms) = 0;
  virtual int64_t Micros() = 0;
  // Waits at most `ms` for the next change of status page 2.
  virtual void WaitStatusChange(int ms) = 0;
};

inline constexpr int kAccessoryWaitBudget = 1000;
inline constexpr int kAccessoryWaitMaxErrors = 10;

// Waits while accessories move; `errors` counts waits that ran out of steps.
// `preV11Bits` takes every bit of page 2 bytes 58 and 59 as moving bits.
void WaitAccessoriesMoving(AccessoryIo& io, int* errors, bool preV11Bits);

inline constexpr int kZTraceEntries = 6000;
inline constexpr int32_t kZTraceUnusedZ = -999000;

struct ZTraceEntry {
  int32_t timeUs;
  int32_t z;
};
struct ZTraceTable {
  ZTraceEntry entries[kZTraceEntries];
  int count;
};

// Samples "D9A0" until the run reports its end; the rest of the table is marked unused.
// `traceSetting` of 9 or more paces the samples 10 ms apart.
void RecordZTrace(AccessoryIo& io, ZTraceTable* table, int traceSetting, int* errors);

// What the focus-holding offset step needs to know of the nosepiece position.
struct ZlkOffsetTarget {
  int position;
  int rangeMin, rangeMax;    // the nosepiece range
  int32_t objectiveWord;     // first int32 of that position's objective record
};
// 1 when the position's offset was re-applied, 0 for a position it does not apply to.
int WaitZlkOffset(AccessoryIo& io, const ZlkOffsetTarget& target);

// The programmable buttons' assignments as the body reports them.
struct ProgrammableButtons {
  uint32_t jobIdMask = 0;   // bit i-1: button i has a job
  uint32_t enableMask = 0;  // bit k: button k+1 is enabled (firmware 1.2 on)
  int32_t job[8] = {};
};
// Reads the buttons' jobs ("0B10,i"; controller type 13 has button 1 only) and,
// from firmware 1.2 on except on type 13, their enables ("0B28"). A failed read
// leaves what it would have changed.
void ReadProgrammableButtonValues(AccessoryIo& io, int controllerType, double version, ProgrammableButtons* b);

}  // namespace ka7::driver
