#pragma once
// Small questions about where the units stand now and what their positions
// are called, and a few predicates on records.
#include <QString>
#include <QStringList>

#include "QmcData.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"

bool IsTurret1PositionAnalyzer();
bool IsTurret2PositionAnalyzer();
bool IsTurret1OpenNow();
bool IsTurret2OpenNow();
bool IsBarrier1PositionOpen();
bool IsBarrier2PositionOpen();
bool IsExphPositionOpen();
bool IsTurret1PositionFilter();
bool IsTurret2PositionFilter();
bool IsBarrier1PositionFilter();
bool IsBarrier2PositionFilter();
bool IsCondenserPositionFilter();
bool IsExphPositionFilter();
bool IsCondenserND();
bool IsTurret1PositionOpen(int position);
bool IsTurret2PositionOpen(int position);

// True while the names are not valid or the turret is not mounted.
bool HasOpenTurret1Position();
bool HasOpenTurret2Position();
bool HasOpenBarrier1Position();
bool HasOpenBarrier2Position();
bool HasOpenCondenserPosition();
bool HasObjectiveMounted();

bool HasCondenserPositionFor(const QString& condition);
bool HasCondenserPositionForEither(const QString& a, const QString& b);
bool HasCondenserPositionForObjective(const QString& dicType, const QString& dicType2);

int IsCondenserMatchingObjectiveDIC(bool second, QString& out);
bool IsExphMatchingObjective(QString& out);
// An objective without a Vrex key matches no condenser position.
bool IsCondenserMatchingVrexObjective(QString& out);
// Empty parts of the phase ring are listed but match nothing.
int GetObjectivePhaseMatch(QStringList& out);

int GetEpiUnitSide(const QmcMetaData& record, int index);
int GetEpiUnitSide1(const QmcMetaData& record);
int GetEpiUnitSide2(const QmcMetaData& record);
bool HasEpiUnitType1();
bool HasEpiUnitType2();
bool HasEpiUnitType3();

bool AnyEpiLedSwitchOn(const QmcData& record);
bool AnyBrisaSwitchOn(const QmcData& record);
bool AnyModeEntryUsed(const QmcModeData& record);
bool IsSameControlModes(const QmcMetaData& a, const QmcMetaData& b);
