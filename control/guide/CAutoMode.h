#pragma once
// The step engine of one observation guide: a snapshot of the mounted
// equipment, the selections the user made on the way, the rules that tell
// whether a frame concerns the mounted equipment and whether the body already
// is as the frame asks, the request that drives a motorized unit to the
// frame's target, and the view of a frame for the guide screens.
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "FrameView.h"
#include "ObservationVerdict.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "ScenarioModel.h"

#include <functional>

class GuideEquipment;

// Rule codes (HW_Rule1, AfterSeq) of the filter-turret frames: the frame's
// H_ID names the turret by one of the unit kinds below.
inline constexpr int kRuleTurretOpen = 1022;            // the turret at OPEN
inline constexpr int kRuleTurretAnalyzer = 1093;        // at its analyzer position
inline constexpr int kRuleTurretAnalyzerOrOpen = 1094;  // at its analyzer position, else OPEN
// The choice of the band-coded barrier wheel's filter: shown only when a
// wheel is band-coded.
inline constexpr int kRuleBaFilterChoice = 1016;
// The excitation light at the specimen: the epi-illumination shutter at the
// frame's Status, and the epi LED channel of the light-source choice lit
// (the other channels dark). Each is also the automatic operation that
// makes it so.
inline constexpr int kRuleEpiShutter = 1036;
inline constexpr int kRuleEpiLedLit = 1070;
// The transmitted light at the specimen: the dia lamp on and above 0 %. Its
// automatic operation switches the lamp on and, when it stands at 0 %, sets
// the working level (percent of the lamp's range).
inline constexpr int kRuleDiaLampLit = 1037;
inline constexpr int kDiaLampWorkingPercent = 40;
// Work done through the Bertrand lens (centring the phase rings): the lens at
// the frame's Status. The page is a condition of that work, not a setting the
// guide keeps: it is shown on every walk (never passed), is never pending,
// and its way on is live only while the lens is there.
inline constexpr int kRuleWorkWithBertrandLens = 1086;
// Every barrier wheel of a side port (left or right) at its OPEN position,
// whichever port the light goes to: a method that wants no barrier filter
// in the light path. Its automatic operation turns every such motorized
// wheel there in one request.
inline constexpr int kRuleSideBarriersOpen = 1087;
// The epi light off for a method in transmitted light: every channel of the
// epi LED illuminator and of the Brisa dark. Its automatic operation
// switches them all off in one request.
inline constexpr int kRuleEpiLightOff = 1088;

// Unit kinds (H_ID mod 1000) of the filter turrets.
inline constexpr int kUnitUpperTurret = 8;
inline constexpr int kUnitLowerTurret = 9;
inline constexpr int kUnitOnlyTurret = 20;  // the one mounted turret

// Display text of a language-table id in the guide language. The shell
// installs the language table's lookup; without one the id itself is shown.
void SetGuideTextSource(std::function<QString(const QString& id)> source);
QString GuideText(const QString& id);
// Replaces the lowest-numbered placeholder left ("%1", then "%2" ...); with
// none left the text stays as it is.
QString FillGuideText(const QString& text, const QString& value);

// The choices of a custom guide's status step (rule kinds 19 to 30): the
// value text each stores and the text id of the sentence that asks for it;
// none for the other kinds.
struct SensorStatusChoice {
  const char* value;
  const char* textId;
};
QList<SensorStatusChoice> SensorStatusChoices(int kind);

// Sends a step's change request to the body through the main window; 0 when
// the request carries no usage bit or there is no main window.
int SendGuideRequest(const QmcData& request);

// AutoShot level of the guide screens (0 off; 2 and 3 walk every frame for
// pictures): with it on, no frame is passed or searched for.
int GuideAutoShotLevel();
void SetGuideAutoShotLevel(int level);

// Names with band limits in nm; which rows are written depends on the table.
template <int N>
struct NameBandTable {
  QString names[N];
  double rows[6][N] = {};
};

struct EquipmentSnapshot {
  int32_t ScenarioIndex = -1;
  int32_t SlotReserved = 0;
  QmcMetaData MetaData;
  QmcData Data;
  uint64_t AccessoryMask = 0;
  uint8_t AutoOperation = 0;
  int32_t AutoOperationMode = 0;
  QString ObjectiveTexts[7];
  QString ObjectiveMagTexts[7];
  double ObjectiveMags[7] = {};
  uint8_t ObjectiveFlag0[7] = {};
  uint8_t ObjectivePhase[7] = {};
  uint8_t ObjectiveDic[7] = {};
  uint8_t ObjectiveFlag1[7] = {};
  uint8_t ObjectiveFlag5[7] = {};
  uint8_t ObjectiveFlag4[7] = {};
  int32_t ObjectiveDicTypes[7] = {};
  QString ObjectiveImmersions[7];
  QString ObjectivePartCodes[7];
  QString ObjectiveNaTexts[7];
  NameBandTable<12> TurretNames;
  NameBandTable<12> Barrier1Bands;
  NameBandTable<14> BandBarrierBands;
  QString CondenserNames[8];
  int32_t CondenserNumbers[8] = {};
};

// Band limits of a filter name ("EM435-485", "EM460/25", "EM400").
void FilterNameBand(const QString& name, double& lower, double& upper);

class CAutoMode {
 public:
  CAutoMode();
  ~CAutoMode();
  CAutoMode(const CAutoMode&) = delete;
  CAutoMode& operator=(const CAutoMode&) = delete;

  // Tests stand in for the body here; nullptr restores the live answers.
  void SetEquipment(const GuideEquipment* equipment);
  const GuideEquipment& Equipment() const { return *equipment_; }

  // --- equipment snapshot
  void TakeEquipmentSnapshot(uint64_t accessoryMask, const QmcMetaData& meta, const QmcData& data);
  int FindModulationCondenser(int objective) const;
  int FindPhaseRingCondenser(int objective) const;
  int FindPhaseRingCondenserForNosepiece() const;
  QString Turret1PositionName(int position) const;
  QString Turret2PositionName(int position) const;
  QString Barrier1PositionName(int position) const;
  QString Barrier2PositionName(int position) const;
  QString CondenserPositionName(int position) const;
  QString TubeBasePositionName(int position) const;
  QString ObjectiveSummary(int position) const;

  // --- selections
  void ClearResumeView() { ResumeFlag = 0; }
  // The objective and port choices the group's block keys name.
  void UseBlockChoices(int group);
  // The objective and port choices in force for `frame` of `group`: in group
  // 0 the frame's own key frame, in the others the group's block keys.
  void UseFrameChoices(int group, const WizardFrame& frame);
  // The same for the frame a position names.
  void UseChoicesAt(const FramePosition& position);
  bool RecordSelection(int keyFrame, int ruleCode, int code);
  // The rule codes of the pages that choose an objective (its entry is the page's key frame).
  static bool IsObjectiveChoiceRule(int ruleCode);
  // Whether a page of this guide chooses objective entry `entry` (0 the
  // objective to observe with, 1 the one to adjust with): an entry preset for
  // a custom guide that no page asks for is no choice of the user's.
  bool ChoosesObjective(int entry) const;
  // Whether a page of this guide has one of the rule codes `rules`.
  bool AsksFor(std::initializer_list<int> rules) const;
  void SetRuleValues(int objective2, int objective1, int port, int attachment, int selection1048,
                     int selection1099, int filterCube, int selection1014, int baFilter);
  // Automatic operation is on when switched on for the slot and a body is connected.
  bool AutoOperationOn() const { return Snapshot.AutoOperation == 1 && Snapshot.AccessoryMask != 0; }

  // --- hardware rules
  bool EvalHwRule(const WizardFrame& frame, int mode, uint8_t& mismatch, int& controlMode);
  bool BuildAutoOperation(const FramePosition& position, bool checkFirst, bool fill, QmcData& request);
  bool CheckAccessoryByHid(const WizardFrame& frame, int mode);
  // True when the custom-guide selections the frame at `position` needs are
  // made; otherwise `text` lists what is missing, one text per line.
  bool CheckRequiredSelection(const FramePosition& position, QString& text) const;
  // Field-stop slider of the chosen attachment's tier: 1 circular, 2 square,
  // 3 rectangular, 0 none or no attachment chosen.
  int GetAccessoryVariant() const;
  // Codes the engine gives a meaning to: rule codes (including the selection
  // and information frames) and automatic operations.
  static bool IsKnownRule(int code);
  static bool IsKnownAutoOperation(int code);
  // A page whose rule is a condition of its work rather than a setting.
  static bool IsConditionRule(int code) { return code == kRuleWorkWithBertrandLens; }
  // Data usage bits of the units a page sets, on this body.
  uint64_t FrameUnits(const WizardFrame& frame) const;
  int FindObjectiveByMag(int low, int high) const;
  int FindFocusingObjective() const;
  int FindTurretPositionByName(int turret, const QString& name) const;
  int FindCondenserPositionContaining(const QString& text) const;
  int FindAnalyzerPosition(int turret) const;
  int FindBandBarrierPosition(const QString& name) const;
  int FindTypedBarrierPosition(int type, const QString& name) const;
  // Excitation and emission bands of the chosen filter (nm); false and zeros
  // without a filter-cube choice.
  bool FilterWorkGet(double& exLow, double& exHigh, double& emLow, double& emHigh) const;

  // --- frame view builder
  // Fills `next` (its position and the choices already set) for frame `frame`.
  void AssembleView(FrameView& next, const WizardFrame& frame);
  bool BuildBlockButtons(FrameView& view) const;
  bool BuildFrameButtons(FrameView& view, const WizardFrame& frame);
  void BuildChoiceButtons(FrameView& view, int ruleCode, const WizardFrame& frame);
  int GetOperationKind(const FrameView& view, const WizardFrame& frame);
  bool StepFinish(FrameView& view) const;
  void AddHelpButton(FrameView& view) const;
  // Back from the main-route frame `frame` at `position` reaches another page.
  static bool HasPageBefore(const FramePosition& position, const WizardFrame& frame);

  // --- frame messages
  // The message of a frame: a custom guide's page (BuildUserFrameView) or a rule's.
  void BuildMessage(FrameView& view, const WizardFrame& frame);
  void BuildFrameView(FrameView& view, const WizardFrame& frame);
  bool BuildUserFrameView(FrameView& view, const WizardFrame& frame);
  bool PositionNameByUnit(int unit, int position, QString& text) const;
  void ComposePositionMessage(int index, FrameView& view, const WizardFrame& frame) const;
  void ComposeUnitMessage(int index, FrameView& view, const WizardFrame& frame, int current);
  void ComposeAddressMessage(int index, FrameView& view, const WizardFrame& frame, int current, const QString& name);
  void ComposeNamedMessage(const QString& name, FrameView& view, const WizardFrame& frame) const;
  void AppendDoneNote(const FrameView& at, FrameView& view);
  // "N/A", "510-" or "460-490" for a band in nm.
  static QString BandText(double low, double high);

  // --- navigation
  bool StepView(const FrameView& current, int code, FrameView& next, QmcData& request);
  bool BuildMainView(const FrameView& current, int code, FrameView& next);
  bool NavigateByCode(const FrameView& current, int code, const WizardFrame& frame, FrameView& next);
  bool ApplyFuncButton(const FrameView& current, int code, const WizardFrame& frame, FrameView& next);
  bool BuildHintWalkView(const FramePosition& current, FrameView& next, bool enter);
  bool BuildSubRouteWalkView(const FramePosition& current, FrameView& next, bool enter);
  bool FindPendingFrame(const FrameView& from, int code, FrameView& next, QmcData& request);
  // `skip`: frames (group, frame) that are not pending whatever they hold.
  bool FindPendingMainFrame(const FrameView& from, FramePosition& found, const QList<FramePosition>* skip = nullptr);
  bool FindPendingHintFrame(const FrameView& from, FramePosition& found);
  bool FindPendingSubRouteFrame(const FrameView& from, FramePosition& found);
  bool CanPassFrame(const FrameView& view);
  // A custom sensor step: its rule kind (0 for no sensor step), the unit it
  // asks to set and the position there (from 0; -1 when the body has none).
  enum class UserUnit { None, Nosepiece, Condenser, Turret1, Turret2, Barrier1, Barrier2 };
  struct UserTarget {
    int kind = 0;
    UserUnit unit = UserUnit::None;
    int index = -1;
  };
  UserTarget UserFrameTarget(const WizardFrame& frame) const;
  bool UserFrameHolds(const WizardFrame& frame) const;
  bool CheckFrameSkipCode(const WizardFrame& frame) const;

  // --- stepping
  // `next` must be a fresh view; the request's usage mask is 0 when nothing
  // is to be sent.
  bool StepMain(const FrameView& current, int code, FrameView& next, QmcData& request);
  bool StepWithAutoPass(const FrameView& current, int code, FrameView& next, QmcData& request);
  bool ResumeCheck(const FrameView& current, int code, FrameView& next, QmcData& request);
  void SettleView(FrameView& next, const FrameView& reference, int code, QmcData& request);
  bool StepSubRoot(const FramePosition& current, FrameView& next);
  bool StepHint(const FramePosition& current, FrameView& next);
  // How the body stands now to the frame at a position: the body is as the
  // frame asks, a unit reports another state, or the frame cannot be judged
  // (no unit, a unit moved by hand, a page that only informs).
  // Allows: a condition page whose condition holds (it may go on; nothing
  // of it is done).
  enum class Verdict { Unknown, Holds, Differs, Allows };
  Verdict JudgeFrame(const FramePosition& position);
  bool GetProgressInfo(const FramePosition& position, int& count, int& index, int& routeKind, QString& title) const;
  void GetHintRouteName(QString& text, const FramePosition& position) const;
  void GetSubRouteName(QString& text, const FramePosition& position) const;
  bool GetSelectionTexts(QString& objectives, QString& filters) const;
  bool CountApplicableFrames();

  // --- the guide's end
  // The last page of the guide (the end frame of its last group) says that
  // the guide is done only while the check mode's verdict of the guide's
  // method marks nothing on the body as it is, every step of the user's own
  // holds and every page before it was seen or holds. Otherwise the guide
  // goes to the first page in its order that is not done, or the last page
  // names what is still to do.
  // The method the guide is judged as (method -1: none, for a guide of the
  // user's own that copies no method).
  ObservationMethod EndMethod() const;
  bool IsEndPosition(const FramePosition& position) const;
  struct EndVerdict {
    // Data usage bits of the units the check marks (the user's own steps'
    // units left out), and of those the change that the check's Start would
    // send sets.
    uint64_t marks = 0;
    uint64_t settable = 0;
    QmcData preparation;
    // The steps of the user's own that do not hold.
    QList<FramePosition> userSteps;
    bool Holds() const { return marks == 0 && userSteps.isEmpty(); }
  };
  EndVerdict JudgeEnd();
  // The units (data usage bits) that the user's own steps of this guide set:
  // in a user's guide the step wins, so the guide's other pages and the end
  // leave them to it.
  uint64_t UserClaimedUnits() const { return claimedUnits_; }
  void RefreshUserClaims();
  // The last page as it was last judged.
  EndVerdict EndState;
  // `view`, the last page, naming what EndState marks and the steps not done.
  void ShowEndVerdict(FrameView& view);

  // The frame a position denotes (main, sub-route or hint route); nullptr when
  // there is none.
  const WizardFrame* FrameAt(const FramePosition& position) const;

  // --- scenario access and the guide editor (at the current position)
  // A copy of the frame a position names; sub-route and hint frames carry
  // their route flag.
  bool ReadFrameAt(const FramePosition& position, WizardFrame& out) const;
  void GetPosition(FramePosition& out) const;
  bool CopyFrameFrom(const FramePosition& source);
  bool MoveFrameFrom(const FramePosition& source);
  bool DeleteFrame();
  bool UpdateFrame(const FrameView& view);
  bool ModifyFrame(const FrameView& view);

  // --- the engine's fields
  EquipmentSnapshot Snapshot;
  ScenarioModel* Model = nullptr;
  uint8_t ModelBorrowed = 0;
  QList<int32_t> ObjectiveChoices;
  QList<int32_t> PortChoices;
  int32_t ObjectiveChoice = -1;
  int32_t PortChoice = 0;
  int32_t FilterCubeChoice = -1;
  int32_t FilterCube2Choice = -1;
  int32_t Barrier1Choice = -1;
  int32_t BaFilterChoice = -1;
  int32_t TierChoice = -1;
  uint8_t TurretPairFlag = 0;
  int32_t AttachmentChoice = -1;
  int32_t EpiPathChoice = -1;
  int32_t EpiPath2Choice = -1;
  int32_t Choice1055 = -1, Choice1053 = -1, Choice1054 = -1, Choice1056 = -1, Choice1057 = -1;
  int32_t DicSliderChoice = -1;
  GraphDyeInfo ChosenDye;
  uint8_t DyeChosen = 0;
  FramePosition LastPosition;
  uint8_t ResumeFlag = 0;
  FrameView ResumeView;
  uint8_t DioramaFlags[2] = {0, 0};
  uint8_t Mismatch = 0;
  // Main-route pages shown, or passed as done, on this walk of the guide.
  QSet<int> Seen;

 private:
  struct RuleContext;
  // Snapshot fields of the metadata that the rules read.
  int UpperTurret() const;
  int LowerTurret() const { return UpperTurret() == 1 ? 2 : 1; }
  int OnlyTurret() const;
  const QString& MetaName(int list, int position) const;
  double ChosenObjectiveMag() const;
  const QmcObjective* ChosenObjective() const;

  bool IsManualBody() const;
  // The choices of the engine kept while a frame elsewhere is judged.
  struct KeepChoices {
    explicit KeepChoices(CAutoMode& engine)
        : m(engine), objective(engine.ObjectiveChoice), port(engine.PortChoice) {}
    ~KeepChoices() {
      m.ObjectiveChoice = objective;
      m.PortChoice = port;
    }
    KeepChoices(const KeepChoices&) = delete;
    KeepChoices& operator=(const KeepChoices&) = delete;
    CAutoMode& m;
    const int32_t objective, port;
  };
  // The way on of a page that may go on, unless the page has none.
  void ShowWayOn(FrameView& view);
  // After a jump to a pending frame: its Next (or Help choice) waits.
  void HidePendingNext(FrameView& next);
  // A step of the user's own that asks the body for a unit's setting.
  bool IsUserSensorStep(const WizardFrame& frame) const;
  // The step as the guide screens take it, before the end is judged.
  bool StepOnce(const FrameView& current, int code, FrameView& next, QmcData& request);
  // The end reached by `next`: judged, and `next` turned into the page to go
  // to or the last page naming what is still to do. `sent`: the step sends
  // a change, after whose answer the wizard judges again.
  void SettleEnd(const FrameView& current, int code, FrameView& next, bool sent);
  // The first page before the end, in the guide's order, that is not done:
  // one that was never seen and does not hold, or one the pending search finds.
  bool FindEndPending(const FrameView& end, const QList<FramePosition>& skip, FramePosition& found);
  void See(const FramePosition& position);
  bool WasSeen(int group, int frame) const;
  // A step of the user's own owns the unit of a page of the guide.
  bool ClaimedByUser(const WizardFrame& frame) const;
  // A step of the user's own whose unit the body has, at a place it has.
  bool UserStepCanHold(const WizardFrame& frame) const;
  // One line of the last page for a unit the verdict marks.
  QString EndMarkLine(int bit) const;
  // The Auto of the last page: the check's Start restricted to the marked
  // units it can drive.
  bool EndAutoOperation(bool fill, QmcData& request) const;
  // The button that goes on from a view: Next, or the Help route's first choice.
  static ButtonSlot& WayOn(FrameView& view);
  // A view whose frame is not done: without the done note (its message built
  // again when `noted`), and, when a unit reports another state than the
  // frame asks (`differs`), its way on waits while the guide drives the body.
  void ShowUndone(FrameView& view, bool noted, bool differs);
  // 1 when the field-diaphragm test 1..4 finds the slider the frame needs.
  int FieldStopTest(int which) const;
  bool TurretOpenRule(int turret, int mode, uint8_t& mismatch, int& control) const;
  bool TurretCubeRule(int turret, int target, int mode, uint8_t& mismatch, int& control) const;
  bool TurretAnalyzerRule(int turret, int mode, uint8_t& mismatch, int& control) const;
  bool TurretAnalyzerOrOpenRule(int turret, int mode, uint8_t& mismatch, int& control) const;
  // Turret `turret` (1, 2) is mounted and stands at an analyzer cube.
  bool TurretCubeInPath(int turret) const;
  // Turret `turret` (1, 2) stands at an analyzer cube that is the only
  // analyzer in the path: neither the analyzer slot nor the other turret has
  // one in. The DIC check takes such a cube for the analyzer.
  bool TurretCubeIsTheAnalyzer(int turret) const;
  bool EvalSpecialRule(const WizardFrame& frame, int code, int mode, uint8_t& mismatch, int& control);
  // The side-port barrier wheels (1, 2) that are mounted; 0 ends the list.
  std::array<int, 3> SideBarrierWheels() const;
  // Index of the first OPEN (or "Empty") name of barrier wheel 1 or 2, or -1.
  int OpenBarrierPosition(int wheel) const;

  bool WriteFrameAt(const FramePosition& position, WizardFrame frame, bool insert);
  bool RemoveFrameAt(const FramePosition& position);
  void FillSecondLabels(FrameView& view, int type2nd) const;
  QString LedText(int list, int index) const;

  bool TurretMove(int turret, int target, bool fill, QmcData& request) const;
  bool TurretToOpen(int turret, bool fill, QmcData& request) const;
  bool TurretToAnalyzer(int turret, bool fill, QmcData& request) const;

  const GuideEquipment* equipment_;
  uint64_t claimedUnits_ = 0;
  // Steps of the user's own the user went on from to the last page on this
  // walk: the end names them while they do not hold.
  QList<FramePosition> leftUserSteps_;
};
