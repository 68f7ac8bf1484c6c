/*
 * Receives the host's numbered commands, checks them and passes each to the family that handles
 * it. MIC_DedicatedCommand tests the id and whether a body is available, and Dispatch then finds
 * the family, turns the host's raw pointers into checked inputs and outputs, and maps the result.
 * Small adapter classes let the families talk to the device without knowing it. The object also
 * holds state that outlives one call, such as the two host callbacks under their locks, the stage
 * calibration and the TIRF family. OnDeviceOpened and OnDeviceClosing prepare and wind down that
 * state with the connection.
 */
#include "MicDedicatedCmd.h"

#include "AssayModeCommands.h"
#include "BodyBusyCommands.h"
#include "BrisaCommands.h"
#include "SimulatorStatePatch.h"
#include "SoftRecipe.h"
#include "CommandTextLayer.h"
#include "DedicatedCommandTable.h"
#include "DevicePacket.h"
#include "DeviceProcedureBody.h"
#include "Folders.h"
#include "FocusHoldingCommands.h"
#include "HostPointer.h"
#include "InitUnitCommands.h"
#include "IoTtlCommands.h"
#include "KnobCommands.h"
#include "SystemCommands.h"
#include "UnitSettingsCommands.h"
#include "LanCommands.h"
#include "ModePresetCommands.h"
#include "MotionBody.h"
#include "RelativeMoveCommands.h"
#include "StageSettingCommands.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "OrvelDevice.h"
#include "Profile.h"
#include "ZlkOffsetSearch.h"
#include "TirfCommands.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace ka7::driver {
namespace {

constexpr const char* kSystem = "CMicDedicatedCmd::MIC_DedicatedCommand_System";

// Ids that work without an available body.
bool SkipsAvailability(int id) {
  // These ids touch only callbacks or settings of the driver, so a host can use them before a body
  // is open. An id that talks to the body must not be added here.
  switch (id) {
    case kCmdSetStatusCallback: case kCmdGetStatusCallback: case kCmdSetGeneralCallbackSp:
    case kCmdGetGeneralCallbackSp: case kCmdGetLogMaxCount: case kCmdSetLogMaxCount: case kCmdSetupSimulatorConfig:
      return true;
    default:
      return false;
  }
}

// The host passes its pointer as an integer in `param`. The result points into the host's own
// memory, or is null when a whole T cannot be read there; a missing parameter block gives null
// too.
template <typename T>
T* InputOf(const DedicatedCommandParam* in) {
  if (!in) return nullptr;
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(in->param));
  return IsReadablePtr(p, sizeof(T)) ? static_cast<T*>(p) : nullptr;
}

// The open body as the command families see it.
class BodyTextLayer : public ICommandTextLayer {
 public:
  // This form leaves dev_ null, so everything answered through dev_ falls back to its default,
  // such as firmware version 0 or MIC_RESULT_UNAVAILABLE. The knob, mode preset, LAN, observation
  // and busy commands use it; a family that starts to need the device must be given the other
  // constructor.
  explicit BodyTextLayer(CMicDeviceBase& base) : base_(base) {}
  BodyTextLayer(CMicDeviceBase& base, CMicDeviceIf* device) : base_(base), dev_(device) {}
  int GetValues(const char* code, int count, int32_t* values) override {
    return base_.GetCommandValues(code, count, values);
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    return base_.SetCommandList(code, count, values);
  }
  int SendText(const char* text) override { return base_.SetCommand(text); }
  int GetText(const char* text, std::u16string* answer) override {
    // Kept in a local because GetCommand receives a pointer into it, which must stay valid for the
    // whole call.
    const std::u16string wide = Widen(text);
    return base_.GetCommand(wide.c_str(), answer);
  }
  int ControllerType() override { return base_.device() ? base_.device()->controllerType.load() : 0; }
  bool HasDevice() override { return base_.device() != nullptr; }
  int SetBusy(int value) override {
    return base_.device() ? base_.device()->SetKa7Busy(value) : MIC_RESULT_UNAVAILABLE;
  }
  // The value is written in every case and is 0 without a device, so only the result tells whether
  // it was read.
  int ReadBusy(int32_t* value) override {
    int v = 0;
    const int r = base_.device() ? base_.device()->ReadBusyFlag(&v) : MIC_RESULT_UNAVAILABLE;
    *value = v;
    return r;
  }
  bool BusyOwnedByOther() override {
    COrvelDevice* d = base_.device();
    return d && d->BusyOwnedByOther();
  }
  int SaveBodyData() override { return base_.device() ? base_.device()->SaveMetaDatas() : MIC_RESULT_UNAVAILABLE; }

  // The system, initialisation, I/O and unit families.
  double FirmwareVersion() override { return dev_ ? dev_->GetVersion() : 0; }
  uint64_t AccessoryMask() override { return dev_ ? dev_->GetAccessoryMask() : 0; }
  uint64_t ErrorMask() override { return dev_ ? dev_->GetErrorMask() : 0; }
  int BodyVariantWord() override { return dev_ ? dev_->GetBodyVariantWord() : 0; }
  int ShutterPort(int shutter) override { return dev_ ? dev_->GetShutterPort(shutter) : 0; }
  int MountingValue(int unit) override { return dev_ ? dev_->GetMountingValue(unit) : 0; }
  int DiaLampKind() override { return dev_ ? dev_->GetDiaLampKind() : -1; }
  void CopyDeviceArea(uint8_t* area) override {
    // Cleared first, so a caller without a device gets zeros instead of its old buffer contents.
    std::memset(area, 0, kDeviceAreaSize);
    if (dev_) dev_->CopyDeviceArea(area, nullptr);
  }
  int IoSignalWord() override { return dev_ ? dev_->GetIOSignalWord() : 0; }
  int RequestStatusPage(int type) override { return dev_ ? dev_->Request_USBStatus(type, 1) : MIC_RESULT_UNAVAILABLE; }
  int WaitForDevice() override { return base_.WaitForDevice(); }
  int SendTextOverlap(const char* text) override { return base_.SetCommand_Overlap(text); }
  int ShowSimulationWindow(int show) override { return base_.ShowSimulationWindow(show); }
  int ServerVersionText(std::string* text) override {
    // Zeroed so that it is a valid empty text when there is no device to fill it.
    char buffer[128] = {};
    const int r = dev_ ? dev_->ServerVersionText(buffer, sizeof buffer) : MIC_RESULT_UNAVAILABLE;
    *text = buffer;
    return r;
  }
  std::string LibraryVersionText() override { return VersionText(); }
  int CountCameras() override { return dev_ ? dev_->CountCameras() : 0; }
  int MetadataCache(MIC_METADATA* out) override { return dev_ ? dev_->CopyMetadataCache(out) : MIC_RESULT_UNAVAILABLE; }
  int SetLogicalRange(const MIC_METADATA& record) override {
    return dev_ ? dev_->WriteLogicalRange(record) : MIC_RESULT_UNAVAILABLE;
  }
  int ObjectiveCount() override { return dev_ ? dev_->GetObjectiveCount() : 0; }
  int CopyObjectives(uint8_t* out, int most) override { return dev_ ? dev_->CopyObjectives(out, most) : 0; }
  int OpticsListPath(int kind, std::string* path) override { return base_.GetOpticalFilePath(kind, path); }
  int SoftwareTrigger(int32_t packed) override {
    return dev_ ? dev_->RaiseSoftwareTrigger(packed) : MIC_RESULT_UNAVAILABLE;
  }
  int SetRecipeStatus(int value) override {
    // The engine can be missing even with a device, so each recipe call looks it up afresh and
    // answers MIC_RESULT_UNAVAILABLE without it.
    CMicSoftRecipe* r = dev_ ? dev_->SoftRecipe() : nullptr;
    if (!r) return MIC_RESULT_UNAVAILABLE;
    r->SetRecipeStatus(value);
    return 0;
  }
  int GetRecipeStatus(int32_t* value) override {
    CMicSoftRecipe* r = dev_ ? dev_->SoftRecipe() : nullptr;
    if (!r) return MIC_RESULT_UNAVAILABLE;
    *value = r->RecipeStatus();
    return 0;
  }
  int SetRecipeDelays(int64_t mask, uint64_t delayMs) override {
    CMicSoftRecipe* r = dev_ ? dev_->SoftRecipe() : nullptr;
    if (!r) return MIC_RESULT_UNAVAILABLE;
    r->SetTriggerDelays(mask, delayMs);
    return 0;
  }
  int GetRecipeDelays(uint32_t* delays) override {
    CMicSoftRecipe* r = dev_ ? dev_->SoftRecipe() : nullptr;
    if (!r) return MIC_RESULT_UNAVAILABLE;
    r->TriggerDelays(delays);
    return 0;
  }
  void RecipeIoEdge() override {
    // There is no result to return here, so a missing recipe engine simply means that nothing is
    // told.
    if (CMicSoftRecipe* r = dev_ ? dev_->SoftRecipe() : nullptr) r->OnIoEdge();
  }
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // LED illuminator and assay mode.
  int BrisaEventsEnable() override { return dev_ ? dev_->BrisaEventsEnable() : 1; }
  void SetBrisaEventsEnable(int value) override {
    if (dev_) dev_->SetBrisaEventsEnable(value);
  }
  int32_t AssayZLimitOfObjectives() override { return dev_ ? dev_->ApplyAssayModeZLimit() : 1000000; }
  uint64_t AccessoryMaskOfBody() override { return dev_ ? dev_->GetAccessoryMask() : 0; }
  int ReadZPosition(int32_t* z) override { return dev_ ? dev_->ReadZPosition(z) : MIC_RESULT_UNAVAILABLE; }
  int MoveZ(int32_t z) override { return dev_ ? dev_->MoveZ(z) : MIC_RESULT_UNAVAILABLE; }
  int ServerSetAssayMode(int mode, int32_t limit) override {
    return base_.device() ? base_.device()->SetAssayMode(mode, limit) : MIC_RESULT_UNAVAILABLE;
  }
  void SetAssayModeState(int mode, int32_t limit) override {
    if (dev_) dev_->SetAssayModeState(mode, limit);
  }

 private:
  static std::string VersionText() { return KA7_VERSION_TEXT; }

  CMicDeviceBase& base_;
  CMicDeviceIf* dev_ = nullptr;
};

// The simulator link as the state patch sees it.
class SimulatorLink : public SimulatorStateIo {
 public:
  explicit SimulatorLink(CMicDeviceBase& base) : base_(base) {}
  bool HasLink() override { return base_.device() != nullptr; }
  int SendText(const char* text) override { return base_.SetCommand(text); }
  void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::string StatePath() override { return SimulatorStateFilePath(); }

 private:
  CMicDeviceBase& base_;
};

// The host's int32 input of `count` values, or null when it cannot be read.
const int32_t* IntsOf(const DedicatedCommandParam* in, int count) {
  // All or nothing: a record that is readable only in part gives null, and so does a command that
  // takes no values. ReadableInts below is for families that accept fewer values.
  if (!in || count <= 0) return nullptr;
  const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(in->param));
  return IsReadablePtr(p, static_cast<size_t>(count) * sizeof(int32_t)) ? static_cast<const int32_t*>(p) : nullptr;
}

// As many int32 values of the host's record as can be read, up to `most`.
FamilyInput ReadableInts(const DedicatedCommandParam* in, int most) {
  FamilyInput r;
  if (!in || most <= 0) return r;
  const auto* p = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(in->param));
  // Tries the longest record first and shrinks by one value. With `most` at 4 and 8 readable
  // bytes, 4 and 3 fail and the count becomes 2.
  for (int n = most; n > 0; --n)
    if (IsReadablePtr(p, static_cast<size_t>(n) * sizeof(int32_t))) {
      r.ints = p;
      r.count = n;
      break;
    }
  return r;
}

// The host's UTF-16 text, up to its terminator or `most` units, as far as it can be read.
FamilyInput ReadableText(const DedicatedCommandParam* in, int most) {
  FamilyInput r;
  if (!in) return r;
  const auto* p = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(in->param));
  // Tested unit by unit, so a short text that ends just before unreadable memory is still
  // accepted. hasText is set before the terminator is looked at, which keeps an empty text apart
  // from a missing one.
  for (int i = 0; i < most && IsReadablePtr(p + i, sizeof(char16_t)); ++i) {
    r.hasText = true;
    if (p[i] == 0) break;
    r.text += p[i];
  }
  return r;
}

// The largest count of `unit`-byte values up to `most` that the host's output can take.
int WritableCount(void* out, int most, size_t unit) {
  // Returns 0 when not even one unit fits, which callers take as no output.
  for (int n = most; n > 0; --n)
    if (IsWritablePtr(out, static_cast<size_t>(n) * unit)) return n;
  return 0;
}

int32_t* OutIntsOf(void* out, int count) {
  if (count <= 0) return nullptr;
  return IsWritablePtr(out, static_cast<size_t>(count) * sizeof(int32_t)) ? static_cast<int32_t*>(out) : nullptr;
}

// What the TIRF family asks of the device object.
class TirfDeviceView : public ITirfDevice {
 public:
  // The view uses the pointer without a test, so it must be a live device for as long as the view
  // exists.
  explicit TirfDeviceView(CMicDeviceIf* device) : device_(device) {}
  uint64_t AccessoryMask() override { return device_->GetAccessoryMask(); }
  bool IsClosing() override { return device_->IsClosed() != 0; }
  double ObjectiveMagnification(const std::u16string& code) override {
    return device_->ObjectiveMagnification(code.c_str());
  }
  void FillTirfSpeeds(int32_t speeds[6]) override { device_->FillTirfSpeeds(speeds); }
  std::u16string DateText() override {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills the local structure instead of storage shared between threads.
    localtime_r(&now, &t);
    // The structure counts years from 1900 and months from 0, hence the two corrections.
    return TirfDateText(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
  }

 private:
  CMicDeviceIf* device_;
};

// As many bytes of the host's record as can be read (or of its output as can be
// written), up to `most`: the families check that what they need is there.
size_t ReadableBytes(const void* p, size_t most) {
  // Shrinks by two bytes above 8 and by one below, which halves the probes on long records. The
  // answer can be one byte short: with `most` at 12 and 11 readable bytes, 12 fails and 10 is
  // returned. A full record is found at the first probe.
  for (size_t n = most; n > 0; n = n > 8 ? n - 2 : n - 1)
    if (IsReadablePtr(p, n)) return n;
  return 0;
}

size_t WritableBytes(void* p, size_t most) {
  for (size_t n = most; n > 0; n = n > 8 ? n - 2 : n - 1)
    if (IsWritablePtr(p, n)) return n;
  return 0;
}

// The host's call as the unit families see it; `text` receives a wide-text input.
HostIo MakeHostIo(const DedicatedCommandParam* in, void* out, size_t inMost, size_t outMost, bool takesText,
                  std::u16string* text) {
  // A command takes either text or bytes, so for a text command the byte fields are not filled.
  // io.text points at the caller's string, which must therefore outlive the returned HostIo.
  HostIo io;
  const void* p = in ? reinterpret_cast<const void*>(static_cast<uintptr_t>(in->param)) : nullptr;
  if (takesText) {
    const FamilyInput t = ReadableText(in, 512);
    if (t.hasText) {
      *text = t.text;
      io.text = text;
    }
  } else if (p && inMost > 0) {
    io.inBytes = ReadableBytes(p, inMost);
    // The pointer is set only when at least one byte can be read; how many are needed is left to
    // the family.
    if (io.inBytes > 0) io.in = static_cast<const uint8_t*>(p);
  }
  if (out && outMost > 0) {
    io.outBytes = WritableBytes(out, outMost);
    if (io.outBytes > 0) io.out = static_cast<uint8_t*>(out);
  }
  return io;
}

}  // namespace

// tirf_ is built from the objects that tirfBody_ and tirfDevice_ own. Members are initialised in
// the order the class declares them, not in the order of this list, so base_ and those two must be
// declared ahead of tirf_.
CMicDedicatedCmd::CMicDedicatedCmd(CMicDeviceIf* device)
    : device_(device),
      tirfBody_(std::make_unique<BodyTextLayer>(base_, device)),
      tirfDevice_(std::make_unique<TirfDeviceView>(device)),
      tirf_(std::make_unique<TirfCommandFamily>(*tirfBody_, *tirfDevice_, DefaultTirfFolders())) {}

// The TIRF family goes first, while the body and device views it was given still exist, whatever
// the order of the members.
CMicDedicatedCmd::~CMicDedicatedCmd() { tirf_.reset(); }

int CMicDedicatedCmd::InParamMissing(const char* handler, int result) {
  log::Logger().Printf(-1, "%s: InParam is null, Ret = %d", handler, result);
  return result;
}

int CMicDedicatedCmd::OutParamMissing(const char* handler, int result) {
  log::Logger().Printf(-1, "%s: OutParam is null, Ret = %d", handler, result);
  return result;
}

int CMicDedicatedCmd::RangeError(const char* handler, int value, int low, int high) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", handler, value, low, high);
  return LX_ERR_INVALIDARG;
}

int CMicDedicatedCmd::NotSupported(int id) {
  // The families of this id are not part of this build: say so, never fake a success.
  log::Logger().Printf(-1, "%s: Not supported in this version.(%d)", kDedicatedDispatcher, id);
  lastNotSupportedId_ = id;
  // Only ids that no branch of Dispatch or the system handler took are counted here, and the last
  // of them is kept.
  ++notSupportedCount_;
  return MIC_RESULT_NOT_FOUND;
}

int CMicDedicatedCmd::MIC_DedicatedCommand(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag) {
  // The name is made for the trace only (most calls go by with the trace off),
  // on the stack: 255 UTF-16 units take at most 765 bytes.
  char name[3 * 256];
  // Makes the name a valid empty text for the trace when there is no parameter block or its level
  // is off.
  name[0] = 0;
  if (in && log::Logger().Writes(8)) log::NarrowInto(name, sizeof name, in->command);
  log::TraceScope scope(kDedicatedDispatcher, ": Cmd='%s'", name);
  scope.Print(": CmdIndex=%d", id);
  // Checked before the device is touched, so a bad id loads no tables and has no other effect.
  if (id < 0 || id >= kDedicatedCommandCount) {
    scope.Print(": Index error.(%d)", MIC_RESULT_NOT_FOUND);
    return MIC_RESULT_NOT_FOUND;
  }
  // The stage calibration tables belong to the kind of body open now (real or simulated).
  if (COrvelDevice* d = device_->GetDevice()) calibration_.EnsureLoaded(d->deviceNumber == 0);
  // Both a device object and an available body are needed. A body that went away is reported here,
  // so the families are not entered without one.
  if (!SkipsAvailability(id) && !(device_->GetDevice() && device_->IsBodyAvailable())) {
    scope.Print(": IsAvailable[FALSE]");
    return MIC_RESULT_UNAVAILABLE;
  }
  return Dispatch(id, in, out, simulatorFlag);
}

// Tries the families in turn, and the first predicate that accepts the id wins, so a family whose
// range overlapped an earlier one would be hidden. Each branch builds its adapters for this call
// alone. Most results pass through MapDeviceError; the exceptions return codes that the host must
// see as they are.
int CMicDedicatedCmd::Dispatch(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag) {
  auto& L = log::Logger();
  if (id >= kCmdSetStatusCallback && id <= kCmdGetGeneralCallbackSp)
    return MapDeviceError(MIC_DedicatedCommand_BinaryData(id, in, out));
  if (IsKnobCommand(id)) {
    BodyTextLayer body(base_);
    const int inCount = KnobInputCount(id);
    return MapDeviceError(RunKnobCommand(body, id, IntsOf(in, inCount), inCount, OutIntsOf(out, KnobOutputCount(id))));
  }
  if (IsModePresetCommand(id)) {
    BodyTextLayer body(base_);
    // These two take a name as text instead of integers; 254 also returns text.
    const bool named = id == 253 || id == 254;
    const FamilyInput input = named ? ReadableText(in, 32) : ReadableInts(in, ModePresetMaxInput(id));
    // The family is told how much room there is instead of being refused: it gets the output
    // pointer with the number of integers, and for 254 also of text units, that can be written.
    const int outInts = WritableCount(out, ModePresetMaxOutput(id), sizeof(int32_t));
    const int outUnits = id == 254 ? WritableCount(out, 512, sizeof(char16_t)) : 0;
    return MapDeviceError(RunModePresetCommand(body, id, input, outInts > 0 || outUnits > 0 ? out : nullptr, outInts, outUnits));
  }
  if (IsLanCommand(id)) {
    BodyTextLayer body(base_);
    if (id == 143) {
      const FamilyInput text = ReadableText(in, kLanBoardNoUnits);
      return MapDeviceError(RunLanCommand(body, id, nullptr, 0, text.hasText ? &text.text : nullptr, nullptr));
    }
    const int inCount = LanInputCount(id);
    const FamilyInput ints = ReadableInts(in, inCount);
    // The board number is always written as a full 32-byte field, so all of it must be writable.
    void* output = id == 135 ? (IsWritablePtr(out, kLanBoardNoUnits * sizeof(char16_t)) ? out : nullptr)
                             : OutIntsOf(out, LanOutputCount(id));
    // Integers are passed on only when the record is complete. The count of what could be read
    // goes along, and the family reports a short one as missing.
    return MapDeviceError(RunLanCommand(body, id, ints.count >= inCount ? ints.ints : nullptr, ints.count, nullptr, output));
  }
  if (IsObservationCommand(id)) {
    BodyTextLayer body(base_);
    const int outCount = ObservationOutputCount(id);
    return MapDeviceError(RunObservationCommand(body, id, ReadableInts(in, ObservationInputCount(id)),
                                                OutIntsOf(out, outCount), outCount));
  }
  if (IsFocusHoldingCommand(id)) {
    BodyTextLayer text(base_, device_);
    DeviceMotionBody body(text, base_, *device_);
    const int inCount = FocusHoldingInputCount(id);
    // Id 80 fills one whole AfZPrintRecord, 48004 bytes, so a smaller buffer is treated as
    // missing.
    void* output = id == 80 ? (IsWritablePtr(out, sizeof(AfZPrintRecord)) ? out : nullptr)
                            : OutIntsOf(out, FocusHoldingOutputCount(id));
    const int r = RunFocusHoldingCommand(body, focus_, id, IntsOf(in, inCount), output);
    // The trace is asked for only once the body has accepted the z-print run.
    if (id == kCmdRunAfZPrint && r == 0) SetZTraceRequested(true);
    return MapDeviceError(r);
  }
  if (IsStageSettingCommand(id)) {
    BodyTextLayer text(base_, device_);
    DeviceMotionBody body(text, base_, *device_);
    return MapDeviceError(RunStageSettingCommand(body, id, IntsOf(in, StageSettingInputCount(id)),
                                                 OutIntsOf(out, StageSettingOutputCount(id))));
  }
  if (IsRelativeMoveCommand(id)) {
    BodyTextLayer text(base_, device_);
    DeviceMotionBody body(text, base_, *device_);
    const int inCount = RelativeMoveInputCount(id);
    const int32_t* host = IntsOf(in, inCount);
    // The family works on a copy; a vector run's zeroed speeds go back to a writable host record.
    int32_t input[4] = {};
    // The copy holds four values, so no relative move may declare more inputs than that.
    for (int i = 0; host && i < inCount; ++i) input[i] = host[i];
    const int r = RunRelativeMoveCommand(body, calibration_, zEscapeState_, id, host ? input : nullptr, true,
                                         OutIntsOf(out, RelativeMoveOutputCount(id)));
    // Only the two speeds at index 1 and 3 go back, whatever the result of the run. A host record
    // that can be read but not written is left alone, and the move still counts.
    if (id == 98 && host && IsWritablePtr(const_cast<int32_t*>(host), 4 * sizeof(int32_t))) {
      int32_t* back = const_cast<int32_t*>(host);
      back[1] = input[1];
      back[3] = input[3];
    }
    return MapDeviceError(r);
  }
  if (IsTirfCommand(id)) {
    void* input = nullptr;
    if (const size_t size = TirfInputSize(id); size > 0 && in) {
      void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(in->param));
      // Some TIRF commands write their results into the input record. For those it must be
      // writable as well, otherwise it is treated as missing.
      if (IsReadablePtr(p, size) && (!TirfWritesInput(id) || IsWritablePtr(p, size))) input = p;
    }
    // One unit more than the limit is read, so a folder of exactly the greatest length still
    // reaches its terminator, while a longer one arrives with more units than allowed and can be
    // told apart.
    const FamilyInput folder = id == 315 ? ReadableText(in, kTirfFolderMostUnits + 1) : FamilyInput{};
    const size_t outSize = TirfOutputSize(id);
    void* output = outSize > 0 && IsWritablePtr(out, outSize) ? out : nullptr;
    return MapDeviceError(tirf_->Run(id, input, folder.hasText ? &folder.text : nullptr, output));
  }
  // LED illuminator.
  if (IsBrisaCommand(id)) {
    BodyTextLayer body(base_, device_);
    // The same host integer is offered twice: as an input that need only be readable, and as a
    // place to write back, which is null unless it is writable.
    auto* p = in ? reinterpret_cast<int32_t*>(static_cast<uintptr_t>(in->param)) : nullptr;
    return MapDeviceError(
        RunBrisaCommand(body, id, IntsOf(in, 1), IsWritablePtr(p, sizeof(int32_t)) ? p : nullptr, OutIntsOf(out, 1)));
  }
  // Assay mode.
  if (id == kCmdSetAssayModeId) {
    BodyTextLayer body(base_, device_);
    return MapDeviceError(RunAssayModeCommand(body, id, IntsOf(in, 1)));
  }
  if (IsBodyBusyCommand(id)) {
    BodyTextLayer body(base_);
    return MapDeviceError(RunBodyBusyCommand(body, id, IntsOf(in, 1), OutIntsOf(out, 1)));
  }
  // Immersion dispenser sequences: they run on this thread under the dispenser lock.
  if (ImmersionDispenser::Handles(id)) {
    DeviceProcedureBody body(*device_, base_);
    const int r = wid_.Run(body, id, IntsOf(in, ImmersionDispenser::InputCount(id)));
    // This code belongs to the dispenser and is no device error, so it must reach the host
    // unmapped.
    return r == kWidResultMissingOrRunning ? r : MapDeviceError(r);
  }
  // Focus-holding offset search; the stop level is the int the parameter points to.
  if (id == kCmdRunZlkSearchOffset) {
    const int32_t* level = IntsOf(in, 1);
    if (!level) return InParamMissing(kDedicatedDispatcher, LX_ERR_POINTER);
    DeviceProcedureBody body(*device_, base_);
    // The search's own result goes to the host unmapped.
    return RunZlkSearchOffset(body, TheZlkSearchTables(), *level);
  }
  // System, initialisation, I/O and unit families.
  if (IsSystemCommand(id) || IsInitUnitCommand(id) || IsDataSetPrepareCommand(id) || IsIoCommand(id) ||
      IsTtlCommand(id) || IsUnitSettingsCommand(id)) {
    BodyTextLayer body(base_, device_);
    // Declared outside the branches because the HostIo built for a system command may point at it
    // until the command has run.
    std::u16string text;
    if (IsSystemCommand(id)) {
      const HostIo io = MakeHostIo(in, out, SystemInputBytes(id), SystemOutputBytes(id), SystemTakesText(id), &text);
      return MapDeviceError(RunSystemCommand(body, unitState_, id, io, simulatorFlag));
    }
    if (IsInitUnitCommand(id) || IsDataSetPrepareCommand(id)) {
      const HostIo io = MakeHostIo(in, out, InitUnitInputBytes(id), InitUnitOutputBytes(id), false, &text);
      return MapDeviceError(IsInitUnitCommand(id) ? RunInitUnitCommand(body, id, io)
                                                  : RunDataSetPrepareCommand(body, id, io));
    }
    if (IsIoCommand(id) || IsTtlCommand(id)) {
      // The Z TTL commands carry a second value from firmware 1.86 on.
      const size_t extra = (id == 116 || id == 117) ? 4 : 0;
      // IoTtlInputBytes and IoTtlOutputBytes promise 4 bytes for ids 117 and 116, and MakeHostIo
      // measures no further than it is told. Without the extra 4, the check for 8 bytes in
      // RunTtlCommand could not succeed on newer firmware, even for a host that supplies both
      // values.
      const HostIo io = MakeHostIo(in, out, IoTtlInputBytes(id) + (id == 117 ? extra : 0),
                                   IoTtlOutputBytes(id) + (id == 116 ? extra : 0), false, &text);
      return MapDeviceError(IsIoCommand(id) ? RunIoCommand(body, id, io) : RunTtlCommand(body, unitState_, id, io));
    }
    const HostIo io = MakeHostIo(in, out, UnitSettingsInputBytes(id), UnitSettingsOutputBytes(id), false, &text);
    return MapDeviceError(RunUnitSettingsCommand(body, id, io));
  }
  switch (id) {
    case kCmdGetIsSimulation: case kCmdGetSystemType:
      return MapDeviceError(MIC_DedicatedCommand_System(id, in, out, simulatorFlag));
    case kCmdSetZSoftLimitEnable:
      // Answered directly, without NotSupported, so it is neither logged nor counted as
      // unsupported.
      return MIC_RESULT_NOT_FOUND;
    case kCmdGetLogMaxCount: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kDedicatedDispatcher, LX_ERR_POINTER);
      const int32_t v = platform::GetProfileInt(SdkSettings::File(), "LOG", "Log_MaxCount", 100);
      // Copied bytewise because the host's buffer need not be aligned for an int32.
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSetLogMaxCount: {
      const auto* v = InputOf<int32_t>(in);
      if (!v) return InParamMissing(kDedicatedDispatcher, LX_ERR_POINTER);
      platform::MakeDirs(GetSharedDataFolderA());
      if (!platform::WriteProfileInt(SdkSettings::File(), "LOG", "Log_MaxCount", *v))
        L.Printf(-1, "%s: cannot write %s", kDedicatedDispatcher, SdkSettings::File().c_str());
      return 0;
    }
    case kCmdSetupSimulatorConfig:
      // A missing input leaves the earlier mask in force. The mask is used later, when
      // UpdateSimulatorConfig runs.
      if (const auto* m = InputOf<uint64_t>(in)) simulatorConfigMask_ = *m;
      return 0;
    case kCmdGetDatasetVerify: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kDedicatedDispatcher, LX_ERR_POINTER);
      const int32_t v = device_->DatasetVerify();
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSetDatasetVerify: {
      const auto* v = InputOf<int32_t>(in);
      if (!v) return InParamMissing(kDedicatedDispatcher, LX_ERR_POINTER);
      device_->SetDatasetVerify(*v);
      return 0;
    }
    default:
      return NotSupported(id);
  }
}

int CMicDedicatedCmd::MIC_DedicatedCommand_System(int id, const DedicatedCommandParam* in, void* out,
                                                  int simulatorFlag) {
  switch (id) {
    case kCmdGetIsSimulation: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kSystem, LX_ERR_POINTER);
      // The flag comes from the caller of MIC_DedicatedCommand; the device is not asked.
      const int32_t v = simulatorFlag;
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdGetSystemType: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kSystem, LX_ERR_POINTER);
      const int32_t v = device_->SystemType();
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    default:
      return NotSupported(id);
  }
}

int CMicDedicatedCmd::MIC_DedicatedCommand_BinaryData(int id, const DedicatedCommandParam* in, void* out) {
  auto& L = log::Logger();
  void* param = in ? reinterpret_cast<void*>(static_cast<uintptr_t>(in->param)) : nullptr;
  switch (id) {
    case kCmdSetStatusCallback: {
      // BinaryData_CallBack holds this lock while the host's function runs, so a change from
      // another thread waits until that call has returned. The lock is recursive, so the host may
      // also change the callback from inside it.
      std::lock_guard<std::recursive_mutex> lock(statusLock_);
      // Null removes the callback and succeeds. An address that cannot be called removes it too,
      // but is reported, so the previous callback is gone in either case.
      if (param && !IsCallablePtr(param)) {
        statusCallback_ = nullptr;
        return MIC_RESULT_UNAVAILABLE;
      }
      statusCallback_ = reinterpret_cast<MIC_StatusCallback>(param);
      return 0;
    }
    case kCmdGetStatusCallback: {
      std::lock_guard<std::recursive_mutex> lock(statusLock_);
      if (!IsWritablePtr(out, sizeof(uint64_t))) return MIC_RESULT_UNAVAILABLE;
      // Handed out as a 64-bit integer, the same form in which the parameter block carries
      // pointers.
      const uint64_t v = reinterpret_cast<uintptr_t>(statusCallback_);
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSendBinary: {
      // The output is checked before anything is sent, so a call that could not return its packet
      // has no effect on the body.
      if (!IsWritablePtr(out, kStatusPageSize)) return MIC_RESULT_MISSING_PARAM;
      uint8_t packet[kStatusPageSize] = {};
      // No packet to send is the host's error, not a success with nothing sent.
      int r = MIC_RESULT_MISSING_PARAM;
      if (!CopyFromHostPtr(packet, param, sizeof packet)) {
        std::memset(packet, 0, sizeof packet);  // a copy that failed part-way sends nothing back
      } else {
        r = 0;
        if (COrvelDevice* d = device_->GetDevice()) {
          r = MapDeviceError(d->SendBinary("  _BinaryToMic", packet));
        } else {
          L.Printf(-1, "CMicDeviceBase::SendDeviceData: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
          r = MIC_RESULT_UNAVAILABLE;
        }
      }
      // The host gets back the packet as it stands after the send, also on failure; without a
      // readable input packet it gets zeros.
      std::memcpy(out, packet, sizeof packet);
      return r;
    }
    case kCmdReceiveBinary: {
      if (!IsWritablePtr(out, kStatusPageSize)) return MIC_RESULT_MISSING_PARAM;
      uint8_t packet[kStatusPageSize];
      // No packet names the answer to fetch.
      if (!CopyFromHostPtr(packet, param, sizeof packet)) return MIC_RESULT_MISSING_PARAM;
      COrvelDevice* d = device_->GetDevice();
      if (!d) {
        L.Printf(-1, "CMicDeviceBase::ReadDeviceData: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
        return MIC_RESULT_UNAVAILABLE;
      }
      uint8_t answer[kStatusPageSize];
      const int r = MapDeviceError(d->ReceiveBinary("_BinaryFromMic", packet, answer));
      // The answer goes through a local buffer, so a failed fetch leaves the host's output
      // unchanged.
      if (r == 0) std::memcpy(out, answer, sizeof answer);
      return r;
    }
    case kCmdGetBinaryCounter: {
      if (!IsWritablePtr(out, kCountersSize)) return MIC_RESULT_MISSING_PARAM;
      uint8_t area[kDeviceAreaSize] = {};
      // Without a device the area stays zeroed, and the host reads counters of 0 with a successful
      // result.
      if (COrvelDevice* d = device_->GetDevice()) d->ReadDeviceArea(area);
      std::memcpy(out, area + kAreaCounters, kCountersSize);
      return 0;
    }
    case kCmdSetGeneralCallbackSp: {
      std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
      // Unlike the status callback, there is no separate branch for null here: whatever
      // IsCallablePtr refuses clears the callback and reports MIC_RESULT_UNAVAILABLE.
      // ClearGeneralCallbackSp removes it without a result.
      if (!IsCallablePtr(param)) {
        generalSp_ = nullptr;
        return MIC_RESULT_UNAVAILABLE;
      }
      generalSp_ = reinterpret_cast<MIC_GeneralCallback>(param);
      return 0;
    }
    case kCmdGetGeneralCallbackSp: {
      std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
      if (!IsWritablePtr(out, sizeof(uint64_t))) return MIC_RESULT_UNAVAILABLE;
      const uint64_t v = reinterpret_cast<uintptr_t>(generalSp_);
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    default:
      return 0;
  }
}

// Delivers one status page to the host's callback, if one is set and a device exists. A null
// packet is delivered as a page of zeros, so the callback always has a full page to read.
void CMicDedicatedCmd::BinaryData_CallBack(const uint8_t* packet) {
  if (!device_->GetDevice()) return;
  std::lock_guard<std::recursive_mutex> lock(statusLock_);
  if (!statusCallback_) return;
  // Tested again at each event, because the library that held the function can be unloaded after
  // it was registered.
  if (!IsCallablePtr(reinterpret_cast<const void*>(statusCallback_))) {
    statusCallback_ = nullptr;  // its code went away
    return;
  }
  log::TraceScope scope("CMicDedicatedCmd::BinaryData_CallBack", ": Addr=%llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(statusCallback_)));
  static const uint8_t kZero[kStatusPageSize] = {};
  // The host gets its own copy: the cache it came from is refreshed by the next event.
  uint8_t copy[kStatusPageSize];
  std::memcpy(copy, packet ? packet : kZero, sizeof copy);
  // Called with statusLock_ held, so a slow callback delays the next event and any other thread
  // that sets or reads the callback. The copy lives on this stack, and the host must not keep its
  // address after returning.
  statusCallback_(copy);
}

// Works like the status callback under its own lock, except that the record is passed on as it is:
// the host sees the caller's memory, not a copy.
void CMicDedicatedCmd::FireGeneralCallbackSp(uint32_t eventCode, uint64_t* record) {
  std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
  if (!generalSp_) return;
  if (!IsCallablePtr(reinterpret_cast<const void*>(generalSp_))) {
    generalSp_ = nullptr;
    return;
  }
  log::TraceScope scope(" -->GeneralCallback_Sp");
  generalSp_(eventCode, record);
}

// Waits for a general callback running on another thread, so once this returns, the old function
// is no longer being called from here.
void CMicDedicatedCmd::ClearGeneralCallbackSp() {
  std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
  generalSp_ = nullptr;
}

int CMicDedicatedCmd::UpdateSimulatorConfig(const MIC_DATA* record, int simulatorFlag) {
  SimulatorLink link(base_);
  // The qualified name is needed: unqualified, it would find this member function and not the free
  // one. The mask is the one last stored by kCmdSetupSimulatorConfig.
  return ka7::driver::UpdateSimulatorConfig(link, record, simulatorFlag, simulatorConfigMask_);
}

void CMicDedicatedCmd::OnDeviceOpened() {
  // Search tables are shared beyond this object, so values from an earlier connection are reset
  // before commands arrive.
  TheZlkSearchTables().Reset(0);
  BodyTextLayer body(base_, device_);
  SystemFamilyOpened(body, unitState_);
  // A Ka7-A body has no TIRF units: its open loads no TIRF table.
  if (COrvelDevice* d = device_->GetDevice(); d && d->controllerType != 13)
    tirf_->LoadTables(device_->GetAccessoryMask());
}

// Winds down whatever may still be running on the body, and needs the connection for it, so it
// must be called before the device is released. The stage stops first, then the TIRF family, the
// dispenser and a running z-print; the system family comes last.
void CMicDedicatedCmd::OnDeviceClosing() {
  {
    // No vector run of the stage outlives the connection; a move or calibration on
    // another host thread sees the abort at its next check.
    BodyTextLayer text(base_, device_);
    DeviceMotionBody body(text, base_, *device_);
    calibration_.Abort(body);
  }
  tirf_->OnClosing();
  {
    DeviceProcedureBody body(*device_, base_);
    wid_.OnDeviceClosing(body);
  }
  // Exchanging the flag takes it and clears it in one step, so a second close does not stop the
  // run again. 3608 follows only when the body accepted 360C.
  if (focus_.zprintRunning.exchange(0) != 0) {
    if (base_.SetCommand("360C") == 0) base_.SetCommand("3608");
  }
  BodyTextLayer body(base_, device_);
  SystemFamilyClosing(body, unitState_);
}

}  // namespace ka7::driver
