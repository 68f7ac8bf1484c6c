#pragma once
// Names, wavelengths and pictures of the filter turrets, the condenser's
// modules, the external phase turret, and a few display texts.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "ModelColor.h"

QString GetTurret1PositionName();
QString GetTurret2PositionName();
int FindTurret1Position(const QString& name);
int FindTurret2Position(const QString& name);
int FirstAnalyzerPositionTurret1();
int FirstAnalyzerPositionTurret2();
// Position 0: the current one.
int GetTurret1Wavelength(int position);
int GetTurret2Wavelength(int position);
QString GetTurret1Image();
QString GetTurret2Image();
QList<int> ListTurret1PositionsForName(const QString& requirement);
QList<int> ListTurret2PositionsForName(const QString& requirement);

int FindCondenserOpenPosition();
QStringList ListCondenserDICPositions();
QStringList ListCondenserVrexPositions();
QStringList ListCondenserPhasePositions();

int FindExphPosition(const QString& text);
QList<int> ListExphPositionsForFilter(const QString& requirement);

// The unit is named by the value of its g_sData usage bit.
int FirstOpenPositionOf(uint64_t usageBit);
QString GetCurrentZoomName();
QString GetCurrentPrismName();
QString GetLightPathText(int port);
QString GetCropText();
bool WavelengthToColor(ModelColor& out, int wavelength);
