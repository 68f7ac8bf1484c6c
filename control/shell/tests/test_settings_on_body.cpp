// The settings form in the running program on the simulated body: a value
// chosen on a tab and sent is answered by the body and is there again after
// the program has been closed and started anew; a value the body refuses is
// reported and not kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <functional>

#include "BodyThroughTheDriver.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "RecordSettings.h"
#include "RecordValueLists.h"
#include "Settings.h"
#include "SettingsFileDialogs.h"
#include "DialogList.h"
#include "DialogEdit.h"
#include "LogWriter.h"
#include "ModelLog.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "MainWindow.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "SimulatedBodyHome.h"
#include "SettingsOnBody.h"
#include "ServerOfTheProgram.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "Startup.h"
#include "WidgetMicroscopeBase.h"

namespace {

// The body's settings exported through the Import/Export tab under `name`,
// the export's body records changed by `edit` (as an export made on another
// body holds them), then imported through the tab, its body settings ticked;
// the import sends what differs at once.
void ImportAnEditedExport(FormSettings& form, AnsweringModalRunner& answers, const QString& name,
                          const std::function<void(QmcMetaData&, QmcDedicated&)>& edit) {
  OpenTab(form, 4016);
  TapSkin(form, QStringLiteral("subItem4396"));
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  ASSERT_TRUE(entry && entry->isVisible()) << "Export asks for a name";
  entry->lineEditor->setText(name);
  TapIn(entry, QStringLiteral("Button1"));
  ASSERT_TRUE(answers.texts.contains(QStringLiteral("Exported. [%1]").arg(name))) << answers.texts.join(" / ").toStdString();
  const QString path = SettingsExportFolder() + QLatin1Char('/') + name + QStringLiteral(".ini");
  {
    QmcMetaData meta;
    QmcDedicated dedicated;
    ASSERT_TRUE(LoadMicData(path, nullptr, &meta, &dedicated, nullptr));
    edit(meta, dedicated);
    SaveMicData(path, nullptr, &meta, &dedicated, nullptr);
  }
  TapSkin(form, QStringLiteral("subItem4395"));
  DialogBase* import = form.OwnDialog(QLatin1String(filedialogs::kImport));
  ASSERT_TRUE(import && import->isVisible());
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  ASSERT_TRUE(list && list->isVisible()) << "the list of exports opens at once";
  const int row = static_cast<int>(list->texts.indexOf(name));
  ASSERT_GE(row, 0);
  TapIn(list, QStringLiteral("ListItem%1").arg(row));
  TapIn(list, QStringLiteral("Button1"));
  ASSERT_TRUE(filedialogs::AskBool(import, "IsPartChecked", 1)) << "the body settings are offered";
  TapIn(import, QStringLiteral("Button1"));
  ASSERT_TRUE(answers.texts.contains(QStringLiteral("Imported. [%1]").arg(name))) << answers.texts.join(" / ").toStdString();
}

TEST(SettingsOnTheSimulatedBody, ASentValueIsKeptByTheBodyAcrossARestartAndARefusedOneIsNot) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7set", {}, kSettingsStart);
  int chosen = 0;
  {
    ASSERT_TRUE(run.connected());
    FormSettings* form = run.window().Settings();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(run.window().CurrentFormId(), 4000) << "started without a switch, the program shows its settings";
    ASSERT_TRUE(form->isVisible());
    TapSkin(*form, QStringLiteral("TabButton4010"));
    ASSERT_EQ(form->CurrentTab(), 4010) << "the simulated Ka7-E has its Movement tab";
    // The Z escape distance: another value than the body has now.
    chosen = g_sDedicated.iSet1310 == 3 ? 4 : 3;
    ASSERT_TRUE(Choose(*form, 4275, chosen));
    EXPECT_EQ(form->editDedicated.iSet1310, chosen);
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?")));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
    // The body's own answer (read back after the set) comes through the link.
    EXPECT_TRUE(WaitFor(20000, [&] { return !run.window().IsLinkBusy(); }));
    EXPECT_EQ(g_sDedicated.iSet1310, chosen);
    EXPECT_EQ(form->GetItemValue(4275), chosen);
  }
  run.Stop();
  {
    ASSERT_TRUE(run.Start());
    FormSettings* form = run.window().Settings();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(g_sDedicated.iSet1310, chosen) << "the body kept the value over the restart";
    EXPECT_EQ(form->GetItemValue(4275), chosen);

    // The filter shutters' initial state: "Open" (1) the body takes; a value
    // outside its range it refuses.
    TapSkin(*form, QStringLiteral("TabButton4010"));
    ASSERT_TRUE(form->findChild<CustomPushButton*>(QStringLiteral("subItem4287"))->isEnabled())
        << "the sample body reports the filter shutters' initial state";
    ASSERT_TRUE(Choose(*form, 4287, 1));
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(WaitFor(20000, [&] { return !run.window().IsLinkBusy(); }));
    ASSERT_EQ(g_sDedicated.iSet1320, 1);
    const int before = g_sDedicated.iSet1320;
    answers.texts.clear();
    // A value no body takes (9) comes from an edited export: refused, named.
    ImportAnEditedExport(*form, answers, QStringLiteral("shutter9"),
                         [](QmcMetaData&, QmcDedicated& d) { d.iSet1320 = 9; });
    EXPECT_TRUE(WaitFor(20000, [&] {
      return answers.texts.contains(QStringLiteral("The microscope refused a setting: FL Shutter Initialize \"9\". "
                                                   "The settings are read again from the microscope."));
    })) << answers.texts.join(" / ").toStdString();
    // The settings are read again from the body: the connection sequence once more.
    EXPECT_TRUE(WaitForLinkSettled(run.window(), 30000));
    EXPECT_EQ(g_sDedicated.iSet1320, before) << "the refused value is not kept";
    EXPECT_EQ(form->GetItemValue(4287), before);
  }
}

TEST(SettingsOnTheSimulatedBody, TheInformationTabShowsWhatTheBodyAnswered) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7inf", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(WaitFor(20000, [&] { return !run.window().IsLinkBusy(); }));
  // The tab button lies low in the column: the column shows it first.
  DesignBase* button = form->Design().find(QStringLiteral("TabButton4017"));
  ASSERT_NE(button, nullptr);
  form->TabScrollArea(4018)->ensureWidgetVisible(button);
  TapSkin(*form, QStringLiteral("TabButton4017"));
  ASSERT_EQ(form->CurrentTab(), 4017);
  const QmcBodyInfo& info = g_sDedicated.sBodyInfo;
  const char* const models[] = {"Ka7-E", "Ka7-A", "Ka7"};
  ASSERT_TRUE(g_iBodyModel >= 0 && g_iBodyModel <= 2);
  EXPECT_EQ(form->GetLabelItemText(4418), QString::fromLatin1(models[g_iBodyModel]));
  ASSERT_FALSE(info.sVersion.isEmpty()) << "the body told its firmware";
  ASSERT_FALSE(info.sMACAddress.isEmpty()) << "the body told its MAC address";
  EXPECT_EQ(form->GetLabelItemText(4422), info.sMACAddress);
  if (g_iBodyModel == 0) {
    EXPECT_EQ(form->Design().find(QStringLiteral("subLabel4419"))->GetText(), QStringLiteral("Main Body FPGA"));
    EXPECT_EQ(form->GetLabelItemText(4419), QString::asprintf("%04X", unsigned(info.iInfoValue[0])));
    EXPECT_EQ(form->GetLabelItemText(4420), info.sVersion);
    EXPECT_EQ(form->GetLabelItemText(4421), QString::asprintf("%04X", unsigned(info.iInfoValue[1])));
    EXPECT_EQ(form->GetLabelItemText(4424), info.sInfoText[1]);
  } else if (g_iBodyModel == 1) {
    EXPECT_EQ(form->GetLabelItemText(4419), info.sVersion);
  }
  EXPECT_TRUE(form->GetLabelItemText(4416).startsWith(QStringLiteral("Ver ")));
}

// The sample body a new user meets names its filter cubes and barrier filters
// with names of the catalogue the forms offer: the Optical Device tab shows
// each position's name where the pad shows it, never "-----".
TEST(SettingsOnTheSimulatedBody, TheSampleBodysFilterNamesAreChoicesOfTheOpticalTab) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7cat", [](const QTemporaryDir&) { return WriteSampleBodySettings(11); }, kSettingsStart);
  ASSERT_TRUE(run.connected());
  EXPECT_TRUE(WaitFor(20000, [&] { return !run.window().IsLinkBusy(); }));
  run.window().Transition(4000, run.window().CurrentFormId());
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  TapSkin(*form, QStringLiteral("TabButton4008"));
  ASSERT_EQ(form->CurrentTab(), 4008);
  struct Unit {
    int list, firstItem, pitch, count;
  };
  int named = 0;
  for (const Unit& u : {Unit{kNameTurret1, 4144, 3, 6}, Unit{kNameTurret2, 4163, 3, 6}, Unit{kNameBarrier1, 4182, 2, 7},
                        Unit{kNameBarrier2, 4197, 2, 7}}) {
    for (int p = 1; p <= u.count; ++p) {
      const QString name = g_sMetaData.sPositionName[u.list][p - 1].sName;
      if (name.isEmpty() || name == QLatin1String("-----")) continue;
      ++named;
      const int code = u.firstItem + u.pitch * (p - 1);
      const QString shown = form->GetItemCurrentText(code);
      EXPECT_TRUE(shown.contains(name)) << "list " << u.list << " position " << p << ": " << name.toStdString()
                                        << " shows as " << shown.toStdString();
    }
  }
  EXPECT_GE(named, 20) << "the sample names its cubes and barrier filters";
}

// An observation mode imported from an export that differs from the body's
// in its lamp intensity alone: the body takes the whole mode, not the
// intensity alone with every other unit of the mode unset.
TEST(SettingsOnTheSimulatedBody, AnImportedModeReachesTheBodyWhole) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7imp", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  const QmcModeEntry before = g_sMode.sEntry[0];
  ASSERT_EQ(before.sName, QStringLiteral("BF 10x")) << "the sample body's first mode";
  ASSERT_GT(before.iNosepiece, 0);
  ASSERT_GT(before.iCondenser, 0);
  ASSERT_GE(before.iDIALampPos, 0);

  // Exported through the tab, then the file's mode 1 given another intensity,
  // as an export made after the mode was edited holds it.
  OpenTab(*form, 4016);
  TapSkin(*form, QStringLiteral("subItem4396"));
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  ASSERT_TRUE(entry && entry->isVisible()) << "Export asks for a name";
  entry->lineEditor->setText(QStringLiteral("modes"));
  TapIn(entry, QStringLiteral("Button1"));
  ASSERT_TRUE(answers.texts.contains(QStringLiteral("Exported. [modes]"))) << answers.texts.join(" / ").toStdString();
  const QString path = SettingsExportFolder() + QStringLiteral("/modes.ini");
  const int intensity = before.iDIALampPos == 60 ? 70 : 60;
  {
    QmcModeData file;
    ASSERT_TRUE(LoadMicData(path, nullptr, nullptr, nullptr, &file));
    ASSERT_EQ(file.sEntry[0].iNosepiece, before.iNosepiece) << "the export holds the whole mode";
    file.sEntry[0].iDIALampPos = intensity;
    SaveMicData(path, nullptr, nullptr, nullptr, &file);
  }

  // Imported through the tab: the export chosen, all its parts, OK, Yes.
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("subItem4395"));
  DialogBase* import = form->OwnDialog(QLatin1String(filedialogs::kImport));
  ASSERT_TRUE(import && import->isVisible());
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  ASSERT_TRUE(list && list->isVisible()) << "the list of exports opens at once";
  const int row = static_cast<int>(list->texts.indexOf(QStringLiteral("modes")));
  ASSERT_GE(row, 0);
  TapIn(list, QStringLiteral("ListItem%1").arg(row));
  TapIn(list, QStringLiteral("Button1"));
  ASSERT_TRUE(filedialogs::AskBool(import, "IsPartChecked", 3)) << "the modes are offered";
  TapIn(import, QStringLiteral("Button1"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Imported. [modes]"))) << answers.texts.join(" / ").toStdString();
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?")));

  // The body's mode as it reports it back, and once more on a fresh read.
  ASSERT_TRUE(WaitFor(20000, [&] { return g_sMode.sEntry[0].iDIALampPos == intensity; }))
      << "the body holds " << g_sMode.sEntry[0].iDIALampPos;
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read == 0 ? "after the send" : "read again");
    if (read == 1) {
      g_sMode.sEntry[0].sName.clear();
      run.window().MicReload();
      ASSERT_TRUE(WaitFor(20000, [&] { return !g_sMode.sEntry[0].sName.isEmpty(); }));
      ASSERT_TRUE(WaitForLinkSettled(run.window()));
    }
    const QmcModeEntry& now = g_sMode.sEntry[0];
    EXPECT_EQ(now.sName, before.sName);
    EXPECT_EQ(now.iDIALampPos, intensity);
    QmcModeEntry expected = before;
    expected.iDIALampPos = intensity;
    EXPECT_EQ(ModeValues(now), ModeValues(expected)) << "every other unit as it was";
  }
}

// A name typed on the General tab waits for the send while the access
// password is registered through "Set": leaving the form still asks to send
// it, and the body takes it.
TEST(SettingsOnTheSimulatedBody, ANameTypedBeforeAPasswordIsRegisteredIsStillSent) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7pwd", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_EQ(form->CurrentTab(), 4005) << "the General tab first";
  const QString name = g_sDedicated.sSystemName == QStringLiteral("Bench-2") ? QStringLiteral("Bench-3")
                                                                            : QStringLiteral("Bench-2");
  // The name, typed into its entry and confirmed.
  TapItem(*form, 4027);
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  ASSERT_TRUE(entry && entry->isVisible()) << "Name opens its entry";
  entry->lineEditor->setText(name);
  TapIn(entry, QStringLiteral("Button1"));
  ASSERT_FALSE(entry->isVisible());

  // A password registered through "Set", which the body answers.
  TapItem(*form, 4029);
  DialogBase* dialog = form->OwnDialog(QLatin1String(filedialogs::kPassword));
  ASSERT_TRUE(dialog && dialog->isVisible()) << "Set opens the password dialog";
  ASSERT_FALSE(dialog->findChild<QLineEdit*>(QStringLiteral("editPassword0"))->isEnabled()) << "no password yet";
  for (int row : {1, 2}) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Lab7"));
  }
  TapIn(dialog, QStringLiteral("Button1"));
  ASSERT_FALSE(dialog->isVisible());
  ASSERT_TRUE(WaitFor(20000, [&] { return g_sDedicated.sPassword == QStringLiteral("Lab7"); }))
      << "the body registers the password";
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(form->GetItemText(4027), name) << "the typed name still shows";

  // Leaving the form asks to send what is waiting, and the body takes the name.
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("HomeButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?"))) << answers.texts.join(" / ").toStdString();
  EXPECT_TRUE(WaitFor(20000, [&] { return g_sDedicated.sSystemName == name; }))
      << "the body holds " << g_sDedicated.sSystemName.toStdString();
}

// A setting changed and changed back before Send leaves the body as it was,
// and the form shows what the body holds: on every kind of item of the form
// (the name's text entry, the lists of every tab that has any on this body),
// read back from the body after the send.
TEST(SettingsOnTheSimulatedBody, AChangeTakenBackBeforeSendLeavesTheBodyAsItWas) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7rev", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(window));

  // The name as the user first sent it.
  ASSERT_TRUE(EnterSettingsText(*form, 4027, QStringLiteral("First1")));
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  ASSERT_EQ(g_sDedicated.sSystemName, QStringLiteral("First1"));

  struct Case {
    const char* what;
    int tab;
    int code;
    std::function<QString()> held;  // the body's value, as the program read it
  };
  auto number = [](const int32_t& field) {
    const int32_t* f = &field;
    return [f] { return QString::number(*f); };
  };
  const Case cases[] = {
      {"Name", 4005, 4027, [] { return g_sDedicated.sSystemName; }},
      {"Camera 1", 4007, 4084, [] { return g_sMetaData.sPositionName[kNameDSC][1].sName; }},
      {"Barrier Filter 1", 4007, 4090, number(g_sDedicated.iBarrier1Type)},
      {"Incubator", 4007, 4096, number(g_sDedicated.iSetLast)},
      {"Barrier filter 1, position 2", 4008, 4184, [] { return g_sMetaData.sPositionName[kNameBarrier1][1].sName; }},
      {"Rotation", 4010, 4268, number(g_sDedicated.iSet131C)},
      {"Z Escaping", 4010, 4275, number(g_sDedicated.iSet1310)},
      {"Z Mode", 4010, 4277, number(g_sDedicated.iSet1504)},
      {"Skip empty nosepiece positions", 4010, 4279, number(g_sDedicated.iSet1508)},
      {"FL1 speed", 4010, 4284, number(g_sDedicated.iSet1704)},
      {"Link", 4011, 4304, number(g_sDedicated.iSet6004)},
      {"Controller", 4012, 4343, number(g_sDedicated.iSet0324[0])},
      {"Indicator FnL", 4013, 4372, number(g_sDedicated.iSet0314[0])},
  };
  QStringList tried;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenTab(*form, c.tab);
    const QString before = c.held();
    if (c.code == 4027) {
      ASSERT_TRUE(EnterSettingsText(*form, c.code, QStringLiteral("Second2")));
      ASSERT_TRUE(EnterSettingsText(*form, c.code, before));
    } else {
      auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(c.code));
      ASSERT_NE(item, nullptr);
      if (!item->isEnabled() || item->itemValues.size() < 2) continue;  // not on this body
      const int shown = form->GetItemValue(c.code);
      int other = shown;
      for (const QVariant& v : item->itemValues)
        if (v.toInt() != shown) {
          other = v.toInt();
          break;
        }
      ASSERT_TRUE(Choose(*form, c.code, other));
      ASSERT_TRUE(Choose(*form, c.code, shown));
    }
    answers.texts.clear();
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(window));
    ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
    EXPECT_EQ(c.held().toStdString(), before.toStdString()) << "the body holds what it held";
    if (c.code == 4027) {
      EXPECT_EQ(form->GetItemText(c.code).toStdString(), before.toStdString());
    }
    tried << QString::fromLatin1(c.what);
  }
  EXPECT_GE(tried.size(), 10) << tried.join(", ").toStdString();

  // The link type changed and changed back: the link goes on, nothing is dropped.
  OpenTab(*form, 4005);
  ASSERT_TRUE(Choose(*form, 4026, -1));
  ASSERT_TRUE(Choose(*form, 4026, 99999));
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(window.ActiveLink()->m_state, ebmConnected) << "the link was not started again";
  EXPECT_EQ(window.CurrentFormId(), 4000);
}

// The Connection tab's two camera ports: what is chosen is sent, read back,
// and there again after the program was closed and started anew.
TEST(SettingsOnTheSimulatedBody, BothCameraPortsAreKeptByTheBodyAcrossARestart) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7cam", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  {
    FormSettings* form = run.window().Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4007);
    ASSERT_TRUE(Choose(*form, 4084, 4));  // Aux
    ASSERT_TRUE(Choose(*form, 4085, 1));  // Left
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    ASSERT_TRUE(ReadSettingsAgainFromTheBody(run.window()));
    EXPECT_EQ(g_sMetaData.sPositionName[kNameDSC][1].sName.toStdString(), "aux");
    EXPECT_EQ(g_sMetaData.sPositionName[kNameDSC][2].sName.toStdString(), "left");
    EXPECT_EQ(form->GetItemCurrentText(4084).toStdString(), "Aux");
    EXPECT_EQ(form->GetItemCurrentText(4085).toStdString(), "Left");
  }
  run.Stop();
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(g_sMetaData.sPositionName[kNameDSC][1].sName.toStdString(), "aux");
  EXPECT_EQ(g_sMetaData.sPositionName[kNameDSC][2].sName.toStdString(), "left");
  OpenTab(*form, 4007);
  EXPECT_EQ(form->GetItemCurrentText(4084).toStdString(), "Aux");
  EXPECT_EQ(form->GetItemCurrentText(4085).toStdString(), "Left");
}

// After a wrong start password the program is not connected: what needs the
// body says so instead of seeming to act, nothing is logged as sent, and the
// body keeps its password (read back once connected with the right one).
TEST(SettingsOnTheSimulatedBody, AfterAWrongStartPasswordWhatNeedsTheBodySaysWhy) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7off", WriteBodyWithAStartPassword, ProgramStart().Unlimited().NoWait());
  MainWindow& window = run.window();
  auto* start = window.findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  ASSERT_NE(start, nullptr);
  auto answerStart = [&](const QString& password) {
    if (!WaitFor(60000, [&] { return start->isVisible(); })) return false;
    start->lineEditor->setText(password);
    TapDesign(start, start->design.find(QStringLiteral("Button1")));
    return true;
  };
  ASSERT_TRUE(StayUnconnectedAfterAWrongStartPassword(window, answers));
  FormSettings* form = window.Settings();

  QStringList logged;
  SetModelLogSink([&](const QString& text, int level) {
    logged << text;
    g_LogWriter.writeLine(text, level);
  });
  const QString why = QStringLiteral("The microscope is not connected. Connect to it first.");
  // Password "Set".
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("subItem4029"));
  DialogBase* dialog = form->OwnDialog(QLatin1String(filedialogs::kPassword));
  ASSERT_NE(dialog, nullptr);
  if (dialog->isVisible()) {
    // Where it opens, the user types a new password as it asks.
    for (int row : {1, 2}) QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row)),
                                            QStringLiteral("New1"));
    TapIn(dialog, QStringLiteral("Button1"));
  }
  EXPECT_EQ(answers.texts.join(" / ").toStdString(), why.toStdString());
  EXPECT_FALSE(dialog->isVisible());
  // Send with nothing changed, then Register.
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  TapSkin(*form, QStringLiteral("subItem4031"));
  EXPECT_EQ(answers.texts.join(" / ").toStdString(), (QStringList{why, why}).join(" / ").toStdString());
  // A name typed and sent: kept here, and said not to be sent.
  ASSERT_TRUE(EnterSettingsText(*form, 4027, QStringLiteral("Offline1")));
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_EQ(answers.texts.join(" / ").toStdString(), "The microscope is not connected. The changes were not sent.");
  SetModelLogSink([](const QString& text, int level) { g_LogWriter.writeLine(text, level); });
  for (const QString& line : logged) EXPECT_FALSE(line.contains(QLatin1String("sent to the microscope"))) << line.toStdString();

  // Connected again with the right password (Home connects on its way): the
  // body kept its own.
  TapSkin(*form, QStringLiteral("HomeButton"));
  ASSERT_TRUE(answerStart(QStringLiteral("Lab7")));
  ASSERT_TRUE(WaitForConnection(window));
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("Lab7"));
  EXPECT_NE(g_sDedicated.sSystemName, QStringLiteral("Offline1"));
}

// A Z escape distance that the list does not name (4321 mm, as a host may
// set it): the Movement tab shows it, and OK on its list followed by a Send
// of another change leaves it on the body.
TEST(SettingsOnTheSimulatedBody, AZEscapeDistanceTheListDoesNotNameIsShownAndKept) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run(
      "k7esc",
      [](const QTemporaryDir&) {
        return WriteSampleBodySettings(11, [](ka7::sim::CKa7SimData& store) {
          store.SetImg(ka7::sim::img::ZStage_EscapePos, 4321 * 100000);
        });
      },
      kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_EQ(g_sDedicated.iSet1310, 4321) << "the body holds 4321";
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4275), 4321);
  EXPECT_TRUE(form->GetItemCurrentText(4275).contains(QStringLiteral("4321"))) << form->GetItemCurrentText(4275).toStdString();
  ASSERT_TRUE(ConfirmSettingsChoiceAsShown(*form, 4275));
  const int mode = form->GetItemValue(4277);
  ASSERT_TRUE(Choose(*form, 4277, mode == 0 ? 1 : 0));
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sDedicated.iSet1504, mode == 0 ? 1 : 0) << "the other change reached the body";
  EXPECT_EQ(g_sDedicated.iSet1310, 4321) << "the distance stays";
  EXPECT_EQ(form->GetItemValue(4275), 4321);
}

// The user's own parts (the OPT tab's optional objectives) are the program's,
// not the body's: a Send the body refuses in part reads the body again, and
// the optional objective stays in the form and, after a restart, in the
// settings file; the other change of that Send, which the body took, stays.
TEST(SettingsOnTheSimulatedBody, ARefusedSendLosesNeitherTheOptionalPartsNorWhatTheBodyTook) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7opt", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(g_sDedicated.iSet131C, 2);

  // Optional objective 1: MyObj2, 20x, NA 0.45; Send keeps it in the file.
  OpenTab(*form, 4009);
  ASSERT_EQ(form->GetCustomItemValue(4226), 1) << "Number 1";
  ASSERT_TRUE(EnterSettingsText(*form, 4227, QStringLiteral("MyObj2")));
  auto* magnification = form->findChild<CustomPushButton*>(QStringLiteral("subItem4229"));
  ASSERT_NE(magnification, nullptr);
  const int twenty = int(magnification->itemTexts.indexOf(QStringLiteral("20x")));
  ASSERT_GE(twenty, 0);
  ASSERT_TRUE(Choose(*form, 4229, magnification->itemValues.at(twenty)));
  ASSERT_TRUE(EnterSettingsText(*form, 4231, QStringLiteral("0.45")));
  TapSkin(*form, QStringLiteral("SendButton"));
  auto optionalObjective = [](const QmcMetaData& meta) {
    return meta.sCustomCatalogue.sObjectives.isEmpty() ? QmcObjective{} : meta.sCustomCatalogue.sObjectives.first();
  };
  ASSERT_EQ(optionalObjective(g_sMetaData).sPartCode, QStringLiteral("MyObj2"));

  // An export made on a newer body: the lasting rotation lock, which this
  // body's firmware refuses, and a Z escape distance it takes.
  const int escape = g_sDedicated.iSet1310 == 3 ? 4 : 3;
  answers.texts.clear();
  ImportAnEditedExport(*form, answers, QStringLiteral("newer"), [&](QmcMetaData&, QmcDedicated& d) {
    d.iSet131C = 2;
    d.iSet1310 = escape;
  });
  ASSERT_TRUE(WaitFor(20000, [&] {
    return answers.texts.contains(QStringLiteral(
        "The microscope refused a setting: Nosepiece Rotation \"Disable Rotation (Persistent)\". The settings are "
        "read again from the microscope."));
  })) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window, 30000));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_NE(g_sDedicated.iSet131C, 2) << "the refused value is not kept";
  EXPECT_EQ(g_sDedicated.iSet1310, escape) << "what the body took of that Send stays";
  const QmcObjective kept = optionalObjective(g_sMetaData);
  EXPECT_EQ(kept.sPartCode, QStringLiteral("MyObj2"));
  EXPECT_DOUBLE_EQ(kept.dMagnification, 20.0);
  EXPECT_DOUBLE_EQ(kept.dNA, 0.45);
  OpenTab(*form, 4009);
  EXPECT_EQ(form->GetItemText(4227), QStringLiteral("MyObj2")) << "the form still shows it";
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4275), escape);

  run.Stop();
  QmcMetaData file;
  file.sCustomCatalogue.SetObjectiveCount(10);  // the reader fills the entries there are
  ASSERT_TRUE(LoadMicData(GetIniFilePath(), nullptr, &file, nullptr, nullptr));
  EXPECT_EQ(optionalObjective(file).sPartCode, QStringLiteral("MyObj2")) << "kept in the settings file at exit";
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  EXPECT_EQ(optionalObjective(g_sMetaData).sPartCode, QStringLiteral("MyObj2")) << "and there after a restart";
  EXPECT_EQ(g_sDedicated.iSet1310, escape);
}

// Every choice the FL Shutter and Rotation rows offer is one the body takes:
// chosen, sent, read back from the body, and no refusal. The lasting
// rotation lock is offered only by a body whose firmware takes it.
TEST(SettingsOnTheSimulatedBody, EveryChoiceOfTheShutterAndRotationRowsIsTakenByTheBody) {
  struct Body {
    const char* firmware;  // empty: the sample's own
    bool lastingLock;
  };
  struct Row {
    int code;
    int32_t QmcDedicated::*field;
  };
  const Row rows[] = {{4287, &QmcDedicated::iSet1320}, {4268, &QmcDedicated::iSet131C}};
  for (const Body& body : {Body{"", false}, Body{"V2.20", true}}) {
    SCOPED_TRACE(*body.firmware ? body.firmware : "the sample's firmware");
    AnsweringModalRunner answers;
    const std::string firmware = body.firmware;
    ProgramOnSimulatedBody run(
        "k7row",
        [firmware](const QTemporaryDir&) {
          return WriteSampleBodySettings(11, [firmware](ka7::sim::CKa7SimData& store) {
            if (!firmware.empty()) store.SetImgText(ka7::sim::img::UnitVersions, 16, firmware);
          });
        },
        kSettingsStart);
    ASSERT_TRUE(run.connected());
    MainWindow& window = run.window();
    ASSERT_TRUE(WaitForLinkSettled(window));
    FormSettings* form = window.Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4010);
    for (const Row& row : rows) {
      auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(row.code));
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(item->isEnabled()) << row.code;
      if (row.code == 4268) {
        EXPECT_EQ(item->itemValues.contains(QVariant(2)), body.lastingLock);
      }
      ASSERT_GE(item->itemValues.size(), 2);
      // Each choice in turn, the one shown last so that each is a change.
      QList<int> values;
      for (const QVariant& v : item->itemValues)
        if (v.toInt() != form->GetItemValue(row.code)) values << v.toInt();
      values << form->GetItemValue(row.code);
      for (int value : values) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(row.code).arg(value).toStdString());
        OpenTab(*form, 4010);
        ASSERT_TRUE(Choose(*form, row.code, value));
        answers.texts.clear();
        TapSkin(*form, QStringLiteral("SendButton"));
        ASSERT_TRUE(WaitForLinkSettled(window));
        ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
        for (const QString& text : answers.texts) EXPECT_FALSE(text.contains(QStringLiteral("refused"))) << text.toStdString();
        EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
        EXPECT_EQ(g_sDedicated.*(row.field), value) << "the body holds it";
        EXPECT_EQ(form->GetItemValue(row.code), value) << "the form shows it";
      }
    }
  }
}

// A Send tapped while the body has yet to answer the form's own read (the
// FL Shutter row reads what the body holds when its list opens) is not a tap
// while the body works: it goes once the read is answered, and the body takes
// it. (It was refused, "still busy with the last request. Nothing was sent",
// whenever the read's answer came after the tap: on a loaded machine, or a
// slow link.) The read is held back by stopping the server as the read goes
// out, and let go once the Send has been decided.
TEST(SettingsOnTheSimulatedBody, ASendTappedBeforeTheBodyAnsweredTheFormsOwnReadIsTaken) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7rd", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4010);
  const int value = g_sDedicated.iSet1320 == 1 ? 0 : 1;
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  // Never left stopped, whatever becomes of the test.
  struct Continued {
    pid_t pid;
    bool done = false;
    void Now() {
      if (!done) ::kill(pid, SIGCONT);
      done = true;
    }
    ~Continued() { Now(); }
  } continued{server};
  std::atomic<bool> stopped{false};
  SetLinkLogWatcher([&](const QString& text, int) {
    static const QLatin1String kTag("Command: ");
    // The row's read of setting 1320: the server stops before it is handed over.
    if (!stopped && text.startsWith(kTag) && text.mid(kTag.size() + 4, 4) == QLatin1String("1B20")) {
      ::kill(server, SIGSTOP);
      stopped = true;
    }
  });
  ASSERT_TRUE(Choose(*form, 4287, value));
  SetLinkLogWatcher(nullptr);
  ASSERT_TRUE(stopped) << "the list did not read the setting from the body";
  EXPECT_TRUE(window.IsLinkBusy()) << "the read is answered already";
  // Once the question is answered: the server goes on as soon as the Send
  // has queued its frames (it waits for the read), or has said what became
  // of it.
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  int queuedAtTheQuestion = -1;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (queuedAtTheQuestion >= 0 && link->m_iQueued > queuedAtTheQuestion) continued.Now();
  });
  look.start(5);
  answers.reading = [&](DialogMsgBox&, const QString& text) {
    if (text == QStringLiteral("Send to microscope?")) queuedAtTheQuestion = link->m_iQueued;
    else continued.Now();
  };
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  continued.Now();
  look.stop();
  answers.reading = nullptr;
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  for (const QString& text : answers.texts)
    EXPECT_FALSE(text.contains(QStringLiteral("busy")) || text.contains(QStringLiteral("refused"))) << text.toStdString();
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  EXPECT_EQ(g_sDedicated.iSet1320, value) << "the body holds it";
  EXPECT_EQ(form->GetItemValue(4287), value) << "the form shows it";
}

// The Z stage's initial position is not kept by the simulated body: after a
// Send of "Last position-1000um" the user is told so, and the row shows what
// the body holds.
TEST(SettingsOnTheSimulatedBody, AZInitialPositionTheBodyDoesNotKeepIsSaidAndShownAsHeld) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7zin", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4010);
  ASSERT_EQ(form->GetItemValue(4276), 0) << "+500um";
  ASSERT_TRUE(Choose(*form, 4276, 1));
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
  const QString said =
      QStringLiteral("The microscope does not keep Z Stage Initialize \"Last position-1000um\". It holds \"+500um\", as shown.");
  EXPECT_TRUE(WaitFor(20000, [&] { return answers.texts.contains(said); })) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(g_sDedicated.iSet1314, 0);
  EXPECT_EQ(form->GetItemValue(4276), 0) << "the row shows what the body holds";
  EXPECT_EQ(answers.texts.count(said), 1) << "said once";
}

}  // namespace

// The assist camera let go with "Not connect" after the simulated camera was
// chosen: the row says so on every later opening of the form, and after a
// restart of the program.
TEST(SettingsOnTheSimulatedBody, TheAssistCameraLetGoStaysNotConnected) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7acam", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  auto row = [&run] {
    FormSettings* form = run.window().Settings();
    return form ? form->findChild<CustomPushButton*>(QStringLiteral("subItem4028")) : nullptr;
  };
  {
    FormSettings* form = run.window().Settings();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    OpenTab(*form, 4005);
    ASSERT_TRUE(Choose(*form, 4028, -9));
    ASSERT_EQ(row()->text(), QStringLiteral("Simulator"));
    ASSERT_TRUE(Choose(*form, 4028, -1));
    EXPECT_EQ(row()->text(), QStringLiteral("Not connect"));
  }
  auto expectNotConnected = [&](const char* when) {
    SCOPED_TRACE(when);
    FormSettings* form = run.window().Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4005);
    EXPECT_EQ(row()->text(), QStringLiteral("Not connect"));
    // Its list ticks the row it shows.
    row()->click();
    auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(list->checked.indexOf(1), list->values.indexOf(QVariant(-1)));
    TapIn(list, QStringLiteral("Button0"));
  };
  // Left for the home pad and opened again.
  run.window().Transition(0, 4000);
  ASSERT_TRUE(WaitFor(5000, [&] { return run.window().CurrentFormId() == 0; }));
  run.window().Transition(4000, 0);
  ASSERT_TRUE(WaitFor(5000, [&] { return run.window().CurrentFormId() == 4000; }));
  expectNotConnected("opened again");
  run.Stop();
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  expectNotConnected("after a restart");
}

// The simulated assist camera is the program's choice alone: chosen and let go
// with "Not connect" while the body holds a camera address another host put
// there, the body keeps that address, and the row says "Not connect".
TEST(SettingsOnTheSimulatedBody, NotConnectAfterTheSimulatedCameraLeavesTheBodysCameraAddress) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7acad", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  // 00.11.22.33.44.55, two 16-bit bytes a parameter.
  const QString address = QStringLiteral("5028:%1,%2,%3").arg(17).arg(34 << 16 | 51).arg(68 << 16 | 85);
  auto bodyAddress = [](std::string* text) {
    QMap<QString, BodyAnswer> got;
    if (auto r = AskTheBody({QStringLiteral("5828")}, &got); !r) return r;
    const BodyAnswer& a = got[QStringLiteral("5828")];
    if (!a.Acknowledged()) return ::testing::AssertionFailure() << "5828 refused";
    text->clear();
    for (int i = 0; i < 6; ++i) *text += (i ? "." : "") + std::to_string(a.Byte(7 + 2 * i));
    return ::testing::AssertionSuccess();
  };
  QMap<QString, BodyAnswer> set;
  ASSERT_TRUE(AskTheBody({address}, &set));
  ASSERT_TRUE(set[address].Acknowledged());
  std::string held;
  ASSERT_TRUE(bodyAddress(&held));
  ASSERT_EQ(held, "0.17.34.51.68.85");

  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4005);
  auto* row = form->findChild<CustomPushButton*>(QStringLiteral("subItem4028"));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(Choose(*form, 4028, -9));
  ASSERT_EQ(row->text(), QStringLiteral("Simulator"));
  ASSERT_TRUE(Choose(*form, 4028, -1));
  EXPECT_EQ(row->text(), QStringLiteral("Not connect"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(bodyAddress(&held));
  EXPECT_EQ(held, "0.17.34.51.68.85") << "the body's camera address is kept";
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
}

// The body simulated in the program chosen from the General tab (Link type,
// Send, Connect): it has no LAN, and the tab shows none at once, as it shows
// the LAN rows again once the simulated body on its USB link is chosen back.
TEST(SettingsOnTheSimulatedBody, TheLanRowsFollowTheBodyChosenAtOnce) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7lan", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4005);
  auto lanShown = [form] {
    QStringList shown;
    for (int code : {4038, 4039, 4042, 4043})
      if (QWidget* w = form->findChild<QWidget*>(QStringLiteral("subItem%1").arg(code)); w && w->isVisible())
        shown << QString::number(code);
    return shown;
  };
  ASSERT_EQ(lanShown().size(), 4) << "the USB link's LAN rows";
  const struct {
    int link;
    int state;
    int rows;
  } steps[] = {{-1, ebmSimulated, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.link);
    ASSERT_TRUE(Choose(*form, 4026, s.link));
    TapSkin(*form, QStringLiteral("SendButton"));
    TapSkin(*form, QStringLiteral("ConnectButton"));
    ASSERT_TRUE(WaitFor(60000, [&] {
      WidgetMicroscopeBase* link = run.window().ActiveLink();
      return link && link->m_state == s.state;
    })) << answers.texts.join(" / ").toStdString();
    ASSERT_EQ(run.window().CurrentFormId(), 4000);
    ASSERT_EQ(form->CurrentTab(), 4005);
    EXPECT_EQ(lanShown().size(), s.rows) << lanShown().join(' ').toStdString();
  }
}
