#pragma once
// Queries and conversions over the names of filter, barrier and condenser
// positions and the body's notation of prisms and objective series.
#include <QList>
#include <QString>
#include <QStringList>

#include "QmcMetaData.h"

// Fills a filter position's description from the built-in filter table when
// it is not already complete.
void ComplementFilterData(QmcPositionName& entry);
// An empty name becomes "-----", and the description the same.
void ComplementFilterName(QmcPositionName& entry);

// "x4" -> "xIV" ... "x1" -> "xI", and back.
QString ConvertRomanSuffixToDisp(const QString& text);
QString ConvertRomanSuffixToMic(const QString& text);
// "Lmbd" <-> the lambda sign.
QString ConvertSeriesToDisp(const QString& text);
QString ConvertSeriesToMic(const QString& text);

// Long name of a filter by its short name; with `special`, "Empty" for an
// open-like name and "ANALY" for an analyzer.
QString GetFilterTableName(const QString& name, bool special);

int GetBarrier1Type();
int GetBarrier2Type();
QString GetBarrier1PositionName();
QString GetBarrier2PositionName();
int FindBarrier1Position(const QString& name);
int FindBarrier2Position(const QString& name);
// Position 0: the current one.
int GetBarrier1Wavelength(int position);
int GetBarrier2Wavelength(int position);
QString GetBarrier1Image();
QString GetBarrier2Image();
QList<int> ListBarrier1PositionsForFilter(const QString& text);
QList<int> ListBarrier2PositionsForFilter(const QString& text);

// Condenser positions whose name contains none of the texts (empty texts are
// not conditions).
QList<int> FindCondenserPositions(const QStringList& texts);
QList<int> ListCondenserPositionsForFilter(const QString& text);
// Type 1 "N1", 2 "N2", 3 "NR".
int FindCondenserDICPosition(int type);
// The first position whose name contains one of the "/"-separated parts;
// empty parts are not conditions, so "N1/" looks for "N1" alone.
int FindCondenserPosition(const QString& condition);

// The index when its illuminator is mounted, else the highest mounted one;
// -1 when none is.
int GetValidIlluminatorIndex(int group, int index);

// The picture of a wavelength for the prefix "FL1", "FL2", "BA1" or "BA2".
QString FilterImageForWavelength(const QString& prefix, int wavelength);
