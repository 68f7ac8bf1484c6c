// Reading and editing a loaded scenario, the editor operations of the step
// engine, and the scenario set: custom-guide edits that survive a save and a
// reload, the observation list, the choices of the accessory rules and
// whether a method can be guided.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "FakeBody.h"
#include "FrameViewCopy.h"
#include "ScenarioSet.h"

namespace {

// The path is joined at compile time from a macro that must be a string literal. Tests that save
// work on a copy of this file, so the resource itself keeps its content.
const QString kShipped = QStringLiteral(KA7_RESOURCES_DIR "/AssistGuide/XML/WizardMode.xml");

// Frames in these tests are told apart by Message alone; apart from End, the other fields keep the
// defaults of a new WizardFrame.
WizardFrame Named(const QString& message, bool end = false) {
  WizardFrame f;
  f.Message = message;
  f.End = end ? 1 : 0;
  return f;
}

// Reduces a frame list to its messages, so that an expected order can be written as a list of
// strings and a failure prints readable names.
QStringList Messages(const QList<WizardFrame>& frames) {
  QStringList out;
  for (const WizardFrame& f : frames) out << f.Message;
  return out;
}

// Key, number and LangID all follow from the number: Entry(12) gives "Method12", 12 and "XOB12".
// The model itself gives keys of the form "User12", so a test can tell from the key whether an
// entry was renumbered.
ObservationNameEntry Entry(int number, int fixed = 0) {
  ObservationNameEntry e;
  e.Key = QStringLiteral("Method%1").arg(number);
  e.enumValue = number;
  e.LangID = QStringLiteral("XOB%1").arg(number);
  e.ShowWindow = 1;
  e.FixedItem = fixed;
  return e;
}

// Slot 0: groups "A" (a0 a1 a2 aEnd) and "B" (b0 bEnd); one sub-route and
// hint route 4 with three frames each.
ScenarioModel SmallModel() {
  ScenarioModel m;
  // All slots exist from the start, because tests write Scenarios[3], [12] or [15] directly by
  // index.
  m.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  ScenarioRoot& r = m.Scenarios[0];
  r.BlockLangIds = {"A", "B"};
  // One object key for two blocks: this short list is what the default key of GetBlockKey and the
  // padding in InsertGroup are tested with.
  r.BlockObjectKeys = {2};
  r.BlockLightPathKeys = {1, 3};
  r.Groups = {WizardGroup{0, {}, {Named("a0"), Named("a1"), Named("a2"), Named("aEnd", true)}},
              WizardGroup{0, {}, {Named("b0"), Named("bEnd", true)}}};
  m.SubRoutes = {WizardGroup{0, "Koehler", {Named("s0"), Named("s1"), Named("sEnd", true)}}};
  m.HintRoutes = {WizardGroup{0, "Hint4", {Named("h0"), Named("h1"), Named("h2")}}};
  // Ten fixed methods, numbers 0 to 9, each number equal to its place in the list. The first user
  // method therefore lands at place 10.
  for (int i = 0; i < 10; ++i) m.ObservationNames.append(Entry(i, 1));
  return m;
}

TEST(ScenarioModelAccess, QueriesAndTheirAnswersOutOfRange) {
  const ScenarioModel m = SmallModel();
  WizardFrame f;
  EXPECT_TRUE(m.GetFrame(0, 1, 0, f));
  EXPECT_EQ(f.Message, "b0");
  // Both refusals use the first index out of range: group 2 of two groups, then frame 4 of the
  // four frames in group 0.
  EXPECT_FALSE(m.GetFrame(0, 2, 0, f));
  EXPECT_FALSE(m.GetFrame(0, 0, 4, f));
  EXPECT_EQ(m.GetFrameCount(0, 0), 4);
  // This query returns a number, not a success flag, so a group that does not exist answers 0.
  EXPECT_EQ(m.GetFrameApplicableNo(0, 9, 0), 0);
  // Keys: the block without an object key reads 1.
  EXPECT_EQ(m.GetBlockKey(0, 0, 1), 2);
  // The last argument picks the list: 1 the object keys, 2 the light path keys. Object keys {2}
  // hold nothing for block 1, so the answer is 1; light path keys {1, 3} give 3.
  EXPECT_EQ(m.GetBlockKey(0, 1, 1), 1);
  EXPECT_EQ(m.GetBlockKey(0, 1, 2), 3);
  EXPECT_EQ(m.FindSubRoute("Koehler"), 0);
  EXPECT_EQ(m.FindSubRoute("koehler"), -1) << "names compare exactly";
  // Sub-routes clamp the frame index where scenario groups refuse it: frame 9 of three becomes
  // frame 2. The route index is not clamped, as the refusal of route 1 shows.
  EXPECT_TRUE(m.GetSubRouteFrame(0, 9, f));
  EXPECT_EQ(f.Message, "sEnd") << "past the end: the last frame";
  EXPECT_FALSE(m.GetSubRouteFrame(1, 0, f));
  // A hint route is addressed by the number in its name, not by its place: number 4 finds "Hint4",
  // which stands at index 0 of the list. Its frame index is not clamped.
  EXPECT_TRUE(m.GetHintFrame(4, 2, f));
  EXPECT_EQ(f.Message, "h2");
  EXPECT_FALSE(m.GetHintFrame(4, 3, f));
  EXPECT_FALSE(m.GetHintFrame(40, 0, f)) << "Hint40 is not Hint4";
  EXPECT_EQ(m.GetHintFrameCount(4), 3);
  ObservationNameEntry e;
  // Only ten entries exist, so place 12 answers with an entry whose enumValue is -1, the mark for
  // no method.
  m.GetObservationEntry(12, e);
  EXPECT_EQ(e.enumValue, -1);
}

TEST(ScenarioModelEdit, FrameEditsAndTheirRefusals) {
  ScenarioModel m = SmallModel();
  EXPECT_FALSE(m.InsertFrame(0, 0, 4, Named("x"))) << "nothing goes after the End frame";
  // Index 3 is the place of aEnd. The new frame takes it and pushes aEnd to 4, so the End frame is
  // still the last one.
  EXPECT_TRUE(m.InsertFrame(0, 0, 3, Named("x")));
  EXPECT_EQ(Messages(m.Scenarios[0].Groups[0].Frames), (QStringList{"a0", "a1", "a2", "x", "aEnd"}));
  EXPECT_FALSE(m.RemoveFrame(0, 0, 4)) << "the End frame stays";
  EXPECT_TRUE(m.RemoveFrame(0, 0, 3));
  EXPECT_TRUE(m.SetHintFrame(4, 1, Named("H")));
  EXPECT_FALSE(m.SetHintFrame(5, 0, Named("H")));
  // Index 0 puts the frame in front of s0, and the route grows from three frames to four.
  EXPECT_TRUE(m.InsertSubRouteFrame(0, 0, Named("s-")));
  EXPECT_EQ(m.GetSubRouteFrameCount(0), 4);
  EXPECT_FALSE(m.RemoveSubRouteFrame(1, 0));

  // A group inserted at the group count is appended with its block entries.
  EXPECT_TRUE(m.InsertGroup(0, 2, WizardGroup{0, {}, {Named("c0", true)}}, "C", 4, 5));
  EXPECT_EQ(m.Scenarios[0].BlockLangIds, (QList<QString>{"A", "B", "C"}));
  // Keys are matched to blocks by place. Appending 4 to {2} directly would give it to block 1;
  // filling block 1 with the default 1 first puts it at block 2, where "C" is.
  EXPECT_EQ(m.Scenarios[0].BlockObjectKeys, (QList<int32_t>{2, 1, 4})) << "a short list is padded first";
  EXPECT_EQ(m.GetBlockCount(0), 3);
  // The fixed methods keep their groups and blocks.
  EXPECT_FALSE(m.RemoveGroup(0, 0));
  EXPECT_FALSE(m.SetBlock(0, 0, "Z", 1, 1));
  // The refusals depend on the FixedItem of the observation entry with the slot's number. With it
  // cleared, the same two calls go through.
  m.ObservationNames[0].FixedItem = 0;
  EXPECT_TRUE(m.SetBlock(0, 0, "Z", 1, 1));
  // Group 0 and its block entry go together, so "Z" disappears along with a0 to aEnd, and the
  // remaining two groups still match the blocks "B" and "C".
  EXPECT_TRUE(m.RemoveGroup(0, 0));
  EXPECT_EQ(m.Scenarios[0].BlockLangIds, (QList<QString>{"B", "C"}));
  EXPECT_EQ(m.Scenarios[0].Groups.size(), 2);
}

TEST(ScenarioModelEdit, ObservationMarksOfAScenario) {
  ScenarioModel m = SmallModel();
  // An end mark in the middle of the method, which the call has to clear. The range is worked out
  // anew from the first frame of the first group, a0, to the last frame of the last group, bEnd.
  m.Scenarios[0].Groups[0].Frames[2].ObservationEnd = 1;
  m.MarkObservationRange(0);
  const auto& g = m.Scenarios[0].Groups;
  EXPECT_EQ(g[0].Frames[0].ObservationStart, 1);
  EXPECT_EQ(g[0].Frames[2].ObservationEnd, 0);
  EXPECT_EQ(g[1].Frames[1].ObservationEnd, 1);
  EXPECT_EQ(g[1].Frames[1].ObservationStart, 0);
  // One group of one frame: that frame ends the method and does not start it.
  ScenarioModel one;
  one.Scenarios = {ScenarioRoot{{"A"}, {1}, {1}, {WizardGroup{0, {}, {Named("only", true)}}}}};
  one.MarkObservationRange(0);
  EXPECT_EQ(one.Scenarios[0].Groups[0].Frames[0].ObservationStart, 0);
  EXPECT_EQ(one.Scenarios[0].Groups[0].Frames[0].ObservationEnd, 1);
}

TEST(ScenarioModelEdit, UserMethodsStayNumberedByPlace) {
  ScenarioModel m = SmallModel();
  // Numbers 10 to 14 bring the list to 15 methods, which leaves exactly one free place, 15.
  for (int i = 10; i < 15; ++i) m.ObservationNames.append(Entry(i));
  ASSERT_EQ(m.ObservationNames.size(), 15);
  m.Scenarios[3].BlockLangIds = {"copied"};
  // The number in the given entry does not count: 99 becomes 15, the place the entry lands on, and
  // the key becomes "User15". The scenario is taken from slot 3.
  EXPECT_TRUE(m.AddUserObservationCopy(3, Entry(99)));
  EXPECT_EQ(m.ObservationNames.last().enumValue, 15);
  EXPECT_EQ(m.ObservationNames.last().Key, "User15");
  EXPECT_EQ(m.Scenarios[15].BlockLangIds, (QList<QString>{"copied"}));
  // Places 0 to 15 are now taken, so there is no slot left that a further method could own.
  EXPECT_FALSE(m.AddUserObservation(Entry(99))) << "a 17th method";
  EXPECT_FALSE(m.RemoveObservation(3)) << "a fixed method";
  // Marks slot 12 so that its move can be seen. Removing method 11 brings entry 12 to place 11,
  // and its scenario has to follow, or the method would show the steps of another one.
  m.Scenarios[12].BlockLangIds = {"twelve"};
  EXPECT_TRUE(m.RemoveObservation(11));
  EXPECT_EQ(m.ObservationNames[11].enumValue, 11);
  EXPECT_EQ(m.ObservationNames[11].Key, "User11");
  EXPECT_EQ(m.Scenarios[11].BlockLangIds, (QList<QString>{"twelve"})) << "later slots move down";
}

// After a removal the model kept 15 slots, and the next method (number 15)
// was written to slot 15, past the end of the list.
TEST(ScenarioModelEdit, AMethodAddedAfterARemovalHasItsSlot) {
  ScenarioModel m = SmallModel();
  // Fills all 16 places. The two removals leave 14 methods at places 0 to 13, so the next ones
  // added get 14 and then 15.
  for (int i = 10; i < 16; ++i) m.ObservationNames.append(Entry(i));
  ASSERT_TRUE(m.RemoveObservation(15));
  ASSERT_TRUE(m.RemoveObservation(12));
  // The slot list keeps its full length while the method list shrinks; adding a method relies on
  // slot 15 being there.
  EXPECT_EQ(m.Scenarios.size(), ScenarioModel::kSlots);
  ASSERT_TRUE(m.AddUserObservation(Entry(0)));
  EXPECT_EQ(m.ObservationNames.last().enumValue, 14);
  ASSERT_TRUE(m.AddUserObservationCopy(0, Entry(0)));
  EXPECT_EQ(m.ObservationNames.last().enumValue, 15);
  EXPECT_EQ(m.Scenarios.size(), ScenarioModel::kSlots);
  EXPECT_EQ(m.Scenarios[15], m.Scenarios[0]);
}

// A method kept as its file held it (the list cannot place it) stays as it
// is through the edits of the methods around it; a method added after it
// takes the slot of its own place.
TEST(ScenarioModelEdit, AKeptMethodIsNeitherReplacedRemovedNorRenumbered) {
  // A kept entry has no usable number, hence -1, and carries its Name element and its scenario as
  // text.
  ObservationNameEntry kept;
  kept.Key = QStringLiteral("Legacy");
  kept.enumValue = -1;
  kept.KeptName = QStringLiteral("<Name><Key>Legacy</Key></Name>");
  kept.KeptScenario = QStringLiteral("<Legacy><Head BtnBlockNum=\"0\"/></Legacy>");

  ScenarioModel m = SmallModel();
  // After this line place 10 holds Method10, place 11 the kept entry and place 12 Method12, so the
  // kept entry has a movable neighbour on either side.
  m.ObservationNames << Entry(10) << kept << Entry(12);
  m.Scenarios[12].BlockLangIds = {"twelve"};
  EXPECT_TRUE(m.IsPlaced(12));
  EXPECT_FALSE(m.IsPlaced(11));
  // Refused although entry 11 itself carries the right number, because writing it would replace
  // the text held for the kept method.
  EXPECT_FALSE(m.SetObservationEntry(11, Entry(11)));
  EXPECT_FALSE(m.RemoveObservation(11));
  // Both later entries move down by one. The kept one arrives at place 10 unchanged, while
  // Method12 becomes User11 and takes its scenario from slot 12 to slot 11.
  ASSERT_TRUE(m.RemoveObservation(10));
  EXPECT_EQ(m.ObservationNames[10], kept) << "not renamed User10";
  EXPECT_EQ(m.ObservationNames[11].Key, "User11");
  EXPECT_EQ(m.Scenarios[11].BlockLangIds, (QList<QString>{"twelve"}));
  ASSERT_TRUE(m.AddUserObservation(Entry(0)));
  // Thirteen entries less one leave places 0 to 11 taken, and the kept entry counts as one of
  // them, so the new method is number 12.
  EXPECT_EQ(m.ObservationNames.last().enumValue, 12);
  EXPECT_TRUE(m.IsPlaced(12));

  // Kept last: the copy's number is its place, not the kept method's number
  // plus one (slot 0, bright field's).
  ScenarioModel last = SmallModel();
  last.ObservationNames << kept;
  // Held by value before the copy is made, so that a write into slot 0 would show in the
  // comparison below.
  const ScenarioRoot brightField = last.Scenarios[0];
  last.Scenarios[1].BlockLangIds = {"copied"};
  ASSERT_TRUE(last.AddUserObservationCopy(1, Entry(0)));
  // Ten fixed entries and the kept one fill places 0 to 10, which makes 11 the place and the
  // number of the copy.
  EXPECT_EQ(last.ObservationNames.last().enumValue, 11);
  EXPECT_EQ(last.ObservationNames.last().Key, "User11");
  EXPECT_TRUE(last.IsPlaced(11));
  EXPECT_EQ(last.Scenarios[11].BlockLangIds, (QList<QString>{"copied"}));
  EXPECT_EQ(last.Scenarios[0], brightField);
  EXPECT_EQ(last.ObservationNames[10], kept);
}

// An engine wired to a small model and a fake body. It holds pointers to the two members, which
// are declared before it and so are destroyed after it. A copy of this struct would have an engine
// that points into the original.
struct Editor {
  ScenarioModel model = SmallModel();
  FakeBody body;
  CAutoMode engine;
  Editor() {
    engine.SetEquipment(&body);
    engine.Model = &model;
    // The model is a member of this struct and not allocated for the engine, so the engine is told
    // that it is borrowed.
    engine.ModelBorrowed = 1;
    engine.Snapshot.ScenarioIndex = 0;
  }
  // The arguments run from group to frame, the array the other way round: index 0 is the frame,
  // index 1 the group. Hint routes use indexes 4 and 5 instead.
  static FramePosition Main(int group, int frame) {
    FramePosition p;
    p[0] = frame;
    p[1] = group;
    return p;
  }
  QStringList Group(int g) const { return Messages(model.Scenarios[0].Groups[g].Frames); }
};

// Moves within one list: the source was removed by its old index, which after
// a paste before it named the frame in front of it.
TEST(GuideEditor, MovesRemoveTheirSourceWhereverThePasteLands) {
  struct Case {
    int fromGroup, fromFrame, toGroup, toFrame;
    QStringList groupA, groupB;
  };
  // A move is a paste followed by a removal, so the source may have shifted in between. First row:
  // pasting a2 at 0 gives a2 a0 a1 a2 aEnd, and the source is now at 3, not 2. Second row: pasting
  // a0 at 2 gives a0 a1 a0 a2 aEnd, and the source is still at 0.
  const Case cases[] = {
      {0, 2, 0, 0, {"a2", "a0", "a1", "aEnd"}, {"b0", "bEnd"}},  // pasted before the source
      {0, 0, 0, 2, {"a1", "a0", "a2", "aEnd"}, {"b0", "bEnd"}},  // pasted after it
      {0, 1, 0, 1, {"a0", "a1", "a2", "aEnd"}, {"b0", "bEnd"}},  // on the source itself
      {1, 0, 0, 1, {"a0", "b0", "a1", "a2", "aEnd"}, {"bEnd"}},  // into another group
  };
  for (const Case& c : cases) {
    // A new editor for each row, since a move changes the model that the next row counts from.
    Editor e;
    // The paste target is the engine's LastPosition; only the source is passed to the call.
    e.engine.LastPosition = Editor::Main(c.toGroup, c.toFrame);
    ASSERT_TRUE(e.engine.MoveFrameFrom(Editor::Main(c.fromGroup, c.fromFrame)));
    EXPECT_EQ(e.Group(0), c.groupA) << c.fromFrame << " -> " << c.toFrame;
    EXPECT_EQ(e.Group(1), c.groupB) << c.fromFrame << " -> " << c.toFrame;
  }
  // A move of an End frame leaves a copy; a paste that is refused removes nothing.
  Editor e;
  e.engine.LastPosition = Editor::Main(0, 0);
  // Group 1, frame 1 is bEnd. It is pasted at the front of group 0, and since its own group must
  // keep its End frame, the call still succeeds with the source in place.
  EXPECT_TRUE(e.engine.MoveFrameFrom(Editor::Main(1, 1)));
  EXPECT_EQ(e.Group(1), (QStringList{"b0", "bEnd"}));
  // Group 1 has two frames, so a paste at 7 is refused. Removing the source anyway would lose a1.
  // The bEnd at the front of group 0 comes from the move before.
  e.engine.LastPosition = Editor::Main(1, 7);
  EXPECT_FALSE(e.engine.MoveFrameFrom(Editor::Main(0, 1)));
  EXPECT_EQ(e.Group(0), (QStringList{"bEnd", "a0", "a1", "a2", "aEnd"}));
}

TEST(GuideEditor, HintRouteMovesAndFrameEditsAtThePosition) {
  Editor e;
  FramePosition hint;
  // In a hint position index 5 is the route's number, here the 4 of "Hint4", and index 4 is the
  // frame.
  hint[5] = 4;
  hint[4] = 0;
  FramePosition source = hint;
  source[4] = 2;
  e.engine.LastPosition = hint;
  ASSERT_TRUE(e.engine.MoveFrameFrom(source));
  EXPECT_EQ(Messages(e.model.HintRoutes[0].Frames), (QStringList{"h2", "h0", "h1"}));
  // The pasted frame is marked as belonging to a hint route, although the frames of the small
  // model were built without that mark.
  EXPECT_EQ(e.model.HintRoutes[0].Frames[0].InHintRoute, 1);

  e.engine.LastPosition = Editor::Main(0, 1);
  FrameView edited;
  edited.message = "edited";
  // Changes the frame at the position in place and marks it as modified; the number of frames
  // stays the same.
  ASSERT_TRUE(e.engine.ModifyFrame(edited));
  const WizardFrame& modified = e.model.Scenarios[0].Groups[0].Frames[1];
  EXPECT_EQ(modified.IsModification, 1);
  EXPECT_EQ(modified.Message, "edited");
  ASSERT_TRUE(e.engine.UpdateFrame(edited));
  // Taken anew from the list, because the insertion before it may have moved the frames in memory.
  // The earlier reference must not be read after that call.
  const WizardFrame& inserted = e.model.Scenarios[0].Groups[0].Frames[1];
  EXPECT_EQ(inserted.IsModification, 0) << "a new frame keeps the defaults outside the copied fields";
  EXPECT_EQ(inserted.NextStep, 1);
  EXPECT_EQ(e.Group(0), (QStringList{"a0", "edited", "edited", "a2", "aEnd"}));
  // Removes the frame at index 1, the inserted one. The modified frame had moved to index 2 and
  // comes back to 1.
  ASSERT_TRUE(e.engine.DeleteFrame());
  EXPECT_EQ(e.Group(0), (QStringList{"a0", "edited", "a2", "aEnd"}));
  e.engine.LastPosition = Editor::Main(0, 3);
  EXPECT_FALSE(e.engine.DeleteFrame()) << "the End frame stays";
}

// ---------------------------------------------------------------- scenario set

struct SetFixture {
  // Members are destroyed in reverse order: the set goes before the body it points to, and the
  // temporary folder goes last.
  QTemporaryDir dir;
  FakeBody body;
  ScenarioSet set;
  QString working;
  SetFixture() {
    set.SetEquipment(&body);
    working = dir.filePath("WizardMode.xml");
    QFile::copy(kShipped, working);
    // QFile::copy takes over the permissions of its source, which may be read-only. Without write
    // permission for the owner the saves in these tests would depend on how the resources are
    // installed.
    QFile::setPermissions(working, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
};

TEST(ScenarioSet, CustomGuideEditsSurviveASaveAndAReload) {
  SetFixture f;
  ASSERT_TRUE(f.set.ReloadModel(1, f.working));
  ASSERT_NE(f.set.Model(), nullptr);
  ASSERT_GE(f.set.Model()->ObservationNames.size(), 1);
  // The engine in each slot carries the slot's own number, which ties its edits to the scenario of
  // the same index.
  EXPECT_EQ(f.set.Slot(5)->Snapshot.ScenarioIndex, 5);
  EXPECT_EQ(f.set.Slot(5)->Snapshot.AutoOperationMode, 2);

  std::array<ObservationListEntry, ScenarioSet::kSlots> list;
  ASSERT_TRUE(f.set.ReadCustomRules(list));
  const int methods = static_cast<int>(f.set.Model()->ObservationNames.size());
  // The first place without a method reads as not present, with number -1. This place also has to
  // exist for the method added next, so the shipped file must leave a slot free.
  EXPECT_EQ(list[methods].present, 0);
  EXPECT_EQ(list[methods].enumValue, -1);
  // A user method copied from method 0, a group added to it, its block renamed,
  // and one of its frames edited.
  list[0].Key = "Mine";
  // Operation 3 adds a method with a copy of the scenario at the given index, here 0. It lands at
  // the first free place, the old method count.
  ASSERT_EQ(f.set.AddUserFrame(3, list, 0), 1);
  const int mine = methods;
  EXPECT_TRUE(f.set.Modified());
  ASSERT_EQ(f.set.EditFrame(1, mine, 0, 0, 0, QString()), 1);
  // Read after the group was added, so that blocks - 1 is the last block of the grown list.
  const int blocks = f.set.Model()->GetBlockCount(mine);
  ASSERT_EQ(f.set.EditFrame(4, mine, blocks - 1, 0, 0, "MyBlock"), 1);
  CAutoMode* engine = f.set.Slot(mine);
  engine->LastPosition[0] = 0;
  engine->LastPosition[1] = 0;
  FrameView edited;
  edited.message = "Check the lamp first.";
  ASSERT_TRUE(engine->ModifyFrame(edited));
  // A copy by value, since the reload below replaces what Model() shows.
  const ScenarioModel before = *f.set.Model();

  ASSERT_TRUE(f.set.WriteXml(f.working, "my comment"));
  EXPECT_FALSE(f.set.Modified());
  ASSERT_TRUE(f.set.ReloadModel(0, f.working));
  const ScenarioModel& after = *f.set.Model();
  EXPECT_EQ(after.ObservationNames, before.ObservationNames);
  // The key "Mine" given in the list does not last: user methods are keyed by their place, both
  // before the save and after the reload.
  EXPECT_EQ(after.ObservationNames[mine].Key, QStringLiteral("User%1").arg(mine));
  const ScenarioRoot& a = after.Scenarios[mine];
  const ScenarioRoot& b = before.Scenarios[mine];
  EXPECT_EQ(a.BlockLangIds, b.BlockLangIds);
  EXPECT_EQ(a.BlockObjectKeys, b.BlockObjectKeys);
  EXPECT_EQ(a.BlockLightPathKeys, b.BlockLightPathKeys);
  // The sizes are asserted before the loops, as both lists are read with the same indexes.
  ASSERT_EQ(a.Groups.size(), b.Groups.size());
  for (int g = 0; g < a.Groups.size(); ++g) {
    ASSERT_EQ(a.Groups[g].Frames.size(), b.Groups[g].Frames.size()) << g;
    for (int k = 0; k < a.Groups[g].Frames.size(); ++k) {
      // Frames come back equal (the groups' numbering is not stored).
      EXPECT_TRUE(a.Groups[g].Frames[k] == b.Groups[g].Frames[k]) << "group " << g << " frame " << k;
    }
  }
  EXPECT_EQ(after.GetBlockLangId(mine, blocks - 1), "MyBlock");
  WizardFrame frame;
  ASSERT_TRUE(after.GetFrame(mine, 0, 0, frame));
  EXPECT_EQ(frame.Message, "Check the lamp first.");
  EXPECT_EQ(frame.IsModification, 1);
  QStringList comments;
  // Answers one comment for each path in the order given. A file that cannot be read gives an
  // empty text and not a shorter list, so answers and paths stay paired.
  ASSERT_TRUE(f.set.FindFrameByName({f.working, f.dir.filePath("none.xml")}, comments));
  EXPECT_EQ(comments, (QStringList{"my comment", ""}));
}

// A save that failed still cleared the unsaved mark, so the edits were lost
// without a question when the guide screens closed.
TEST(ScenarioSet, AFailedSaveLeavesTheEditsUnsaved) {
  SetFixture f;
  ASSERT_TRUE(f.set.ReloadModel(0, f.working));
  std::array<ObservationListEntry, ScenarioSet::kSlots> list;
  f.set.ReadCustomRules(list);
  ASSERT_EQ(f.set.AddUserFrame(3, list, 0), 1);
  // The parent folder does not exist, so no file can be created there.
  const QString blocked = f.dir.filePath("no/such/folder/WizardMode.xml");
  EXPECT_FALSE(f.set.WriteXml(blocked, QString()));
  EXPECT_TRUE(f.set.Modified());
  // The edits are still in the model after the failure, so a second save to a good path stores
  // them and only then clears the mark.
  EXPECT_TRUE(f.set.WriteXml(f.working, QString()));
  EXPECT_FALSE(f.set.Modified());
}

TEST(ScenarioSet, ABadFileLeavesAnEmptyModelAndNothingElseFails) {
  SetFixture f;
  const QString bad = f.dir.filePath("bad.xml");
  QFile out(bad);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("<Wizard><unclosed>");
  out.close();
  ScenarioSet empty;
  QString text;
  // The path exists; the refusal comes from the set, which has no model to write before its first
  // load.
  EXPECT_FALSE(empty.WriteXml(bad, QString()));
  EXPECT_EQ(empty.Slot(0), nullptr);
  // The load answers true although the file does not parse. The set then has a model without
  // methods and still has its engines, up to slot 15.
  ASSERT_TRUE(f.set.ReloadModel(0, bad));
  EXPECT_TRUE(f.set.Model()->ObservationNames.isEmpty());
  ASSERT_NE(f.set.Slot(15), nullptr);
  FrameView next;
  QmcData request;
  // Stepping in a scenario without groups must come back normally and ask for no data, which the
  // empty mask shows.
  EXPECT_TRUE(f.set.Slot(0)->StepMain(FrameView{}, -1, next, request));
  EXPECT_EQ(request.uiDataUsageMask, 0u);
}

TEST(ScenarioSet, ObservationListEditsAndGroupMoves) {
  SetFixture f;
  ASSERT_TRUE(f.set.ReloadModel(0, f.working));
  ScenarioModel& m = *f.set.Model();
  // Brings the list to a known length whatever the shipped file holds, with user methods at places
  // 10 to 12.
  m.ObservationNames.resize(13);
  for (int i = 10; i < 13; ++i) m.ObservationNames[i] = Entry(i);
  std::array<ObservationListEntry, ScenarioSet::kSlots> list;
  f.set.ReadCustomRules(list);
  list[12].enumValue = 12;
  // After operation 4 the entry at place 12 reads as not fixed and the one at place 3 as fixed,
  // which keeps the shipped methods protected from removal.
  ASSERT_EQ(f.set.AddUserFrame(4, list, 12), 1);
  EXPECT_EQ(m.ObservationNames[12].FixedItem, 0);
  list[3].enumValue = 3;
  ASSERT_EQ(f.set.AddUserFrame(4, list, 3), 1);
  EXPECT_EQ(m.ObservationNames[3].FixedItem, 1);

  // Copy of a group: the destination's marks stay; a move redoes both.
  m.Scenarios[11] = m.Scenarios[0];
  m.Scenarios[12] = m.Scenarios[0];
  m.MarkObservationRange(11);
  m.MarkObservationRange(12);
  m.Scenarios[12].Groups[0].Frames[0].ObservationStart = 0;  // stale mark a copy keeps
  // Operation 3 copies group 0 of slot 11 to place 1 of slot 12. Group 0 of slot 12 is still the
  // first one, and its cleared mark shows that nothing was recomputed.
  ASSERT_EQ(f.set.EditFrame(3, 11, 0, 12, 1, QString()), 1);
  EXPECT_EQ(m.Scenarios[12].Groups[0].Frames[0].ObservationStart, 0);
  // Operation 5 moves the group. Slot 12 gets a new first group and slot 11 loses its own, so the
  // start mark has to be set again in both.
  ASSERT_EQ(f.set.EditFrame(5, 11, 0, 12, 0, QString()), 1);
  EXPECT_EQ(m.Scenarios[12].Groups[0].Frames[0].ObservationStart, 1);
  EXPECT_EQ(m.Scenarios[11].Groups[0].Frames[0].ObservationStart, 1);
  // An operation number that is not known answers 0.
  EXPECT_EQ(f.set.EditFrame(9, 11, 0, 12, 0, QString()), 0);
}

TEST(ScenarioSet, WhetherAMethodCanBeGuided) {
  SetFixture f;
  ASSERT_TRUE(f.set.ReloadModel(0, f.working));
  f.body.body = 1;
  QString reason;
  // With no text source set, the reason is the text's id itself.
  EXPECT_FALSE(f.set.CheckObservationAvailable(-1, reason));
  EXPECT_EQ(reason, "ASS0006");
  // The source is not held by the fixture and stays set after it is gone, so the test takes it
  // back at the end. It puts other ids in angle brackets, which shows that a text went through it.
  SetGuideTextSource([](const QString& id) {
    return id == QLatin1String("ASS0006") ? QStringLiteral("ObservationType Error!") : QStringLiteral("<%1>").arg(id);
  });
  EXPECT_FALSE(f.set.CheckObservationAvailable(-1, reason));
  EXPECT_EQ(reason, "ObservationType Error!");
  // The test's own reasons in place of the shipped ones.
  f.set.Model()->ButtonStrings.removeIf([](const ButtonStringType& t) { return t.Name == "Type38"; });
  f.set.Model()->ButtonStrings.append(ButtonStringType{"Type38", {"ring missing", "no phase objective"}, {}, 1});
  // The body answers no, with reason 1. Counted from 0, that picks the second string of "Type38",
  // "no phase objective".
  f.body.checks[GuideQuery::CheckPh] = {0, 1};
  reason.clear();
  EXPECT_FALSE(f.set.CheckObservationAvailable(7, reason));
  EXPECT_EQ(reason, "<no phase objective>");
  // Methods 0 and 12 pass while the phase check still answers no, so that answer does not count
  // against them.
  EXPECT_TRUE(f.set.CheckObservationAvailable(0, reason));
  EXPECT_TRUE(f.set.CheckObservationAvailable(12, reason));
  f.body.body = 2;
  EXPECT_TRUE(f.set.CheckObservationAvailable(-1, reason)) << "the manual body is not checked";
  SetGuideTextSource(nullptr);
}

TEST(ScenarioSet, ChoicesOfTheAccessoryRules) {
  SetFixture f;
  ASSERT_TRUE(f.set.ReloadModel(0, f.working));
  ScenarioModel& m = *f.set.Model();
  CustomAccessory a;
  a.LangNameID = "Port";
  // The rows of the result follow this order, so row 0 belongs to type 24, row 1 to type 2, and
  // row 6 to type 99, which has no choices.
  for (int type : {24, 2, 3, 4, 9, 19, 99}) a.Rules.append(AccessoryRule{type, QStringLiteral("T%1").arg(type), "Msg"});
  // A caption with a place for the value names every row by it.
  a.Rules.append(AccessoryRule{2, "T2", "Mag %1"});
  m.CustomAccessoryRules = {a};
  QmcMetaData meta;
  // Positions with 0 are empty. The immersions hold duplicates and an empty text, so the two
  // arrays try both the skipping and the merging of choices.
  const double mags[] = {4, 10, 0, 40, -1, 0, 0, 0};
  const char* immersions[] = {"Dry", "Oil", "", "Dry", "Oil", "", "", ""};
  for (int i = 0; i < 8; ++i) {
    meta.sObjective[i].dMagnification = mags[i];
    meta.sObjective[i].sImmersion = immersions[i];
  }
  f.set.ForEachSlot(0x7, meta, QmcData{});
  // A negative magnification counts as "----" whatever its immersion says.
  f.set.Slot(0)->Snapshot.ObjectiveMags[4] = -1;
  QList<ConditionAccessoryText> texts;
  ASSERT_EQ(f.set.BuildConditionText(texts), 1);
  ASSERT_EQ(texts.size(), 1);
  // Seven rules from the loop and the one with a place for the value. A rule without choices keeps
  // its row, so rows and rules share their index.
  ASSERT_EQ(texts[0].rules.size(), 8);
  auto values = [&](int rule) {
    QStringList out;
    for (const ConditionChoice& c : texts[0].rules[rule].choices) out << c.value;
    return out;
  };
  EXPECT_EQ(values(0), (QStringList{"EYE", "L100", "R100", "B"}));
  // The caption is the bare text id, as no text source is set here.
  EXPECT_EQ(texts[0].rules[0].choices[3].caption, "ASS0043");
  // 0 and -1 drop out of 4, 10, 0, 40, -1, and the rest keep the order of their positions.
  EXPECT_EQ(values(1), (QStringList{"4", "10", "40"}));
  // Each immersion appears once, in the order first met: the second "Dry" adds nothing, and the
  // empty texts are left out.
  EXPECT_EQ(values(2), (QStringList{"Dry", "Oil"}));
  EXPECT_EQ(values(3), (QStringList{"1", "2", "4"}));
  EXPECT_EQ(values(4), (QStringList{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(values(5), (QStringList{"OPEN", "CLOSE"}));
  EXPECT_TRUE(values(6).isEmpty());
  EXPECT_EQ(texts[0].rules[1].choices[0].caption, "Msg");
  QStringList captions;
  for (const ConditionChoice& c : texts[0].rules[7].choices) captions << c.caption;
  EXPECT_EQ(captions, (QStringList{"Mag 4", "Mag 10", "Mag 40"}));
  ScenarioSet none;
  // A set that was never loaded answers -1, which tells it from the 1 of a built list.
  EXPECT_EQ(none.BuildConditionText(texts), -1);
}

}  // namespace
