/*
 * Answers queries about the turrets, condenser, external phase ring, zoom and nosepiece from
 * position names and current data, changing none of it. Each pair of turret functions shares one
 * helper, which gets the unit, accessory bit and image prefix in a Turret. Single-position
 * searches give 0 when nothing matches, so positions count from 1. A turret image is chosen by
 * going from the current position to its description, from there to the emission band, and on to a
 * wavelength.
 */
#include "TurretQueries.h"

#include <cmath>
#include <functional>

#include <QRect>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "FilterQueries.h"
#include "Ka7UsageBits.h"
#include "NamePredicates.h"
#include "PositionNames.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "SystemRequests.h"

namespace {
struct Turret {
  PosUnit unit;
  uint64_t accessory;
  const char* prefix;
};
const Turret kTurret1{PosUnit::Turret1, ACC_TURRET1, "FL1"};
const Turret kTurret2{PosUnit::Turret2, ACC_TURRET2, "FL2"};

int First(const QList<int>& list) { return list.isEmpty() ? 0 : list.first(); }

QString TurretName(const Turret& t) {
  QString name;
  // If CurrentName fails, the result is empty whatever it left in name.
  return CurrentName(t.unit, name) ? name : QString();
}

int FindOnTurret(const Turret& t, const QString& name) {
  // Without this check a blank request could match a position that has no name.
  if (IsBlankText(name)) return 0;
  return First(PositionsWhere(t.unit, [&](const QString& n) { return n == name; }));
}

int FirstAnalyzer(const Turret& t) {
  // Limits the scan to positions 1 to 8 whatever the range says: a range of 0 to 10 is searched
  // from 1 to 8.
  const int hi = qMin(RangeMax(t.unit), 8);
  for (int p = qMax(RangeMin(t.unit), 1); p <= hi; ++p)
    if (ContainsAnalyzer(NameAt(t.unit, p))) return p;
  return 0;
}

int TurretWavelength(const Turret& t, int position) {
  // Position 0 stands for the current one. The result is checked again afterwards, since position
  // - 1 is used as an array index below.
  if (position == 0) position = CurrentPosition(t.unit);
  if (!InRange(t.unit, position) || position < 1 || position > 8) return 0;
  const QStringList parts =
      g_sMetaData.sPositionName[t.unit == PosUnit::Turret1 ? kNameTurret1 : kNameTurret2][position - 1]
          .sDescription.split(QLatin1Char(':'));
  if (parts.size() < 3) return 0;
  // Preset because ParseBand leaves the upper edge alone for a single value and both edges alone
  // for an empty text; -1 then marks what was not given.
  double lo = -1;
  double hi = -1;
  ParseBand(parts.at(2), lo, hi);
  if (lo <= 0) return 0;
  // A band gives its middle, cut to a whole number: "EM515-560" gives 537.5 and so 537. A single
  // "EM420" leaves hi at -1 and gives 420.
  return int(std::trunc(hi > 0 ? (lo + hi) * 0.5 : lo));
}

QString TurretImage(const Turret& t) {
  // A turret missing from the active accessories gets the plain image, such as "FL1.png", without
  // looking at its names.
  if (!(ActiveAccessoryMask() & t.accessory)) return QLatin1String(t.prefix) + QStringLiteral(".png");
  return FilterImageForWavelength(QLatin1String(t.prefix), TurretWavelength(t, 0));
}

// Lists the positions that do not meet the request, not those that do. With position 1 open and
// filters A and B at 2 and 3, a request for A gives 1 and 3, "Valid" gives 1, and an open or blank
// request gives 2 and 3.
QList<int> TurretPositionsForName(const Turret& t, const QString& req) {
  if (IsOpenOrBlankName(req)) return PositionsWhere(t.unit, [](const QString& n) { return !IsOpenOrBlankName(n); });
  if (ContainsAnalyzer(req)) return PositionsWhere(t.unit, [](const QString& n) { return !ContainsAnalyzer(n); });
  if (req == QLatin1String("Valid"))
    return PositionsWhere(t.unit, [](const QString& n) { return IsOpenOrBlankName(n) || ContainsAnalyzer(n); });
  return PositionsWhere(t.unit, [&](const QString& n) { return n != req; });
}

// Collects names, not position numbers, so a name fitted twice appears twice.
QStringList CondenserNamesWhere(const std::function<bool(const QString&)>& test) {
  QStringList out;
  const int max = qMin(RangeMax(PosUnit::Condenser), 8);
  for (int p = 1; p <= max; ++p) {
    const QString n = NameAt(PosUnit::Condenser, p);
    if (test(n)) out << n;
  }
  return out;
}

// The integer nearest to 255 x^0.8, halves away from zero.
int Gamma(double x) { return int(std::lround(255.0 * std::pow(x, 0.8))); }
}  // namespace

QString GetTurret1PositionName() { return TurretName(kTurret1); }
QString GetTurret2PositionName() { return TurretName(kTurret2); }
int FindTurret1Position(const QString& name) { return FindOnTurret(kTurret1, name); }
int FindTurret2Position(const QString& name) { return FindOnTurret(kTurret2, name); }
int FirstAnalyzerPositionTurret1() { return FirstAnalyzer(kTurret1); }
int FirstAnalyzerPositionTurret2() { return FirstAnalyzer(kTurret2); }
int GetTurret1Wavelength(int position) { return TurretWavelength(kTurret1, position); }
int GetTurret2Wavelength(int position) { return TurretWavelength(kTurret2, position); }
QString GetTurret1Image() { return TurretImage(kTurret1); }
QString GetTurret2Image() { return TurretImage(kTurret2); }
QList<int> ListTurret1PositionsForName(const QString& r) { return TurretPositionsForName(kTurret1, r); }
QList<int> ListTurret2PositionsForName(const QString& r) { return TurretPositionsForName(kTurret2, r); }

int FindCondenserOpenPosition() {
  // A full pass for an open position comes first, so "ND" at position 1 does not win over an open
  // position 4. With neither, the result is 0.
  const int open = First(PositionsWhere(PosUnit::Condenser, [](const QString& n) { return IsOpenOrBlankName(n); }));
  if (open) return open;
  return First(PositionsWhere(PosUnit::Condenser, [](const QString& n) { return n == QLatin1String("ND"); }));
}

QStringList ListCondenserDICPositions() {
  return CondenserNamesWhere([](const QString& n) {
    // The whole name must match here, while the Vrex and phase lists below accept their text
    // anywhere in the name.
    for (const char* kind : {"N1", "N2", "NR"})
      if (n.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0) return true;
    return false;
  });
}

QStringList ListCondenserVrexPositions() {
  return CondenserNamesWhere([](const QString& n) { return n.contains(QLatin1String("Vrex"), Qt::CaseInsensitive); });
}

QStringList ListCondenserPhasePositions() {
  return CondenserNamesWhere([](const QString& n) { return n.contains(QLatin1String("Ph"), Qt::CaseInsensitive); });
}

int FindExphPosition(const QString& text) {
  if (IsBlankText(text)) return 0;
  return First(PositionsWhere(PosUnit::ExPhase, [&](const QString& n) { return IsExPhRingName(n, text); }));
}

QList<int> ListExphPositionsForFilter(const QString& req) {
  if (IsOpenOrBlankName(req))
    return PositionsWhere(PosUnit::ExPhase, [](const QString& n) { return !IsOpenOrBlankName(n); });
  // As with the turrets, these are the positions that do not fit, but here case is ignored.
  return PositionsWhere(PosUnit::ExPhase,
                        [&](const QString& n) { return n.compare(req, Qt::CaseInsensitive) != 0; });
}

int FirstOpenPositionOf(uint64_t usageBit) {
  PosUnit unit;
  // The whole mask is compared, so several bits combined match no case and give 0.
  switch (usageBit) {
    case KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER): unit = PosUnit::Condenser; break;
    case KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1POS): unit = PosUnit::Turret1; break;
    case KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2POS): unit = PosUnit::Turret2; break;
    case KA7_USAGE_MASK(KA7_DATA_BIT_BARRIER1): unit = PosUnit::Barrier1; break;
    case KA7_USAGE_MASK(KA7_DATA_BIT_BARRIER2): unit = PosUnit::Barrier2; break;
    case KA7_USAGE_MASK(KA7_DATA_BIT_TUBEBASE_TURRET): unit = PosUnit::ExPhase; break;
    default: return 0;
  }
  return First(PositionsWhere(unit, [](const QString& n) { return IsOpenOrBlankName(n); }));
}

QString GetCurrentZoomName() {
  const int z = g_sData.iZoom;
  if (z == 1 || z == 2) return g_sMetaData.sPositionName[kNameZoom][z - 1].sName;
  return QStringLiteral("-----");
}

QString GetCurrentPrismName() {
  const int n = g_sData.iNosepiece;
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  // The configured range decides which positions exist; the fixed limits 1 to 8 keep n - 1 usable
  // as an index whatever that range holds. The prism name is stored per nosepiece position.
  if (n < range[0] || n > range[1] || n < 1 || n > 8) return QStringLiteral("-----");
  const QString& name = g_sMetaData.sPositionName[kNameDICPrism][n - 1].sName;
  return name.isEmpty() ? QStringLiteral("-----") : name;
}

QString GetLightPathText(int port) {
  switch (port) {
    case 1: return QStringLiteral("E100");
    case 2: return QStringLiteral("R100");
    case 3: return QStringLiteral("AUX");
    case 4: return QStringLiteral("L100");
    default: return QString();
  }
}

QString GetCropText() {
  // The Bertrand lens has its own crop rectangle, used only while its position is 1. A width below
  // 1 means no crop.
  const QRect& r = g_sData.iBertrandLens == 1 ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  if (r.width() >= 1) return QString::asprintf("%d x %d", r.width(), r.height());
  return QStringLiteral("OFF");
}

// Expects nanometres from 300 to 900; outside that it returns false and leaves out unchanged. The
// bands are tested from long to short waves, so each needs only its lower limit. At 545 green is
// 255 and red is Gamma(35 / 70) = 146.
bool WavelengthToColor(ModelColor& out, int w) {
  if (w > 900 || w < 300) return false;
  int r = 0;
  int g = 0;
  int b = 0;
  if (w >= 781) r = Gamma(0.3);
  else if (w >= 701) r = Gamma(0.3 + 0.7 * (780 - w) / 80.0);
  else if (w >= 645) r = 255;
  else if (w >= 580) { r = 255; g = Gamma((645 - w) / 65.0); }
  else if (w >= 510) { r = Gamma((w - 510) / 70.0); g = 255; }
  else if (w >= 490) { g = 255; b = Gamma((510 - w) / 20.0); }
  else if (w >= 440) { g = Gamma((w - 440) / 50.0); b = 255; }
  else if (w >= 420) { r = Gamma((440 - w) / 60.0); b = 255; }
  else if (w >= 380) {
    // Fades the violet end, from 0.3 at 380 to almost 1 at 419. At 400 f is 0.65, giving red 131
    // and blue 181.
    const double f = 0.3 + 0.7 * (w - 380) / 40.0;
    r = Gamma((440 - w) / 60.0 * f);
    b = Gamma(f);
  } else {
    // From 300 to 379 the colour stays at the faded level, 97 for red and blue.
    r = Gamma(0.3);
    b = Gamma(0.3);
  }
  out = {r, g, b, 255};
  return true;
}
