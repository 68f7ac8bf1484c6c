// List-valued settings in the settings file and the pad button layouts.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "AppConfig.h"
#include "Ka7UsageBits.h"
#include "ListSettings.h"
#include "PadLayouts.h"
#include "AccessoryMask.h"
#include "ProcessFlags.h"
#include "Settings.h"

namespace {

// A body with a fixed accessory mask, firmware, eyepiece configuration and
// program functions.
class FakeBody : public PadBodyView {
 public:
  uint64_t mask = 0;
  int model = 0;
  // Kept as text and compared as text by FirmwareAtLeast. That orders tags of one shape correctly:
  // "V1.21" is at least "V1.20", and "V1.10" is not.
  QString firmware = QStringLiteral("V1.21");
  // The one status byte a test can set; each other page and index reads as 0.
  uint8_t page1Byte23 = 0;
  int functions[8] = {};
  uint64_t AccessoryMask() const override { return mask; }
  int BodyModel() const override { return model; }
  bool FirmwareAtLeast(const QString& tag) const override { return firmware >= tag; }
  uint8_t StatusByte(int page, int index) const override {
    return page == 1 && index == 23 ? page1Byte23 : 0;
  }
  // The index is not checked, so it has to lie within 0 to 7.
  int ProgramFunction(int index) const override { return functions[index]; }
};

// Every global these operations touch, restored after each test.
class ListSettingsBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals are saved before anything can fail or be changed. TearDown runs even when the
    // assertion below ends SetUp early, and it then restores real values.
    savedConfig_ = g_appConfig;
    savedDesign_ = g_design;
    savedExec_ = ExecType;
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("ka7control.ini"));
    // With the lists emptied, whatever a test finds after a load has come from its file.
    g_appConfig.remoconButton.clear();
    g_appConfig.xyzButton.clear();
    g_appConfig.remoconLayouts.clear();
    g_appConfig.xyzLayouts.clear();
    g_appConfig.tabletModes.clear();
    g_appConfig.defaultRemocon = -1;
    g_appConfig.defaultXyz = -1;
    g_appConfig.userFunction.fill(0);
    // The expected home pad positions depend on this row count: five rows fill 11 to 15 before 21
    // follows.
    g_design.remocon_button_row = 5;
    ExecType = kExecDefault;
    // The pad code keeps using this object, a member of the fixture, so TearDown has to take it
    // back before the fixture is destroyed.
    SetPadBodyView(&link_);
  }
  void TearDown() override {
    SetPadBodyView(nullptr);
    g_appConfig = savedConfig_;
    g_design = savedDesign_;
    ExecType = savedExec_;
  }
  // A settings file as another program version or a user left it.
  void WriteIni(const QByteArray& text) {
    // The text is written raw and not through the savers, which makes old versions and damaged
    // lists possible. The file closes at the end of the helper, so a load right after sees it
    // whole.
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // Each number brings its own leading separator, so the result can follow a name directly:
  // Numbers(3, 5) gives ", 5, 6, 7".
  static QByteArray Numbers(int count, int first = 1) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += ", " + QByteArray::number(first + i);
    return out;
  }

  QTemporaryDir dir_;
  QString path_;
  FakeBody link_;

 private:
  AppConfig savedConfig_;
  DesignMetrics savedDesign_{};
  int32_t savedExec_ = 0;
};

// The empty subclasses add nothing but separate suite names over the same saved and restored
// state.
class ListSettingsCustomCheck : public ListSettingsBase {};
class ListSettingsUserFunction : public ListSettingsBase {};
class ListSettingsButtons : public ListSettingsBase {};
class PadLayoutDefaults : public ListSettingsBase {};

}  // namespace

// ---- CUSTOM group: tablet modes and user functions ----

TEST_F(ListSettingsCustomCheck, RoundTripOfSeveralModes) {
  TabletModeEntry a;
  // The comma is also the separator of the stored list, so the name has to be quoted to come back
  // in one piece.
  a.name = QStringLiteral("GFP, 20x");
  a.check.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_QMC_BIT_BRISA_SWITCH);
  a.check.sObjective = QStringLiteral("OBJ12345");
  a.check.iNosepiece = 2;
  a.check.iBrisaSwitch[3] = 1;
  TabletModeEntry b;
  b.name = QStringLiteral("BF");
  b.check.iCondenser = 4;
  g_appConfig.tabletModes = {a, b};
  ExecType = kExecUnlimited;  // a start mode that keeps the tablet modes
  SaveCustomCheck(path_);
  g_appConfig.tabletModes.clear();
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 2);
  EXPECT_EQ(g_appConfig.tabletModes[0].name, a.name);
  // Comparing the written form covers each value the entry stores without naming the fields one by
  // one.
  EXPECT_EQ(WriteCustomCheck(g_appConfig.tabletModes[0].check), WriteCustomCheck(a.check));
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iCondenser, 4);

  g_appConfig.tabletModes.clear();
  SaveCustomCheck(path_);  // no entries: an empty list, read back as one
  // An entry in memory shows that an empty stored list replaces the modes and does not merely
  // leave them alone.
  g_appConfig.tabletModes = {a};
  EXPECT_TRUE(LoadCustomCheck(path_));
  EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());

  // A value that is not a list leaves the modes as they were.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=single\n");
  g_appConfig.tabletModes = {a};
  // The result is true although nothing was taken over, so it speaks for the version and not for
  // the list.
  EXPECT_TRUE(LoadCustomCheck(path_));
  EXPECT_EQ(g_appConfig.tabletModes.size(), 1);
}

TEST_F(ListSettingsCustomCheck, VersionGateAndShortEntries) {
  TabletModeEntry kept;
  kept.name = QStringLiteral("kept");
  g_appConfig.tabletModes = {kept};
  // A missing version and version 0 are both refused, though the list that follows has the full
  // length of one entry.
  for (const QByteArray& version : {QByteArray(), QByteArray("CUSTOM_VERSION=0\n")}) {
    WriteIni("[CUSTOM]\n" + version + "CHECK=a" + Numbers(49) + "\n");
    EXPECT_FALSE(LoadCustomCheck(path_));
    ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
    EXPECT_EQ(g_appConfig.tabletModes[0].name, QStringLiteral("kept"));
  }
  // One entry of 18 values: name, mask, seven texts and nine integers.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=one" + Numbers(17) + "\n");
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
  const CustomCheck& c = g_appConfig.tabletModes[0].check;
  EXPECT_EQ(g_appConfig.tabletModes[0].name, QStringLiteral("one"));
  // The numbers 1 to 17 follow the name: 1 is the mask, 2 to 8 the texts and 9 to 17 the integers.
  // The first text is therefore "2" and the last integer 17.
  EXPECT_EQ(c.uiDataUsageMask, 1u);
  EXPECT_EQ(c.sObjective, QStringLiteral("2"));
  EXPECT_EQ(c.iFervoluxShutter, 17);
  EXPECT_EQ(c.iEpiLedPos[0], 0);
  // Fields past the end of a short entry get their own defaults, which are 0 for some and -1 for
  // others.
  EXPECT_EQ(c.iEpiLedSwitch[3], -1);
  EXPECT_EQ(c.iBertrandLens, -1);

  // A short second entry starts from a cleared check, not from the first one.
  WriteIni("[CUSTOM]\nCUSTOM_VERSION=1\nCHECK=full" + Numbers(49, 100) + ", short, 5\n");
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.tabletModes.size(), 2);
  // An entry takes 50 values, the name and 49 numbers, here 100 to 148; 140 is the 41st of these.
  // The next value, "short", therefore starts the second entry.
  EXPECT_EQ(g_appConfig.tabletModes[0].check.iTubeBaseTurret, 140);
  EXPECT_EQ(g_appConfig.tabletModes[1].name, QStringLiteral("short"));
  EXPECT_EQ(g_appConfig.tabletModes[1].check.uiDataUsageMask, 5u);
  // A check reused from the first entry would show 140 here.
  EXPECT_EQ(g_appConfig.tabletModes[1].check.iTubeBaseTurret, 0);
  EXPECT_TRUE(g_appConfig.tabletModes[1].check.sObjective.isEmpty());
}

TEST_F(ListSettingsUserFunction, AtMostThirtySlotsFromTheList) {
  // The 9 marks slots that the load has not touched.
  g_appConfig.userFunction.fill(9);
  // Numbers starts with a separator, and mid(2) cuts it off because no name comes before the list.
  WriteIni("[CUSTOM]\nUSER_FN_VERSION=1\nUSER_FN=" + Numbers(40).mid(2) + "\n");
  EXPECT_TRUE(LoadUserFunction(path_));
  EXPECT_EQ(g_appConfig.userFunction[0], 1);
  // Slot 29 is the last one, so the numbers 31 to 40 of the list are dropped and not written past
  // the end.
  EXPECT_EQ(g_appConfig.userFunction[29], 30);

  g_appConfig.userFunction.fill(9);
  WriteIni("[CUSTOM]\nUSER_FN_VERSION=1\nUSER_FN=11, 12, abc, 14, 15\n");
  LoadUserFunction(path_);
  EXPECT_EQ(g_appConfig.userFunction[1], 12);
  // A text that is no number becomes 0 but still uses up its slot, so 14 and 15 keep their places.
  EXPECT_EQ(g_appConfig.userFunction[2], 0);
  EXPECT_EQ(g_appConfig.userFunction[4], 15);
  // The list has five values, and the slots after them keep what they held.
  EXPECT_EQ(g_appConfig.userFunction[5], 9);

  g_appConfig.userFunction.fill(9);
  WriteIni("[CUSTOM]\nUSER_FN=1, 2, 3\n");
  // Without USER_FN_VERSION the list is refused and the slots stay as they were.
  EXPECT_FALSE(LoadUserFunction(path_));
  EXPECT_EQ(g_appConfig.userFunction[0], 9);

  for (int i = 0; i < 30; ++i) g_appConfig.userFunction[i] = 200 + i;
  // The start mode is still kExecDefault here, in which the tablet modes would not be saved; the
  // user functions are.
  SaveUserFunction(path_);
  g_appConfig.userFunction.fill(0);
  LoadUserFunction(path_);
  EXPECT_EQ(g_appConfig.userFunction[29], 229);
}

TEST_F(ListSettingsButtons, SaversWriteOnlyInTheStartModesThatKeepTheirGroup) {
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  TabletModeEntry mode;
  mode.name = QStringLiteral("BF");
  g_appConfig.tabletModes = {mode};
  // The last row repeats a mode that normally writes, this time with IniEdited set, which stops
  // both savers.
  const struct {
    int mode;
    bool edited;
    bool written;
  } table[] = {
      {kExecUnlimited, false, true},   {kExecFullSize, false, true},   {kExecQm88, false, true},
      {kExecAssistGuide, false, true}, {kExecDefault, false, false},   {kExecAssistCamera, false, false},
      {kExecGetCamXml, false, false},  {kExecUnlimited, true, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    // Without the removal, keys written for an earlier row would still be found.
    QFile::remove(path_);
    ExecType = row.mode;
    IniEdited = row.edited;
    SaveButtonSettings(path_);
    SaveCustomCheck(path_);
    // The fixture does not restore this flag, so it has to be cleared as soon as the savers are
    // done.
    IniEdited = false;
    const QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.contains(QStringLiteral("SETTING/REMOCON_BUTTON")), row.written);
    EXPECT_EQ(raw.contains(QStringLiteral("CUSTOM/CHECK")), row.written);
    // In a mode that keeps nothing the savers must not even leave an empty file behind.
    EXPECT_EQ(QFileInfo::exists(path_), row.written);
  }
}

// ---- pad button lists and layouts in the file ----

TEST_F(ListSettingsButtons, VersionOneHomeLayoutGrowsToTheCurrentLength) {
  // A version 1 entry is a name and 26 numbers, here 11 to 36, so the number at index 25 is 36.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=1\nREMOCON=Mine" + Numbers(26, 11) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  const PadLayout& layout = g_appConfig.remoconLayouts[0];
  EXPECT_EQ(layout.name, QStringLiteral("Mine"));
  EXPECT_EQ(layout.formId, kPadFormHome);
  ASSERT_EQ(layout.list.size(), 68);
  EXPECT_EQ(layout.list[0], 11);
  EXPECT_EQ(layout.list[25], 36);
  // The positions a version 1 file doesn't know are filled with 0.
  for (int i = 26; i < 68; ++i) EXPECT_EQ(layout.list[i], 0) << i;

  const QList<int> before = layout.list;
  ExecType = kExecUnlimited;  // a start mode that keeps the pads
  SaveButtonSettings(path_);
  QSettings raw(path_, QSettings::IniFormat);
  // Saving writes the current version, so the next load must not treat the lengthened entry as an
  // old one.
  EXPECT_EQ(raw.value(QStringLiteral("CUSTOM/DISPLAY_VERSION")).toInt(), 3);
  QVariantList stored;
  ASSERT_TRUE(ToValueList(raw.value(QStringLiteral("CUSTOM/REMOCON")), stored));
  // One value for the name and 68 for the buttons.
  EXPECT_EQ(stored.size(), 69);
  g_appConfig.remoconLayouts.clear();
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list, before);
}

TEST_F(ListSettingsButtons, VersionTwoXyzLayoutKeepsItsOwnButtonLast) {
  // A version 2 entry has 67 numbers after the name. Two entries in a row show that the old length
  // is also used to find where the second one starts.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=2\nXYZ=Stage" + Numbers(67, 1) + ", Second" + Numbers(67, 100) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.xyzLayouts.size(), 2);
  const QList<int>& list = g_appConfig.xyzLayouts[0].list;
  ASSERT_EQ(list.size(), 69);
  // The first 66 numbers keep their places, the two new positions 66 and 67 are 0, and the last
  // number, 67, moves to index 68.
  EXPECT_EQ(list[65], 66);
  EXPECT_EQ(list[66], 0);
  EXPECT_EQ(list[67], 0);
  EXPECT_EQ(list[68], 67);
  EXPECT_EQ(g_appConfig.xyzLayouts[1].name, QStringLiteral("Second"));
  // The second entry counts from 100, so its 67th number is 166.
  EXPECT_EQ(g_appConfig.xyzLayouts[1].list[68], 166);
}

TEST_F(ListSettingsButtons, SelectedLayoutNumbersOutsideTheStoredOnesBecomeMinusOne) {
  // Two layouts are stored for each pad, so 0 and 1 can be selected; 5 falls back to -1 while 1 is
  // kept.
  QByteArray text = "[CUSTOM]\nDISPLAY_VERSION=3\nDEFAULT_XYZ=5\nDEFAULT_REMOCON=1\n";
  text += "XYZ=a" + Numbers(69) + ", b" + Numbers(69) + "\n";
  text += "REMOCON=a" + Numbers(68) + ", b" + Numbers(68, 500) + "\n";
  text += "[SETTING]\nREMOCON_BUTTON=1, 2\nXYZ_BUTTON=4, 5, 6\n";
  WriteIni(text);
  ASSERT_TRUE(LoadButtonSettings(path_));
  EXPECT_EQ(g_appConfig.defaultXyz, -1);
  EXPECT_EQ(g_appConfig.defaultRemocon, 1);
  // A valid selection wins over the REMOCON_BUTTON list, whose two values would otherwise have
  // been the current buttons.
  EXPECT_EQ(g_appConfig.remoconButton, g_appConfig.remoconLayouts[1].list);
  // The current XYZ list of another length is brought to full length, its
  // own button last.
  ASSERT_EQ(g_appConfig.xyzButton.size(), 69);
  EXPECT_EQ(g_appConfig.xyzButton[0], 4);
  EXPECT_EQ(g_appConfig.xyzButton[1], 5);
  // Of the values 4, 5 and 6 the last is taken as the pad's own button and goes to the end; 4 and
  // 5 stay in front.
  EXPECT_EQ(g_appConfig.xyzButton[68], 6);
}

TEST_F(ListSettingsButtons, TruncatedLayoutKeepsItsNameAndTheDefault) {
  // The second layout is short: it keeps its name and the default list, and
  // its values are then taken as further layouts, each a name only.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=3\nREMOCON=first" + Numbers(68) + ", second, 7, x\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  QList<int> unfiltered;
  // The second argument false leaves accessories out of account, so the expected list does not
  // depend on the fake body.
  DefaultRemoconButtons(unfiltered, false, true);
  // The four are "first", "second" and the two leftover values "7" and "x", each read as a name.
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 4);
  EXPECT_EQ(g_appConfig.remoconLayouts[1].name, QStringLiteral("second"));
  EXPECT_EQ(g_appConfig.remoconLayouts[1].list, unfiltered);
  EXPECT_EQ(g_appConfig.remoconLayouts[2].name, QStringLiteral("7"));
  EXPECT_EQ(g_appConfig.remoconLayouts[3].name, QStringLiteral("x"));

  // Values that are not numbers read as 0.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=3\nREMOCON=n, zz" + Numbers(67) + "\n");
  ASSERT_TRUE(LoadButtonSettings(path_));
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list[0], 0);
  // The text "zz" counts as the first of the 68 values, so the 67 numbers fit behind it and 1
  // lands at index 1.
  EXPECT_EQ(g_appConfig.remoconLayouts[0].list[1], 1);
}

TEST_F(ListSettingsButtons, WithoutADisplayVersionNothingIsRead) {
  // A layout and a selection already in memory show what a refused file leaves alone and what it
  // still changes.
  g_appConfig.remoconLayouts = {PadLayout{kPadFormHome, QStringLiteral("kept"), QList<int>(68, 0)}};
  g_appConfig.defaultRemocon = 3;
  WriteIni("[CUSTOM]\nREMOCON=other" + Numbers(68) + "\nDEFAULT_REMOCON=0\n");
  EXPECT_FALSE(LoadButtonSettings(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].name, QStringLiteral("kept"));
  // The 0 in the file would be a valid selection, so -1 also shows that it was not read.
  EXPECT_EQ(g_appConfig.defaultRemocon, -1);  // out of range all the same
}

// No saved layouts and no tablet modes are stored as empty values, never as
// Qt's "@Invalid()", and read back as none; a file of an earlier version that
// holds "@Invalid()" reads as none too, and the next save replaces it.
TEST_F(ListSettingsButtons, EmptyListsAreStoredAsEmptyValuesAndOldInvalidOnesRead) {
  ExecType = kExecUnlimited;
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  g_appConfig.xyzButton = QList<int>(kXyzButtonCount, 0);
  SaveButtonSettings(path_);
  SaveCustomCheck(path_);
  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Closed here because the same QFile is opened again at the end, and an open one can't be opened
  // twice.
  file.close();
  EXPECT_FALSE(text.contains("@Invalid")) << text.constData();
  for (const char* key : {"CUSTOM/REMOCON", "CUSTOM/XYZ", "CUSTOM/CHECK"}) {
    const QSettings raw(path_, QSettings::IniFormat);
    EXPECT_TRUE(raw.contains(QLatin1String(key))) << key;
    // The key exists but reads as empty text, which sets a stored empty list apart from a missing
    // key.
    EXPECT_EQ(raw.value(QLatin1String(key)).toString(), QString()) << key;
  }
  // Read back, in this process and (a copy Qt has not cached) in another one:
  // no layouts, no tablet modes.
  const QString copy = dir_.filePath(QStringLiteral("copy.ini"));
  ASSERT_TRUE(QFile::copy(path_, copy));
  for (const QString& path : {path_, copy}) {
    // The leftovers in memory have to be cleared by the load, not just left without additions.
    g_appConfig.xyzLayouts = {PadLayout{kPadFormXyz, QStringLiteral("stage"), QList<int>(kXyzButtonCount, 0)}};
    g_appConfig.tabletModes = {TabletModeEntry{}};
    ASSERT_TRUE(LoadButtonSettings(path));
    ASSERT_TRUE(LoadCustomCheck(path));
    EXPECT_TRUE(g_appConfig.remoconLayouts.isEmpty());
    EXPECT_TRUE(g_appConfig.xyzLayouts.isEmpty());
    EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());
  }

  // An earlier version's file: the keys after the empty lists are read all the same.
  WriteIni("[CUSTOM]\nDISPLAY_VERSION=3\nREMOCON=a" + Numbers(68) + "\nXYZ=@Invalid()\nDEFAULT_REMOCON=0\n"
           "DEFAULT_XYZ=-1\nCUSTOM_VERSION=1\nCHECK=@Invalid()\n");
  g_appConfig.xyzLayouts = {PadLayout{kPadFormXyz, QStringLiteral("stage"), QList<int>(kXyzButtonCount, 0)}};
  g_appConfig.tabletModes = {TabletModeEntry{}};
  ASSERT_TRUE(LoadButtonSettings(path_));
  ASSERT_TRUE(LoadCustomCheck(path_));
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  // DEFAULT_REMOCON follows the "@Invalid()" value in the file, so its 0 shows that the reading
  // went on past it.
  EXPECT_EQ(g_appConfig.defaultRemocon, 0);
  EXPECT_TRUE(g_appConfig.xyzLayouts.isEmpty());
  EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());
  SaveButtonSettings(path_);
  SaveCustomCheck(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("@Invalid"));
}

// ---- pad layouts ----

TEST_F(PadLayoutDefaults, GridIndexes) {
  int column = 0, row = 0;
  // On the home pad the tens give the column and the units the row, so 23 is column 2, row 3. The
  // XYZ pad has them the other way round.
  SplitGridIndex(23, column, row);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 3);
  SplitGridIndexXyz(23, column, row);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(RemoconGridIndex(2, 3), 23);
  EXPECT_EQ(XyzGridIndex(2, 3), 32);
  // The XYZ pad is two columns wide: after 11 and 12 the next place starts row 2.
  EXPECT_EQ(NextFreeXyzGridIndex({11, 12}), 21);
  // The home pad fills downwards: with five rows, 11 to 15 fill column 1 and 21 starts the next.
  EXPECT_EQ(NextFreeRemoconGridIndex({11, 12, 13, 14, 15}), 21);
  EXPECT_EQ(NextFreeRemoconGridIndex({}), 11);
  g_design.remocon_button_row = 0;  // no usable rows: still one per column
  EXPECT_EQ(NextFreeRemoconGridIndex({11}), 21);
}

TEST_F(PadLayoutDefaults, HomeDefaultByRowsAndAvailability) {
  QList<int> list;
  // The result is the next free place. The 68 buttons fill thirteen columns of five and three rows
  // of the fourteenth, which leaves column 14, row 4.
  EXPECT_EQ(DefaultRemoconButtons(list, false, true), RemoconGridIndex(14, 4));
  ASSERT_EQ(list.size(), 68);
  // Item codes start at 5, so a code's place in the list is the code minus 5.
  EXPECT_EQ(list[5 - 5], 11);
  EXPECT_EQ(list[7 - 5], 12);
  // Places are not given in the order of the codes: 7 comes right after 5, while 6 opens the
  // second column.
  EXPECT_EQ(list[6 - 5], 21);
  EXPECT_EQ(DefaultRemoconButtons(list, false, false), 0);  // full length, not forced

  g_design.remocon_button_row = 4;
  link_.mask = ACC_NOSEPIECE | ACC_CONDENSER;
  link_.page1Byte23 = 1;
  // Two accessories give two buttons, at 11 and 12, so 13 is the next free place.
  EXPECT_EQ(DefaultRemoconButtons(list, true, true), 13);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[1], 12);
  int placed = 0;
  // Counts the used places, because a 0 marks an item that is not on the pad.
  for (int v : list) placed += v != 0;
  EXPECT_EQ(placed, 2);

  // Function buttons need the start mode, a Ka7-E on V1.20 and an assignment.
  link_.page1Byte23 = 3;
  ExecType = kExecUnlimited;
  // Program functions 0 and 1 stand behind codes 33 and 34. Only the second is assigned, so only
  // code 34 may get a place.
  link_.functions[0] = 0;
  link_.functions[1] = 120;
  // The last user function slot, 29, stands behind code 70.
  g_appConfig.userFunction[29] = 91;
  DefaultRemoconButtons(list, true, true);
  EXPECT_NE(list[30 - 5], 0);
  EXPECT_EQ(list[33 - 5], 0);
  EXPECT_NE(list[34 - 5], 0);
  EXPECT_NE(list[70 - 5], 0);
  // As text "V1.10" sorts before "V1.20", so the function buttons go again although their
  // assignments remain.
  link_.firmware = QStringLiteral("V1.10");
  DefaultRemoconButtons(list, true, true);
  EXPECT_EQ(list[34 - 5], 0);
  EXPECT_EQ(list[70 - 5], 0);
}

TEST_F(PadLayoutDefaults, XyzDefaultAndItsStageButton) {
  QList<int> list;
  DefaultXyzButtons(list, false, true);
  ASSERT_EQ(list.size(), 69);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[1], 12);
  EXPECT_EQ(list[2], 21);
  // The stage button has its own slot at the very end of the list, index 68.
  EXPECT_NE(list[68], 0);

  link_.mask = ACC_NOSEPIECE;
  // The nosepiece alone takes 11, so 12 is the next free place and the stage slot stays 0.
  EXPECT_EQ(DefaultXyzButtons(list, true, true), 12);
  EXPECT_EQ(list[0], 11);
  EXPECT_EQ(list[68], 0);
  link_.mask = ACC_NOSEPIECE | ACC_XYSTAGE;
  // With the stage present its button takes 12, the place right behind the nosepiece, and the next
  // free place moves on to 21.
  EXPECT_EQ(DefaultXyzButtons(list, true, true), 21);
  EXPECT_EQ(list[68], 12);
}

TEST_F(PadLayoutDefaults, StoredOrDefaultListsByBodyModel) {
  // With all accessory bits set, a gap in the list can't come from a missing accessory.
  link_.mask = ~0ull;
  link_.page1Byte23 = 3;
  QList<int> unfiltered;
  DefaultRemoconButtons(unfiltered, false, true);

  link_.model = 2;
  // The -1 selects no stored layout, and for this model the default comes back unfiltered.
  EXPECT_EQ(GetRemoconButtonList(-1), unfiltered);

  link_.model = 1;
  const QList<int> a = GetRemoconButtonList(-1);
  QList<int> filtered;
  DefaultRemoconButtons(filtered, true, true);
  for (int code = 5; code <= 72; ++code) {
    // Removed items turn to 0 and the others keep the place they had, so the pad shows gaps and
    // does not close up.
    const bool removed = code == 11 || code == 12 || code == 14 || code == 16 || code == 19 || code == 20 ||
                         (code >= 33 && code <= 70);
    EXPECT_EQ(a[code - 5], removed ? 0 : filtered[code - 5]) << code;
  }
  // A list of nothing but zeros must not get through unnoticed.
  EXPECT_NE(a[5 - 5], 0);

  // A short stored layout is brought to full length before the adjustment.
  g_appConfig.xyzLayouts = {PadLayout{kPadFormXyz, QStringLiteral("s"), {31, 32, 33}}};
  const QList<int> xyz = GetXyzButtonList(0);
  ASSERT_EQ(xyz.size(), 69);
  EXPECT_EQ(xyz[0], 31);
  EXPECT_EQ(xyz[68], 0);
  // Only layout 0 is stored, so number 1 is out of range and still has to give a list of full
  // length.
  EXPECT_EQ(GetXyzButtonList(1).size(), 69);

  PadLayout reset{kPadFormXyz, QStringLiteral("name"), {}};
  ResetPadLayout(reset);
  EXPECT_TRUE(reset.name.isEmpty());
  // Resetting clears the name but leaves a full-length list, so later code can index it without a
  // check.
  EXPECT_EQ(reset.list.size(), 69);
}

TEST_F(PadLayoutDefaults, ElementsPadPerObservationMethod) {
  link_.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_SHUTTER_EPI | ACC_EPI_LED | ACC_ZSTAGE;
  QList<int> list;
  // Epi-fluorescence: LEDs and epi shutter first, then nosepiece and turret.
  DefaultElementsButtons(list, 2);
  // Places are handed out one after another, so the numbers 11 to 15 show the order of the buttons
  // on the pad.
  EXPECT_EQ(list[20 - 5], 11);
  EXPECT_EQ(list[21 - 5], 12);
  EXPECT_EQ(list[22 - 5], 13);
  EXPECT_EQ(list[5 - 5], 14);
  EXPECT_EQ(list[6 - 5], 0);   // no condenser for this method
  EXPECT_EQ(list[7 - 5], 15);
  EXPECT_EQ(list[19 - 5], 0);  // no accessory bit of its own
  DefaultElementsButtons(list, 1);
  // Without the epi buttons of method 2 the nosepiece moves up to the first place.
  EXPECT_EQ(list[5 - 5], 11);
  EXPECT_EQ(list[6 - 5], 0);
  EXPECT_EQ(list[21 - 5], 0);
}

TEST_F(PadLayoutDefaults, ItemCodesOfADataMask) {
  EXPECT_TRUE(ItemCodesForDataMask(0).isEmpty());
  EXPECT_EQ(ItemCodesForDataMask(1ull << 3), QList<int>{5});
  // The codes are compared in order, with 24 after 72, so they are not sorted by value. The five
  // bits set here give four codes.
  EXPECT_EQ(ItemCodesForDataMask((1ull << 13) | (1ull << 3) | (1ull << 42) | (1ull << 36) | (1ull << 0)),
            (QList<int>{5, 28, 72, 24}));

  TabletModeEntry entry;
  entry.name = QStringLiteral("x");
  // A value other than the cleared one, so that the check below can tell whether the entry was
  // reset.
  entry.check.iZoom = 2;
  ClearModeEntry(entry);
  EXPECT_TRUE(entry.name.isEmpty());
  EXPECT_EQ(entry.check.iZoom, 0);
}

TEST_F(ListSettingsButtons, CustomSetNamesRoundTripThroughTheEscapingWriter) {
  // Names typed on the customisation pages may hold any printable character;
  // none of them may change the file's structure or the other sets.
  const QStringList names = {"a;b",        "x=y",       "\"quoted\"", "[SECTION]", "back\\slash", "#hash",
                             " lead trail ", "%percent", "a,b",        "Zelle 日本", "line\nbreak"};
  g_appConfig.remoconLayouts.clear();
  QList<int> layout;
  DefaultRemoconButtons(layout, false, true);
  // All sets share one layout, so a difference after loading can only come from the names.
  for (const QString& name : names) g_appConfig.remoconLayouts.append(PadLayout{kPadFormHome, name, layout});
  ExecType = kExecUnlimited;
  SaveButtonSettings(path_);
  g_appConfig.remoconLayouts.clear();
  ASSERT_TRUE(LoadButtonSettings(path_));
  // A separator that escaped from a name would split it and change the number of layouts, so the
  // count is checked before the names are indexed.
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    EXPECT_EQ(g_appConfig.remoconLayouts[i].name, names[i]) << i;
    // The buttons are compared as well, since a damaged name could shift the numbers that follow
    // it.
    EXPECT_EQ(g_appConfig.remoconLayouts[i].list, layout) << i;
  }
  const QSettings raw(path_, QSettings::IniFormat);
  // A name such as "[SECTION]" or one with a line break could open a group of its own if it were
  // written raw, so only the two groups the saver uses may appear.
  EXPECT_EQ(raw.childGroups(), QStringList({"CUSTOM", "SETTING"}));
}
