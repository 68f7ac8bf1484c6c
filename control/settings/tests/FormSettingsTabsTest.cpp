// The General, Connection, Optical Device, OPT Optical Device and Movement
// tabs, driven through their items and the shared list and text entry.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QRegularExpressionValidator>

#include <functional>

#include "AccessoryMask.h"
#include "DesignCustom.h"
#include "DialogMosaInit.h"
#include "MaskBit.h"
#include "ModuleSampleBody.h"
#include "WaitFor.h"
#include "NeedsTools.h"
#include "SettingsFixture.h"
#include "SettingsRules.h"

using namespace settingstest;
using namespace settings;

namespace {

using ka7::Bit;

// Keeps the labels in list order, so one comparison against a QStringList checks which entries are
// offered, how many there are and how they are sorted. The values behind the labels are dropped
// here; the test below compares them separately.
QStringList Texts(const QList<Choice>& choices) {
  QStringList out;
  for (const Choice& c : choices) out << c.text;
  return out;
}

// The start mode and the three switches decide together: a switch adds its entry only where the
// mode allows it. With ethernet on, kExecDefault lists USB and Ethernet, while kExecAssistCamera
// lists USB alone. kExecQm88 offers no USB, so with every switch off its list is empty, and a
// caller must cope with that.
TEST(SettingsRules, LinkTypesByStartMode) {
  const QString usb = "USB (Ka7-E,Ka7-E/B,Ka7-A)", net = "Ethernet (Ka7-E,Ka7-E/B,Ka7-A)";
  struct Case {
    int exec;
    bool ethernet, ka7u, simulator;
    QStringList texts;
  };
  const Case cases[] = {
      {kExecDefault, true, false, false, {usb, net}},
      {kExecUnlimited, false, true, false, {usb, "Ka7-U"}},
      {kExecQm88, true, false, true, {net, "Ka7-E Simulator", "Ka7-A Simulator"}},
      {kExecQm88, false, false, false, {}},
      {kExecAssistCamera, true, false, false, {usb}},
      {kExecGetCamXml, true, true, false, {usb, "Ka7-U"}},
      {kExecAssistGuide, true, false, true, {usb, "Ka7-E Simulator", "Ka7-A Simulator"}},
      {kExecFullSize, true, false, false, {usb, net}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Texts(LinkTypeChoices(c.exec, c.ethernet, c.ka7u, c.simulator)), c.texts) << c.exec;
  // With every switch on, the choice values are compared in list order. They are the numbers the
  // form stores in g_appConfig.port when a type is chosen: 99999 for USB, 50000 for Ethernet, 0
  // for Ka7-U, then -1 and -2 for the two simulators. Other tests here pass the same numbers to
  // Choose(4026, ...), so a changed value breaks them too.
  const QList<Choice> all = LinkTypeChoices(kExecUnlimited, true, true, true);
  QList<int> values;
  for (const Choice& c : all) values << c.value.toInt();
  EXPECT_EQ(values, (QList<int>{99999, 50000, 0, -1, -2}));
}

// The edit items' patterns against python3's re.
TEST(SettingsRules, ValidatorsAgreeWithPythonRe) {
  struct Case {
    QString pattern;
    QStringList inputs;
  };
  // The inputs sit on both sides of each limit: 16 and 17 characters for NamePattern(16), 8 and 9
  // for NamePattern(8) and the password, "1.45" and "1.451" for the NA. Quotes, a backslash, a tab
  // and accented letters are in the list because they are the ones that an escaping mistake or a
  // wrong character class would show up on.
  const Case cases[] = {
      {NamePattern(16), {"Ka7 Lab-2", "", "0123456789abcdef", "0123456789abcdefg", "a,b", "name\\x", "[x]{y}<z>", "=!#$%&'^~|@()",
                         "tab\there", "\u00e9t\u00e9"}},
      {NamePattern(8), {"12345678", "123456789", "P-Apo"}},
      {AddressPattern(), {"192.168.0.10", "fe80::1", "10.0.0.x", "", "0123456789012345678901234567890123456789"}},
      {WavelengthPattern(), {"0", "5", "05", "525", "999", "1000", "00", "", "52a"}},
      {NaPattern(), {"0.95", "1.4", "1.45", "1.451", "1.450", "12.5", "123", ".5", "1."}},
      {PasswordPattern(), {"Lab-7", "a b", "a,b", "12345678", "123456789"}},
  };
  // The script and the list of our own answers grow side by side in the loop below, one entry each
  // per input. The comparison at the end pairs them by position alone, so neither may get an entry
  // without the other.
  QStringList script{"import re, sys", "ok = []"};
  QList<bool> ours;
  for (const Case& c : cases) {
    // QRegularExpressionValidator anchors the pattern at both ends, which makes re.fullmatch its
    // counterpart in Python; re.match would accept a valid beginning with anything after it.
    // Intermediate, the validator's answer for text that could still become valid, counts as a
    // refusal here, since such text is no full match yet.
    const QRegularExpressionValidator v{QRegularExpression(c.pattern)};
    // The input is taken by value because validate() wants a QString it may modify; a const
    // reference would not compile.
    for (QString input : c.inputs) {
      int pos = 0;
      ours << (v.validate(input, pos) == QValidator::Acceptable);
      QString literal = input;
      // Backslashes are doubled before the quotes are escaped. The other way round, the backslash
      // just put before a quote would be doubled as well, and the quote would then end the Python
      // literal early. For example name\x becomes name\\x; left as it was, Python would reject the
      // whole script for an incomplete \x escape.
      literal.replace("\\", "\\\\").replace("'", "\\'").replace("\t", "\\t");
      QString pattern = c.pattern;
      pattern.replace("\\", "\\\\").replace("'", "\\'");
      // Both texts go into one arg() call, which fills %1 and %2 in a single pass. With two
      // chained calls, a percent sign followed by a digit inside the pattern could be taken for a
      // placeholder by the second one.
      script << QStringLiteral("ok.append(re.fullmatch('%1', '%2') is not None)").arg(pattern, literal);
    }
  }
  // Prints one digit per check with nothing in between, so the output has as many characters as
  // there were inputs and character i answers input i.
  script << "print(''.join('1' if x else '0' for x in ok))";
  // The one refusal that matters whatever python says: "05" is no wavelength.
  int pos = 0;
  // A named string again, as validate() takes a modifiable reference. This check stands before the
  // search for python3, so it also runs on a machine that has no interpreter.
  QString five = "05";
  EXPECT_NE(QRegularExpressionValidator(QRegularExpression(WavelengthPattern())).validate(five, pos),
            QValidator::Acceptable);
  const QString program = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (program.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no python3 to match the patterns with its re");
  QProcess python;
  python.start(program, {QStringLiteral("-c"), script.join('\n')});
  // The exit status and output are read only after the process has ended. A crash is ruled out
  // before the exit code is looked at, because the code means something only after a normal exit.
  // On a nonzero code Python's own error text is shown, which is where a badly escaped literal
  // would be reported.
  ASSERT_TRUE(python.waitForFinished(60000)) << "python3 did not end within 60 s";
  ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QString answers = QString::fromLatin1(python.readAllStandardOutput()).trimmed();
  // The sizes must agree before the loop, since at(i) on a shorter answer would read past its end.
  // This ASSERT leaves the test, where an EXPECT would go on into the loop.
  ASSERT_EQ(answers.size(), ours.size());
  for (int i = 0; i < ours.size(); ++i) EXPECT_EQ(ours.at(i), answers.at(i) == '1') << "case " << i;
}

// ---------------------------------------------------------------- Connection

TEST_F(SettingsTest, ShutterRolesNeverClash) {
  // The body reports the role of shutter 1 in entry 19 of its first page and that of shutter 2 in
  // entry 20; 1 reads as EPI and 2 as DIA. The test starts with different roles, so the first
  // choice below is the one that creates a clash.
  link.pages[0][19] = 1;
  link.pages[0][20] = 2;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4007")));
  // EPI for shutter 2 while shutter 1 is EPI: shutter 1 becomes DIA.
  ASSERT_TRUE(Choose(4082, 1));
  EXPECT_EQ(form->editDedicated.iShutterTurret2, 1);
  EXPECT_EQ(form->editDedicated.iShutterTurret1, 2);
  EXPECT_EQ(Popup(4081)->text(), "DIA");
  // One tap changed two fields, so both bits must be set. With only the bit of the tapped shutter,
  // the swapped role of the other would be in the edit copy but not marked for sending.
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, Bit(20) | Bit(21));
  // DIA for shutter 1 while shutter 2 is... EPI: no clash. DIA for shutter 2: shutter 1 becomes EPI.
  ASSERT_TRUE(Choose(4082, 2));
  EXPECT_EQ(form->editDedicated.iShutterTurret1, 1);
  EXPECT_EQ(Popup(4081)->text(), "EPI");
  // A shutter the body does not report takes no taps.
  link.pages[0][20] = 0;
  // The rows follow the link's page only when the form is refreshed. Entry 20 is now 0, which
  // disables the row of shutter 2; entry 19 still holds 1, so shutter 1 keeps its row.
  form->RefreshFromMicroscope();
  EXPECT_FALSE(Popup(4082)->isEnabled());
  EXPECT_TRUE(Popup(4081)->isEnabled());
}

TEST_F(SettingsTest, BarrierWheelsAndTurretPlacesStayApart) {
  link.mask = ACC_BARRIER1 | ACC_BARRIER2 | ACC_TURRET1 | ACC_TURRET2;
  g_sMetaData.iControlMode[kCtlTurretPlacement] = 1;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4007")));
  // Both wheels are given the same side one after the other. The second choice wins and puts the
  // first wheel back to 0, shown as "-----", so two wheels never end up on one side. Refusing the
  // second choice instead would leave the user to find out which row blocks it.
  ASSERT_TRUE(Choose(4090, 1));
  ASSERT_TRUE(Choose(4091, 1));
  EXPECT_EQ(form->editDedicated.iBarrier2Type, 1) << "the wheel edited last keeps Left";
  EXPECT_EQ(form->editDedicated.iBarrier1Type, 0);
  EXPECT_EQ(Popup(4090)->text(), "-----");
  EXPECT_TRUE(form->editDedicated.uiDedicatedUsageMask & Bit(43));
  // FL1 Lower shows FL2 Upper at once.
  EXPECT_EQ(Popup(4087)->text(), "Upper");
  // Both turret rows are views of one number: placement 1 means FL1 is upper, 2 means FL2 is
  // upper. Taking "Upper" away from FL1 therefore moves the value from 1 to 2, and the FL2 row
  // turns to "Upper" without being touched. As there is one number, the two rows cannot contradict
  // each other.
  ASSERT_TRUE(Choose(4087, 0));
  EXPECT_EQ(form->editMeta.iControlMode[kCtlTurretPlacement], 2);
  EXPECT_EQ(Popup(4088)->text(), "Upper");
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u) << "the send step sets bit 52";
  // With one turret only the group takes no taps.
  link.mask = ACC_TURRET1;
  // With a single turret there is nothing to be above or below. The same condition stands in
  // DeriveSendBits, which marks the placement only if both turrets are in the mask, so the row and
  // the send step agree.
  form->RefreshFromMicroscope();
  EXPECT_FALSE(Popup(4087)->isEnabled());
}

TEST_F(SettingsTest, AWavelengthIsShownWithItsUnitAndSetsBit14) {
  link.mask = ACC_EPI_LED;
  // Only channel 1 has a wavelength at the start. That lets the test tell a filled channel from an
  // unset one, and shows later that an entry for channel 3 leaves channel 1 alone.
  g_sMetaData.iLedWavelength[0] = 385;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4007")));
  auto* channels = dynamic_cast<DesignCustom*>(form->Design().find(QStringLiteral("subItem4098")));
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(channels->segmentTexts, (QStringList{"1", "2", "3", "4"}));
  EXPECT_EQ(form->GetItemText(4099), "385nm");
  // The channel item counts from 1 while iLedWavelength counts from 0, so channel 3 is element 2.
  // Setting the item's value is followed by an explicit refresh of the wavelength row, which shows
  // the channel chosen at that moment. A stored 0 is shown as empty text, not as "0nm".
  form->SetCustomItemValue(4098, 3);
  form->RefreshLedWavelength();
  EXPECT_EQ(form->GetItemText(4099), QString()) << "an unset wavelength shows nothing";
  ASSERT_TRUE(Enter(4099, QStringLiteral("525")));
  EXPECT_EQ(form->GetItemText(4099), "525nm");
  // The unit belongs to the display: "525" is stored as the number 525 and shown as "525nm". Bit
  // 14 is the mark for a changed wavelength, whichever channel it was, so the mask does not tell
  // which one changed.
  EXPECT_EQ(form->editMeta.iLedWavelength[2], 525);
  EXPECT_EQ(form->editMeta.iLedWavelength[0], 385);
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, Bit(14));
  // The entry refuses what its description forbids, as it was typed: no
  // key is dropped to make another wavelength of it.
  Click(4099);
  // The entry opened with "525nm" in it, unit included, so a typed 0 lands behind the unit and
  // gives "525nm0". If the field filtered keys instead, the user could end up with a number that
  // was never typed as such.
  QTest::keyClicks(window.entry->lineEditor, QStringLiteral("0"));
  EXPECT_EQ(window.entry->lineEditor->text(), QStringLiteral("525nm0"));
  window.entry->lineEditor->clear();
  QTest::keyClicks(window.entry->lineEditor, QStringLiteral("05"));
  EXPECT_EQ(window.entry->lineEditor->text(), QStringLiteral("05"));
  // OK is where the text is checked. "05" fails the wavelength pattern because of its leading
  // zero, so the entry stays open and neither the edit copy nor the row changes. Since it is still
  // open, the form has to close it at the end of the test.
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_TRUE(window.entry->isVisible()) << "05 was taken";
  EXPECT_EQ(form->editMeta.iLedWavelength[2], 525);
  EXPECT_EQ(form->GetItemText(4099), "525nm");
  form->CloseSubDialogs();
}

TEST_F(SettingsTest, TheTirfModuleRowKeepsTheModuleChosenInItsDialog) {
  modesample::MosaBody(false);
  link.mask = ACC_MOSA_MAIN_BRANCH1 | ACC_MOSA_MAIN_BRANCH2;
  // Element 1 starts at module 1 and is the one the dialog must write, which the settingIndex
  // check below confirms. A start value that differs from the one chosen later is needed, or the
  // stored value would prove nothing.
  g_appConfig.checkModeEpiLightpath[1] = 1;
  window.modules = std::make_unique<DialogCheckFlSetting>();
  // With this attribute Qt treats the dialog as shown without putting it on the screen, so
  // isVisible() works as the form expects and no window pops up during a run.
  window.modules->setAttribute(Qt::WA_DontShowOnScreen);
  window.modules->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});  // as the main window makes it
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4007")));
  auto* row = Popup(kCodeTirfModule);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->isEnabled());
  const QString before = row->text();
  EXPECT_NE(before, QStringLiteral("-----"));
  Click(kCodeTirfModule);
  DialogCheckFlSetting& dialog = *window.modules;
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.settingIndex, 1);
  EXPECT_EQ(form->CurrentSubDialog(), kCodeTirfModule);
  ASSERT_TRUE(TapPopup(dialog, QStringLiteral("MosaButton5")));
  // The button's label is read while the dialog is open and before OK, to be compared with the row
  // afterwards. MosaButton5 is stored as 4, so the button number and the stored module number are
  // one apart; comparing labels avoids relying on that offset.
  const QString chosen = dialog.design.find(QStringLiteral("MosaButton5"))->GetText();
  ASSERT_TRUE(TapPopup(dialog, QStringLiteral("Button1")));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(form->CurrentSubDialog(), 0);
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[1], 4);
  EXPECT_TRUE(form->settingsChangedFlag) << "a program setting, saved by the send step";
  EXPECT_EQ(row->text(), chosen);
  // Guards the comparison above it: if the chosen module had the same label as the old one, the
  // row could match without having been updated.
  EXPECT_NE(row->text(), before);
  // Cancel keeps the stored module.
  Click(kCodeTirfModule);
  // Another module is picked and then Button0 pressed. The pick must live in the dialog alone
  // until OK; written through on the tap, the stored 4 would be lost here although the user
  // cancelled.
  ASSERT_TRUE(TapPopup(dialog, QStringLiteral("MosaButton2")));
  ASSERT_TRUE(TapPopup(dialog, QStringLiteral("Button0")));
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[1], 4);
  EXPECT_EQ(row->text(), chosen);
}

TEST_F(SettingsTest, ACameraPortSetToItsOwnSideSetsNoBit) {
  // The side is stored in lower case on purpose, while the row shows "Left". Choosing Left again
  // must be recognised as the same side in spite of the spelling; a plain text comparison would
  // mark bit 13 and send a change the user did not make.
  g_sMetaData.sPositionName[kNameDSC][1] = {QStringLiteral("left"), QStringLiteral("left")};
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4007")));
  EXPECT_EQ(Popup(4084)->text(), "Left");
  ASSERT_TRUE(Choose(4084, 1));
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u);
  ASSERT_TRUE(Choose(4084, 0));
  EXPECT_EQ(form->editMeta.sPositionName[kNameDSC][1].sName, QString());
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, Bit(13));
}

// ---------------------------------------------------------------- General

TEST_F(SettingsTest, TheAddressIsTheBodysOverUsbAndTheLinksOverTheNetwork) {
  g_appConfig.address = QStringLiteral("192.168.0.10");
  Make();
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4039"))->GetText(), "Fixed IP(Mic.)");
  ASSERT_TRUE(Enter(4039, QStringLiteral("10.1.2.3")));
  EXPECT_EQ(form->editDedicated.sBodyInfo.sIPv4Address, "10.1.2.3");
  // Bit 1 of uiInfoMask stands for the address, as 2 does for the subnet mask. The program's own
  // address and the reconnect flag stay as they were, because a USB link does not depend on the
  // body's network address.
  EXPECT_EQ(form->editDedicated.sBodyInfo.uiInfoMask, 1u);
  EXPECT_EQ(g_appConfig.address, "192.168.0.10");
  EXPECT_FALSE(form->reconnectFlag);

  // The port is set before the form is made again, so that the label and the target of the row are
  // chosen for the network link. The new form also starts with clean flags, which the checks below
  // rely on.
  g_appConfig.port = 50000;
  Make();
  EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4039"))->GetText(), "IP(Mic.)");
  EXPECT_EQ(form->GetItemText(4039), "192.168.0.10");
  ASSERT_TRUE(Enter(4039, QStringLiteral("10.1.2.3")));
  EXPECT_EQ(g_appConfig.address, "10.1.2.3");
  EXPECT_EQ(form->editDedicated.sBodyInfo.uiInfoMask, 0u);
  // The connection has to be made anew with the new address, hence the reconnect flag; the address
  // is a program setting too, hence the second flag, which has it saved by the send step. Nothing
  // goes into the body's record.
  EXPECT_TRUE(form->reconnectFlag);
  EXPECT_TRUE(form->settingsChangedFlag);
}

// Off the USB link the search rows stand between the address and the subnet
// mask, on the bodies that can be searched for; elsewhere they take no room.
TEST_F(SettingsTest, TheNetworkRowsLeaveNoGapWhereTheSearchRowsAreHidden) {
  struct Case {
    int model;
    int port;
    bool searchShown;
    int rowsBetween;  // rows from the address row to the subnet mask row
  };
  // The two conditions are broken one at a time: the second case has a body that cannot be
  // searched for, the third is on USB. Shown, the search takes two rows, so the mask stands three
  // steps below the address; hidden, it must stand directly below it, one step away.
  const Case cases[] = {{0, 50000, true, 3}, {2, 50000, false, 1}, {0, 99999, false, 1}};
  for (const Case& c : cases) {
    // Packs both values into one number for the failure text: model 2 on port 50000 reads 250000,
    // so a failing case can be told from the others.
    SCOPED_TRACE(c.model * 100000 + c.port);
    g_iBodyModel = c.model;
    g_appConfig.port = c.port;
    Make();
    QWidget* search = form->findChild<QWidget*>(QStringLiteral("subItem4041"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->isVisible(), c.searchShown);
    const int address = form->findChild<QWidget*>(QStringLiteral("subItem4039"))->y();
    const int mask = form->findChild<QWidget*>(QStringLiteral("subItem4042"))->y();
    // Measured in row steps rather than pixels, so the check survives a change of the row height.
    // A hidden row that still kept its place would give 3 where 1 is expected.
    EXPECT_EQ(mask - address, c.rowsBetween * form->rows.rowStep);
  }
}

TEST_F(SettingsTest, AMicroscopeChosenFromTheSearchGivesItsAddressAndOnlyAValidName) {
  g_appConfig.port = 50000;
  g_appConfig.address = QStringLiteral("192.168.0.10");
  g_appConfig.testExpandNetworkSearch = true;
  g_sDedicated.sSystemName = QStringLiteral("Here");
  // Two search results that differ in the one thing under test: the first has a comma in its name,
  // which the name rules refuse, the second a name that passes. Both are marked as having had
  // their name read, so the comma alone makes the difference.
  NetworkDeviceInfo bad(QStringLiteral("10.0.0.7"), QStringLiteral("00:4D:E2:61:80:01"), QString());
  bad.strModel = QStringLiteral("Lab,1");
  bad.bNameRead = 1;
  NetworkDeviceInfo good(QStringLiteral("10.0.0.8"), QStringLiteral("00:4D:E2:61:80:02"), QString());
  good.strModel = QStringLiteral("Scope B");
  good.bNameRead = 1;
  window.found = {bad, good};
  Make();
  // Opens the search list, answers No to searching again so that the present result is offered,
  // ticks the row and presses OK. A row that is already ticked is not tapped. Each step that fails
  // returns false, so the ASSERT at the call stops the test before it checks stale values.
  auto pick = [&](int row) {
    window.answers = {kMsgNo};
    if (!Tap(QStringLiteral("subItem4041"))) return false;
    if (!window.list->isVisible()) return false;
    if (!window.list->checked.value(row) && !TapPopup(*window.list, QStringLiteral("ListItem%1").arg(row)))
      return false;
    return TapPopup(*window.list, QStringLiteral("Button1"));
  };
  ASSERT_TRUE(pick(0));
  EXPECT_EQ(window.messages.first(), "Search result exists.|Search again?");
  EXPECT_TRUE(window.searchRequests.contains(0)) << "closing the list stops a search";
  EXPECT_EQ(form->GetItemText(4039), "10.0.0.7");
  EXPECT_EQ(g_appConfig.address, "10.0.0.7");
  EXPECT_TRUE(form->reconnectFlag);
  EXPECT_EQ(form->GetItemText(4027), "Here") << "a name with a comma is no name";
  ASSERT_TRUE(pick(1));
  EXPECT_EQ(form->GetItemText(4039), "10.0.0.8");
  EXPECT_EQ(form->GetItemText(4027), "Scope B");
  // The name row now shows the chosen microscope's name, but bit 56, the mark of a name edit, must
  // stay clear. The body still connected is a different one; with the bit set, the next Send would
  // rename it.
  EXPECT_FALSE(form->editDedicated.uiDedicatedUsageMask & Bit(56)) << "that microscope's name is not sent to this one";
  // Yes searches again.
  window.answers = {kMsgYes};
  ASSERT_TRUE(Tap(QStringLiteral("subItem4041")));
  // A request of 5 starts a search, where the 0 seen earlier stops one. The list is already open
  // with the title "Searching..." while results are awaited, so it is closed at the end.
  EXPECT_TRUE(window.searchRequests.contains(5));
  EXPECT_EQ(window.list->titleText, "Searching...");
  form->CloseSubDialogs();
}

TEST_F(SettingsTest, LeavingTheManualBodyReenablesTheLanGroupAtOnce) {
  // Port 0 is the Ka7-U link and body model 2 goes with it here; the address row is disabled for
  // it. Both support switches are on, so that the type list offers the present type as well as the
  // simulator it is changed to.
  g_appConfig.port = 0;
  g_appConfig.supportKa7U = true;
  g_appConfig.supportSimulator = true;
  g_iBodyModel = 2;
  Make();
  EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("subItem4039"))->isEnabled());
  ASSERT_TRUE(Choose(4026, -1));
  // The row must be enabled right after the choice, without a refresh in between. If it waited for
  // the next one, a user leaving the Ka7-U could not enter an address until something else rebuilt
  // the form.
  EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("subItem4039"))->isEnabled());
  EXPECT_EQ(g_appConfig.port, -1);
  EXPECT_TRUE(form->reconnectFlag);
}

TEST_F(SettingsTest, TheNameEditIsTheDedicatedSystemName) {
  g_sDedicated.sSystemName = QStringLiteral("Scope A");
  Make();
  EXPECT_EQ(form->GetItemText(4027), "Scope A");
  // Entering the name that is already there must set no bit, so the edit is compared with the
  // present value and not marked just because OK was pressed. Only the different name sets bit 56,
  // and the live record keeps the old one until Send.
  ASSERT_TRUE(Enter(4027, QStringLiteral("Scope A")));
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u);
  ASSERT_TRUE(Enter(4027, QStringLiteral("Room 12")));
  EXPECT_EQ(form->editDedicated.sSystemName, "Room 12");
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, Bit(56));
  EXPECT_EQ(g_sDedicated.sSystemName, "Scope A");
}

// A change taken back before Send leaves nothing to send: the name the field
// shows is the one kept, and the link goes on as it was.
TEST_F(SettingsTest, AChangeTakenBackLeavesNothingToSend) {
  g_appConfig.supportSimulator = true;
  struct Case {
    const char* what;
    std::function<bool()> change, back;
  };
  const Case cases[] = {
      {"Name", [this] { return Enter(4027, QStringLiteral("Second2")); },
       [this] { return Enter(4027, QStringLiteral("First1")); }},
      {"Type", [this] { return Choose(4026, -1); }, [this] { return Choose(4026, 99999); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts from the same name, port and empty logs. The type case writes
    // g_appConfig.port directly, so leftovers of one case would otherwise decide where the next
    // one starts.
    g_sDedicated.sSystemName = QStringLiteral("First1");
    g_appConfig.port = 99999;
    window.sent.clear();
    window.messages.clear();
    window.disconnects = 0;
    Make();
    ASSERT_TRUE(c.change());
    ASSERT_TRUE(c.back());
    EXPECT_EQ(form->GetItemText(4027), "First1");
    EXPECT_EQ(form->editDedicated.sSystemName, "First1");
    EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, 0u);
    EXPECT_FALSE(form->reconnectFlag);
    // The check through the Send button matters beyond the cleared flags: a leftover mark would
    // show as a question or a sent record, and a leftover reconnect flag as a disconnect of a link
    // that was never changed.
    ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
    EXPECT_TRUE(window.sent.isEmpty());
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('|').toStdString();
    EXPECT_EQ(window.disconnects, 0);
    EXPECT_EQ(g_sDedicated.sSystemName, "First1");
  }
  // Changed, then changed again to a third value: the last one goes.
  g_appConfig.port = 99999;
  Make();
  // The flag has to be judged against the port in use at the start, not against the last choice.
  // Going 99999, -1, -2 and back to 99999, each step differs from the one before; compared that
  // way, the last step would still ask for a reconnect to the link already in place.
  ASSERT_TRUE(Choose(4026, -1));
  ASSERT_TRUE(Choose(4026, -2));
  EXPECT_TRUE(form->reconnectFlag);
  ASSERT_TRUE(Choose(4026, 99999));
  EXPECT_FALSE(form->reconnectFlag);
}

// An entry says what it takes, as its validator refuses a key without a word:
// a name its length and characters, a whole number its range; an address has
// its own form and says nothing.
TEST_F(SettingsTest, AnEntryThatCutsItsTextSaysItsLength) {
  struct Case {
    int code;
    int tab;
    QStringList notes;
  };
  link.mask = ACC_NOSEPIECE | ACC_LIGHTPATH;
  const QString letters = QStringLiteral("Letters A-Z and a-z without accents, digits and blanks,");
  const QString signs = QStringLiteral("and these signs: ! # $ % & ' ( ) * + - . / < = > @ [ ] ^ _ { | } ~");
  const Case cases[] = {
      {4027, 4005, {QStringLiteral("Up to 16 characters."), letters, signs}},
      {4227, 4009, {QStringLiteral("Up to 8 characters."), letters, signs}},
      {4221, 4008, {QStringLiteral("Up to 10 characters."), letters, signs}},
      {4042, 4005,
       {QStringLiteral("Four whole numbers from 0 to 255, with a point between each two and no leading zero."),
        QStringLiteral("A mask: its bits are set from the left, with no gap."),
        QStringLiteral("For example 255.255.255.0")}},
      {4231, 4009,
       {QStringLiteral("A number from 0 to 1.8, with up to three decimals."), QStringLiteral("For example 1.45")}},
      {4099, 4007, {QStringLiteral("A whole number from 0 to 999."), QStringLiteral("For example 525")}},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(Tap(QStringLiteral("TabButton%1").arg(c.tab)));
    auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem%1").arg(c.code));
    ASSERT_NE(item, nullptr);
    // Some of these rows are disabled or dimmed for the body set up here. They are forced open,
    // since the subject is the text of the entry and not when a row can be tapped.
    if (!item->isEnabled()) item->setEnabled(true);
    form->SetEditItemDimmed(c.code, false);
    Click(c.code);
    ASSERT_TRUE(window.entry->isVisible());
    EXPECT_EQ(window.entry->messages, c.notes);
    ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button0")));
    // One entry dialog serves all the rows, so its notes must be cleared when it closes. Otherwise
    // the note of a name, for instance, would still stand under the next entry, which may follow
    // other rules.
    EXPECT_TRUE(window.entry->messages.isEmpty()) << "the note goes with the entry";
  }
  // The in-line password entry.
  form->ShowPasswordEditor();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4005")));
  Click(4033);
  ASSERT_TRUE(window.entry->isVisible());
  EXPECT_EQ(window.entry->messages, QStringList{QStringLiteral("Up to 8 characters.")});
  // The limit is also set on the field itself, so a ninth character is not taken; the note is what
  // tells the user why.
  EXPECT_EQ(window.entry->lineEditor->maxLength(), 8);
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button0")));
  // The export's name, its own set with the comma, before its notes on what an export holds.
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4016")));
  ASSERT_TRUE(Tap(QStringLiteral("subItem4396")));
  ASSERT_TRUE(window.entry->isVisible());
  // Just the first three notes are compared, because notes about the export's contents follow
  // them. The sign list differs from the one above: it has the comma, but lacks * . / < > _ and |.
  EXPECT_EQ(window.entry->messages.mid(0, 3),
            (QStringList{QStringLiteral("Up to 30 characters."), letters,
                         QStringLiteral("and these signs: ! # $ % & ' ( ) + , - = @ [ ] ^ { } ~")}));
}

TEST_F(SettingsTest, RegisterTakesTheBodysMacIntoTheChosenSlot) {
  g_sDedicated.sBodyInfo.sMACAddress = QStringLiteral("00:4D:E2:61:80:01");
  Make();
  // Slots are counted from 1 for the user and from 0 in the stored list: slot 3 is element 2. The
  // list text carries the slot number in front of the address, and the row must go on pointing at
  // that same slot after its texts are rebuilt.
  ASSERT_TRUE(Choose(4030, 3));
  ASSERT_TRUE(Tap(QStringLiteral("subItem4031")));
  EXPECT_EQ(g_appConfig.registMicMacAddress.value(2), "00:4D:E2:61:80:01");
  EXPECT_TRUE(form->settingsChangedFlag);
  EXPECT_EQ(Popup(4030)->itemTexts.value(2), "3:00:4D:E2:61:80:01");
  EXPECT_EQ(Popup(4030)->currentIndex, 2);
}

TEST_F(SettingsTest, TheInlinePasswordEditorAsksForThePresentPasswordAndShowsNone) {
  ExecType = kExecDefault;
  g_sDedicated.sPassword = QStringLiteral("Old-1");
  Make();
  form->ShowPasswordEditor();
  EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("subItem4035"))->isVisible()) << "no Disp";
  // A comma or a blank typed is refused with a message, never dropped.
  for (const char* typed : {"pa,ss1", "pa ss1"}) {
    Click(4033);
    ASSERT_TRUE(window.entry->isVisible());
    window.entry->lineEditor->clear();
    QTest::keyClicks(window.entry->lineEditor, QString::fromLatin1(typed));
    ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
    // value() with an index gives an empty string if there is no message at all, so the comparison
    // fails with a readable result; last() on an empty list would stop the program instead.
    EXPECT_EQ(window.messages.value(window.messages.size() - 1), SettingsText("SET_MSG_0105")) << typed;
    EXPECT_EQ(form->GetItemText(4033), QString()) << typed;
    EXPECT_FALSE(window.entry->isVisible());
  }
  ASSERT_TRUE(Enter(4033, QStringLiteral("New-2")));
  // "New-2" has five characters, so five dots are expected: the row gives away the length but not
  // the text.
  EXPECT_EQ(form->GetItemText(4033), QString(5, QChar(0x25CF))) << "dots only";
  EXPECT_NE(window.entry->lineEditor->echoMode(), QLineEdit::Normal);
  // Register: first the present password.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4034")));
  // Register reuses the shared entry, this time to ask for the present password, and nothing is
  // set before that answer is right. A wrong one ends the attempt, so Register has to be tapped
  // again for the next try.
  ASSERT_TRUE(window.entry->isVisible());
  EXPECT_EQ(window.entry->lineEditor->echoMode(), QLineEdit::Password);
  window.entry->lineEditor->setText(QStringLiteral("wrong"));
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_EQ(window.messages.last(), "Old password is incorrect.");
  EXPECT_EQ(g_sDedicated.sPassword, "Old-1");
  ASSERT_TRUE(Tap(QStringLiteral("subItem4034")));
  window.entry->lineEditor->setText(QStringLiteral("Old-1"));
  ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
  EXPECT_EQ(window.messages.last(), "Set password?");
  // Offline-free body, USB: the command goes out; the mirror waits for the body.
  bool sent = false;
  // Looks through every command of every list for the one that begins with "1000,98,", the command
  // that carries the password. Its position is left open, so other commands around it do not
  // disturb the check.
  for (const QStringList& l : window.commandLists)
    for (const QString& c : l)
      if (c.startsWith("1000,98,")) sent = true;
  EXPECT_TRUE(sent || g_sDedicated.sPassword == "New-2");
  EXPECT_EQ(form->GetItemText(4033), QString());
}

// ---------------------------------------------------------------- Optical Device

TEST_F(SettingsTest, ChoosingAnObjectiveClearsItsDicSliderOnly) {
  link.mask = ACC_NOSEPIECE | ACC_DIC_PRISM;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  QmcCatalogue& k = g_sMetaData.sCatalogue;
  // Entry 0 of the catalogue is the empty one, with magnification and NA set to 0, and is listed
  // as "-----". The parts follow from index 1, so a value chosen in the list is directly the index
  // in this catalogue.
  k.sObjectives.resize(4);
  k.sObjectives[0].dMagnification = 0;
  k.sObjectives[0].dNA = 0;
  auto objective = [](const char* code, double mag, double na, const char* prism) {
    QmcObjective o;
    o.sPartCode = code;
    o.sSeries = "Plan";
    o.dMagnification = mag;
    o.dNA = na;
    o.sDICPrism = prism;
    return o;
  };
  k.sObjectives[1] = objective("P10", 10, 0.3, "10x");
  k.sObjectives[2] = objective("P40", 40, 0.95, "40xII");
  k.sObjectives[3] = objective("P60", 60, 1.4, "");
  // Positions count from 1 and the arrays from 0, so these are positions 3 and 4. Position 4
  // already holds the P40 that is later chosen for position 3; it is there to show that clearing a
  // slider stays with the position that was edited.
  g_sMetaData.sObjective[2] = k.sObjectives[1];
  g_sMetaData.sObjective[3] = k.sObjectives[2];
  g_sMetaData.sPositionName[kNameDICPrism][2].sName = "10x";
  g_sMetaData.sPositionName[kNameDICPrism][3].sName = "40xII";
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  // Position 3: "-----", then the catalogue's three objectives.
  CustomPushButton* item = Popup(4112);
  ASSERT_EQ(item->itemTexts.size(), 4);
  EXPECT_EQ(item->itemTexts.at(0), "-----");
  EXPECT_EQ(item->currentIndex, 1);
  EXPECT_EQ(Popup(4114)->text(), "10x");
  // The slider "10x" belonged to the old objective and does not fit P40. It is set to "-----"
  // instead of being replaced by "40xII", because the program cannot know that the right slider
  // has been put in; the list merely offers it. Both records change, hence bits 0 and 11.
  ASSERT_TRUE(Choose(4112, 2));
  EXPECT_EQ(form->editMeta.sObjective[2].sPartCode, "P40");
  EXPECT_EQ(form->editMeta.sPositionName[kNameDICPrism][2].sName, "-----");
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, Bit(0) | Bit(11));
  EXPECT_EQ(Popup(4114)->itemTexts, (QStringList{"-----", "40xII"}));
  EXPECT_EQ(Popup(4114)->text(), "-----");
  EXPECT_EQ(form->editMeta.sPositionName[kNameDICPrism][3].sName, "40xII") << "position 4 untouched";
  // The objective without a slider: its DIC row takes no taps.
  ASSERT_TRUE(Choose(4112, 3));
  // P60 names no DIC slider, so there is nothing to choose from, and an enabled row would offer an
  // empty list.
  EXPECT_FALSE(Popup(4114)->isEnabled());
}

// An objective a host put on the body that no list of the catalogue offers:
// its row shows it as the body holds it, an OK on it as shown (in the plain
// list and in the filtered one, which has no row for it) changes nothing, and
// another objective chosen can be taken back to it, leaving nothing to send.
TEST_F(SettingsTest, AnObjectiveNoListOffersIsShownAsTheBodyHoldsIt) {
  link.mask = ACC_NOSEPIECE;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  SetCatalogueObjectives({{"P10", 10, 0.3}});
  QmcObjective& held = g_sMetaData.sObjective[1];
  held.sPartCode = "HOST20X";
  held.sSeries = "Host";
  held.dMagnification = 20;
  held.dNA = 0.5;
  // A detail the row's text need not show. It is checked again after the objective was changed and
  // taken back: a row that rebuilt the objective from its label alone would lose it, and the body
  // would then be sent a different record.
  held.iZlkStatus = 2;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  const QString shown = form->GetItemCurrentText(4108);
  EXPECT_TRUE(shown.contains("HOST20X")) << shown.toStdString();
  EXPECT_EQ(form->GetItemCurrentText(4104), "-----") << "position 1 holds nothing";

  // Opening the list and pressing OK without a tap must be harmless. If the held objective had no
  // ticked row, OK could take the first entry and replace the objective with "-----" or P10.
  Click(4108);
  ASSERT_TRUE(window.list->isVisible());
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u);
  EXPECT_EQ(form->GetItemCurrentText(4108), shown);
  ASSERT_TRUE(Choose(4108, 1));
  EXPECT_EQ(form->editMeta.sObjective[1].sPartCode, "P10");
  // kHeldNameChoice is the list value that stands for what the body holds when no catalogue index
  // fits. Choosing it copies the held record back whole, so the edit equals the live value again
  // and Send finds nothing to do.
  ASSERT_TRUE(Choose(4108, FormSettings::kHeldNameChoice));
  EXPECT_EQ(form->GetItemCurrentText(4108), shown);
  EXPECT_EQ(form->editMeta.sObjective[1].sPartCode, "HOST20X");
  EXPECT_EQ(form->editMeta.sObjective[1].iZlkStatus, 2) << "as the body holds it";
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_TRUE(window.sent.isEmpty()) << "taken back, it is not sent";

  // The filtered list, which the program's rows open, has a row for it too:
  // ticked as shown, and there to be chosen back.
  window.objectives = std::make_unique<DialogObjectiveList>();
  window.objectives->setAttribute(Qt::WA_DontShowOnScreen);
  DialogObjectiveList& filtered = *window.objectives;
  // Finds the row by its value and not by its place, since the filtered list need not show the
  // catalogue in order. It returns false if the value is not listed, which makes a held objective
  // without a row fail at the ASSERT.
  auto chooseInFiltered = [&](int value) {
    Click(4108);
    if (!filtered.isVisible()) return false;
    const int row = int(filtered.values.indexOf(QVariant(value)));
    if (row < 0) return false;
    if (!filtered.checked.value(row) && !TapPopup(filtered, QStringLiteral("ListItem%1").arg(row))) return false;
    return TapPopup(filtered, QStringLiteral("Button1"));
  };
  Click(4108);
  ASSERT_TRUE(filtered.isVisible());
  ASSERT_GE(filtered.LastCheckedRow(), 0) << "the filtered list ticks the row it shows";
  EXPECT_EQ(filtered.values.value(filtered.LastCheckedRow()).toInt(), FormSettings::kHeldNameChoice);
  EXPECT_EQ(filtered.texts.value(filtered.LastCheckedRow()), shown);
  ASSERT_TRUE(TapPopup(filtered, QStringLiteral("Button1")));
  EXPECT_EQ(form->GetItemCurrentText(4108), shown);
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u);
  ASSERT_TRUE(chooseInFiltered(1));
  EXPECT_EQ(form->editMeta.sObjective[1].sPartCode, "P10");
  ASSERT_TRUE(chooseInFiltered(FormSettings::kHeldNameChoice));
  EXPECT_EQ(form->GetItemCurrentText(4108), shown);
  EXPECT_EQ(form->editMeta.sObjective[1].sPartCode, "HOST20X");
  window.sent.clear();
  ASSERT_TRUE(Tap(QStringLiteral("SendButton")));
  EXPECT_TRUE(window.sent.isEmpty()) << "taken back, it is not sent";
}

TEST_F(SettingsTest, TheFilteredObjectiveListChoosesForItsPosition) {
  link.mask = ACC_NOSEPIECE;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  SetCatalogueObjectives({{"P10", 10, 0.3}, {"P40", 40, 0.95}});
  window.objectives = std::make_unique<DialogObjectiveList>();
  window.objectives->setAttribute(Qt::WA_DontShowOnScreen);
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  Click(4108);
  DialogObjectiveList& list = *window.objectives;
  ASSERT_TRUE(list.isVisible());
  EXPECT_FALSE(window.list->isVisible());
  // The dialog is told which position it chooses for: code 4108 is the second of the objective
  // rows, which start at 4104 in steps of 4. The result is then written to element 1 of the
  // objectives.
  EXPECT_EQ(list.iPosition, 2);
  const int row = int(list.values.indexOf(QVariant(2)));
  ASSERT_GE(row, 0);
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem%1").arg(row)));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(form->editMeta.sObjective[1].sPartCode, "P40");
  // The bit of the DIC slider names is set along with that of the objectives, although this body
  // reports no DIC slider. Choosing an objective clears the slider of its position whatever
  // accessories there are.
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, Bit(0) | Bit(11));
  EXPECT_EQ(form->CurrentSubDialog(), 0);
}

TEST_F(SettingsTest, BarrierWheelsOfferTheFirst27FiltersAndTubeBaseRowsWritePositions2To4) {
  link.mask = ACC_BARRIER1 | ACC_EYEPIECE_TUBEBASE;
  g_sMetaData.iControlMode[kCtlTubeBase] = 1;
  QList<QmcPositionName>& barriers = g_sMetaData.sCatalogue.sNames[QmcCatalogue::kBarrierFilters];
  for (int i = 0; i < 40; ++i) barriers.append({QStringLiteral("BA%1").arg(i), QString()});
  g_sMetaData.sCustomCatalogue.sNames[QmcCatalogue::kBarrierFilters] = {{QStringLiteral("Mine"), QString()}};
  g_sMetaData.sCatalogue.sNames[QmcCatalogue::kExPhaseRings] = {{"-----", ""}, {"PH3", ""}, {"PHL", ""}};
  Make();
  // Of the 40 catalogue filters the row takes the first 27, and the user's own entry comes after
  // them: 27 + 1 = 28. The limit applies to the catalogue part, so an own filter is not pushed out
  // by a long catalogue. Own entries have values from 10000 on, which keeps them apart from
  // catalogue indexes.
  EXPECT_EQ(Popup(4182)->itemTexts.size(), 28);
  EXPECT_EQ(Popup(4182)->itemTexts.last(), "Mine");
  EXPECT_EQ(Popup(4182)->itemValues.last().toInt(), 10000);
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  ASSERT_TRUE(Choose(4216, 1));  // row 2
  EXPECT_EQ(form->editMeta.sPositionName[kNameExPhase][2].sName, "PH3") << "row 2 is position 3";
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, Bit(8));
}

// ---------------------------------------------------------------- OPT Optical Device

TEST_F(SettingsTest, OptionalEntriesGoLiveAtOnceAndBlankNamesAreEmpty) {
  link.mask = ACC_CONDENSER | ACC_TURRET1;
  g_sMetaData.iControlMode[kCtlCondenser] = 1;
  g_sMetaData.iControlMode[kCtlTurret1] = 1;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4009")));
  // Selects the second optional condenser entry, which is element 1 of the user's list. A name
  // made of blanks is stored as empty, since it would otherwise appear in the choices as a row
  // that looks blank.
  form->SetCustomItemValue(4247, 2);
  ASSERT_TRUE(Enter(4248, QStringLiteral("   ")));
  EXPECT_EQ(g_sMetaData.sCustomCatalogue.sNames[QmcCatalogue::kCondensers][1].sName, QString());
  ASSERT_TRUE(Enter(4248, QStringLiteral("MyRing")));
  EXPECT_EQ(g_sMetaData.sCustomCatalogue.sNames[QmcCatalogue::kCondensers][1].sName, "MyRing");
  EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u) << "nothing to send";
  EXPECT_TRUE(form->optionalListsChangedFlag);
  // The next tab switch rebuilds the Optical Device choices.
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
  // The flag delays the work: an entry sets it, the next tab switch rebuilds the choices and
  // clears it. The new name then stands last with the value 10001, which is 10000 plus its element
  // 1.
  EXPECT_FALSE(form->optionalListsChangedFlag);
  EXPECT_EQ(Popup(4129)->itemTexts.last(), "MyRing");
  EXPECT_EQ(Popup(4129)->itemValues.last().toInt(), 10001);
  // A filter's DM rewrites the whole description from its three parts.
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4009")));
  form->SetCustomItemValue(4250, 3);
  // The three parts are entered in the order EX, BA, DM, yet the description must read EX:DM:BA.
  // Each entry has to put its part in its own place; appending them as they come would swap the
  // last two.
  ASSERT_TRUE(Enter(4252, QStringLiteral("EX470-495")));
  ASSERT_TRUE(Enter(4254, QStringLiteral("BA510")));
  ASSERT_TRUE(Enter(4253, QStringLiteral("DM505")));
  EXPECT_EQ(g_sMetaData.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes][2].sDescription, "EX470-495:DM505:BA510");
  // Mag. "40x" is 40.0, "-----" is 0.
  ASSERT_TRUE(Choose(4229, 40.0));
  EXPECT_DOUBLE_EQ(g_sMetaData.sCustomCatalogue.sObjectives[0].dMagnification, 40.0);
  ASSERT_TRUE(Choose(4229, 0.0));
  EXPECT_DOUBLE_EQ(g_sMetaData.sCustomCatalogue.sObjectives[0].dMagnification, 0.0);
}

// A body whose six objectives, seven condenser and seven barrier filter
// positions are catalogue parts. An edit on the OPT tab (optional objective
// 2's NA), followed by the Optical Device tab's own button or by a Send of that
// edit alone: every row of the Optical Device tab still shows what the body
// holds, its list ticks it, and an OK on it as shown leaves nothing to send.
TEST_F(SettingsTest, AnOptEditLeavesEveryOpticalRowShowingWhatTheBodyHolds) {
  for (const char* button : {"TabButton4008", "SendButton"}) {
    SCOPED_TRACE(button);
    link.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_BARRIER1;
    // The second round must not inherit anything from the first, above all not the optional
    // objective entered there, so the whole record is made anew before it is filled.
    g_sMetaData = QmcMetaData{};
    g_sMetaData.iControlMode[kCtlNosepiece] = 1;
    g_sMetaData.iControlMode[kCtlCondenser] = 1;
    QmcCatalogue& k = g_sMetaData.sCatalogue;
    k.sObjectives.resize(8);
    k.sObjectives[0].dMagnification = 0;
    k.sObjectives[0].dNA = 0;
    const double mags[] = {4, 10, 20, 40, 60, 100, 2};
    for (int i = 1; i < 8; ++i) {
      QmcObjective& o = k.sObjectives[i];
      o.sPartCode = QStringLiteral("P%1").arg(i);
      o.sSeries = QStringLiteral("Plan");
      o.dMagnification = mags[i - 1];
      o.dNA = 0.1 * i;
      if (i <= 6) g_sMetaData.sObjective[i - 1] = o;
    }
    for (int list : {int(QmcCatalogue::kCondensers), int(QmcCatalogue::kBarrierFilters)}) {
      QList<QmcPositionName>& names = k.sNames[list];
      names = {{QStringLiteral("-----"), QString()}};
      for (int i = 1; i <= 8; ++i) names.append({QStringLiteral("%1%2").arg(list == QmcCatalogue::kCondensers ? "C" : "BA").arg(i), QString()});
    }
    for (int p = 1; p <= 7; ++p) {
      // The parts are mounted against the order of the list: condenser position 1 holds C7 and
      // position 7 holds C1, while barrier position 1 holds BA2 and position 7 holds BA8. A row
      // that fell back to the entry with its own number would therefore show a wrong name in all
      // but the middle condenser position.
      g_sMetaData.sPositionName[kNameCondenser][p - 1] = k.sNames[QmcCatalogue::kCondensers].at(8 - p);
      g_sMetaData.sPositionName[kNameBarrier1][p - 1] = k.sNames[QmcCatalogue::kBarrierFilters].at(p + 1);
    }
    Make();
    QList<int> rows;
    // Objective rows are four codes apart, from 4104 to 4124. Condenser and barrier rows are two
    // apart, from 4129 to 4141 and from 4182 to 4194.
    for (int p = 1; p <= 6; ++p) rows << 4104 + 4 * (p - 1);
    for (int p = 1; p <= 7; ++p) rows << 4129 + 2 * (p - 1) << 4182 + 2 * (p - 1);
    ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
    QStringList shown;
    for (int code : rows) shown << form->GetItemCurrentText(code);
    // Makes sure that the comparison later has something to lose: if a row were empty from the
    // start, it would also be equal to itself after the edit.
    ASSERT_FALSE(shown.contains(QStringLiteral("-----")) || shown.contains(QString())) << shown.join(" / ").toStdString();

    ASSERT_TRUE(Tap(QStringLiteral("TabButton4009")));
    form->SetCustomItemValue(4226, 2);
    ASSERT_TRUE(Enter(4231, QStringLiteral("0.5")));
    ASSERT_TRUE(Tap(QString::fromLatin1(button)));
    ASSERT_TRUE(Tap(QStringLiteral("TabButton4008")));
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(form->GetItemCurrentText(rows[i]), shown[i]) << rows[i];
    EXPECT_TRUE(window.sent.isEmpty()) << "the OPT edit alone was sent";
    // A user who believes a row takes it as its list ticks it: nothing changes.
    for (int code : {4104, 4124, 4129, 4141, 4182}) {
      Click(code);
      ASSERT_TRUE(window.list->isVisible()) << code;
      ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
      EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u) << code;
    }
    // The form is destroyed before the next round replaces the global record, so no form made for
    // the old record is left to work on the new one.
    form.reset();
  }
}

TEST_F(SettingsTest, TheOptionalBarrierGroupIsTheKa7EsOnly) {
  link.mask = ACC_BARRIER1;
  // The wheel is reported for both models, so the model alone decides whether the group takes
  // taps: 0 enables it and 1 does not.
  for (int model : {0, 1}) {
    g_iBodyModel = model;
    Make();
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("subItem4257"))->isEnabled(), model == 0) << model;
  }
}

// ---------------------------------------------------------------- Movement

TEST_F(SettingsTest, TogglePairsStayTwoPositionsAndWrap) {
  link.mask = ACC_NOSEPIECE;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  // Toggle 1 holds the pair 1 and 3, toggle 2 the pair 1 and 4. The different second positions
  // show whether a row reads the pair of its own toggle. Value 3 is in row 2 of the list, which
  // counts from 0.
  g_sDedicated.iSet1400[0][0] = 1;
  g_sDedicated.iSet1400[0][1] = 3;
  g_sDedicated.iSet1400[1][0] = 1;
  g_sDedicated.iSet1400[1][1] = 4;
  Make();
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
  // The list of toggle 1's second position opens with row 3 ticked.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4264")));
  ASSERT_TRUE(window.list->isVisible());
  EXPECT_EQ(window.list->titleText, "Toggle 1 : 2");
  EXPECT_TRUE(window.list->checked.value(2));
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button0")));
  struct Step {
    int code;
    int value;
    int first, second;
  };
  // The steps build on each other, so each starts from the result of the one before. The rule
  // behind them: the position just chosen stands, and the other gives way by one if both would be
  // equal, up for the second and down for the first, within 1 to 6. A pair with two equal
  // positions would make the toggle do nothing.
  const Step steps[] = {
      {4262, 3, 3, 4},  // first onto the second: the second moves on
      {4262, 6, 6, 4},
      {4264, 6, 5, 6},  // second onto the first: the first moves back
      {4262, 6, 6, 1},  // 6 + 1 wraps to 1
      {4264, 6, 5, 6},
      {4262, 1, 1, 6},
      {4264, 1, 6, 1},  // 1 - 1 wraps to 6
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(Tap(QStringLiteral("subItem%1").arg(s.code)));
    const int row = int(window.list->values.indexOf(QVariant(s.value)));
    ASSERT_GE(row, 0);
    if (!window.list->checked.value(row)) {
      ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("ListItem%1").arg(row)));
    }
    ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
    EXPECT_EQ(form->editDedicated.iSet1400[0][0], s.first) << s.code << "=" << s.value;
    EXPECT_EQ(form->editDedicated.iSet1400[0][1], s.second) << s.code << "=" << s.value;
    // Both labels are checked after each step, since a choice in one row can move the other, and
    // that row was not the one tapped.
    EXPECT_EQ(form->GetLabelItemText(4262), QString::number(s.first));
    EXPECT_EQ(form->GetLabelItemText(4264), QString::number(s.second));
  }
  // Bit 36 alone covers all the changes to the pairs, and it is compared exactly, so a choice that
  // marked some other field would be noticed. The check comes before the toggle buttons, which
  // change a different field.
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, Bit(36));
  // The toggle buttons act as one group.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4261")));
  EXPECT_EQ(form->editDedicated.iSet1500, 2);
  EXPECT_TRUE(qobject_cast<DesignButton*>(form->Design().find("subItem4261"))->checked);
  EXPECT_FALSE(qobject_cast<DesignButton*>(form->Design().find("subItem4259"))->checked);
}

TEST_F(SettingsTest, TheCollarsPositionFiveCannotTakeAZEscape) {
  link.mask = ACC_NOSEPIECE | ACC_CORRECTION_COLLAR;
  g_sMetaData.iControlMode[kCtlNosepiece] = 1;
  g_sDedicated.iSet1300[3] = 1;
  Make();
  auto* positions = dynamic_cast<DesignCustom*>(form->Design().find(QStringLiteral("subItem4270")));
  ASSERT_NE(positions, nullptr);
  // There are six positions, and the fifth is disabled while the body reports a correction collar.
  // Position 4, used below, stays available; it is element 3 of iSet1300.
  EXPECT_EQ(positions->segmentEnabled, (QList<bool>{true, true, true, true, false, true}));
  // The position is chosen by value, and the Z escape row is then told to show it. Forgetting the
  // second step would leave the row on the earlier position while a choice in it is written to the
  // new one.
  form->SetCustomItemValue(4270, 4);
  form->ShowZEscapeOfSelectedPosition();
  EXPECT_EQ(Popup(4271)->text(), "ON");
  ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
  ASSERT_TRUE(Choose(4271, 0));
  EXPECT_EQ(form->editDedicated.iSet1300[3], 0);
  EXPECT_EQ(form->editDedicated.uiDedicatedUsageMask, Bit(30));
  // "ACC Type" only with the collar's nosepiece in status page 3.
  EXPECT_EQ(Popup(4269)->itemTexts, (QStringList{"Normal", "Shuttle"}));
  // Element 2 of the pages is status page 3. The extra entry appears at the next refresh, so the
  // list of types depends on the body at hand and its length must not be taken as fixed.
  link.pages[2][5] = link.pages[2][6] = 17;
  form->RefreshFromMicroscope();
  EXPECT_EQ(Popup(4269)->itemTexts, (QStringList{"Normal", "Shuttle", "ACC Type"}));
}

// A Z escape distance a host set that none of the entries names shows as it
// is, and OK on its list keeps it (it used to read "+500um" and send 0).
TEST_F(SettingsTest, AZEscapeDistanceWithoutAnEntryShowsAndStays) {
  link.mask = ACC_ZSTAGE;
  struct Case {
    int held;
    const char* shown;
    int entries;
  };
  // The distance is shown as the value times 1000: 3 gives 3000um and 4321 gives 4321000um. The
  // first two cases have an entry among the ten; 4321 has none and gets an eleventh made for it.
  // The held value 0 is a listed entry of its own, so it cannot serve as a sign that nothing was
  // found.
  for (const Case& c : {Case{3, "Current position-3000um", 10}, Case{0, "+500um", 10},
                        Case{4321, "Current position-4321000um", 11}}) {
    SCOPED_TRACE(c.held);
    g_sDedicated.iSet1310 = c.held;
    Make();
    ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
    EXPECT_EQ(Popup(4275)->text(), c.shown);
    EXPECT_EQ(form->GetItemValue(4275), c.held);
    EXPECT_EQ(Popup(4275)->itemTexts.size(), c.entries);
    // The list opens with the body's distance ticked; OK keeps it.
    Click(4275);
    ASSERT_TRUE(window.list->isVisible());
    // The list must contain the held number itself and have it ticked, since OK takes the ticked
    // row. A row with the right text but another value would pass the checks above and still
    // change the setting here.
    const int row = int(window.list->values.indexOf(QVariant(c.held)));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(window.list->checked.value(row));
    ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
    EXPECT_EQ(form->editDedicated.iSet1310, c.held);
    EXPECT_EQ(Popup(4275)->text(), c.shown);
  }
  // A listed distance chosen instead: the extra entry goes with the next refresh.
  ASSERT_TRUE(Choose(4275, 2));
  EXPECT_EQ(form->editDedicated.iSet1310, 2);
  // The extra entry stays in the list until the choices are rebuilt, and exists only as long as
  // the value needs it: with 2 chosen, the rebuild is back at ten entries.
  form->RefreshAllTabs();
  EXPECT_EQ(Popup(4275)->itemTexts.size(), 10);
}

TEST_F(SettingsTest, InitialPositionsFollowTheFirmware) {
  link.mask = ACC_LIGHTPATH | ACC_MOSA_MAIN_BRANCH1;
  g_sMetaData.iControlMode[kCtlMosa1] = 1;
  g_sMetaData.sPositionName[kNameLightPath][1].sName = "EYE";
  // Both accessories are present and the modules can be reached, so it is the firmware alone that
  // keeps the two rows disabled while a body is connected.
  link.firmware = false;
  Make();
  EXPECT_FALSE(Popup(4289)->isEnabled());
  EXPECT_FALSE(Popup(4291)->isEnabled());
  g_bOffline = true;
  form->RefreshFromMicroscope();
  EXPECT_TRUE(Popup(4289)->isEnabled()) << "offline the accessories alone decide";
  EXPECT_EQ(Popup(4289)->itemTexts.value(1), "2:EYE");
  EXPECT_TRUE(Popup(4291)->isEnabled());
  // A branch has three outputs and all are listed, also one without a module, which shows as
  // "-----". Leaving it out would shift the rows against the output numbers. The row of the second
  // branch stays disabled, as only the first is in the mask.
  EXPECT_EQ(Popup(4291)->itemTexts.size(), 3);
  EXPECT_EQ(Popup(4291)->itemTexts.value(2), "3 : -----") << "no module registered there";
  EXPECT_FALSE(Popup(4292)->isEnabled());
}

// The branch's initial position: the row names the module that the dialog's
// button of the same number names, on either layer and either stand.
TEST_F(SettingsTest, TheBranchRowNamesTheModuleTheDialogChose) {
  struct Case {
    const char* what;
    int branch1Layer;  // 1 upper, 2 lower
    const char* stand;
  };
  for (const Case& c : {Case{"upper layer, upright", 1, "Standard"}, Case{"lower layer, upright", 2, "Standard"},
                        Case{"upper layer, inverted", 1, "Inverted"}}) {
    SCOPED_TRACE(c.what);
    link.mask = ACC_MOSA_MAIN_BRANCH1;
    g_sMetaData.iControlMode[kCtlMosa1] = emmsMotorized;
    g_sMetaData.iControlMode[kCtlBranchPlacement] = c.branch1Layer;
    g_sDedicated.sPartCodeTable[60].sPartCode = QString::fromLatin1(c.stand);
    // Different modules on the first two outputs of each layer.
    g_sDedicated.sPartCodeTable[42].sPartCode = g_sDedicated.sPartCodeTable[52].sPartCode = "EFM20110";
    g_sDedicated.sPartCodeTable[43].sPartCode = g_sDedicated.sPartCodeTable[53].sPartCode = "ETM20210";
    Make();
    ASSERT_TRUE(Tap(QStringLiteral("TabButton4010")));
    // Goes to the second module and back again, so a choice is checked in both directions and not
    // just against the starting state.
    for (int value : {1, 2, 1}) {
      SCOPED_TRACE(value);
      Click(4291);
      DialogMosaInit* dialog = form->MosaInitDialog(1);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->isVisible());
      // The buttons run against the values: value 1 is button3 and value 2 is button2. The stored
      // setting differs once more, 2 for value 1 and 1 for value 2, as the last check in the loop
      // shows. Three numberings meet here, and the label is what has to agree across them.
      const QString button = QStringLiteral("button%1").arg(4 - value);
      const QString chosen = dialog->design.find(button)->GetText();
      ASSERT_TRUE(TapPopup(*dialog, button));
      ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
      EXPECT_EQ(Popup(4291)->text(), chosen);
      EXPECT_EQ(form->editDedicated.iSet1328, value == 1 ? 2 : 1);
    }
    // If both outputs had the same name, the row would match the button even with the numbering
    // mixed up.
    EXPECT_NE(Popup(4291)->itemTexts.value(0), Popup(4291)->itemTexts.value(1));
  }
}

// "Assist Cam." offers the cameras the search found; OK on the list as shown
// keeps the registered camera, also one the search missed; only "Not connect"
// clears it.
TEST_F(SettingsTest, TheAssistCameraListOffersTheFoundCamerasAndKeepsTheRegisteredOne) {
  const QString registered = QStringLiteral("00.11.1C.AB.CD.01");
  const QString found = QStringLiteral("00.11.1C.AB.CD.02");
  struct Case {
    const char* what;
    QStringList cameras;
  };
  for (const Case& c : {Case{"the registered camera found", {found, registered}},
                        Case{"the registered camera missed", {found}}, Case{"nothing found", {}}}) {
    SCOPED_TRACE(c.what);
    g_sDedicated.sAssistCameraMAC = registered;
    window.cameras = c.cameras;
    window.commandLists.clear();
    Make();
    EXPECT_EQ(Popup(4028)->text(), registered);
    for (const QString& camera : c.cameras) EXPECT_TRUE(Popup(4028)->itemTexts.contains(camera)) << camera.toStdString();
    // OK on the list as shown.
    Click(4028);
    ASSERT_TRUE(window.list->isVisible());
    ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button1")));
    // The outcome of a camera command reaches the form through the event loop, so the pending
    // events are run before the record is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(g_sDedicated.sAssistCameraMAC, registered);
    // 5028 with six zeros is the command that clears the camera address on the body. It must not
    // appear after a plain OK, above all when the search missed the registered camera, since the
    // user did not ask for it to be removed.
    for (const QStringList& commands : window.commandLists)
      EXPECT_FALSE(commands.join(' ').contains("5028,0,0,0,0,0,0")) << commands.join(' ').toStdString();
  }
  // Another camera chosen is registered; "Not connect" clears.
  window.cameras = {found};
  Make();
  // Values from 0 on are places in the list of found cameras, and -1 is "Not connect". After that
  // choice the record need not be empty, but it must no longer hold a valid address.
  ASSERT_TRUE(Choose(4028, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC, found);
  ASSERT_TRUE(Choose(4028, -1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(IsValidMacAddress(g_sDedicated.sAssistCameraMAC));
}

// The form closed before the body answered a camera address: the program's
// record still follows the body's answer, taken or not.
TEST_F(SettingsTest, ACameraAddressIsTheRecordsOnceTheBodyTookItThoughTheFormHasGone) {
  const QString registered = QStringLiteral("00.11.1C.AB.CD.01");
  const QString found = QStringLiteral("00.11.1C.AB.CD.02");
  const struct Case {
    const char* what;
    SendEnd end;
    QString record;
  } cases[] = {
      {"taken", SendEnd::Answered(), found},
      {"refused", SendEnd::Refused(), registered},
      {"lost", SendEnd::Lost(), registered},
  };
  // The window now keeps the outcome of a command back until EndHeld hands it over. That opens the
  // gap between sending and answer in which the form is closed.
  window.holdEnds = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_sDedicated.sAssistCameraMAC = registered;
    window.cameras = {found, registered};
    Make();
    ASSERT_TRUE(Choose(4028, 0));
    ASSERT_EQ(window.held.size(), 1) << "the address went to the body";
    // The record must not run ahead of the body: it changes when the answer comes, not when the
    // command goes out. Otherwise a refused address would stay in the record with no form left to
    // put it back.
    EXPECT_EQ(g_sDedicated.sAssistCameraMAC, registered) << "taken before the body answered";
    // Destroying the form while the answer is pending is the point of the test. Whatever handles
    // the answer may not use the form any more, yet it still has to update the record.
    form.reset();
    window.EndHeld(c.end);
    // The answer is handed on in a later turn of the event loop.
    ASSERT_TRUE(RunEventsPostedSoFar());
    EXPECT_EQ(g_sDedicated.sAssistCameraMAC, c.record);
  }
  window.holdEnds = false;
}

// A camera address the body did not take (nothing went out: another host
// locks the body or none is connected; the body refused it; the body was
// lost) leaves the program's record, the row and the camera as the body has
// them, and the user is told why (a lost body by the window). Taken, it is
// the record's, and the camera follows.
TEST_F(SettingsTest, ACameraAddressTheBodyDidNotTakeLeavesTheRowAndTheCameraAsTheBodyHasThem) {
  const QString registered = QStringLiteral("00.11.1C.AB.CD.01");
  const QString found = QStringLiteral("00.11.1C.AB.CD.02");
  const struct Case {
    const char* what;
    int listResult;
    NotSentBecause why;
    SendEnd end;
    QString said;
  } cases[] = {
      {"locked", 0, NotSentBecause::kLocked, {}, SettingsText("SND_MSG_LOCKED_NOTHING_SENT")},
      {"not connected", 0, NotSentBecause::kNotConnected, {}, SettingsText("SND_MSG_NOT_CONNECTED_NOTHING_SENT")},
      {"refused", 1, {}, SendEnd::Refused(), SettingsText("SET_MSG_0167")},
      {"lost", 1, {}, SendEnd::Lost(), QString()},
  };
  for (const Case& c : cases) {
    // Each failure is tried for both kinds of choice, clearing the camera and taking another one,
    // since both send a command and both could wrongly change the row first.
    for (const int choice : {-1, 0}) {
      SCOPED_TRACE(testing::Message() << c.what << (choice < 0 ? ", Not connect" : ", another camera"));
      g_sDedicated.sAssistCameraMAC = registered;
      window.cameras = {found, registered};
      window.commandListResult = c.listResult;
      window.notSentBecause = c.why;
      window.sendEnd = c.end;
      Make();
      // The logs are cleared after the form is made, so that anything said or done while it was
      // being built does not count as the result of the choice.
      window.modeless.clear();
      window.messages.clear();
      window.cameraCodes.clear();
      ASSERT_TRUE(Choose(4028, choice));
      QCoreApplication::processEvents();
      EXPECT_EQ(g_sDedicated.sAssistCameraMAC, registered);
      EXPECT_EQ(Popup(4028)->text(), registered) << "the row shows the body's camera";
      EXPECT_TRUE(window.cameraCodes.isEmpty()) << "the camera stays as it was";
      // Compared as a whole list, so a reason given twice fails as well. For a lost body the list
      // must be empty, because the window reports that and a second message would only repeat it.
      EXPECT_EQ(window.modeless, c.said.isEmpty() ? QStringList() : QStringList{c.said});
      EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('|').toStdString();
    }
  }
  window.commandListResult = 1;
  window.sendEnd = SendEnd::Answered();
  Make();
  window.modeless.clear();
  ASSERT_TRUE(Choose(4028, -1));
  QCoreApplication::processEvents();
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC, QStringLiteral("00:00:00:00:00:00"));
  EXPECT_EQ(Popup(4028)->text(), QStringLiteral("Not connect"));
  // Code 6 releases the camera. It is sent after the body has taken the change, whereas in the
  // cases above no code at all may reach the camera.
  EXPECT_EQ(window.cameraCodes, QList<int>{6}) << "the camera is let go";
  EXPECT_TRUE(window.modeless.isEmpty());
}

// "Not connect" clears the camera address on the body only when the program
// holds one the body gave it or took; the simulated camera, the program's
// choice alone, is only forgotten, and the body is told nothing.
TEST_F(SettingsTest, NotConnectClearsTheBodysCameraAddressOnlyWhereOneIsRegistered) {
  const struct {
    const char* stored;
    bool clearsTheBody;
  } cases[] = {{"00.11.1C.AB.CD.01", true}, {"Simulator", false}, {"simulator", false}, {"", false}};
  // The word for the simulated camera appears in two spellings because it has to be recognised
  // without regard to case. Taken for an address, it would send a clearing command to a body that
  // never had a camera registered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    g_sDedicated.sAssistCameraMAC = QString::fromLatin1(c.stored);
    window.cameras = {};
    window.commandLists.clear();
    Make();
    ASSERT_TRUE(Choose(4028, -1));
    QCoreApplication::processEvents();
    QStringList sent;
    for (const QStringList& commands : window.commandLists) sent << commands.join(' ');
    // The lists are joined with a slash between them, so the expected text also says that all the
    // commands went out in one list, with the clearing of the address first. In the other three
    // cases nothing may be sent.
    EXPECT_EQ(sent.join(" / ").toStdString(), c.clearsTheBody ? "5028,0,0,0,0,0,0 5828 0104,14" : "");
    EXPECT_TRUE(g_sDedicated.sAssistCameraMAC.isEmpty() || !IsValidMacAddress(g_sDedicated.sAssistCameraMAC))
        << g_sDedicated.sAssistCameraMAC.toStdString();
    // Compared in lower case so that neither spelling is left behind; if it were, the simulated
    // camera would be back the next time the record is read.
    EXPECT_NE(g_sDedicated.sAssistCameraMAC.toLower(), QStringLiteral("simulator"));
    EXPECT_EQ(Popup(4028)->text(), QStringLiteral("Not connect"));
  }
}

}  // namespace
