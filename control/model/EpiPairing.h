#pragma once
// Which epi modules sit in which slots of the Mosa layers (upper: main branch
// 40, modules 42-44, illuminators 46-48; lower: 50, 52-54, 56-58) and whether
// a suitable illuminator lights them; and the lookup of an objective in the
// metadata's known-parts catalogue.
#include <QString>

struct QmcDedicated;
struct QmcMetaData;

inline constexpr int kLayerUpper = 1;
inline constexpr int kLayerLower = 2;

// 0 an illuminated classic epi-FL path (or, with the attachment counted, the
// simple epi-FL attachment with its illuminator 3); 1 none; 2 the attachment
// without an illuminator.
int CheckEpiFlIllumination(const QmcDedicated& record, int layers, bool attachmentCounts);
// 0 when a newer epi-FL module is lit by the Brisa system; 1 not.
int CheckEpiFlModuleBrisa(const QmcDedicated& record, int layers);
// 0 when a TIRF-type module has a mounted illuminator; 1 not.
int CheckTirfModuleIlluminator(const QmcDedicated& record, int layers);

// Index of the first catalogue objective with exactly that part code; -1 when
// the catalogue is empty or none matches. An empty code matches nothing.
int FindCatalogueObjective(const QmcMetaData& record, const QString& partCode);
