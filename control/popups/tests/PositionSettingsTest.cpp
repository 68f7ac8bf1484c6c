// The rules of the per-position settings dialogs without a window: the
// choices each row offers, which choice shows a stored entry, what a choice
// changes in the edit copy, the light-path name check and what OK stores and
// sends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "AccessoryMask.h"
#include "ObjectiveQueries.h"
#include "PositionSettings.h"
#include "PositionSettingsFixture.h"
#include "MainWindowServices.h"
#include "ProcessFlags.h"

namespace {

using namespace popups;
using namespace popupstest;

// Pulls out the rows' values in row order, so a whole list can be compared at once. In these tests
// a catalogue row's value is its index in the catalogue list, and a user row's is 10000 plus its
// index in the user list: BA700 at user index 0 gives 10000, MyCy5 at user index 1 gives 10001.
QList<int> Values(const QList<NamedChoice>& choices) {
  QList<int> out;
  for (const NamedChoice& c : choices) out << c.value;
  return out;
}
// Runs what was posted to the event loop up to now: a send's end is heard there.
bool RunPosted() {
  bool reached = false;
  // The queued call acts as a marker: it goes behind the events already waiting, so once it has
  // run, those posted earlier at the same priority have run too. A direct call would set the flag
  // at once and drain nothing.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  // Ten seconds bound the wait. If the marker has not run by then the result is false, and the
  // callers' ASSERT_TRUE ends the test instead of hanging it.
  QElapsedTimer bound;
  bound.start();
  while (!reached && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return reached;
}

// What the window was asked to say.
class SayingWindow : public MainWindowServices {
 public:
  // All four message calls add to this one list, so a test can ask whether anything was said
  // without knowing which kind of box was used.
  QStringList said;
  void Transition(int, int) override {}
  int CurrentFormId() const override { return 0; }
  // The blocking calls return at once with the mask they were given, so no test waits for a user.
  int ShowMessageBox(const QStringList& texts, int mask) override {
    said << texts;
    return mask;
  }
  int ShowMessage(const QString& text, int mask) override {
    said << text;
    return mask;
  }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { said << texts; }
  void ShowMessageModeless(const QString& text, int) override { said << text; }
  void ConnectCancel() override {}
};

QStringList Texts(const QList<NamedChoice>& choices) {
  QStringList out;
  for (const NamedChoice& c : choices) out << c.text;
  return out;
}

class PositionRules : public PositionTest {};

// Rules asked without an objective the body holds at the position.
const QmcObjective kNothingHeld{};

// Position 5 with the collar keeps just the empty row. Position 6 keeps the empty row, value 2
// (the record built with the AutoCollarObjective1 part code) and the user's objective 10001, while
// OBJ10 (1) and OBJ60 (3) drop out. The same body at position 3 offers the full list, so the limit
// belongs to the position as well as to the body.
TEST_F(PositionRules, TheCollarNosepieceLimitsPositionsFiveAndSix) {
  const struct {
    bool collar;
    int position;
    QList<int> values;
  } rows[] = {
      {false, 5, {0, 1, 2, 3, 10001}},  // the blank user entry 0 is left out
      {false, 6, {0, 1, 2, 3, 10001}},
      {true, 5, {0}},                   // the motor: not even the user's objectives
      {true, 6, {0, 2, 10001}},         // only the automatic-collar catalogue objective
      {true, 3, {0, 1, 2, 3, 10001}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Values(ObjectiveChoices(g_sMetaData, kNothingHeld, r.position, r.collar)), r.values) << r.collar << " " << r.position;
  // The first catalogue record has no part code and zero magnification and aperture; it is shown
  // as dashes rather than as a name built from zeros.
  EXPECT_EQ(ObjectiveChoices(g_sMetaData, kNothingHeld, 1, false).first().text, "-----");
  EXPECT_EQ(ObjectiveChoices(g_sMetaData, kNothingHeld, 1, false).last().text, "Mine/20x/0.5/MY20");
}

// Either sign is enough: the accessory bit, or the value 17 (0x11) in both bytes 5 and 6 of
// pages[2], which is page three counted from zero. One byte alone does not count. The 0x71 row has
// every bit of 0x11 set and must still fail, so the bytes are compared whole and not by a bit
// test.
TEST_F(PositionRules, TheCollarBodyIsKnownByAccessoryOrByStatusPageThree) {
  const struct {
    uint64_t mask;
    uint8_t b5, b6;
    bool collar;
  } rows[] = {{0, 0, 0, false}, {ACC_CORRECTION_COLLAR, 0, 0, true}, {0, 17, 17, true}, {0, 17, 0, false},
              {0, 0, 17, false}, {0, 0x71, 0x71, false}};
  for (const auto& r : rows) {
    // Each row sets the mask and both bytes, so nothing carries over from the row before.
    link.mask = r.mask;
    link.pages[2][5] = r.b5;
    link.pages[2][6] = r.b6;
    EXPECT_EQ(CollarNosepieceBody(), r.collar) << r.mask << " " << int(r.b5) << " " << int(r.b6);
  }
}

TEST_F(PositionRules, TheStoredObjectiveIsFoundByItsPartCode) {
  const QList<NamedChoice> choices = ObjectiveChoices(g_sMetaData, kNothingHeld, 1, false);
  EXPECT_EQ(ObjectiveChoiceFor(choices, g_sMetaData, kNothingHeld, g_sMetaData.sObjective[0]), 1);
  EXPECT_EQ(ObjectiveChoiceFor(choices, g_sMetaData, kNothingHeld, g_sMetaData.sObjective[1]), 3);
  EXPECT_EQ(ObjectiveChoiceFor(choices, g_sMetaData, kNothingHeld, g_sMetaData.sObjective[2]), 0) << "nothing registered: the empty one";
  QmcObjective stranger = Objective("ZZ99", "Old", 5, 0.1);
  // A code no row has gives -1, which differs from 0: 0 means the position is empty, -1 that it
  // holds something the list cannot show.
  EXPECT_EQ(ObjectiveChoiceFor(choices, g_sMetaData, kNothingHeld, stranger), -1);
  // A different name but the same part code is the same objective.
  stranger.sPartCode = QStringLiteral("MY20");
  EXPECT_EQ(ObjectiveChoiceFor(choices, g_sMetaData, kNothingHeld, stranger), 10001);
}

// The rows run on one edit copy and build on each other. Position 3 takes MY20 in the third row,
// and the refused choices after it must leave MY20 there. The user list has indexes 0 and 1, so
// 10002 points past its end; the catalogue has indexes 0 to 3, so 4 does too.
TEST_F(PositionRules, ChoosingAnObjectiveChangesTheCopyOnlyWhenThePartCodeDiffers) {
  QmcMetaData edit = g_sMetaData;
  edit.uiMetaDataUsageMask = 0;
  const struct {
    int position, value;
    bool changed;
    const char* code;
  } rows[] = {{1, 1, false, "OBJ10"},  // already there
              {1, 3, true, "OBJ60"},   {3, 10001, true, "MY20"}, {3, 10002, false, "MY20"},  // outside the user list
              {3, 4, false, "MY20"},   // outside the catalogue
              {7, 1, false, nullptr},  // outside the nosepiece's range
              {0, 1, false, nullptr}};
  for (const auto& r : rows) {
    EXPECT_EQ(TakeObjective(edit, kNothingHeld, r.position, r.value), r.changed) << r.position << " " << r.value;
    // Rows with a null code have positions 0 and 7, for which position - 1 is no valid slot to
    // read.
    if (r.code) {
      EXPECT_EQ(edit.sObjective[r.position - 1].sPartCode, r.code) << r.position << " " << r.value;
    }
  }
  // The mask began at zero, so the accepted choices alone set this bit and the refused ones added
  // no other.
  EXPECT_EQ(edit.uiMetaDataUsageMask, kMetaObjectives);
  EXPECT_EQ(edit.sObjective[0].dMagnification, 60) << "the whole record is copied";
  EXPECT_EQ(g_sMetaData.sObjective[0].sPartCode, "OBJ10") << "the mirror is untouched";
}

// The objective the body holds at a position, as a host may have put it
// there: under the catalogue's code with fields of its own, or under a code
// no list has. Every choice of its code gives it back as the body holds it;
// another code gives the catalogue's record.
TEST_F(PositionRules, TheObjectiveThePositionHoldsIsChosenBackAsTheBodyHoldsIt) {
  // A copy of the catalogue record with three fields altered. The aperture is 1.3 here and 1.4 in
  // the catalogue, which shows which of the two records a choice handed back.
  QmcObjective listed = g_sMetaData.sCatalogue.sObjectives[3];  // OBJ60
  listed.iZlkStatus = 2;
  listed.sType = QStringLiteral("FL");
  listed.dNA = 1.3;
  QmcObjective unlisted = Objective("HOST20X", "Host", 20, 0.5);
  unlisted.iZlkStatus = 2;
  const struct {
    const char* what;
    // Refers to one of the two records above, which outlive the table.
    const QmcObjective& held;
    int value;
    const char* code;
    double na;
    int zlk;
  } rows[] = {
      {"its catalogue entry", listed, 3, "OBJ60", 1.3, 2},
      {"another catalogue entry", listed, 1, "OBJ10", 0.3, 1},
      {"the row of one no list has", unlisted, kHeldObjectiveChoice, "HOST20X", 0.5, 2},
      {"a user entry", unlisted, 10001, "MY20", 0.5, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    QmcMetaData edit = g_sMetaData;
    // Position 3 starts with a code none of the rows choose, so each choice is a real change and
    // TakeObjective must return true. It also shows that the held record comes from the argument
    // and not from what the edit copy has at that position.
    edit.sObjective[2] = Objective("OTHER", "Other", 4, 0.1);  // an edit made before
    ASSERT_TRUE(TakeObjective(edit, r.held, 3, r.value));
    const QmcObjective& taken = edit.sObjective[2];
    EXPECT_EQ(taken.sPartCode, r.code);
    EXPECT_EQ(taken.dNA, r.na);
    EXPECT_EQ(taken.iZlkStatus, r.zlk);
    // The type is compared just where the choice has the held objective's own code; in the other
    // rows the record comes from a list and owes nothing to the held one.
    if (QLatin1String(r.code) == r.held.sPartCode) {
      EXPECT_EQ(taken.sType, r.held.sType);
    }
  }
  QmcMetaData untouched = g_sMetaData;
  EXPECT_FALSE(TakeObjective(untouched, kNothingHeld, 3, kHeldObjectiveChoice))
      << "nothing held, no such row";

  // The lists: the held objective's entry named as the body holds it, one no
  // list has on a row of its own, none at the collar's position 5.
  const QList<NamedChoice> withListed = ObjectiveChoices(g_sMetaData, listed, 3, false);
  EXPECT_EQ(Values(withListed), (QList<int>{0, 1, 2, 3, 10001}));
  // No extra row appears, since OBJ60 already has one; that row's text is built from the held
  // record, so it follows the body's aperture of 1.3.
  EXPECT_EQ(withListed.at(3).text, BuildObjectiveName(listed, true, true));
  const QList<NamedChoice> withUnlisted = ObjectiveChoices(g_sMetaData, unlisted, 3, false);
  EXPECT_EQ(Values(withUnlisted), (QList<int>{0, 1, 2, 3, 10001, kHeldObjectiveChoice}));
  EXPECT_EQ(withUnlisted.last().text, BuildObjectiveName(unlisted, true, true));
  EXPECT_EQ(ObjectiveChoiceFor(withUnlisted, g_sMetaData, unlisted, unlisted), kHeldObjectiveChoice);
  EXPECT_EQ(Values(ObjectiveChoices(g_sMetaData, unlisted, 5, true)), (QList<int>{0}));
  // Values 1 and 3 are dropped by the collar rule, but the held objective's row is added after the
  // filtering and stays last.
  EXPECT_EQ(Values(ObjectiveChoices(g_sMetaData, unlisted, 6, true)), (QList<int>{0, 2, 10001, kHeldObjectiveChoice}))
      << "the body holds it there, whatever its collar";
}

TEST_F(PositionRules, TheDicSliderRowFollowsTheObjective) {
  QmcMetaData edit = g_sMetaData;
  edit.uiMetaDataUsageMask = 0;
  const QStringList at1 = DicSliderChoices(edit, 1);
  EXPECT_EQ(at1, (QStringList{"-----", "DIC10"}));
  // The row's choices are the dashes followed by the slider named in the objective's sDICPrism.
  // OBJ10 names DIC10, so the stored DIC10 is found at index 1; OBJ60 names none, which leaves the
  // dashes alone.
  EXPECT_EQ(DicSliderIndexFor(at1, edit, 1), 1);
  EXPECT_EQ(DicSliderChoices(edit, 2), QStringList{"-----"}) << "no slider names: one entry";
  EXPECT_EQ(DicSliderIndexFor(DicSliderChoices(edit, 2), edit, 2), 0);
  edit.sPositionName[kNameDICPrism][0].sName = QStringLiteral("dic10");
  EXPECT_EQ(DicSliderIndexFor(at1, edit, 1), 0) << "names compare with case";
  EXPECT_FALSE(TakeDicSlider(edit, 1, "dic10"));
  EXPECT_EQ(edit.uiMetaDataUsageMask, 0u);
  // The stored name is "dic10" at this point, so the change of case alone makes this a new name.
  // The description is written along with it.
  EXPECT_TRUE(TakeDicSlider(edit, 1, "DIC10"));
  EXPECT_EQ(edit.sPositionName[kNameDICPrism][0].sDescription, "DIC10");
  EXPECT_EQ(edit.uiMetaDataUsageMask, kMetaDicSliders);
  EXPECT_FALSE(TakeDicSlider(edit, 9, "DIC10"));
}

TEST_F(PositionRules, CubesShowTheirTableNameAndUserCubesAddTheirParts) {
  OneLongName table;
  // The fixture's TearDown sets the table back to null, so the long names do not reach other
  // tests.
  SetFilterBandTable(&table);
  // A long name that differs from the cube's name is put before it, with the cube's name in
  // brackets; GFP has the same name in both and is shown once. The user list's blank cube at index
  // 0 has no row, yet MyCy5 keeps its value 10001.
  EXPECT_EQ(Texts(FilterCubeChoices(g_sMetaData)), (QStringList{"-----", "DAPI Wide (U-DAPI)", "GFP", "MyCy5"}));
  EXPECT_EQ(Values(FilterCubeChoices(g_sMetaData)), (QList<int>{0, 1, 2, 10001}));
  // User cubes are split at the colons of their description, and a part the catalogue lacks is
  // appended with the cube's own value: EX620-650 and EM670 both come from MyCy5 and get 10001.
  // BA700 is in the user's barrier filter list but in no cube, so it is not offered as a part.
  const struct {
    int part;
    QStringList texts;
    QList<int> values;
  } rows[] = {{0, {"-----", "EX330-380", "EX470-495", "EX620-650"}, {0, 1, 2, 10001}},
              {1, {"-----", "DM400", "DM505"}, {0, 1, 2}},  // DM400 is listed already
              {2, {"-----", "EM420", "EM510", "BA590", "EM670"}, {0, 1, 2, 3, 10001}}};
  for (const auto& r : rows) {
    EXPECT_EQ(Texts(FilterPartChoices(g_sMetaData, r.part)), r.texts) << r.part;
    EXPECT_EQ(Values(FilterPartChoices(g_sMetaData, r.part)), r.values) << r.part;
  }
  int values[3];
  // Each part is looked up in its own list: EX470-495 is catalogue index 2, DM400 index 1, and
  // EM670 comes from the user cube 10001.
  FilterPartValues(g_sMetaData, "EX470-495:DM400:EM670", values);
  EXPECT_EQ((QList<int>{values[0], values[1], values[2]}), (QList<int>{2, 1, 10001}));
  // Three ways to miss in one description: wrong case, an unknown mirror and a third part that is
  // absent. All three outputs are still written, as 0.
  FilterPartValues(g_sMetaData, "ex470-495:DM999", values);
  EXPECT_EQ((QList<int>{values[0], values[1], values[2]}), (QList<int>{0, 0, 0})) << "unknown parts: the first entry";
  EXPECT_EQ(FilterChoiceFor(g_sMetaData, "GFP"), 2);
  EXPECT_EQ(FilterChoiceFor(g_sMetaData, "MyCy5"), 10001);
  EXPECT_EQ(FilterChoiceFor(g_sMetaData, "gfp"), 0);
}

TEST_F(PositionRules, ACubeChoiceMarksOnlyItsTurret) {
  // The unit code picks both the name list and the usage bit: 7 goes with turret 1 and 0x2, 9 with
  // turret 2 and 0x4.
  const struct {
    int code, list;
    uint64_t bit;
  } rows[] = {{7, kNameTurret1, 0x2}, {9, kNameTurret2, 0x4}};
  for (const auto& r : rows) {
    QmcMetaData edit = g_sMetaData;
    edit.uiMetaDataUsageMask = 0;
    EXPECT_TRUE(TakeFilter(edit, r.code, 3, 10001)) << r.code;
    // The description is copied with the name. It holds the three parts, so the part rows can be
    // worked out from it later.
    EXPECT_EQ(edit.sPositionName[r.list][2].sDescription, "EX620-650:DM400:EM670");
    EXPECT_EQ(edit.uiMetaDataUsageMask, r.bit) << r.code;
    EXPECT_FALSE(TakeFilter(edit, r.code, 3, 10001)) << "the same name again";
    // "Clear": the catalogue's empty cube with its description.
    EXPECT_TRUE(TakeFilter(edit, r.code, 3, 0));
    EXPECT_EQ(edit.sPositionName[r.list][2].sName, "-----");
    EXPECT_EQ(edit.sPositionName[r.list][2].sDescription, "-----:-----:-----");
    EXPECT_FALSE(TakeFilter(edit, r.code, 7, 1)) << "outside the turret";
    EXPECT_FALSE(TakeFilter(edit, r.code, 3, 99)) << "no such choice";
  }
  QmcMetaData edit = g_sMetaData;
  EXPECT_FALSE(TakeFilter(edit, 5, 1, 1)) << "not a filter turret";
}

TEST_F(PositionRules, OpticsNamesCompareAsTheirUnitDoes) {
  // A stored name without a match gives 0, the dashes, and not -1 as for objectives. With codes 6
  // and 14 "ph1" and "ph3" match PH1 and PH3; with code 11 "em420" misses EM420 and falls back to
  // 0.
  const struct {
    int code;
    const char* stored;
    int value;
  } rows[] = {{6, "ph1", 1},       // condensers ignore case
              {6, "MyRing", 10001}, {11, "em420", 0},  // barrier filters do not
              {11, "EM420", 1},     {12, "BA700", 10000}, {14, "ph3", 2}, {14, "xyz", 0}};
  for (const auto& r : rows)
    EXPECT_EQ(OpticsChoiceFor(OpticsChoices(g_sMetaData, r.code), r.code, r.stored), r.value) << r.code << r.stored;
  EXPECT_EQ(Values(OpticsChoices(g_sMetaData, 14)), (QList<int>{0, 1, 2})) << "no user list for the tube base";
  EXPECT_EQ(Values(OpticsChoices(g_sMetaData, 6)), (QList<int>{0, 1, 2, 10001})) << "blank user entries left out";
  EXPECT_TRUE(OpticsChoices(g_sMetaData, 13).isEmpty()) << "the light path's name is typed";
}

TEST_F(PositionRules, AnOpticsNameSetsOnlyItsUnitsBit) {
  const struct {
    int code, list;
    uint64_t bit;
  } rows[] = {{6, kNameCondenser, 0x8}, {11, kNameBarrier1, 0x20}, {12, kNameBarrier2, 0x40},
              {13, kNameLightPath, 0x80}, {14, kNameExPhase, 0x100}};
  for (const auto& r : rows) {
    // A fresh copy with an empty mask for each unit, so the exact comparison below would show a
    // bit set for any other list.
    QmcMetaData edit = g_sMetaData;
    edit.uiMetaDataUsageMask = 0;
    // "NEW" is in none of the lists: the name is taken as text, not as a choice value, and serves
    // as its own description.
    EXPECT_TRUE(TakeOpticsName(edit, r.code, 3, "NEW")) << r.code;
    EXPECT_EQ(edit.sPositionName[r.list][2].sName, "NEW");
    EXPECT_EQ(edit.sPositionName[r.list][2].sDescription, "NEW");
    EXPECT_EQ(edit.uiMetaDataUsageMask, r.bit) << r.code;
    EXPECT_FALSE(TakeOpticsName(edit, r.code, 3, "NEW")) << "unchanged";
  }
  QmcMetaData edit = g_sMetaData;
  // Position 1 holds "EYE" from the fixture, so the empty text is a change and is not refused as a
  // missing name.
  EXPECT_TRUE(TakeOpticsName(edit, 13, 1, "")) << "an empty light-path name is a name";
  EXPECT_FALSE(TakeOpticsName(edit, 13, 5, "SIDE")) << "the light path has four positions";
  EXPECT_FALSE(TakeOpticsName(edit, 13, 2, "a,b")) << "a name the entry row refuses";
}

TEST(LightPathName, TheEntryAcceptsTenCharactersOfTheAllowedSet) {
  // Cross-checked with Python's re.fullmatch on the same pattern.
  const struct {
    // The length limit shows in the digits: ten pass, eleven fail. The three strings of signs stay
    // within ten characters, so together they test the set and not the length. The bytes c3 bc
    // decode to one letter, which is refused for being outside the set.
    const char* text;
    bool valid;
  } rows[] = {{"", true},          {"EYE", true},       {"0123456789", true},  {"01234567890", false},
              {"-+/*=!#$%&", true}, {"'^~|@()[]{", true}, {"}<>._ Zz", true},   {"a\\b", false},
              {"a,b", false},       {"a\"b", false},      {"a;b", false},        {"a:b", false},
              {"a?b", false},       {"a`b", false},       {"\xc3\xbc", false},   {"tab\there", false}};
  for (const auto& r : rows)
    EXPECT_EQ(IsLightPathNameValid(QString::fromUtf8(r.text)), r.valid) << r.text;
}

TEST_F(PositionRules, OkStoresTheEditedListsAndSendsThemOnlineOnly) {
  const struct {
    bool offline;
    int model;
    Applied result;
    int sends;
  } rows[] = {{false, 0, Applied::Sent, 1}, {false, 1, Applied::Sent, 1}, {true, 0, Applied::Stored, 0},
              {false, 2, Applied::Stored, 0}};
  for (const auto& r : rows) {
    // The row before may have changed the stored data, so it is rebuilt; otherwise the same
    // choices would find their names already there and return false.
    g_sMetaData = QmcMetaData{};
    FillCatalogues(g_sMetaData);
    g_bOffline = r.offline;
    g_iBodyModel = r.model;
    meta.meta.clear();
    QmcMetaData edit = g_sMetaData;
    edit.uiMetaDataUsageMask = 0;
    ASSERT_TRUE(TakeObjective(edit, kNothingHeld, 3, 3));
    ASSERT_TRUE(TakeFilter(edit, 9, 2, 1));
    // Unmarked lists of the copy are not stored.
    edit.sPositionName[kNameCondenser][0] = Name("STALE");
    EXPECT_EQ(ApplyPositionEdits(edit, g_sMetaData), r.result) << r.offline << r.model;
    // The end of a send is heard through the event loop, so the stored data can be checked only
    // after this.
    ASSERT_TRUE(RunPosted());
    EXPECT_EQ(g_sMetaData.sObjective[2].sPartCode, "OBJ60");
    EXPECT_EQ(g_sMetaData.sPositionName[kNameTurret2][1].sName, "U-DAPI");
    EXPECT_NE(g_sMetaData.sPositionName[kNameCondenser][0].sName, "STALE");
    EXPECT_EQ(edit.uiMetaDataUsageMask, 0u) << "the mask is cleared";
    ASSERT_EQ(meta.meta.size(), r.sends);
    if (r.sends) {
      // The record sent carries the bits of the two edited lists, objectives and turret 2,
      // although the mask of the edit copy is cleared by then.
      EXPECT_EQ(meta.meta[0].uiMetaDataUsageMask, kMetaObjectives | 0x4);
    }
  }
  // Nothing edited: nothing stored, nothing sent.
  meta.meta.clear();
  // The last row left body model 2, which sends nothing anyway. Back online with model 0, the
  // empty mask is the one reason left for doing nothing.
  g_bOffline = false;
  g_iBodyModel = 0;
  QmcMetaData edit = g_sMetaData;
  edit.uiMetaDataUsageMask = 0;
  EXPECT_EQ(ApplyPositionEdits(edit, g_sMetaData), Applied::Nothing);
  EXPECT_TRUE(meta.meta.isEmpty());
}

// A refusal and both kinds of unsent record leave the stored data as it was and tell the user. A
// lost send also leaves it, but says nothing.
TEST_F(PositionRules, OkTakesTheEditsOnlyWhenTheBodyAnswersAndSaysWhatItDidNotTake) {
  SayingWindow window;
  SetMainWindowServices(&window);
  g_bOffline = false;
  g_iBodyModel = 0;
  const struct {
    SendEnd end;
    bool taken;
    bool said;
  } rows[] = {{SendEnd::Answered(), true, false},
              {SendEnd::Refused(), false, true},
              {SendEnd::NotSent(NotSentBecause::kLocked), false, true},
              {SendEnd::NotSent(NotSentBecause::kNotConnected), false, true},
              {SendEnd::Lost(), false, false}};
  for (const auto& r : rows) {
    g_sMetaData = QmcMetaData{};
    FillCatalogues(g_sMetaData);
    // Kept for the rows where the edit is not taken: position 3 must then still show what it had
    // before OK.
    const QmcMetaData before = g_sMetaData;
    // Sets how the recorder will report the end of the next send; the record itself is kept in
    // every row.
    meta.end = r.end;
    meta.meta.clear();
    window.said.clear();
    QmcMetaData edit = g_sMetaData;
    edit.uiMetaDataUsageMask = 0;
    ASSERT_TRUE(TakeObjective(edit, kNothingHeld, 3, 3));
    // Sent is returned even for the rows that end as refused or not sent: the result comes before
    // the end is known, so it does not mean that the body took the edits.
    EXPECT_EQ(ApplyPositionEdits(edit, g_sMetaData), Applied::Sent);
    ASSERT_EQ(meta.meta.size(), 1);
    EXPECT_EQ(meta.meta[0].sObjective[2].sPartCode, "OBJ60") << "the edit goes to the body";
    ASSERT_TRUE(RunPosted());
    const int outcome = int(r.end.outcome);
    EXPECT_EQ(g_sMetaData.sObjective[2].sPartCode, r.taken ? QString("OBJ60") : before.sObjective[2].sPartCode)
        << outcome;
    EXPECT_EQ(!window.said.isEmpty(), r.said) << outcome << " " << window.said.join(QLatin1Char('|')).toStdString();
  }
  // The window is a local object, so it is unregistered before it is destroyed.
  SetMainWindowServices(nullptr);
}

}  // namespace
