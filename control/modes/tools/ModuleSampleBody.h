#pragma once
// A body with the Mosa epi unit, for the dialog tests and pictures: filter
// turret 1 in the upper layer, turret 2 in the lower, three epi modules per
// layer, both main branches and the sub-branch on branch 1.
#include <QString>
#include <QStringList>

#include "EquipmentRules.h"
#include "PartCodes.h"
#include "QmcRecords.h"

namespace modesample {

inline void TurretNames(int list, int range, const QStringList& names) {
  for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[list][i].sName = i < names.size() ? names[i] : QString();
  g_sMetaData.iPosRange[range][0] = 1;
  g_sMetaData.iPosRange[range][1] = int(names.size());
  g_sMetaData.uiMetaDataUsageMask |= uint64_t(1) << MetaDataBitOfNameList(list);
}

inline void Code(int item, const char* code) {
  g_sDedicated.sPartCodeTable[item].sPartCode = QString::fromLatin1(code);
}

// Six modules: upper "EPI-FL", "TIRF", "FRAP", lower "EPI-FL2", "DMD", "EPI-FLL".
inline void MosaBody(bool inverted = false) {
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  g_sMetaData.iControlMode[12] = 1;  // turret 1 serves the upper layer
  g_sMetaData.iControlMode[13] = 1;  // main branch 1 is the upper layer's
  g_sMetaData.iControlMode[14] = 1;  // the sub-branch sits on branch 1
  TurretNames(kNameTurret1, kRangeTurret1, {"DAPI", "FITC", "TRITC", "Cy5"});
  TurretNames(kNameTurret2, kRangeTurret2, {"GFP", "mCherry", "YFP"});
  Code(emeiCore_FL_Turret_Lower, "TURRET-L");
  Code(emeiCore_FL_Turret_Upper, "TURRET-U");
  Code(emeiStandDirection, inverted ? "Inverted" : "Upright");
  const char* names[6] = {"EPI-FL", "TIRF", "FRAP", "EPI-FL2", "DMD", "EPI-FLL"};
  const int items[6] = {46, 47, 48, 56, 57, 58};
  for (int k = 0; k < 6; ++k) {
    g_sDedicated.sUnit[0][k].sName = QString::fromLatin1(names[k]);
    g_sDedicated.sUnit[0][k].bMounted = 1;
    g_sDedicated.sUnit[1][k].sName = QString::fromLatin1(names[k]);
    g_sDedicated.sUnit[1][k].bMounted = 1;
    Code(items[k], "ILL");
  }
  // The modules the branches bring into the path, by equipment item.
  const PartRole roles[6] = {PartRole::EpiFLModule, PartRole::TirfModule, PartRole::FrapModule,
                             PartRole::EpiFL2Module, PartRole::DmdModule, PartRole::EpiFLLargeFieldModule};
  const int places[6] = {emeiUpper_Module1, emeiUpper_Module1 + 1, emeiUpper_Module1 + 2,
                        emeiLower_Module1, emeiLower_Module1 + 1, emeiLower_Module1 + 2};
  for (int k = 0; k < 6; ++k) g_sDedicated.sPartCodeTable[places[k]].sPartCode = PartCodeOf(roles[k]);
}

// Only the lower layer's modules are mounted.
inline void LowerOnly() {
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 3; ++k) g_sDedicated.sUnit[g][k].bMounted = 0;
}

}  // namespace modesample
