#pragma once
// Equipment slots and the rules on the part codes recorded in them.
#include <QList>
#include <QString>
#include <cstdint>

#include "QmcDedicated.h"

// Area number x 10 + index of the part in its area.
enum EquipmentItem : int32_t {
  emeiPillar_DIA_Lamp = 0,
  emeiPillar_Polarizer = 1,
  emeiPillar_Condenser = 2,
  emeiPillar_Condenser_Lens = 3,
  emeiPillar_Light_Shield = 4,
  emeiCore_Stage = 10,
  emeiCore_Nosepiece = 11,
  emeiCore_FL_Turret_Upper = 12,
  emeiCore_FL_Turret_Lower = 13,
  emeiCore_Analyzer = 14,
  emeiStageUp = 19,
  emeiEyepiece_Tube = 20,
  emeiEyepiece_Tube_Base = 21,
  emeiBA_Left = 30,
  emeiBA_Right = 31,
  emeiUpper_Branch1 = 40,
  emeiUpper_Branch2 = 41,
  emeiUpper_Module1 = 42,
  emeiUpper_Module2 = 43,
  emeiUpper_Module3 = 44,
  emeiUpper_Field_Stop = 45,
  emeiUpper_Illuminator1 = 46,
  emeiUpper_Illuminator2 = 47,
  emeiUpper_Illuminator3 = 48,
  emeiLower_Branch1 = 50,
  emeiLower_Branch2 = 51,
  emeiLower_Module1 = 52,
  emeiLower_Module2 = 53,
  emeiLower_Module3 = 54,
  emeiLower_Field_Stop = 55,
  emeiLower_Illuminator1 = 56,
  emeiLower_Illuminator2 = 57,
  emeiLower_Illuminator3 = 58,
  emeiStandDirection = 60,
};

// Every equipment slot, in the order the editor and the settings visit them.
QList<int> GetEquipmentItems();

// The part-code text of an item; empty for a number outside the record.
QString PartCodeOfItem(const QmcDedicated& record, int item);

// Item 19 reads "Stage Up" or "Standard".
void SetStageUpText(QmcDedicated& record, bool stageUp);

bool IsAnalyzerMounted(const QmcDedicated& record);
bool IsCondenserLensMounted(const QmcDedicated& record);
bool IsUpperTurretMounted(const QmcDedicated& record);
bool IsLightShieldMounted(const QmcDedicated& record);
bool IsStageUp(const QmcDedicated& record);
bool IsInvertedStand(const QmcDedicated& record);
bool IsLedDiaLamp(const QmcDedicated& record);
bool IsDIALampType1(const QmcDedicated& record);
bool IsDICPolarizer(const QmcDedicated& record);
bool IsVrexPolarizer(const QmcDedicated& record);
bool IsHNACondenserSlider(const QmcDedicated& record);
bool HasPhaseCondenser(const QmcDedicated& record);
bool IsDarkFieldLens(const QmcDedicated& record);
bool IsLWDLens(const QmcDedicated& record);
bool IsPhaseCondenserLens(const QmcDedicated& record);
bool IsDICCondenserLens(const QmcDedicated& record);
bool IsVrexCondenserLens(const QmcDedicated& record);
bool IsPhaseCondenserSetup(const QmcDedicated& record);
bool IsBrightFieldCondenser(const QmcDedicated& record);
bool IsSextupleNosepiece(const QmcDedicated& record);
bool IsPlainNosepiece(const QmcDedicated& record);
bool IsDICNosepiece(const QmcDedicated& record);
bool IsStageUpBarrierWheel(const QmcDedicated& record);
bool HasStageUpBarrierWheelFilters(const QmcDedicated& record);

bool IsSimpleEpiModule(const QmcDedicated& record, bool upper);
// Illuminator n: 1..3 upper layer (items 46..48), 4..6 lower (56..58).
bool IsIlluminatorFervolux(const QmcDedicated& record, int n);
bool IsIlluminatorEpiLed(const QmcDedicated& record, int n);
bool IsIlluminatorBrisa(const QmcDedicated& record, int n);
bool IsIlluminatorOther(const QmcDedicated& record, int n);

bool IsPartCodeFervolux1(const QString& partCode, QString* out = nullptr);
bool IsPartCodeFervolux2(const QString& partCode, QString* out = nullptr);
bool IsPartCodeEpiLed(const QString& partCode, QString* out = nullptr);
bool IsPartCodeSimpleEpi(const QString& partCode, QString* out = nullptr);
bool IsPartCodeStageUpWheel(const QString& partCode, QString* out = nullptr);
bool IsPartCodeCLWDLens(const QString& partCode, QString* out = nullptr);
bool IsPartCodeLWDLens(const QString& partCode, QString* out = nullptr);

// On the accessory mask of the link in use and g_sDedicated.
bool HasNosepieceAndZDevice();
bool HasTwoFilterDevices();
bool IsBarrierType1();
bool IsBarrierType2();
bool IsBarrierType3();
// Nosepiece index from 0; the recorded condenser's aperture exceeds 0.8 x the
// objective's.
bool IsCondenserNASufficient(int objectiveIndex);

// Filter state of the upper layer's turret: 0 none, 1 every position holds a
// filter, 2 none does, 3 some do.
int GetUpperTurretFilterState();
