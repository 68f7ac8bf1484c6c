// What is wrong with a scenario file as read: methods the guide list cannot
// place and frames whose codes the engine does not know, found once for the
// program and ka7guide alike; and the guide list offers only what it can place.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "CAutoDomParser.h"
#include "ScenarioCheck.h"
#include "ScenarioSet.h"

namespace {

QByteArray Method(const QByteArray& enumAttribute, const QByteArray& key) {
  return "<Name" + enumAttribute + "><Key>" + key + "</Key><LangID>N_" + key +
         "</LangID><ShowWindow>1</ShowWindow><FixedItem>1</FixedItem></Name>";
}

QByteArray Guide(const QByteArray& key, const QByteArray& frames) {
  return "<" + key + "><Head BtnBlockNum=\"1\"><BtnBlockName1><LangID>B</LangID></BtnBlockName1></Head><Group1>" +
         frames + "</Group1></" + key + ">";
}

// Seven methods: BrightField in its place; PH without a slot number, DIC
// with one that is no number, FL naming BrightField's slot, Vrex one past
// the sixteen, IMSI the slot of its place, and User6 naming slot 7.
const QByteArray kFile =
    "<WizardMode><ObservationName>" + Method(" enum=\"0\"", "BrightField") + Method("", "PH") +
    Method(" enum=\"two\"", "DIC") + Method(" enum=\"0\"", "FL") + Method(" enum=\"16\"", "Vrex") +
    Method(" enum=\"5\"", "IMSI") + Method(" enum=\"7\"", "User6") + "</ObservationName>" +
    Guide("BrightField", "<Frame><HW_Rule1>1064</HW_Rule1></Frame><Frame><HW_Rule1>4242</HW_Rule1></Frame>") +
    Guide("PH", "<Frame/>") + Guide("FL", "<Frame><HW_Rule1>1022</HW_Rule1></Frame>") +
    Guide("IMSI", "<Frame><AfterSeq>77</AfterSeq></Frame>") + Guide("User6", "<Frame/>") +
    "<HintRoot><Hint10><Frame/><Frame><HW_Rule1>9</HW_Rule1><AfterSeq>9</AfterSeq></Frame></Hint10></HintRoot>"
    "</WizardMode>";

QString Write(const QTemporaryDir& dir, const QByteArray& text) {
  const QString path = dir.filePath(QStringLiteral("guide.xml"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return QString();
  return path;
}

ScenarioProblem Method(ScenarioProblem::Kind kind, const char* key, int place, int slot, const char* owner = "") {
  ScenarioProblem p;
  p.kind = kind;
  p.method = QString::fromLatin1(key);
  p.nameId = QStringLiteral("N_") + p.method;
  p.place = place;
  p.slot = slot;
  p.owner = QString::fromLatin1(owner);
  return p;
}

ScenarioProblem Frame(ScenarioProblem::Kind kind, const char* route, int group, int frame, int code) {
  ScenarioProblem p;
  p.kind = kind;
  p.route = QString::fromLatin1(route);
  if (group >= 0) p.nameId = QStringLiteral("N_") + p.route;
  p.group = group;
  p.frame = frame;
  p.code = code;
  return p;
}

}  // namespace

TEST(ScenarioCheck, MethodsTheListCannotPlaceAndCodesTheEngineDoesNotKnow) {
  QTemporaryDir dir;
  QFile file(Write(dir, kFile));
  ScenarioModel m;
  ASSERT_TRUE(CAutoDomParser::ReadXML(m, file));
  using K = ScenarioProblem::Kind;
  const QList<ScenarioProblem> expected = {
      Method(K::NoSlotNumber, "PH", 1, -1),
      Method(K::NoSlotNumber, "DIC", 2, -1),
      Method(K::SlotTaken, "FL", 3, 0, "BrightField"),
      Method(K::SlotOutOfRange, "Vrex", 4, 16),
      Method(K::NotInItsPlace, "User6", 6, 7),
      Frame(K::UnknownRule, "BrightField", 0, 1, 4242),
      Frame(K::UnknownAutoOperation, "IMSI", 0, 0, 77),
  };
  const QList<ScenarioProblem> found = CheckScenario(m);
  ASSERT_EQ(found.size(), 9) << "five methods, four frames";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(found[i], expected[i]) << i;
  // User6's scenario was read into slot 7, the slot it names; its frame is fine.
  EXPECT_EQ(found[7], Frame(K::UnknownRule, "Hint10", -1, 1, 9));
  EXPECT_EQ(found[8], Frame(K::UnknownAutoOperation, "Hint10", -1, 1, 9));

  // A method without a slot number has none (read as 0 it took BrightField's),
  // and the first method naming a slot keeps its scenario alone.
  EXPECT_EQ(m.ObservationNames[1].enumValue, -1);
  ASSERT_EQ(m.Scenarios[0].Groups.size(), 1);
  EXPECT_EQ(m.Scenarios[0].Groups[0].Frames.size(), 2) << "BrightField's frames only";
  EXPECT_EQ(m.Scenarios[0].Groups[0].Frames[0].HW_Rule1, 1064);

  for (int place = 0; place < 7; ++place)
    EXPECT_EQ(IsMethodPlaced(m, place), place == 0 || place == 5) << place;
  EXPECT_TRUE(HasPlacedMethod(m));
  ScenarioModel none;
  EXPECT_FALSE(HasPlacedMethod(none));
}

// The guide list offers the placed methods only; the load report says why
// the others are missing, and says it once.
TEST(ScenarioCheck, TheListOffersWhatItCanPlaceAndTheReportTellsTheRest) {
  QTemporaryDir dir;
  ScenarioSet set;
  ASSERT_TRUE(set.ReloadModel(0, Write(dir, kFile)));
  EXPECT_TRUE(set.Readable());
  EXPECT_EQ(set.Problems().size(), 9);
  std::array<ObservationListEntry, ScenarioSet::kSlots> list;
  ASSERT_TRUE(set.ReadCustomRules(list));
  for (int i = 0; i < ScenarioSet::kSlots; ++i) EXPECT_EQ(list[i].present, i == 0 || i == 5 ? 1 : 0) << i;
  EXPECT_EQ(list[5].Key, "IMSI");

  SetGuideTextSource(nullptr);  // the text ids stand for the texts
  const QString report = set.TakeLoadReport();
  const QStringList lines = report.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 1 + ScenarioSet::kReportedProblems + 1) << report.toStdString();
  EXPECT_EQ(lines.first(), "AGF_MSG_0008");
  EXPECT_EQ(lines.last(), "AGF_ITM_0008");
  EXPECT_TRUE(set.TakeLoadReport().isEmpty()) << "told once";
  EXPECT_EQ(set.TakeLoadReport(true), report) << "again when asked";
  ASSERT_TRUE(set.ReloadModel(0, Write(dir, kFile)));
  EXPECT_TRUE(set.TakeLoadReport().isEmpty()) << "the same faults reloaded are not told again";

  // A file that is no scenario: no guides, and the report says so.
  ASSERT_TRUE(set.ReloadModel(0, Write(dir, kFile.left(kFile.size() / 2))));
  EXPECT_FALSE(set.Readable());
  EXPECT_TRUE(set.TakeLoadReport().startsWith("AGF_MSG_0015"));
  ASSERT_TRUE(set.ReadCustomRules(list));
  for (const ObservationListEntry& e : list) EXPECT_EQ(e.present, 0);
}

TEST(ScenarioCheck, TheShippedFileHasNoProblem) {
  ScenarioModel m;
  QFile file(QStringLiteral(KA7_RESOURCES_DIR "/AssistGuide/XML/WizardMode.xml"));
  ASSERT_TRUE(CAutoDomParser::ReadXML(m, file));
  EXPECT_TRUE(CheckScenario(m).isEmpty());
  for (int place = 0; place < m.ObservationNames.size(); ++place) EXPECT_TRUE(IsMethodPlaced(m, place)) << place;
}
