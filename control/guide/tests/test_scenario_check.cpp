// What is wrong with a scenario file as read: methods the guide list cannot
// place and frames whose codes the engine does not know, found once for the
// program and ka7guide alike; and the guide list offers only what it can place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

#include "CAutoDomParser.h"
#include "DataFolders.h"
#include "GuidePictures.h"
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

namespace {

// A private data folder for the user's own pictures, given back afterwards.
struct UserPictureFolder {
  QTemporaryDir home;
  QByteArray saved = qgetenv("XDG_DATA_HOME");
  QString images;
  UserPictureFolder() {
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    ResetCachedFolders();
    images = GetDataFolder() + QStringLiteral("/Images");
    QDir().mkpath(images);
  }
  ~UserPictureFolder() {
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
    ResetCachedFolders();
  }
  QString Put(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("\x89PNG");
    return path;
  }
};

QByteArray Pictures(const QByteArray& tags) { return "<Frame>" + tags + "</Frame>"; }

}  // namespace

// A page picture is a bare name of the program's pictures or a file right in
// the user's picture folder. Any other name is refused, unread, and one that
// is simply not there is missing; both are reported with the file's other
// faults, where they stand.
TEST(ScenarioCheck, PicturesThatAreNotThereOrPointOutsideAreReported) {
  UserPictureFolder user;
  const QString mine = user.Put(user.images + "/mine.png");
  const QString outside = user.Put(user.home.path() + "/outside.png");
  ASSERT_TRUE(QFile::link(outside, user.images + "/link.png"));
  using S = GuidePictureState;
  const struct {
    QString name;
    S state;
  } names[] = {
      {"Hand_Eyepieces.png", S::Found},          {mine, S::Found},
      {user.images + "/./mine.png", S::Found},   {"NoSuch.png", S::Missing},
      {user.images + "/gone.png", S::Missing},   {"../../etc/passwd", S::Refused},
      {"..", S::Refused},                        {"/etc/passwd", S::Refused},
      {outside, S::Refused},                     {user.images + "/../outside.png", S::Refused},
      {user.images + "/link.png", S::Refused},   {"Images/mine.png", S::Refused},
      {"..\\..\\etc\\passwd", S::Refused},
  };
  for (const auto& n : names) {
    const GuidePicture p = FindGuidePicture(n.name);
    EXPECT_EQ(p.state, n.state) << n.name.toStdString();
    EXPECT_EQ(p.path.isEmpty(), n.state != S::Found) << n.name.toStdString();
  }

  const QByteArray file =
      "<WizardMode><ObservationName>" + Method(" enum=\"0\"", "BrightField") + "</ObservationName>" +
      Guide("BrightField", Pictures("<Image>Hand_Eyepieces.png</Image><SubImage>Empty</SubImage>") +
                               Pictures("<Image>NoSuch.png</Image>") +
                               Pictures("<Image>" + mine.toUtf8() + "</Image><FloatImage>/etc/passwd</FloatImage>") +
                               Pictures("<DioramaImage>../Images/x.png</DioramaImage>")) +
      "<HintRoot><Hint10><Frame><SubImage>" + user.images.toUtf8() + "/gone.png</SubImage></Frame></Hint10></HintRoot>"
      "</WizardMode>";
  QTemporaryDir dir;
  ScenarioSet set;
  ASSERT_TRUE(set.ReloadModel(0, Write(dir, file)));
  using K = ScenarioProblem::Kind;
  auto picture = [](K kind, const char* route, int group, int frame, const QString& name) {
    ScenarioProblem p = Frame(kind, route, group, frame, 0);
    p.picture = name;
    return p;
  };
  const QList<ScenarioProblem> expected = {
      picture(K::PictureMissing, "BrightField", 0, 1, "NoSuch.png"),
      picture(K::PictureRefused, "BrightField", 0, 2, "/etc/passwd"),
      picture(K::PictureRefused, "BrightField", 0, 3, "../Images/x.png"),
      picture(K::PictureMissing, "Hint10", -1, 0, user.images + "/gone.png"),
  };
  EXPECT_EQ(set.Problems(), expected);

  // The program's report and the tool's lines say which page and which picture.
  const std::map<QString, QString> texts = {
      {"AGF_MSG_0008", "The guide file has faults:"},
      {"AGF_MSG_0016", "%1: the picture %2 is not there."},
      {"AGF_MSG_0017", "%1: the picture %2 lies outside the picture folders."},
      {"AGF_ITM_0006", "%1 group %2 page %3"},
      {"AGF_ITM_0007", "%1 page %2"},
  };
  SetGuideTextSource([&](const QString& id) {
    auto it = texts.find(id);
    return it == texts.end() ? id : it->second;
  });
  EXPECT_EQ(set.TakeLoadReport(),
            "The guide file has faults:\n"
            "- BrightField group 1 page 2: the picture NoSuch.png is not there.\n"
            "- BrightField group 1 page 3: the picture /etc/passwd lies outside the picture folders.\n"
            "- BrightField group 1 page 4: the picture ../Images/x.png lies outside the picture "
            "folders.\n"
            "- Hint10 page 1: the picture " + user.images + "/gone.png is not there.");
  SetGuideTextSource(nullptr);
}

// What the page shows in place of a picture it cannot show: the name, not
// the folders it was looked for in.
TEST(ScenarioCheck, APictureNotShownIsNamedWithoutItsFolders) {
  for (const auto& [name, label] : std::initializer_list<std::pair<const char*, const char*>>{
           {"NoSuch.png", "NoSuch.png"},
           {"../../etc/passwd", "passwd"},
           {"/home/someone/Images/x.png", "x.png"},
           {"..\\secret\\y.png", "y.png"}})
    EXPECT_EQ(GuidePictureLabel(QString::fromLatin1(name)), QString::fromLatin1(label)) << name;
}
