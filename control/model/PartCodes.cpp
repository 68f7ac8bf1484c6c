/*
 * Keeps a fixed table that ties each part role to its catalogue code, and answers from it what a
 * role's code is and whether a code belongs to a set of roles. The list and the index by role are
 * built from the constant rows on first use and kept until exit, so callers may hold the returned
 * references. Set tests go through the lookup by role and compare ready strings instead of
 * converting literals each time.
 */
#include "PartCodes.h"

#include <array>

namespace {
// Rows must stay in enum order, because PartCodeTable() hands them out as they stand. The
// assertion below checks only their number, so a swapped or doubled row would still compile.
const PartCodeRow kPartCodeRows[] = {
    {PartRole::LedDiaLamphouse, "LedDiaLamphouse", "DIA_Lamp", "LHD10600"},
    {PartRole::DICPolarizer, "DICPolarizer", "Polarizer", "PLZ10110"},
    {PartRole::IntelligentPolarizer, "IntelligentPolarizer", "Polarizer", "PLZ10120"},
    {PartRole::VrexPolarizer, "VrexPolarizer", "Polarizer", "PLZ10130"},
    {PartRole::ElwdSCondenser, "ElwdSCondenser", "Condenser", "CND10210"},
    {PartRole::HnaCondenserSlider, "HnaCondenserSlider", "Condenser", "CND10220"},
    {PartRole::CondenserTurret, "CondenserTurret", "Condenser", "CND10230"},
    {PartRole::IntelligentCondenserTurret, "IntelligentCondenserTurret", "Condenser", "CND10240"},
    {PartRole::MotorizedCondenserTurret, "MotorizedCondenserTurret", "Condenser", "CND10250"},
    {PartRole::HnaDryLens, "HnaDryLens", "Condenser_Lens", "CNL10310"},
    {PartRole::HnaOilLens, "HnaOilLens", "Condenser_Lens", "CNL10320"},
    {PartRole::ElwdLens, "ElwdLens", "Condenser_Lens", "CNL10330"},
    {PartRole::LwdLens, "LwdLens", "Condenser_Lens", "CNL10340"},
    {PartRole::ClwdLens, "ClwdLens", "Condenser_Lens", "CNL10350"},
    {PartRole::VrexLens, "VrexLens", "Condenser_Lens", "CNL10360"},
    {PartRole::DarkFieldOilLens, "DarkFieldOilLens", "Condenser_Lens", "CNL10370"},
    {PartRole::DarkFieldDryLens, "DarkFieldDryLens", "Condenser_Lens", "CNL10380"},
    {PartRole::SextupleNosepiece, "SextupleNosepiece", "Nosepiece", "NSP11010"},
    {PartRole::DICSextupleNosepiece, "DICSextupleNosepiece", "Nosepiece", "NSP11020"},
    {PartRole::StageUpBarrierWheel, "StageUpBarrierWheel", "FL_Turret_Lower", "FTB11240"},
    {PartRole::SimpleEpiAttachment, "SimpleEpiAttachment", "Branch1", "EFM20160"},
    {PartRole::EpiFLModule, "EpiFLModule", "Module1", "EFM20110"},
    {PartRole::EpiFLLargeFieldModule, "EpiFLLargeFieldModule", "Module1", "EFM20130"},
    {PartRole::EpiFL2Module, "EpiFL2Module", "Module1", "EFM20120"},
    {PartRole::EpiFL3Module, "EpiFL3Module", "Module1", "EFM20150"},
    {PartRole::EpiFLLargeField2Module, "EpiFLLargeField2Module", "Module1", "EFM20170"},
    {PartRole::TirfModule, "TirfModule", "Module1", "ETM20210"},
    {PartRole::TovrelTirfModule, "TovrelTirfModule", "Module1", "ETM20230"},
    {PartRole::HalvekModule, "HalvekModule", "Module1", "ESM20410"},
    {PartRole::DmdModule, "DmdModule", "Module1", "EMM20330"},
    {PartRole::FrapModule, "FrapModule", "Module1", "EMM20340"},
    {PartRole::MotorizedTirfModule, "MotorizedTirfModule", "Module1", "ETM20220"},
    {PartRole::FervoluxFibreIlluminator, "FervoluxFibreIlluminator", "Illuminator1", "ILF15410"},
    {PartRole::FervoluxIlluminator, "FervoluxIlluminator", "Illuminator1", "ILF15420"},
    {PartRole::EpiLedIlluminator, "EpiLedIlluminator", "Illuminator1", "ILL15430"},
    {PartRole::BrisaLedSystem, "BrisaLedSystem", "Illuminator1", "ILB15440"},
    {PartRole::AutoCollarObjective1, "AutoCollarObjective1", "Objective", "SAC13000"},
    {PartRole::AutoCollarObjective2, "AutoCollarObjective2", "Objective", "SAC14000"},
    {PartRole::AutoCollarObjective3, "AutoCollarObjective3", "Objective", "SAC16000"},
    {PartRole::AutoCollarObjective4, "AutoCollarObjective4", "Objective", "SAC20000"},
    {PartRole::ElwdVrexObjective20x, "ElwdVrexObjective20x", "Objective", "EFL12000"},
    {PartRole::ElwdVrexObjective40x, "ElwdVrexObjective40x", "Objective", "EFL14000"},
    {PartRole::LambdaSSilicone25x, "LambdaSSilicone25x", "Objective", "SLS12500"},
    {PartRole::LambdaSSilicone40x, "LambdaSSilicone40x", "Objective", "SLS14000"},
    {PartRole::LambdaSSilicone100x, "LambdaSSilicone100x", "Objective", "SLS20000"},
};
constexpr int kRowCount = int(sizeof(kPartCodeRows) / sizeof(kPartCodeRows[0]));
// Enumerators count from 0, so the last role's value plus one is the number of roles: 44 + 1 = 45
// rows. A role added at the end must take the place of the one named here; otherwise its missing
// row goes unnoticed and PartCodeOf() would index past its array.
static_assert(kRowCount == int(PartRole::LambdaSSilicone100x) + 1, "one row per role");
}  // namespace

const QList<PartCodeRow>& PartCodeTable() {
  static const QList<PartCodeRow> table(std::begin(kPartCodeRows), std::end(kPartCodeRows));
  return table;
}

const QString& PartCodeOf(PartRole role) {
  // The lambda runs once, on the first call, and C++ makes this initialisation thread-safe. Each
  // code is stored at its role's value, DICPolarizer at index 1 for example, so a lookup needs no
  // search.
  static const std::array<QString, kRowCount> codes = [] {
    std::array<QString, kRowCount> out;
    for (const PartCodeRow& row : kPartCodeRows) out[size_t(row.role)] = QString::fromLatin1(row.code);
    return out;
  }();
  // There is no bounds check, so the role must be a declared enumerator and not a number cast
  // unchecked.
  return codes[size_t(role)];
}

// Stops at the first match: PLZ10120 tested against DICPolarizer and IntelligentPolarizer fails
// the first comparison and returns true on the second. An empty role list gives false.
bool IsOneOf(const QString& code, std::initializer_list<PartRole> roles) {
  for (PartRole role : roles)
    if (code == PartCodeOf(role)) return true;
  return false;
}
