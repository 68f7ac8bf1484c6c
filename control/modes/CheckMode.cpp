/*
 * Runs an observation method as a check: SetMode clears the messages, tests whether the method can
 * start (Precheck), requests the unit positions it needs (Prepare) and, if both succeed, stores
 * the method and calls Evaluate. Evaluate turns the global mirrors into two masks and the lists of
 * unsuitable positions and emits onChangeErrorAcc; the Unsuitable methods then look a unit's
 * current position up in those lists. Requests leave through Deliver, which either merges them
 * into g_sData or queues them for the body. Recheck repeats preparation and evaluation, and Reset
 * ends the check and restores the pad buttons.
 */
#include "CheckMode.h"

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "ControlByAccessory.h"
#include "DrivingState.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "MsgBoxRules.h"
#include "ObservationChecks.h"
#include "PadLayouts.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "RecordMerge.h"

namespace {

// A static inside a function is built on first use, so SetTextSource works whatever the order in
// which static objects are set up.
std::function<QString(const QString&)>& TextSource() {
  static std::function<QString(const QString&)> source;
  return source;
}

QString Text(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  if (TextSource()) {
    const QString t = TextSource()(k);
    // A source that lacks the key may return nothing or the key itself; both fall back to the
    // English text.
    if (!t.isEmpty() && t != k) return t;
  }
  return QString::fromUtf8(english);
}

using ka7::Bit;
bool Mounted(uint64_t acc) { return (ActiveAccessoryMask() & acc) != 0; }
bool Motorized(uint64_t acc) { return Mounted(acc) && GetControlByAccessory(acc) == 1; }

}  // namespace

void CheckMode::SetTextSource(std::function<QString(const QString&)> source) { TextSource() = std::move(source); }

CheckMode::CheckMode(QObject* parent) : QObject(parent) {}

bool CheckMode::IsOneHot() const {
  switch (mode) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: case 256: return true;
    default: return false;
  }
}

bool CheckMode::IsModeAvailable(uint32_t method, uint8_t variant) const {
  if (!Mounted(ACC_NOSEPIECE) || !Mounted(ACC_LIGHTPATH)) return false;
  int32_t error = -1;
  switch (method) {
    case 1: return CheckModeBF(error, 0) != 0;
    case 2: return CheckModeEpiFL(error, 0) != 0;
    case 4: return CheckModePh(error, 0) != 0;
    case 8: return CheckModeDIC(error, variant + 1, 0) != 0;
    case 16: return CheckModeVrex(error, 0) != 0;
    case 32: return CheckModeIMSI(error, 0) != 0;
    case 64: return CheckModeTIRF(error) != 0;
    case 128: return CheckModeExPh(error) != 0;
    case 256: return CheckModeDF(error) != 0;
    default: return false;
  }
}

// The lists are refreshed even when nothing is emitted, since they can change while both masks
// stay the same. The signal carries 1 for a new error mask, 2 for a new accessory mask and 3 for
// both; with force it goes out even as 0.
bool CheckMode::Evaluate(bool force) {
  if (mode == -1) return false;
  const ObservationVerdict verdict = EvaluateObservation(Method(mode == 64 ? 2 : 1));
  for (int u = 0; u < kUnitCount; ++u) lists[u] = verdict.lists[u];
  uint changed = 0;
  if (verdict.errorMask != errorMask) changed |= 1;
  if (verdict.accessoryMask != accessoryMask) changed |= 2;
  errorMask = verdict.errorMask;
  accessoryMask = verdict.accessoryMask;
  if (!force && changed == 0) return false;
  emit onChangeErrorAcc(changed);
  return true;
}

ObservationMethod CheckMode::Method(int setting) const {
  ObservationMethod m;
  m.method = mode;
  m.dicVariant = dicVariant;
  m.epiSetting = EpiLightPathSetting(setting);
  m.assistCameraOpen = assistCameraOpen && assistCameraOpen();
  return m;
}

namespace {
bool Unsuitable(int mode, uint64_t acc, int position, const QList<int>& list) {
  // An empty list means that no position is ruled out, and a unit that is not mounted is not
  // reported whatever its list holds.
  if (mode == -1 || !Mounted(acc) || list.isEmpty()) return false;
  return list.contains(position);
}
}  // namespace

bool CheckMode::IsNosepieceUnsuitable() const {
  return Unsuitable(mode, ACC_NOSEPIECE, g_sData.iNosepiece, lists[kNosepiece]);
}
bool CheckMode::IsCondenserUnsuitable() const {
  return Unsuitable(mode, ACC_CONDENSER, g_sData.iCondenser, lists[kCondenser]);
}
bool CheckMode::IsTurret1Unsuitable() const {
  return Unsuitable(mode, ACC_TURRET1, g_sData.iTurret1Pos, lists[kTurret1]);
}
bool CheckMode::IsTurret2Unsuitable() const {
  return Unsuitable(mode, ACC_TURRET2, g_sData.iTurret2Pos, lists[kTurret2]);
}
bool CheckMode::IsBarrier1Unsuitable() const {
  return Unsuitable(mode, ACC_BARRIER1, g_sData.iBarrier1, lists[kBarrier1]);
}
bool CheckMode::IsBarrier2Unsuitable() const {
  return Unsuitable(mode, ACC_BARRIER2, g_sData.iBarrier2, lists[kBarrier2]);
}
bool CheckMode::IsLightPathUnsuitable() const {
  return Unsuitable(mode, ACC_LIGHTPATH, g_sData.iLightPath, lists[kLightPath]);
}
bool CheckMode::IsTubeBaseUnsuitable() const {
  return Unsuitable(mode, ACC_EYEPIECE_TUBEBASE, g_sData.iTubeBaseTurret, lists[kTubeBase]);
}

// --- Preparation ------------------------------------------------------------

void CheckMode::Deliver(const QmcData& request) {
  if (request.uiDataUsageMask == 0) return;
  // Off line or on a manual body nothing is sent: the request goes straight into the mirror, where
  // the evaluation that follows sees it.
  if (IsOfflineOrManualBody()) {
    MergeRequestIntoState(g_sData, request);
    return;
  }
  // The check's own steps follow one another (the epi LED reload first): each
  // waits its turn behind what the body is doing.
  if (GetMicSendService()) SendInTurn([&request](BodyQueue& frames) { frames.Data(request); }).AsUsersSend();
}

bool CheckMode::Precheck(uint32_t method, uint8_t variant) {
  if (!Mounted(ACC_NOSEPIECE))
    messages << Text("REM_MSG_0016", "%1 is not mounted.").arg(GetAccessoryName(ACC_NOSEPIECE));
  if (!Mounted(ACC_LIGHTPATH))
    messages << Text("REM_MSG_0016", "%1 is not mounted.").arg(GetAccessoryName(ACC_LIGHTPATH));
  if (Motorized(ACC_NOSEPIECE) && !HasCondenserForObjective(g_sData.iNosepiece, method, variant == 1)) {
    int found = 0, count = 0;
    const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
    for (int p = range[0]; p <= range[1]; ++p)
      if (HasCondenserForObjective(p, method, variant == 1)) {
        found = p;
        ++count;
      }
    // The nosepiece is turned just when a single position suits. found keeps the last match, so
    // without the count two matches, say 2 and 5, would turn it to 5; as it is, the choice stays
    // with the user.
    if (count == 1 && found >= 1) {
      QmcData r;
      InitQmcData(r);
      r.iNosepiece = found;
      r.uiDataUsageMask = Bit(KA7_DATA_BIT_NOSEPIECE);
      Deliver(r);
    }
  }
  // Missing units end the attempt before the user is asked about the escaped Z stage.
  if (!messages.isEmpty()) return false;
  if (Mounted(ACC_ZSTAGE) && g_sData.iZEscape != 0) {
    // Without a user the answer is 0, which counts as No. A No adds no message, so SetMode then
    // fails without a text or a log entry.
    const int answer = user ? user->Ask(Text("REM_MSG_0001", "Z stage is esc. Are you sure you want to re-focus?"),
                                        kMsgYes | kMsgNo)
                            : 0;
    if (answer != kMsgYes) return false;
    QmcData r;
    InitQmcData(r);
    r.iZEscape = 0;
    r.uiDataUsageMask = Bit(KA7_DATA_BIT_ZESCAPE);
    Deliver(r);
  }
  return true;
}

bool CheckMode::Prepare(int method, uint8_t variant) {
  switch (method) {
    case 1: case 2: case 64: case 4: case 16: case 256: case 8: case 32: case 128: break;
    default: return false;
  }
  ObservationMethod m;
  m.method = method;
  m.dicVariant = variant;
  // Epi-FL and TIRF are both prepared on the first epi module setting.
  m.epiSetting = EpiLightPathSetting(1);
  Deliver(ObservationPreparation(m));
  return messages.isEmpty();
}

bool CheckMode::SetMode(uint32_t method, uint8_t variant) {
  messages.clear();
  bool ok = Precheck(method, variant);
  if (ok) ok = Prepare(int(method), variant);
  if (!messages.isEmpty()) {
    const QString text = (QStringList{Text("REM_MSG_0017", "Unable to start the Check Mode.")} + messages).join('\n');
    ModelLog(QStringLiteral("CheckMode::SetMode(%1) refused: ").arg(method) + messages.join(QStringLiteral("; ")), 1);
    if (user) user->Tell(text, kMsgOk);
  }
  // The mode has to be set and the masks cleared before the forced Evaluate: it computes for the
  // stored mode and compares with these masks, so the signal flags each mask that is not 0.
  mode = ok ? int(method) : -1;
  dicVariant = variant;
  errorMask = accessoryMask = 0;
  if (mode != -1) {
    // The layout the method's layout replaces, so that leaving the check
    // mode gives the user's own layout back rather than the defaults.
    if (buttonSlots && !hasSavedSlots_) {
      // Going from one method straight to another keeps the first copy, as the slots then hold a
      // method's layout and not the user's.
      savedSlots_ = *buttonSlots;
      hasSavedSlots_ = true;
    }
    firstFreeSlot = buttonSlots ? DefaultElementsButtons(*buttonSlots, mode) : 0;
    Evaluate(true);
  }
  return ok;
}

bool CheckMode::Recheck() {
  if (mode != -1) Prepare(mode, mode == 32 ? 0 : dicVariant);
  return Evaluate(true);
}

bool CheckMode::Reset() {
  if (mode == -1) return false;
  mode = -1;
  errorMask = accessoryMask = 0;
  if (buttonSlots) {
    const int index = selectedLayout ? selectedLayout() : -1;
    // A valid selected layout wins over the copy saved by SetMode; the defaults for the body model
    // are the last resort.
    if (index >= 0 && index < g_appConfig.remoconLayouts.size())
      *buttonSlots = GetRemoconButtonList(index);
    else if (hasSavedSlots_)
      *buttonSlots = savedSlots_;
    else
      DefaultRemoconButtons(*buttonSlots, g_iBodyModel < 2, true);
  }
  hasSavedSlots_ = false;
  emit onChangeErrorAcc(0);
  return true;
}
