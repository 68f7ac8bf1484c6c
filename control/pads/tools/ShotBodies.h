/*
 * Fills the global mirrors (g_sData, g_sMetaData, g_sDedicated) and the scripted link's mask and
 * status pages, so that a page reading either finds the same body. SetBody first writes the state
 * common to the models, then a switch gives each model its units and system name. The picture tool
 * calls it before constructing each pad, and Save ends the path by writing the drawn widget to a
 * file.
 */
#pragma once
// The bodies the picture tools show: each simulated model (Ka7-E, Ka7-A,
// Ka7-U) with objectives, filters, light sources and its mounted units, and
// a link that reports them.
#include <QString>
#include <QWidget>
#include <QStringList>
#include <cstring>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "BodyTestSupport.h"
#include "EquipmentRules.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ShotPicture.h"

namespace shots {

using ShotLink = ka7test::ScriptedBodyLink;

inline void Names(int list, const QStringList& names) { ka7test::SetPositionNames(list, names); }

// Index i counts from 0, while the nosepiece position counts from 1. In the calls below, methods
// gains 4 where a phase ring is named and 8 where a DIC type is.
inline void Objective(int i, double mag, double na, const char* imm, uint32_t methods = 1 | 2, const char* phase = "",
               const char* dic = "") {
  QmcObjective& o = g_sMetaData.sObjective[i];
  o.dMagnification = mag;
  o.dNA = na;
  o.sImmersion = QString::fromLatin1(imm);
  o.uiFlags = methods;
  o.sPhaseRing = QString::fromLatin1(phase);
  o.sDICType = QString::fromLatin1(dic);
}

// A body as the simulator starts it: objectives, filters, light sources.
inline void SetBody(ShotLink& link, int model) {
  // Whole records are reset because some fields are set for one model only: without this, model 1
  // would inherit the condenser part code and iBarrier1Type of model 0.
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  g_iBodyModel = model;
  // Models 0 and 1 run offline, model 2 does not.
  g_bOffline = model != 2;
  Objective(0, 4, 0.13, "Dry");
  Objective(1, 10, 0.3, "Dry", 1 | 2 | 4, "Ph1");
  Objective(2, 20, 0.75, "Dry", 1 | 2 | 8, "", "N2");
  Objective(3, 40, 0.95, "Dry", 1 | 2 | 8, "", "N2");
  Objective(4, 60, 1.4, "Oil");
  Objective(5, 100, 1.45, "Oil");
  g_sMetaData.uiMetaDataUsageMask |= 1;
  Names(kNameCondenser, {"OPEN", "Ph1", "Ph2", "Ph3", "N1", "N2", "NR"});
  Names(kNameTurret1, {"EX340-380:DM400:BA435-485", "EX465-495:DM505:BA515-555", "EX528-553:DM565:BA590-650",
                       "OPEN", "-----", "ANALYZER"});
  Names(kNameTurret2, {"EX340-380:DM400:BA435-485", "EX465-495:DM505:BA515-555", "OPEN", "-----", "-----", "-----"});
  Names(kNameLightPath, {"E100", "R100", "AUX", "L100"});
  Names(kNameBarrier1, {"OPEN", "EM435-485", "EM515-555", "EM590-650", "-----", "-----", "-----"});
  Names(kNameExPhase, {"OPEN", "Ph1", "Ph2", "Ph3"});
  Names(kNameZoom, {"1.0x", "1.5x"});
  g_sMetaData.iLedWavelength[0] = 385;
  g_sMetaData.iLedWavelength[1] = 475;
  g_sMetaData.iLedWavelength[2] = 550;
  g_sMetaData.iLedWavelength[3] = 621;
  // Positions count from 1: nosepiece 3 is sObjective[2], the 20x, and turret 2 below is the
  // second name, EX465-495.
  g_sData.iNosepiece = 3;
  g_sData.iCondenser = 1;
  g_sData.iTurret1Pos = 2;
  g_sData.iTurret1Shutter = 1;
  g_sData.iTurret2Pos = 1;
  g_sData.iShutterDIA = 0;
  g_sData.iShutterEpi = 1;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 40;
  // The LED arrays count from 0, so entries 1 and 2 are the 475 and 550 wavelengths set above.
  g_sData.iEpiLedSwitch[1] = 1;
  g_sData.iEpiLedPos[1] = 4;
  g_sData.iEpiLedSwitch[2] = 1;
  g_sData.iEpiLedPos[2] = 6;
  g_sData.iLightPath = 1;
  g_sData.iBarrier1 = 3;
  g_sData.iDICPrism = 0;
  std::memset(link.pages, 0, sizeof link.pages);
  link.pages[0][ka7::status::page1::Eyepiece_TubeBase] = 3;
  // The mask is assigned whole, so no unit of an earlier model stays mounted. The state above is
  // kept even for units a mask leaves out: model 2 has iEpiLedSwitch[1] at 1 but no ACC_EPI_LED.
  switch (model) {
    case 0:
      link.mask = ACC_ZSTAGE | ACC_XYSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
                  ACC_TURRET2 | ACC_TURRET_SHUTTER2 | ACC_LIGHTPATH | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA |
                  ACC_DIA_LAMP | ACC_EPI_LED | ACC_EYEPIECE_CAMERAPORT | ACC_DIC_PRISM | ACC_DIC_POLARIZER |
                  ACC_ANALYZER_SLOT | ACC_OPTZOOM | ACC_BARRIER1;
      g_sDedicated.sSystemName = QStringLiteral("Ka7-E  Lab 2.14");
      g_sDedicated.sPartCodeTable[emeiPillar_Condenser].sPartCode = QStringLiteral("CND10210");
      g_sDedicated.iBarrier1Type = 3;
      break;
    case 1:
      link.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 | ACC_LIGHTPATH |
                  ACC_SHUTTER_EPI | ACC_SHUTTER_DIA | ACC_DIA_LAMP | ACC_EPI_LED | ACC_DIC_POLARIZER;
      g_sDedicated.sSystemName = QStringLiteral("Ka7-A  Imaging room");
      break;
    default:
      link.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_LIGHTPATH | ACC_SHUTTER_DIA | ACC_DIA_LAMP;
      g_sDedicated.sSystemName = QStringLiteral("Ka7-U  Teaching");
      // Undoes the 3 written for all models before the switch.
      link.pages[0][ka7::status::page1::Eyepiece_TubeBase] = 0;
      break;
  }
}

// The page as the screen shows it, with a popup window of its own drawn where
// it stands over the page (the page dimmed behind it).
inline bool Save(QWidget& w, const QString& path, QWidget* popup = nullptr) {
  // False means the file was not written; the tool counts it towards a nonzero exit code.
  return ShotPicture(w, popup).save(path);
}

}  // namespace shots
