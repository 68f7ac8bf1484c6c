// The data set of the open body: the runner works through this object's command
// layer and status decoder.
#include "AssayModeZLimits.h"
#include "HostPointer.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevice.h"
#include "ProcedureBody.h"
#include "ServerStartLock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ka7::driver {
namespace {
// The correction collar's physical range in the metadata record.
constexpr size_t kCollarRange = 9504;
}  // namespace

// Lets DataSetRunner work on the open body: each call the runner makes on DataSetIo is forwarded
// to the CMicDevice given at construction. MIC_DataSet, MIC_DataSet_Sub and MoveZ check for a
// device under dataSetLock_ and then meet in RunDataSetLocked, which puts one of these objects and
// a runner on the stack for that single run. ProcedureDataSet and SelectEpiLedUnit build their own
// pair. What has to outlast a run sits in dsMemory_, which all the runners share. Inside the
// methods current_ is loaded afresh, so a device that is gone gives a neutral answer.
class CMicDevice::DataSetIoImpl : public DataSetIo {
 public:
  explicit DataSetIoImpl(CMicDevice& d) : d_(d) {}
  int Send(const std::string& text) override { return d_.SetCommand(text.c_str()); }
  int SendOverlap(const std::string& text) override { return d_.SetCommand_Overlap(text.c_str()); }
  int Query(const char* text, int count, int32_t* values) override { return d_.GetCommandValues(text, count, values); }
  // The qualified name calls the base class's version directly, whatever CMicDevice itself may
  // define under that name.
  int WaitForDevice() override { return d_.CMicDeviceBase::WaitForDevice(); }
  int Read(uint64_t mask, uint64_t subMask, MIC_DATA* out) override {
    return d_.MIC_DataGet_FromStatus(mask, subMask, out, nullptr, nullptr);
  }
  int RequestStatus(int type) override { return d_.Request_USBStatus(type, 1); }
  void Sleep(int ms) override {
    // Zero and negative times return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  uint64_t StatusCount() override { return d_.StatusCount(); }
  bool WaitStatusAfter(uint64_t seen, int ms) override { return d_.WaitStatusAfter(seen, ms); }
  uint64_t FilterSubMask(uint64_t subMask) override { return d_.FilterSubMask(subMask); }
  uint64_t EnabledMask(uint64_t mask) override { return d_.MakeEnabledDataMask(mask); }
  void ReportDropped(uint64_t requested, uint64_t enabled) override { d_.ReportDroppedDataItems(requested, enabled); }
  uint64_t AccessoryMask() override { return d_.accessoryMask_; }
  int ControllerType() override {
    // Loaded once into a local, so the null test and the use see the same pointer; a second load
    // could already return null.
    COrvelDevice* dev = d_.current_.load();
    return dev ? dev->controllerType.load() : 0;
  }
  int ShutterKind(int unit) override {
    std::lock_guard<std::recursive_mutex> lock(d_.deviceLock_);
    // Only 0 and 1 may index shutterKind_; another unit number answers 0 instead of reading past
    // them.
    return unit == 0 || unit == 1 ? d_.shutterKind_[unit].load() : 0;
  }
  int DiaLampType() override {
    std::lock_guard<std::recursive_mutex> lock(d_.deviceLock_);
    // Lamp kinds other than 1 are folded to 0, the same rule MetaData_GetPhysicalRangeFirst
    // applies before it reads the ranges.
    return d_.lampKind_ == 1 ? 1 : 0;
  }
  bool Available() override { return d_.IsBodyAvailable(); }
  bool BusyElsewhere() override {
    COrvelDevice* dev = d_.current_.load();
    // A missing device counts as busy, so the runner never takes an absent body for a free one.
    return !dev || dev->BusyOwnedByOther();
  }
  void WaitAccessories() override { d_.WaitForMovingOf_Accessory(); }
  int WaitZlkOffset(int position) override { return d_.WaitForMovingOf_ZLKOffset(position); }
  void RememberPws(int unit, int value, int speed) override {
    // Unit 0 fills the pwss fields; any other number, not just 1, lands in the pwsa fields.
    // PwsDefaultSpeed splits the units the same way.
    if (unit == 0) {
      d_.pwssSwitch_ = value;
      d_.pwssSpeed_ = speed;
      d_.pwssTick_ = d_.Tick();
    } else {
      d_.pwsaSwitch_ = value;
      d_.pwsaSpeed_ = speed;
      d_.pwsaTick_ = d_.Tick();
    }
  }
  int PwsDefaultSpeed(int unit) override { return unit == 0 ? d_.pwssSpeedDefault_ : d_.pwsaSpeedDefault_; }
  // The mask keeps the index at 0 or 1, so axis 2 would share the event of axis 0. Reset belongs
  // before the move is sent: done afterwards, it could wipe out the signal of a short move and
  // leave WaitMoveDone waiting until its time runs out.
  void ResetMoveDone(int axis) override { d_.devEvents_[axis & 1].Reset(); }
  bool WaitMoveDone(int axis, int ms) override { return d_.devEvents_[axis & 1].Wait(ms); }
  int CollarPulse() override { return SdkSettings::CcPulse(); }
  AnalyzerLocator::Place Analyzer() override { return d_.analyzer_.place(); }
  bool AssayModeOn() override { return d_.AssayMode() != 0; }
  std::u16string ObjectiveCode(int position) override {
    std::lock_guard<std::mutex> meta(d_.metadataLock_);
    return MetadataFacts::ObjectiveCode(d_.metaCache_, position);
  }
  double ObjectiveMagnification(int position) override { return Objective(position).magnification; }
  int DiaLampSwitchDelay() override { return d_.dedicated_.DiaLampSwitchDelayMs(); }
  bool HoldEpiLedChannel(int ms) override { return d_.HoldEpiLedChannel(ms); }
  void ReleaseEpiLedChannel() override { d_.ReleaseEpiLedChannel(); }
  int BeginEpiLedWalk() override {
    COrvelDevice* dev = d_.current_.load();
    return dev ? dev->EpiLedWalk(true) : 0;
  }
  void EndEpiLedWalk() override {
    // Loads the device again instead of remembering the one BeginEpiLedWalk used; if it has gone
    // in between, there is nothing left to end.
    if (COrvelDevice* dev = d_.current_.load()) dev->EpiLedWalk(false);
  }
  void TellEpiLedChoice(int unit) override {
    if (COrvelDevice* dev = d_.current_.load()) dev->EpiLedChosen(unit);
  }
  bool HasSettingTimes() override { return !d_.settingTime_.Empty(); }
  bool SettingTime(int magnification, int* mode, int* timeMs) override {
    return d_.settingTime_.Find(magnification, mode, timeMs);
  }
  int CollarLowerLimit() override {
    int32_t lower;
    std::lock_guard<std::mutex> meta(d_.metadataLock_);
    // The offset is counted in bytes from the start of the record, so kCollarRange must follow any
    // change to the layout of MIC_METADATA. memcpy keeps the read valid whatever the alignment at
    // that place.
    std::memcpy(&lower, reinterpret_cast<const uint8_t*>(&d_.metaCache_) + kCollarRange, sizeof lower);
    return lower;
  }

 private:
  ObjectiveRecord Objective(int position) {
    ObjectiveRecord o{};
    // Positions count from 1 to 8. Anything else gets the empty record, and the cache is not
    // touched.
    if (position < 1 || position > 8) return o;
    std::lock_guard<std::mutex> meta(d_.metadataLock_);
    // The records follow each other from byte 8 on: position 1 is read at 8, position 3 at 8 + 2 *
    // sizeof o.
    std::memcpy(&o, reinterpret_cast<const uint8_t*>(&d_.metaCache_) + 8 + (position - 1) * sizeof o, sizeof o);
    return o;
  }

  CMicDevice& d_;
};

// Runs only the runner's lamp choice, not a whole data set. It works on the same dsMemory_ as the
// full sets, so both see what the other left there.
int CMicDevice::SelectEpiLedUnit(int unit) {
  DataSetIoImpl io(*this);
  DataSetRunner runner(io, dsMemory_);
  return runner.SetEpiLedUnit(unit);
}

// Opens the lock shared between hosts on first use, then waits up to ms for it. True means the
// channel is held and ReleaseEpiLedChannel must follow; false means nothing is held and the caller
// goes on without it.
bool CMicDevice::HoldEpiLedChannel(int ms) {
  auto& L = log::Logger();
  {
    // Covers the opening only, so that two threads cannot both find the mutex invalid and open it.
    // It is let go before the wait below, which may last for the whole of ms.
    std::lock_guard<std::mutex> open(epiLedChannelOpen_);
    if (!epiLedChannel_.valid()) {
      if (const int e = epiLedChannel_.Open(link::kEpiLedChannelLock, true, platform::NamedMutex::Order::Arrival);
          e != 0) {
        L.Printf(-1, " Epi LED channel: no lock shared with the other hosts (errno %d); selecting without it.", e);
        return false;
      }
    }
  }
  // A holder that runs is waited for (its data set takes seconds); one stopped
  // (a debugger, Ctrl-Z) runs again only when someone continues it: after a
  // moment of that this host goes on without the hold. One that died hands it on.
  uint32_t stopped = 0;
  switch (epiLedChannel_.LockUnlessHolderStopped(ms, kEpiChannelStoppedHolderMs, &stopped)) {
    case platform::NamedMutex::Status::Acquired:
      return true;
    case platform::NamedMutex::Status::Abandoned:
      // Whatever it had selected is the channel this host finds.
      L.Printf(5, " Epi LED channel: the host that held it ended while holding it.");
      return true;
    case platform::NamedMutex::Status::TimedOut:
      // A timeout has two causes: a process number in stopped means the holder is halted, while 0
      // means it was running but kept the channel for all of ms.
      if (stopped != 0)
        L.Printf(-1, " Epi LED channel: the host that holds it (process %u) is stopped; selecting without the hold.",
                 stopped);
      else
        L.Printf(-1, " Epi LED channel: another host held it for %d ms; selecting without the hold.", ms);
      return false;
    case platform::NamedMutex::Status::Failed:
      break;
  }
  // Reached through Failed, and through any status the switch does not name.
  L.Printf(-1, " Epi LED channel: the lock shared with the other hosts failed; selecting without it.");
  return false;
}

// Call it only after HoldEpiLedChannel returned true; after false this host holds nothing to
// unlock.
void CMicDevice::ReleaseEpiLedChannel() { epiLedChannel_.Unlock(); }

int CMicDevice::MIC_DataSet(MIC_DATA* data, MIC_DATA* result, bool callbackRequired) {
  log::TraceScope scope("CMicDevice::MIC_DataSet");
  if (!IsReadablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet: InParam is null, Ret = %d", MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  scope.Print(": Mask=%llX, CallbackRequired = %d", static_cast<unsigned long long>(data->uiDataUsageMask),
              callbackRequired ? 1 : 0);
  // A single unknown bit refuses the whole set before any lock is taken or anything is sent, so a
  // host never gets half of its request carried out.
  if (const uint64_t unknown = data->uiDataUsageMask & ~kKnownDataBits) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet: Unknown mask bits %llX. [Err.%d]",
                         static_cast<unsigned long long>(unknown), MIC_RESULT_NOT_FOUND);
    return MIC_RESULT_NOT_FOUND;
  }
  // A host that wants nothing back still gets the set; the read-back goes nowhere.
  MIC_DATA scratch{};
  MIC_DATA* out = IsWritablePtr(result, sizeof *result) ? result : &scratch;

  // The locks are taken in the order API, dataSetLock_, deviceUse_. Code that needs more than one
  // of them must keep that order, or two threads can block each other.
  auto api = LockApi();
  if (!api.owns_lock()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet: the device is closing. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  std::lock_guard<std::recursive_mutex> set(dataSetLock_);
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  // Tested only now, with the locks held: a test made before them could be out of date by the time
  // the set runs.
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet_SubExe: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  // The simulated units first stand where the host sets them, when asked to.
  if (const int s = dedicated_.UpdateSimulatorConfig(data, simulator_); s != 0)
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet: the simulator state was not set (%d)", s);
  // A simulator update that failed was only logged; the set runs all the same.
  return RunDataSetLocked(*data, out, callbackRequired);
}

// The common core of the data sets. It takes no lock, so the caller must already hold dataSetLock_
// and have found a device.
int CMicDevice::RunDataSetLocked(const MIC_DATA& hostRecord, MIC_DATA* out, bool callbackRequired) {
  // The status threads read these counters; they drop back however the set ends.
  struct Counting {
    std::atomic<int>& running;
    std::atomic<int>& withCallback;
    // Kept as 0 or 1 so the destructor takes back exactly what was added: without a callback
    // dataSetsRunning_ goes from 0 to 1 and back, and dataSetsWithCallback_ stays as it is.
    int callback;
    Counting(std::atomic<int>& r, std::atomic<int>& w, int c) : running(r), withCallback(w), callback(c) {
      running += 1;
      withCallback += callback;
    }
    ~Counting() {
      running -= 1;
      withCallback -= callback;
    }
  };
  int r;
  {
    // The block around this guard ends before the log line and SetWaitEvent, so the counters are
    // already down when the event is set.
    Counting counting(dataSetsRunning_, dataSetsWithCallback_, callbackRequired ? 1 : 0);
    accessoryWaitErrors_ = 0;
    // The request may still be the host's memory, and a host may pass one record as both request
    // and result. The copy keeps the request fixed while out is being filled.
    const MIC_DATA host = hostRecord;
    DataSetIoImpl io(*this);
    DataSetRunner runner(io, dsMemory_);
    r = runner.Run(host, out, datasetVerify_);
  }
  log::Logger().Printf(5, " MIC_DataSet, OutMask:%llX, ret:%d", static_cast<unsigned long long>(out->uiDataUsageMask), r);
  SetWaitEvent(1);
  return r;
}

int CMicDevice::MIC_DataSet_Sub(const MIC_DATA& request) {
  log::TraceScope scope("CMicDevice::MIC_DataSet_Sub", ": Mask=%llX",
                        static_cast<unsigned long long>(request.uiDataUsageMask));
  // The caller (a named command) holds the device in use; the API lock is not
  // taken, so that STOP_XY_ASYNCMOVE can reach a running move meanwhile.
  std::lock_guard<std::recursive_mutex> set(dataSetLock_);
  // closed_ is tested too, because without the API lock a close may already have begun while
  // current_ is still set.
  if (!current_.load() || closed_ != 0) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet_SubExe: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  MIC_DATA out{};
  return RunDataSetLocked(request, &out, false);
}

// ---------------------------------------------------------------------------------------------
// The long procedures' view of the body

int CMicDevice::ProcedureDataSet(const MIC_DATA& request) {
  // The same rule for unknown bits as in MIC_DataSet, here without a log line.
  if (request.uiDataUsageMask & ~kKnownDataBits) return MIC_RESULT_NOT_FOUND;
  // No API lock: a stop at close runs its final step while the close holds it.
  std::lock_guard<std::recursive_mutex> set(dataSetLock_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSet_Sub: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  // Counted by hand up to the decrement below; a return added between the two would leave the
  // count raised. Unlike RunDataSetLocked, this path neither clears accessoryWaitErrors_ nor sets
  // the wait event.
  dataSetsRunning_ += 1;
  MIC_DATA out{};
  DataSetIoImpl io(*this);
  DataSetRunner runner(io, dsMemory_);
  const int r = runner.Run(request, &out, datasetVerify_);
  dataSetsRunning_ -= 1;
  return r;
}

bool CMicDevice::ProcedureMetadata(MIC_METADATA* out) {
  if (!out || !current_.load()) return false;
  *out = MetadataCacheCopy();
  return true;
}

// Both pointers must be valid. A stored speed of 40 becomes 25 for supply but stays 40 for absorb,
// and 0 becomes 1 for either.
void CMicDevice::ProcedurePumpSpeeds(int* supply, int* absorb) {
  // The settings file lies in a folder every user may write: keep the pumps' own ranges.
  *supply = std::clamp(pwssSpeedDefault_, 1, 25);
  *absorb = std::clamp(pwsaSpeedDefault_, 1, 75);
}

// ---------------------------------------------------------------------------------------------
// Assay mode and software triggers

int32_t CMicDevice::ApplyAssayModeZLimit() {
  MIC_METADATA cache;
  {
    // Only the copy needs the lock; the limit is worked out on the snapshot. Nothing is stored
    // here: the limit goes back to the caller, and SetAssayModeState is what keeps one.
    std::lock_guard<std::mutex> meta(metadataLock_);
    cache = metaCache_;
  }
  return AssayZLimitOfObjectives(cache);
}

int CMicDevice::ReadZPosition(int32_t* z) {
  MIC_DATA now{};
  const int r = MIC_DataGet_FromStatus(MIC_DATA_MASK_ZPOSITION, 0, &now, nullptr, nullptr);
  // On failure *z keeps the value the caller had in it.
  if (r == 0) *z = now.iZPOSITION;
  return r;
}

int CMicDevice::MoveZ(int32_t z) {
  // The dedicated command holds the API lock and the device in use.
  std::lock_guard<std::recursive_mutex> set(dataSetLock_);
  if (!current_.load()) return MIC_RESULT_UNAVAILABLE;
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION;
  d.iZPOSITION = z;
  // The mask asks for Z alone, yet the speeds and tolerances of all three axes are set, as the
  // initialiser would otherwise leave them at 0.
  d.iZSpeed = d.iZTolerance = d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
  MIC_DATA out{};
  return RunDataSetLocked(d, &out, false);
}

void CMicDevice::SetAssayModeState(int mode, int32_t limit) {
  assayMode_ = mode;
  // Mode 0 ignores the limit passed in and stores the largest int32_t, which no Z value can
  // exceed.
  assayZLimit_ = mode != 0 ? limit : 0x7FFFFFFF;
}

int CMicDevice::RaiseSoftwareTrigger(int32_t packed) {
  COrvelDevice* d = current_.load();
  if (!d) {
    log::Logger().Printf(-1, "CMicDevice::RaiseSoftwareTrigger: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  // Unsigned, so that the shift by 24 brings in zeros and a top byte of 0x80 or more does not turn
  // negative. Example: 0x02012C01 splits into 1 (low byte), 300 (middle 16 bits, 0x012C) and 2
  // (top byte).
  const auto v = static_cast<uint32_t>(packed);
  const int r = d->_SoftwareTrigger(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFFFF),
                                    static_cast<int>(v >> 24));
  // The recipe is woken only by a trigger the device accepted, and only while it has not been
  // stopped.
  if (r == 0 && !recipe_->Stopped()) recipe_->Wake();
  return r;
}

}  // namespace ka7::driver
