/*
 * Answers questions about objectives from the metadata in g_sMetaData: it finds entries by
 * nosepiece position or part code, picks pictures and colours by magnification, and builds display
 * and command texts. Pictures and colours come from one table of magnification bands, and the
 * magnifications and apertures in the texts pass through one cutting helper, so what is shown
 * agrees with what is sent. The list functions at the end hand a test to a shared scan and return
 * the positions that fail it. Nothing here changes the metadata.
 */
#include "ObjectiveQueries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "Utilities.h"
#include "CommandText.h"
#include "FilterQueries.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "PositionNames.h"
#include "QmcData.h"

namespace {
struct MagBand {
  double above;  // the band holds magnifications above this
  ModelColor colour;
  const char* image;
  const char* subImage;
};
// Rows must stay in descending order of their limit, because the lookup takes the first one that
// the magnification exceeds.
const MagBand kBands[] = {
    {99, {255, 255, 255}, "Nosepiece_99over.png", "Nosepiese_sub_99xover.png"},
    {59, {102, 147, 237}, "Nosepiece_99x.png", "Nosepiese_sub_99x.png"},
    {38, {188, 233, 244}, "Nosepiece_59x.png", "Nosepiese_sub_59x.png"},
    {24, {127, 255, 197}, "Nosepiece_38x.png", "Nosepiese_sub_38x.png"},
    {14, {167, 250, 138}, "Nosepiece_24x.png", "Nosepiese_sub_24x.png"},
    {9, {240, 240, 138}, "Nosepiece_14x.png", "Nosepiese_sub_14x.png"},
    {6.2, {255, 150, 0}, "Nosepiece_9x.png", "Nosepiese_sub_9x.png"},
    {3.7, {225, 0, 0}, "Nosepiece_6.2x.png", "Nosepiese_sub_6.2x.png"},
    {2.2, {171, 116, 116}, "Nosepiece_3.7x.png", "Nosepiese_sub_3.7x.png"},
    {1.5, {180, 180, 180}, "Nosepiece_2.2x.png", "Nosepiese_sub_2.2x.png"},
};

// A limit itself belongs to the next row: 60 gives the row of 59, but 59 gives the row of 38. At
// 1.5 or less, and for NaN, no row matches and the result is null, which callers must handle.
const MagBand* BandOf(double m) {
  for (const MagBand& b : kBands)
    if (m > b.above) return &b;
  return nullptr;
}

// The body takes the magnification in tenths and the NA in thousandths, the
// rest cut off. A typed 1.001 is 1.000999... as a double: the cut must not take
// the last digit that was typed. A value no objective has (from a file) stays
// within the body's numbers.
int32_t CutTo(double value, int per) {
  // The small addend outweighs the rounding error: 1.001 * 1000 may land just under 1001 and still
  // gives 1001, while 1.0019 is cut to 1001 as well.
  const double cut = std::floor(value * per + 1e-6);
  // The negated comparison lets NaN in here too. Both limits are tested before the cast, because
  // converting a double outside the int32_t range is undefined.
  if (!(cut > -2147483648.0)) return cut < 0 ? INT32_MIN : 0;  // NaN is 0
  return cut < 2147483647.0 ? int32_t(cut) : INT32_MAX;
}

// The cap at 8 keeps p - 1 within the objective entries, whatever range the metadata gives.
int NosepieceMax() { return qMin(g_sMetaData.iPosRange[kRangeNosepiece][1], 8); }

// The caller states what suits and gets back the rest, as ascending positions counted from 1. With
// six positions of which only 2 and 5 suit, the result is 1, 3, 4, 6.
template <typename Suits>
QList<int> UnsuitedPositions(Suits suits) {
  QList<int> out;
  for (int p = 1; p <= NosepieceMax(); ++p)
    if (!suits(g_sMetaData.sObjective[p - 1])) out << p;
  return out;
}

// Compares whole entries and ignores case; with an empty list nothing suits, so the scans that use
// it return every position.
bool ListHas(const QStringList& list, const QString& text) { return list.contains(text, Qt::CaseInsensitive); }

// The marker may stand anywhere in the text but its case counts. The numbers 1 to 3 are what the
// observation checks compare with; 0 means no known type.
int DICTypeOf(const QString& text) {
  if (text.contains(QLatin1String("N1"))) return 1;
  if (text.contains(QLatin1String("N2"))) return 2;
  if (text.contains(QLatin1String("NR"))) return 3;
  return 0;
}
}  // namespace

// The result is above zero in each case: a missing entry or an unset aperture gives 1.0.
double GetCurrentObjectiveNA() {
  const QmcObjective* o = NosepieceObjectiveAt(0);
  return (o && o->dNA > 0.0) ? o->dNA : 1.0;
}

QString GetObjectiveMagnificationText(int position) {
  const QmcObjective* o = NosepieceObjectiveAt(position);
  return (o && o->dMagnification > 0.0) ? FormatMagnification(o->dMagnification) : QString();
}

// The index counts from 0 while the range counts from 1, hence the shifts: a range of 1 to 6
// admits 0 to 5. An index outside gives 0, the same as an objective without the flag.
int GetObjectiveCollarFlag(int index) {
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  if (index < range[0] - 1 || index > range[1] - 1 || index < 0 || index > 7) return 0;
  return g_sMetaData.sObjective[index].iCollar;
}

int FindObjectivePositionByCode(const QString& partCode) {
  // Without this test a blank code could match an empty nosepiece entry.
  if (IsBlankText(partCode)) return 0;
  // The match is exact, and when two positions carry the same code the lower one is returned.
  for (int p = 1; p <= NosepieceMax(); ++p) {
    if (IsNosepiecePositionHidden(p)) continue;
    if (g_sMetaData.sObjective[p - 1].sPartCode == partCode) return p;
  }
  return 0;
}

QString GetNosepieceImage() {
  const QmcObjective* o = NosepieceObjectiveAt(0);
  if (!(ActiveAccessoryMask() & ACC_NOSEPIECE) || !o || o->dMagnification <= 0.0)
    return QStringLiteral("Nosepiece.png");
  const MagBand* band = BandOf(o->dMagnification);
  return band ? QLatin1String(band->image) : QStringLiteral("Nosepiece.png");
}

QString GetNosepieceSubImage(int position) {
  if (!(ActiveAccessoryMask() & ACC_NOSEPIECE)) return QString();
  const QmcObjective* o = NosepieceObjectiveAt(position);
  const MagBand* band = (o && o->dMagnification > 0.0) ? BandOf(o->dMagnification) : nullptr;
  return band ? QLatin1String(band->subImage) : QStringLiteral("Nosepiese_sub_1.5x.png");
}

bool MagnificationToColor(ModelColor& out, double magnification, int alpha) {
  const MagBand* band = BandOf(magnification);
  // On failure `out` keeps its old value, so the caller must look at the result first.
  if (!band) return false;
  out = band->colour;
  // Must follow the copy of the band's colour, which would otherwise overwrite the alpha.
  out.alpha = alpha;
  return true;
}

QString FormatMagnification(double magnification) {
  // One decimal is printed, so ".0" can only be the end of the text: 10 gives "10.0" and then
  // "10x", while 1.5 stays "1.5x".
  QString text = QString::number(CutTo(magnification, 10) / 10.0, 'f', 1);
  text.remove(QLatin1String(".0"));
  return text + QLatin1Char('x');
}

QString FormatAperture(double na) { return FormatNumber(CutTo(na, 1000) / 1000.0, 3); }

QStringList ListCatalogueObjectives() {
  QStringList series;
  const QList<QmcObjective>& list = g_sMetaData.sCatalogue.sObjectives;
  // Entry 0 is skipped, and each series is taken once however many objectives it has.
  for (int i = 1; i < list.size(); ++i)
    if (!series.contains(list.at(i).sSeries)) series << list.at(i).sSeries;
  std::sort(series.begin(), series.end());
  // Added after the sort so that the blank choice stays first.
  series.prepend(QStringLiteral("-----"));
  return series;
}

int GetObjectiveDICType(const QmcObjective& o) { return DICTypeOf(o.sDICType); }
int GetObjectiveDICType2(const QmcObjective& o) { return DICTypeOf(o.sDICType2); }

// Rings Ph1 to Ph4 give 1 to 4 and PhL gives 9; 0 means no known ring.
int GetObjectivePhaseRing(const QmcObjective& o) {
  static const char* const kRings[] = {"Ph1", "Ph2", "Ph3", "Ph4"};
  for (int i = 0; i < 4; ++i)
    if (o.sPhaseRing.contains(QLatin1String(kRings[i]))) return i + 1;
  return o.sPhaseRing.contains(QLatin1String("PhL")) ? 9 : 0;
}

// One missing value is enough: an entry with a part code but no aperture counts as empty.
bool IsObjectiveEmpty(const QmcObjective& o) {
  return IsBlankText(o.sPartCode) || o.dMagnification <= 0.0 || o.dNA <= 0.0;
}
bool IsOilObjective(const QmcObjective& o) {
  return o.sImmersion.contains(QLatin1String("Oil")) || o.sImmersion.contains(QLatin1String("MImm"));
}
bool IsSiliconeObjective(const QmcObjective& o) { return o.sImmersion.contains(QLatin1String("Sil")); }
bool IsWaterObjective(const QmcObjective& o) {
  return o.sImmersion.contains(QLatin1String("WI")) || o.sImmersion.contains(QLatin1String("W"));
}

bool IsAutoCollarObjective(const QString& code) {
  return IsOneOf(code, {PartRole::AutoCollarObjective1, PartRole::AutoCollarObjective2,
                        PartRole::AutoCollarObjective3, PartRole::AutoCollarObjective4});
}
bool IsElwdVrexObjective(const QString& code) {
  return IsOneOf(code, {PartRole::ElwdVrexObjective20x, PartRole::ElwdVrexObjective40x});
}

// Reduces the text to the key form, such as "Vrex40x", that the condenser's modules are compared
// with. An empty result means no known magnification, and callers must not match it.
QString GetVrexMagnification(const QmcObjective& o) {
  if (o.sVrex.contains(QLatin1String("10x"))) return QStringLiteral("Vrex10x");
  if (o.sVrex.contains(QLatin1String("20x"))) return QStringLiteral("Vrex20x");
  if (o.sVrex.contains(QLatin1String("40x"))) return QStringLiteral("Vrex40x");
  return QString();
}

QString GetObjectivePrismText(const QmcObjective& o) { return ConvertRomanSuffixToDisp(o.sDICPrism); }
QString GetObjectivePrismText2(const QmcObjective& o) { return ConvertRomanSuffixToDisp(o.sDICPrism2); }

QString GetObjectiveShortName(const QmcObjective& o) {
  QString text = FormatMagnification(o.dMagnification) + QLatin1Char(' ') + FormatAperture(o.dNA) +
                 QLatin1Char(' ') + o.sImmersion;
  // Only the first DIC type decides this ending, giving for example "40x 0.95 Oil DIC".
  if (GetObjectiveDICType(o) != 0) text += QStringLiteral(" DIC");
  return text;
}

QString GetObjectiveButtonText(const QmcObjective& o) {
  return FormatMagnification(o.dMagnification) + QLatin1Char(' ') + o.sImmersion;
}

QString BuildObjectiveName(const QmcObjective& o, bool withSeries, bool withMagnification) {
  QString name;
  const QLatin1Char slash('/');
  if (withSeries && !IsBlankText(o.sSeries)) {
    QString series = o.sSeries;
    // For these three part codes the Greek letter in the series is written out as a word.
    if (IsOneOf(o.sPartCode, {PartRole::LambdaSSilicone25x, PartRole::LambdaSSilicone40x,
                              PartRole::LambdaSSilicone100x}))
      series.replace(QChar(0x03BB), QStringLiteral("Lambda "));
    name += series;
  }
  if (withMagnification && o.dMagnification > 0.0) {
    if (!name.isEmpty()) name += slash;
    name += FormatMagnification(o.dMagnification);
  }
  if (o.dNA > 0.0) {
    if (!name.isEmpty()) name += slash;
    name += FormatAperture(o.dNA);
  }
  // These texts follow in a fixed order, and blank ones leave no empty slot between slashes.
  for (const QString* text : {&o.sImmersion, &o.sDICType, &o.sDICType2, &o.sPhaseRing})
    if (!IsBlankText(*text)) name += slash + *text;
  if (o.iZlkStatus > 1) name += QStringLiteral("/ZLK");
  if (!IsBlankText(o.sWorkingType)) name += slash + o.sWorkingType;
  if (!IsBlankText(o.sPartCode)) name += slash + o.sPartCode;
  return name.isEmpty() ? QStringLiteral("-----") : name;
}

// The fields are positional, so their order and number must not change. Magnification goes out in
// tenths and aperture in thousandths: 1.5 is sent as 15 and 0.95 as 950.
QString BuildObjectiveCommandText(const QmcObjective& o) {
  const QStringList fields = {CommandTextField(o.sPartCode),
                              QString::number(CutTo(o.dMagnification, 10)),
                              QString::number(CutTo(o.dNA, 1000)),
                              QString::number(o.iZlkStatus),
                              CommandTextField(ConvertSeriesToMic(o.sSeries)),
                              QString::number(o.dWD, 'f', 2),
                              CommandTextField(o.sType),
                              CommandTextField(o.sImmersion),
                              QString::number(o.iKind)};
  return fields.join(QLatin1Char(','));
}

QString BuildObjectiveCommandText2(const QmcObjective& o) {
  const QStringList fields = {QString::number(o.iCollar),         QString::number(o.uiFlags),
                              CommandTextField(o.sPhaseRing),     CommandTextField(o.sExPhase),
                              CommandTextField(o.sDICType),       CommandTextField(o.sDICPrism),
                              CommandTextField(o.sDICType2),      CommandTextField(o.sDICPrism2),
                              QString::number(o.iClass),          CommandTextField(o.sVrex)};
  return fields.join(QLatin1Char(','));
}

// One common bit is enough when `code` has several; with a code of 0 nothing suits and every
// position is listed.
QList<int> ListObjectivePositionsByFlag(uint32_t code) {
  return UnsuitedPositions([&](const QmcObjective& o) { return (o.uiFlags & code) != 0; });
}

// An objective suits only if its type is known, its flag is set and its own DIC text is among the
// modules.
QList<int> ListObjectivePositionsByDIC(const QStringList& modules) {
  return UnsuitedPositions([&](const QmcObjective& o) {
    return GetObjectiveDICType(o) != 0 && (o.uiFlags & 0x8) && ListHas(modules, o.sDICType);
  });
}

QList<int> ListObjectivePositionsByDIC2(const QStringList& modules) {
  return UnsuitedPositions([&](const QmcObjective& o) {
    return GetObjectiveDICType2(o) != 0 && (o.uiFlags & 0x8) && ListHas(modules, o.sDICType2);
  });
}

// Tests another flag than the DIC lists and does not ask for a known type; the text only has to be
// among the modules.
QList<int> ListDICObjectivePositionsByFlag(const QStringList& modules) {
  return UnsuitedPositions([&](const QmcObjective& o) { return (o.uiFlags & 0x20) && ListHas(modules, o.sDICType); });
}

QList<int> ListVrexObjectivePositions(const QStringList& modules) {
  return UnsuitedPositions([&](const QmcObjective& o) {
    // An empty key is refused below, so that an empty entry in the module list cannot make an
    // objective suit.
    const QString key = GetVrexMagnification(o);
    return (o.uiFlags & 0x10) && !key.isEmpty() && ListHas(modules, key);
  });
}

QList<int> ListPhaseObjectivePositions(const QStringList& modules) {
  return UnsuitedPositions([&](const QmcObjective& o) {
    return GetObjectivePhaseRing(o) != 0 && (o.uiFlags & 0x4) && ListHas(modules, o.sPhaseRing);
  });
}
