#pragma once
// The one object behind every named dedicated command: refuses commands while
// the body is not available, routes each id to its family, maps family results
// to the interface's results, and relays status pages to the host's callback.
#include "DispenserSequences.h"
#include "FocusHoldingCommands.h"
#include "Ka7_Mic_Driver.h"
#include "MicDeviceBase.h"
#include "MicDeviceIf.h"
#include "StageSpeedCalibration.h"
#include "UnitFamilyIo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ka7::driver {

class ICommandTextLayer;
class ITirfDevice;
class TirfCommandFamily;

class CMicDedicatedCmd {
 public:
  explicit CMicDedicatedCmd(CMicDeviceIf* device);
  ~CMicDedicatedCmd();
  CMicDedicatedCmd(const CMicDedicatedCmd&) = delete;
  CMicDedicatedCmd& operator=(const CMicDedicatedCmd&) = delete;

  // Follows the device object's current body.
  void SetDevice(COrvelDevice* device) { base_.SetDevice(device); }

  // id -1 for a name the table does not know.
  int MIC_DedicatedCommand(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag);

  void OnDeviceOpened();
  void OnDeviceClosing();

  // One changed status page to the host's status callback; null gives 64 zero bytes.
  void BinaryData_CallBack(const uint8_t* packet);
  // The second general callback, after the host's own (the caller checks closing).
  void FireGeneralCallbackSp(uint32_t eventCode, uint64_t* record);
  void ClearGeneralCallbackSp();

  uint64_t simulatorConfigMask() const { return simulatorConfigMask_; }
  StageSpeedCalibration& calibration() { return calibration_; }
  FocusHoldingState& focusHolding() { return focus_; }
  // The dia-lamp switch delay that data sets wait after switching the lamp on (ms).
  int DiaLampSwitchDelayMs() const { return unitState_.diaLampDelayMs; }
  // Before a data set on the simulated body: the configured fields of the record
  // written into the simulator's live state. 0, or why that did not happen.
  int UpdateSimulatorConfig(const MIC_DATA* record, int simulatorFlag);

  // Raised by the auto-focus family when RUN_AF_ZPRINT starts a run; cleared at each open.
  void SetZTraceRequested(bool on) { afZTrace_ = on ? 1 : 0; }
  bool ZTraceRequested() const { return afZTrace_ != 0; }

  // How many commands this object has answered "Not supported in this version."
  // (a family's own MIC_RESULT_NOT_FOUND does not count), and the id of the last one; -1 before any.
  int NotSupportedCount() const { return notSupportedCount_; }
  int LastNotSupportedId() const { return lastNotSupportedId_; }

 private:
  int Dispatch(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag);
  int MIC_DedicatedCommand_BinaryData(int id, const DedicatedCommandParam* in, void* out);
  int MIC_DedicatedCommand_System(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag);
  int NotSupported(int id);
  int InParamMissing(const char* handler, int result);
  int OutParamMissing(const char* handler, int result);
  int RangeError(const char* handler, int value, int low, int high);

  CMicDeviceIf* device_;
  CMicDeviceBase base_;

  std::recursive_mutex statusLock_;
  MIC_StatusCallback statusCallback_ = nullptr;
  std::recursive_mutex generalSpLock_;
  MIC_GeneralCallback generalSp_ = nullptr;

  std::atomic<uint64_t> simulatorConfigMask_{0};
  std::atomic<int> notSupportedCount_{0};
  std::atomic<int> lastNotSupportedId_{-1};

  // Settings of the system, initialisation, I/O and unit families, with the
  // saved programmable-switch assignments of older firmware (restored at close).
  UnitFamilyState unitState_;
  std::atomic<int> afZTrace_{0};
  // The immersion dispenser's sequence state and lock; a running sequence is stopped at close.
  ImmersionDispenser wid_;

  // Focus holding and auto-focus: LED level, z-print record and time stamps; a
  // z-print still running is switched off at close.
  FocusHoldingState focus_;
  // The stage's timed vector runs and their calibration; aborted at close.
  StageSpeedCalibration calibration_;
  // 1 after a cancelled Z escape, 0 after the refocus.
  std::atomic<int> zEscapeState_{0};

  // TIRF family: its body and device views live as long as it (its move thread uses them);
  // it goes first, joining that thread.
  std::unique_ptr<ICommandTextLayer> tirfBody_;
  std::unique_ptr<ITirfDevice> tirfDevice_;
  std::unique_ptr<TirfCommandFamily> tirf_;
};

}  // namespace ka7::driver
