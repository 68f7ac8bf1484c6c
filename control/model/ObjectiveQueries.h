#pragma once
// Questions about objectives: numbers with their fall-backs, pictures and
// colours by magnification, display and command texts, predicates, and the
// nosepiece positions whose objective does not suit an observation method.
#include <QList>
#include <QString>
#include <QStringList>

#include "ModelColor.h"
#include "QmcMetaData.h"

double GetCurrentObjectiveNA();
QString GetObjectiveMagnificationText(int position);
int GetObjectiveCollarFlag(int index);
int FindObjectivePositionByCode(const QString& partCode);
QString GetNosepieceImage();
QString GetNosepieceSubImage(int position);
bool MagnificationToColor(ModelColor& out, double magnification, int alpha);
// An objective's magnification and NA as the body keeps them (tenths and
// thousandths, the rest cut off, as the command texts send them), with no
// zeros after the last digit that counts: "10x", "1.5x"; "1.001", "0.95", "1.0".
QString FormatMagnification(double magnification);
QString FormatAperture(double na);
QStringList ListCatalogueObjectives();

int GetObjectiveDICType(const QmcObjective& o);
int GetObjectiveDICType2(const QmcObjective& o);
int GetObjectivePhaseRing(const QmcObjective& o);
bool IsObjectiveEmpty(const QmcObjective& o);
bool IsOilObjective(const QmcObjective& o);
bool IsSiliconeObjective(const QmcObjective& o);
bool IsWaterObjective(const QmcObjective& o);
bool IsAutoCollarObjective(const QString& partCode);
bool IsElwdVrexObjective(const QString& partCode);
QString GetVrexMagnification(const QmcObjective& o);
QString GetObjectivePrismText(const QmcObjective& o);
QString GetObjectivePrismText2(const QmcObjective& o);
QString GetObjectiveShortName(const QmcObjective& o);
QString GetObjectiveButtonText(const QmcObjective& o);
QString BuildObjectiveName(const QmcObjective& o, bool withSeries, bool withMagnification);
QString BuildObjectiveCommandText(const QmcObjective& o);
QString BuildObjectiveCommandText2(const QmcObjective& o);

QList<int> ListObjectivePositionsByFlag(uint32_t methodCode);
QList<int> ListObjectivePositionsByDIC(const QStringList& condenserModules);
QList<int> ListObjectivePositionsByDIC2(const QStringList& condenserModules);
QList<int> ListDICObjectivePositionsByFlag(const QStringList& condenserModules);
QList<int> ListVrexObjectivePositions(const QStringList& condenserModules);
QList<int> ListPhaseObjectivePositions(const QStringList& condenserModules);
