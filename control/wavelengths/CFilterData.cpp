/*
 * Builds the list of filter names and wavelength bands and answers lookups in it. Instance makes
 * the process's table: Init fills it through AddFilter and AddCubes, and then it is handed to
 * SetFilterBandTable. AddFilter cuts the names, leaves an absent band at -1 and marks
 * emission-only rows as barrier rows; SetShortName can then replace the cut short name.
 * GetSpectrum walks the rows in the order they were added and stops at the first match, so the
 * order of the calls in Init decides which row answers when two share a name.
 */
#include "CFilterData.h"

#include "LogWriter.h"

namespace {

using Band = CFilterData::Band;
// Leaves a band's two fields at their -1 defaults. B(x, -1) is something else: a band with no
// upper end, or a single mirror edge at x.
constexpr Band kNone = std::nullopt;
Band B(int low, int high) { return std::make_pair(low, high); }

void Log(const QString& text, int level) { g_LogWriter.writeLine(text, level); }

// A filter cube of our own catalogue: excitation band, emission band (high -1
// for a long-pass emitter) and one mirror edge, with an optional short code.
struct Cube {
  // Must not begin with EX or DM or contain (Ex) or (Em): AddFilter would drop the cube, and its
  // short code would then go to the row before it.
  const char* name;
  int exLow, exHigh, emLow, emHigh, dm;
  const char* shortCode;
};

// Appends the cubes in array order as kind 1. The emission pair is passed on as it stands, so a -1
// for its high end reaches the row.
void AddCubes(CFilterData& table, const Cube* cubes, int count) {
  for (int i = 0; i < count; ++i) {
    const Cube& c = cubes[i];
    table.AddFilter(1, c.name, B(c.exLow, c.exHigh), B(c.emLow, c.emHigh), B(c.dm, -1));
    // The cube just appended is the last row. With nullptr it keeps the first ten characters of
    // its name: FAMILY-NIR-S and FAMILY-NIR-L both answer to FAMILY-NIR, and the first one added,
    // with emission 760-820, wins.
    if (c.shortCode) table.SetShortName(table.RowCount() - 1, c.shortCode);
  }
}

// Filter units of the microscope, first series: seven after the far-red dyes,
// then the rest among the multi-band and protein rows.
const Cube kCubesA[] = {
    {"K7-U-WIDE", 330, 385, 420, -1, 400, "UW"},     {"K7-U-NARROW", 360, 370, 420, -1, 400, "UN"},
    {"K7-V-WIDE", 400, 440, 455, -1, 455, "VW"},     {"K7-B-WIDE", 460, 495, 510, -1, 505, "BW"},
    {"K7-B-NARROW", 470, 490, 515, -1, 505, "BN"},   {"K7-G-WIDE", 530, 550, 575, -1, 570, "GW"},
    {"K7-G-NARROW", 545, 580, 610, -1, 600, "GN"},
};
// K7-YFP-2E needs a code other than YFP, as these rows come before the plain YFP row in Init: it
// would answer that name first, with emission 520-550 instead of 520 and up. No plain row is
// called GFP, so K7-GFP-2E can take that code.
const Cube kCubesB[] = {
    {"K7-UV-2E", 340, 380, 435, 485, 400, nullptr},  {"K7-BV-2E", 400, 410, 435, 485, 420, nullptr},
    {"K7-CFP-2E", 426, 446, 460, 500, 455, nullptr}, {"K7-GFP-2E", 470, 490, 500, 520, 495, "GFP"},
    {"K7-GFP-LP", 460, 480, 495, -1, 485, "GFPLP"},  {"K7-YFP-2E", 490, 510, 520, 550, 515, "YFP2"},
    {"K7-FITC-2E", 465, 495, 515, 555, 505, nullptr}, {"K7-TRITC-2E", 528, 553, 577, 630, 565, nullptr},
    {"K7-MCH-2E", 540, 580, 600, 660, 595, "MCH"},   {"K7-CY5-2E", 590, 650, 663, 738, 660, nullptr},
    {"K7-CY7-2E", 672, 748, 765, 855, 750, nullptr}, {"K7-RFP-LP", 530, 560, 570, -1, 565, "RFPLP"},
    {"K7-BFP-2E", 375, 405, 435, 485, 420, nullptr},
};
// Without codes the short names are ten-character cuts, such as K7-AF488-2 for K7-AF488-2E. The
// cuts here differ from one another; a new cube that shares its first ten characters with another
// needs a code to be found by short name.
const Cube kCubesC[] = {
    {"K7-UV-3E", 352, 402, 417, 477, 409, nullptr},  {"K7-UV-LP", 330, 385, 400, -1, 390, nullptr},
    {"K7-V-LP", 395, 415, 430, -1, 425, nullptr},    {"K7-B-LP", 450, 490, 505, -1, 500, nullptr},
    {"K7-G-LP", 510, 560, 575, -1, 565, nullptr},    {"K7-Y-LP", 495, 515, 530, -1, 525, nullptr},
    {"K7-R-LP", 590, 620, 640, -1, 630, nullptr},    {"K7-IR-LP", 650, 690, 705, -1, 700, nullptr},
    {"K7-FITC-LP", 460, 495, 510, -1, 505, nullptr}, {"K7-TXR-2E", 532, 587, 608, 683, 595, nullptr},
    {"K7-CY3-2E", 510, 550, 573, 648, 565, nullptr}, {"K7-CY3.5-2E", 565, 595, 610, -1, 605, nullptr},
    {"K7-DAPI-LP", 340, 390, 410, -1, 400, nullptr}, {"K7-AF488-2E", 470, 495, 510, 550, 505, nullptr},
    {"K7-AF647-2E", 600, 640, 660, -1, 650, nullptr}, {"K7-NIR-2E", 710, 750, 770, -1, 765, nullptr},
};
// LED-matched cubes, one per LED line of the epi LED illuminator.
const Cube kLedCubes[] = {
    {"LED-365", 355, 375, 420, -1, 400, nullptr},    {"LED-385", 375, 395, 420, -1, 405, nullptr},
    {"LED-405", 395, 415, 430, 470, 420, nullptr},   {"LED-435", 425, 445, 460, 500, 455, nullptr},
    {"LED-470", 460, 480, 500, 540, 490, nullptr},   {"LED-505", 495, 515, 530, 570, 525, nullptr},
    {"LED-525", 515, 535, 550, 590, 545, nullptr},   {"LED-550", 540, 560, 575, 625, 570, nullptr},
    {"LED-590", 580, 600, 615, 665, 610, nullptr},   {"LED-630", 620, 640, 655, 705, 650, nullptr},
};
// K7-TIRF-488 has eleven characters and gets the short name K7-TIRF-48; the other names fit in ten
// and serve as both long and short name.
const Cube kSpecialCubes[] = {
    {"SMLM-561", 555, 565, 575, 625, 570, nullptr},  {"SMLM-647", 637, 657, 665, 735, 660, nullptr},
    {"SIM-405", 400, 410, 430, 480, 420, nullptr},   {"SIM-445", 440, 450, 465, 505, 455, nullptr},
    {"SIM-488", 483, 493, 500, 550, 495, nullptr},   {"SIM-514", 509, 519, 530, 570, 525, nullptr},
    {"SIM-532", 527, 537, 550, 590, 545, nullptr},   {"SIM-561", 556, 566, 575, 625, 570, nullptr},
    {"SIM-594", 589, 599, 610, 650, 605, nullptr},   {"SIM-640", 635, 645, 660, 720, 655, nullptr},
    {"SIM-660", 655, 665, 675, 735, 670, nullptr},   {"SIM-730", 725, 735, 750, 810, 745, nullptr},
    {"K7-TIRF-488", 483, 493, 505, 545, 500, nullptr},
};
// The cube family: each dye in a standard, high-contrast and long-pass form.
const Cube kFamily[] = {
    {"FAMILY-DAPI-S", 340, 380, 435, 485, 400, "DAPI-S"},  {"FAMILY-DAPI-H", 350, 370, 440, 470, 400, "DAPI-H"},
    {"FAMILY-DAPI-L", 340, 380, 420, -1, 400, "DAPI-L"},   {"FAMILY-BFP-S", 375, 405, 435, 485, 420, "BFP-S"},
    {"FAMILY-BFP-H", 380, 400, 440, 470, 420, "BFP-H"},    {"FAMILY-CFP-S", 426, 446, 460, 500, 455, "CFP-S"},
    {"FAMILY-CFP-H", 430, 440, 465, 495, 455, "CFP-H"},    {"FAMILY-CFP-L", 426, 446, 460, -1, 455, "CFP-L"},
    {"FAMILY-GFP-S", 470, 490, 500, 520, 495, "GFP-S"},    {"FAMILY-GFP-H", 475, 485, 505, 515, 495, "GFP-H"},
    {"FAMILY-GFP-L", 460, 490, 505, -1, 495, "GFP-L"},     {"FAMILY-FITC-S", 465, 495, 515, 555, 505, "FITC-S"},
    {"FAMILY-FITC-H", 470, 490, 520, 550, 505, "FITC-H"},  {"FAMILY-FITC-L", 460, 495, 510, -1, 505, "FITC-L"},
    {"FAMILY-YFP-S", 490, 510, 520, 550, 515, "YFP-S"},    {"FAMILY-YFP-H", 495, 505, 525, 545, 515, "YFP-H"},
    {"FAMILY-YFP-L", 490, 510, 520, -1, 515, "YFP-L"},     {"FAMILY-TRITC-S", 528, 553, 577, 630, 565, "TRITC-S"},
    {"FAMILY-TRITC-H", 535, 550, 580, 620, 565, "TRITC-H"}, {"FAMILY-TRITC-L", 528, 553, 575, -1, 565, "TRITC-L"},
    {"FAMILY-CY3-S", 510, 550, 573, 648, 565, "Cy3-S"},    {"FAMILY-CY3-H", 520, 545, 575, 625, 565, "Cy3-H"},
    {"FAMILY-MCH-S", 540, 580, 600, 660, 595, "mCh-S"},    {"FAMILY-MCH-H", 550, 575, 605, 650, 595, "mCh-H"},
    {"FAMILY-TXR-S", 532, 587, 608, 683, 595, "TxR-S"},    {"FAMILY-TXR-H", 545, 580, 610, 660, 595, "TxR-H"},
    {"FAMILY-CY5-S", 590, 650, 663, 738, 660, "Cy5-S"},    {"FAMILY-CY5-H", 610, 640, 665, 715, 660, "Cy5-H"},
    {"FAMILY-CY5-L", 590, 650, 665, -1, 660, "Cy5-L"},     {"FAMILY-CY7-S", 672, 748, 765, 855, 750, "Cy7-S"},
    {"FAMILY-NIR-S", 700, 740, 760, 820, 750, nullptr},    {"FAMILY-NIR-L", 700, 740, 760, -1, 750, nullptr},
};

}  // namespace

// The lambda runs once, on the first call, and the language makes other threads wait until it has
// finished. Later calls just return the reference.
CFilterData& CFilterData::Instance() {
  static CFilterData& table = [] () -> CFilterData& {
    static CFilterData t;
    t.Init();
    // Installed after Init, so that a reader going through the installed pointer finds a filled
    // table. The object is static, so the pointer stays valid after the lambda returns.
    SetFilterBandTable(&t);
    return t;
  }();
  return table;
}

// Builds a new list on each call, in row order and with the barrier rows included; an entry does
// not tell which isBA value its lookup needs.
QList<FilterTableName> CFilterData::Names() const {
  QList<FilterTableName> names;
  for (const FilterBandEntry& row : rows_) names.append({row.longName, row.shortName});
  return names;
}

bool CFilterData::GetSpectrum(const QString& name, bool isBA, int& exLow, int& exHigh, int& emLow, int& emHigh,
                              int& dmLow, int& dmHigh) const {
  // Passing addresses selects the pointer overload, so this does not call itself. On a miss the
  // result is false and the caller's variables keep their old values.
  return GetSpectrum(name, isBA ? 1 : 0, &exLow, &exHigh, &emLow, &emHigh, &dmLow, &dmHigh) == 1;
}

// Turns one catalogue entry into a row at the end of the list. A refused entry gives the caller no
// sign except an unchanged RowCount.
void CFilterData::AddFilter(uint32_t kind, const QByteArray& name, Band ex, Band em, Band dm) {
  // The tests are case-sensitive, and EX and DM count only at the start of the name: EM405/10 and
  // BS-400 pass, EX470/40 and DM505 do not. Kind 2 is refused whatever its name.
  if (name.startsWith("EX") || name.startsWith("DM") || name.contains("(Ex)") || name.contains("(Em)") || kind == 2)
    return;
  FilterBandEntry row;
  row.kind = kind;
  const QString text = QString::fromLatin1(name);
  // Lookups compare with these cut names, so the full form of a name longer than 30 characters
  // finds nothing.
  row.longName = text.left(30);
  row.shortName = text.left(10);
  if (ex) row.exLow = ex->first, row.exHigh = ex->second;
  if (em) row.emLow = em->first, row.emHigh = em->second;
  if (dm) row.dmLow = dm->first, row.dmHigh = dm->second;
  // One number is enough: LP-420 has the pair (420, -1) and counts as having an emission band.
  const bool hasEm = !(row.emLow == -1 && row.emHigh == -1);
  const bool noEx = row.exLow == -1 && row.exHigh == -1, noDm = row.dmLow == -1 && row.dmHigh == -1;
  // Follows from the bands alone and not from kind. The value decides which isBA a lookup must
  // pass to reach the row.
  row.barrier = hasEm && noEx && noDm ? 1 : 0;
  rows_.append(row);
  Log(QStringLiteral("[[SPECT]] CFilterData::AddFilter(%1) [%2]").arg(rows_.size()).arg(row.longName), 2);
}

void CFilterData::SetShortName(int index, const QByteArray& shortName) {
  // RowCount() - 1 is -1 on an empty table; such an index is ignored.
  if (index < 0 || index >= rows_.size()) return;
  FilterBandEntry& row = rows_[index];
  // A short name still equal to the cut long name counts as not yet replaced. DAPI-FITC-TRITC
  // starts out as DAPI-FITC- and becomes D-F-T; a second call finds that D-F-T differs from
  // DAPI-FITC- and returns.
  if (row.shortName != row.longName.left(10)) return;  // the first replacement holds
  row.shortName = QString::fromLatin1(shortName).left(10);
  Log(QStringLiteral("[[SPECT]] CFilterData::SetShortName(%1) [%2]").arg(rows_.size()).arg(row.shortName), 2);
}

void CFilterData::Init() {
  if (filled_) return;
  // Makes a later Init return at once, leaving the rows as they are. The first Init clears the
  // list, so rows added by hand before it are lost.
  filled_ = 1;
  rows_.clear();
  for (const char* plain : {"Empty", "Full", "ANALY", "IR-A", "VIS-A", "DIA", "Neutral Density", "BF", "DF", "DIC"})
    AddFilter(1, plain, kNone, kNone, kNone);
  AddFilter(1, "DAPI", B(340, 380), B(435, 485), B(400, -1));
  AddFilter(1, "FITC", B(465, 495), B(515, 555), B(505, -1));
  AddFilter(1, "TRITC", B(528, 553), B(577, 630), B(565, -1));
  AddFilter(1, "Cy3", B(510, 550), B(573, 648), B(565, -1));
  AddFilter(1, "Cy5", B(590, 650), B(663, 738), B(660, -1));
  AddFilter(1, "Cy7", B(672, 748), B(765, 855), B(750, -1));
  AddCubes(*this, kCubesA, int(std::size(kCubesA)));
  AddFilter(1, "BFP", B(375, 405), B(435, 485), B(420, -1));
  AddFilter(1, "CFP", B(426, 446), B(460, 500), B(455, -1));
  AddFilter(1, "Texas Red", B(532, 587), B(608, 683), B(595, -1));
  AddCubes(*this, kCubesB, int(std::size(kCubesB)));
  AddFilter(1, "DAPI-FITC", B(478, 495), B(510, 555), B(505, 570));
  SetShortName(RowCount() - 1, "DA-FI");
  AddFilter(1, "FITC-TRITC", B(540, 565), B(580, 620), B(575, 660));
  SetShortName(RowCount() - 1, "FI-TR");
  AddFilter(1, "FITC-Texas Red", B(560, 580), B(600, 650), B(585, 665));
  SetShortName(RowCount() - 1, "FI-Tx");
  // Answers to the ten-character cut of FITC-Texas Red. That row gave up the cut name for FI-Tx,
  // so a lookup of FITC-Texas passes it and ends here, with no bands. DAPI-FITC- below stands in
  // the same relation to DAPI-FITC-TRITC.
  AddFilter(1, "FITC-Texas", kNone, kNone, kNone);
  // The mirror pair runs 570, then 540. AddFilter stores both numbers as given and does not sort
  // them, so code reading the rows cannot take dmLow to be the smaller one.
  AddFilter(1, "DAPI-FITC-TRITC", B(545, 565), B(580, 620), B(570, 540));
  SetShortName(RowCount() - 1, "D-F-T");
  AddFilter(1, "DAPI-FITC-", kNone, kNone, kNone);
  AddFilter(1, "DAPI-FITC-Texas Red", B(555, 585), B(590, 650), B(575, 555));
  SetShortName(RowCount() - 1, "D-FTx");
  AddFilter(1, "DAPI-FIT02", kNone, kNone, kNone);
  AddFilter(1, "YFP", B(490, 510), B(520, -1), B(525, -1));
  // Red, Green and Blue carry the same band for excitation and emission. The excitation band keeps
  // them from becoming barrier rows, so they are found with isBA 0.
  AddFilter(1, "Red", B(622, 780), B(622, 780), kNone);
  AddFilter(1, "Green", B(500, 550), B(500, 550), kNone);
  AddFilter(1, "Blue", B(455, 492), B(455, 492), kNone);
  AddFilter(1, "TxRed", B(540, 580), B(600, 660), B(595, -1));
  AddCubes(*this, kCubesC, int(std::size(kCubesC)));
  // Barrier (emission) filters: plain numbers are centre +/- 50 nm.
  for (int centre : {400, 420, 435, 450, 460, 470, 480, 510, 520, 580, 590, 610})
    AddFilter(1, "EM" + QByteArray::number(centre), kNone, B(centre - 50, centre + 50), kNone);
  // The limits are written out because halving the width in the name does not give them by one
  // rounding rule: EM460/25 is 447-472, both ends rounded down, but EM605/55 is 578-633, both
  // rounded up.
  const struct {
    const char* name;
    int low, high;
  } bandBarriers[] = {{"EM405/10", 400, 410}, {"EM455/17", 446, 463}, {"EM460/15", 452, 467}, {"EM460/25", 447, 472},
                      {"EM478/85", 435, 520}, {"EM485/10", 480, 490}, {"EM510/20", 500, 520}, {"EM523/20", 513, 533},
                      {"EM525/50", 500, 550}, {"EM530/30", 515, 545}, {"EM535/30", 520, 550}, {"EM535/45", 512, 557},
                      {"EM593/40", 573, 613}, {"EM603/30", 588, 618}, {"EM605/55", 578, 633}, {"EM610/75", 572, 647},
                      {"EM620/55", 592, 647}, {"EM625/53", 598, 651}, {"EM628/32", 612, 644}, {"EM700/75", 663, 738},
                      {"EM810/90", 765, 855}, {"EM435-485", 435, 485}, {"EM460-510", 460, 510}, {"EM500-545", 500, 545},
                      {"EM510-560", 510, 560}, {"EM515-555", 515, 555}, {"EM520-560", 520, 560}, {"EM573-648", 573, 648},
                      {"EM578-633", 578, 633}, {"EM600-660", 600, 660}, {"EM663-738", 663, 738}};
  for (const auto& b : bandBarriers) AddFilter(1, b.name, kNone, B(b.low, b.high), kNone);
  // The excitation band of an LED cube is the number in its name +/- 10 nm: LED-365 passes
  // 355-375.
  AddCubes(*this, kLedCubes, int(std::size(kLedCubes)));
  // A row without bands is still a hit: GetSpectrum returns 1 and writes -1 to the outputs,
  // whereas a miss returns 0 and writes nothing.
  AddFilter(1, "QUAD-BAND", kNone, kNone, kNone);
  AddFilter(1, "HALF MIRROR", kNone, kNone, kNone);
  AddCubes(*this, kSpecialCubes, int(std::size(kSpecialCubes)));
  // Two emission-only sets of the structured illumination: barrier rows.
  AddFilter(1, "SIM-EM-DUAL", kNone, B(500, 650), kNone);
  AddFilter(1, "SIM-EM-FAR", kNone, B(660, 760), kNone);
  AddCubes(*this, kFamily, int(std::size(kFamily)));
  // Mirrors and emission parts sold on their own.
  for (int edge : {400, 425, 455, 495, 505, 515, 560, 565, 595, 605, 660, 750})
    AddFilter(3, "BS-" + QByteArray::number(edge), kNone, kNone, B(edge, -1));
  const struct {
    const char* name;
    int low, high;
  } parts[] = {{"BP-420/40", 400, 440}, {"BP-450/50", 425, 475}, {"BP-480/40", 460, 500}, {"BP-525/50", 500, 550},
               {"BP-535/30", 520, 550}, {"BP-560/40", 540, 580}, {"BP-600/50", 575, 625}, {"BP-630/60", 600, 660},
               {"BP-645/75", 608, 683}, {"BP-700/75", 663, 738}, {"BP-810/90", 765, 855}, {"LP-420", 420, -1},
               {"LP-515", 515, -1}, {"LP-590", 590, -1}};
  // With an emission band alone these become barrier rows despite kind 3 and need isBA 1; the BS-
  // mirrors above have none and need isBA 0.
  for (const auto& p : parts) AddFilter(3, p.name, kNone, B(p.low, p.high), kNone);
}

int CFilterData::GetSpectrum(const QString& name, uint8_t isBA, int32_t* exLow, int32_t* exHigh, int32_t* emLow,
                             int32_t* emHigh, int32_t* dmLow, int32_t* dmHigh) const {
  Log(QStringLiteral("[[SPECT]] CFilterData::GetSpectrum IN"), 2);
  Log(QStringLiteral("[[SPECT]] CFilterData::GetSpectrum  isBA=%1 strName=%2").arg(isBA).arg(name), 2);
  for (const FilterBandEntry& row : rows_) {
    // Compared as numbers, so an isBA other than 0 or 1 matches no row.
    if (row.barrier != isBA) continue;
    Log(QStringLiteral("[[SPECT]]  [%1][%2]").arg(row.longName, row.shortName), 3);
    // Exact and case-sensitive, on either name. The first hit ends the search.
    if (name != row.shortName && name != row.longName) continue;
    // A caller may pass null for a number it does not want.
    if (exLow) *exLow = row.exLow;
    if (exHigh) *exHigh = row.exHigh;
    if (emLow) *emLow = row.emLow;
    if (emHigh) *emHigh = row.emHigh;
    if (dmLow) *dmLow = row.dmLow;
    if (dmHigh) *dmHigh = row.dmHigh;
    Log(QStringLiteral("[[SPECT]] CFilterData::GetSpectrum OUT (found) EX=%1-%2 EM=%3-%4 DM=%5-%6")
            .arg(row.exLow).arg(row.exHigh).arg(row.emLow).arg(row.emHigh).arg(row.dmLow).arg(row.dmHigh),
        2);
    return 1;
  }
  Log(QStringLiteral("[[SPECT]] CFilterData::GetSpectrum OUT (no data)"), 2);
  return 0;
}
