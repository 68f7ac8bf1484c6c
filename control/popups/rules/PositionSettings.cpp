/*
 * Builds the choice lists of the position settings, translates a choice's value back to its entry
 * and writes it into an edit copy of the metadata. Values from 0 index the body's catalogue,
 * values from kUserChoice index the user's own list, and one special value stands for the
 * objective already held. The Take functions change a slot and set its usage bit only when
 * something differs. On OK, TakeOthersChanges first refreshes untouched positions from the mirror,
 * then ApplyPositionEdits merges or sends what remains different.
 */
#include "PositionSettings.h"

#include <iterator>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "DrivingState.h"
#include "FilterQueries.h"
#include "ListFilters.h"
#include "MicSendService.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "RecordMerge.h"
#include "SendEndText.h"
#include "SystemRequests.h"

namespace popups {
// ObjectiveChoices passes on the row values of the lists code, and ObjectiveOfChoice decodes them
// with this constant. If the two differed, the held row would resolve to nothing or to another
// objective.
static_assert(kHeldObjectiveChoice == lists::kHeldObjective, "one value for the held objective in both lists");
namespace {

bool IsBlank(const QmcPositionName& entry) { return entry.sName.trimmed().isEmpty(); }

// Positions count from 1 and the array from 0. The pointer leads into meta, so writing through it
// edits that copy.
QmcPositionName* EntryAt(QmcMetaData& meta, int list, int position) {
  if (list < 0 || list >= kNameListCount || position < 1 || position > 8) return nullptr;
  return &meta.sPositionName[list][position - 1];
}

// A list without a metadata bit yields 0, which leaves a usage mask unchanged when or-ed in. The
// shift is done in 64 bits to suit the mask's type.
uint64_t ListBit(int list) {
  const int bit = MetaDataBitOfNameList(list);
  return bit < 0 ? 0 : (1ull << bit);
}

bool ContainsText(const QList<NamedChoice>& choices, const QString& text) {
  for (const NamedChoice& c : choices)
    if (c.text == text) return true;
  return false;
}

}  // namespace

int PositionCountOf(const QmcMetaData& meta, int itemCode) {
  const int range = PosRangeOfTurretItem(itemCode);
  if (range < 0) return 0;
  // The reported maximum is limited to the eight slots of a name list: 12 becomes 8 and a negative
  // value becomes 0.
  return qBound(0, static_cast<int>(meta.iPosRange[range][1]), 8);
}

// Checks both the array limits and the range the metadata gives. The Take functions rely on it
// before they index with position - 1.
bool PositionInRange(const QmcMetaData& meta, int itemCode, int p) {
  const int range = PosRangeOfTurretItem(itemCode);
  if (range < 0 || p < 1 || p > 8) return false;
  return p >= meta.iPosRange[range][0] && p <= meta.iPosRange[range][1];
}

// ---- objectives ----

bool CollarNosepieceBody() { return IsCollarNosepieceBody(); }

QList<NamedChoice> ObjectiveChoices(const QmcMetaData& meta, const QmcObjective& held, int position, bool collarBody) {
  // The collar's motor sits at position 5: no objective can be registered there.
  if (collarBody && position == 5) {
    const QList<QmcObjective>& known = meta.sCatalogue.sObjectives;
    return {NamedChoice{known.isEmpty() ? QStringLiteral("-----") : BuildObjectiveName(known.at(0), true, true), 0}};
  }
  // Only the position is set, so the rows are filtered by nothing else the user might have picked.
  lists::ObjectiveFilter all;
  all.position = position;
  QList<NamedChoice> out;
  for (const lists::ChoiceRow& row : lists::ObjectiveRows(meta, held, all, {}, collarBody))
    out << NamedChoice{row.text, row.value.toInt()};
  return out;
}

// The result points into meta or at held, so it is valid only while those stay alive and their
// lists unchanged. A held objective with a blank part code counts as none.
const QmcObjective* ObjectiveOfChoice(const QmcMetaData& meta, const QmcObjective& held, int value) {
  const QList<QmcObjective>& known = meta.sCatalogue.sObjectives;
  const QList<QmcObjective>& own = meta.sCustomCatalogue.sObjectives;
  if (value >= 0 && value < known.size()) return &known.at(value);
  if (value >= kUserChoice && value - kUserChoice < own.size()) return &own.at(value - kUserChoice);
  if (value == kHeldObjectiveChoice && !IsBlankText(held.sPartCode)) return &held;
  return nullptr;
}

// Objectives are matched by part code alone and the first match in list order wins; -1 means that
// no row fits.
int ObjectiveChoiceFor(const QList<NamedChoice>& choices, const QmcMetaData& meta, const QmcObjective& held,
                       const QmcObjective& objective) {
  for (const NamedChoice& c : choices) {
    const QmcObjective* o = ObjectiveOfChoice(meta, held, c.value);
    if (o && o->sPartCode == objective.sPartCode) return c.value;
  }
  return -1;
}

bool TakeObjective(QmcMetaData& edit, const QmcObjective& held, int position, int value) {
  if (!PositionInRange(edit, 5, position)) return false;
  const QmcObjective* chosen = ObjectiveOfChoice(edit, held, value);
  if (!chosen) return false;
  QmcObjective& slot = edit.sObjective[position - 1];
  // Choosing the same part code again is no change, so the usage bit is not set for it.
  if (slot.sPartCode == chosen->sPartCode) return false;
  // Chosen back, the objective the position holds is sent as the body holds
  // it, which sends nothing: the catalogue's entry of its code may hold it
  // otherwise (another ZLK status, lens feature, optics record).
  slot = chosen->sPartCode == held.sPartCode ? held : *chosen;
  // The bit is set here but not taken back when the user returns to the held objective;
  // ApplyPositionEdits compares with the mirror at the end.
  edit.uiMetaDataUsageMask |= kMetaObjectives;
  return true;
}

QStringList DicSliderChoices(const QmcMetaData& edit, int position) {
  // A single placeholder row keeps the list from being empty for a position outside the range.
  if (!PositionInRange(edit, 5, position)) return {QStringLiteral("-----")};
  return BuildItemList(edit.sObjective[position - 1]);
}

int DicSliderIndexFor(const QStringList& choices, const QmcMetaData& edit, int position) {
  if (!PositionInRange(edit, 5, position)) return 0;
  const int i = static_cast<int>(choices.indexOf(edit.sPositionName[kNameDICPrism][position - 1].sName));
  // A stored name that is not among the choices selects the first row.
  return i < 0 ? 0 : i;
}

bool TakeDicSlider(QmcMetaData& edit, int position, const QString& text) {
  if (!PositionInRange(edit, 5, position)) return false;
  QmcPositionName& slot = edit.sPositionName[kNameDICPrism][position - 1];
  if (slot.sName == text) return false;
  // Name and description get the same text, as TakeOpticsName also does.
  slot.sName = text;
  slot.sDescription = text;
  edit.uiMetaDataUsageMask |= kMetaDicSliders;
  return true;
}

// ---- filter cubes ----

int FilterTurretList(int itemCode) { return itemCode == 7 ? kNameTurret1 : itemCode == 9 ? kNameTurret2 : -1; }

// Codes other than 7 and 9 have no filter list and give 0.
uint64_t FilterTurretBit(int itemCode) {
  const int list = FilterTurretList(itemCode);
  return list < 0 ? 0 : ListBit(list);
}

QString CubeDisplayName(const QmcPositionName& cube) {
  const QString table = GetFilterTableName(cube.sName, false);
  // A cube named A whose table name is B reads "B (A)"; when both are equal or the table has none,
  // the plain name is shown.
  if (!table.isEmpty() && table != cube.sName) return table + QStringLiteral(" (") + cube.sName + QLatin1Char(')');
  return cube.sName;
}

QList<NamedChoice> FilterCubeChoices(const QmcMetaData& meta) {
  QList<NamedChoice> out;
  const QList<QmcPositionName>& known = meta.sCatalogue.sNames[QmcCatalogue::kFilterCubes];
  for (int i = 0; i < known.size(); ++i) out << NamedChoice{CubeDisplayName(known.at(i)), i};
  const QList<QmcPositionName>& own = meta.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes];
  // Blank entries are left out but still counted by j, so the value remains the true index: if own
  // entry 0 is blank, entry 1 is offered as kUserChoice + 1. FilterOfChoice depends on this.
  for (int j = 0; j < own.size(); ++j)
    if (!IsBlank(own.at(j))) out << NamedChoice{own.at(j).sName, kUserChoice + j};
  return out;
}

// For "a:b:c", part 1 is "b". A part that is missing gives an empty string.
QString FilterPart(const QString& description, int part) {
  const QStringList parts = description.split(QLatin1Char(':'));
  return part >= 0 && part < parts.size() ? parts.at(part) : QString();
}

QList<NamedChoice> FilterPartChoices(const QmcMetaData& meta, int part) {
  // The order must match the order of the parts in a cube's description, since part indexes both.
  static const int kLists[3] = {QmcCatalogue::kExFilters, QmcCatalogue::kDichroicMirrors,
                                QmcCatalogue::kBarrierFilters};
  QList<NamedChoice> out;
  if (part < 0 || part > 2) return out;
  const QList<QmcPositionName>& known = meta.sCatalogue.sNames[kLists[part]];
  for (int i = 0; i < known.size(); ++i) out << NamedChoice{known.at(i).sName, i};
  const QList<QmcPositionName>& own = meta.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes];
  for (int j = 0; j < own.size(); ++j) {
    if (IsBlank(own.at(j))) continue;
    const QString text = FilterPart(own.at(j).sDescription, part);
    // A user's part is added only if its text is not listed yet. Its value names the cube it came
    // from, not an entry of the part's catalogue.
    if (!ContainsText(out, text)) out << NamedChoice{text, kUserChoice + j};
  }
  return out;
}

const QmcPositionName* FilterOfChoice(const QmcMetaData& meta, int value) {
  const QList<QmcPositionName>& known = meta.sCatalogue.sNames[QmcCatalogue::kFilterCubes];
  const QList<QmcPositionName>& own = meta.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes];
  if (value >= 0 && value < known.size()) return &known.at(value);
  if (value >= kUserChoice && value - kUserChoice < own.size()) return &own.at(value - kUserChoice);
  return nullptr;
}

// The catalogue is searched before the user's cubes, so a name found in both gives the catalogue
// value. A name found in neither also gives 0.
int FilterChoiceFor(const QmcMetaData& meta, const QString& name) {
  const QList<QmcPositionName>& known = meta.sCatalogue.sNames[QmcCatalogue::kFilterCubes];
  for (int i = 0; i < known.size(); ++i)
    if (known.at(i).sName == name) return i;
  const QList<QmcPositionName>& own = meta.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes];
  for (int j = 0; j < own.size(); ++j)
    if (!IsBlank(own.at(j)) && own.at(j).sName == name) return kUserChoice + j;
  return 0;
}

// The caller provides room for three values. A part that matches no choice keeps 0, the same value
// as the first catalogue entry.
void FilterPartValues(const QmcMetaData& meta, const QString& description, int values[3]) {
  for (int part = 0; part < 3; ++part) {
    values[part] = 0;
    const QString text = FilterPart(description, part);
    for (const NamedChoice& c : FilterPartChoices(meta, part)) {
      if (c.text == text) {
        values[part] = c.value;
        break;
      }
    }
  }
}

bool TakeFilter(QmcMetaData& edit, int itemCode, int position, int value) {
  const int list = FilterTurretList(itemCode);
  if (list < 0 || !PositionInRange(edit, itemCode, position)) return false;
  const QmcPositionName* chosen = FilterOfChoice(edit, value);
  if (!chosen) return false;
  QmcPositionName& slot = edit.sPositionName[list][position - 1];
  // Both texts must match to count as unchanged, so a cube of the same name with another
  // description is still taken.
  if (slot.sName == chosen->sName && slot.sDescription == chosen->sDescription) return false;
  slot = *chosen;
  edit.uiMetaDataUsageMask |= ListBit(list);
  return true;
}

namespace {
// Two colons make three parts, even if some of these are empty.
bool IsBandText(const QString& description) { return description.count(QLatin1Char(':')) == 2; }
}  // namespace

// A description counts as a name given by the host when it is neither blank, nor wavelength parts,
// nor a repeat of the cube's own name. Surrounding spaces do not make a difference.
bool IsHostNamedCube(const QmcPositionName& cube) {
  return !IsBlankText(cube.sDescription) && !IsBandText(cube.sDescription) &&
         cube.sDescription.trimmed() != cube.sName.trimmed();
}

// Name "C1" with description "Blue set" reads "Blue set (C1)"; without a name only the description
// is shown.
QString HeldCubeText(const QmcPositionName& cube) {
  if (!IsHostNamedCube(cube)) return cube.sName;
  if (IsBlankText(cube.sName)) return cube.sDescription.trimmed();
  return cube.sDescription.trimmed() + QStringLiteral(" (") + cube.sName.trimmed() + QLatin1Char(')');
}

QString CubeWavelengthText(const QmcPositionName& cube) {
  return IsBandText(cube.sDescription) ? cube.sDescription : QString();
}

// ---- named optics ----

const OpticsUnit* FindOpticsUnit(int itemCode) {
  // A catalogue of -1 marks a unit whose name is typed instead of chosen. Both barrier wheels draw
  // on one catalogue but have separate name lists and usage bits, so an edit of one does not mark
  // the other.
  static const OpticsUnit kUnits[] = {
      {6, kNameCondenser, QmcCatalogue::kCondensers, true, 0x8, Qt::CaseInsensitive},
      {11, kNameBarrier1, QmcCatalogue::kBarrierFilters, true, 0x20, Qt::CaseSensitive},
      {12, kNameBarrier2, QmcCatalogue::kBarrierFilters, true, 0x40, Qt::CaseSensitive},
      {13, kNameLightPath, -1, false, 0x80, Qt::CaseSensitive},
      {14, kNameExPhase, QmcCatalogue::kExPhaseRings, false, 0x100, Qt::CaseInsensitive},
  };
  for (const OpticsUnit& u : kUnits)
    if (u.code == itemCode) return &u;
  return nullptr;
}

QList<NamedChoice> OpticsChoices(const QmcMetaData& meta, int itemCode) {
  QList<NamedChoice> out;
  const OpticsUnit* unit = FindOpticsUnit(itemCode);
  if (!unit || unit->catalogue < 0) return out;
  const QList<QmcPositionName>& known = meta.sCatalogue.sNames[unit->catalogue];
  for (int i = 0; i < known.size(); ++i) out << NamedChoice{known.at(i).sName, i};
  // The user's own entries are offered only for units flagged for it, with the same value scheme
  // as the filter cubes.
  if (unit->userList) {
    const QList<QmcPositionName>& own = meta.sCustomCatalogue.sNames[unit->catalogue];
    for (int j = 0; j < own.size(); ++j)
      if (!IsBlank(own.at(j))) out << NamedChoice{own.at(j).sName, kUserChoice + j};
  }
  return out;
}

// Whether upper and lower case matter depends on the unit. A name without a match returns 0.
int OpticsChoiceFor(const QList<NamedChoice>& choices, int itemCode, const QString& name) {
  const OpticsUnit* unit = FindOpticsUnit(itemCode);
  const Qt::CaseSensitivity cs = unit ? unit->compare : Qt::CaseSensitive;
  for (const NamedChoice& c : choices)
    if (c.text.compare(name, cs) == 0) return c.value;
  return 0;
}

// Allows up to ten characters, and also an empty name. The text has no anchors of its own.
QString LightPathNamePatternText() { return QStringLiteral("[-+/*=!#$%&'^~|@()\\[\\]{}<>._ 0-9a-zA-Z]{0,10}"); }

const QRegularExpression& LightPathNamePattern() {
  // Anchoring is essential: {0,10} can match an empty stretch in any text, so without it every
  // name would pass.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(LightPathNamePatternText()));
  return pattern;
}

bool IsLightPathNameValid(const QString& name) { return LightPathNamePattern().match(name).hasMatch(); }

bool TakeOpticsName(QmcMetaData& edit, int itemCode, int position, const QString& name) {
  const OpticsUnit* unit = FindOpticsUnit(itemCode);
  if (!unit || !PositionInRange(edit, itemCode, position)) return false;
  // A typed name that the entry row would refuse is not stored either.
  if (unit->catalogue < 0 && !IsLightPathNameValid(name)) return false;
  // EntryAt checks the list index as well, which PositionInRange does not cover.
  QmcPositionName* slot = EntryAt(edit, unit->nameList, position);
  if (!slot || slot->sName == name) return false;
  slot->sName = name;
  slot->sDescription = name;
  edit.uiMetaDataUsageMask |= unit->bit;
  return true;
}

// ---- OK ----

void TakeOthersChanges(QmcMetaData& edit, const QmcMetaData& opened, const QmcMetaData& mirror) {
  // Objectives are compared by the two command texts built from them, not by part code. If
  // position 2 was opened as A and the mirror has since moved to B, an untouched A becomes B,
  // while a position the user altered keeps the user's choice. Skipping this step would make
  // ApplyPositionEdits see the old A as an edit and send it back.
  for (size_t i = 0; i < std::size(edit.sObjective); ++i)
    if (BuildObjectiveCommandText(edit.sObjective[i]) == BuildObjectiveCommandText(opened.sObjective[i]) &&
        BuildObjectiveCommandText2(edit.sObjective[i]) == BuildObjectiveCommandText2(opened.sObjective[i]))
      edit.sObjective[i] = mirror.sObjective[i];
  for (int list = 0; list < kNameListCount; ++list)
    for (int i = 0; i < 8; ++i) {
      QmcPositionName& entry = edit.sPositionName[list][i];
      const QmcPositionName& before = opened.sPositionName[list][i];
      // A name changed and then restored counts as untouched too, so it also follows the mirror.
      if (entry.sName == before.sName && entry.sDescription == before.sDescription)
        entry = mirror.sPositionName[list][i];
    }
}

Applied ApplyPositionEdits(QmcMetaData& edit, QmcMetaData& mirror) {
  // Only the positions that differ from what the mirror holds are stored and
  // sent: the body keeps every other position as it holds it.
  MarkPositionsTheBodyWouldChange(mirror, edit);
  // The mask is read only after the comparison with the mirror above, so edits that end up equal
  // to it can finish here without a send.
  if (edit.uiMetaDataUsageMask == 0) {
    ClearPositionMarks(edit);
    return Applied::Nothing;
  }
  Applied result = Applied::Stored;
  if (IsOfflineOrManualBody()) {
    // No body will answer in this case, so the mirror takes the edit at once.
    MergeQmcMetaData(mirror, edit);
  } else {
    // The mirror is the body's: it takes the names once the body has
    // answered them; what the body did not take is said and left as it was.
    const QmcMetaData sent = edit;
    // Taking holds its own copy of the sent data because it may run after this function has
    // returned and edit has been reset. The mirror is held by reference and must therefore outlive
    // the send.
    SendToBody([&sent](BodyQueue& frames) { frames.MetaData(sent); })
        .Taking([&mirror, sent] { MergeQmcMetaData(mirror, sent); })
        .Then(nullptr, [](const SendEnd& end) { SaySendEnd(end, {}); });
    // Sent means handed over for sending; whether the body took the names is known only when the
    // send ends.
    result = Applied::Sent;
  }
  // Mask and marks are reset together so that the next edit on this copy starts with nothing
  // flagged. The send is unaffected, as it works on the copy made before.
  edit.uiMetaDataUsageMask = 0;
  ClearPositionMarks(edit);
  return result;
}

}  // namespace popups
