// The equipment editor in the running program on the simulated body: a part
// (the tube) chosen and sent from the editor is what the body holds when the program
// has been closed and started again. On a body the program sends no equipment
// to (offline, the manual Ka7-U) what the user entered is what the editor, the
// settings file and an export hold, from the first run on.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DataFolders.h"
#include "DialogList.h"
#include "EquipmentEditorTaps.h"
#include "FormEquipment.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "RecordValueLists.h"
#include "RecordSettings.h"
#include "SettingsOnBody.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "EquipmentChecks.h"
#include "EquipmentRules.h"
#include "LanguageTable.h"
#include "SimulatedBodySetup.h"
#include "ActiveLink.h"
#include "WidgetMicroscopeBase.h"

namespace {

// The simulated body with the simulator's own defaults instead of the sample.
bool BlankBody(const QTemporaryDir& home) {
  const QString folder = home.path() + "/data/Orvel/Shared/Data/Ka7/Sim";
  QDir().mkpath(folder);
  QFile ini(folder + "/Ka7Simulator.ini");
  if (!ini.open(QIODevice::WriteOnly)) return false;
  ini.write("[---ACCESSORY---]\r\n");
  return true;
}

// The editor's window size, started without a switch.
const ProgramStart kEditorStart = ProgramStart().WindowSize(QSize(1280, 800));


// Answers each message box with the next button code of the list and keeps
// what it said; a box beyond the list fails the test and is closed.
class Answers : public ModalRunner {
 public:
  explicit Answers(QList<int> codes) : codes_(std::move(codes)) { SetModalRunner(this); }
  ~Answers() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (box) shown << box->ShownLines().join(QLatin1Char(' '));
    if (!box || codes_.isEmpty()) {
      ADD_FAILURE() << "an unexpected modal box: " << shown.value(shown.size() - 1).toStdString();
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    if (beforeAnswer) beforeAnswer(shown.value(shown.size() - 1));
    const int wanted = codes_.takeFirst();
    for (int i = 0; i < box->buttonCodes.size(); ++i)
      if (box->ButtonCode(i) == wanted) {
        box->SetPressedPopupButton(i);
        return;
      }
    ADD_FAILURE() << "no button " << wanted << " on: " << shown.last().toStdString();
    box->SetPressedPopupButton(0);
  }
  QStringList shown;
  // Runs while a box is shown, before it is answered (the box's text).
  std::function<void(const QString&)> beforeAnswer;

 private:
  QList<int> codes_;
};


TEST(EquipmentOnTheSimulatedBody, ATubeSentFromTheEditorIsReadBackAfterARestart) {
  ProgramOnSimulatedBody run("k7equip", BlankBody, kEditorStart);
  QString chosen;
  QList<int> unregistered;
  {
    ASSERT_TRUE(run.connected());
    FormEquipment* form = OpenEditor(run.window());
    ASSERT_NE(form, nullptr);
    // The nosepiece that the body's status names (its focus-holding unit) is
    // registered from the first start: the Send does not unmount it.
    EXPECT_EQ(form->Description().FindItem(emeiCore_Nosepiece)->ChosenCode(), QStringLiteral("ZLK11110"));
    ASSERT_NO_FATAL_FAILURE(ChooseAnotherTube(form, &chosen));
    for (int n = 0; n < form->Description().FlatCount(); ++n) {
      const EquipmentPart& slot = form->Description().Flat(n);
      if (slot.chosen == 0 && slot.item != 12 && (slot.item < 40 || slot.item > 49)) unregistered << slot.item;
    }
    // Send: the rest becomes "Unmount" (Yes), then "Sent.".
    Answers answers({kMsgYes, kMsgOk});
    TapOn(form, form->Design().find(QStringLiteral("SendButton")));
    EXPECT_EQ(answers.shown.size(), 2) << answers.shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(g_sDedicated.sPartCodeTable[20].sPartCode, chosen);
    // The body has answered what was sent before the program ends.
    EXPECT_TRUE(WaitForLinkSettled(run.window()));
  }
  run.Stop();
  g_sDedicated = QmcDedicated{};
  {
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(WaitFor(10000, [&] { return g_sDedicated.sPartCodeTable[20].sPartCode == chosen; }))
        << g_sDedicated.sPartCodeTable[20].sPartCode.toStdString();
    // The link's own record is what the body answered.
    WidgetMicroscopeBase* link = run.window().ActiveLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_protocol.sDedicated.sPartCodeTable[20].sPartCode, chosen);
    FormEquipment* form = OpenEditor(run.window());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Description().FindItem(20)->ChosenCode(), chosen);
    for (int item : unregistered)
      EXPECT_EQ(form->Description().FindItem(item)->ChosenCode(), QStringLiteral("Unmount")) << item;
  }
}

// The sample body a new user meets records what its status reports of the
// units the status names; every part it records is a choice of the body
// model's description file that the editor offers for the body's units, and no
// consistency rule objects (with the firmware the body reports). Returns the
// editor, open.
void ExpectTheSampleBodyConsistent(ProgramOnSimulatedBody& run, FormEquipment** opened) {
  WidgetMicroscopeBase* link = run.window().ActiveLink();
  ASSERT_NE(link, nullptr);
  for (int item = 0; item < 100; ++item) {
    const QString recorded = link->m_protocol.sDedicated.sPartCodeTable[item].sPartCode;
    if (!recorded.isEmpty()) {
      EXPECT_EQ(g_sDedicated.sPartCodeTable[item].sPartCode, recorded)
          << "item " << item << ": the status says " << g_sDedicated.sPartCodeTable[item].sPartCode.toStdString();
    }
  }
  FormEquipment* form = OpenEditor(run.window());
  ASSERT_NE(form, nullptr);
  *opened = form;
  const EquipmentCheckContext asShipped{IsStageUp(g_sDedicated), false, ActiveFirmwareAtLeast(QStringLiteral("V2.10"))};
  EXPECT_TRUE(CheckEquipmentArea(form->Description(), -1, asShipped).isEmpty())
      << CheckEquipmentArea(form->Description(), -1, asShipped).join(QLatin1Char(' ')).toStdString();
  int recorded = 0;
  for (int item = 0; item < 100; ++item) {
    const QString code = g_sDedicated.sPartCodeTable[item].sPartCode;
    if (code.isEmpty() || code == QLatin1String("Unmount") || item == emeiStageUp || item == emeiStandDirection)
      continue;
    ++recorded;
    const EquipmentPart* part = form->Description().FindItem(item);
    ASSERT_NE(part, nullptr) << "item " << item << " " << code.toStdString();
    EXPECT_EQ(part->ChosenCode(), code) << "item " << item << ": a code of the description file";
    EXPECT_TRUE(IsEntryAllowedByStatus(*part, part->chosen))
        << "item " << item << " " << code.toStdString() << ": offered for the body's unit";
  }
  EXPECT_GE(recorded, 15);
  for (int area = 0; area <= 5; ++area)
    EXPECT_TRUE(CheckEquipmentArea(form->Description(), area, asShipped).isEmpty()) << "area " << area;
}

// The Ka7-E's sample: consistent, and Send goes through to "Sent.". The body
// answers the send while "Sent." is still shown: the editor then holds what
// was sent, and with every slot registered it goes back to the settings form
// once "Sent." is closed.
TEST(EquipmentOnTheSimulatedBody, TheSampleBodysPartsAreChoicesAndSendGoesThrough) {
  ProgramOnSimulatedBody run("k7eqs", [](const QTemporaryDir&) { return WriteSampleBodySettings(11); }, kEditorStart);
  ASSERT_TRUE(run.connected());
  ASSERT_EQ(g_iBodyModel, 0);
  ASSERT_TRUE(IsStageUp(g_sDedicated)) << "two layered filter turrets";
  FormEquipment* form = nullptr;
  ASSERT_NO_FATAL_FAILURE(ExpectTheSampleBodyConsistent(run, &form));

  QString tube;
  ASSERT_NO_FATAL_FAILURE(ChooseAnotherTube(form, &tube));
  QList<int> answers{kMsgOk};
  if (HasUnregisteredParts(form->Description(), true)) answers.prepend(kMsgYes);
  Answers boxes(answers);
  WidgetMicroscopeBase* link = run.window().ActiveLink();
  QString shownTube;
  bool shownUnregistered = true;
  boxes.beforeAnswer = [&](const QString& text) {
    if (text != LanguageTable::instance().Text(QStringLiteral("EME0002"))) return;
    // The body's record comes back with the tube sent.
    EXPECT_TRUE(WaitFor(10000, [&] {
      return link->m_protocol.sDedicated.sPartCodeTable[20].sPartCode == tube && !run.window().IsLinkBusy();
    }));
    shownTube = form->Description().FindItem(20)->ChosenCode();
    shownUnregistered = HasUnregisteredParts(form->Description(), true);
  };
  TapOn(form, form->Design().find(QStringLiteral("SendButton")));
  EXPECT_TRUE(form->Messages().isEmpty()) << form->Messages().join(QLatin1Char(' ')).toStdString();
  ASSERT_FALSE(boxes.shown.isEmpty());
  EXPECT_EQ(boxes.shown.last(), LanguageTable::instance().Text(QStringLiteral("EME0002")))
      << boxes.shown.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(g_sDedicated.sPartCodeTable[20].sPartCode, tube);
  EXPECT_EQ(shownTube, tube) << "the editor shows what was sent";
  EXPECT_FALSE(shownUnregistered) << "no slot went back to unregistered";
  EXPECT_TRUE(WaitFor(3000, [&] { return run.window().CurrentFormId() == 4000; }))
      << "form " << run.window().CurrentFormId();
}

// A new user's first start: fresh folders, the simulated body's first run
// writes its sample. The editor opens without a mark it does not earn: every
// slot registered, no rule objecting, and the one mark of the title bar says
// what it does. The connection tab names the sides of both barrier wheels.
TEST(EquipmentOnTheSimulatedBody, AFreshSampleBodyOpensTheEditorWithoutAlerts) {
  ProgramOnSimulatedBody run("k7eqfresh", {}, kEditorStart);
  ASSERT_TRUE(run.connected());
  auto* settings = run.window().findChild<FormSettings*>(QStringLiteral("settingsWidget"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetItemValue(4090), 1) << "Barrier Filter 1: Left";
  EXPECT_EQ(settings->GetItemValue(4091), 2) << "Barrier Filter 2: Right";
  FormEquipment* form = OpenEditor(run.window());
  ASSERT_NE(form, nullptr);
  QStringList unregistered;
  for (int n = 0; n < form->Description().FlatCount(); ++n) {
    const EquipmentPart& slot = form->Description().Flat(n);
    if (slot.chosen == 0) unregistered << slot.displayName;
  }
  EXPECT_TRUE(unregistered.isEmpty()) << unregistered.join(QLatin1String(", ")).toStdString();
  EXPECT_FALSE(HasUnregisteredParts(form->Description(), IsStageUp(g_sDedicated)));
  // No alert mark anywhere on the body picture or in any area.
  auto alerts = [&] {
    QStringList shown;
    for (DesignBase* w : form->findChildren<DesignBase*>())
      if (w->objectName().startsWith(QLatin1String("ExclamationLabel")) && w->isVisible()) shown << w->objectName();
    return shown;
  };
  EXPECT_TRUE(alerts().isEmpty()) << alerts().join(QLatin1Char(' ')).toStdString();
  for (int area = 0; area <= 5; ++area) {
    DesignBase* button = form->Design().find(QStringLiteral("AreaButton%1").arg(area));
    if (!button || !button->isVisible()) continue;
    TapOn(form, button);
    EXPECT_TRUE(alerts().isEmpty()) << "area " << area << ": " << alerts().join(QLatin1Char(' ')).toStdString();
    TapOn(form, form->Design().find(QStringLiteral("TopButton")));
    EXPECT_TRUE(form->Messages().isEmpty()) << form->Messages().join(QLatin1Char(' ')).toStdString();
  }
  // The button that lets the part popup offer "--------" carries its caption.
  DesignBase* offer = form->Design().find(QStringLiteral("NoRegEnableButton"));
  ASSERT_NE(offer, nullptr);
  if (offer->isVisible()) {
    EXPECT_FALSE(offer->GetText().isEmpty());
    EXPECT_TRUE(offer->imageName.isEmpty()) << "no alert sign on it";
  }
}


// In the editor as a user does it: the area of the item's slot, the slot, the
// row of `code`, OK, and back to the whole body.
void ChoosePartCode(FormEquipment* form, int item, const QString& code) {
  int kind = -1, index = -1;
  for (int k = 0; k <= 5 && kind < 0; ++k) {
    const EquipmentArea* area = form->Description().AreaOfKind(k);
    for (int n = 0; area && n < EquipmentArea::kMaxParts; ++n)
      if (area->parts[n].used() && area->parts[n].item == item) {
        kind = k;
        index = n;
        break;
      }
  }
  ASSERT_GE(kind, 0) << "no slot of item " << item;
  TapOn(form, form->Design().find(QStringLiteral("AreaButton%1").arg(kind)));
  TapOn(form, form->Design().find(QStringLiteral("PartsButton%1").arg(index)));
  DialogList* popup = form->Popup();
  ASSERT_TRUE(popup->isVisible());
  int row = -1;
  for (int r = 0; r < popup->texts.size() && row < 0; ++r)
    if (popup->texts[r].section(QLatin1Char('\n'), 0, 0) == code) row = r;
  ASSERT_GE(row, 0) << "the popup offers " << code.toStdString() << ": "
                    << popup->texts.join(QLatin1Char('|')).toStdString();
  TapOn(popup, popup->design.find(QStringLiteral("ListItem%1").arg(row)));
  TapOn(popup, popup->design.find(QStringLiteral("Button1")));
  ASSERT_EQ(form->Description().FindItem(item)->ChosenCode().toStdString(), code.toStdString());
  TapOn(form, form->Design().find(QStringLiteral("TopButton")));
}

// Send from the editor (unregistered slots made "Unmount"), "Sent.", then the
// editor's return button back to the settings form.
void SendFromTheEditor(MainWindow& window, FormEquipment* form, AnsweringModalRunner& answers) {
  answers.texts.clear();
  TapOn(form, form->Design().find(QStringLiteral("SendButton")));
  ASSERT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  if (window.CurrentFormId() == 5000) TapOn(form, form->Design().find(QStringLiteral("ReturnButton")));
  ASSERT_TRUE(WaitFor(3000, [&] { return window.CurrentFormId() == 4000; }));
}

QString PolarizerIn(const QString& path) {
  QmcDedicated d;
  if (!LoadMicData(path, nullptr, nullptr, &d, nullptr)) return QStringLiteral("<no body records>");
  return d.sPartCodeTable[emeiPillar_Polarizer].sPartCode;
}

QString PolarizerShown(MainWindow& window) {
  FormEquipment* form = OpenEditor(window);
  if (!form) return QStringLiteral("<no editor>");
  const QString shown = form->Description().FindItem(emeiPillar_Polarizer)->ChosenCode();
  TapOn(form, form->Design().find(QStringLiteral("ReturnButton")));
  return shown;
}

// A body the program drives without a device, set in the settings file.
struct BodyNotSentTo {
  const char* name;
  int port;
  int bodyModel;
  bool offline;
  // The file's parts are the Ka7-E sample's; a Ka7-U has none of its units
  // entered yet, only its stand.
  bool nothingEntered;
};
void PrintTo(const BodyNotSentTo& c, std::ostream* out) { *out << c.name; }

const BodyNotSentTo kBodiesNotSentTo[] = {
    {"OfflineKa7E", -1, 0, true, false},
    {"Ka7U", 0, 2, false, true},
};

bool UnmountEverythingButTheStand(const QString& ini) {
  QmcData data;
  QmcMetaData meta;
  QmcDedicated dedicated;
  QmcModeData modes;
  if (!LoadMicData(ini, data, meta, dedicated, modes)) return false;
  for (int item : GetEquipmentItems(dedicated))
    if (item != emeiStageUp && item != emeiStandDirection)
      dedicated.sPartCodeTable[item].sPartCode = QStringLiteral("Unmount");
  dedicated.sPartCodeTable[emeiStageUp].sPartCode = QStringLiteral("Standard");
  SaveMicData(ini, data, meta, dedicated, modes);
  return true;
}

class EquipmentOnABodyNotSentTo : public ::testing::TestWithParam<BodyNotSentTo> {};

// The program runs the body without a device: the simulation is on.
::testing::AssertionResult SimulationRuns(ProgramOnSimulatedBody& run, const BodyNotSentTo& c) {
  WidgetMicroscopeBase* link = run.window().ActiveLink();
  if (!WaitFor(10000, [&] { return link && link->m_state == ebmSimulated; }))
    return ::testing::AssertionFailure() << "no simulation";
  if (g_iBodyModel != c.bodyModel || g_bOffline != c.offline)
    return ::testing::AssertionFailure() << "body model " << g_iBodyModel << ", offline " << g_bOffline;
  return ::testing::AssertionSuccess();
}

// Started (again) on the body without a device.
::testing::AssertionResult StartedWithoutDevice(ProgramOnSimulatedBody& run, const BodyNotSentTo& c) {
  if (!run.Start()) return ::testing::AssertionFailure() << "no start";
  return SimulationRuns(run, c);
}

// A settings file with the records of the simulated body, then SETTING/PORT
// set to the body without a device: the polarizer entered and sent is what
// the editor shows, the file and an export hold, through a restart and an
// import of that export.
TEST_P(EquipmentOnABodyNotSentTo, TheEnteredEquipmentIsKept) {
  const BodyNotSentTo c = GetParam();
  const QString entered = QStringLiteral("PLZ10130"), other = QStringLiteral("PLZ10110");
  const QByteArray tag = QByteArray("k7eqns") + c.name + "_";
  ProgramOnSimulatedBody run(tag.constData(), {}, ProgramStart().NoWait().WindowSize(QSize(1280, 800)));
  ASSERT_TRUE(WaitForConnection(run.window())) << "the records come from the simulated body";
  run.Stop();
  const QString ini = GetIniFilePath();
  if (c.nothingEntered) {
    ASSERT_TRUE(UnmountEverythingButTheStand(ini));
  }
  const QString before = PolarizerIn(ini);
  ASSERT_NE(before.toStdString(), entered.toStdString());
  ASSERT_NE(before.toStdString(), other.toStdString());
  {
    QSettings file(ini, QSettings::IniFormat);
    file.setValue(QStringLiteral("SETTING/PORT"), c.port);
    file.setValue(QStringLiteral("SETTING/SUPPORT_KA7U"), c.port == 0);
    // An export with the system data too: the import takes every part of it.
    file.setValue(QStringLiteral("SETTING/EXPORT_FULL_MICDATA"), true);
  }
  auto startWithoutDevice = [&] { return StartedWithoutDevice(run, c); };
  AnsweringModalRunner answers;
  const QString exported = SettingsExportFolder() + QStringLiteral("/entered.ini");
  {
    ASSERT_TRUE(startWithoutDevice());
    FormEquipment* form = OpenEditor(run.window());
    ASSERT_NE(form, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, entered));
    ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(run.window(), form, answers));
    EXPECT_EQ(PolarizerShown(run.window()).toStdString(), entered.toStdString());
    ASSERT_TRUE(ExportAs(*run.window().Settings(), answers, QStringLiteral("entered")));
    EXPECT_EQ(PolarizerIn(exported).toStdString(), entered.toStdString()) << "the export";
    run.Stop();
    EXPECT_EQ(PolarizerIn(ini).toStdString(), entered.toStdString()) << "the settings file";
  }
  ASSERT_TRUE(startWithoutDevice());
  EXPECT_EQ(PolarizerShown(run.window()).toStdString(), entered.toStdString()) << "after a restart";
  // Another one entered, then the export imported: the export's is kept.
  FormEquipment* form = OpenEditor(run.window());
  ASSERT_NE(form, nullptr);
  ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, other));
  ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(run.window(), form, answers));
  ASSERT_EQ(PolarizerShown(run.window()).toStdString(), other.toStdString());
  ASSERT_TRUE(ImportAll(*run.window().Settings(), answers, QStringLiteral("entered")));
  EXPECT_EQ(PolarizerShown(run.window()).toStdString(), entered.toStdString()) << "after an import";
  run.Stop();
  EXPECT_EQ(PolarizerIn(ini).toStdString(), entered.toStdString()) << "the settings file after the import";
}

INSTANTIATE_TEST_SUITE_P(Bodies, EquipmentOnABodyNotSentTo, ::testing::ValuesIn(kBodiesNotSentTo),
                         [](const ::testing::TestParamInfo<BodyNotSentTo>& info) {
                           return std::string(info.param.name);
                         });

// The Ka7-E simulator chosen in a run that began on the simulated body (Link
// type, Send, Connect): the link keeps the former body's registers and status
// pages, and neither the file nor an import put its parts over what the user
// entered.
TEST(EquipmentOnTheSimulatedBody, TheOfflineBodyChosenInARunKeepsTheEnteredEquipment) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7eqsw", {}, ProgramStart().ConnectionOnly().WindowSize(QSize(1280, 800)));
  ASSERT_TRUE(run.connected());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  const QString entered = QStringLiteral("PLZ10130"), other = QStringLiteral("PLZ10110");
  ASSERT_NE(g_sDedicated.sPartCodeTable[emeiPillar_Polarizer].sPartCode.toStdString(), entered.toStdString());
  FormSettings* settings = run.window().Settings();
  OpenTab(*settings, 4005);
  ASSERT_TRUE(Choose(*settings, 4026, -1));  // Ka7-E Simulator
  TapSkin(*settings, QStringLiteral("SendButton"));
  TapSkin(*settings, QStringLiteral("ConnectButton"));
  ASSERT_TRUE(WaitFor(10000, [&] {
    WidgetMicroscopeBase* link = run.window().ActiveLink();
    return link && link->m_state == ebmSimulated;
  })) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(g_bOffline);
  FormEquipment* form = OpenEditor(run.window());
  ASSERT_NE(form, nullptr);
  ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, entered));
  ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(run.window(), form, answers));
  ASSERT_TRUE(ExportAs(*run.window().Settings(), answers, QStringLiteral("entered")));
  EXPECT_EQ(PolarizerIn(SettingsExportFolder() + QStringLiteral("/entered.ini")).toStdString(), entered.toStdString())
      << "the export";
  form = OpenEditor(run.window());
  ASSERT_NE(form, nullptr);
  ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, other));
  ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(run.window(), form, answers));
  ASSERT_TRUE(ImportAll(*run.window().Settings(), answers, QStringLiteral("entered")));
  EXPECT_EQ(PolarizerShown(run.window()).toStdString(), entered.toStdString()) << "after an import";
  run.Stop();
  EXPECT_EQ(PolarizerIn(GetIniFilePath()).toStdString(), entered.toStdString()) << "the settings file";
}

// A settings file as a first run finds it: the body without a device named,
// no body records yet.
bool WriteFirstRunSettings(const QString& path, int port) {
  QFile ini(path);
  const QByteArray text = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=" + QByteArray::number(port) +
                          "\r\nSUPPORT_KA7U=true\r\nSUPPORT_SIMULATOR=true\r\n";
  return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
}

// The program started on a first run of the body without a device.
struct FirstRunNotSentTo {
  FirstRunNotSentTo(const BodyNotSentTo& c, const char* tag)
      : body(c),
        run(tag,
            [&c](const QTemporaryDir& home) {
              return WriteFirstRunSettings(home.path() + QStringLiteral("/data/Orvel/Ka7 Control/ka7control.ini"),
                                           c.port);
            },
            ProgramStart().NoWait().WindowSize(QSize(1280, 800))) {}
  ::testing::AssertionResult Started() {
    const ::testing::AssertionResult simulated = SimulationRuns(run, body);
    if (!simulated) return simulated;
    if (PolarizerIn(GetIniFilePath()) != QLatin1String("<no body records>"))
      return ::testing::AssertionFailure() << "the settings file holds body records";
    return ::testing::AssertionSuccess();
  }
  BodyNotSentTo body;
  ProgramOnSimulatedBody run;
};

const BodyNotSentTo& Ka7U() { return kBodiesNotSentTo[1]; }

// The program's body records as the settings file lists them: data, metadata,
// dedicated data, modes.
QList<QVariantList> RecordLists() {
  return {WriteQmcData(g_sData), WriteQmcMetaData(g_sMetaData), WriteQmcDedicated(g_sDedicated),
          WriteQmcModeData(g_sMode)};
}

// A first run: the part entered and sent in the editor is in the settings
// file at exit, and the next start shows it.
class EquipmentOnAFirstRunNotSentTo : public ::testing::TestWithParam<BodyNotSentTo> {};

TEST_P(EquipmentOnAFirstRunNotSentTo, TheEnteredEquipmentIsSavedAndShownAfterARestart) {
  const QString entered = QStringLiteral("PLZ10130");
  const QByteArray tag = QByteArray("k7eqfr") + GetParam().name + "_";
  FirstRunNotSentTo first(GetParam(), tag.constData());
  ASSERT_TRUE(first.Started());
  AnsweringModalRunner answers;
  FormEquipment* form = OpenEditor(first.run.window());
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->Description().FindItem(emeiPillar_Polarizer)->ChosenCode().toStdString(), entered.toStdString());
  ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, entered));
  ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(first.run.window(), form, answers));
  const QList<QVariantList> ranWith = RecordLists();
  first.run.Stop();
  EXPECT_EQ(PolarizerIn(GetIniFilePath()).toStdString(), entered.toStdString()) << "the settings file";
  ASSERT_TRUE(StartedWithoutDevice(first.run, GetParam()));
  // The next start runs with the records the first run ended with, nothing
  // of them read back otherwise.
  const QList<QVariantList> restarted = RecordLists();
  for (int r = 0; r < ranWith.size(); ++r)
    for (int i = 0; i < std::max(ranWith[r].size(), restarted[r].size()); ++i)
      EXPECT_EQ(ranWith[r].value(i).toString().toStdString(), restarted[r].value(i).toString().toStdString())
          << "record " << r << ", value " << i;
  EXPECT_EQ(PolarizerShown(first.run.window()).toStdString(), entered.toStdString()) << "after a restart";
}

INSTANTIATE_TEST_SUITE_P(Bodies, EquipmentOnAFirstRunNotSentTo, ::testing::ValuesIn(kBodiesNotSentTo),
                         [](const ::testing::TestParamInfo<BodyNotSentTo>& info) {
                           return std::string(info.param.name);
                         });

// A first run of the Ka7-U: the incubator set mounted on the settings form's
// Connection tab and sent is in the settings file at exit and on the form
// after a restart.
TEST(EquipmentOnAFirstRunOfTheKa7U, AUnitMountedOnTheSettingsFormIsSavedAndShownAfterARestart) {
  FirstRunNotSentTo first(Ka7U(), "k7eqfrs");
  ASSERT_TRUE(first.Started());
  AnsweringModalRunner answers;
  first.run.window().Transition(4000, first.run.window().CurrentFormId());
  FormSettings* form = first.run.window().Settings();
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4007);
  ASSERT_EQ(form->GetItemValue(4096), 0) << "the incubator is not mounted on a first run";
  ASSERT_TRUE(Choose(*form, 4096, 1));  // Mount
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_EQ(g_sDedicated.iSetLast, 1) << answers.texts.join(" / ").toStdString();
  first.run.Stop();
  QmcDedicated file;
  EXPECT_TRUE(LoadMicData(GetIniFilePath(), nullptr, nullptr, &file, nullptr)) << "the settings file";
  EXPECT_EQ(file.iSetLast, 1) << "the settings file";
  ASSERT_TRUE(StartedWithoutDevice(first.run, Ka7U()));
  first.run.window().Transition(4000, first.run.window().CurrentFormId());
  form = first.run.window().Settings();
  ASSERT_TRUE(WaitFor(3000, [&] { return form->isVisible(); }));
  OpenTab(*form, 4007);
  EXPECT_EQ(form->GetItemValue(4096), 1) << "after a restart";
}

// The settings file made new (its defaults restored) and the Ka7-U chosen
// again: an export with the entered equipment imported on this first run is
// in the settings file at exit and in the editor after a restart.
TEST(EquipmentOnAFirstRunOfTheKa7U, AnImportedExportIsSavedAndShownAfterARestart) {
  const QString entered = QStringLiteral("PLZ10130");
  FirstRunNotSentTo first(Ka7U(), "k7eqfri");
  ASSERT_TRUE(first.Started());
  AnsweringModalRunner answers;
  {
    FormEquipment* form = OpenEditor(first.run.window());
    ASSERT_NE(form, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChoosePartCode(form, emeiPillar_Polarizer, entered));
    ASSERT_NO_FATAL_FAILURE(SendFromTheEditor(first.run.window(), form, answers));
    ASSERT_TRUE(ExportAs(*first.run.window().Settings(), answers, QStringLiteral("entered")));
  }
  first.run.Stop();
  ASSERT_TRUE(WriteFirstRunSettings(GetIniFilePath(), Ka7U().port));
  ASSERT_TRUE(StartedWithoutDevice(first.run, Ka7U()));
  ASSERT_EQ(PolarizerIn(GetIniFilePath()).toStdString(), "<no body records>");
  ASSERT_NE(PolarizerShown(first.run.window()).toStdString(), entered.toStdString());
  ASSERT_TRUE(ImportAll(*first.run.window().Settings(), answers, QStringLiteral("entered")));
  ASSERT_EQ(PolarizerShown(first.run.window()).toStdString(), entered.toStdString()) << "after the import";
  first.run.Stop();
  EXPECT_EQ(PolarizerIn(GetIniFilePath()).toStdString(), entered.toStdString()) << "the settings file";
  ASSERT_TRUE(StartedWithoutDevice(first.run, Ka7U()));
  EXPECT_EQ(PolarizerShown(first.run.window()).toStdString(), entered.toStdString()) << "after a restart";
}

}  // namespace
