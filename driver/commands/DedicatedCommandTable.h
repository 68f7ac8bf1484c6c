#pragma once
// The names of the dedicated commands and their ids: every id 0..348 once, every
// name once, compared exactly (case included).
#include <cstdint>

namespace ka7::driver {

inline constexpr int kDedicatedCommandCount = 349;
inline constexpr int kDedicatedNameUnits = 256;

struct DedicatedCommandRow {
  int32_t id;
  const char16_t* name;
};

// The rows in id order.
const DedicatedCommandRow* DedicatedCommandTable();
// The id of a name that ends within `maxUnits` units, or -1.
int FindDedicatedCommand(const char16_t* name, int maxUnits = kDedicatedNameUnits);
// The name of an id, or null.
const char16_t* DedicatedCommandName(int id);

// Ids the library uses by number.
enum DedicatedId : int {
  kCmdGetIsSimulation = 1,
  kCmdGetSystemType = 2,
  kCmdGetVersion = 3,
  kCmdRunZlkSearchOffset = 17,
  kCmdSetZSoftLimitEnable = 27,
  kCmdRunAfZPrint = 77,
  kCmdStopXyAsyncMove = 101,
  kCmdGetIoSignal = 243,
  kCmdSetIoOutPulse = 247,
  kCmdSetSoftwareTrigger = 248,
  kCmdSetStatusCallback = 257,
  kCmdGetStatusCallback = 258,
  kCmdSendBinary = 259,
  kCmdReceiveBinary = 260,
  kCmdGetBinaryCounter = 261,
  kCmdSetGeneralCallbackSp = 262,
  kCmdGetGeneralCallbackSp = 263,
  kCmdGetLogMaxCount = 327,
  kCmdSetLogMaxCount = 328,
  kCmdSetupSimulatorConfig = 341,
  kCmdGetDatasetVerify = 344,
  kCmdSetDatasetVerify = 345,
  kCmdSetAssayMode = 346,
};

}  // namespace ka7::driver
