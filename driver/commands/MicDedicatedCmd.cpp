#include "MicDedicatedCmd.h"

#include "AssayModeCommands.h"
#include "BodyBusyCommands.h"
#include "BrisaCommands.h"
#include "SimulatorStatePatch.h"
#include "CommandTextLayer.h"
#include "DedicatedCommandTable.h"
#include "DevicePacket.h"
#include "Folders.h"
#include "FocusHoldingCommands.h"
#include "HostPointer.h"
#include "KnobCommands.h"
#include "LanCommands.h"
#include "ModePresetCommands.h"
#include "MotionBody.h"
#include "RelativeMoveCommands.h"
#include "StageSettingCommands.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "OrvelDevice.h"
#include "Profile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace ka7::driver {
namespace {

constexpr const char* kDispatcher = "CMicDedicatedCmd::MIC_DedicatedCommand";
constexpr const char* kSystem = "CMicDedicatedCmd::MIC_DedicatedCommand_System";

// Ids that work without an available body.
bool SkipsAvailability(int id) {
  switch (id) {
    case kCmdSetStatusCallback: case kCmdGetStatusCallback: case kCmdSetGeneralCallbackSp:
    case kCmdGetGeneralCallbackSp: case kCmdGetLogMaxCount: case kCmdSetLogMaxCount: case kCmdSetupSimulatorConfig:
      return true;
    default:
      return false;
  }
}

template <typename T>
T* InputOf(const DedicatedCommandParam* in) {
  if (!in) return nullptr;
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(in->param));
  return IsReadablePtr(p, sizeof(T)) ? static_cast<T*>(p) : nullptr;
}

// The open body as the command families see it.
class BodyTextLayer : public ICommandTextLayer {
 public:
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
    const std::u16string wide = Widen(text);
    return base_.GetCommand(wide.c_str(), answer);
  }
  int ControllerType() override { return base_.device() ? base_.device()->controllerType.load() : 0; }
  bool HasDevice() override { return base_.device() != nullptr; }
  int SetBusy(int value) override { return base_.device() ? base_.device()->SetKa7Busy(value) : -9; }
  int ReadBusy(int32_t* value) override {
    int v = 0;
    const int r = base_.device() ? base_.device()->ReadBusyFlag(&v) : -9;
    *value = v;
    return r;
  }
  bool BusyOwnedByOther() override {
    COrvelDevice* d = base_.device();
    if (!d) return false;
    uint8_t busy[kBusyRecordSize];
    d->GetBusyInfo(busy);
    int32_t flag = 0, owner = 0;
    std::memcpy(&flag, busy, 4);
    std::memcpy(&owner, busy + 4, 4);
    return flag != 0 && owner >= 0 && owner != d->clientRow;
  }
  int SaveBodyData() override { return base_.device() ? base_.device()->SaveMetaDatas() : -9; }

  // LED illuminator and assay mode.
  int BrisaEventsEnable() override { return dev_ ? dev_->BrisaEventsEnable() : 1; }
  void SetBrisaEventsEnable(int value) override {
    if (dev_) dev_->SetBrisaEventsEnable(value);
  }
  int32_t AssayZLimitOfObjectives() override { return dev_ ? dev_->ApplyAssayModeZLimit() : 1000000; }
  uint64_t AccessoryMaskOfBody() override { return dev_ ? dev_->GetAccessoryMask() : 0; }
  int ReadZPosition(int32_t* z) override { return dev_ ? dev_->ReadZPosition(z) : -9; }
  int MoveZ(int32_t z) override { return dev_ ? dev_->MoveZ(z) : -9; }
  int ServerSetAssayMode(int mode, int32_t limit) override {
    return base_.device() ? base_.device()->SetAssayMode(mode, limit) : -9;
  }
  void SetAssayModeState(int mode, int32_t limit) override {
    if (dev_) dev_->SetAssayModeState(mode, limit);
  }

 private:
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
  if (!in || count <= 0) return nullptr;
  const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(in->param));
  return IsReadablePtr(p, static_cast<size_t>(count) * sizeof(int32_t)) ? static_cast<const int32_t*>(p) : nullptr;
}

// As many int32 values of the host's record as can be read, up to `most`.
FamilyInput ReadableInts(const DedicatedCommandParam* in, int most) {
  FamilyInput r;
  if (!in || most <= 0) return r;
  const auto* p = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(in->param));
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
  for (int i = 0; i < most && IsReadablePtr(p + i, sizeof(char16_t)); ++i) {
    r.hasText = true;
    if (p[i] == 0) break;
    r.text += p[i];
  }
  return r;
}

// The largest count of `unit`-byte values up to `most` that the host's output can take.
int WritableCount(void* out, int most, size_t unit) {
  for (int n = most; n > 0; --n)
    if (IsWritablePtr(out, static_cast<size_t>(n) * unit)) return n;
  return 0;
}

int32_t* OutIntsOf(void* out, int count) {
  if (count <= 0) return nullptr;
  return IsWritablePtr(out, static_cast<size_t>(count) * sizeof(int32_t)) ? static_cast<int32_t*>(out) : nullptr;
}

std::string VersionText() {
  char text[32];
  std::snprintf(text, sizeof text, "%s", KA7_VERSION_TEXT);
  return text;
}

}  // namespace

CMicDedicatedCmd::CMicDedicatedCmd(CMicDeviceIf* device) : device_(device) {}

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
  log::Logger().Printf(-1, "%s: Not supported in this version.(%d)", kDispatcher, id);
  return -5;
}

int CMicDedicatedCmd::MIC_DedicatedCommand(int id, const DedicatedCommandParam* in, void* out, int simulatorFlag) {
  const std::string name = in ? log::Narrow(in->command) : std::string();
  log::TraceScope scope(kDispatcher, ": Cmd='%s'", name.c_str());
  scope.Print(": CmdIndex=%d", id);
  if (id < 0 || id >= kDedicatedCommandCount) {
    scope.Print(": Index error.(%d)", -5);
    return -5;
  }
  // The stage calibration tables belong to the kind of body open now (real or simulated).
  if (COrvelDevice* d = device_->GetDevice()) calibration_.EnsureLoaded(d->deviceNumber == 0);
  if (!SkipsAvailability(id) && !(device_->GetDevice() && device_->IsBodyAvailable())) {
    scope.Print(": IsAvailable[FALSE]");
    return -9;
  }
  return Dispatch(id, in, out, simulatorFlag);
}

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
    const bool named = id == 253 || id == 254;
    const FamilyInput input = named ? ReadableText(in, 32) : ReadableInts(in, ModePresetMaxInput(id));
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
    void* output = id == 135 ? (IsWritablePtr(out, kLanBoardNoUnits * sizeof(char16_t)) ? out : nullptr)
                             : OutIntsOf(out, LanOutputCount(id));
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
    void* output = id == 80 ? (IsWritablePtr(out, sizeof(AfZPrintRecord)) ? out : nullptr)
                            : OutIntsOf(out, FocusHoldingOutputCount(id));
    const int r = RunFocusHoldingCommand(body, focus_, id, IntsOf(in, inCount), output);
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
    for (int i = 0; host && i < inCount; ++i) input[i] = host[i];
    const int r = RunRelativeMoveCommand(body, calibration_, zEscapeState_, id, host ? input : nullptr, true,
                                         OutIntsOf(out, RelativeMoveOutputCount(id)));
    if (id == 98 && host && IsWritablePtr(const_cast<int32_t*>(host), 4 * sizeof(int32_t))) {
      int32_t* back = const_cast<int32_t*>(host);
      back[1] = input[1];
      back[3] = input[3];
    }
    return MapDeviceError(r);
  }
  // LED illuminator.
  if (IsBrisaCommand(id)) {
    BodyTextLayer body(base_, device_);
    auto* p = in ? reinterpret_cast<int32_t*>(static_cast<uintptr_t>(in->param)) : nullptr;
    return MapDeviceError(
        RunBrisaCommand(body, id, IntsOf(in, 1), IsWritablePtr(p, sizeof(int32_t)) ? p : nullptr, OutIntsOf(out, 1)));
  }
  // Assay mode.
  if (id == kCmdSetAssayModeId) {
    BodyTextLayer body(base_, device_);
    return MapDeviceError(RunAssayModeCommand(body, id, IntsOf(in, 1)));
  }
  // A software trigger: counted, and a prepared record waiting for it looks again.
  if (id == kCmdSetSoftwareTrigger) {
    const int32_t* v = IntsOf(in, 1);
    if (!v) return InParamMissing("CMicDedicatedCmd::MIC_DedicatedCommand_IO", LX_ERR_POINTER);
    return MapDeviceError(device_->RaiseSoftwareTrigger(*v));
  }
  if (IsBodyBusyCommand(id)) {
    BodyTextLayer body(base_);
    return MapDeviceError(RunBodyBusyCommand(body, id, IntsOf(in, 1), OutIntsOf(out, 1)));
  }
  switch (id) {
    case kCmdGetIsSimulation: case kCmdGetSystemType: case kCmdGetVersion:
      return MapDeviceError(MIC_DedicatedCommand_System(id, in, out, simulatorFlag));
    case kCmdSetZSoftLimitEnable:
      return -5;
    case kCmdGetLogMaxCount: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kDispatcher, LX_ERR_POINTER);
      const int32_t v = platform::GetProfileInt(SdkSettings::File(), "LOG", "Log_MaxCount", 100);
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSetLogMaxCount: {
      const auto* v = InputOf<int32_t>(in);
      if (!v) return InParamMissing(kDispatcher, LX_ERR_POINTER);
      platform::MakeDirs(GetSharedDataFolderA());
      if (!platform::WriteProfileInt(SdkSettings::File(), "LOG", "Log_MaxCount", *v))
        L.Printf(-1, "%s: cannot write %s", kDispatcher, SdkSettings::File().c_str());
      return 0;
    }
    case kCmdSetupSimulatorConfig:
      if (const auto* m = InputOf<uint64_t>(in)) simulatorConfigMask_ = *m;
      return 0;
    case kCmdGetDatasetVerify: {
      if (!IsWritablePtr(out, sizeof(int32_t))) return OutParamMissing(kDispatcher, LX_ERR_POINTER);
      const int32_t v = device_->DatasetVerify();
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSetDatasetVerify: {
      const auto* v = InputOf<int32_t>(in);
      if (!v) return InParamMissing(kDispatcher, LX_ERR_POINTER);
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
    case kCmdGetVersion: {
      struct UnitItem {
        uint32_t unit, item;
      };
      const auto* q = InputOf<UnitItem>(in);
      if (!q) return InParamMissing(kSystem, LX_ERR_POINTER);
      if (q->unit > 11) return RangeError(kSystem, static_cast<int>(q->unit), 0, 11);
      constexpr int kUnits = 10;
      if (!IsWritablePtr(out, kUnits * sizeof(char16_t))) return OutParamMissing(kSystem, LX_ERR_POINTER);
      std::u16string text;
      if (q->unit <= 8) {
        char command[32];
        std::snprintf(command, sizeof command, "08%01d0,%d", q->unit == 1 ? 0 : static_cast<int>(q->unit),
                      static_cast<int>(q->item));
        const std::u16string wide = Widen(command);
        const int r = base_.GetCommand(wide.c_str(), &text);
        if (r != 0) return r;
      } else if (q->unit == 10) {
        text = Widen(VersionText());
      } else {
        return NotSupported(id);
      }
      // Up to ten units, zero-padded, as a fixed field.
      char16_t field[kUnits] = {};
      for (size_t i = 0; i < text.size() && i < kUnits; ++i) field[i] = text[i];
      std::memcpy(out, field, sizeof field);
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
      std::lock_guard<std::recursive_mutex> lock(statusLock_);
      if (param && !IsCallablePtr(param)) {
        statusCallback_ = nullptr;
        return -9;
      }
      statusCallback_ = reinterpret_cast<MIC_StatusCallback>(param);
      return 0;
    }
    case kCmdGetStatusCallback: {
      std::lock_guard<std::recursive_mutex> lock(statusLock_);
      if (!IsWritablePtr(out, sizeof(uint64_t))) return -9;
      const uint64_t v = reinterpret_cast<uintptr_t>(statusCallback_);
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    case kCmdSendBinary: {
      if (!IsWritablePtr(out, kStatusPageSize)) return -6;
      uint8_t packet[kStatusPageSize] = {};
      int r = 0;
      if (IsReadablePtr(param, kStatusPageSize)) {
        std::memcpy(packet, param, sizeof packet);
        if (COrvelDevice* d = device_->GetDevice()) {
          r = MapDeviceError(d->SendBinary("  _BinaryToMic", packet));
        } else {
          L.Printf(-1, "CMicDeviceBase::SendDeviceData: Device is null. [Err.%d]", -9);
          r = -9;
        }
      }
      std::memcpy(out, packet, sizeof packet);
      return r;
    }
    case kCmdReceiveBinary: {
      if (!IsWritablePtr(out, kStatusPageSize)) return -6;
      if (!IsReadablePtr(param, kStatusPageSize)) return 0;
      uint8_t packet[kStatusPageSize];
      std::memcpy(packet, param, sizeof packet);
      COrvelDevice* d = device_->GetDevice();
      if (!d) {
        L.Printf(-1, "CMicDeviceBase::ReadDeviceData: Device is null. [Err.%d]", -9);
        return -9;
      }
      uint8_t answer[kStatusPageSize];
      const int r = MapDeviceError(d->ReceiveBinary("_BinaryFromMic", packet, answer));
      if (r == 0) std::memcpy(out, answer, sizeof answer);
      return r;
    }
    case kCmdGetBinaryCounter: {
      if (!IsWritablePtr(out, kCountersSize)) return -6;
      uint8_t area[kDeviceAreaSize] = {};
      if (COrvelDevice* d = device_->GetDevice()) d->ReadDeviceArea(area);
      std::memcpy(out, area + kAreaCounters, kCountersSize);
      return 0;
    }
    case kCmdSetGeneralCallbackSp: {
      std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
      if (!IsCallablePtr(param)) {
        generalSp_ = nullptr;
        return -9;
      }
      generalSp_ = reinterpret_cast<MIC_GeneralCallback>(param);
      return 0;
    }
    case kCmdGetGeneralCallbackSp: {
      std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
      if (!IsWritablePtr(out, sizeof(uint64_t))) return -9;
      const uint64_t v = reinterpret_cast<uintptr_t>(generalSp_);
      std::memcpy(out, &v, sizeof v);
      return 0;
    }
    default:
      return 0;
  }
}

void CMicDedicatedCmd::BinaryData_CallBack(const uint8_t* packet) {
  if (!device_->GetDevice()) return;
  std::lock_guard<std::recursive_mutex> lock(statusLock_);
  if (!statusCallback_) return;
  if (!IsReadablePtr(reinterpret_cast<const void*>(statusCallback_), 1)) {
    statusCallback_ = nullptr;  // its code went away
    return;
  }
  log::TraceScope scope("CMicDedicatedCmd::BinaryData_CallBack", ": Addr=%llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(statusCallback_)));
  static const uint8_t kZero[kStatusPageSize] = {};
  // The host gets its own copy: the cache it came from is refreshed by the next event.
  uint8_t copy[kStatusPageSize];
  std::memcpy(copy, packet ? packet : kZero, sizeof copy);
  statusCallback_(copy);
}

void CMicDedicatedCmd::FireGeneralCallbackSp(uint32_t eventCode, uint64_t* record) {
  std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
  if (!generalSp_) return;
  if (!IsReadablePtr(reinterpret_cast<const void*>(generalSp_), 1)) {
    generalSp_ = nullptr;
    return;
  }
  log::TraceScope scope(" -->GeneralCallback_Sp");
  generalSp_(eventCode, record);
}

void CMicDedicatedCmd::ClearGeneralCallbackSp() {
  std::lock_guard<std::recursive_mutex> lock(generalSpLock_);
  generalSp_ = nullptr;
}

int CMicDedicatedCmd::UpdateSimulatorConfig(const MIC_DATA* record, int simulatorFlag) {
  SimulatorLink link(base_);
  return ka7::driver::UpdateSimulatorConfig(link, record, simulatorFlag, simulatorConfigMask_);
}

void CMicDedicatedCmd::OnDeviceOpened() {
  COrvelDevice* d = device_->GetDevice();
  std::lock_guard<std::mutex> lock(switchLock_);
  std::memset(savedSwitch_, 0, sizeof savedSwitch_);
  std::memset(switchDisabled_, 0, sizeof switchDisabled_);
  if (!d) return;
  int32_t v[2];
  if (d->controllerType == 13) {
    if (base_.GetCommandValues("0B10,1", 2, v) == 0) savedSwitch_[0] = v[1];
    return;
  }
  if (device_->GetVersion() < 1.2) {
    char text[32];
    for (int n = 1; n <= 8; ++n) {
      std::snprintf(text, sizeof text, "0B10,%d", n);
      if (base_.GetCommandValues(text, 2, v) == 0) savedSwitch_[n - 1] = v[1];
    }
  }
}

void CMicDedicatedCmd::OnDeviceClosing() {
  {
    // No vector run of the stage outlives the connection; a move or calibration on
    // another host thread sees the abort at its next check.
    BodyTextLayer text(base_, device_);
    DeviceMotionBody body(text, base_, *device_);
    calibration_.Abort(body);
  }
  if (focus_.zprintRunning.exchange(0) != 0) {
    if (base_.SetCommand("360C") == 0) base_.SetCommand("3608");
  }
  if (device_->GetVersion() < 1.2) {
    std::lock_guard<std::mutex> lock(switchLock_);
    char text[48];
    for (int n = 1; n <= 8; ++n) {
      if (!switchDisabled_[n - 1]) continue;
      int32_t v[2];
      std::snprintf(text, sizeof text, "0B10,%d", n);
      if (base_.GetCommandValues(text, 2, v) != 0) break;
      if (v[1] == savedSwitch_[n - 1]) continue;
      const int value = v[1] != 0 ? v[1] : savedSwitch_[n - 1];
      if (value > 0) {
        std::snprintf(text, sizeof text, "0310,%d,%d", n, value);
        base_.SetCommand(text);
      }
    }
  }
}

}  // namespace ka7::driver
