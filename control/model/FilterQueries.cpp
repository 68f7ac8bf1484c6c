/*
 * Finds positions on the barrier wheels and the condenser by filter name, converts names between
 * two spellings, and fills in missing filter descriptions. Both wheels share one set of helpers,
 * and a Wheel constant supplies the unit, accessory bit and image prefix. The single-position
 * searches return the first hit, or 0 for none. The List functions and FindCondenserPositions work
 * the other way round and return the positions that do not match. Descriptions are completed from
 * the installed filter table and the metadata catalogue, so a table must be installed first.
 */
#include "FilterQueries.h"

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "BranchUnits.h"
#include "ModelLog.h"
#include "NamePredicates.h"
#include "PositionNames.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "SystemRequests.h"
#include "FilterBandTable.h"

namespace {
// Returned by reference so that the setter and the readers share one pointer. A table must be
// removed with nullptr before it is destroyed, because lookups go through this pointer.
const FilterBandTable*& Table() {
  static const FilterBandTable* table = nullptr;
  return table;
}

const QString kNoFilterTexts = QStringLiteral("-----:-----:-----");

bool IsOpenLike(const QString& text) { return IsOpenOrBlankName(text); }

// The first catalogue entry, from the third on, whose band equals (lo, hi).
QString CatalogueBand(const QList<QmcPositionName>& list, int lo, int hi) {
  for (int i = 2; i < list.size(); ++i) {
    // Reset for each entry, so a name that yields no band cannot inherit the limits of the one
    // before.
    int a = -1;
    int b = -1;
    ParseBandInt(list.at(i).sName, a, b);
    if (a == lo && b == hi) return list.at(i).sName;
  }
  return QStringLiteral("-----");
}

QStringList ConditionParts(const QString& condition) {
  // Blank parts are dropped because a name contains the empty text in every case, so "A//B" gives
  // just A and B. The parts kept are not trimmed: "A / B" searches for "A " and " B" with their
  // blanks.
  QStringList parts;
  for (const QString& part : condition.split(QLatin1Char('/')))
    if (!part.trimmed().isEmpty()) parts << part;
  return parts;
}
}  // namespace

void SetFilterBandTable(const FilterBandTable* table) { Table() = table; }
const FilterBandTable* GetFilterBandTable() { return Table(); }

void ComplementFilterData(QmcPositionName& entry) {
  if (entry.sName.isEmpty()) {
    entry.sName = QStringLiteral("-----");
    entry.sDescription = kNoFilterTexts;
    return;
  }
  // Such positions get the dashes even if they carried a description, and the table is not asked.
  if (IsOpenLike(entry.sName) || ContainsAnalyzer(entry.sName)) {
    entry.sDescription = kNoFilterTexts;
    return;
  }
  const QStringList parts = entry.sDescription.split(QLatin1Char(':'));
  if (parts.size() >= 3) {
    // Each of the three parts must have a lower limit above 0. One that fails sends the whole
    // description to be rebuilt, including the parts that were good.
    bool complete = true;
    for (int i = 0; i < 3 && complete; ++i) {
      double lo = -1;
      double hi = -1;
      ParseBand(parts.at(i), lo, hi);
      complete = lo > 0;
    }
    if (complete) return;
  }
  const FilterBandTable* table = Table();
  int exLo = -1, exHi = -1, emLo = -1, emHi = -1, dmLo = -1, dmHi = -1;
  // Without a table, or without a row of that name, the entry keeps its incomplete description.
  if (!table || !table->GetSpectrum(entry.sName, false, exLo, exHi, emLo, emHi, dmLo, dmHi)) return;
  const QmcCatalogue& cat = g_sMetaData.sCatalogue;
  // The table gives numbers, but the description takes the catalogue's own text for the band; a
  // band the catalogue lacks becomes "-----".
  const QString ex = CatalogueBand(cat.sNames[QmcCatalogue::kExFilters], exLo, exHi);
  const QString dm = CatalogueBand(cat.sNames[QmcCatalogue::kDichroicMirrors], dmLo, dmHi);
  const QString em = CatalogueBand(cat.sNames[QmcCatalogue::kBarrierFilters], emLo, emHi);
  SetFilterTexts(entry, ex, dm, em);
  ModelLog(QStringLiteral("### ComplementFilterData:") + entry.sName + QStringLiteral("->") + entry.sDescription, 10);
}

void ComplementFilterName(QmcPositionName& entry) {
  if (!entry.sName.isEmpty()) return;
  entry.sName = QStringLiteral("-----");
  // One group of dashes here, not the three-part text that ComplementFilterData writes.
  entry.sDescription = entry.sName;
}

QString ConvertRomanSuffixToDisp(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("x4"), QLatin1String("xIV"));
  s.replace(QLatin1String("x3"), QLatin1String("xIII"));
  s.replace(QLatin1String("x2"), QLatin1String("xII"));
  s.replace(QLatin1String("x1"), QLatin1String("xI"));
  return s;
}

QString ConvertRomanSuffixToMic(const QString& text) {
  QString s = text;
  // The longer numerals must go first: replacing "xI" before the others would turn "xIII" into
  // "x1II" and "xIV" into "x1V".
  s.replace(QLatin1String("xIV"), QLatin1String("x4"));
  s.replace(QLatin1String("xIII"), QLatin1String("x3"));
  s.replace(QLatin1String("xII"), QLatin1String("x2"));
  s.replace(QLatin1String("xI"), QLatin1String("x1"));
  return s;
}

QString ConvertSeriesToDisp(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("Lmbd"), QString(QChar(0x03BB)));
  ModelLog(QStringLiteral("###### ConvertSeriesToDisp") + text + QStringLiteral("->") + s, 10);
  return s;
}

QString ConvertSeriesToMic(const QString& text) {
  QString s = text;
  s.replace(QChar(0x03BB), QLatin1String("Lmbd"));
  ModelLog(QStringLiteral("###### ConvertSeriesToMic") + text + QStringLiteral("->") + s, 10);
  return s;
}

QString GetFilterTableName(const QString& name, bool special) {
  // The fixed words are answered before the table is consulted. Without the flag, an open or
  // analyzer name is looked up like any other short name.
  if (special) {
    if (IsOpenLike(name)) return QStringLiteral("Empty");
    if (ContainsAnalyzer(name)) return QStringLiteral("ANALY");
  }
  if (const FilterBandTable* table = Table())
    for (const FilterTableName& row : table->Names())
      if (row.shortName == name) return row.longName;
  return QString();
}

namespace {
struct Wheel {
  PosUnit unit;
  uint64_t accessory;
  const char* prefix;
};
const Wheel kWheel1{PosUnit::Barrier1, ACC_BARRIER1, "BA1"};
const Wheel kWheel2{PosUnit::Barrier2, ACC_BARRIER2, "BA2"};

QString WheelName(const Wheel& w) {
  QString name;
  return CurrentName(w.unit, name) ? name : QString();
}

int FindOnWheel(const Wheel& w, const QString& name) {
  // A blank name is refused, as it could otherwise match a position whose name is equally blank.
  if (IsBlankText(name) || RangeMax(w.unit) < 1) return 0;
  const QList<int> hits = PositionsWhere(w.unit, [&](const QString& n) { return n == name; });
  return hits.isEmpty() ? 0 : hits.first();
}

int WheelWavelength(const Wheel& w, int position) {
  // Position 0 stands for the current one. The range check comes after this, so a current position
  // outside the range gives 0 as well.
  if (position == 0) position = CurrentPosition(w.unit);
  if (!InRange(w.unit, position)) return 0;
  double lo = -1;
  double hi = -1;
  ParseBand(NameAt(w.unit, position), lo, hi);
  if (lo <= 0) return 0;
  // A band with only a lower limit is represented by that limit. Otherwise the midpoint is cut to
  // a whole number: 500 to 525 gives 512.
  if (hi <= 0) return int(lo);
  return int((lo + hi) / 2);
}

QString WheelImage(const Wheel& w) {
  // Stays 0 for an absent wheel or a position out of range, which selects the image without a
  // suffix, such as "BA1.png".
  int wavelength = 0;
  if ((ActiveAccessoryMask() & w.accessory) && InRange(w.unit, CurrentPosition(w.unit)))
    wavelength = WheelWavelength(w, 0);
  return FilterImageForWavelength(QLatin1String(w.prefix), wavelength);
}

QList<int> WheelPositionsForFilter(const Wheel& w, const QString& text) {
  // For an open text the result is every position that does hold a filter; for a filter name it is
  // every position with a different name, open ones included.
  if (IsOpenLike(text)) return PositionsWhere(w.unit, [](const QString& n) { return !IsOpenLike(n); });
  return PositionsWhere(w.unit, [&](const QString& n) { return n != text; });
}
}  // namespace

QString FilterImageForWavelength(const QString& prefix, int w) {
  const char* suffix = "";
  // The suffix names the upper end of a step: 545 to 574 gives "_575". 615 still gives "_615" and
  // only 616 starts "_615over"; below 100 there is no suffix.
  if (w > 615) suffix = "_615over";
  else if (w >= 575) suffix = "_615";
  else if (w >= 545) suffix = "_575";
  else if (w >= 505) suffix = "_545";
  else if (w >= 465) suffix = "_505";
  else if (w >= 420) suffix = "_465";
  else if (w >= 100) suffix = "_420";
  return prefix + QLatin1String(suffix) + QStringLiteral(".png");
}

int GetBarrier1Type() { return (ActiveAccessoryMask() & ACC_BARRIER1) ? g_sDedicated.iBarrier1Type : 0; }
int GetBarrier2Type() { return (ActiveAccessoryMask() & ACC_BARRIER2) ? g_sDedicated.iBarrier2Type : 0; }
QString GetBarrier1PositionName() { return WheelName(kWheel1); }
QString GetBarrier2PositionName() { return WheelName(kWheel2); }
int FindBarrier1Position(const QString& name) { return FindOnWheel(kWheel1, name); }
int FindBarrier2Position(const QString& name) { return FindOnWheel(kWheel2, name); }
int GetBarrier1Wavelength(int position) { return WheelWavelength(kWheel1, position); }
int GetBarrier2Wavelength(int position) { return WheelWavelength(kWheel2, position); }
QString GetBarrier1Image() { return WheelImage(kWheel1); }
QString GetBarrier2Image() { return WheelImage(kWheel2); }
QList<int> ListBarrier1PositionsForFilter(const QString& text) { return WheelPositionsForFilter(kWheel1, text); }
QList<int> ListBarrier2PositionsForFilter(const QString& text) { return WheelPositionsForFilter(kWheel2, text); }

QList<int> FindCondenserPositions(const QStringList& texts) {
  // An empty text is contained in every name and would exclude all positions, so it is dropped. If
  // no text remains, every position is returned.
  QStringList conditions;
  for (const QString& t : texts)
    if (!t.isEmpty()) conditions << t;
  return PositionsWhere(PosUnit::Condenser, [&](const QString& n) {
    for (const QString& t : conditions)
      if (n.contains(t)) return false;
    return true;
  });
}

QList<int> ListCondenserPositionsForFilter(const QString& text) {
  const QLatin1String nd("ND");
  // "ND" is treated like an open position, so either request lists the positions that are neither.
  if (IsOpenLike(text) || text == nd)
    return PositionsWhere(PosUnit::Condenser, [&](const QString& n) { return !IsOpenLike(n) && n != nd; });
  return PositionsWhere(PosUnit::Condenser,
                        [&](const QString& n) { return n.compare(text, Qt::CaseInsensitive) != 0; });
}

int FindCondenserDICPosition(int type) {
  static const char* const kKinds[] = {"N1", "N2", "NR"};
  // Keeps the index into the three kinds valid: type 1 looks for "N1", type 3 for "NR".
  if (type < 1 || type > 3) return 0;
  const QLatin1String kind(kKinds[type - 1]);
  const QList<int> hits = PositionsWhere(PosUnit::Condenser, [&](const QString& n) { return n.contains(kind); });
  return hits.isEmpty() ? 0 : hits.first();
}

int FindCondenserPosition(const QString& condition) {
  if (IsBlankText(condition)) return 0;
  const QStringList parts = ConditionParts(condition);
  if (parts.isEmpty()) return 0;
  // One matching part is enough. The result follows the order of the positions, not of the parts,
  // so a later part can win with an earlier position.
  const QList<int> hits = PositionsWhere(PosUnit::Condenser, [&](const QString& n) {
    for (const QString& part : parts)
      if (n.contains(part)) return true;
    return false;
  });
  return hits.isEmpty() ? 0 : hits.first();
}

int GetValidIlluminatorIndex(int group, int index) {
  IlluminatorEntry entries[6];
  if (GetIlluminatorList(group, entries, false, false) == 0) return -1;
  // The requested index is kept if it is mounted; otherwise the highest mounted one is taken. With
  // 1 and 4 mounted, a request for 2 gives 4, and so does a request outside 0 to 5.
  if (index >= 0 && index <= 5 && entries[index].mounted) return index;
  for (int k = 5; k >= 0; --k)
    if (entries[k].mounted) return k;
  return -1;
}
