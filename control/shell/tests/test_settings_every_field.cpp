// Every field of every tab of the settings form on the running program and
// the simulated sample body: a change taken back before Send sends nothing
// (no question, no "Sent.", no frame, the body's records as they were), and a
// change sent is kept by the body and, after a restart of the program (the
// body stays on), shown again and held in the program's settings file.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <map>
#include <vector>

#include "AppConfig.h"
#include "BodyThroughTheDriver.h"
#include "DataFolders.h"
#include "LinkEnv.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "RecordValueLists.h"
#include "SettingsOnBody.h"

namespace {

// How a field is worked: a list (another row, then the row it showed), a text
// entry (another text, then the text it showed), a pair of radio buttons.
enum class Kind { kList, kText, kRadio };

struct Field {
  int tab;
  int code;
  const char* what;
  Kind kind = Kind::kList;
  const char* otherText = nullptr;  // kText: what is typed first
  int radioPartner = 0;             // kRadio: the button tapped first
  bool sent = true;                 // also changed and sent (false: why in `note`)
  const char* note = nullptr;
};

// What the sample body has, tab by tab. A field changed by its partner (the
// two of a pair stay different) is sent through the first of the pair.
const Field kFields[] = {
    // General
    {4005, 4026, "Link type", Kind::kList, nullptr, 0, false, "another link would end the connection"},
    {4005, 4027, "Name", Kind::kText, "Other7"},
    {4005, 4038, "DHCP"},
    {4005, 4039, "IP address", Kind::kText, "10.1.2.3"},
    {4005, 4042, "Subnet mask", Kind::kText, "255.255.0.0"},
    {4005, 4043, "Default gateway", Kind::kText, "10.1.0.1"},
    // Connection
    {4007, 4081, "Filter turret 1 shutter"},
    {4007, 4082, "Filter turret 2 shutter", Kind::kList, nullptr, 0, false, "follows filter turret 1's"},
    {4007, 4084, "Camera 1"},
    {4007, 4085, "Camera 2"},
    {4007, 4087, "Filter turret 1 upper/lower"},
    {4007, 4088, "Filter turret 2 upper/lower", Kind::kList, nullptr, 0, false, "follows filter turret 1's"},
    {4007, 4090, "Barrier filter 1 side"},
    {4007, 4091, "Barrier filter 2 side", Kind::kList, nullptr, 0, false, "follows barrier filter 1's"},
    {4007, 4093, "Main branch 1 upper/lower"},
    {4007, 4094, "Main branch 2 upper/lower", Kind::kList, nullptr, 0, false, "follows main branch 1's"},
    {4007, 4096, "Incubator"},
    {4007, 4099, "LED wavelength", Kind::kText, "500"},
    // Optical Device
    {4008, 4104, "Objective 1"},
    {4008, 4106, "DIC slider 1"},
    {4008, 4108, "Objective 2"},
    {4008, 4110, "DIC slider 2"},
    {4008, 4112, "Objective 3"},
    {4008, 4114, "DIC slider 3"},
    {4008, 4116, "Objective 4"},
    {4008, 4118, "DIC slider 4"},
    {4008, 4120, "Objective 5"},
    {4008, 4122, "DIC slider 5"},
    {4008, 4124, "Objective 6"},
    {4008, 4126, "DIC slider 6"},
    {4008, 4129, "Condenser 1"},
    {4008, 4131, "Condenser 2"},
    {4008, 4133, "Condenser 3"},
    {4008, 4135, "Condenser 4"},
    {4008, 4137, "Condenser 5"},
    {4008, 4139, "Condenser 6"},
    {4008, 4141, "Condenser 7"},
    {4008, 4144, "Filter turret 1, 1"},
    {4008, 4147, "Filter turret 1, 2"},
    {4008, 4150, "Filter turret 1, 3"},
    {4008, 4153, "Filter turret 1, 4"},
    {4008, 4156, "Filter turret 1, 5"},
    {4008, 4159, "Filter turret 1, 6"},
    {4008, 4163, "Filter turret 2, 1"},
    {4008, 4166, "Filter turret 2, 2"},
    {4008, 4169, "Filter turret 2, 3"},
    {4008, 4172, "Filter turret 2, 4"},
    {4008, 4175, "Filter turret 2, 5"},
    {4008, 4178, "Filter turret 2, 6"},
    {4008, 4182, "Barrier filter 1, 1"},
    {4008, 4184, "Barrier filter 1, 2"},
    {4008, 4186, "Barrier filter 1, 3"},
    {4008, 4188, "Barrier filter 1, 4"},
    {4008, 4190, "Barrier filter 1, 5"},
    {4008, 4192, "Barrier filter 1, 6"},
    {4008, 4194, "Barrier filter 1, 7"},
    {4008, 4197, "Barrier filter 2, 1"},
    {4008, 4199, "Barrier filter 2, 2"},
    {4008, 4201, "Barrier filter 2, 3"},
    {4008, 4203, "Barrier filter 2, 4"},
    {4008, 4205, "Barrier filter 2, 5"},
    {4008, 4207, "Barrier filter 2, 6"},
    {4008, 4209, "Barrier filter 2, 7"},
    {4008, 4212, "Inter Mag. range"},
    {4008, 4214, "Tube base 1"},
    {4008, 4216, "Tube base 2"},
    {4008, 4218, "Tube base 3"},
    {4008, 4221, "Light path 1", Kind::kText, "P1"},
    {4008, 4222, "Light path 2", Kind::kText, "P2"},
    {4008, 4223, "Light path 3", Kind::kText, "P3"},
    {4008, 4224, "Light path 4", Kind::kText, "P4"},
    // Movement
    {4010, 4259, "Nosepiece toggle OFF", Kind::kRadio, nullptr, 4260},
    {4010, 4268, "Rotation", Kind::kList, nullptr, 0, false,
     "its last row (\"Disable Rotation (Persistent)\", 2) is refused by the sample firmware"},
    {4010, 4269, "Nosepiece speed"},
    {4010, 4271, "Nosepiece position 1 on"},
    {4010, 4273, "Bottom"},
    {4010, 4275, "Z Escaping"},
    {4010, 4276, "Z stage initial", Kind::kList, nullptr, 0, false, "the simulated body keeps no value for it"},
    {4010, 4277, "Z Mode"},
    {4010, 4279, "Skip empty nosepiece positions"},
    {4010, 4280, "Movement 1510"},
    {4010, 4281, "Movement 1514"},
    {4010, 4282, "Movement 150C"},
    {4010, 4284, "FL1 speed"},
    {4010, 4285, "FL2 speed"},
    {4010, 4287, "FL shutter initial"},
    {4010, 4289, "Light path initial"},
    // Link
    {4011, 4296, "Autorun 1, nosepiece"},
    {4011, 4297, "Autorun 1, condenser"},
    {4011, 4298, "Autorun 1, FL1"},
    {4011, 4299, "Autorun 1, FL1 shutter"},
    {4011, 4300, "Autorun 1, FL2 shutter"},
    {4011, 4301, "Autorun 1, barrier 1"},
    {4011, 4302, "Autorun 1, barrier 2"},
    {4011, 4304, "Link 6004"},
    {4011, 4307, "Intensity of position 1", Kind::kText, "40"},
    {4011, 4310, "Parfocal correction"},
    {4011, 4316, "Parcentricity correction"},
    // Controller
    {4012, 4322, "Function button 1"},
    {4012, 4323, "Function button 2"},
    {4012, 4324, "Function button 3"},
    {4012, 4325, "Function button 4"},
    {4012, 4326, "Function button 5"},
    {4012, 4327, "Function button 6"},
    {4012, 4328, "Function button 7"},
    {4012, 4329, "Function button 8"},
    {4012, 4343, "Controller 0324 first"},
    {4012, 4344, "Controller 0324 second"},
    {4012, 4346, "Controller 020C"},
    {4012, 4348, "Controller 0210 first"},
    {4012, 4349, "Controller 0210 second"},
    {4012, 4350, "Controller 023C"},
    {4012, 4354, "Controller 0218"},
    {4012, 4355, "Controller 0234"},
    {4012, 4356, "Controller 021C"},
    {4012, 4357, "Controller 0238"},
    {4012, 4358, "Controller 0240"},
    {4012, 4360, "Controller 022C"},
    {4012, 4362, "Controller 0304 1"},
    {4012, 4363, "Controller 0304 2"},
    {4012, 4364, "Controller 0304 3"},
    {4012, 4365, "Controller 0304 4"},
    {4012, 4366, "Controller 0308"},
    {4012, 4368, "Dial 1"},
    {4012, 4369, "Dial 2"},
    {4012, 4370, "Dial 3"},
    // Indicator
    {4013, 4372, "Indicator FnL"},
    {4013, 4373, "Indicator FnR"},
    {4013, 4375, "Indicator view"},
    {4013, 4377, "Indicator 031C"},
    {4013, 4379, "LCD page 1, 1"},
    {4013, 4380, "LCD page 1, 2"},
    {4013, 4381, "LCD page 1, 3"},
    {4013, 4383, "Indicator 0208"},
    {4013, 4384, "Indicator 0230"},
    {4013, 4386, "Indicator 0204"},
};

// Items of the tabs that are no setting of the body, or that the sample body
// does not offer, each with the reason.
struct NotAField {
  int tab;
  int code;
  const char* why;
};
const NotAField kNotFields[] = {
    {4005, 4021, "the language: the program's own setting, nothing of it reaches the body"},
    {4005, 4022, "disabled: the second language follows the first"},
    {4005, 4028, "the assist camera: chosen from the cameras found, none on the sample body"},
    {4005, 4030, "picks a registration row for Register, the program's own list"},
    {4007, 4430, "no TIRF module is offered: the sample body has none in its illuminator list"},
    {4007, 4098, "picks the LED channel whose wavelength shows"},
    {4008, 4146, "the text of an open position: fixed, it opens no entry"},
    {4008, 4165, "the text of an open position: fixed, it opens no entry"},
    {4008, 4177, "the text of the analyzer's position: fixed, it opens no entry"},
    {4008, 4149, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4152, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4155, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4158, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4161, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4168, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4171, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4174, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4008, 4180, "the text of a catalogue filter cube: it follows the cube chosen and opens no entry"},
    {4009, 0, "the program's own optional catalogues, never the body's"},
    {4010, 4270, "picks the nosepiece position of the row below"},
    {4010, 4291, "opens the branch initialisation dialog"},
    {4010, 4292, "opens the branch initialisation dialog"},
    {4011, 4294, "disabled: the sample body has no 600C setting"},
    {4011, 4295, "picks the autorun position of the rows below"},
    {4011, 4306, "picks the nosepiece position of the intensity"},
    {4011, 4312, "shows the parfocal correction; Set and Reset act at once"},
    {4011, 4318, "shows the parcentricity correction; Set and Reset act at once"},
    {4013, 4378, "picks the LCD page of the rows below"},
    {4014, 4388, "disabled: no assist camera on the sample body"},
    {4015, 0, "disabled: the sample body has no Brisa illuminator"},
};

// Frames that set something, handed to the body, counted from the link's log
// on whatever thread; a query (its code + 0x0800) reads and is not counted.
struct SentFrames {
  SentFrames() {
    SetLinkLogWatcher([this](const QString& text, int) {
      static const QLatin1String tag("Command: ");
      if (!text.startsWith(tag)) return;
      const int codeHigh = text.mid(tag.size() + 4, 2).toInt(nullptr, 16);
      if ((codeHigh & 0x08) == 0) ++count;
    });
  }
  ~SentFrames() { SetLinkLogWatcher(nullptr); }
  std::atomic<int> count{0};
};

// The body's settings as the program read them.
QVariantList BodyRecords() {
  QVariantList all = WriteQmcMetaData(g_sMetaData);
  all << WriteQmcDedicated(g_sDedicated) << WriteQmcModeData(g_sMode) << WriteSysData(g_sDedicated);
  return all;
}

std::string Differences(const QVariantList& a, const QVariantList& b) {
  std::string out;
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const QString x = i < a.size() ? a[i].toString() : QStringLiteral("<none>");
    const QString y = i < b.size() ? b[i].toString() : QStringLiteral("<none>");
    if (x != y) out += "[" + std::to_string(i) + "] " + x.toStdString() + " -> " + y.toStdString() + "\n";
  }
  return out;
}

// A value of the list other than the one it shows.
int OtherValue(const CustomPushButton& item, int shown) {
  // From the end: the first rows of the longer lists are their headings.
  for (qsizetype i = item.itemValues.size() - 1; i >= 0; --i)
    if (item.itemValues[i].toInt() != shown) return item.itemValues[i].toInt();
  return shown;
}

bool Codes(int tab, int code) {
  for (const Field& f : kFields)
    if (f.tab == tab && f.code == code) return true;
  for (const NotAField& n : kNotFields)
    if (n.tab == tab && (n.code == code || n.code == 0)) return true;
  return false;
}

// Every list and text entry the tab shows enabled is in one of the tables.
void ExpectEveryItemListed(FormSettings& form, int tab) {
  const QRegularExpression name(QStringLiteral("^subItem(\\d+)$"));
  for (QWidget* w : form.TabArea(tab)->findChildren<QWidget*>()) {
    const auto m = name.match(w->objectName());
    if (!m.hasMatch() || !w->isVisible()) continue;
    const bool list = qobject_cast<CustomPushButton*>(w) != nullptr;
    if (!list && !qobject_cast<CustomEditButton*>(w)) continue;
    const int code = m.captured(1).toInt();
    EXPECT_TRUE(Codes(tab, code)) << "tab " << tab << ": item " << code << " is in no table";
    if (!w->isEnabled()) {
      bool said = false;
      for (const NotAField& n : kNotFields) said |= n.tab == tab && (n.code == code || n.code == 0);
      EXPECT_TRUE(said) << "tab " << tab << ": item " << code << " is disabled without a reason";
    }
  }
}

// Changes the field to another value; its text or value before is returned in `before`.
::testing::AssertionResult Change(FormSettings& form, const Field& f, QString* before, QString* chosen) {
  if (f.kind == Kind::kText) {
    *before = form.GetItemText(f.code);
    *chosen = QString::fromLatin1(f.otherText);
    if (*chosen == *before) *chosen += QLatin1Char('9');
    return EnterSettingsText(form, f.code, *chosen);
  }
  if (f.kind == Kind::kRadio) {
    *before = QString::number(f.code);
    *chosen = QString::number(f.radioPartner);
    TapItem(form, f.radioPartner);
    return ::testing::AssertionSuccess();
  }
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(f.code));
  if (!item) return ::testing::AssertionFailure() << "no item";
  const int shown = form.GetItemValue(f.code);
  const int other = OtherValue(*item, shown);
  if (other == shown) return ::testing::AssertionFailure() << "one value only";
  *before = QString::number(shown);
  *chosen = QString::number(other);
  return Choose(form, f.code, other);
}

::testing::AssertionResult ChangeBack(FormSettings& form, const Field& f, const QString& before) {
  if (f.kind == Kind::kText) return EnterSettingsText(form, f.code, before);
  if (f.kind == Kind::kRadio) {
    TapItem(form, before.toInt());
    return ::testing::AssertionSuccess();
  }
  return Choose(form, f.code, before.toInt());
}

// What the field shows, in the terms of Change().
QString Shown(FormSettings& form, const Field& f) {
  if (f.kind == Kind::kText) return form.GetItemText(f.code);
  if (f.kind == Kind::kRadio) return form.editDedicated.iSet1500 == f.code - 4259 ? QString::number(f.code)
                                                                                   : QString::number(f.radioPartner);
  return QString::number(form.GetItemValue(f.code));
}

TEST(SettingsEveryFieldOnTheSimulatedBody, ATakenBackChangeSendsNothingAndASentOneIsKeptAcrossARestart) {
  AnsweringModalRunner answers;
  SentFrames frames;
  ProgramOnSimulatedBody run("k7all", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  std::map<int, QString> sentValues;
  {
    MainWindow& window = run.window();
    FormSettings* form = window.Settings();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForLinkSettled(window));
    std::vector<int> tabs;
    for (const Field& f : kFields)
      if (tabs.empty() || tabs.back() != f.tab) tabs.push_back(f.tab);
    for (const NotAField& n : kNotFields)
      if (n.code == 0) {
        DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(n.tab));
        ASSERT_NE(button, nullptr);
        if (n.tab == 4015) {
          EXPECT_FALSE(button->isEnabled()) << n.why;
        }
      }

    // Taken back: nothing goes out, the body holds what it held.
    for (int tab : tabs) {
      SCOPED_TRACE(testing::Message() << "tab " << tab);
      OpenTab(*form, tab);
      ExpectEveryItemListed(*form, tab);
      const QVariantList held = BodyRecords();
      for (const Field& f : kFields) {
        if (f.tab != tab) continue;
        SCOPED_TRACE(f.what);
        QString before, chosen;
        ASSERT_TRUE(Change(*form, f, &before, &chosen));
        ASSERT_TRUE(ChangeBack(*form, f, before));
        EXPECT_EQ(Shown(*form, f).toStdString(), before.toStdString());
        answers.texts.clear();
        const int sentBefore = frames.count;
        TapSkin(*form, QStringLiteral("SendButton"));
        ASSERT_TRUE(WaitForLinkSettled(window));
        EXPECT_FALSE(answers.texts.contains(QStringLiteral("Send to microscope?")))
            << answers.texts.join(" / ").toStdString();
        EXPECT_FALSE(answers.texts.contains(QStringLiteral("Sent.")));
        EXPECT_EQ(frames.count, sentBefore) << "frames went to the body";
      }
      ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
      EXPECT_EQ(Differences(held, BodyRecords()), "") << "the body's records changed";
    }

    // Changed and sent, one Send per tab: the body keeps it and the form shows it.
    for (int tab : tabs) {
      SCOPED_TRACE(testing::Message() << "tab " << tab);
      OpenTab(*form, tab);
      std::map<int, QString> chosenHere;
      for (const Field& f : kFields) {
        if (f.tab != tab || !f.sent) continue;
        SCOPED_TRACE(f.what);
        QString before, chosen;
        ASSERT_TRUE(Change(*form, f, &before, &chosen));
        chosenHere[f.code] = Shown(*form, f);
      }
      answers.texts.clear();
      TapSkin(*form, QStringLiteral("SendButton"));
      EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?"))) << answers.texts.join(" / ").toStdString();
      EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
      ASSERT_TRUE(WaitForLinkSettled(window, 30000));
      EXPECT_FALSE(answers.texts.join(" ").contains(QStringLiteral("refused"))) << answers.texts.join(" / ").toStdString();
      ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
      for (const auto& [code, shown] : chosenHere) {
        for (const Field& f : kFields) {
          if (f.tab == tab && f.code == code) {
            EXPECT_EQ(Shown(*form, f).toStdString(), shown.toStdString()) << f.what << ": read back from the body";
          }
        }
        sentValues[code] = shown;
      }
    }
  }
  // An export made now holds what the body holds, field by field as a host reads it.
  {
    answers.texts.clear();
    ASSERT_TRUE(ExportAs(*run.window().Settings(), answers, QStringLiteral("every")));
    QmcDedicated exported;
    ASSERT_TRUE(LoadMicData(SettingsExportFolder() + QStringLiteral("/every.ini"), nullptr, nullptr, &exported, nullptr));
    EXPECT_EQ(DedicatedDiffersFromTheBody(exported), "") << "the export holds what the body holds";
  }
  // The program restarts; the body stays on, as a microscope does.
  BodyKeptOn body;
  ASSERT_TRUE(body.open());
  const QVariantList heldBeforeRestart = BodyRecords();
  run.Stop();
  QmcMetaData fileMeta;
  QmcDedicated fileDedicated;
  QmcModeData fileModes;
  ASSERT_TRUE(LoadMicData(GetIniFilePath(), nullptr, &fileMeta, &fileDedicated, &fileModes));
  // The body without the program now, read by a host of our own.
  EXPECT_EQ(DedicatedDiffersFromTheBody(fileDedicated), "") << "the settings file holds what the body holds";
  ASSERT_TRUE(run.Start());
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  EXPECT_EQ(Differences(heldBeforeRestart, BodyRecords()), "") << "the body kept what it held";
  // The file's metadata ends before the catalogues, which the program keeps apart.
  const QVariantList fileMetaValues = WriteQmcMetaData(fileMeta);
  EXPECT_EQ(Differences(fileMetaValues, WriteQmcMetaData(g_sMetaData).mid(0, fileMetaValues.size())), "")
      << "the settings file holds the body's metadata";
  // The part codes as the body keeps them, not as the program derives them from the status.
  QmcDedicated held = g_sDedicated;
  PartCodesAsTheBodyHolds(held);
  EXPECT_EQ(Differences(WriteQmcDedicated(fileDedicated), WriteQmcDedicated(held)), "")
      << "the settings file holds the body's settings";
  for (const Field& f : kFields) {
    if (!f.sent) continue;
    SCOPED_TRACE(f.what);
    OpenTab(*form, f.tab);
    EXPECT_EQ(Shown(*form, f).toStdString(), sentValues[f.code].toStdString()) << "shown again after the restart";
  }
  EXPECT_TRUE(body.Release());
}

}  // namespace

namespace {

// The Indicator tab's rows that show "-----" where the body holds 0 (the
// function LEDs, the joystick LCD's lines) offer it: chosen back after
// another, nothing goes out; chosen after another was sent, the body holds
// 0 again, as a host of our own reads it.
TEST(SettingsEveryFieldOnTheSimulatedBody, TheIndicatorRowsOfferTheNoneTheyShow) {
  AnsweringModalRunner answers;
  SentFrames frames;
  ProgramOnSimulatedBody run("k7none", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(window));
  // What the body holds: LED 1 and 2, the lines of page 1.
  const struct {
    int code;
    const char* query;
    int value;  // the index of the value in the answer
  } rows[] = {{4372, "0B14:1", 1}, {4373, "0B14:2", 1}, {4379, "0B18:1", 1}, {4380, "0B18:1", 2}, {4381, "0B18:1", 3}};
  auto bodyHolds = [](const char* query, int value) {
    int32_t v = -1;
    EXPECT_TRUE(AskTheBodyFor(QString::fromLatin1(query), value, &v)) << query;
    return v;
  };
  // Page 1 is the page the LCD rows show at first.
  OpenTab(*form, 4013);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    ASSERT_EQ(bodyHolds(r.query, r.value), 0) << "the sample body holds none";
    auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(r.code));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("-----"));
    ASSERT_TRUE(Choose(*form, r.code, 12));
    ASSERT_TRUE(Choose(*form, r.code, 0));
    EXPECT_EQ(item->text(), QStringLiteral("-----"));
  }
  answers.texts.clear();
  const int sentBefore = frames.count;
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(answers.texts, QStringList()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(frames.count, sentBefore) << "frames went to the body";

  // Another sent, then "-----" sent: the body holds none again.
  for (int none : {0, 1}) {
    for (const auto& r : rows) ASSERT_TRUE(Choose(*form, r.code, none ? 0 : 12));
    answers.texts.clear();
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(window, 30000));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
    for (const auto& r : rows) EXPECT_EQ(bodyHolds(r.query, r.value), none ? 0 : 12) << r.code;
  }
}

}  // namespace
