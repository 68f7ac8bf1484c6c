#include "CheckMode.h"

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "ControlByAccessory.h"
#include "DrivingState.h"
#include "FilterQueries.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "MsgBoxRules.h"
#include "ObjectiveQueries.h"
#include "ObservationChecks.h"
#include "PadLayouts.h"
#include "PositionPredicates.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "RecordMerge.h"
#include "TurretQueries.h"

namespace {

std::function<QString(const QString&)>& TextSource() {
  static std::function<QString(const QString&)> source;
  return source;
}

QString Text(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  if (TextSource()) {
    const QString t = TextSource()(k);
    if (!t.isEmpty() && t != k) return t;
  }
  return QString::fromUtf8(english);
}

using ka7::Bit;
bool Mounted(uint64_t acc) { return (ActiveAccessoryMask() & acc) != 0; }
bool Motorized(uint64_t acc) { return Mounted(acc) && GetControlByAccessory(acc) == 1; }

const int32_t* Range(int r) { return g_sMetaData.iPosRange[r]; }
bool InRange(int r, int p) { return p >= Range(r)[0] && p <= Range(r)[1]; }
// Every position of a unit's range (positions count from 1).
QList<int> EveryPosition(int r) {
  QList<int> out;
  for (int p = std::max(1, Range(r)[0]); p <= Range(r)[1]; ++p) out << p;
  return out;
}

bool Turret1HoldsSomething() { return IsTurret1PositionFilter(); }
bool Turret2HoldsSomething() { return IsTurret2PositionFilter(); }
// "Not open" includes a position outside the range.
bool Turret1NotOpen() { return !IsTurret1OpenNow(); }
bool Turret2NotOpen() { return !IsTurret2OpenNow(); }
bool Barrier1NotOpen() { return !IsBarrier1PositionOpen(); }
bool Barrier2NotOpen() { return !IsBarrier2PositionOpen(); }
bool TubeBaseNotOpen() { return !IsExphPositionOpen(); }

int UpperTurretNumber() { return g_sMetaData.iControlMode[12]; }
int UpperBranchNumber() { return g_sMetaData.iControlMode[13]; }
int SubBranchHost() { return g_sMetaData.iControlMode[14]; }

const QmcObjective* CurrentObjective() { return NosepieceObjectiveAt(0); }

}  // namespace

EpiPath EpiPathOfSetting(int v) {
  EpiPath p;
  p.upper = v <= 2;
  p.r = v - 3 * (v / 3);  // truncating: -1 stays -1
  return p;
}

int EpiLightPathSetting(int n) {
  if (n < 1 || n > 2) return -1;
  return g_appConfig.checkModeEpiLightpath[size_t(n - 1)];
}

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

bool CheckMode::Evaluate(bool force) {
  if (mode == -1) return false;
  newErrorMask_ = newAccessoryMask_ = 0;
  for (QList<int>& l : lists) l.clear();
  if (CheckObjective()) {
    switch (mode) {
      case 1: EvaluateBF(); break;
      case 2: EvaluateEpiFL(1); break;
      case 64:
        EvaluateEpiFL(2);
        if (g_sData.iLightPath == 1) newErrorMask_ |= Bit(KA7_DATA_BIT_LIGHTPATH);
        if (g_sData.iTubeBaseCamPort != 0) newErrorMask_ |= Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT);
        break;
      case 4: case 16: case 256: EvaluatePhVrexDF(mode); break;
      case 8: case 32: EvaluateDIC(); break;
      case 128: EvaluateExPh(); break;
      default: break;
    }
  }
  uint changed = 0;
  if (newErrorMask_ != errorMask) changed |= 1;
  if (newAccessoryMask_ != accessoryMask) changed |= 2;
  errorMask = newErrorMask_;
  accessoryMask = newAccessoryMask_;
  if (!force && changed == 0) return false;
  emit onChangeErrorAcc(changed);
  return true;
}

void CheckMode::ListEveryPosition() {
  lists[kCondenser] = EveryPosition(kRangeCondenser);
  lists[kTurret1] = EveryPosition(kRangeTurret1);
  lists[kTurret2] = EveryPosition(kRangeTurret2);
  lists[kBarrier1] = EveryPosition(kRangeBarrier1);
  lists[kBarrier2] = EveryPosition(kRangeBarrier2);
  lists[kTubeBase] = EveryPosition(kRangeTubeBaseTurret);
}

bool CheckMode::CheckObjective() {
  const int p = g_sData.iNosepiece;
  if (!InRange(kRangeNosepiece, p)) {
    newErrorMask_ |= Bit(KA7_DATA_BIT_NOSEPIECE);
    return false;
  }
  QList<int>& nose = lists[kNosepiece];
  switch (mode) {
    case 1: case 2: case 64: case 256: nose = ListObjectivePositionsByFlag(uint32_t(mode)); break;
    case 4: case 128: nose = ListPhaseObjectivePositions(ListCondenserPhasePositions()); break;
    case 8:
      nose = dicVariant == 1 ? ListObjectivePositionsByDIC2(ListCondenserDICPositions())
                             : ListObjectivePositionsByDIC(ListCondenserDICPositions());
      break;
    case 16: nose = ListVrexObjectivePositions(ListCondenserVrexPositions()); break;
    case 32: nose = ListDICObjectivePositionsByFlag(ListCondenserDICPositions()); break;
    default: break;
  }
  if (HasCondenserForObjective(p, uint32_t(mode), dicVariant == 1)) {
    if (Mounted(ACC_ZSTAGE) && g_sData.iZEscape != 0) newAccessoryMask_ |= Bit(KA7_DATA_BIT_ZESCAPE);
    if (Mounted(ACC_BERTRAND_LENS) && g_sData.iBertrandLens != 0) newAccessoryMask_ |= Bit(KA7_DATA_BIT_BERTRAND_LENS);
    if (assistCameraOpen && assistCameraOpen() && Mounted(ACC_EYEPIECE_CAMERAPORT) && Mounted(ACC_LIGHTPATH) &&
        g_sData.iLightPath == 1 && g_sData.iTubeBaseCamPort == 0)
      newErrorMask_ |= Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT);
    return true;
  }
  newErrorMask_ |= Bit(KA7_DATA_BIT_NOSEPIECE);
  ListEveryPosition();
  return false;
}

// The light and slider rules that bright field, phase, Vrex, dark field and
// external phase share (bits 34, 4, 6, 5, 7, 24, 25, 26, 11, 40, 43, 14, 36, 35
// and, when asked, 29).
void CheckMode::CommonLightRules(bool bf, bool withTubeBase) {
  Q_UNUSED(bf);
  uint64_t& acc = newAccessoryMask_;
  if (Mounted(ACC_DIC_PRISM) && g_sData.iDICPrism != 0) acc |= Bit(KA7_DATA_BIT_DIC_PRISM);
  if (Mounted(ACC_TURRET1) && Turret1NotOpen()) acc |= Bit(KA7_DATA_BIT_TURRET1POS);
  if (Mounted(ACC_TURRET2) && Turret2NotOpen()) acc |= Bit(KA7_DATA_BIT_TURRET2POS);
  if (Mounted(ACC_TURRET_SHUTTER1) && g_sData.iTurret1Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET1SHUTTER);
  if (Mounted(ACC_TURRET_SHUTTER2) && g_sData.iTurret2Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET2SHUTTER);
  if (Mounted(ACC_BARRIER1) && Barrier1NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER1);
  if (Mounted(ACC_BARRIER2) && Barrier2NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER2);
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch == 0) newErrorMask_ |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
  if (Mounted(ACC_SHUTTER_DIA) && g_sData.iShutterDIA == 0) newErrorMask_ |= Bit(KA7_DATA_BIT_SHUTTER_DIA);
  if (Mounted(ACC_EPI_LED) && AnyEpiLedSwitchOn(g_sData)) acc |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
  if (Mounted(ACC_BRISA) && AnyBrisaSwitchOn(g_sData)) acc |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  if (Mounted(ACC_FERVOLUX) && g_sData.iFervoluxShutter != 0) acc |= Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER);
  if (Mounted(ACC_ANALYZER_SLOT) && g_sData.iAnalyzer != 0) acc |= Bit(KA7_QMC_BIT_ANALYZER);
  if (Mounted(ACC_DIC_POLARIZER) && g_sData.iDICPolarizer != 0) acc |= Bit(KA7_DATA_BIT_DIC_POLARIZER);
  if (withTubeBase && Mounted(ACC_EYEPIECE_TUBEBASE) && TubeBaseNotOpen()) acc |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
}

void CheckMode::EvaluateBF() {
  CommonLightRules(true, true);
  if (Mounted(ACC_CONDENSER) && !IsCondenserND()) newAccessoryMask_ |= Bit(KA7_DATA_BIT_CONDENSER);
  const QString open = QStringLiteral("OPEN");
  lists[kCondenser] = ListCondenserPositionsForFilter(open);
  lists[kTurret1] = ListTurret1PositionsForName(open);
  lists[kTurret2] = ListTurret2PositionsForName(open);
  lists[kBarrier1] = ListBarrier1PositionsForFilter(open);
  lists[kBarrier2] = ListBarrier2PositionsForFilter(open);
  lists[kTubeBase] = ListExphPositionsForFilter(open);
}

void CheckMode::ListPhaseCondenser() {
  if (!Mounted(ACC_CONDENSER)) return;
  QStringList texts;
  if (!GetObjectivePhaseMatch(texts)) {
    newErrorMask_ |= Bit(KA7_DATA_BIT_CONDENSER);
    texts << QStringLiteral("Dummy");
  }
  lists[kCondenser] = FindCondenserPositions(texts);
}

void CheckMode::EvaluatePhVrexDF(int m) {
  CommonLightRules(false, true);
  if (m != 256 && Mounted(ACC_CONDENSER) && !IsCondenserPositionFilter()) newErrorMask_ |= Bit(KA7_DATA_BIT_CONDENSER);
  const QString open = QStringLiteral("OPEN");
  lists[kTurret1] = ListTurret1PositionsForName(open);
  lists[kTurret2] = ListTurret2PositionsForName(open);
  lists[kBarrier1] = ListBarrier1PositionsForFilter(open);
  lists[kBarrier2] = ListBarrier2PositionsForFilter(open);
  lists[kTubeBase] = ListExphPositionsForFilter(open);
  if (m == 4) {
    ListPhaseCondenser();
  } else if (m == 16 && Mounted(ACC_CONDENSER)) {
    QString t = QStringLiteral("Dummy");
    if (!IsCondenserMatchingVrexObjective(t)) newErrorMask_ |= Bit(KA7_DATA_BIT_CONDENSER);
    lists[kCondenser] = ListCondenserPositionsForFilter(t);
  }
}

void CheckMode::EvaluateExPh() {
  CommonLightRules(false, false);
  if (Mounted(ACC_CONDENSER) && !IsCondenserPositionFilter()) newErrorMask_ |= Bit(KA7_DATA_BIT_CONDENSER);
  if (g_sData.iLightPath != 1) newAccessoryMask_ |= Bit(KA7_DATA_BIT_LIGHTPATH);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && !IsExphPositionFilter()) newErrorMask_ |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
  ListPhaseCondenser();
  if (Mounted(ACC_EYEPIECE_TUBEBASE)) {
    QString t = QStringLiteral("Dummy");
    if (!IsExphMatchingObjective(t)) newErrorMask_ |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
    lists[kTubeBase] = ListExphPositionsForFilter(t);
  }
  const QString open = QStringLiteral("OPEN");
  lists[kTurret1] = ListTurret1PositionsForName(open);
  lists[kTurret2] = ListTurret2PositionsForName(open);
  lists[kBarrier1] = ListBarrier1PositionsForFilter(open);
  lists[kBarrier2] = ListBarrier2PositionsForFilter(open);
}

void CheckMode::EvaluateDIC() {
  uint64_t& err = newErrorMask_;
  uint64_t& acc = newAccessoryMask_;
  if (Mounted(ACC_DIC_PRISM) && g_sData.iDICPrism == 0) err |= Bit(KA7_DATA_BIT_DIC_PRISM);
  if (Mounted(ACC_CONDENSER) && !IsCondenserPositionFilter()) err |= Bit(KA7_DATA_BIT_CONDENSER);
  if (Mounted(ACC_TURRET_SHUTTER1) && g_sData.iTurret1Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET1SHUTTER);
  if (Mounted(ACC_TURRET_SHUTTER2) && g_sData.iTurret2Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET2SHUTTER);
  if (Mounted(ACC_BARRIER1) && Barrier1NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER1);
  if (Mounted(ACC_BARRIER2) && Barrier2NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER2);
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch == 0) err |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
  if (Mounted(ACC_SHUTTER_DIA) && g_sData.iShutterDIA == 0) err |= Bit(KA7_DATA_BIT_SHUTTER_DIA);
  if (Mounted(ACC_EPI_LED) && AnyEpiLedSwitchOn(g_sData)) acc |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
  if (Mounted(ACC_BRISA) && AnyBrisaSwitchOn(g_sData)) acc |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  if (Mounted(ACC_FERVOLUX) && g_sData.iFervoluxShutter != 0) acc |= Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER);
  if (Mounted(ACC_DIC_POLARIZER) && g_sData.iDICPolarizer == 0) err |= Bit(KA7_DATA_BIT_DIC_POLARIZER);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && TubeBaseNotOpen()) acc |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);

  // Exactly one analyzer belongs in the path.
  const bool t1 = Mounted(ACC_TURRET1), t2 = Mounted(ACC_TURRET2);
  const bool at1 = t1 && IsTurret1PositionAnalyzer();
  const bool at2 = t2 && IsTurret2PositionAnalyzer();
  const bool slot = Mounted(ACC_ANALYZER_SLOT) && g_sData.iAnalyzer == 1;
  const int n = int(at1) + int(at2) + int(slot);
  const QString open = QStringLiteral("OPEN"), analy = QStringLiteral("ANALY");
  auto turret = [&](bool mounted, bool atAnalyzer, int firstAnalyzer, bool notOpen, int bit,
                    QList<int> (*list)(const QString&), QList<int>& out) {
    if (!mounted) return;
    if (firstAnalyzer == 0) {
      if (notOpen) err |= Bit(bit);
      out = list(open);
    } else if (atAnalyzer) {
      if (n > 1) err |= Bit(bit);
      out = list(n > 1 ? open : analy);
    } else {
      if (notOpen || n == 0) err |= Bit(bit);
      out = list(n == 0 ? analy : open);
    }
  };
  turret(t1, at1, FirstAnalyzerPositionTurret1(), Turret1NotOpen(), KA7_DATA_BIT_TURRET1POS,
         ListTurret1PositionsForName, lists[kTurret1]);
  turret(t2, at2, FirstAnalyzerPositionTurret2(), Turret2NotOpen(), KA7_DATA_BIT_TURRET2POS,
         ListTurret2PositionsForName, lists[kTurret2]);
  if (Mounted(ACC_ANALYZER_SLOT)) {
    const bool in = g_sData.iAnalyzer == 1;
    if ((in && n > 1) || (!in && n == 0)) err |= Bit(KA7_QMC_BIT_ANALYZER);
  }
  if (Mounted(ACC_CONDENSER)) {
    QString t = QStringLiteral("Dummy");
    if (!IsCondenserMatchingObjectiveDIC(dicVariant == 1, t)) err |= Bit(KA7_DATA_BIT_CONDENSER);
    lists[kCondenser] = ListCondenserPositionsForFilter(t);
  }
  lists[kBarrier1] = ListBarrier1PositionsForFilter(open);
  lists[kBarrier2] = ListBarrier2PositionsForFilter(open);
  lists[kTubeBase] = ListExphPositionsForFilter(open);
}

void CheckMode::EvaluateEpiFL(int setting) {
  uint64_t& err = newErrorMask_;
  uint64_t& acc = newAccessoryMask_;
  if (Mounted(ACC_DIC_PRISM) && g_sData.iDICPrism != 0) acc |= Bit(KA7_DATA_BIT_DIC_PRISM);
  if (Mounted(ACC_BARRIER1) && Barrier1NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER1);
  if (Mounted(ACC_BARRIER2) && Barrier2NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER2);
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch != 0) acc |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
  if (Mounted(ACC_EPI_LED) && !AnyEpiLedSwitchOn(g_sData)) err |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
  if (Mounted(ACC_BRISA) && !AnyBrisaSwitchOn(g_sData)) err |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  if (Mounted(ACC_FERVOLUX) && g_sData.iFervoluxShutter == 0) err |= Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER);
  if (Mounted(ACC_SHUTTER_EPI) && g_sData.iShutterEpi == 0) err |= Bit(KA7_DATA_BIT_SHUTTER_EPI);
  if (Mounted(ACC_ANALYZER_SLOT) && g_sData.iAnalyzer != 0) acc |= Bit(KA7_QMC_BIT_ANALYZER);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && TubeBaseNotOpen()) acc |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
  const QString open = QStringLiteral("OPEN");
  lists[kBarrier1] = ListBarrier1PositionsForFilter(open);
  lists[kBarrier2] = ListBarrier2PositionsForFilter(open);
  lists[kTubeBase] = ListExphPositionsForFilter(open);

  const int v = EpiLightPathSetting(setting);
  const EpiPath path = EpiPathOfSetting(v);
  const int U = UpperBranchNumber();
  if (U == 1 || U == 2) {
    const int b = path.upper ? U : 3 - U;
    const uint64_t accBit = b == 1 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2;
    if (Mounted(accBit)) {
      const int pos = b == 1 ? g_sData.iMosaMainBranch1 : g_sData.iMosaMainBranch2;
      const bool carries = SubBranchHost() == b;
      const int sub = g_sData.iMosaSubBranch;
      bool ok;
      if (path.r == 0) ok = pos == 2;
      else if (path.r == 1) ok = pos == 1 && (!carries || sub == 2);
      else ok = pos == 1 && (!carries || sub == 1);
      if (!ok) err |= Bit(b == 1 ? KA7_DATA_BIT_MOSA_MAIN_BRANCH1 : KA7_DATA_BIT_MOSA_MAIN_BRANCH2);
    }
  }

  const int T = UpperTurretNumber();
  if (T != 1 && T != 2) {
    lists[kTurret1] = EveryPosition(kRangeTurret1);
    lists[kTurret2] = EveryPosition(kRangeTurret2);
    return;
  }
  const int E = path.upper ? T : 3 - T;
  struct Side {
    uint64_t acc, shutterAcc;
    int shutter, bit, shutterBit;
    bool holds, analyzer;
  };
  const Side s1{ACC_TURRET1, ACC_TURRET_SHUTTER1, g_sData.iTurret1Shutter, KA7_DATA_BIT_TURRET1POS,
                KA7_DATA_BIT_TURRET1SHUTTER, Turret1HoldsSomething(),
                IsTurret1PositionAnalyzer()};
  const Side s2{ACC_TURRET2, ACC_TURRET_SHUTTER2, g_sData.iTurret2Shutter, KA7_DATA_BIT_TURRET2POS,
                KA7_DATA_BIT_TURRET2SHUTTER, Turret2HoldsSomething(),
                IsTurret2PositionAnalyzer()};
  const Side& e = E == 1 ? s1 : s2;
  const Side& o = E == 1 ? s2 : s1;
  if (Mounted(e.shutterAcc) && e.shutter == 0) err |= Bit(e.shutterBit);
  if (Mounted(o.shutterAcc) && o.shutter == 1) err |= Bit(o.shutterBit);
  if (Mounted(e.acc) && (!e.holds || e.analyzer)) err |= Bit(e.bit);
  if (Mounted(o.acc) && o.holds) err |= Bit(o.bit);
  const QString valid = QStringLiteral("Valid");
  lists[kTurret1] = ListTurret1PositionsForName(E == 1 ? valid : open);
  lists[kTurret2] = ListTurret2PositionsForName(E == 2 ? valid : open);
}

namespace {
bool Unsuitable(int mode, uint64_t acc, int position, const QList<int>& list) {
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
  if (IsOfflineOrManualBody()) {
    MergeQmcData(g_sData, request);
    return;
  }
  if (MicSendService* s = GetMicSendService()) s->MicSendData(request, false);
}

bool CheckMode::Precheck(uint32_t method, uint8_t variant) {
  if (!Mounted(ACC_NOSEPIECE))
    messages << Text("REM_MSG_0016", "%1 is not mounted.").arg(GetAccessoryName(ACC_NOSEPIECE));
  if (!Mounted(ACC_LIGHTPATH))
    messages << Text("REM_MSG_0016", "%1 is not mounted.").arg(GetAccessoryName(ACC_LIGHTPATH));
  if (Motorized(ACC_NOSEPIECE) && !HasCondenserForObjective(g_sData.iNosepiece, method, variant == 1)) {
    int found = 0, count = 0;
    for (int p = Range(kRangeNosepiece)[0]; p <= Range(kRangeNosepiece)[1]; ++p)
      if (HasCondenserForObjective(p, method, variant == 1)) {
        found = p;
        ++count;
      }
    if (count == 1 && found >= 1) {
      QmcData r;
      InitQmcData(r);
      r.iNosepiece = found;
      r.uiDataUsageMask = Bit(KA7_DATA_BIT_NOSEPIECE);
      Deliver(r);
    }
  }
  if (!messages.isEmpty()) return false;
  if (Mounted(ACC_ZSTAGE) && g_sData.iZEscape != 0) {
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

namespace {
// Steps of the bright-field preparation from `first` on (1-based).
void BFSteps(QmcData& r, int first) {
  auto set = [&r](int bit, int32_t& field, int value) {
    field = value;
    r.uiDataUsageMask |= Bit(bit);
  };
  if (first <= 1 && Motorized(ACC_CONDENSER) && !IsCondenserND()) {
    const int p = FindCondenserOpenPosition();
    if (p) set(KA7_DATA_BIT_CONDENSER, r.iCondenser, p);
  }
  if (first <= 2 && Motorized(ACC_TURRET1) && Turret1HoldsSomething())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TURRET1POS))) set(KA7_DATA_BIT_TURRET1POS, r.iTurret1Pos, p);
  if (first <= 3 && Motorized(ACC_TURRET2) && Turret2HoldsSomething())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TURRET2POS))) set(KA7_DATA_BIT_TURRET2POS, r.iTurret2Pos, p);
  if (Motorized(ACC_TURRET_SHUTTER1) && g_sData.iTurret1Shutter != 0)
    set(KA7_DATA_BIT_TURRET1SHUTTER, r.iTurret1Shutter, 0);
  if (Motorized(ACC_TURRET_SHUTTER2) && g_sData.iTurret2Shutter != 0)
    set(KA7_DATA_BIT_TURRET2SHUTTER, r.iTurret2Shutter, 0);
  if (Mounted(ACC_BARRIER1) && IsBarrier1PositionFilter())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_BARRIER1))) set(KA7_DATA_BIT_BARRIER1, r.iBarrier1, p);
  if (Mounted(ACC_BARRIER2) && IsBarrier2PositionFilter())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_BARRIER2))) set(KA7_DATA_BIT_BARRIER2, r.iBarrier2, p);
  if (Mounted(ACC_SHUTTER_DIA) && g_sData.iShutterDIA == 0) set(KA7_DATA_BIT_SHUTTER_DIA, r.iShutterDIA, 1);
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch == 0) set(KA7_DATA_BIT_DIALAMP_SWITCH, r.iDIALampSwitch, 1);
  if (Mounted(ACC_EPI_LED) && AnyEpiLedSwitchOn(g_sData)) {
    r.iEpiLedUnit = 0;
    for (int32_t& s : r.iEpiLedSwitch) s = 0;
    r.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
  }
  if (Mounted(ACC_BRISA) && AnyBrisaSwitchOn(g_sData)) {
    for (int32_t& s : r.iBrisaSwitch) s = 0;
    r.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  }
  if (Mounted(ACC_FERVOLUX) && g_sData.iFervoluxShutter != 0) set(KA7_DATA_BIT_FERVOLUX_SHUTTER, r.iFervoluxShutter, 0);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && IsExphPositionFilter())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TUBEBASE_TURRET)))
      set(KA7_DATA_BIT_TUBEBASE_TURRET, r.iTubeBaseTurret, p);
}

// Condenser to the module an objective names (0: nothing to do).
void CondenserTo(QmcData& r, const QString& condition) {
  const int p = FindCondenserPosition(condition);
  if (p != 0 && Motorized(ACC_CONDENSER) && g_sData.iCondenser != p) {
    r.iCondenser = p;
    r.uiDataUsageMask |= Bit(KA7_DATA_BIT_CONDENSER);
  }
}
}  // namespace

bool CheckMode::PrepareBF() {
  QmcData r;
  InitQmcData(r);
  BFSteps(r, 1);
  Deliver(r);
  return messages.isEmpty();
}

bool CheckMode::PreparePhVrexDF(int m) {
  QmcData r;
  InitQmcData(r);
  if ((m == 4 || m == 16) && Mounted(ACC_NOSEPIECE) && Mounted(ACC_CONDENSER))
    if (const QmcObjective* o = CurrentObjective(); o && (o->uiFlags & uint32_t(m)))
      CondenserTo(r, m == 4 ? o->sPhaseRing : GetVrexMagnification(*o));
  BFSteps(r, 2);
  Deliver(r);
  return messages.isEmpty();
}

bool CheckMode::PrepareDIC(uint8_t v) {
  QmcData r;
  InitQmcData(r);
  if (Mounted(ACC_NOSEPIECE) && Mounted(ACC_CONDENSER))
    if (const QmcObjective* o = CurrentObjective(); o && (o->uiFlags & 8u))
      CondenserTo(r, v == 1 ? o->sDICType2 : o->sDICType);
  BFSteps(r, 4);
  const bool m1 = Motorized(ACC_TURRET1), m2 = Motorized(ACC_TURRET2);
  auto open1 = [&](bool always) {
    if (m1 && (always || Turret1HoldsSomething()))
      if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TURRET1POS)))
        r.iTurret1Pos = p, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TURRET1POS);
  };
  auto open2 = [&](bool always) {
    if (m2 && (always || Turret2HoldsSomething()))
      if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TURRET2POS)))
        r.iTurret2Pos = p, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TURRET2POS);
  };
  if (Mounted(ACC_ANALYZER_SLOT) && g_sData.iAnalyzer == 1) {
    open1(false);
    open2(false);
  } else if (Mounted(ACC_TURRET1) && IsTurret1PositionAnalyzer()) {
    open2(false);
  } else if (Mounted(ACC_TURRET2) && IsTurret2PositionAnalyzer()) {
    open1(false);
  } else if (const int a1 = FirstAnalyzerPositionTurret1()) {
    if (m1) r.iTurret1Pos = a1, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TURRET1POS);
    open2(true);
  } else if (const int a2 = FirstAnalyzerPositionTurret2()) {
    if (m2) r.iTurret2Pos = a2, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TURRET2POS);
    open1(true);
  }
  Deliver(r);
  return messages.isEmpty();
}

bool CheckMode::PrepareExPh() {
  QmcData r;
  InitQmcData(r);
  if (Mounted(ACC_NOSEPIECE))
    if (const QmcObjective* o = CurrentObjective(); o && (o->uiFlags & 0x80u)) {
      if (Mounted(ACC_CONDENSER)) CondenserTo(r, o->sPhaseRing);
      if (Mounted(ACC_EYEPIECE_TUBEBASE)) {
        const int p = FindExphPosition(o->sExPhase);
        if (p != 0 && g_sData.iTubeBaseTurret != p)
          r.iTubeBaseTurret = p, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
      }
    }
  // Turrets open, shutters closed, barrier wheels open.
  const QmcData before = r;
  BFSteps(r, 2);
  // External phase keeps its ring in the tube base; the light goes to the eyepieces.
  if (before.uiDataUsageMask & Bit(KA7_DATA_BIT_TUBEBASE_TURRET)) {
    r.iTubeBaseTurret = before.iTubeBaseTurret;
    r.uiDataUsageMask |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
  } else {
    r.uiDataUsageMask &= ~Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
  }
  if (Motorized(ACC_LIGHTPATH) && g_sData.iLightPath != 1)
    r.iLightPath = 1, r.uiDataUsageMask |= Bit(KA7_DATA_BIT_LIGHTPATH);
  Deliver(r);
  return messages.isEmpty();
}

bool CheckMode::PrepareEpiFL() {
  QmcData r;
  InitQmcData(r);
  auto set = [&r](int bit, int32_t& field, int value) {
    field = value;
    r.uiDataUsageMask |= Bit(bit);
  };
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch != 0) set(KA7_DATA_BIT_DIALAMP_SWITCH, r.iDIALampSwitch, 0);
  if (Motorized(ACC_TURRET_SHUTTER1) && g_sData.iTurret1Shutter != 0)
    set(KA7_DATA_BIT_TURRET1SHUTTER, r.iTurret1Shutter, 0);
  if (Motorized(ACC_TURRET_SHUTTER2) && g_sData.iTurret2Shutter != 0)
    set(KA7_DATA_BIT_TURRET2SHUTTER, r.iTurret2Shutter, 0);
  if (Mounted(ACC_SHUTTER_EPI) && g_sData.iShutterEpi != 0) set(KA7_DATA_BIT_SHUTTER_EPI, r.iShutterEpi, 0);
  if (Mounted(ACC_SHUTTER_DIA) && g_sData.iShutterDIA != 0) set(KA7_DATA_BIT_SHUTTER_DIA, r.iShutterDIA, 0);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && IsExphPositionFilter())
    if (const int p = FirstOpenPositionOf(Bit(KA7_DATA_BIT_TUBEBASE_TURRET)))
      set(KA7_DATA_BIT_TUBEBASE_TURRET, r.iTubeBaseTurret, p);

  const int v = EpiLightPathSetting(1);
  const EpiPath path = EpiPathOfSetting(v);
  const int U = UpperBranchNumber();
  if (U == 1 || U == 2) {
    const int b = path.upper ? U : 3 - U;
    int32_t& field = b == 1 ? r.iMosaMainBranch1 : r.iMosaMainBranch2;
    const int pos = b == 1 ? g_sData.iMosaMainBranch1 : g_sData.iMosaMainBranch2;
    const int bit = b == 1 ? KA7_DATA_BIT_MOSA_MAIN_BRANCH1 : KA7_DATA_BIT_MOSA_MAIN_BRANCH2;
    if (path.r == 0) {
      if (pos != 2) set(bit, field, 2);
    } else {
      if (pos != 1) set(bit, field, 1);
      const int want = path.r == 1 ? 2 : 1;
      if (SubBranchHost() == b && g_sData.iMosaSubBranch != want)
        set(KA7_DATA_BIT_MOSA_SUB_BRANCH, r.iMosaSubBranch, want);
    }
  }

  const int T = UpperTurretNumber();
  const int E = (T == 1 || T == 2) ? (path.upper ? T : 3 - T) : 0;
  auto turret = [&](int k) {
    const uint64_t acc = k == 1 ? ACC_TURRET1 : ACC_TURRET2;
    if (!Motorized(acc)) return;
    const bool holds = k == 1 ? Turret1HoldsSomething() : Turret2HoldsSomething();
    const bool analyzer = k == 1 ? IsTurret1PositionAnalyzer() : IsTurret2PositionAnalyzer();
    int32_t& field = k == 1 ? r.iTurret1Pos : r.iTurret2Pos;
    const int bit = k == 1 ? KA7_DATA_BIT_TURRET1POS : KA7_DATA_BIT_TURRET2POS;
    if (k == E) {
      if (holds && !analyzer) return;
      const QList<int> unsuitable = k == 1 ? ListTurret1PositionsForName(QStringLiteral("Valid"))
                                           : ListTurret2PositionsForName(QStringLiteral("Valid"));
      const int32_t* range = Range(k == 1 ? kRangeTurret1 : kRangeTurret2);
      // Only with exactly one cube position is the choice clear.
      if (unsuitable.size() != range[1] - 1) return;
      for (int p = range[0]; p <= range[1]; ++p)
        if (!unsuitable.contains(p)) {
          set(bit, field, p);
          return;
        }
    } else if (holds) {
      if (const int p = FirstOpenPositionOf(Bit(bit))) set(bit, field, p);
    }
  };
  turret(1);
  turret(2);
  Deliver(r);
  return messages.isEmpty();
}

bool CheckMode::Prepare(int method, uint8_t variant) {
  switch (method) {
    case 1: return PrepareBF();
    case 2: case 64: return PrepareEpiFL();
    case 4: case 16: case 256: return PreparePhVrexDF(method);
    case 8: return PrepareDIC(variant);
    case 32: return PrepareDIC(0);
    case 128: return PrepareExPh();
    default: return false;
  }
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
  mode = ok ? int(method) : -1;
  dicVariant = variant;
  errorMask = accessoryMask = 0;
  if (mode != -1) {
    // The layout the method's layout replaces, so that leaving the check
    // mode gives the user's own layout back rather than the defaults.
    if (buttonSlots && !hasSavedSlots_) {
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
