#pragma once
// The data-set runner: folds the sub-masks, keeps the per-axis speeds, drops
// items already in place, switches the focus-holding, PWS and light units, sends
// the batched plan, verifies what the body reports and retries what is still
// wrong. Everything it asks of the body goes through DataSetIo, so the same code
// runs against the open body and against a scripted one.
#include "AnalyzerLocator.h"
#include "Ka7_Mic_Driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ka7::driver {

class DataSetIo {
 public:
  virtual ~DataSetIo() = default;
  // A command text, waiting for its answer / without waiting.
  virtual int Send(const std::string& text) = 0;
  virtual int SendOverlap(const std::string& text) = 0;
  // A question whose answer is split into `count` integers.
  virtual int Query(const char* text, int count, int32_t* values) = 0;
  virtual int WaitForDevice() = 0;
  // Decodes the body's current status pages into `out` for the mask and sub-mask.
  virtual int Read(uint64_t mask, uint64_t subMask, MIC_DATA* out) = 0;
  // Asks for a status page (type as the status request) and waits for it.
  virtual int RequestStatus(int type) = 0;
  virtual void Sleep(int ms) = 0;
  // The count of status updates so far, and a wait of at most `ms` for one past
  // `seen`: true when one came. Without status updates the wait is a pause.
  virtual uint64_t StatusCount() { return 0; }
  virtual bool WaitStatusAfter(uint64_t seen, int ms) {
    (void)seen;
    Sleep(ms);
    return false;
  }
  virtual uint64_t FilterSubMask(uint64_t subMask) = 0;
  virtual uint64_t EnabledMask(uint64_t mask) = 0;
  // Tells (in the log) which requested items the enabled mask left out, and why.
  virtual void ReportDropped(uint64_t /*requested*/, uint64_t /*enabled*/) {}
  virtual uint64_t AccessoryMask() = 0;
  virtual int ControllerType() = 0;
  // Kind (0 none, 1 epi, 2 dia, 3 aux) carried by shutter unit B0 (0) or B1 (1).
  virtual int ShutterKind(int unit) = 0;
  // 1 when the dia lamp is driven through units B6/B7.
  virtual int DiaLampType() = 0;
  virtual bool Available() = 0;
  virtual bool BusyElsewhere() = 0;
  virtual void WaitAccessories() = 0;
  // After the nosepiece reached `position`: the focus-holding offset step of that position.
  virtual int WaitZlkOffset(int position) = 0;
  // A PWS unit (0 = S, 1 = A) was switched by a command.
  virtual void RememberPws(int unit, int value, int speed) = 0;
  virtual int PwsDefaultSpeed(int unit) = 0;
  // The move-done events of X (0) and Y (1), set when the body reports a move ended.
  virtual void ResetMoveDone(int axis) = 0;
  virtual bool WaitMoveDone(int axis, int ms) = 0;
  // The correction collar's backlash: the settings' pulse and the collar's lower range limit.
  virtual int CollarPulse() = 0;
  virtual int CollarLowerLimit() = 0;
  // Where the analyzer sits; a body without a locator knows no analyzer position.
  virtual AnalyzerLocator::Place Analyzer() { return {}; }
  // Assay mode: while it is on, XY targets stay inside the area of the objective
  // in place, whose code (nosepiece position 1..6) the cached metadata gives.
  virtual bool AssayModeOn() { return false; }
  virtual std::u16string ObjectiveCode(int position) {
    (void)position;
    return {};
  }

  // The magnification of the cached objective of nosepiece position 1..6.
  virtual double ObjectiveMagnification(int /*position*/) { return 0; }
  // The stage setting time kept for a magnification (mode 0: wait its time; 1: 100 ms).
  virtual bool HasSettingTimes() { return false; }
  virtual bool SettingTime(int /*magnification*/, int* /*mode*/, int* /*timeMs*/) { return false; }
  // The wait after the dia lamp was switched on, in ms.
  virtual int DiaLampSwitchDelay() { return 0; }
  // The body's epi LED channel held against the other hosts while this one selects
  // channels and puts its selection back: true once held, after waiting at most `ms`
  // for a running host's hold (one stopped is waited for a moment only); false
  // (said in the log) when this one goes on without.
  virtual bool HoldEpiLedChannel(int ms) {
    (void)ms;
    return true;
  }
  virtual void ReleaseEpiLedChannel() {}
  // A walk over the epi LED channels told to the server, which puts back the
  // channel found should this host end before the walk: begun before the
  // first channel is selected, it answers the channel the walk is to end on
  // (0: the server cannot say, the host goes by the status); ended once the
  // hold is let go.
  virtual int BeginEpiLedWalk() { return 0; }
  virtual void EndEpiLedWalk() {}
  // A channel this host chose that the body already showed: no frame went, so
  // the server is told, as it notes a selection sent.
  virtual void TellEpiLedChoice(int unit) { (void)unit; }
};

// Usage bits after whose moves the stage setting time applies: X and Y.
inline constexpr uint64_t kSettingTimeMask = 6;

// What the runner keeps between data sets; the status decoder reads the speeds.
struct DataSetMemory {
  std::atomic<int> axisSpeed[3] = {};      // Z, X, Y: 1..19
  std::atomic<int> axisTolerance[3] = {};  // 0..9
  std::atomic<int> tirfSpeed[6] = {};      // 1..9
  std::atomic<uint64_t> verifyErrorMask{0};
  std::atomic<uint64_t> movedItems{0};
  std::atomic<int> pwsFlag{0};
};

// An epi LED unit the body did not select within six tries.
inline constexpr int kEpiUnitNotSelected = MIC_RESULT_DEVICE_ERROR;
// How long a host waits for another's hold of the epi LED channel while that
// host runs: its data set selects, switches and steps up to four channels, a few
// seconds at most (six tries of 100 ms for each selection, 150 ms a key).
inline constexpr int kEpiChannelHoldWaitMs = 30000;
// How long a holder that is stopped (a debugger, Ctrl-Z) is waited for.
inline constexpr int kEpiChannelStoppedHolderMs = 500;
// After a step or a switch, how long the status is given to show it.
inline constexpr int kEpiLedShownMs = 500;

// Usage bits of MIC_DATA that name an item; any other bit is refused by a data set.
inline constexpr uint64_t kKnownDataBits = 0x05FF0FFFFF6FFFFFull;

class DataSetRunner {
 public:
  DataSetRunner(DataSetIo& io, DataSetMemory& memory) : io_(io), mem_(memory) {}

  // The whole data set of a host record; `verify` as the device's verify setting.
  int Run(const MIC_DATA& host, MIC_DATA* result, int verify);
  // A copy with the correction collar's backlash taken up: approached from below.
  int Sub(MIC_DATA* copy, MIC_DATA* result, int verify);
  // One pass over a prepared copy.
  int SubExe(MIC_DATA* copy, MIC_DATA* result, int* zlkSwitchedOn, int verify, int readXY);
  int CheckSamePosition(MIC_DATA* copy);
  void KeepTirfSpeeds(MIC_DATA* copy);
  int Verify(const MIC_DATA& requested, uint64_t* errorMask, uint64_t* warningMask);
  int ApplyDataSetZ(const MIC_DATA& copy);
  int ApplyDataSetLights(const MIC_DATA& copy);
  // Selects epi LED channel 1..4 with "23F4" and waits until the status shows it.
  // A `choice` (the host's own channel, not a step of a walk) that the body
  // already shows sends no frame and is told to the server.
  int SetEpiLedUnit(int unit, bool choice = false);

 private:
  int ReadSub(uint64_t mask, uint64_t sub, MIC_DATA* out);
  void RefreshPages(uint64_t errors, uint64_t warnings);
  // After a set that moved X or Y: the wait the objective in use asks for.
  void WaitSettingTime();
  // Steps from where the status shows the channel once it is selected: another
  // host, the control program or the body's panel may have stepped it since.
  int StepEpiLed(int unit, int target);
  int SetEpiLedSwitch(int unit, int value);
  // Reads the epi LED items until `shown` holds of them, woken by each status
  // update past `seen`, for `ms` at most; false when it did not.
  bool WaitEpiLedShown(uint64_t seen, int ms, const std::function<bool(const MIC_DATA&)>& shown);

  // The hold of the epi LED channel for a scope (see DataSetIo::HoldEpiLedChannel).
  class EpiChannelHold {
   public:
    explicit EpiChannelHold(DataSetRunner& runner);
    ~EpiChannelHold();
    EpiChannelHold(const EpiChannelHold&) = delete;
    EpiChannelHold& operator=(const EpiChannelHold&) = delete;

   private:
    DataSetRunner& runner_;
    bool held_;
  };

  DataSetIo& io_;
  DataSetMemory& mem_;
  int epiHolds_ = 0;  // EpiChannelHold scopes open on this runner
  bool epiWalkTold_ = false;  // the server was told of a walk in the outer hold
  int epiWalkEnd_ = 0;        // the channel it answered the walk is to end on, 0 none
};

}  // namespace ka7::driver
