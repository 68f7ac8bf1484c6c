// The guide screens' shared functions: captions, time stamps, listings, paths,
// colours, the refresh mask and the reload of the scenario file.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include "AgUtilities.h"
#include "CAutoMode.h"
#include "GuideFormsFixture.h"

using guidetest::GuideTest;
using guidetest::ReadAll;

namespace {

// Replaces whatever the file held. A failed open ends only this helper, not the test that called
// it. The file is closed on return, so the test can read it at once.
void Touch(const QString& path, const QByteArray& content = "x") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(content);
}

}  // namespace

TEST(AgSplitCaption, SplitsAtTheColonTheBlankOrByLength) {
  struct Case {
    const char* caption;
    int limit;
    uint8_t hyphenate;
    int result;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      // 10 characters up to the colon, 19 in all.
      {"Objective: PlanApoX", 10, 0, 1, "Objective:", "PlanApoX"},
      {"Objective: PlanApoX", 19, 1, 1, "Objective:", "PlanApoX"},
      // Limit 8: the colon's part is too long; 19 is not below 12, so the cut is at 8.
      {"Objective: PlanApoX", 8, 0, 1, "Objectiv", "e: PlanApoX"},
      {"Objective: PlanApoX", 8, 1, 1, "Objectiv-", "e: PlanApoX"},
      // No colon and short enough: left alone.
      {"Phase ring", 16, 1, 0, "Phase ring", "keep"},
      // 26 characters, blank after a 5-letter word: the rest (20) is too long; 26 is not below 24.
      {"Phase contrast ring adjust", 16, 0, 1, "Phase contrast r", "ing adjust"},
      // 20 characters without blanks, 20 below 24: cut at 10, hyphen when asked.
      {"ABCDEFGHIJKLMNOPQRST", 16, 1, 1, "ABCDEFGHIJ-", "KLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRST", 16, 0, 1, "ABCDEFGHIJ", "KLMNOPQRST"},
      // A split at the blank that fits.
      {"Köhler Illumination(BF)", 16, 1, 1, "Köhler", "Illumination(BF)"},
      // A cut before a blank gets no hyphen; the blank is trimmed away.
      {"ABCDEFGH IJKLMNO:", 8, 1, 1, "ABCDEFGH", "IJKLMNO:"},
      {"ABCDEFGHIJ KLMNO:", 8, 1, 1, "ABCDEFGH-", "IJ KLMNO:"},
      // An empty first part: the second goes to line 1, line 2 stays as it was.
      {" ABCDEFGHIJKLMNOP", 16, 1, 1, "ABCDEFGHIJKLMNOP", "keep"},
  };
  for (const Case& c : cases) {
    QString line1 = QString::fromUtf8(c.caption), line2 = QStringLiteral("keep");
    EXPECT_EQ(AgSplitCaption(line1, line2, c.limit, c.hyphenate), c.result) << c.caption << " / " << c.limit;
    EXPECT_EQ(line1, QString::fromUtf8(c.line1)) << c.caption << " / " << c.limit;
    EXPECT_EQ(line2, QString::fromUtf8(c.line2)) << c.caption << " / " << c.limit;
  }
}

TEST(AgSplitCaption, NoLimitLeftDoesNotBreak) {
  QString line1 = QStringLiteral("ABCDEF"), line2;
  EXPECT_EQ(AgSplitCaption(line1, line2, 0, 1), 1);
  EXPECT_EQ(line1, QStringLiteral("ABCDEF"));
  line1 = QStringLiteral("ABCDEF");
  EXPECT_EQ(AgSplitCaption(line1, line2, -3, 1), 1);
  EXPECT_EQ(line1, QStringLiteral("ABCDEF"));
}

// The text is changed in place and cut by position, without a check of its length: what follows
// the fourteenth character is dropped, and missing digits leave their separators standing.
TEST(AgDateTimeText, TimeStampBecomesReadable) {
  const std::pair<const char*, const char*> cases[] = {
      {"20240131235959", "2024/01/31 23:59:59"},
      {"20240131235959.xml", "2024/01/31 23:59:59"},
      {"2024013", "2024/01/3 ::"},
      {"", "// ::"},
  };
  for (const auto& [in, out] : cases) {
    QString text = QString::fromLatin1(in);
    AgDateTimeText(text);
    EXPECT_EQ(text, QString::fromLatin1(out)) << in;
  }
}

TEST(MakeIndexedName, CountsFromOne) {
  // The index passed in is zero-based, so the last of sixteen slots, 15, gets the suffix 16.
  EXPECT_EQ(MakeIndexedName(QStringLiteral("HelpButton"), 0), QStringLiteral("HelpButton1"));
  EXPECT_EQ(MakeIndexedName(QStringLiteral("Observation"), 15), QStringLiteral("Observation16"));
}

TEST(AgSplitPath, LastDotAndLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* base;
    const char* extension;
  };
  // In each case folder, base and extension joined together give the path back. A dot inside a
  // folder name starts no extension, and a dot at the very end is an extension by itself.
  const Case cases[] = {
      {"C:/img/a.b.png", "C:/img/", "a.b", ".png"},
      {"plain", "", "plain", ""},
      {"/dir.x/file", "/dir.x/", "file", ""},
      {"C:\\img\\shot.JPG", "C:\\img\\", "shot", ".JPG"},
      {"archive.", "", "archive", "."},
  };
  for (const Case& c : cases) {
    // The question marks make an output that was never written differ from one that is rightly
    // empty.
    QString folder = QStringLiteral("?"), base = QStringLiteral("?"), extension = QStringLiteral("?");
    AgSplitPath(QString::fromLatin1(c.path), folder, base, extension);
    EXPECT_EQ(folder, QString::fromLatin1(c.folder)) << c.path;
    EXPECT_EQ(base, QString::fromLatin1(c.base)) << c.path;
    EXPECT_EQ(extension, QString::fromLatin1(c.extension)) << c.path;
  }
}

TEST(AgSplitFolderFile, SeparatorKeptOnTheFolder) {
  struct Case {
    const char* path;
    const char* folder;
    const char* file;
  };
  // A path that ends in a separator has no file part, and then both outputs hold the whole path.
  const Case cases[] = {
      {"/data/20240131235959.xml", "/data/", "20240131235959.xml"},
      {"name.xml", "", "name.xml"},
      {"/data/sub/", "/data/sub/", "/data/sub/"},
      {"a\\b", "a\\", "b"},
  };
  for (const Case& c : cases) {
    QString folder, file;
    AgSplitFolderFile(QString::fromLatin1(c.path), folder, file);
    EXPECT_EQ(folder, QString::fromLatin1(c.folder)) << c.path;
    EXPECT_EQ(file, QString::fromLatin1(c.file)) << c.path;
  }
}

TEST(AgIsPartialScenario, OnlyTheFourAdjustments) {
  // 5 and 10 are the neighbours just outside the range, and -1 stands for no slot at all.
  const std::pair<int, bool> cases[] = {{-1, false}, {5, false}, {6, true}, {7, true}, {9, true}, {10, false}};
  for (const auto& [slot, partial] : cases) EXPECT_EQ(AgIsPartialScenario(slot), partial) << slot;
}

TEST(AgDataRefreshMask, TurretsShuttersAndTheDiaLampButNotTheStage) {
  EXPECT_EQ(AgDataRefreshMask(), 0xEF00FB7FFFF0DFF8ull);
  // The two lists check the constant bit by bit, so that a failure names the bit. For example,
  // bits 12 to 15 are the hexadecimal digit D, binary 1101, which leaves bit 13 clear.
  for (int bit : {0, 1, 2, 13, 16, 17, 18, 19, 39, 42, 48, 49, 55, 60})
    EXPECT_EQ((AgDataRefreshMask() >> bit) & 1u, 0u) << bit;
  for (int bit : {3, 12, 14, 15, 20, 26, 27, 28, 38, 40, 41, 43, 47, 56, 59, 61, 63})
    EXPECT_EQ((AgDataRefreshMask() >> bit) & 1u, 1u) << bit;
}

TEST_F(GuideTest, PanelAndTextColoursFollowTheModeAndTheLightSetting) {
  struct Case {
    int mode;
    bool light;
    QColor panel;
    QColor text;
  };
  // The light setting counts only in mode 0: mode 1 with it on and mode 3 with it off expect the
  // same blue panel and white text.
  const Case cases[] = {
      {0, false, QColor(48, 48, 48), QColor(255, 255, 255)},
      {0, true, QColor(240, 240, 240), QColor(48, 48, 48)},
      {1, true, QColor(0, 56, 144), QColor(255, 255, 255)},
      {3, false, QColor(0, 56, 144), QColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    g_iCustomGuideMode = c.mode;
    g_appConfig.testContentsLight = c.light;
    EXPECT_EQ(AgPanelColour(), c.panel) << c.mode << c.light;
    EXPECT_EQ(AgTextColour(), c.text) << c.mode << c.light;
  }
}

TEST_F(GuideTest, AutomaticOperationAndTheCustomGuideQuestions) {
  struct Case {
    int mode;
    int body;
    bool automatic, active, unsaved;
  };
  // Automatic operation is refused by either input alone: mode 1 with body 0, and body 2 with mode
  // 0. Any mode but 0 is active, while only 2 and 3 count as unsaved.
  const Case cases[] = {{0, 0, true, false, false}, {1, 0, false, true, false}, {2, 1, true, true, true},
                        {3, 0, true, true, true},   {0, 2, false, false, false}};
  for (const Case& c : cases) {
    g_iCustomGuideMode = c.mode;
    g_iBodyModel = c.body;
    EXPECT_EQ(AgAutoOperationAllowed(), c.automatic) << c.mode << "/" << c.body;
    EXPECT_EQ(AgCustomGuideActive(), c.active) << c.mode;
    EXPECT_EQ(AgCustomGuideUnsaved(), c.unsaved) << c.mode;
  }
}

TEST_F(GuideTest, TopButtonViewWhenTheSecondGroupButtonIsOff) {
  g_sWizardView.Reset();
  EXPECT_FALSE(AgIsTopButtonView());
  // The count stays at 2 from here on, so the change from false to true comes from the second
  // button's shown flag alone.
  g_sWizardView.blockCount = 2;
  g_sWizardView.blockButtons[1].shown = 1;
  EXPECT_FALSE(AgIsTopButtonView());
  g_sWizardView.blockButtons[1].shown = 0;
  EXPECT_TRUE(AgIsTopButtonView());
  // The view is a global, so the two-button page is taken out again before the test ends.
  g_sWizardView.Reset();
}

TEST_F(GuideTest, SettingFilesAreListedByTheirNameRule) {
  // Only fourteen digits followed by .xml in either case qualify. The other names each miss by one
  // thing, such as thirteen digits, a letter among them, a leading dot or a further extension.
  const QString dir = DataFolder();
  for (const char* name : {"20240131235959.xml", "20230101000000.XML", "2024013123595.xml", "2024013123595a.xml",
                           "20240131235959.xml.bak", ".0240131235959.xml", "WizardMode.xml", "2024x131235959.xml"})
    Touch(dir + "/" + name);
  // A folder whose name fits the rule must still be left out.
  QDir(dir).mkdir(QStringLiteral("20220101000000.xml"));
  // The stale entry must vanish, since this listing replaces the list; AgListImageFiles below
  // appends instead. The result is in name order, not in the order of creation.
  QStringList paths{QStringLiteral("stale")};
  AgListSettingFiles(paths);
  EXPECT_EQ(paths, QStringList({dir + "/20230101000000.XML", dir + "/20240131235959.xml"}));
}

TEST_F(GuideTest, ImageFilesAreAppendedByExtension) {
  const QString dir = DataFolder() + "/Images";
  ASSERT_TRUE(QDir().mkpath(dir));
  for (const char* name : {"slide.final.PNG", "a.gif", ".hidden.png", "b.JPEG", "c.bmp", "d.jpg", "noext"})
    Touch(dir + "/" + name);
  // The entry already there stays first and the new names follow it in order, without their
  // folder. Hidden files, other types and names without an extension are passed over.
  QStringList names{QStringLiteral("kept.png")};
  AgListImageFiles(dir, names);
  EXPECT_EQ(names, QStringList({"kept.png", "b.JPEG", "c.bmp", "d.jpg", "slide.final.PNG"}));
  // A folder that does not exist adds nothing and leaves the earlier names in place.
  AgListImageFiles(dir + "/missing", names);
  EXPECT_EQ(names.size(), 5);
}

TEST_F(GuideTest, ReloadRestoresTheShippedFileUnlessTheUserKeepsHisOwn) {
  const QString user = GetWizardModeXmlPath();
  const QByteArray shipped = ReadAll(GetWizardModeXmlResource());
  // Without this, an empty resource would let an empty user file pass the comparisons below.
  ASSERT_FALSE(shipped.isEmpty());
  // Off: every reload puts the shipped scenarios back.
  g_appConfig.assistUserCustom = false;
  Touch(user, "<WizardMode Ver=\"1\"><SaveComment>edited</SaveComment></WizardMode>");
  EXPECT_TRUE(AgReloadXml(1));
  EXPECT_EQ(ReadAll(user), shipped);
  ASSERT_NE(set.Slot(0), nullptr);
  // On: the user's file stays; a missing one is restored.
  g_appConfig.assistUserCustom = true;
  // The reload above has put the shipped text back, so the edit has to be written again before the
  // setting is tried the other way.
  Touch(user, "<WizardMode Ver=\"1\"><SaveComment>edited</SaveComment></WizardMode>");
  EXPECT_TRUE(AgReloadXml(1));
  EXPECT_TRUE(ReadAll(user).contains("edited"));
  QFile::remove(user);
  EXPECT_TRUE(AgReloadXml(1));
  EXPECT_EQ(ReadAll(user), shipped);
}

TEST_F(GuideTest, ReloadDropsTheCurrentEngineAndHonoursTheManualBody) {
  ASSERT_TRUE(AgReloadXml(1));
  // The current engine is one of the set's slots, so a reload has to clear this pointer rather
  // than leave it on an engine from the earlier load.
  g_pAutoMode = set.Slot(3);
  g_iBodyModel = 2;
  ASSERT_TRUE(AgReloadXml(1));
  EXPECT_EQ(g_pAutoMode, nullptr);
  // The slots are fetched again after the reload, and body 2 must switch automatic operation off
  // in each of them, not only in the current one.
  for (int i = 0; i < ScenarioSet::kSlots; ++i) EXPECT_EQ(set.Slot(i)->Snapshot.AutoOperation, 0) << i;
  g_iBodyModel = 0;
  ASSERT_TRUE(AgReloadXml(1));
  EXPECT_EQ(set.Slot(0)->Snapshot.AutoOperation, 1);
  // Body 0 alone would allow automatic operation; mode 1 takes it away again, as in the table for
  // AgAutoOperationAllowed.
  g_iCustomGuideMode = 1;
  ASSERT_TRUE(AgReloadXml(1));
  EXPECT_EQ(set.Slot(0)->Snapshot.AutoOperation, 0);
}

TEST_F(GuideTest, AFailedCopyIsReported) {
  // A folder where the user file belongs cannot be replaced by a copy.
  ASSERT_TRUE(QDir().mkpath(GetWizardModeXmlPath()));
  // With the setting on, an existing user file is kept, so it must be off for the copy to be tried
  // at all.
  g_appConfig.assistUserCustom = false;
  EXPECT_FALSE(AgCopyXml());
  EXPECT_FALSE(AgReloadXml(1));
  // Frees the path again, which works because the folder is still empty.
  QDir().rmdir(GetWizardModeXmlPath());
}

TEST_F(GuideTest, GuidePicturesComeOnlyFromThePictureFolders) {
  const QString user = DataFolder() + "/Images";
  ASSERT_TRUE(QDir().mkpath(user + "/sub"));
  QImage picture(8, 6, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  // All three pictures are real and readable, so an empty answer below comes from where the file
  // lies and not from a missing file.
  for (const QString& file : {user + "/mine.png", user + "/sub/deeper.png", DataFolder() + "/outside.png"})
    ASSERT_TRUE(picture.save(file));
  // The link lies directly in the user's folder but its target does not, and the target's place is
  // what decides.
  ASSERT_TRUE(QFile::link(DataFolder() + "/outside.png", user + "/link.png"));
  struct Case {
    QString name;
    QString path;
  };
  // A bare name is looked up in the built-in Images and Area folders, and a full path must lead
  // directly into the user's Images folder. Subfolders, relative paths and ready-made resource
  // paths give an empty answer. The accepted path is expected in canonical form, since the data
  // folder may itself be reached through a link.
  const Case cases[] = {
      {"next.png", ":/AssistGuide/Images/next.png"},
      {"Ka7-E-1-front.png", ":/AssistGuide/Area/Ka7-E-1-front.png"},
      {"nowhere.png", ""},
      {"..", ""},
      {user + "/mine.png", QFileInfo(user + "/mine.png").canonicalFilePath()},
      {user + "/../outside.png", ""},
      {user + "/sub/deeper.png", ""},
      {user + "/link.png", ""},
      {DataFolder() + "/outside.png", ""},
      {"Images/mine.png", ""},
      {"../Images/mine.png", ""},
      {":/AssistGuide/Images/next.png", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AgGuidePicturePath(c.name), c.path) << c.name.toStdString();
}
