#pragma once
// The rules of the per-position settings dialogs (objective, filter cube,
// named optics), free of widgets: which choices a row offers and with which
// values, which choice shows a stored entry, how a choice changes the edit
// copy of the metadata and its usage mask, and what OK stores and sends.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <cstdint>

#include "QmcMetaData.h"

namespace popups {

// One entry of a choice row: catalogue entries carry their index, entries of
// the user's own lists kUserChoice + their index.
struct NamedChoice {
  QString text;
  int value = 0;
};
inline constexpr int kUserChoice = 10000;

// Usage-mask bits of the edit copy.
inline constexpr uint64_t kMetaObjectives = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
inline constexpr uint64_t kMetaDicSliders = KA7_USAGE_MASK(KA7_META_BIT_DIC_PRISM_NAMES);

// The unit's number of positions (the range's maximum, at most 8).
int PositionCountOf(const QmcMetaData& meta, int itemCode);
// p lies in the unit's range (and in 1..8).
bool PositionInRange(const QmcMetaData& meta, int itemCode, int p);

// ---- objectives (nosepiece, item 5) ----
// The body drives a correction collar at nosepiece position 5 (accessory or
// status page 3 reporting the collar's nosepiece).
bool CollarNosepieceBody();
// The choices of position p. `held` is the objective the body holds there: it
// is offered as the body holds it, under its catalogue or user entry, or as
// kHeldObjectiveChoice when neither list has its code.
QList<NamedChoice> ObjectiveChoices(const QmcMetaData& meta, const QmcObjective& held, int position, bool collarBody);
inline constexpr int kHeldObjectiveChoice = 30000;
// The objective of a choice value; nullptr for a value outside both lists.
const QmcObjective* ObjectiveOfChoice(const QmcMetaData& meta, const QmcObjective& held, int value);
// The value among `choices` whose objective has the part code of `objective`; -1 when none.
int ObjectiveChoiceFor(const QList<NamedChoice>& choices, const QmcMetaData& meta, const QmcObjective& held,
                       const QmcObjective& objective);
// Registers the chosen objective at p when its part code differs; true when
// the copy changed. The objective the body holds there (`held`) is taken back
// as the body holds it, whichever entry of its code was chosen.
bool TakeObjective(QmcMetaData& edit, const QmcObjective& held, int position, int value);
// The DIC slider choices of the objective at p ("-----" first).
QStringList DicSliderChoices(const QmcMetaData& edit, int position);
// The index of the stored DIC slider name of p among `choices`; 0 when absent.
int DicSliderIndexFor(const QStringList& choices, const QmcMetaData& edit, int position);
bool TakeDicSlider(QmcMetaData& edit, int position, const QString& text);

// ---- filter cubes (turrets 1 and 2, items 7 and 9) ----
// kNameTurret1 / kNameTurret2; -1 for another item.
int FilterTurretList(int itemCode);
uint64_t FilterTurretBit(int itemCode);
// "<table name> (<name>)" when the filter table knows another name, else the name.
QString CubeDisplayName(const QmcPositionName& cube);
QList<NamedChoice> FilterCubeChoices(const QmcMetaData& meta);
// part 0 excitation, 1 dichroic mirror, 2 barrier: the catalogue, then the
// user filters' parts not yet listed.
QList<NamedChoice> FilterPartChoices(const QmcMetaData& meta, int part);
// The ":"-separated part of a cube description; empty when missing.
QString FilterPart(const QString& description, int part);
const QmcPositionName* FilterOfChoice(const QmcMetaData& meta, int value);
// The value that shows a stored cube name: catalogue first, then the user list, else 0.
int FilterChoiceFor(const QmcMetaData& meta, const QString& name);
// The values of the three part rows for a description (0 where a part is not offered).
void FilterPartValues(const QmcMetaData& meta, const QString& description, int values[3]);
bool TakeFilter(QmcMetaData& edit, int itemCode, int position, int value);
// A cube named by a host: its description (the body's full name) is neither
// band text ("EX:DM:EM", three texts joined by ":"), which the program keeps
// there, nor its short name; a host puts a name of its own there, and its code
// in the short name.
bool IsHostNamedCube(const QmcPositionName& cube);
// A host-named cube as the body holds it: "<full name> (<code>)"; any other its name.
QString HeldCubeText(const QmcPositionName& cube);
// What the wavelength row shows: the bands, or nothing for a host-named cube.
QString CubeWavelengthText(const QmcPositionName& cube);

// ---- named optics (condenser 6, barrier wheels 11 and 12, light path 13, tube-base turret 14) ----
struct OpticsUnit {
  int code = 0;
  int nameList = -1;   // QmcNameList
  int catalogue = -1;  // QmcCatalogue::NameList; -1: typed name
  bool userList = false;
  uint64_t bit = 0;
  Qt::CaseSensitivity compare = Qt::CaseSensitive;
};
const OpticsUnit* FindOpticsUnit(int itemCode);
QList<NamedChoice> OpticsChoices(const QmcMetaData& meta, int itemCode);
// The value whose text equals `name` under the unit's comparison; 0 when none.
int OpticsChoiceFor(const QList<NamedChoice>& choices, int itemCode, const QString& name);
// Light-path names: up to 10 of letters, digits, the blank and - + / * = ! # $ % & ' ^ ~ | @ ( ) [ ] { } < > . _
// The light-path name's pattern as written, and compiled whole-text.
QString LightPathNamePatternText();
const QRegularExpression& LightPathNamePattern();
bool IsLightPathNameValid(const QString& name);
bool TakeOpticsName(QmcMetaData& edit, int itemCode, int position, const QString& name);

// ---- OK ----
// The positions the user left in the edit copy (as they were in `opened`,
// the copy the dialog began with) take what `mirror` holds now: a change
// another host made meanwhile is not sent back.
void TakeOthersChanges(QmcMetaData& edit, const QmcMetaData& opened, const QmcMetaData& mirror);
enum class Applied { Nothing, Stored, Sent };
// Copies every list whose bit the edit copy's mask holds into `mirror`:
// offline or on the manual body at once (Stored), else once the body has
// answered the edit copy sent to it (Sent; `mirror` must outlive the send);
// clears the mask.
Applied ApplyPositionEdits(QmcMetaData& edit, QmcMetaData& mirror);

}  // namespace popups
