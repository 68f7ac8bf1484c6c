#pragma once
// What the guide engine asks of the live body besides its own snapshot: how a
// unit is controlled, what the wheels and turrets show now, the body model and
// status bytes of the link in use, and a few answers of the state model over
// the dedicated record. The engine asks through this interface so that tests
// can stand in for the body; the live answers come from the state model.
#include <cstdint>
#include <functional>

#include <QStringList>

#include "BranchUnits.h"
#include "Ka7StatusPages.h"
#include "ObservationVerdict.h"
#include "PositionNames.h"

// Questions about single equipment items of the dedicated record; the
// argument is an illuminator number 1..6, an objective index 0..5 or a tier
// (0 upper, 1 lower) where the question needs one.
enum class GuideQuery {
  DiaLampType1,
  SextupleNosepiece,
  PlainNosepiece,
  SimpleEpiModule,      // tier
  IlluminatorEpiLed,    // illuminator
  IlluminatorFervolux,  // illuminator
  IlluminatorBrisa,     // illuminator
  IlluminatorOther,     // illuminator
  LightShield,
  VrexPolarizer,
  TwoFilterDevices,
  AssistCameraOpen,
  // 1 one of the three condenser turrets, 2 the long-working-distance
  // condenser, 3 the high-NA condenser slider, 0 anything else.
  CondenserKind,
  // 1 high-NA oil lens, 2 extra-long, 3 long-working-distance, 4 modulation
  // contrast, 0 anything else.
  CondenserLensKind,
  // 1 circular, 2 square, 3 rectangular field-stop slider, 0 none (tier).
  FieldStopKind,
  ObjectiveCollar,       // objective index
  ElwdVrexObjective,     // objective index
  VrexObjectiveWithCondenser,
  BrisaFieldSet,         // the dedicated field the body takes with "1238,%d"
  // Mode checks of the observation methods: the answer is the check's result
  // (1 can be guided), the error number is written to the second argument.
  CheckBF, CheckPh, CheckDIC, CheckEpiFL, CheckVrex, CheckIMSI,
};

// Type of the band-coded barrier wheel.
inline constexpr int kBandBarrierType = 3;

class GuideEquipment {
 public:
  virtual int Ask(GuideQuery query, int argument = 0) const = 0;
  // The observation-method checks with their error number.
  virtual int CheckMode(GuideQuery check, int& error) const = 0;
  virtual ~GuideEquipment() = default;
  // -1 not mounted, 0 intelligent, 1 motorized, 2 manual.
  virtual int ControlMode(uint64_t accessoryBit) const = 0;
  // Type of barrier wheel 1 or 2 (1 left, 2 right, kBandBarrierType).
  virtual int BarrierType(int wheel) const = 0;
  // Filter turret 1 or 2 stands at an OPEN or blank position now.
  virtual bool TurretOpenNow(int turret) const = 0;
  virtual bool BarrierOpenNow(int wheel) const = 0;
  virtual bool TurretAnalyzerNow(int turret) const = 0;
  // Position `position` of filter turret 1 or 2 is OPEN or blank.
  virtual bool TurretPositionOpen(int turret, int position) const = 0;
  // 0 Ka7-E, 1 Ka7-A, 2 Ka7-U.
  virtual int BodyModel() const = 0;
  // Byte of the link's equipment status record (pages of 64 bytes in a row),
  // at StatusIndex.
  virtual uint8_t StatusByte(int index) const = 0;
  virtual int IlluminatorList(int group, IlluminatorEntry entries[6], bool checkPartCodes, bool resolve) const = 0;
  // Condenser position for a DIC type 1..3; 0 when there is none.
  virtual int CondenserDICPosition(int type) const = 0;
  virtual bool CondenserNASufficient(int objectiveIndex) const = 0;
  // The dedicated record marks the objective of this nosepiece index as set.
  virtual bool NosepiecePositionMarked(int index) const = 0;
  // The main branch slot of the tier (0 upper, 1 lower) holds a motorized or
  // an intelligent main branch.
  virtual bool MainBranchDriven(int tier) const = 0;
  // Name of a position of filter turret 1 or 2 in the live metadata.
  virtual QString LiveTurretPositionName(int turret, int position) const = 0;
  // The condenser has a position for the module named by the condition(s).
  virtual bool HasCondenserFor(const QString& condition) const = 0;
  virtual bool HasCondenserForEither(const QString& a, const QString& b) const = 0;
  virtual bool HasCondenserForObjective(const QString& dicType, const QString& dicType2) const = 0;
  // Phase rings (upper case) that the fitted condenser accepts; empty when it
  // takes none.
  virtual QStringList AcceptedPhaseRings() const = 0;
  // The check mode's verdict of an observation method on the body as it is,
  // and the change its Start would send to prepare the body for it.
  virtual ObservationVerdict MethodVerdict(const ObservationMethod& method) const = 0;
  virtual QmcData MethodPreparation(const ObservationMethod& method) const = 0;

  // Helpers over the answers above.
  // Where byte `offset` of status page `page` (1..4) stands in the row of pages.
  static constexpr int StatusIndex(int page, int offset) { return (page - 1) * ka7::status::kPageSize + offset; }
  bool NoFifthNosepiecePosition() const {
    constexpr int kNosepiece = StatusIndex(3, ka7::status::page3::Nosepiece);
    return IsCollarNosepieceUnit(StatusByte(kNosepiece), StatusByte(kNosepiece + 1));
  }
  int TubeBaseKind() const { return StatusByte(StatusIndex(1, ka7::status::page1::Eyepiece_TubeBase)) & 3; }
};

// The assist camera lives beside the guide; the shell tells the live answers
// whether it is open (without a query it counts as closed).
void SetGuideCameraOpenQuery(std::function<bool()> query);

// The state model's answers; shared by every engine unless a test installs
// another.
const GuideEquipment& LiveGuideEquipment();
