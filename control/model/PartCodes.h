#pragma once
// Catalogue part codes that the equipment rules compare against, named by the
// role of the part. These are the codes the equipment files list; the same
// table is shipped as ":/Microscope/PartCodes.csv" for the equipment files and
// the tests. Comparisons with them are exact and case-sensitive.
#include <QList>
#include <QString>
#include <initializer_list>

enum class PartRole {
  // item 0, transmitted-light lamp
  LedDiaLamphouse,
  // item 1, polarizer
  DICPolarizer,
  IntelligentPolarizer,
  VrexPolarizer,
  // item 2, condenser
  ElwdSCondenser,
  HnaCondenserSlider,
  CondenserTurret,
  IntelligentCondenserTurret,
  MotorizedCondenserTurret,
  // item 3, condenser lens
  HnaDryLens,
  HnaOilLens,
  ElwdLens,
  LwdLens,
  ClwdLens,
  VrexLens,
  DarkFieldOilLens,
  DarkFieldDryLens,
  // item 11, nosepiece
  SextupleNosepiece,
  DICSextupleNosepiece,
  // item 13, lower filter turret slot
  StageUpBarrierWheel,
  // items 40 and 50, main branch slot
  SimpleEpiAttachment,
  // items 42-44 and 52-54, epi modules
  EpiFLModule,
  EpiFLLargeFieldModule,
  EpiFL2Module,
  EpiFL3Module,
  EpiFLLargeField2Module,
  TirfModule,
  TovrelTirfModule,
  HalvekModule,
  DmdModule,
  FrapModule,
  MotorizedTirfModule,
  // items 46-48 and 56-58, illuminators
  FervoluxFibreIlluminator,
  FervoluxIlluminator,
  EpiLedIlluminator,
  BrisaLedSystem,
  // objectives (catalogue of known objectives)
  AutoCollarObjective1,
  AutoCollarObjective2,
  AutoCollarObjective3,
  AutoCollarObjective4,
  ElwdVrexObjective20x,
  ElwdVrexObjective40x,
  LambdaSSilicone25x,
  LambdaSSilicone40x,
  LambdaSSilicone100x,
};

struct PartCodeRow {
  PartRole role;
  const char* roleName;  // the role's name in the shipped table
  const char* section;   // equipment-file slot section, or "Objective"
  const char* code;
};

// Every role once, in enum order.
const QList<PartCodeRow>& PartCodeTable();
// The code of a role.
const QString& PartCodeOf(PartRole role);
// Whether the code is the part code of one of the roles.
bool IsOneOf(const QString& code, std::initializer_list<PartRole> roles);
