/*
 * Puts the state model's global mirrors into a known condition for a test and gives them back.
 * FreshBody copies the globals in its constructor and writes them back in its destructor, so
 * changes made while it lives do not reach the next test. Inside that span SetKa7EPictureBody and
 * SetPositionNames fill the same globals directly, while ScriptedBodyLink answers from its own
 * public fields, which a test sets by hand.
 */
#include "BodyTestSupport.h"

#include <QStringList>

#include <cstring>

#include "AccessoryMask.h"
#include "ProcessFlags.h"
#include "Utilities.h"

namespace ka7test {

bool ScriptedBodyLink::FirmwareAtLeast(const QString& tag) const {
  // An empty version lets the one flag answer for every tag. Otherwise the leading :: is needed to
  // reach the global function, as the plain name would find this member.
  return version.isEmpty() ? firmware : ::FirmwareAtLeast(version, tag);
}

uint8_t ScriptedBodyLink::StatusByte(int page, int index) const {
  return (page >= 1 && page <= 4 && index >= 0 && index < 64) ? pages[page - 1][index] : 0;
}

void ScriptedBodyLink::Clear() { std::memset(pages, 0, sizeof pages); }

FreshBody::FreshBody(int32_t execType)
    : data_(g_sData),
      meta_(g_sMetaData),
      dedicated_(g_sDedicated),
      mode_(g_sMode),
      model_(g_iBodyModel),
      offline_(g_bOffline),
      exec_(ExecType) {
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  g_sMode = QmcModeData{};
  g_iBodyModel = 0;
  g_bOffline = false;
  ExecType = execType;
}

FreshBody::~FreshBody() {
  g_sData = data_;
  g_sMetaData = meta_;
  g_sDedicated = dedicated_;
  g_sMode = mode_;
  g_iBodyModel = model_;
  g_bOffline = offline_;
  ExecType = exec_;
}

void SetPositionNames(int list, const QStringList& names) {
  for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[list][i].sName = i < names.size() ? names[i] : QString();
  g_sMetaData.uiMetaDataUsageMask |= 1ull << MetaDataBitOfNameList(list);
}

namespace {

void Objective(int i, const char* series, double mag, double na, const char* imm) {
  QmcObjective& o = g_sMetaData.sObjective[i];
  o.sSeries = QString::fromLatin1(series);
  o.dMagnification = mag;
  o.dNA = na;
  o.sImmersion = QString::fromLatin1(imm);
  o.uiFlags = 1 | 2;
}

}  // namespace

// Resets the data, metadata and dedicated mirrors but neither g_sMode nor ExecType. It restores
// nothing itself, so the off-line flag set here stays on unless a FreshBody around the call puts
// it back.
void SetKa7EPictureBody(ScriptedBodyLink& link) {
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  g_iBodyModel = 0;
  g_bOffline = true;
  Objective(0, "PlanFL", 4, 0.13, "Dry");
  Objective(1, "PlanFL", 10, 0.3, "Dry");
  Objective(2, "PlanApo", 20, 0.75, "Dry");
  Objective(3, "PlanApo", 40, 0.95, "Dry");
  Objective(4, "PlanApo", 60, 1.4, "Oil");
  Objective(5, "PlanApo", 100, 1.45, "Oil");
  g_sMetaData.uiMetaDataUsageMask |= 1;
  SetPositionNames(kNameCondenser, {"OPEN", "Ph1", "Ph2", "Ph3", "N1", "N2", "NR"});
  SetPositionNames(kNameTurret1, {"DAPI", "FITC", "TRITC", "OPEN", "-----", "ANALYZER"});
  SetPositionNames(kNameLightPath, {"E100", "R100", "AUX", "L100"});
  g_sData.iNosepiece = 3;
  g_sData.iTurret1Pos = 2;
  g_sData.iCondenser = 3;
  g_sData.iLightPath = 2;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 62;
  link.mask = ACC_ZSTAGE | ACC_XYSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
              ACC_LIGHTPATH | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA | ACC_DIA_LAMP | ACC_EYEPIECE_CAMERAPORT;
}

}  // namespace ka7test
