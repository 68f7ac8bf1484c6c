// The home pad in the running program on the simulated body, through the
// driver library, the server and the simulator: a tap on a pad button sends
// the change, and the body's answer comes back into the records and the pad.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include "DialogChoiceLists.h"
#include "DialogMode.h"
#include "FilterQueries.h"
#include "DialogTurret.h"
#include "DialogTurretList.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "DialogPositionSettings.h"
#include "DialogSettings.h"
#include "FormRemocon.h"
#include "PadListDialogs.h"
#include "PadItems.h"
#include "Process.h"
#include "MainWindow.h"
#include "ModeEditor.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "TapDesign.h"
#include "Startup.h"
#include "UnexpectedModalRunner.h"
#include "WidgetMicroscopeBase.h"

namespace {

TEST(HomePadOnTheSimulatedBody, ATapOnTheDiaShutterReachesTheBodyAndComesBack) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7home");
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "the connected body is shown on the home pad";

    const int before = g_sData.iShutterDIA;
    pad->buttonClicked(16);
    EXPECT_TRUE(WaitFor(15000, [&] { return g_sData.iShutterDIA != before; }))
        << "the shutter's new state came back from the body";
    pad->RefreshItem(16);
  }
}

// Another host program (a debugger's breakpoint, Ctrl-Z) stopped in its open,
// while the server connects the body for it, holds the program back no longer
// than that connection: the program connects and shows the home pad as usual,
// and the host stays stopped all along. (A host stopped so held the epi LED
// channel's lock: the program's open waited 30 s for it, its connection gave
// up first and said "Could not connect to microscope.".)
TEST(HomePadOnTheSimulatedBody, TheProgramConnectsBesideAHostStoppedInItsOpen) {
  UnexpectedModalRunner noModalBox;
  QProcess host;
  ProgramOnSimulatedBody program("k7stop", [&](const QTemporaryDir&) {
    // In the program's private home: the host starts the server and is its first host.
    host.setProgram(QStringLiteral(KA7_CHAIN_HOST_EXE));
    host.setArguments({QStringLiteral("stopped-open"), QStringLiteral(KA7_MIC_DRIVER_LIBRARY)});
    host.start();
    if (!host.waitForStarted(10000)) return false;
    const bool stopped =
        WaitFor(60000, [&] { return ka7::platform::ProcessStopped(static_cast<pid_t>(host.processId())) ||
                                    host.state() == QProcess::NotRunning; }) &&
        host.state() == QProcess::Running;
    EXPECT_TRUE(stopped) << "the host did not stop in its open: " << host.readAllStandardError().toStdString();
    return stopped;
  });
  // The host stays stopped throughout, so a program that waited for it never shows the pad.
  ASSERT_NE(program.pad(), nullptr) << "the connected body is shown on the home pad";
  EXPECT_TRUE(ka7::platform::ProcessStopped(static_cast<pid_t>(host.processId()))) << "stopped all along";
  program.Stop();
  // Continued, the host's open ends and it closes.
  ::kill(static_cast<pid_t>(host.processId()), SIGCONT);
  ASSERT_TRUE(host.waitForFinished(60000));
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
}

// The nosepiece item opens its popup; choosing another position there moves
// the nosepiece of the simulated body and the pad shows the new position.
TEST(HomePadOnTheSimulatedBody, ANosepieceChoiceInItsPopupMovesTheNosepiece) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7nose");
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    MainWindow& window = program.window();

    // The simulated body names no objectives: record two, as a user does in
    // the settings, so that the item's caption tells the positions apart.
    const int before = g_sData.iNosepiece;
    const int target = before == 2 ? 3 : 2;
    g_sMetaData.sObjective[before - 1].dMagnification = 10;
    g_sMetaData.sObjective[target - 1].dMagnification = 40;
    DesignCustom* item = pad->PadButton(5);
    ASSERT_NE(item, nullptr);
    pad->RefreshItem(5);
    const QStringList captionBefore = item->texts;
    pad->buttonClicked(5);
    auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible()) << "the nosepiece item opens its popup";
    EXPECT_EQ(popup->itemCode, 5);
    popup->buttonClicked(popup->PositionToButton(target));
    ASSERT_TRUE(WaitFor(15000, [&] { return g_sData.iNosepiece == target; }))
        << "the simulated body turned its nosepiece and reported it";
    if (auto* circle = qobject_cast<DialogTurret*>(popup)) {
      // The turn ends and the popup shows the body's position at the top.
      EXPECT_TRUE(WaitFor(5000, [&] { return circle->timeline.state() == QTimeLine::NotRunning; }));
      EXPECT_TRUE(WaitFor(5000, [&] {
        DesignBase* top = circle->design.find(QStringLiteral("buttonPosition1"));
        return top && top->texts.value(0).startsWith(QString::number(target) + ":");
      }));
    }
    // The main window refreshes the item as the status arrives.
    EXPECT_TRUE(WaitFor(5000, [&] { return item->texts != captionBefore; }))
        << captionBefore.join('|').toStdString() << " stayed";
    EXPECT_EQ(item->texts, QStringList{pads::CaptionFor(5)});
    pad->closeClicked(0);
    EXPECT_FALSE(popup->isVisible());
  }
}

// A body mode edited in the mode editor and saved reaches the simulated body,
// which reports the mode back with its new name and value.
TEST(HomePadOnTheSimulatedBody, AnEditedBodyModeIsWrittenToTheBody) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7mode");
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    MainWindow& window = program.window();

    // A motorized body on line: the mode is sent, not written into the mirror.
    ASSERT_FALSE(g_bOffline);
    ASSERT_NE(g_iBodyModel, 2);
    const int mode = 2;
    pad->listPageShown = 0;
    TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
    DialogModeList* list = pad->ModeListDialog();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return list->isVisible(); }));
    TapDesign(list, list->design.find(QStringLiteral("EditButton%1").arg(mode)));
    auto* editor = qobject_cast<DialogMode*>(window.GetSubDialog(pads::kModeEditorCode));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return editor->isVisible(); }));
    EXPECT_EQ(editor->titleText, "Save to Microscope (3)");
    const QString name = g_sMode.sEntry[mode].sName == "Dm3" ? QStringLiteral("Em3") : QStringLiteral("Dm3");
    SetItemText(editor, 3, name);  // what the name row's text entry hands back
    TapDesign(editor, editor->design.find(QStringLiteral("Button1")));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_NE(g_sMode.sEntry[mode].sName, name) << "not yet: the body has not answered";
    EXPECT_TRUE(WaitFor(15000, [&] { return g_sMode.sEntry[mode].sName == name; }))
        << "the body holds " << g_sMode.sEntry[mode].sName.toStdString();
  }
}

// The sample body's bright-field and phase modes light the dia lamp at 40 %
// and 60 %, as the mode editor shows them: not at the 1 % and 2 % that a
// level written in percent on the body's 0-2100 scale would give.
TEST(HomePadOnTheSimulatedBody, TheSampleModesLightTheLampAtUsableLevels) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7lamp");
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    MainWindow& window = program.window();
    const struct {
      int mode;
      const char* intensity;
    } cases[] = {{0, "40"}, {1, "60"}};
    for (const auto& c : cases) {
      pad->listPageShown = 0;
      TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
      DialogModeList* list = pad->ModeListDialog();
      ASSERT_NE(list, nullptr);
      ASSERT_TRUE(WaitFor(2000, [&] { return list->isVisible(); }));
      TapDesign(list, list->design.find(QStringLiteral("EditButton%1").arg(c.mode)));
      auto* editor = qobject_cast<DialogMode*>(window.GetSubDialog(pads::kModeEditorCode));
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(WaitFor(2000, [&] { return editor->isVisible(); }));
      EXPECT_EQ(GetItemText(editor, modeedit::kIntensityItem).toStdString(), c.intensity) << c.mode;
      TapDesign(editor, editor->design.find(QStringLiteral("Button0")));
      EXPECT_TRUE(WaitFor(2000, [&] { return !editor->isVisible(); }));
      if (list->isVisible()) TapDesign(list, list->design.find(QStringLiteral("Button0")));
    }
  }
}

// A long press on a nosepiece position opens the objective settings of that
// position; its objective row opens the objective list with its filters. A
// catalogue objective found there by its magnification and confirmed with OK
// is written into the simulated body, which gives it back on a fresh read.
TEST(HomePadOnTheSimulatedBody, AnObjectiveChosenInTheFilteredListReachesTheBody) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7objd");
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    MainWindow& window = program.window();

    // A known objective the catalogue offers (the body's own catalogue may be empty).
    QmcObjective known;
    known.sPartCode = QStringLiteral("TPL20");
    known.sSeries = QStringLiteral("TPLAN");
    known.dMagnification = 20;
    known.dNA = 0.45;
    QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
    if (catalogue.isEmpty()) catalogue << QmcObjective{};
    catalogue << known;
    const int value = static_cast<int>(catalogue.size()) - 1;

    pad->buttonClicked(5);
    auto* popup = qobject_cast<DialogTurretBase*>(window.GetSubDialog(5));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    const int target = g_sData.iNosepiece == 3 ? 4 : 3;
    DesignBase* button = popup->design.find(QStringLiteral("buttonPosition%1").arg(popup->PositionToButton(target)));
    ASSERT_NE(button, nullptr);
    popup->LongPressAt(button->mapToGlobal(button->rect().center()));
    auto* dialog = qobject_cast<DialogObjective*>(window.GetSubDialog(107));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible()) << "the long press opens the objective settings";
    EXPECT_EQ(dialog->Position(), target);
    auto* objectiveRow = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3"));
    ASSERT_NE(objectiveRow, nullptr);
    QTest::mouseClick(objectiveRow, Qt::LeftButton);
    auto* list = qobject_cast<DialogObjectiveList*>(window.GetSubDialog(112));
    ASSERT_TRUE(list && list->isVisible()) << "the objective row opens the filtered objective list";
    EXPECT_FALSE(window.GetSubDialog(110)->isVisible()) << "not the plain list";
    EXPECT_EQ(list->iPosition, target);

    // Filter by magnification: its item opens the shared list, where "20x" is chosen.
    auto* magnification = list->findChild<CustomPushButton*>(QStringLiteral("subItem5"));
    ASSERT_NE(magnification, nullptr);
    QTest::mouseClick(magnification, Qt::LeftButton);
    auto* choices = qobject_cast<DialogList*>(window.GetSubDialog(110));
    ASSERT_TRUE(choices && choices->isVisible());
    const int twenty = static_cast<int>(choices->texts.indexOf(QStringLiteral("20x")));
    ASSERT_GE(twenty, 0);
    auto tapRow = [](DialogList* l, int r) {
      DesignBase* row = l->design.find(QStringLiteral("ListItem%1").arg(r));
      ASSERT_NE(row, nullptr);
      if (l->scrollArea) l->scrollArea->ensureWidgetVisible(row);
      QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    };
    auto tapButton = [](DialogBase* d, int index) {
      DesignBase* b = d->design.find(QStringLiteral("Button%1").arg(index));
      ASSERT_NE(b, nullptr);
      QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    };
    tapRow(choices, twenty);
    tapButton(choices, 1);
    ASSERT_TRUE(WaitFor(2000, [&] { return !choices->isVisible(); }));
    EXPECT_DOUBLE_EQ(list->dMagnification, 20.0);
    int row = -1;
    for (int r = 0; r < list->RowCount(); ++r) {
      EXPECT_TRUE(list->values.value(r).toInt() == 0 ||
                  g_sMetaData.sCatalogue.sObjectives.value(list->values.value(r).toInt()).dMagnification == 20.0 ||
                  list->values.value(r).toInt() >= 10000)
          << "only 20x objectives stay";
      if (list->values.value(r).toInt() == value) row = r;
    }
    ASSERT_GE(row, 0) << "the catalogue objective is offered";
    tapRow(list, row);
    EXPECT_TRUE(list->design.find(QStringLiteral("Button1"))->isEnabled());
    tapButton(list, 1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(dialog->PopupValue(3), value);
    tapButton(dialog, 1);
    ASSERT_TRUE(WaitFor(2000, [&] { return !dialog->isVisible(); }));
    // The program takes the objective once the body has answered the set.
    EXPECT_TRUE(WaitFor(10000, [&] { return g_sMetaData.sObjective[target - 1].sPartCode == "TPL20"; }))
        << "OK stores it once the body took it";

    // The body keeps it: forget it here and read the body's records again.
    ASSERT_TRUE(WaitFor(10000, [&] { return !window.IsLinkBusy(); }));
    g_sMetaData.sObjective[target - 1] = QmcObjective{};
    window.MicReload();
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sMetaData.sObjective[target - 1].sPartCode == "TPL20"; }))
        << "read back: " << g_sMetaData.sObjective[target - 1].sPartCode.toStdString();
    EXPECT_DOUBLE_EQ(g_sMetaData.sObjective[target - 1].dMagnification, 20);
    // Closing the popups from the pad also closes the settings and their list.
    popup->LongPressAt(button->mapToGlobal(button->rect().center()));
    objectiveRow = dialog->contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3"));
    ASSERT_NE(objectiveRow, nullptr);
    QTest::mouseClick(objectiveRow, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    pad->closeClicked(0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->openNestedDialog, -1);
  }
}

}  // namespace

namespace {

// A new user's first run on the simulated body meets a configured body: the
// objectives 4x to 100x oil with their apertures, filter cubes the filter
// table knows, the check methods such a body can do, three observation modes
// and the focus-holding sweep sample.
TEST(HomePadOnTheSimulatedBody, AFirstRunMeetsAConfiguredSampleBody) {
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7samp");
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";

  const double magnification[6] = {4, 10, 20, 40, 60, 100};
  for (int n = 0; n < 6; ++n) {
    EXPECT_DOUBLE_EQ(g_sMetaData.sObjective[n].dMagnification, magnification[n]) << n;
    EXPECT_GT(g_sMetaData.sObjective[n].dNA, 0.1) << n;
  }
  EXPECT_DOUBLE_EQ(g_sMetaData.sObjective[5].dNA, 1.45);
  EXPECT_TRUE(pads::CaptionFor(5).contains(QStringLiteral("10x"))) << pads::CaptionFor(5).toStdString();
  // Filter names the built-in filter table knows.
  EXPECT_EQ(g_sMetaData.sPositionName[kNameTurret1][2].sName, QStringLiteral("GFP-S"));
  EXPECT_EQ(GetFilterTableName(QStringLiteral("GFP-S"), false), QStringLiteral("FAMILY-GFP-S"));

  // The check list: bright field, epi fluorescence, phase and both DIC
  // methods can be started; Vrex and IMSI need units this body lacks.
  TapDesign(pad, pad->manage.find(QStringLiteral("CheckButton")));
  DialogCheckList* checks = pad->CheckListDialog();
  ASSERT_TRUE(checks && checks->isVisible());
  for (int row = 0; row < 7; ++row)
    EXPECT_EQ(checks->IsRowDisabled(row), row >= 5) << checks->texts.value(row).toStdString();
  TapDesign(checks, checks->design.find(QStringLiteral("Button0")));

  // Three body modes; the others are unset.
  TapDesign(pad, pad->manage.find(QStringLiteral("ModeButton")));
  DialogModeList* modes = pad->ModeListDialog();
  ASSERT_TRUE(modes && modes->isVisible());
  const QStringList names{"BF 10x", "Ph 20x", "FL GFP 40x"};
  for (int row = 0; row < 8; ++row)
    EXPECT_EQ(modes->texts.value(row), row < 3 ? names[row] : QStringLiteral("(Unset)")) << row;
  TapDesign(modes, modes->design.find(QStringLiteral("Button0")));
  EXPECT_FALSE(modes->isVisible());

  const QString shared = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Orvel/Shared/Data/";
  EXPECT_TRUE(QFile::exists(shared + "Ka7/Sim/Ka7Simulator.ini"));
  EXPECT_TRUE(QFile::exists(shared + "sample_data.csv"));
}

}  // namespace
