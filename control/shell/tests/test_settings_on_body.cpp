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

#include "CustomControls.h"
#include "DataFolders.h"
#include "RecordSettings.h"
#include "RecordValueLists.h"
#include "Settings.h"
#include "SettingsFileDialogs.h"
#include "DialogList.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "MainWindow.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "Startup.h"
#include "WidgetMicroscopeBase.h"

namespace {

// Answers the program's boxes as a user would: Yes to a question, Ok to a
// notice; every text is kept.
class AnsweringModalRunner : public ModalRunner {
 public:
  AnsweringModalRunner() { SetModalRunner(this); }
  ~AnsweringModalRunner() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (!box) {
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    texts << box->ShownLines().join(QLatin1Char(' '));
    for (int i = 0; i < 4; ++i)
      if (box->ButtonCode(i) == kMsgYes || box->ButtonCode(i) == kMsgOk) {
        box->SetPressedPopupButton(i);
        return;
      }
    box->SetPressedPopupButton(0);
  }
  QStringList texts;
};

void TapSkin(FormSettings& form, const QString& name) {
  DesignBase* w = form.Design().find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  const QPoint at = w->HitRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
}

// Opens the item's list, ticks the row of `value` and presses OK.
::testing::AssertionResult Choose(FormSettings& form, int code, int value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item) return ::testing::AssertionFailure() << "no item " << code;
  if (!item->isEnabled()) return ::testing::AssertionFailure() << "item " << code << " takes no taps";
  item->click();
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no list for " << code;
  const int row = int(list->values.indexOf(QVariant(value)));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value;
  auto tap = [&](const QString& name) {
    DesignBase* w = list->design.find(name);
    if (!w) return false;
    const QPoint at = w->HitRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list, &release);
    return true;
  };
  if (!list->checked.value(row) && !tap(QStringLiteral("ListItem%1").arg(row)))
    return ::testing::AssertionFailure() << "no row widget";
  if (!tap(QStringLiteral("Button1"))) return ::testing::AssertionFailure() << "no OK";
  return ::testing::AssertionSuccess();
}

// Started without a switch, connected, its settings form shown.
const ProgramStart kSettingsStart = ProgramStart().ConnectionOnly();

// Taps a skin widget of a dialog as a finger does.
void TapIn(QWidget* owner, const QString& name) {
  auto* dialog = qobject_cast<DialogBase*>(owner);
  ASSERT_NE(dialog, nullptr);
  DesignBase* w = dialog->design.find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  ASSERT_TRUE(w->isVisible()) << name.toStdString() << " is hidden";
  TapDesign(owner, w);
}

// Taps an item of the form: its button where it is a widget of its own, else its skin.
void TapItem(FormSettings& form, int code) {
  const QString name = QStringLiteral("subItem%1").arg(code);
  if (auto* b = form.findChild<QAbstractButton*>(name)) {
    ASSERT_TRUE(b->isVisible()) << name.toStdString() << " is hidden";
    QTest::mouseClick(b, Qt::LeftButton);
    return;
  }
  TapSkin(form, name);
}

// A mode's values as the settings file lists them, mask and name left out.
std::string ModeValues(const QmcModeEntry& entry) {
  QStringList values;
  for (const QVariant& v : WriteQmcModeEntry(entry).mid(2)) values << v.toString();
  return values.join(QLatin1Char(',')).toStdString();
}

// The settings form's tab, its button scrolled into the column's view first.
void OpenTab(FormSettings& form, int tab) {
  DesignBase* button = form.Design().find(QStringLiteral("TabButton%1").arg(tab));
  ASSERT_NE(button, nullptr);
  form.TabScrollArea(4018)->ensureWidgetVisible(button);
  TapSkin(form, QStringLiteral("TabButton%1").arg(tab));
  ASSERT_EQ(form.CurrentTab(), tab);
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

    // The filter shutters' initial state: "Open" (1) the body takes; "Close"
    // (0) it refuses (its range is 1 to 7).
    TapSkin(*form, QStringLiteral("TabButton4010"));
    if (!form->findChild<CustomPushButton*>(QStringLiteral("subItem4287"))->isEnabled())
      GTEST_SKIP() << "this body does not report the filter shutters' initial state";
    ASSERT_TRUE(Choose(*form, 4287, 1));
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(WaitFor(20000, [&] { return !run.window().IsLinkBusy(); }));
    ASSERT_EQ(g_sDedicated.iSet1320, 1);
    const int before = g_sDedicated.iSet1320;
    answers.texts.clear();
    ASSERT_TRUE(Choose(*form, 4287, 0));
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(WaitFor(20000, [&] {
      return answers.texts.contains(QStringLiteral(
          "The microscope refused a setting. The settings are read again from the microscope."));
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

}  // namespace
