/*
 * Judges whether the body, as it stands now, fits an observation method, and builds the device
 * changes that bring it closer. EvaluateObservation runs one Evaluator: the objective is tested
 * first, and if it fits, the method's own rules fill two bit masks and the position lists of the
 * verdict. ObservationPreparation does not use that verdict and returns a record whose usage mask
 * names the fields to change. Both read g_sData, g_sMetaData and the active accessory mask, so
 * these have to be current before either call.
 */
#include "ObservationVerdict.h"

#include <algorithm>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "ControlByAccessory.h"
#include "DrivingState.h"
#include "FilterQueries.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "ObjectiveQueries.h"
#include "ObservationChecks.h"
#include "PositionPredicates.h"
#include "QmcMetaData.h"
#include "TurretQueries.h"

// Named rather than anonymous: the library is built in batches of sources.
namespace observation_rules {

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

// Entries 12 to 14 of the control mode array are used here as numbers, not as control modes: 1 or
// 2 names a turret or main branch, and the callers treat any other value as none.
int UpperTurretNumber() { return g_sMetaData.iControlMode[12]; }
int UpperBranchNumber() { return g_sMetaData.iControlMode[13]; }
int SubBranchHost() { return g_sMetaData.iControlMode[14]; }

const QmcObjective* CurrentObjective() { return NosepieceObjectiveAt(0); }

// One evaluation: the masks and lists built for the method `in`.
struct Evaluator {
  const ObservationMethod& in;
  ObservationVerdict verdict;
  // These two are short names for members of `verdict` inside the same object. A copied Evaluator
  // would go on writing into the verdict it was copied from, so copying is deleted below.
  uint64_t& errorMask = verdict.errorMask;
  uint64_t& accessoryMask = verdict.accessoryMask;

  explicit Evaluator(const ObservationMethod& method) : in(method) {}
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  void Run();
  bool CheckObjective();
  void EvaluateBF();
  void EvaluatePhVrexDF(int method);
  void EvaluateExPh();
  void EvaluateDIC();
  void EvaluateEpiFL();
  void CommonLightRules(bool bf, bool withTubeBase);
  void ListEveryPosition();
  void ListPhaseCondenser();
};

// The method code is also the flag bit looked for in an objective, so the cases are powers of two.
// If CheckObjective fails, the method's rules are skipped and the verdict holds just what that
// check wrote.
void Evaluator::Run() {
  if (CheckObjective()) {
    switch (in.method) {
      case 1: EvaluateBF(); break;
      case 2: EvaluateEpiFL(); break;
      case 64:
        EvaluateEpiFL();
        // Method 64 follows the epi fluorescence rules and adds two: the light path may not stand
        // at 1 and the tube base port has to be 0. Neither test asks whether the unit is mounted.
        if (g_sData.iLightPath == 1) errorMask |= Bit(KA7_DATA_BIT_LIGHTPATH);
        if (g_sData.iTubeBaseCamPort != 0) errorMask |= Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT);
        break;
      case 4: case 16: case 256: EvaluatePhVrexDF(in.method); break;
      case 8: case 32: EvaluateDIC(); break;
      case 128: EvaluateExPh(); break;
      default: break;
    }
  }
}

// With an unfitting objective the units are not judged one by one, so each list gets the whole
// range of its unit. The nosepiece list is left as CheckObjective built it.
void Evaluator::ListEveryPosition() {
  verdict.lists[ObservationVerdict::kCondenser] = EveryPosition(kRangeCondenser);
  verdict.lists[ObservationVerdict::kTurret1] = EveryPosition(kRangeTurret1);
  verdict.lists[ObservationVerdict::kTurret2] = EveryPosition(kRangeTurret2);
  verdict.lists[ObservationVerdict::kBarrier1] = EveryPosition(kRangeBarrier1);
  verdict.lists[ObservationVerdict::kBarrier2] = EveryPosition(kRangeBarrier2);
  verdict.lists[ObservationVerdict::kTubeBase] = EveryPosition(kRangeTubeBaseTurret);
}

// False ends the evaluation and comes in two forms: a nosepiece outside its range leaves the lists
// unfilled, and an objective that does not fit leaves the method's nosepiece list and whole ranges
// for the other units.
bool Evaluator::CheckObjective() {
  const int p = g_sData.iNosepiece;
  if (!InRange(kRangeNosepiece, p)) {
    errorMask |= Bit(KA7_DATA_BIT_NOSEPIECE);
    return false;
  }
  QList<int>& nose = verdict.lists[ObservationVerdict::kNosepiece];
  // For the phase, DIC and Vrex methods the list also depends on the condenser, because an
  // objective there needs a matching condenser position; methods 1, 2, 64 and 256 go by the
  // objective's flag.
  switch (in.method) {
    case 1: case 2: case 64: case 256: nose = ListObjectivePositionsByFlag(uint32_t(in.method)); break;
    case 4: case 128: nose = ListPhaseObjectivePositions(ListCondenserPhasePositions()); break;
    case 8:
      nose = in.dicVariant == 1 ? ListObjectivePositionsByDIC2(ListCondenserDICPositions())
                             : ListObjectivePositionsByDIC(ListCondenserDICPositions());
      break;
    case 16: nose = ListVrexObjectivePositions(ListCondenserVrexPositions()); break;
    case 32: nose = ListDICObjectivePositionsByFlag(ListCondenserDICPositions()); break;
    default: break;
  }
  if (HasCondenserForObjective(p, uint32_t(in.method), in.dicVariant == 1)) {
    if (Mounted(ACC_ZSTAGE) && g_sData.iZEscape != 0) accessoryMask |= Bit(KA7_DATA_BIT_ZESCAPE);
    if (Mounted(ACC_BERTRAND_LENS) && g_sData.iBertrandLens != 0) accessoryMask |= Bit(KA7_DATA_BIT_BERTRAND_LENS);
    // With the assist camera open, light path 1 together with port 0 is an error. It does not stop
    // the evaluation, so the method's rules still add their bits to it.
    if (in.assistCameraOpen && Mounted(ACC_EYEPIECE_CAMERAPORT) && Mounted(ACC_LIGHTPATH) &&
        g_sData.iLightPath == 1 && g_sData.iTubeBaseCamPort == 0)
      errorMask |= Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT);
    return true;
  }
  errorMask |= Bit(KA7_DATA_BIT_NOSEPIECE);
  ListEveryPosition();
  return false;
}

// The light and slider rules that bright field, phase, Vrex, dark field and
// external phase share (bits 34, 4, 6, 5, 7, 24, 25, 26, 11, 40, 43, 14, 36, 35
// and, when asked, 29).
void Evaluator::CommonLightRules(bool bf, bool withTubeBase) {
  Q_UNUSED(bf);
  uint64_t& acc = accessoryMask;
  // In this group a part that stands in the way goes to accessoryMask, and missing transmitted
  // light goes to errorMask. A unit that is not mounted sets no bit.
  if (Mounted(ACC_DIC_PRISM) && g_sData.iDICPrism != 0) acc |= Bit(KA7_DATA_BIT_DIC_PRISM);
  if (Mounted(ACC_TURRET1) && Turret1NotOpen()) acc |= Bit(KA7_DATA_BIT_TURRET1POS);
  if (Mounted(ACC_TURRET2) && Turret2NotOpen()) acc |= Bit(KA7_DATA_BIT_TURRET2POS);
  if (Mounted(ACC_TURRET_SHUTTER1) && g_sData.iTurret1Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET1SHUTTER);
  if (Mounted(ACC_TURRET_SHUTTER2) && g_sData.iTurret2Shutter != 0) acc |= Bit(KA7_DATA_BIT_TURRET2SHUTTER);
  if (Mounted(ACC_BARRIER1) && Barrier1NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER1);
  if (Mounted(ACC_BARRIER2) && Barrier2NotOpen()) acc |= Bit(KA7_DATA_BIT_BARRIER2);
  if (Mounted(ACC_DIA_LAMP) && g_sData.iDIALampSwitch == 0) errorMask |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
  if (Mounted(ACC_SHUTTER_DIA) && g_sData.iShutterDIA == 0) errorMask |= Bit(KA7_DATA_BIT_SHUTTER_DIA);
  if (Mounted(ACC_EPI_LED) && AnyEpiLedSwitchOn(g_sData)) acc |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
  if (Mounted(ACC_BRISA) && AnyBrisaSwitchOn(g_sData)) acc |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
  if (Mounted(ACC_FERVOLUX) && g_sData.iFervoluxShutter != 0) acc |= Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER);
  if (Mounted(ACC_ANALYZER_SLOT) && g_sData.iAnalyzer != 0) acc |= Bit(KA7_QMC_BIT_ANALYZER);
  if (Mounted(ACC_DIC_POLARIZER) && g_sData.iDICPolarizer != 0) acc |= Bit(KA7_DATA_BIT_DIC_POLARIZER);
  // Left out for external phase, which needs something in the tube base; EvaluateExPh makes its
  // own test there.
  if (withTubeBase && Mounted(ACC_EYEPIECE_TUBEBASE) && TubeBaseNotOpen()) acc |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
}

// Bright field wants the whole path free. The condenser reports to accessoryMask here, while the
// phase, Vrex and DIC rules report it to errorMask, because those methods need a matching module
// in it.
void Evaluator::EvaluateBF() {
  CommonLightRules(true, true);
  if (Mounted(ACC_CONDENSER) && !IsCondenserND()) accessoryMask |= Bit(KA7_DATA_BIT_CONDENSER);
  const QString open = QStringLiteral("OPEN");
  verdict.lists[ObservationVerdict::kCondenser] = ListCondenserPositionsForFilter(open);
  verdict.lists[ObservationVerdict::kTurret1] = ListTurret1PositionsForName(open);
  verdict.lists[ObservationVerdict::kTurret2] = ListTurret2PositionsForName(open);
  verdict.lists[ObservationVerdict::kBarrier1] = ListBarrier1PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kBarrier2] = ListBarrier2PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kTubeBase] = ListExphPositionsForFilter(open);
}

// Shared by phase and external phase. Without a mounted condenser it adds neither a bit nor a
// list. If the match fails, the error is set and a placeholder text joins the search, so the list
// is still built by the same call.
void Evaluator::ListPhaseCondenser() {
  if (!Mounted(ACC_CONDENSER)) return;
  QStringList texts;
  if (!GetObjectivePhaseMatch(texts)) {
    errorMask |= Bit(KA7_DATA_BIT_CONDENSER);
    texts << QStringLiteral("Dummy");
  }
  verdict.lists[ObservationVerdict::kCondenser] = FindCondenserPositions(texts);
}

// For method 256 no condenser bit is set and its list stays unfilled. For 4 and 16 the condenser
// has to hold something and also match the objective; both tests use the same bit, so failing both
// looks like failing one.
void Evaluator::EvaluatePhVrexDF(int m) {
  CommonLightRules(false, true);
  if (m != 256 && Mounted(ACC_CONDENSER) && !IsCondenserPositionFilter()) errorMask |= Bit(KA7_DATA_BIT_CONDENSER);
  const QString open = QStringLiteral("OPEN");
  verdict.lists[ObservationVerdict::kTurret1] = ListTurret1PositionsForName(open);
  verdict.lists[ObservationVerdict::kTurret2] = ListTurret2PositionsForName(open);
  verdict.lists[ObservationVerdict::kBarrier1] = ListBarrier1PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kBarrier2] = ListBarrier2PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kTubeBase] = ListExphPositionsForFilter(open);
  if (m == 4) {
    ListPhaseCondenser();
  } else if (m == 16 && Mounted(ACC_CONDENSER)) {
    QString t = QStringLiteral("Dummy");
    if (!IsCondenserMatchingVrexObjective(t)) errorMask |= Bit(KA7_DATA_BIT_CONDENSER);
    verdict.lists[ObservationVerdict::kCondenser] = ListCondenserPositionsForFilter(t);
  }
}

// The tube base must be filled here, first with anything at all and then with what the objective
// names, both reported under one bit. A light path other than 1 goes to accessoryMask, so it is
// noted but is no error.
void Evaluator::EvaluateExPh() {
  CommonLightRules(false, false);
  if (Mounted(ACC_CONDENSER) && !IsCondenserPositionFilter()) errorMask |= Bit(KA7_DATA_BIT_CONDENSER);
  if (g_sData.iLightPath != 1) accessoryMask |= Bit(KA7_DATA_BIT_LIGHTPATH);
  if (Mounted(ACC_EYEPIECE_TUBEBASE) && !IsExphPositionFilter()) errorMask |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
  ListPhaseCondenser();
  if (Mounted(ACC_EYEPIECE_TUBEBASE)) {
    QString t = QStringLiteral("Dummy");
    if (!IsExphMatchingObjective(t)) errorMask |= Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
    verdict.lists[ObservationVerdict::kTubeBase] = ListExphPositionsForFilter(t);
  }
  const QString open = QStringLiteral("OPEN");
  verdict.lists[ObservationVerdict::kTurret1] = ListTurret1PositionsForName(open);
  verdict.lists[ObservationVerdict::kTurret2] = ListTurret2PositionsForName(open);
  verdict.lists[ObservationVerdict::kBarrier1] = ListBarrier1PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kBarrier2] = ListBarrier2PositionsForFilter(open);
}

// Prism and polarizer have to be in, and their absence is an error, the reverse of the shared
// light rules. The turret positions are left to the analyzer rules below, since a turret may have
// to hold something here.
void Evaluator::EvaluateDIC() {
  uint64_t& err = errorMask;
  uint64_t& acc = accessoryMask;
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
  // Runs from 0 to 3. 0 means the analyzer is missing, 1 is right, and above 1 each unit that
  // holds one is reported.
  const int n = int(at1) + int(at2) + int(slot);
  const QString open = QStringLiteral("OPEN"), analy = QStringLiteral("ANALY");
  // Judges one turret against `n`. Without an analyzer position it has to be open; standing at its
  // analyzer it is wrong if another unit holds one too; standing elsewhere it is wrong if it is
  // not open or if `n` is 0. Example: both turrets have an analyzer position, both are open and
  // the slot is out. Then `n` is 0 and both are reported, and turning either one in clears both.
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
         ListTurret1PositionsForName, verdict.lists[ObservationVerdict::kTurret1]);
  turret(t2, at2, FirstAnalyzerPositionTurret2(), Turret2NotOpen(), KA7_DATA_BIT_TURRET2POS,
         ListTurret2PositionsForName, verdict.lists[ObservationVerdict::kTurret2]);
  if (Mounted(ACC_ANALYZER_SLOT)) {
    // This `in` hides the member of the same name inside the block; the condenser test below uses
    // the member again. A slot that is out is fine while a turret holds the analyzer.
    const bool in = g_sData.iAnalyzer == 1;
    if ((in && n > 1) || (!in && n == 0)) err |= Bit(KA7_QMC_BIT_ANALYZER);
  }
  if (Mounted(ACC_CONDENSER)) {
    QString t = QStringLiteral("Dummy");
    if (!IsCondenserMatchingObjectiveDIC(in.dicVariant == 1, t)) err |= Bit(KA7_DATA_BIT_CONDENSER);
    verdict.lists[ObservationVerdict::kCondenser] = ListCondenserPositionsForFilter(t);
  }
  verdict.lists[ObservationVerdict::kBarrier1] = ListBarrier1PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kBarrier2] = ListBarrier2PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kTubeBase] = ListExphPositionsForFilter(open);
}

// The light rules are the transmitted ones turned around: a DIA lamp that is on is noted, while an
// epi source or epi shutter that is off is an error. Each mounted source is tested by itself, so
// one that is on does not make up for another.
void Evaluator::EvaluateEpiFL() {
  uint64_t& err = errorMask;
  uint64_t& acc = accessoryMask;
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
  verdict.lists[ObservationVerdict::kBarrier1] = ListBarrier1PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kBarrier2] = ListBarrier2PositionsForFilter(open);
  verdict.lists[ObservationVerdict::kTubeBase] = ListExphPositionsForFilter(open);

  const int v = in.epiSetting;
  const EpiPath path = EpiPathOfSetting(v);
  const int U = UpperBranchNumber();
  if (U == 1 || U == 2) {
    // The upper path uses branch `U` and the lower one the other, as 3 - U swaps 1 and 2. With U =
    // 2 and setting 4 the path is lower with r = 1, so branch 1 has to stand at 1 and, if it hosts
    // the sub-branch, the sub-branch at 2.
    const int b = path.upper ? U : 3 - U;
    const uint64_t accBit = b == 1 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2;
    if (Mounted(accBit)) {
      const int pos = b == 1 ? g_sData.iMosaMainBranch1 : g_sData.iMosaMainBranch2;
      const bool carries = SubBranchHost() == b;
      const int sub = g_sData.iMosaSubBranch;
      bool ok;
      // With r at 0 the main branch stands at 2 and the sub-branch does not matter. The other
      // settings need 1 and differ by the sub-branch, which is tested just when this branch hosts
      // it: 2 for r = 1, and 1 for the rest, which includes -1.
      if (path.r == 0) ok = pos == 2;
      else if (path.r == 1) ok = pos == 1 && (!carries || sub == 2);
      else ok = pos == 1 && (!carries || sub == 1);
      if (!ok) err |= Bit(b == 1 ? KA7_DATA_BIT_MOSA_MAIN_BRANCH1 : KA7_DATA_BIT_MOSA_MAIN_BRANCH2);
    }
  }

  const int T = UpperTurretNumber();
  // Without a known upper turret it cannot be said which turret is in the chosen path, so neither
  // is judged and both lists hold the whole range.
  if (T != 1 && T != 2) {
    verdict.lists[ObservationVerdict::kTurret1] = EveryPosition(kRangeTurret1);
    verdict.lists[ObservationVerdict::kTurret2] = EveryPosition(kRangeTurret2);
    return;
  }
  // `E` is the turret in the chosen path, found as the branch was; `e` and `o` below are that
  // turret and the other one.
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
  // The turret in the path needs its shutter open and a position that holds something other than
  // an analyzer. The other one has to be free with its shutter closed. Shutter and position are
  // tested apart, so one turret can set two bits.
  if (Mounted(e.shutterAcc) && e.shutter == 0) err |= Bit(e.shutterBit);
  if (Mounted(o.shutterAcc) && o.shutter == 1) err |= Bit(o.shutterBit);
  if (Mounted(e.acc) && (!e.holds || e.analyzer)) err |= Bit(e.bit);
  if (Mounted(o.acc) && o.holds) err |= Bit(o.bit);
  const QString valid = QStringLiteral("Valid");
  verdict.lists[ObservationVerdict::kTurret1] = ListTurret1PositionsForName(E == 1 ? valid : open);
  verdict.lists[ObservationVerdict::kTurret2] = ListTurret2PositionsForName(E == 2 ? valid : open);
}


}  // namespace observation_rules

// Settings 0..2 are the upper path and 3..5 the lower one: 5 gives 5 - 3 * 1 = 2 on the lower
// path. -1 counts as upper, and the branch rules treat its r like 2.
EpiPath EpiPathOfSetting(int v) {
  EpiPath p;
  p.upper = v <= 2;
  p.r = v - 3 * (v / 3);  // truncating: -1 stays -1
  return p;
}

// Covers each bit that the evaluation above can set. A rule that sets a further bit needs a case
// here as well, or its unit comes out as 0.
uint64_t UnitOfVerdictBit(int bit) {
  switch (bit) {
    case KA7_DATA_BIT_NOSEPIECE: return ACC_NOSEPIECE;
    case KA7_DATA_BIT_TURRET1POS: return ACC_TURRET1;
    case KA7_DATA_BIT_TURRET1SHUTTER: return ACC_TURRET_SHUTTER1;
    case KA7_DATA_BIT_TURRET2POS: return ACC_TURRET2;
    case KA7_DATA_BIT_TURRET2SHUTTER: return ACC_TURRET_SHUTTER2;
    case KA7_DATA_BIT_CONDENSER: return ACC_CONDENSER;
    case KA7_DATA_BIT_LIGHTPATH: return ACC_LIGHTPATH;
    case KA7_DATA_BIT_SHUTTER_EPI: return ACC_SHUTTER_EPI;
    case KA7_DATA_BIT_SHUTTER_DIA: return ACC_SHUTTER_DIA;
    case KA7_DATA_BIT_FERVOLUX_SHUTTER: return ACC_FERVOLUX;
    case KA7_DATA_BIT_ZESCAPE: return ACC_ZSTAGE;
    case KA7_DATA_BIT_BARRIER1: return ACC_BARRIER1;
    case KA7_DATA_BIT_BARRIER2: return ACC_BARRIER2;
    case KA7_DATA_BIT_DIALAMP_SWITCH: return ACC_DIA_LAMP;
    case KA7_DATA_BIT_TUBEBASE_CAMPORT: return ACC_EYEPIECE_CAMERAPORT;
    case KA7_DATA_BIT_TUBEBASE_TURRET: return ACC_EYEPIECE_TUBEBASE;
    case KA7_DATA_BIT_MOSA_MAIN_BRANCH1: return ACC_MOSA_MAIN_BRANCH1;
    case KA7_DATA_BIT_MOSA_MAIN_BRANCH2: return ACC_MOSA_MAIN_BRANCH2;
    case KA7_DATA_BIT_DIC_PRISM: return ACC_DIC_PRISM;
    case KA7_DATA_BIT_DIC_POLARIZER: return ACC_DIC_POLARIZER;
    case KA7_QMC_BIT_ANALYZER: return ACC_ANALYZER_SLOT;
    case KA7_DATA_BIT_EPILED_SWITCH: return ACC_EPI_LED;
    case KA7_DATA_BIT_BERTRAND_LENS: return ACC_BERTRAND_LENS;
    case KA7_QMC_BIT_BRISA_SWITCH: return ACC_BRISA;
    default: return 0;
  }
}

int EpiLightPathSetting(int n) {
  if (n < 1 || n > 2) return -1;
  return g_appConfig.checkModeEpiLightpath[size_t(n - 1)];
}

ObservationVerdict EvaluateObservation(const ObservationMethod& method) {
  observation_rules::Evaluator e(method);
  e.Run();
  return e.verdict;
}

namespace observation_rules {
// Steps of the bright-field preparation from `first` on (1-based).
void BFSteps(QmcData& r, int first) {
  auto set = [&r](int bit, int32_t& field, int value) {
    field = value;
    r.uiDataUsageMask |= Bit(bit);
  };
  // `first` skips the condenser and the two turrets, which a method may settle in another way; the
  // steps after them run for each caller. Bright field starts at 1, DIC at 4 and the other
  // transmitted methods at 2.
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
  // The barrier wheels, the lamps and the shutters from here on need to be mounted but are not
  // tested for being motorized.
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
  // Nothing is requested if no position carries the condition, if the condenser is not motorized
  // or if it is there already. Callers then start BFSteps at 2 or later, as its first step could
  // replace this with the open position.
  const int p = FindCondenserPosition(condition);
  if (p != 0 && Motorized(ACC_CONDENSER) && g_sData.iCondenser != p) {
    r.iCondenser = p;
    r.uiDataUsageMask |= Bit(KA7_DATA_BIT_CONDENSER);
  }
}

QmcData PrepareBF() {
  QmcData r;
  InitQmcData(r);
  BFSteps(r, 1);
  return r;
}

QmcData PreparePhVrexDF(int m) {
  QmcData r;
  InitQmcData(r);
  // The method code is the objective's flag, so phase takes the ring name and Vrex the
  // magnification, and an objective without the flag leaves the condenser alone. Method 256 skips
  // this, and its condenser is not moved.
  if ((m == 4 || m == 16) && Mounted(ACC_NOSEPIECE) && Mounted(ACC_CONDENSER))
    if (const QmcObjective* o = CurrentObjective(); o && (o->uiFlags & uint32_t(m)))
      CondenserTo(r, m == 4 ? o->sPhaseRing : GetVrexMagnification(*o));
  BFSteps(r, 2);
  return r;
}

// Variant 1 uses the second DIC text of the objective. Prism, polarizer and analyzer slot are not
// part of the request, so the verdict can still report them afterwards.
QmcData PrepareDIC(uint8_t v) {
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
  // Looks for the analyzer in a fixed order: slot, turret 1 and turret 2 as they stand, then an
  // analyzer position to turn to, turret 1 before turret 2. With none in place, both turrets
  // motorized and analyzers at 4 in turret 1 and 2 in turret 2, turret 1 goes to 4 and turret 2 to
  // its first open position. If neither has one, the turrets get no request.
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
  return r;
}

QmcData PrepareExPh() {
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
  // Starts at 2 to keep the condenser set above. Its last step may send the tube base to open and
  // take the ring out, so the copy decides that field: a ring position requested above is put
  // back, otherwise the bit is cleared and any value left in the field is not requested.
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
  return r;
}

// Prepares the path but leaves the light off: the DIA lamp goes off, the turret, epi and DIA
// shutters are closed and no source is switched on. EvaluateEpiFL therefore still reports a closed
// epi shutter after this request.
QmcData PrepareEpiFL(int setting) {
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

  const int v = setting;
  const EpiPath path = EpiPathOfSetting(v);
  const int U = UpperBranchNumber();
  if (U == 1 || U == 2) {
    // Same choice of branch as in EvaluateEpiFL, and the two must stay in step. With U = 1 and
    // setting 1, branch 1 goes to 1 and, if it hosts the sub-branch, the sub-branch to 2.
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
  // 0 matches neither turret, so with no known upper turret both are handled as the one outside
  // the path and sent to open if they hold something.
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
  return r;
}

}  // namespace observation_rules

// Picks the builder by method code; the result says what to change and is not sent from here.
// Method 32 uses the first DIC text whatever `dicVariant` says, and an unknown code gives a
// freshly reset record.
QmcData ObservationPreparation(const ObservationMethod& m) {
  switch (m.method) {
    case 1: return observation_rules::PrepareBF();
    case 2: case 64: return observation_rules::PrepareEpiFL(m.epiSetting);
    case 4: case 16: case 256: return observation_rules::PreparePhVrexDF(m.method);
    case 8: return observation_rules::PrepareDIC(m.dicVariant);
    case 32: return observation_rules::PrepareDIC(0);
    case 128: return observation_rules::PrepareExPh();
    default: {
      QmcData none;
      InitQmcData(none);
      return none;
    }
  }
}
