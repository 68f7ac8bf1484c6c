// The scenario model and its file: reading a hand-written file that shows the
// reader's rules, writing a model back (well-formed, atomic, read back equal)
// and the comment alone.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include "CAutoDomParser.h"
#include "ScenarioModel.h"

namespace {

const QString kFixture = QStringLiteral(KA7_GUIDE_FIXTURES "/small_guide.xml");

// Returns the model whether or not the read worked. A caller that leaves out ok gets the default
// model after a failure and notices it only through its own expectations.
ScenarioModel Read(const QString& path, bool* ok = nullptr) {
  ScenarioModel model;
  QFile file(path);
  const bool read = CAutoDomParser::ReadXML(model, file);
  if (ok) *ok = read;
  return model;
}

// The file is closed when f goes out of scope, so the text is on disk before the caller uses the
// path. Returning the path lets the call stand inside Read().
QString WriteText(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  return path;
}

TEST(ScenarioModel, NewModelAndNumberingSetters) {
  ScenarioModel model;
  EXPECT_EQ(model.Ver, 1);
  EXPECT_EQ(model.FirstUserObservation, -1);
  EXPECT_TRUE(model.Scenarios.isEmpty());
  EXPECT_EQ(model.NewFrame.NextStep, 1);
  EXPECT_EQ(model.NewDivergeFrame.PrevStep2nd, 1);
  EXPECT_EQ(model.NewFrame.HW_Rule1, 0);

  // A new model has no slots at all, so the list is sized before slot 2 is filled.
  model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  model.Scenarios[2].Groups = {WizardGroup{0, {}, {WizardFrame{}, WizardFrame{}}}};
  // The arguments are slot, group, frame and the number to store. Only indexes that exist are
  // accepted, so a false means that nothing was numbered.
  EXPECT_TRUE(model.SetFrameApplicableNo(2, 0, 1, 5));
  EXPECT_EQ(model.Scenarios[2].Groups[0].Frames[1].ApplicableNo, 5);
  EXPECT_FALSE(model.SetFrameApplicableNo(2, 1, 0, 9)) << "group index at the group count";
  EXPECT_FALSE(model.SetFrameApplicableNo(2, 0, 2, 9));
  // Slots run from 0 to 15, which makes 16 the first one out of range.
  EXPECT_FALSE(model.SetGroupApplicableCount(16, 0, 3));
  EXPECT_TRUE(model.SetGroupApplicableCount(2, 0, 3));
  model.SubRoutes = {WizardGroup{0, "EyeAdjustment", {WizardFrame{}, WizardFrame{}, WizardFrame{}}}};
  // Three frames and index 3: the number goes to frame 2. A scenario group refuses the same kind
  // of index, as the two refusals above show.
  EXPECT_TRUE(model.SetSubRouteFrameApplicableNo(0, 3, 7)) << "past the end: the last frame";
  EXPECT_EQ(model.SubRoutes[0].Frames[2].ApplicableNo, 7);
  EXPECT_FALSE(model.SetSubRouteFrameApplicableNo(1, 0, 1));
  // Route 1 exists from here on, so the second refusal has another cause than the first: clamping
  // to the last frame needs at least one frame.
  model.SubRoutes.append(WizardGroup{0, "Empty", {}});
  EXPECT_FALSE(model.SetSubRouteFrameApplicableNo(1, 0, 1)) << "a route without frames";
}

TEST(ScenarioFile, ReadsTheRulesOfAHandWrittenFile) {
  bool ok = false;
  const ScenarioModel m = Read(kFixture, &ok);
  ASSERT_TRUE(ok) << "an AutoMode root is accepted";
  EXPECT_EQ(m.Ver, 3);
  EXPECT_EQ(m.SaveComment, "Bench scope, oil objectives");
  ASSERT_EQ(m.ObservationNames.size(), 4);
  EXPECT_EQ(m.FirstUserObservation, 2);
  EXPECT_EQ(m.ObservationTitle, "XOB0500");
  // The slot list has its full length although the file names only four methods, so a slot can be
  // indexed without looking at the method count.
  ASSERT_EQ(m.Scenarios.size(), 16);

  const ScenarioRoot& bf = m.Scenarios[0];
  EXPECT_EQ(bf.BlockLangIds, QList<QString>({"XBB0001", "XBB0002", "XBB0003"}));
  EXPECT_EQ(bf.BlockObjectKeys, QList<int32_t>({1, 1, 2}));
  ASSERT_EQ(bf.Groups.size(), 3) << "Group4 beyond BtnBlockNum is not read";
  const WizardFrame& first = bf.Groups[0].Frames[0];
  EXPECT_EQ(first.Live, 1);
  EXPECT_EQ(first.NextStep, 1) << "0 reads as 1";
  EXPECT_EQ(first.PrevStep, 1) << "missing reads as 1";
  // Buttons are read by their numbers from 1 upwards. An entry behind a missing number is ignored,
  // even if it is in the file.
  EXPECT_EQ(first.Func, QList<int32_t>({400, 401})) << "numbering stops at the first gap";
  EXPECT_EQ(first.H_ID, 105136);
  EXPECT_EQ(first.ManualMessage, 1);
  EXPECT_EQ(first.ComboRule, -1) << "not modified: the custom choices are unset";
  ASSERT_EQ(first.PositionInfo.size(), 1);
  EXPECT_EQ(first.PositionInfo[0].w, 30);
  const WizardFrame& second = bf.Groups[0].Frames[1];
  EXPECT_EQ(second.Live, 0) << "\"on\" is not \"On\"";
  // The first frame had two entries in Func. An absent list in a scenario group means empty, while
  // sub-routes and hint routes below behave differently.
  EXPECT_TRUE(second.Func.isEmpty()) << "scenario groups carry no list over";
  EXPECT_TRUE(second.PositionInfo.isEmpty());
  EXPECT_EQ(second.ComboRule, 4);
  EXPECT_EQ(second.ManualMessage, 0);
  EXPECT_EQ(bf.Groups[1].Frames[0].End, 1);
  // The third block has a name but no frames. Its empty group stays in the list, so that groups
  // and block names keep the same index.
  EXPECT_TRUE(bf.Groups[2].Frames.isEmpty());
  EXPECT_EQ(m.Scenarios[3].Groups[0].Frames[0].LiveEffect, 15);
  EXPECT_TRUE(m.Scenarios[10].Groups.isEmpty()) << "no element for the user entry";

  ASSERT_EQ(m.SubRoutes.size(), 1);
  const WizardGroup& eye = m.SubRoutes[0];
  EXPECT_EQ(eye.Name, "EyeAdjustment");
  ASSERT_EQ(eye.Frames.size(), 3);
  // The mark is set on each frame of the route, so a single frame shows where it belongs without
  // its group.
  for (const WizardFrame& f : eye.Frames) EXPECT_EQ(f.InSubRoute, 1);
  // In a route the list grows from frame to frame instead of starting empty, so frame 2 also holds
  // an entry from a frame before it.
  EXPECT_EQ(eye.Frames[2].Func, QList<int32_t>({3001, 3001})) << "routes carry the lists over";
  EXPECT_EQ(eye.Frames[1].JumpData, QList<int32_t>({-7, 1}));
  ASSERT_EQ(m.HintRoutes.size(), 1);
  EXPECT_EQ(m.HintRoutes[0].Name, "Hint19");
  EXPECT_EQ(m.HintRoutes[0].Frames[1].InHintRoute, 1);
  EXPECT_EQ(m.HintRoutes[0].Frames[1].Func, QList<int32_t>({1}));

  ASSERT_EQ(m.ButtonStrings.size(), 2);
  EXPECT_EQ(m.ButtonStrings[0].Name, "Type2");
  EXPECT_EQ(m.ButtonStrings[0].Column, 1) << "Column 0 reads as 1";
  // An empty text keeps its place in the list. Dropping it would shift the index of each string
  // after it.
  EXPECT_EQ(m.ButtonStrings[0].Strings, QList<QString>({"XBT0001", ""}));
  EXPECT_EQ(m.ButtonStrings[1].Icons, QList<QString>({"icon_yes.png"}));
  ASSERT_EQ(m.ExButtonStrings.size(), 1);
  ASSERT_EQ(m.CustomAccessoryRules.size(), 1);
  EXPECT_EQ(m.CustomAccessoryRules[0].Rules.size(), 2);
  EXPECT_TRUE(m.CustomAccessoryRules[0].Rules[1].LangMsgID.isEmpty());
  EXPECT_EQ(m.NewGroup.Name, "NewGroup");
  // NewGroup is the pattern for added groups; further frames in its element are not taken.
  ASSERT_EQ(m.NewGroup.Frames.size(), 1) << "only the first template frame";
  EXPECT_EQ(m.NewFrame.CustomEditType, 2);
  // Without a template for this frame in the file, the step is the 1 of a new model.
  EXPECT_EQ(m.NewDivergeFrame.NextStep, 1);
  EXPECT_EQ(m.CameraConnect.LEFT, 1);
}

TEST(ScenarioFile, RefusesMissingMalformedAndForeignFiles) {
  QTemporaryDir dir;
  // Starts as true, so that the first expectation can only pass if the reader reports the failure.
  bool ok = true;
  Read(dir.filePath("missing.xml"), &ok);
  EXPECT_FALSE(ok);
  Read(WriteText(dir, "broken.xml", "<WizardMode><Frame>"), &ok);
  EXPECT_FALSE(ok);
  // Well-formed XML with a foreign root. Its Ver of 2 must not reach the model, which still shows
  // the 1 it was made with.
  const ScenarioModel foreign = Read(WriteText(dir, "other.xml", "<Settings Ver=\"2\"/>"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(foreign.Ver, 1) << "a refused file leaves the model as it was";
  // The scenario element is there, but no ObservationName lists it, and scenarios are found
  // through the listed methods. The file is accepted and all slots stay empty.
  const ScenarioModel bare =
      Read(WriteText(dir, "bare.xml", "<WizardMode><BrightField><Head BtnBlockNum=\"1\"/></BrightField></WizardMode>"), &ok);
  EXPECT_TRUE(ok);
  // 0 comes from the missing attribute, while an unread model has 1, so this also shows that the
  // file was read.
  EXPECT_EQ(bare.Ver, 0) << "no Ver attribute";
  EXPECT_EQ(bare.Scenarios.size(), 16);
  for (const ScenarioRoot& s : bare.Scenarios) EXPECT_TRUE(s.Groups.isEmpty());
}

// Why a file is refused is what the log says: a file that is not there
// cannot be opened; one that is there but no XML does not parse, at a place.
TEST(ScenarioFile, AFileThatIsNoXmlIsSaidNotToParseAndWhere) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    QString path;
    QStringList said;
  } cases[] = {
      {"missing", dir.filePath("missing.xml"), {"can not open xml file"}},
      {"not XML", WriteText(dir, "text.xml", "This is a note,\nnot a guide.\n"),
       {"does not parse as XML", "line 1, column 1"}},
      {"cut off", WriteText(dir, "cut.xml", "<WizardMode>\n  <Frame>\n"), {"does not parse as XML", "line 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioModel model;
    QFile file(c.path);
    QString why;
    // The reason comes back through the optional third argument, which Read() leaves out.
    EXPECT_FALSE(CAutoDomParser::ReadXML(model, file, &why));
    for (const QString& part : c.said) EXPECT_TRUE(why.contains(part)) << why.toStdString();
    // The conversion makes this a comparison of text. Two const char pointers would be compared by
    // address.
    if (QByteArray(c.what) != "missing") {
      EXPECT_FALSE(why.contains("can not open")) << why.toStdString();
    }
  }
}

namespace {

// A scenario element with its observation entry, its head and the given groups.
QByteArray Scenario(const QByteArray& head, const QByteArray& groups) {
  // The one method listed is number 0, so what a test passes in ends up in Scenarios[0]. Both
  // parts are inserted as they are and must be well-formed themselves.
  return "<WizardMode><ObservationName><Name enum=\"0\"><Key>BrightField</Key><LangID>X</LangID>"
         "<ShowWindow>1</ShowWindow><FixedItem>1</FixedItem></Name></ObservationName>"
         "<BrightField>" + head + groups + "</BrightField></WizardMode>";
}

}  // namespace

// Counts in a file are no loop bounds: BtnBlockNum at INT_MAX costs what the
// file holds, and only the blocks it holds (in number order, duplicates once) count.
TEST(ScenarioFile, ABlockCountBeyondWhatTheFileHoldsCostsNothing) {
  QTemporaryDir dir;
  // The names are out of order and hold a duplicate (2 twice), a padded number (02), a name that
  // has no number (X) and the largest int. Three blocks remain: 2 with its first text, 7 and
  // 2147483647.
  const QByteArray head =
      "<Head BtnBlockNum=\"2147483647\"><BtnBlockName7><LangID>B7</LangID></BtnBlockName7>"
      "<BtnBlockName2><LangID>B2</LangID></BtnBlockName2><BtnBlockName2><LangID>again</LangID></BtnBlockName2>"
      "<BtnBlockName02><LangID>padded</LangID></BtnBlockName02><BtnBlockNameX><LangID>x</LangID></BtnBlockNameX>"
      "<BtnBlockName2147483647><LangID>last</LangID></BtnBlockName2147483647></Head>";
  // The groups are out of order too. Each has to land beside the block of its number: Group2 at
  // index 0, Group7 at index 1. The last block has no group and gets an empty one.
  const QByteArray groups = "<Group7><Frame><H_ID>7</H_ID></Frame></Group7><Group2><Frame><H_ID>2</H_ID></Frame></Group2>";
  // A loop up to BtnBlockNum would take over two thousand million turns, and the time limit below
  // would show it.
  QElapsedTimer clock;
  clock.start();
  bool ok = false;
  const ScenarioModel m = Read(WriteText(dir, "count.xml", Scenario(head, groups)), &ok);
  EXPECT_LT(clock.elapsed(), 2000);
  ASSERT_TRUE(ok);
  const ScenarioRoot& s = m.Scenarios[0];
  EXPECT_EQ(s.BlockLangIds, QList<QString>({"B2", "B7", "last"}));
  ASSERT_EQ(s.Groups.size(), 3);
  EXPECT_EQ(s.Groups[0].Frames[0].H_ID, 2);
  EXPECT_EQ(s.Groups[1].Frames[0].H_ID, 7);
  EXPECT_TRUE(s.Groups[2].Frames.isEmpty());

  // Many numbered buttons and blocks read in one pass each.
  QByteArray many = "<Head BtnBlockNum=\"20000\">", buttons;
  // Searching the children from the start for each number would cost about n * n / 2 steps, 200
  // million for 20000 entries. One pass over the children costs 20000.
  for (int n = 1; n <= 20000; ++n) {
    many += "<BtnBlockName" + QByteArray::number(n) + "/>";
    buttons += "<Btn" + QByteArray::number(n) + ">" + QByteArray::number(n) + "</Btn" + QByteArray::number(n) + ">";
  }
  many += "</Head>";
  clock.restart();
  const ScenarioModel big =
      Read(WriteText(dir, "many.xml", Scenario(many, "<Group1><Frame><Func>" + buttons + "</Func></Frame></Group1>")),
           &ok);
  EXPECT_LT(clock.elapsed(), 5000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(big.Scenarios[0].Groups.size(), 20000);
  // No entry is lost at this size: the reader limits its work by what the file holds and not by a
  // cap on the count.
  EXPECT_EQ(big.Scenarios[0].Groups[0].Frames[0].Func.size(), 20000);
}

// Nesting is bounded: 10,000 frames each in the last one's SubFrame are refused
// unread (the reader and the document both walk nesting recursively), a few
// levels are read.
TEST(ScenarioFile, DeeplyNestedFramesAreRefused) {
  QTemporaryDir dir;
  // Builds frames inside frames, each with its level as H_ID from 0 at the outside. The end tags
  // are the same for each level, so only their number matters.
  auto nested = [](int levels) {
    QByteArray open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<Frame><H_ID>" + QByteArray::number(i) + "</H_ID><SubFrame>";
      close.prepend("</SubFrame></Frame>");
    }
    return Scenario("<Head BtnBlockNum=\"1\"><BtnBlockName1/></Head>", "<Group1>" + open + close + "</Group1>");
  };
  bool ok = true;
  Read(WriteText(dir, "deep.xml", nested(10000)), &ok);
  EXPECT_FALSE(ok);
  const ScenarioModel m = Read(WriteText(dir, "shallow.xml", nested(5)), &ok);
  ASSERT_TRUE(ok);
  // The pointer walks down inside m, which has to outlive it. Frame 0 is the outermost, and each
  // SubFrame list holds exactly the next level.
  const WizardFrame* f = &m.Scenarios[0].Groups[0].Frames[0];
  for (int i = 1; i < 5; ++i) {
    ASSERT_EQ(f->SubFrame.size(), 1) << i;
    f = &f->SubFrame[0];
    EXPECT_EQ(f->H_ID, i);
  }
  // Just within the bound: read; one element deeper: refused.
  const int within = (CAutoDomParser::kMaxElementDepth - 4) / 2;
  // WizardMode, BrightField and Group1 surround the frames, and each level adds Frame and
  // SubFrame, so n levels reach depth 3 + 2n: five levels reach 13. For an even bound this count
  // ends one element below it, and one level more ends one above.
  Read(WriteText(dir, "edge.xml", nested(within)), &ok);
  EXPECT_TRUE(ok);
  Read(WriteText(dir, "over.xml", nested(within + 1)), &ok);
  EXPECT_FALSE(ok);
}

// Steps are offsets into a route: kept within a bound, so that no stepping overflows.
TEST(ScenarioFile, StepsAreBounded) {
  QTemporaryDir dir;
  bool ok = false;
  // The two ends of the int range, one ordinary value and one step left out. Adding either extreme
  // to a frame index could overflow an int.
  const ScenarioModel m = Read(
      WriteText(dir, "steps.xml",
                Scenario("<Head BtnBlockNum=\"1\"><BtnBlockName1/></Head>",
                         "<Group1><Frame><NextStep>2147483647</NextStep><PrevStep>-2147483648</PrevStep>"
                         "<NextStep2nd>3</NextStep2nd></Frame></Group1>")),
      &ok);
  ASSERT_TRUE(ok);
  const WizardFrame& f = m.Scenarios[0].Groups[0].Frames[0];
  EXPECT_EQ(f.NextStep, CAutoDomParser::kMaxStep);
  // The bound is the same in both directions; negative steps are valid, as they lead backwards.
  EXPECT_EQ(f.PrevStep, -CAutoDomParser::kMaxStep);
  EXPECT_EQ(f.NextStep2nd, 3);
  // The element is missing here, and a missing step reads as 1, not 0.
  EXPECT_EQ(f.PrevStep2nd, 1);
}

TEST(ScenarioFile, PositionsStayWithTheirFrameAndAreBounded) {
  QTemporaryDir dir;
  QByteArray positions;
  // Twelve positions go beyond what a frame may hold, so the first frame ends up with exactly the
  // maximum.
  for (int i = 1; i <= 12; ++i)
    positions += "<Position" + QByteArray::number(i) + "><x>" + QByteArray::number(i) + "</x></Position" +
                 QByteArray::number(i) + ">";
  // A sub-route is used because its frames do carry the Func list over from one to the next.
  // Positions are the exception: the second frame must hold its own 99 and none of the twelve
  // before it.
  const QByteArray xml = "<WizardMode><SubRoot><CondenserAdjust><Frame><PositionInfo>" + positions +
                         "</PositionInfo></Frame><Frame><PositionInfo><Position1><x>99</x></Position1></PositionInfo>"
                         "</Frame></CondenserAdjust></SubRoot></WizardMode>";
  const ScenarioModel m = Read(WriteText(dir, "positions.xml", xml));
  ASSERT_EQ(m.SubRoutes.size(), 1);
  EXPECT_EQ(m.SubRoutes[0].Frames[0].PositionInfo.size(), WizardFrame::kMaxPositions);
  ASSERT_EQ(m.SubRoutes[0].Frames[1].PositionInfo.size(), 1) << "no pile-up from the frame before";
  EXPECT_EQ(m.SubRoutes[0].Frames[1].PositionInfo[0].x, 99);
}

TEST(ScenarioFile, WrittenFileIsWellFormedAndReadsBackEqual) {
  QTemporaryDir dir;
  const ScenarioModel m = Read(kFixture);
  const QString path = dir.filePath("WizardMode.xml");
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, path));
  // The mask leaves only the write bits of group and others, and neither may be set.
  EXPECT_EQ(QFile::permissions(path) & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions())
      << "not writable by others";
  EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOther);
  // A parser independent of Qt checks the file, since a writer and a reader that share a mistake
  // would still agree with each other. A missing tool fails the test instead of skipping the
  // check.
  const QString xmllint = QStandardPaths::findExecutable("xmllint");
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint is installed by the test command";
  QProcess lint;
  // The path is passed as an argument of its own, without a shell, so spaces in it do no harm.
  lint.start(xmllint, {"--noout", path});
  // Also false when the process could not be started, so the exit code below belongs to a real
  // run.
  ASSERT_TRUE(lint.waitForFinished(30000));
  EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

  bool ok = false;
  ScenarioModel back = Read(path, &ok);
  ASSERT_TRUE(ok);
  // The user entry outside the slots is written but has no scenario; Group4 is gone.
  EXPECT_EQ(back.ObservationNames, m.ObservationNames);
  // The parts are compared one by one because the models are not equal as a whole after the first
  // save: the template for diverging frames differs, as shown below.
  EXPECT_EQ(back.Scenarios, m.Scenarios);
  EXPECT_EQ(back.SubRoutes, m.SubRoutes);
  EXPECT_EQ(back.HintRoutes, m.HintRoutes);
  EXPECT_EQ(back.ButtonStrings, m.ButtonStrings);
  EXPECT_EQ(back.ExButtonStrings, m.ExButtonStrings);
  EXPECT_EQ(back.CustomAccessoryRules, m.CustomAccessoryRules);
  EXPECT_EQ(back.NewGroup, m.NewGroup);
  EXPECT_EQ(back.NewFrame, m.NewFrame);
  EXPECT_EQ(back.SaveComment, m.SaveComment);
  EXPECT_EQ(back.CameraConnect, m.CameraConnect);
  // The file had no diverge template: written as an unmodified frame, it reads
  // back with the custom choices unset, as every unmodified frame does.
  EXPECT_EQ(back.NewDivergeFrame.ComboRule, -1);

  // From there on a save and a reload change nothing, to the byte.
  const QString again = dir.filePath("again.xml"), third = dir.filePath("third.xml");
  // Starts from the model that was read back, not from the first one. What the first save settles,
  // such as unset custom choices, is already settled in it, so from here whole models and whole
  // files can be compared.
  ASSERT_TRUE(CAutoDomParser::WriteXML(back, again));
  const ScenarioModel backAgain = Read(again);
  EXPECT_EQ(backAgain, back);
  ASSERT_TRUE(CAutoDomParser::WriteXML(backAgain, third));
  // Compares two saves in a row. A writer with an unstable order of elements or attributes would
  // pass the model comparison and fail here.
  QFile a(again), b(third);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(ScenarioFile, FailedWriteKeepsTheOldFileAndSaysSo) {
  QTemporaryDir dir;
  const QString path = WriteText(dir, "WizardMode.xml", "<WizardMode Ver=\"7\"/>");
  ScenarioModel m;
  // The folder is missing, so there is nowhere to write, and the caller has to learn it from the
  // result.
  EXPECT_FALSE(CAutoDomParser::WriteXML(m, dir.filePath("missing/WizardMode.xml")));
  // A model with an unnamed template group still gives a file that parses.
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, path, nullptr));
  bool ok = false;
  const ScenarioModel back = Read(path, &ok);
  EXPECT_TRUE(ok);
  // 1 is the Ver of a new model. A 7 here would mean that the old file was still in place after a
  // write that reported success.
  EXPECT_EQ(back.Ver, 1);
}

// A file far beyond any real scenario file is refused unread, with the
// reason; the comment alone is read without reading what follows it.
TEST(ScenarioFile, AFileFarBeyondAnyRealOneIsRefusedUnreadAndTheCommentReadAlone) {
  QTemporaryDir dir;
  const QByteArray head = "<WizardMode><SaveComment>big</SaveComment>";
  const QByteArray tail = "</WizardMode>";
  QByteArray big = head;
  // The filler makes the file exactly one byte longer than the limit. Spaces in front of the end
  // tag are valid XML, so the size is the only ground for refusing it.
  big.append(QByteArray(CAutoDomParser::kMaxFileBytes + 1 - head.size() - tail.size(), ' ')).append(tail);
  const QString path = WriteText(dir, "big.xml", big);
  // Gives the buffer's memory back before the reader is tried.
  big.clear();
  // Checks the size on disk, since a file cut short, by a full disk for instance, would be refused
  // for another reason.
  ASSERT_EQ(QFileInfo(path).size(), CAutoDomParser::kMaxFileBytes + 1);
  QElapsedTimer took;
  took.start();
  ScenarioModel model;
  QFile file(path);
  QString why;
  EXPECT_FALSE(CAutoDomParser::ReadXML(model, file, &why));
  EXPECT_EQ(why, QStringLiteral("the file holds %1 bytes, more than the 32 MiB a scenario file may have")
                     .arg(CAutoDomParser::kMaxFileBytes + 1));
  QString comment = QStringLiteral("unchanged");
  QFile listed(path);
  // The size limit holds for the comment as well, even though this file has it right at the start.
  // The refusal leaves the caller's text as it was.
  EXPECT_FALSE(CAutoDomParser::ReadSaveComment(listed, comment));
  EXPECT_EQ(comment, QStringLiteral("unchanged"));
  // One clock covers both refusals.
  EXPECT_LT(took.elapsed(), 1000) << "refused without being read";

  // The comment comes from the head of the file; what follows is not read.
  QFile early(WriteText(dir, "early.xml", "<WizardMode Ver=\"2\"><Head/><SaveComment>early</SaveComment><Frame>"));
  // The Frame element is never closed, so the whole file would not parse. The comment is still
  // found, because reading ends with it.
  EXPECT_TRUE(CAutoDomParser::ReadSaveComment(early, comment));
  EXPECT_EQ(comment, QStringLiteral("early"));
  // The text is in a SaveComment element, but one level too deep: only a child of the root counts.
  QFile broken(WriteText(dir, "broken.xml", "<WizardMode><Head><SaveComment>x</SaveComment>"));
  EXPECT_FALSE(CAutoDomParser::ReadSaveComment(broken, comment)) << "a comment inside another element is no comment";
}

TEST(ScenarioFile, CommentAloneAndTheCommentGivenWhenWriting) {
  QTemporaryDir dir;
  QString comment = "unchanged";
  QFile fixture(kFixture);
  ASSERT_TRUE(CAutoDomParser::ReadSaveComment(fixture, comment));
  EXPECT_EQ(comment, "Bench scope, oil objectives");
  const QString bare = WriteText(dir, "bare.xml", "<WizardMode/>");
  QFile bareFile(bare);
  // Set again so that the next answer can be told from the old one. A guide without a comment is a
  // success and leaves the text alone; a foreign root is a failure.
  comment = "unchanged";
  EXPECT_TRUE(CAutoDomParser::ReadSaveComment(bareFile, comment));
  EXPECT_EQ(comment, "unchanged");
  QFile other(WriteText(dir, "other.xml", "<Other/>"));
  EXPECT_FALSE(CAutoDomParser::ReadSaveComment(other, comment));

  ScenarioModel m;
  m.SaveComment = "model's own";
  const QString given = "for the oil objectives";
  // The comment passed in takes the place of the model's own in the file. The model is not changed
  // by it, as the next save, made without the argument, writes "model's own".
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, dir.filePath("named.xml"), &given));
  QFile named(dir.filePath("named.xml"));
  ASSERT_TRUE(CAutoDomParser::ReadSaveComment(named, comment));
  EXPECT_EQ(comment, given);
  ASSERT_TRUE(CAutoDomParser::WriteXML(m, dir.filePath("own.xml")));
  QFile own(dir.filePath("own.xml"));
  ASSERT_TRUE(CAutoDomParser::ReadSaveComment(own, comment));
  EXPECT_EQ(comment, "model's own");
}

}  // namespace

namespace {

// The attributes are inserted as they are, with their leading space, so an empty text gives a Name
// element without a number. The LangID follows from the key, as in L_Odd.
QByteArray NameEntry(const QByteArray& attributes, const QByteArray& key) {
  return "<Name" + attributes + "><Key>" + key + "</Key><LangID>L_" + key +
         "</LangID><ShowWindow>1</ShowWindow><FixedItem>0</FixedItem></Name>";
}

// The block's LangID carries the key, B_DIC for DIC, so a test can see from a slot whose scenario
// was put there.
QByteArray OneFrameGuide(const QByteArray& key) {
  return "<" + key + "><Head BtnBlockNum=\"1\"><BtnBlockName1><LangID>B_" + key +
         "</LangID></BtnBlockName1></Head><Group1><Frame><End>1</End></Frame></Group1></" + key + ">";
}

// An element as text without white space between elements, for comparing
// what two files hold whatever their indents.
QString Canonical(const QDomElement& e) {
  QString text;
  QTextStream stream(&text);
  // An indent of -1 makes Qt write no white space between the elements.
  e.save(stream, -1);
  return text;
}

QDomDocument Parsed(const QString& path) {
  QDomDocument d;
  QFile f(path);
  // A file that cannot be opened or parsed gives a document without a root. The lookup below then
  // returns null elements, which the test asserts against.
  if (f.open(QIODevice::ReadOnly)) d.setContent(f.readAll());
  return d;
}

// The Name element of `key` and its scenario element (null when missing).
std::pair<QDomElement, QDomElement> MethodElements(const QDomDocument& d, const QString& key) {
  // The method is found by the text of its Key and not by its number, since the number is what is
  // missing or wrong in these cases.
  const QDomElement root = d.documentElement();
  for (QDomElement n = root.firstChildElement("ObservationName").firstChildElement("Name"); !n.isNull();
       n = n.nextSiblingElement("Name"))
    if (n.firstChildElement("Key").text() == key) return {n, root.firstChildElement(key)};
  // No entry with this key: both elements of the pair are null.
  return {};
}

}  // namespace

// A method the guide list cannot place is not offered, so nothing edits it:
// a save writes its Name element and its scenario back as the file held
// them (here with a lower-case Live, a step of 0 and an element the reader
// does not know, which a write through the model would change or drop),
// and the methods that are placed keep their own scenarios.
TEST(ScenarioFile, AMethodTheListCannotPlaceIsWrittenBackAsTheFileHeldIt) {
  const QByteArray odd =
      "<Odd><Head BtnBlockNum=\"1\"><BtnBlockName1><LangID>B_Odd</LangID><ObjectKey>2</ObjectKey></BtnBlockName1>"
      "</Head><Group1><Frame Live=\"on\"><Image>Stain.png</Image><NextStep>0</NextStep><Timer>120</Timer></Frame>"
      "</Group1></Odd>";
  // Odd directly follows BrightField in each row and so has place 1, which none of its numbers
  // match. In the row with DIC both claim slot 2, and DIC gets it because it also stands at place
  // 2.
  const struct {
    const char* what;
    QByteArray methods;  // after BrightField on slot 0
    int placedDic;       // the slot of DIC, placed by the file; -1 without DIC
  } cases[] = {
      {"no slot number", NameEntry("", "Odd"), -1},
      {"a slot number that is no number", NameEntry(" enum=\"two\"", "Odd"), -1},
      {"a slot past the sixteen", NameEntry(" enum=\"16\"", "Odd"), -1},
      {"bright field's slot", NameEntry(" enum=\"0\"", "Odd"), -1},
      {"the slot of a method placed after it", NameEntry(" enum=\"2\"", "Odd") + NameEntry(" enum=\"2\"", "DIC"), 2},
      {"a slot other than its place", NameEntry(" enum=\"5\"", "Odd"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QByteArray text = "<WizardMode Ver=\"2\"><ObservationName>" + NameEntry(" enum=\"0\"", "BrightField") +
                            c.methods + "</ObservationName>" + OneFrameGuide("BrightField") + odd +
                            (c.placedDic >= 0 ? OneFrameGuide("DIC") : QByteArray()) + "</WizardMode>";
    const QString source = WriteText(dir, "source.xml", text);
    // The result of the read is not asked for here; the key asserted next would be missing if it
    // had failed.
    const ScenarioModel m = Read(source);
    ASSERT_EQ(m.ObservationNames[1].Key, "Odd");
    EXPECT_FALSE(m.IsPlaced(1));
    EXPECT_TRUE(m.ObservationNames[1].Kept());
    // Holds in each row, above all in the one where Odd claims slot 0 as well: the method with the
    // right place keeps the slot.
    EXPECT_EQ(m.Scenarios[0].BlockLangIds, QList<QString>{"B_BrightField"});
    if (c.placedDic >= 0) {
      EXPECT_EQ(m.Scenarios[c.placedDic].BlockLangIds, QList<QString>{"B_DIC"}) << "the placed method's own";
    }

    const QString saved = dir.filePath("saved.xml");
    ASSERT_TRUE(CAutoDomParser::WriteXML(m, saved));
    // Both documents are kept in variables while their elements are compared.
    const QDomDocument savedDocument = Parsed(saved), sourceDocument = Parsed(source);
    const auto [name, scenario] = MethodElements(savedDocument, "Odd");
    const auto [sourceName, sourceScenario] = MethodElements(sourceDocument, "Odd");
    ASSERT_FALSE(name.isNull());
    ASSERT_FALSE(scenario.isNull());
    // The Name element is compared as well as the scenario, so a number that is missing or wrong
    // must come back exactly so and not be put right on the way.
    EXPECT_EQ(Canonical(name), Canonical(sourceName));
    EXPECT_EQ(Canonical(scenario), Canonical(sourceScenario));
    const ScenarioModel back = Read(saved);
    // Equality covers the kept texts too, so a second read of the method gives the same result as
    // the first.
    EXPECT_EQ(back.ObservationNames, m.ObservationNames);
    EXPECT_EQ(back.Scenarios, m.Scenarios);

    // Saved again, its scenario does not change, to the byte.
    const QString again = dir.filePath("again.xml");
    ASSERT_TRUE(CAutoDomParser::WriteXML(back, again));
    QFile a(saved), b(again);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray first = a.readAll(), second = b.readAll();
    // Cuts from the start tag up to the end tag. The Name element holds the key only as
    // <Key>Odd</Key>, so the first "<Odd>" in the file is the scenario. An empty result means that
    // it was not found.
    const auto oddOf = [](const QByteArray& file) {
      const qsizetype from = file.indexOf("<Odd>"), to = file.indexOf("</Odd>");
      return from < 0 || to < from ? QByteArray() : file.mid(from, to - from);
    };
    // Needed before the comparison, since two empty results would count as equal.
    EXPECT_FALSE(oddOf(first).isEmpty());
    EXPECT_EQ(oddOf(first), oddOf(second));
  }
}
