// The main window in the test's process, on the offscreen platform: the
// connection boot by SETTING/PORT with stand-in links, the network link
// against a scripted body on loopback, the form switch, the message boxes
// answered by the test's runner, cancel, password and the microscope list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalServer>
#include <QRegularExpression>
#include <QLocalSocket>
#include <QDataStream>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "AppConfig.h"
#include "DataFolders.h"
#include "DialogCheckFlSetting.h"
#include "DialogCrop.h"
#include "DialogChoiceLists.h"
#include "DesignCustom.h"
#include "Ka7UsageBits.h"
#include "PadBody.h"
#include "PadLayouts.h"
#include "DialogSplash.h"
#include "DialogTurret.h"
#include "LinkFakes.h"
#include "ListSettings.h"
#include "CameraUnitLink.h"
#include "ModuleSampleBody.h"
#include "RecordSettings.h"
#include "MainWindow.h"
#include "ScriptedBody.h"
#include "Settings.h"
#include "SettingsRules.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "CustomControls.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "DialogMode.h"
#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "FormRemoconElements.h"
#include "FormXYZ.h"
#include "LanguageTable.h"
#include "SharedPopups.h"
#include "GuideState.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "PadListDialogs.h"
#include "Startup.h"
#include "FormSettings.h"
#include "TapDesign.h"
#include "WidgetMicroscope.h"
#include "MaskBit.h"
#include "MessageBoxTap.h"
#include "NeedsTools.h"

using namespace linktest;

namespace {

// Answers every modal popup with the next scripted button index (0 when the
// script has run out) and records what the message boxes said.
class ScriptedRunner : public ModalRunner {
 public:
  void Run(QDialog* dialog) override {
    auto* popup = qobject_cast<DialogBase*>(dialog);
    // The box wraps long lines; the words and their order are what counts.
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) shown << box->ShownLines().join(QLatin1Char(' '));
    const int index = answers.isEmpty() ? 0 : answers.takeFirst();
    if (popup) popup->SetPressedPopupButton(index);
  }
  QList<int> answers;
  QStringList shown;
};

// Runs the events posted so far: once it returns true, whatever a step had
// queued (a report, a connect) has run.
bool RunPostedEvents(int ms = 5000) {
  QObject marker;
  bool reached = false;
  QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
  return WaitFor([&reached] { return reached; }, ms);
}

// A link that records how it was started and can fail at once.
class StandInLink : public WidgetMicroscopeBase {
 public:
  void ConnectSocket() override {
    ++connects;
    host = m_strHost;
    ports = {m_iCommandPort, m_iStatusPort};
    if (failAtOnce) {
      m_bLinkError = true;
      m_state = ebmIdle;
      if (Host()) Host()->MicDisconnected(2);
    }
  }
  int connects = 0;
  QString host;
  std::pair<int, int> ports{0, 0};
  bool failAtOnce = false;
};

FormRemocon* HomePadOnFullBody(MainWindow& window, StandInLink& link);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    savedEnv = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    ResetLinkShell();
    saved = g_appConfig;
    savedExecType = ExecType;
    g_appConfig.port = 99999;
    g_appConfig.autoSearch = false;
    g_appConfig.address = QStringLiteral("10.1.2.3");
    g_appConfig.interfaces.clear();
    UiScale = 1.0f;
    g_iScreenType = 0;
    SetModalRunner(&runner);
    MainWindow::SetLogWatcher([this](const QString& line, int) { log << line; });
    g_pMicEthernet = &ethernet;
    g_pMicUSB = &usb;
    g_pMicActive = &ethernet;
  }
  void TearDown() override {
    window.reset();
    g_pMainWindow = nullptr;  // a later start in this process must not reach the gone window
    MainWindow::SetLogWatcher(nullptr);
    SetModalRunner(nullptr);
    g_pMicEthernet = g_pMicUSB = g_pMicActive = nullptr;
    g_appConfig = saved;
    ExecType = savedExecType;
    ResetLinkShell();
    qputenv("XDG_DATA_HOME", savedEnv);
  }
  void Make() {
    window = std::make_unique<MainWindow>(QString());
    g_pMainWindow = window.get();
  }
  // A window started with "/Unlimited" and connected over the network link to
  // a Ka7-E, its home pad shown; `body` adjusts the link's records first.
  FormRemocon* ConnectHomePad(const std::function<void(MicProtocol&)>& body = {}) {
    InstallPadBodyView();
    ExecType = kExecUnlimited;
    g_appConfig.port = 50000;
    g_appConfig.defaultRemocon = -1;
    g_appConfig.remoconLayouts.clear();
    Make();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    ethernet.m_state = ebmConnected;
    g_iBodyModel = 0;
    g_bOffline = false;
    ethernet.m_protocol.AccessoryMask = DefaultSimAccessoryMask(0);
    ethernet.m_protocol.bHigherV120 = true;
    if (body) body(ethernet.m_protocol);
    QDir().mkpath(QFileInfo(GetIniFilePath()).path());
    window->MicConnected();
    return window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  }
  // A window started offline with "/Unlimited" on a simulated Ka7-E, every
  // unit on its home pad in the default layout, the pad shown.
  FormRemocon* ShowHomePadOnFullBody() {
    ExecType = kExecUnlimited;
    g_appConfig.port = -1;
    g_appConfig.defaultRemocon = -1;
    g_appConfig.remoconLayouts.clear();
    Make();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    return HomePadOnFullBody(*window, ethernet);
  }
  bool Logged(const QString& text) const {
    for (const QString& l : log)
      if (l.contains(text)) return true;
    return false;
  }

  QTemporaryDir dir;
  QByteArray savedEnv;
  AppConfig saved;
  int savedExecType = 1;
  ScriptedRunner runner;
  StandInLink ethernet;
  StandInLink usb;
  QStringList log;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, BootChoosesTheRoadBySettingPort) {
  struct Case {
    int port;
    bool usbActive;
    QString host;
    int state;
    int bodyModel;
    bool offline;
  } cases[] = {
      {99999, true, QStringLiteral("127.0.0.1"), ebmConnecting, -1, false},
      {50000, false, QStringLiteral("10.1.2.3"), ebmConnecting, -1, false},
      {0, false, QString(), ebmSimulated, 2, false},
      {-1, false, QString(), ebmSimulated, 0, true},
      {-2, false, QString(), ebmSimulated, 1, true},
      {-7, false, QString(), ebmSimulated, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    window.reset();
    ethernet.ResetConnection();
    usb.ResetConnection();
    ethernet.connects = usb.connects = 0;
    g_pMicActive = &ethernet;
    g_iBodyModel = -1;
    g_bOffline = !c.offline;
    g_appConfig.port = c.port;
    Make();
    StandInLink& active = c.usbActive ? usb : ethernet;
    EXPECT_EQ(g_pMicActive, &active);
    EXPECT_EQ(active.m_state, c.state);
    EXPECT_FALSE(window->FirstBoot());
    if (c.state == ebmConnecting) {
      EXPECT_EQ(active.connects, 1);
      EXPECT_EQ(active.host, c.host);
      EXPECT_EQ(active.ports, std::make_pair(50000, 50001));
      EXPECT_FALSE(g_bOffline);
    } else {
      EXPECT_EQ(ethernet.connects + usb.connects, 0);
      EXPECT_EQ(g_iBodyModel, c.bodyModel);
      EXPECT_EQ(g_bOffline, c.offline);
    }
    if (c.port == 50000) {
      EXPECT_EQ(window->JobArpMode(), 6);
    }
    // The settings form is shown while the boot runs; until it is built, the
    // home pad: the window never shows no form at all.
    EXPECT_EQ(window->CurrentFormId(), window->FormWidget(4000) ? 4000 : 0);
    ASSERT_NE(window->FormWidget(window->CurrentFormId()), nullptr);
    EXPECT_FALSE(window->FormWidget(window->CurrentFormId())->isHidden());
    // A second boot while one runs changes nothing.
    window->MicBoot();
    EXPECT_EQ(active.connects, c.state == ebmConnecting ? 1 : 0);
  }
}

TEST_F(MainWindowTest, FirstUsbBootThatFailsAtOnceIsReportedOnceAfterConstruction) {
  usb.failAtOnce = true;
  Make();
  // Nothing inside the constructor: the report is queued.
  EXPECT_TRUE(runner.shown.isEmpty());
  QSignalSpy progress(window.get(), qOverload<QString, int>(&MainWindow::updateConnectProcess));
  ASSERT_TRUE(WaitFor([&] { return !runner.shown.isEmpty(); }, 3000));
  // A second report would have been queued with the first.
  ASSERT_TRUE(RunPostedEvents());
  EXPECT_EQ(runner.shown, QStringList{QStringLiteral("Could not connect to microscope.")});
  EXPECT_TRUE(Logged(QStringLiteral("[[DISCON]] MainWindow::MicBoot")));
  bool failureText = false;
  for (const auto& args : progress)
    if (args.at(0).toString() == QStringLiteral("Connection failure.") && args.at(1).toInt() == 1) failureText = true;
  EXPECT_TRUE(failureText);
  // A later boot that fails is reported by the link itself, once.
  runner.shown.clear();
  window->MicBoot();
  EXPECT_EQ(runner.shown, QStringList{QStringLiteral("Could not connect to microscope.")});
}

// A settings file that asks for a link the program does not take: the link
// the program tried fails, and the box and the log say why it was that one.
TEST_F(MainWindowTest, AFailedLinkTheSettingsFileDidNotAskForSaysWhy) {
  const struct {
    const char* setting;
    const char* why;  // the box's line under its text; empty: none
  } cases[] = {
      {"PORT=50000",
       "The settings file asks for the network link (SETTING/PORT=50000), which needs SETTING/SUPPORT_ETHERNET=true "
       "in that file. The program tried the USB link instead."},
      {"PORT=0",
       "The settings file asks for the simulated Ka7-U (SETTING/PORT=0), which needs SETTING/SUPPORT_KA7U=true in "
       "that file. The program tried the USB link instead."},
      {"PORT=-1",
       "The settings file asks for the simulated Ka7-E (SETTING/PORT=-1), which needs SETTING/SUPPORT_SIMULATOR=true "
       "in that file. The program tried the USB link instead."},
      {"PORT=99999\nSUPPORT_ETHERNET=true", ""},
  };
  ExecType = kExecUnlimited;
  usb.failAtOnce = true;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const QString ini = dir.path() + QStringLiteral("/link%1.ini").arg(n++);
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[General]\nINI=Ka7Control\n[SETTING]\nAUTO_SEARCH=false\n") + c.setting + "\n");
    file.close();
    LoadSystemSettings(ini, true);
    ASSERT_EQ(g_appConfig.port, kUsbPort);
    window.reset();
    runner.shown.clear();
    log.clear();
    Make();
    ASSERT_TRUE(WaitFor([&] { return !runner.shown.isEmpty(); }, 3000));
    ASSERT_TRUE(RunPostedEvents());
    const QString box = *c.why ? QStringLiteral("Could not connect to microscope. ") + QString::fromUtf8(c.why)
                               : QStringLiteral("Could not connect to microscope.");
    // The box breaks its lines where it can, inside a key's name too ("SETTING/ SUPPORT_...").
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    EXPECT_EQ(runner.shown.join(" | ").remove(kBlanks).toStdString(), QString(box).remove(kBlanks).toStdString());
    EXPECT_EQ(runner.shown.size(), 1);
    if (*c.why) {
      EXPECT_TRUE(Logged(QString::fromUtf8(c.why))) << log.join('\n').toStdString();
    }
  }
}

TEST_F(MainWindowTest, NetworkLinkReachesAScriptedBodyThroughTheBoot) {
  // Loopback only: an address of 127/8 of this test's own, at the fixed ports.
  const QString address = QStringLiteral("127.77.%1.%2").arg((QCoreApplication::applicationPid() >> 8) & 0xFF).arg(
      1 + (QCoreApplication::applicationPid() & 0x7F));
  ScriptedBody body{QHostAddress(address), 50000, 50001};
  if (!body.commandServer.isListening() || !body.statusServer.isListening())
    KA7_SKIP_FOR_WANT_OF(true, "ports 50000/50001 on " + address.toStdString() + " are taken");
  WidgetMicroscope net;
  g_pMicEthernet = &net;
  g_pMicActive = &net;
  g_appConfig.port = 50000;
  g_appConfig.address = address;
  Make();
  ASSERT_TRUE(WaitFor([&] { return net.m_state == ebmConnected; }, 10000)) << log.join('\n').toStdString();
  EXPECT_TRUE(Logged(QStringLiteral("MainWindow::MicConnected")));
  EXPECT_EQ(g_sData.iNosepiece, 2);
  EXPECT_EQ(g_sData.iZPos, 12345);
  EXPECT_TRUE(MicRecordsValid());
  // The body's address is kept for the next start's search.
  QString savedAddress, savedMac;
  LoadMicAddress(GetIniFilePath(), savedAddress, savedMac);
  EXPECT_EQ(savedAddress, address);
  // A request through the send service reaches the body.
  body.received.clear();
  QmcData change;
  change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  change.iNosepiece = 3;
  EXPECT_EQ(window->MicSendData(change, false), 1);
  ASSERT_TRUE(WaitFor([&] { return !body.received.empty(); }));
  EXPECT_EQ(qmc::GetBE16(&body.received[0][2]), 0x21FF);
  window.reset();
  g_pMicEthernet = g_pMicActive = nullptr;
}

TEST_F(MainWindowTest, FormSwitchGoesBackOneStep) {
  g_appConfig.port = 0;
  Make();
  log.clear();
  window->Transition(1000, 0);
  window->Transition(0, 1000);
  window->Transition(-1, 0);
  EXPECT_EQ(window->CurrentFormId(), 1000);
  window->Transition(-1, 1000);
  EXPECT_EQ(window->CurrentFormId(), 0);
  EXPECT_EQ(log.filter(QStringLiteral("MainWindow::Transition=")),
            (QStringList{"MainWindow::Transition=XYZ(1000)", "MainWindow::Transition=Home(0)",
                         "MainWindow::Transition=XYZ(-1)", "MainWindow::Transition=Home(-1)"}));
}

// A switch to a form that is not built leaves the form shown as it is, and
// the log says so; a back step afterwards still finds the form before.
TEST_F(MainWindowTest, SwitchToAFormNotBuiltKeepsTheShownForm) {
  g_appConfig.port = 0;
  Make();
  window->Transition(0, -1);
  window->Transition(1000, 0);
  QWidget* stage = window->FormWidget(1000);
  ASSERT_NE(stage, nullptr);
  int missing = -1;
  for (int id : {4000, 2000, 3000, 5000, 6000, 1, 1001, 7777})
    if (!window->FormWidget(id)) {
      missing = id;
      break;
    }
  if (missing < 0) GTEST_SKIP() << "every form is built";
  log.clear();
  window->Transition(missing, 1000);
  EXPECT_EQ(window->CurrentFormId(), 1000);
  EXPECT_FALSE(stage->isHidden());
  for (QWidget* form : {window->FormWidget(0)}) EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(Logged(QStringLiteral("MainWindow::Transition=Unknown(%1)").arg(missing)));
  EXPECT_TRUE(Logged(QStringLiteral("form %1 is not built; form 1000 stays").arg(missing)));
  window->Transition(-1, 1000);
  EXPECT_EQ(window->CurrentFormId(), 0);
  EXPECT_FALSE(window->FormWidget(0)->isHidden());
}

TEST_F(MainWindowTest, LinkErrorTurnsTheHomePadIntoTheSettingsForm) {
  // A network link whose boot on the way to the home pad fails at once.
  g_appConfig.port = 50000;
  ExecType = kExecUnlimited;
  ethernet.failAtOnce = true;
  Make();
  EXPECT_TRUE(ethernet.m_bLinkError);
  window->Transition(1000, 0);
  QSignalSpy progress(window.get(), qOverload<QString, int>(&MainWindow::updateConnectProcess));
  window->Transition(0, 1000);
  // The settings form, or, until it is built, the form that was shown.
  EXPECT_EQ(window->CurrentFormId(), window->FormWidget(4000) ? 4000 : 1000);
  EXPECT_FALSE(window->FormWidget(window->CurrentFormId())->isHidden());
  bool failure = false;
  for (const auto& args : progress)
    if (args.at(0).toString() == QStringLiteral("Connection failure.") && args.at(1).toInt() == 3000) failure = true;
  EXPECT_TRUE(failure);
  // Without the error the home pad is shown.
  ethernet.failAtOnce = false;
  ethernet.ResetConnection();
  ethernet.m_bLinkError = false;
  window->Transition(0, window->CurrentFormId());
  EXPECT_EQ(window->CurrentFormId(), 0);
}

TEST_F(MainWindowTest, ModalMessageBoxReturnsThePressedButtonsCode) {
  g_appConfig.port = 0;
  Make();
  runner.answers = {0, 1};
  EXPECT_EQ(window->ShowMessage(QStringLiteral("Retry?"), 0x400400), 0x400000);
  EXPECT_EQ(window->ShowMessage(QStringLiteral("Retry?"), 0x400400), 0x400);
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("Ghost"))->isVisible());
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  // Two thirds of the 1024 x 695 window wide; a one-line question no higher
  // than the smallest box (320), where two thirds would be 463.
  EXPECT_EQ(box->size(), QSize(682, 320));
}

TEST_F(MainWindowTest, ModelessAnswersReachTheReceiversOnce) {
  g_appConfig.port = 0;
  Make();
  window->show();
  QList<int> results;
  QObject::connect(window.get(), &MainWindow::MessageBoxResult, [&](int code) { results << code; });
  window->ShowMessageModeless(QStringLiteral("Capturing..."), 0x400400);
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("Ghost"))->isVisible());
  window->hideMsgBox();
  EXPECT_EQ(results, QList<int>{0x400000});
  // The receivers are gone after one answer.
  window->ShowMessageModeless(QStringLiteral("Captured."), 0x400400);
  window->ghostClicked();
  EXPECT_EQ(results, QList<int>{0x400000});
  // A new receiver hears a tap on the cover as Ok.
  QObject::connect(window.get(), &MainWindow::MessageBoxResult, [&](int code) { results << code; });
  window->ShowMessageModeless(QStringLiteral("Captured."), 0x400400);
  window->ghostClicked();
  EXPECT_EQ(results, (QList<int>{0x400000, 0x400}));
}

TEST_F(MainWindowTest, CancelDuringConnectionResetsAndShowsNoMessage) {
  Make();
  ASSERT_EQ(usb.m_state, ebmConnecting);
  window->ConnectCancel();
  EXPECT_EQ(usb.m_state, ebmIdle);
  EXPECT_TRUE(runner.shown.isEmpty());
  EXPECT_TRUE(Logged(QStringLiteral("[[DISCON]] MainWindow::ConnectCancel")));
  EXPECT_EQ(window->CurrentFormId(), window->FormWidget(4000) ? 4000 : 0);
}

TEST_F(MainWindowTest, ConnectionFailuresShowTheirMessage) {
  g_appConfig.port = 0;
  Make();
  const char* texts[] = {"Microscope was not found.", "Could not connect to microscope.",
                         "A error has occurred while connecting to microscope.", "Password does not match.",
                         "Communication error has occurred."};
  for (int code = 0; code <= 5; ++code) {
    runner.shown.clear();
    window->MicDisconnected(code);
    if (code == 0) {
      EXPECT_TRUE(runner.shown.isEmpty());
    } else {
      EXPECT_EQ(runner.shown, QStringList{QLatin1String(texts[code - 1])}) << code;
    }
  }
}

TEST_F(MainWindowTest, MicroscopeListNeverConnectsARowPastItsEnd) {
  g_appConfig.port = 50000;
  g_appConfig.autoSearch = false;
  Make();
  ethernet.ResetConnection();
  ethernet.connects = 0;
  window->RequestJobARP(4);
  EXPECT_TRUE(window->AddMicList(QStringLiteral("10.1.2.5"), QStringLiteral("00.4D.E2.61.80.05")));
  EXPECT_FALSE(window->AddMicList(QStringLiteral("10.1.2.5"), QStringLiteral("00.4D.E2.61.80.05")));
  auto* list = window->findChild<DialogList*>(QStringLiteral("dialogMicList"));
  ASSERT_NE(list, nullptr);
  list->AddRow(QStringLiteral("a"), 0);
  list->AddRow(QStringLiteral("stale row"), 1);
  list->SetCheckedOnly(1);
  window->listDialogClicked(1);
  EXPECT_EQ(ethernet.connects, 0);
  EXPECT_TRUE(Logged(QStringLiteral("[[DISCON]] MainWindow::ConnectCancel")));
  // A row within the list connects it at SETTING/PORT and the next port.
  window->RequestJobARP(4);
  window->AddMicList(QStringLiteral("10.1.2.5"), QStringLiteral("00.4D.E2.61.80.05"));
  list->SetCheckedOnly(0);
  window->listDialogClicked(1);
  EXPECT_EQ(ethernet.connects, 1);
  EXPECT_EQ(ethernet.host, QStringLiteral("10.1.2.5"));
  EXPECT_EQ(ethernet.ports, std::make_pair(50000, 50001));
  EXPECT_EQ(window->GetMicListEntry(7).strAddress, QStringLiteral("10.1.2.5"));
}

TEST_F(MainWindowTest, PasswordGoesToTheLinkAndLeavesTheDialog) {
  g_appConfig.port = 0;
  Make();
  window->ShowPasswordDialog();
  auto* dialog = window->findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleText, QStringLiteral("Enter Password"));
  EXPECT_TRUE(dialog->password);
  EXPECT_EQ(dialog->maxLength, 13);
  dialog->lineEditor->setText(QStringLiteral("s3cret"));
  // The link checks it in its password step: a wrong one ends the connection.
  ethernet.m_state = ebmAuthentication;
  ethernet.m_protocol.sDedicated.sPassword = QStringLiteral("other");
  window->passwordDialogClicked(1);
  EXPECT_EQ(runner.shown, QStringList{QStringLiteral("Password does not match.")});
  EXPECT_TRUE(dialog->lineEditor->text().isEmpty() && dialog->text.isEmpty());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(Logged(QStringLiteral("s3cret")));
  // Any other button passes an empty text.
  dialog->lineEditor->setText(QStringLiteral("other"));
  window->passwordDialogClicked(0);
  EXPECT_TRUE(dialog->lineEditor->text().isEmpty() && dialog->text.isEmpty());
}

TEST_F(MainWindowTest, SplashFollowsTheConnectionAndStaysClosedAfterCancel) {
  g_appConfig.port = 0;
  Make();
  window->show();
  auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  ASSERT_NE(splash, nullptr);
  window->connectProcess(QStringLiteral("Gets the microscope data..."), 0);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->Message(), QStringLiteral("Gets the microscope data..."));
  window->connectProcess(QStringLiteral("Connection failure."), 1);
  EXPECT_TRUE(splash->HideTimerActive());
  splash->onCancel();
  window->connectProcess(QStringLiteral("Later text"), 0);
  EXPECT_FALSE(splash->isVisible());
  EXPECT_EQ(splash->Message(), QStringLiteral("Connection failure."));
}

}  // namespace

namespace {

TEST(StartupSeeding, RecordsAreTheLinksDefaultsUnderTheSavedOnes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.path() + QStringLiteral("/ka7control.ini");
  StandInLink net, usb;
  g_pMicEthernet = &net;
  g_pMicUSB = &usb;
  net.m_protocol.sData.iNosepiece = 4;
  net.m_protocol.sData.iZPos = 777;
  net.m_protocol.sMetaData.iXSoftLimit[0] = -123456;
  g_sData = QmcData{};
  g_sData.iNosepiece = 0;

  // First run: nothing saved, the link's defaults stand and are not worth saving.
  SeedRecordsFromLinks(ini, QString());
  EXPECT_EQ(g_sData.iNosepiece, 4);
  EXPECT_EQ(g_sMetaData.iXSoftLimit[0], -123456);
  EXPECT_FALSE(MicRecordsValid());
  EXPECT_EQ(usb.m_protocol.sData.iNosepiece, 4);

  // Saved records go over the defaults, and both links get them.
  QmcData saved = g_sData;
  saved.iNosepiece = 5;
  SaveMicData(ini, saved, g_sMetaData, g_sDedicated, g_sMode);
  g_sData = QmcData{};
  SeedRecordsFromLinks(ini, QStringLiteral("00:11:22:33:44:55"));
  EXPECT_EQ(g_sData.iNosepiece, 5);
  EXPECT_EQ(g_sData.iZPos, 777);
  EXPECT_TRUE(MicRecordsValid());
  EXPECT_EQ(net.m_protocol.sData.iNosepiece, 5);
  EXPECT_EQ(usb.m_protocol.sData.iNosepiece, 5);
  EXPECT_EQ(usb.m_protocol.sDedicated.sAssistCameraMAC, QStringLiteral("00:11:22:33:44:55"));
  g_pMicEthernet = g_pMicUSB = nullptr;
}

}  // namespace

namespace {

TEST_F(MainWindowTest, ChangesAreMergedAndTheirItemCodesRefreshed) {
  g_appConfig.port = 50000;
  Make();
  ethernet.m_state = ebmConnected;
  g_sData.iNosepiece = 1;
  g_sData.iZPos = 10;
  window->TakeRefreshedCodes();
  QmcData& change = ethernet.m_protocol.sDataUpdate;
  change = QmcData{};
  change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1POS);
  change.iNosepiece = 4;
  change.iTurret1Pos = 2;
  window->MicGetData();
  EXPECT_EQ(g_sData.iNosepiece, 4);
  EXPECT_EQ(g_sData.iZPos, 10);  // not in the change: kept
  EXPECT_EQ(window->TakeRefreshedCodes(), (QList<int>{5, 27, 7, 8}));
  EXPECT_TRUE(MicRecordsValid());
}

TEST_F(MainWindowTest, SimulatedBodiesSetTheirControlModes) {
  const std::pair<int, int> cases[] = {{-1, 1}, {-2, 0}, {0, 2}};
  for (const auto& [port, mode] : cases) {
    window.reset();
    ethernet.ResetConnection();
    g_appConfig.port = port;
    Make();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(g_sMetaData.iControlMode[i], mode) << port << " device " << i;
    EXPECT_NE(g_sData.uiDataUsageMask, 0u) << port;
    // The modes follow the accessories of the simulated body.
    EXPECT_NE(g_sMode.uiDataUsageMask, 0u) << port;
    EXPECT_EQ(g_sMode.sEntry[7].uiDataUsageMask, g_sMode.uiDataUsageMask) << port;
  }
}

}  // namespace

namespace {

TEST_F(MainWindowTest, CaptureNoticeStaysThenTheSavedImageHidesAfterASecond) {
  g_appConfig.port = 0;
  Make();
  window->show();
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  window->onImageSaved(QString());
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->ShownLines(), QStringList{QStringLiteral("Capturing...")});
  // A notice that hides does so after kNoticeHideMs: a precise timer as long,
  // started now, with the 5% a coarse timer may run late, fires after it.
  QTimer hideHadItsChance;
  hideHadItsChance.setSingleShot(true);
  hideHadItsChance.setTimerType(Qt::PreciseTimer);
  QSignalSpy fired(&hideHadItsChance, &QTimer::timeout);
  hideHadItsChance.start(MainWindow::kNoticeHideMs * 21 / 20 + 20);
  ASSERT_TRUE(WaitFor([&] { return fired.size() == 1; }, 10000));
  EXPECT_TRUE(box->isVisible());
  window->onImageSaved(QStringLiteral("/data/img_0001.png"));
  EXPECT_EQ(box->ShownLines(), (QStringList{QStringLiteral("Captured."), QStringLiteral("/data/img_0001.png")}));
  ASSERT_TRUE(WaitFor([&] { return !box->isVisible(); }, 3000));
}

}  // namespace

namespace {

// The search with a stand-in ping (sends nothing) and a scripted neighbour table.
class MainWindowSearchTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    table = dir.path() + QStringLiteral("/arp");
    JobARP::SetPingProgram(QStringLiteral("/bin/true"));
    JobARP::SetNeighbourTablePath(table);
    g_appConfig.port = 50000;
    g_appConfig.autoSearch = true;
    g_appConfig.clientId = 0x0A090005;
    NetworkInterfaceEntry e;
    e.address = QStringLiteral("10.9.0.5");
    e.mask = QStringLiteral("255.255.255.248");
    g_appConfig.interfaces = {e};
    QDir().mkpath(QFileInfo(GetIniFilePath()).path());
    // No body remembered from an earlier test.
    MainWindow::ClearMicAddress(GetIniFilePath());
  }
  void TearDown() override {
    JobARP::SetPingProgram(QStringLiteral("/bin/ping"));
    JobARP::SetNeighbourTablePath(QStringLiteral("/proc/net/arp"));
    MainWindowTest::TearDown();
  }
  void Row(QStringList& rows, const char* address, const char* mac) {
    rows << QStringLiteral("%1 0x1 0x2 %2 * eth0").arg(QLatin1String(address), QLatin1String(mac));
  }
  void WriteTable(const QStringList& rows) {
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n");
    for (const QString& r : rows) f.write(r.toLatin1() + "\n");
  }
  QString table;
};

// The camera control unit's listener, in the test: the program's notices as
// (request, data) pairs in the order they came.
class CameraUnitListener {
 public:
  explicit CameraUnitListener(const QTemporaryDir& dir)
      : saved_(qgetenv("KA7_IPC_PREFIX")), savedRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
    // A runtime folder of its own: one an earlier test pointed at may be gone.
    const QString run = dir.path() + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    qputenv("KA7_IPC_PREFIX", "k7mwunit_" + QByteArray::number(QCoreApplication::applicationPid()) + "_" +
                                  QFileInfo(dir.path()).fileName().right(6).toLatin1() + "_");
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    listening_ = server_.listen(CameraUnitEndpoint(kQm88ServerName));
  }
  ~CameraUnitListener() {
    server_.close();
    qputenv("KA7_IPC_PREFIX", saved_);
    if (savedRuntime_.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", savedRuntime_);
  }
  bool Listening() const { return listening_; }
  // Every notice that has come so far.
  QList<std::pair<int, int>> Notices() {
    while (server_.hasPendingConnections()) {
      std::unique_ptr<QLocalSocket> s(server_.nextPendingConnection());
      QByteArray bytes = s->readAll();
      while (s->waitForReadyRead(200)) bytes += s->readAll();
      QDataStream in(&bytes, QIODevice::ReadOnly);
      in.setVersion(QDataStream::Qt_5_2);
      CameraUnitMessage m;
      QString line;
      m.read(in, &line);
      notices_.append({m.ReqId, m.Data});
    }
    return notices_;
  }
  bool WaitForNotice(std::pair<int, int> notice, int ms) {
    return WaitFor([&] { return Notices().contains(notice); }, ms);
  }

 private:
  QByteArray saved_, savedRuntime_;
  QLocalServer server_;
  bool listening_ = false;
  QList<std::pair<int, int>> notices_;
};

// In the camera control unit's start mode, with the window hidden, the unit
// hears of the boot and of every stage of the search.
TEST_F(MainWindowSearchTest, TheCameraUnitHearsOfTheBootAndTheSearch) {
  CameraUnitListener unit(dir);
  ASSERT_TRUE(unit.Listening());
  ExecType = kExecQm88;
  struct HideFlag {
    bool saved = g_bHide;
    ~HideFlag() { g_bHide = saved; }
  } hideFlag;
  g_bHide = true;
  QStringList rows;
  Row(rows, "10.9.0.2", "00:4d:e2:61:80:02");
  Row(rows, "10.9.0.3", "00:4d:e2:61:12:03");
  WriteTable(rows);
  Make();
  ASSERT_TRUE(WaitFor([&] { return window->MicListEntries().size() == 2 && window->JobArpMode() == 0; }, 5000));
  ASSERT_TRUE(unit.WaitForNotice({8, 6}, 3000)) << "a second body was found";
  QList<std::pair<int, int>> notices = unit.Notices();
  EXPECT_LT(notices.indexOf({8, 1}), notices.indexOf({8, 6})) << "the boot came first";
  EXPECT_EQ(notices.count({8, 6}), 1);

  // One body: the search ends with it.
  window.reset();
  ethernet.ResetConnection();
  rows.clear();
  Row(rows, "10.9.0.3", "00:4d:e2:61:80:03");
  WriteTable(rows);
  Make();
  ASSERT_TRUE(WaitFor([&] { return ethernet.connects == 1; }, 5000));
  ASSERT_TRUE(unit.WaitForNotice({8, 2}, 3000)) << "the search completed";

  // The camera search: its start, and its last ping.
  window->RequestJobARP(8);
  ASSERT_TRUE(unit.WaitForNotice({8, 7}, 3000));
  ASSERT_TRUE(unit.WaitForNotice({8, 8}, 5000));
  EXPECT_EQ(window->JobArpMode(), 0);
}

TEST_F(MainWindowSearchTest, OneBodyOnTheSubnetIsConnectedAtThePortAndTheNext) {
  QStringList rows;
  Row(rows, "10.9.0.3", "00:4d:e2:61:80:03");
  Row(rows, "10.9.0.4", "02:00:00:00:00:04");  // not the maker's
  WriteTable(rows);
  g_appConfig.port = 50010;
  Make();
  EXPECT_EQ(window->JobArpMode(), 3);
  ASSERT_TRUE(WaitFor([&] { return ethernet.connects == 1; }, 5000)) << log.join('\n').toStdString();
  EXPECT_EQ(ethernet.host, QStringLiteral("10.9.0.3"));
  EXPECT_EQ(ethernet.ports, std::make_pair(50010, 50011));
  EXPECT_EQ(g_appConfig.address, QStringLiteral("10.9.0.3"));
  EXPECT_EQ(window->JobArpMode(), 0);
}

TEST_F(MainWindowSearchTest, TwoBodiesWaitForTheUsersChoice) {
  QStringList rows;
  Row(rows, "10.9.0.2", "00:4d:e2:61:80:02");
  Row(rows, "10.9.0.3", "00:4d:e2:61:12:03");
  WriteTable(rows);
  Make();
  auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  // Both rows, and the search over: it has decided, and what it queued has run.
  ASSERT_TRUE(WaitFor([&] { return splash->RowCount() == 2 && window->JobArpMode() == 0; }, 5000));
  ASSERT_TRUE(RunPostedEvents());
  EXPECT_EQ(ethernet.connects, 0);
  EXPECT_EQ(splash->MicTexts(), (QStringList{"10.9.0.2(Ka7-E)", "10.9.0.3(Ka7-A)"}));
  EXPECT_TRUE(window->IsMicSelectionPending());
  splash->micListClicked(1);
  window->splashClicked(1);
  EXPECT_EQ(ethernet.connects, 1);
  EXPECT_EQ(ethernet.host, QStringLiteral("10.9.0.3"));
}

TEST_F(MainWindowSearchTest, NoBodyFoundIsReportedOnce) {
  WriteTable({});
  Make();
  ASSERT_TRUE(WaitFor([&] { return !runner.shown.isEmpty(); }, 5000));
  // The search ended with the report; a second one would be queued by now.
  EXPECT_EQ(window->JobArpMode(), 0);
  ASSERT_TRUE(RunPostedEvents());
  EXPECT_EQ(runner.shown, QStringList{QStringLiteral("Microscope was not found.")});
  EXPECT_EQ(ethernet.connects, 0);
  EXPECT_TRUE(Logged(QStringLiteral("[[DISCON]] MainWindow::jobArpCompleted")));
}

TEST_F(MainWindowSearchTest, TheLastBodyIsFoundByItsAddressAndMac) {
  g_appConfig.address = QStringLiteral("10.9.0.6");
  g_appConfig.connectMicMacAddress = QStringLiteral("00.4D.E2.61.80.06");
  SaveMicAddress(GetIniFilePath());
  QStringList rows;
  Row(rows, "10.9.0.6", "00:4d:e2:61:80:06");
  Row(rows, "10.9.0.2", "00:4d:e2:61:80:02");
  WriteTable(rows);
  g_appConfig.address = QStringLiteral("192.168.0.10");
  Make();
  EXPECT_EQ(window->JobArpMode(), 1);
  ASSERT_TRUE(WaitFor([&] { return ethernet.connects == 1; }, 5000)) << log.join('\n').toStdString();
  EXPECT_EQ(ethernet.host, QStringLiteral("10.9.0.6"));
  EXPECT_TRUE(window->MicListEntries().isEmpty());
}

TEST_F(MainWindowSearchTest, A16BitMaskWarnsAndUsesTheFixedAddress) {
  g_appConfig.interfaces[0].mask = QStringLiteral("255.255.0.0");
  Make();
  EXPECT_EQ(runner.shown.size(), 1);
  EXPECT_TRUE(runner.shown.value(0).contains(QStringLiteral("with 16 bit mask network")));
  EXPECT_EQ(ethernet.connects, 1);
  EXPECT_EQ(ethernet.host, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(ethernet.ports, std::make_pair(50000, 50001));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, OnlyTheFirstRealResizeIsLogged) {
  g_appConfig.port = 0;
  Make();
  window->show();
  window->resize(1000, 700);
  QCoreApplication::processEvents();
  window->resize(1000, 700);
  window->resize(1010, 710);
  QCoreApplication::processEvents();
  EXPECT_EQ(log.filter(QStringLiteral("MainWindow::resizeEvent(")).size(), 1);
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("centralWidget"))->size(), window->size());
  auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  EXPECT_EQ(splash->size(), window->size());
}

TEST_F(MainWindowTest, WindowSizeByScreenType) {
  const std::pair<int, QSize> cases[] = {{0, {1024, 695}}, {1, {960, 527}}, {2, {684, 388}}};
  g_appConfig.port = 0;
  for (const auto& [type, size] : cases) {
    window.reset();
    ethernet.ResetConnection();
    g_iScreenType = type;
    Make();
    EXPECT_EQ(window->size(), size) << type;
    EXPECT_EQ(window->minimumSize(), type >= 2 ? size : QSize(916, 512)) << type;
  }
  g_iScreenType = 0;
}

}  // namespace

namespace {

// A body another host locks takes no reset: the program's record stays what
// the body holds.
TEST_F(MainWindowTest, ALockedBodyKeepsItsUnkeptSettingAndSoDoesTheRecord) {
  g_appConfig.port = 50000;
  Make();
  ethernet.m_state = ebmConnected;
  ethernet.m_protocol.sDedicated.iSet1200[0] = 2;
  ethernet.m_protocol.sDedicated.iSet0224 = 1;
  ethernet.m_protocol.sDedicated.sBodyInfo.sVersion = QStringLiteral("V1.10");
  QDir().mkpath(QFileInfo(GetIniFilePath()).path());
  window->MicConnected();
  EXPECT_EQ(ethernet.m_iQueued, 0);
  ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("setting 2 of 1200 not reset")); }));
  EXPECT_EQ(g_sDedicated.iSet1200[0], 2);
}

TEST_F(MainWindowTest, ConnectedTakesTheLinksRecordsAndResetsAnUnkeptSetting) {
  g_appConfig.port = 50000;
  Make();
  ethernet.m_state = ebmConnected;
  ethernet.m_protocol.sData.iNosepiece = 6;
  ethernet.m_protocol.sDedicated.iSet1200[0] = 2;
  ethernet.m_protocol.sDedicated.sBodyInfo.sVersion = QStringLiteral("V1.01");
  ethernet.m_protocol.sDedicated.sBodyInfo.sMACAddress = QStringLiteral("00.4D.E2.61.80.09");
  QDir().mkpath(QFileInfo(GetIniFilePath()).path());
  window->MicConnected();
  EXPECT_EQ(g_sData.iNosepiece, 6);
  // The reset went to the body; the record is the body's until it answers.
  EXPECT_EQ(g_sDedicated.iSet1200[0], 2);
  ASSERT_GT(ethernet.m_iQueued, 0);
  while (ethernet.FramesAnswered() < ethernet.m_iQueued) {
    const uint8_t* frame = ethernet.m_frames[ethernet.FramesAnswered()];
    ethernet.CommandSockReadCore(AnswerTo(std::vector<uint8_t>(frame, frame + qmc::kWireSize)).data());
  }
  EXPECT_TRUE(WaitFor([] { return g_sDedicated.iSet1200[0] == 0; }, 5000)) << "the body took the reset";
  // An old firmware is told, the connection stays.
  ASSERT_EQ(runner.shown.size(), 1);
  EXPECT_TRUE(runner.shown[0].contains(QStringLiteral("V1.01"))) << runner.shown[0].toStdString();
  EXPECT_EQ(ethernet.m_state, ebmConnected);
  QString address, mac;
  LoadMicAddress(GetIniFilePath(), address, mac);
  EXPECT_EQ(mac, QStringLiteral("00.4D.E2.61.80.09"));
}

}  // namespace

TEST_F(MainWindowTest, CheckModeEndsBeforeTheSettingsAreWritten) {
  Make();
  auto* pad = window->findChild<FormRemocon*>();
  ASSERT_NE(pad, nullptr);
  pad->checkMode.mode = 8;  // the pad shows the layout of its method
  window->EndPadCheckMode();
  EXPECT_EQ(pad->checkMode.mode, -1);
  window->EndPadCheckMode();  // nothing to end: harmless
  EXPECT_EQ(pad->checkMode.mode, -1);
}

namespace {

// The mode list's Add opens the main window's mode editor (dialog 82); its
// rows borrow the window's list (110); Save stores the new tablet mode after
// the window's message box refused an empty name.
TEST_F(MainWindowTest, ModeListAddOpensTheEditorAndSaveStoresTheMode) {
  const QmcData data = g_sData;
  const QmcMetaData meta = g_sMetaData;
  g_appConfig.tabletModes.clear();
  g_sData.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  g_sData.iNosepiece = 2;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 4;
  Make();
  auto* pad = window->findChild<FormRemocon*>();
  ASSERT_NE(pad, nullptr);
  pad->listPageShown = 1;
  pad->buttonClicked(pads::kModeListCode);
  pad->listRemoconClicked(1);
  QCoreApplication::processEvents();
  auto* editor = qobject_cast<DialogMode*>(window->GetSubDialog(pads::kModeEditorCode));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->objectName(), "dialog82");
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->titleText, "Save to Tablet (New)");
  EXPECT_EQ(editor->buttonTexts, (QStringList{"Cancel", "Save"}));

  editor->buttonClicked(4);
  auto* list = qobject_cast<DialogList*>(window->GetSubDialog(110));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->objectName(), "dialog110");
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->RowCount(), 5);
  list->SetCheckedOnly(3);
  list->SetPressedPopupButton(1);
  EXPECT_FALSE(list->isVisible());

  editor->SetPressedPopupButton(1);
  EXPECT_TRUE(runner.shown.contains("Please enter the name.")) << runner.shown.join('|').toStdString();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(g_appConfig.tabletModes.isEmpty());
  SetItemText(editor, 3, QStringLiteral("Ph3"));
  editor->SetPressedPopupButton(1);
  ASSERT_EQ(g_appConfig.tabletModes.size(), 1);
  EXPECT_EQ(g_appConfig.tabletModes[0].name, "Ph3");
  EXPECT_EQ(g_appConfig.tabletModes[0].check.iNosepiece, 3);
  EXPECT_FALSE(editor->isVisible());
  g_sData = data;
  g_sMetaData = meta;
}

}  // namespace
// The check list's Epi-FL setting button opens dialog125; OK stores the chosen
// module in the program setting (which the settings file keeps) and judges a
// running check again, Cancel keeps the setting; both bring the list back.
TEST_F(MainWindowTest, EpiModuleChoiceStoresTheSettingOnOkOnly) {
  Make();
  auto* pad = window->findChild<FormRemocon*>();
  ASSERT_NE(pad, nullptr);
  auto* dialog = window->findChild<DialogCheckFlSetting*>(QStringLiteral("dialog125"));
  ASSERT_NE(dialog, nullptr);
  modesample::MosaBody(false);
  // The Epi-FL method can be used (each turret has an open position beside
  // its cubes): its row and its setting button are enabled.
  modesample::TurretNames(kNameTurret1, kRangeTurret1, {"OPEN", "DAPI", "FITC", "TRITC", "Cy5"});
  modesample::TurretNames(kNameTurret2, kRangeTurret2, {"OPEN", "GFP", "mCherry", "YFP"});
  usb.m_protocol.AccessoryMask = ACC_NOSEPIECE | ACC_LIGHTPATH | ACC_TURRET1 | ACC_TURRET2;
  g_sMetaData.uiMetaDataUsageMask |= 0x1;
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
  g_sMetaData.sObjective[0].dMagnification = 20;
  g_sMetaData.sObjective[0].dNA = 0.5;
  g_appConfig.checkModeEpiLightpath = {1, -1};
  window->show();
  window->Transition(0, -1);
  QCoreApplication::processEvents();
  auto open = [&] {
    // The pad's Check button, then the Epi-FL row's setting button.
    if (!pad->CheckListDialog() || !pad->CheckListDialog()->isVisible()) {
      TapDesign(pad, pad->manage.find(QStringLiteral("CheckButton")));
      QCoreApplication::processEvents();
    }
    ASSERT_NE(pad->CheckListDialog(), nullptr);
    ASSERT_TRUE(pad->CheckListDialog()->isVisible());
    DesignBase* setting = pad->CheckListDialog()->design.find(QStringLiteral("SubSetting1"));
    ASSERT_NE(setting, nullptr);
    TapDesign(pad->CheckListDialog(), setting);
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog->isVisible());
  };
  auto press = [&](const char* name) {
    auto* b = FindDesign<DesignButton>(dialog->design, QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    TapDesign(dialog, b);
    QCoreApplication::processEvents();
  };

  open();
  EXPECT_EQ(dialog->titleText, QStringLiteral("EPI Optical Path"));
  EXPECT_EQ(dialog->settingIndex, 0);
  EXPECT_EQ(dialog->initialValue, 1);
  EXPECT_FALSE(pad->CheckListDialog()->isVisible());
  pad->checkMode.mode = 2;  // the Epi-FL check runs
  QSignalSpy judged(&pad->checkMode, &CheckMode::onChangeErrorAcc);
  press("MosaButton5");
  press("Button1");
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[0], 4);
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[1], -1);
  EXPECT_GE(judged.count(), 1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(pad->CheckListDialog()->isVisible());
  pad->checkMode.mode = -1;

  open();
  EXPECT_EQ(dialog->initialValue, 4);
  EXPECT_TRUE(FindDesign<DesignButton>(dialog->design, QStringLiteral("MosaButton5"))->checked);
  press("MosaButton1");
  press("Button0");
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[0], 4);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(pad->CheckListDialog()->isVisible());

  // The choice survives a restart: written with the settings, read at start.
  const QString ini = dir.filePath(QStringLiteral("ka7control.ini"));
  ASSERT_TRUE(WriteSystemSettings(ini));
  g_appConfig.checkModeEpiLightpath = {-1, -1};
  LoadSystemSettings(ini, true);
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[0], 4);
}

// ---- shared sub-dialogs by item code ----

TEST_F(MainWindowTest, SharedSubDialogsByItemCode) {
  g_appConfig.port = -1;
  Make();
  struct Row {
    int code;
    const char* className;
    const char* objectName;
    const char* icon;
  } rows[] = {
      {5, nullptr, "dialog5", "Nosepiece.png"},   {6, nullptr, "dialog6", "Condenser.png"},
      {7, nullptr, "dialog7", "FL1.png"},         {9, nullptr, "dialog9", "FL2.png"},
      {11, nullptr, "dialog11", "BA1.png"},       {12, nullptr, "dialog12", "BA2.png"},
      {13, nullptr, "dialog13", "LightPath.png"}, {14, nullptr, "dialog14", "ExPh.png"},
      {18, "DialogLight", "dialog18", "DIA_LED_Intensity.png"},
      {22, "DialogEpiLed", "dialog22", "Fervolux_Pos.png"},
      {72, "DialogBrisa", "dialog72", "Fervolux_Pos.png"},
      {24, "DialogFervolux", "dialog24", "Fervolux_Pos.png"},
      {25, "DialogMosa", "dialog25", "Mosa1.png"},
      {26, "DialogMosa", "dialog26", "Mosa2.png"},
      {74, "DialogModeList", "dialog74", ""},       {83, "DialogModeList", "dialog74", ""},
      {82, "DialogMode", "dialog82", ""},           {103, "DialogMode", "dialog82", ""},
      {104, "DialogDisplayList", "dialog104", ""},  {125, "DialogCheckFlSetting", "dialog125", ""},
      {106, "DialogCrop", "dialog106", ""},
      {107, "DialogObjective", "dialog107", ""},    {108, "DialogFilter", "dialog108", ""},
      {109, "DialogOptics", "dialog109", ""},       {110, "DialogList", "dialog110", ""},
      {111, "DialogEdit", "dialog111", ""},         {112, "DialogObjectiveList", "dialog112", ""},
      {113, "DialogPrgFuncList", "dialog113", ""},  {1011, "DialogXYZList", "dialog1011", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    DialogBase* popup = window->GetSubDialog(r.code);
    ASSERT_NE(popup, nullptr);
    if (r.className) {
      EXPECT_STREQ(popup->metaObject()->className(), r.className);
    }
    EXPECT_EQ(popup->objectName(), QLatin1String(r.objectName));
    EXPECT_EQ(MainWindow::SubDialogIcon(r.code), QLatin1String(r.icon));
    EXPECT_EQ(window->PrepareSubDialog(r.code), popup);
  }
  EXPECT_EQ(window->GetSubDialog(83), window->GetSubDialog(74));
  EXPECT_EQ(window->GetSubDialog(103), window->GetSubDialog(82));
  EXPECT_EQ(window->GetSubDialog(2000), nullptr);
  EXPECT_EQ(window->PrepareSubDialog(2000), nullptr);
  for (int code : {4, 19, 73}) EXPECT_TRUE(MainWindow::SubDialogIcon(code).isEmpty()) << code;
  EXPECT_EQ(window->GetSubDialog(22)->buttonTexts, (QStringList{"Cancel", "OK"}));
  EXPECT_EQ(window->GetSubDialog(25)->buttonTexts, (QStringList{"Close"}));
  EXPECT_EQ(window->GetSubDialog(1011)->buttonTexts, (QStringList{"Close", "Memory", "Delete all"}));
  // The crop dialog's white-balance button is offered only by the user that
  // asks for it: looking the popup up keeps it, taking it for a new user drops it.
  auto* crop = qobject_cast<DialogCrop*>(window->GetSubDialog(106));
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->buttonTexts, (QStringList{"Cancel", "OK"}));
  EXPECT_FALSE(crop->whiteBalance);
  crop->whiteBalance = true;
  window->GetSubDialog(106);
  EXPECT_TRUE(crop->whiteBalance);
  window->PrepareSubDialog(106);
  EXPECT_FALSE(crop->whiteBalance);
  // A new user finds the popup without the earlier user's wiring and, for the
  // two filtered lists, without its title and rows.
  int answers = 0;
  auto* objectives = qobject_cast<DialogRefineList*>(window->GetSubDialog(112));
  QObject::connect(objectives, &DialogBase::PressedPopupButton, [&] { ++answers; });
  objectives->SetTitleText(QStringLiteral("Objective"));
  objectives->AddRow(QStringLiteral("-----"), 0);
  window->PrepareSubDialog(112);
  emit objectives->PressedPopupButton(1);
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(objectives->titleText.isEmpty());
  EXPECT_EQ(objectives->RowCount(), 0);
  // The camera start modes keep their wiring.
  ExecType = kExecAssistCamera;
  QObject::connect(window->GetSubDialog(5), &DialogBase::PressedPopupButton, [&] { ++answers; });
  window->PrepareSubDialog(5);
  emit window->GetSubDialog(5)->PressedPopupButton(0);
  EXPECT_EQ(answers, 1);
  ExecType = kExecDefault;
  window->PrepareSubDialog(5);
  emit window->GetSubDialog(5)->PressedPopupButton(0);
  EXPECT_EQ(answers, 1);
}

// Every pad item with a popup opens it when tapped, and Close or Cancel
// closes it again: none of them is a dead end.
TEST_F(MainWindowTest, EveryPadItemWithAPopupOpensIt) {
  g_appConfig.port = -1;
  Make();
  auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  ASSERT_NE(pad, nullptr);
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  window->Transition(0, -1);
  ASSERT_TRUE(WaitFor([&] { return pad->isVisible(); }, 3000));
  ethernet.m_protocol.AccessoryMask = ~uint64_t(0);
  pad->UpdateTitleButtons(ethernet.m_protocol.AccessoryMask);
  QList<int>& layout = g_appConfig.remoconButton;
  if (layout.size() < kRemoconButtonCount) DefaultRemoconButtons(layout, true, true);
  for (int code : {5, 6, 7, 9, 11, 12, 13, 14, 18, 22, 24, 25, 26, 72}) {
    SCOPED_TRACE(code);
    const int i = code - pads::kFirstItem;
    ASSERT_LT(i, layout.size());
    if (layout[i] == 0) layout[i] = NextFreeRemoconGridIndex(layout);
    pad->RebuildButtons();
    DesignCustom* b = pad->PadButton(code);
    ASSERT_NE(b, nullptr);
    pad->ButtonScrollArea()->ensureWidgetVisible(b);
    ASSERT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    DialogBase* popup = window->GetSubDialog(code);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    DesignBase* title = popup->design.find(QStringLiteral("TitleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), pads::ItemTitle(code)) << "titled with the unit's name";
    DesignBase* close = popup->design.find(QStringLiteral("Button0"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup->isVisible());
  }
}

namespace {

// A failed or cancelled connection leaves the settings form shown, and its
// Connect button is the way back to the body: a tap on it runs the boot.
TEST_F(MainWindowTest, AFailedConnectionOffersToConnectAgain) {
  g_appConfig.port = 50000;  // the network link to the body at its address
  Make();
  window->show();
  auto* settings = qobject_cast<FormSettings*>(window->FormWidget(4000));
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(ethernet.connects, 1);
  for (int code : {2, 0}) {
    SCOPED_TRACE(code);
    window->Transition(0, window->CurrentFormId());
    ethernet.ResetConnection();
    runner.shown.clear();
    window->MicDisconnected(code);  // as the link reports a failure, or the user's cancel
    EXPECT_EQ(runner.shown.size(), code == 0 ? 0 : 1);
    ASSERT_EQ(window->CurrentFormId(), 4000);
    EXPECT_TRUE(settings->isVisible());
    DesignBase* connect = settings->Design().find(QStringLiteral("ConnectButton"));
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(connect->isVisible() && connect->isEnabled());
    const int before = ethernet.connects;
    TapDesign(settings, connect);
    EXPECT_EQ(ethernet.connects, before + 1);
    EXPECT_EQ(ethernet.m_state, ebmConnecting);
    EXPECT_EQ(ethernet.host, QStringLiteral("10.1.2.3"));
  }
}

// The title buttons of the home pad switch to their form, or look disabled
// while it is not built; a tap on a disabled one leaves the pad shown.
TEST_F(MainWindowTest, TitleButtonsOfFormsNotBuiltLookDisabled) {
  // A simulated Ka7-E: the shown window refreshes the pad, and the manual
  // Ka7-U would have no stage page to switch to.
  g_appConfig.port = -1;
  Make();
  window->show();
  window->Transition(0, -1);
  auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  ASSERT_NE(pad, nullptr);
  QCoreApplication::processEvents();
  for (auto [name, form] : {std::pair{"AssistGuideButton", 2000}, std::pair{"CustomizeButton", 4000}}) {
    SCOPED_TRACE(name);
    DesignBase* button = pad->manage.find(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), window->FormWidget(form) != nullptr);
    if (window->FormWidget(form)) continue;
    log.clear();
    TapDesign(pad, button);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->CurrentFormId(), 0);
    EXPECT_FALSE(pad->isHidden());
    EXPECT_TRUE(log.filter(QStringLiteral("MainWindow::Transition=")).isEmpty());
  }
  // The stage page is built: its button switches.
  TapDesign(pad, pad->manage.find(QStringLiteral("XYZButton")));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentFormId(), 1000);
}

// The assist guide form opens from the home pad's and the stage page's
// "Assist Guide"; a guide chosen there opens the guide wizard on its first page.
TEST_F(MainWindowTest, AssistGuideOpensFromThePadsAndAGuideOpensTheWizard) {
  g_appConfig.port = 0;  // the manual body: every method can be guided
  g_appConfig.observationDisp.fill(true);
  Make();
  window->show();
  window->Transition(0, -1);
  auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  auto* guide = qobject_cast<FormAssistGuide*>(window->FormWidget(2000));
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(guide, nullptr);
  QCoreApplication::processEvents();
  TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentFormId(), 2000);
  EXPECT_FALSE(guide->isHidden());
  QWidget* first = guide->Manage().find(QStringLiteral("Observation1"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->isEnabled());
  runner.shown.clear();
  TapDesign(guide, first);
  QCoreApplication::processEvents();
  EXPECT_EQ(g_iGuideIndex, 0);
  auto* wizard = qobject_cast<FormAssistWizard*>(window->FormWidget(3000));
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(runner.shown.isEmpty());
  EXPECT_EQ(window->CurrentFormId(), 3000);
  EXPECT_FALSE(wizard->isHidden());
  EXPECT_GE(g_sWizardView.position[1], 0) << "the guide's first page";
  auto* title = wizard->Manage().find(QStringLiteral("TitleLabel"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), g_sGuideTitle);
  // Its top button goes back to the guide list.
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("TopButton")));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentFormId(), 2000);
  // Home, then the stage page's button.
  TapDesign(guide, guide->Manage().find(QStringLiteral("HomeButton")));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentFormId(), 0);
  window->Transition(1000, 0);
  auto* stage = qobject_cast<FormXYZ*>(window->FormWidget(1000));
  ASSERT_NE(stage, nullptr);
  QCoreApplication::processEvents();
  TapDesign(stage, stage->manage.find(QStringLiteral("AssistGuideButton")));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->CurrentFormId(), 2000);
}

// At UI scale 1.5 the row count takes the scale out once: 700 pixels of
// window hold (700 / 1.5 - 161 + 2) / 102 = 3 rows of pad buttons.
TEST_F(MainWindowTest, ButtonRowsFollowTheHeightAtTheUiScale) {
  g_appConfig.port = 0;
  const DesignMetrics design = g_design;
  g_design = InitDesignMetrics(0);
  UiScale = 1.5f;
  Make();
  window->show();
  window->resize(1100, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->height(), 700);
  EXPECT_EQ(g_design.remocon_button_row, 3);
  window.reset();
  g_design = design;
  UiScale = 1.0f;
}

}  // namespace

namespace {

// A body simulated inside the program, on a first run (no layout chosen, none
// stored): the home pad draws the body, both pads get the body's default
// buttons, and the stage page shows them too.
TEST_F(MainWindowTest, SimulatedBodyDrawsItsPictureAndFillsBothPads) {
  InstallPadBodyView();  // as start-up does: the default layouts read the body through it
  struct Case {
    int port;
    bool stagePage;  // the XYZ button leads somewhere (Ka7-E and Ka7-A)
  } cases[] = {{-1, true}, {-2, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    window.reset();
    ethernet.ResetConnection();
    g_pMicActive = &ethernet;
    ExecType = kExecUnlimited;
    g_appConfig.port = c.port;
    g_appConfig.defaultRemocon = g_appConfig.defaultXyz = -1;
    g_appConfig.remoconLayouts.clear();
    g_appConfig.xyzLayouts.clear();
    g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
    g_appConfig.xyzButton = QList<int>(kXyzButtonCount, 0);
    Make();
    window->show();
    ASSERT_EQ(window->CurrentFormId(), 0);
    ASSERT_EQ(ethernet.m_state, ebmSimulated);
    auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
    ASSERT_NE(pad, nullptr);
    auto* picture = FindDesign<DesignCustom>(pad->manage, QStringLiteral("Microscope"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->stateImages[0] && !picture->stateImages[0]->isNull()) << "the body is drawn";
    ASSERT_NE(pad->PadButton(5), nullptr);
    EXPECT_TRUE(pad->PadButton(5)->isVisible()) << "the nosepiece button is placed";
    EXPECT_NE(g_appConfig.xyzButton.value(0), 0) << "the stage page's list has the nosepiece too";
    if (!c.stagePage) continue;
    TapDesign(pad, pad->manage.find(QStringLiteral("XYZButton")));
    ASSERT_EQ(window->CurrentFormId(), 1000);
    auto* xyz = window->findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
    ASSERT_NE(xyz, nullptr);
    ASSERT_NE(xyz->PadButton(5), nullptr);
    EXPECT_FALSE(xyz->PadButton(5)->isHidden()) << "the stage page's Microscope Control holds the nosepiece";
  }
}

}  // namespace

namespace {

using ka7::Bit;

// A dedicated change as the link hands it over.
void DeliverDedicated(MainWindow& window, StandInLink& link, uint64_t mask1, uint64_t mask2,
                      const std::function<void(QmcDedicated&)>& fill) {
  QmcDedicated& change = link.m_protocol.sDedicatedUpdate;
  change = g_sDedicated;
  change.uiDedicatedUsageMask = mask1;
  change.uiDedicatedUsageMask2 = mask2;
  if (fill) fill(change);
  window.MicGetDedicated();
}

// A simulated Ka7-E with every unit on the home pad, started as "/Unlimited".
FormRemocon* HomePadOnFullBody(MainWindow& window, StandInLink& link) {
  auto* pad = window.findChild<FormRemocon*>(QStringLiteral("rcWidget"));
  if (!pad || window.CurrentFormId() != 0) return nullptr;
  link.m_protocol.AccessoryMask = DefaultSimAccessoryMask(0);
  link.m_protocol.bHigherV120 = true;
  pad->Refresh(false);
  return pad;
}

TEST_F(MainWindowTest, DedicatedChangesShowOnTheHomePad) {
  InstallPadBodyView();
  FormRemocon* pad = ShowHomePadOnFullBody();
  ASSERT_NE(pad, nullptr);

  // The system name is the pad's label.
  DeliverDedicated(*window, ethernet, Bit(56), 0, [](QmcDedicated& c) { c.sSystemName = QStringLiteral("Bench 3"); });
  ASSERT_NE(pad->manage.find(QStringLiteral("MicroscopeLabel")), nullptr);
  EXPECT_EQ(pad->manage.find(QStringLiteral("MicroscopeLabel"))->GetText(), QStringLiteral("Bench 3"));

  // Units came or went: the title follows the accessory mask.
  DesignBase* xyzTitle = pad->manage.find(QStringLiteral("XYZButton"));
  ASSERT_NE(xyzTitle, nullptr);
  ethernet.m_protocol.AccessoryMask &= ~uint64_t(0x3);
  DeliverDedicated(*window, ethernet, Bit(50), 0, {});
  EXPECT_EQ(xyzTitle->GetText(), QStringLiteral("Live")) << "no stage: the button shows the live image";
  ethernet.m_protocol.AccessoryMask |= 0x3;
  DeliverDedicated(*window, ethernet, Bit(51), 0, {});
  EXPECT_EQ(xyzTitle->GetText(), QStringLiteral("XYZ"));

  // The body's program functions: the default layout places their buttons.
  ASSERT_NE(pad->PadButton(33), nullptr);
  EXPECT_TRUE(pad->PadButton(33)->isHidden()) << "no program function yet";
  DeliverDedicated(*window, ethernet, Bit(12), 0, [](QmcDedicated& c) { c.iSet0310[0] = 13; });
  EXPECT_FALSE(pad->PadButton(33)->isHidden()) << "FnL carries the body's first program function";
  EXPECT_NE(g_appConfig.remoconButton.value(33 - 5), 0);

  // The barrier filters changed sides: the picture is drawn again.
  auto* picture = FindDesign<DesignCustom>(pad->manage, QStringLiteral("Microscope"));
  ASSERT_TRUE(picture && picture->stateImages[0]);
  const qint64 before = picture->stateImages[0]->cacheKey();
  DeliverDedicated(*window, ethernet, Bit(43), 0, [](QmcDedicated& c) { c.iBarrier1Type = 1; });
  ASSERT_TRUE(picture->stateImages[0]);
  EXPECT_NE(picture->stateImages[0]->cacheKey(), before);

  // The body's panels changed: an open popup closes. Another host locked the
  // body: the popup stays, held until the unlock, and then takes taps again.
  struct Case {
    const char* name;
    uint64_t mask1, mask2;
    bool closes;
  } cases[] = {{"lock", Bit(8), 0, false}, {"panels", 0, Bit(0), true}, {"panel switch", 0, Bit(2), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesignCustom* nosepiece = pad->PadButton(5);
    ASSERT_NE(nosepiece, nullptr);
    pad->ButtonScrollArea()->ensureWidgetVisible(nosepiece);
    QTest::mouseClick(nosepiece, Qt::LeftButton, Qt::NoModifier, nosepiece->rect().center());
    DialogBase* popup = window->GetSubDialog(5);
    ASSERT_TRUE(popup && popup->isVisible());
    DeliverDedicated(*window, ethernet, c.mask1, c.mask2, [&](QmcDedicated& d) {
      if (c.mask1 & Bit(8)) d.iSet0224 = 1;
    });
    EXPECT_EQ(popup->isVisible(), !c.closes);
    if (c.closes) continue;
    EXPECT_TRUE(popup->Held());
    DeliverDedicated(*window, ethernet, Bit(8), 0, [](QmcDedicated& d) { d.iSet0224 = 0; });
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(popup->Held());
    TapDesign(popup, popup->design.find(QStringLiteral("Button0")));
    EXPECT_FALSE(popup->isVisible()) << "Close closes it";
  }
}

TEST_F(MainWindowTest, MetaDataChangesShowOnThePads) {
  ExecType = kExecUnlimited;
  g_appConfig.port = -1;
  Make();
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  FormRemocon* pad = HomePadOnFullBody(*window, ethernet);
  ASSERT_NE(pad, nullptr);
  auto deliver = [&](uint64_t mask) {
    QmcMetaData& change = ethernet.m_protocol.sMetaDataUpdate;
    change = g_sMetaData;
    change.uiMetaDataUsageMask = mask;
    if (mask & Bit(0)) change.sObjective[0].dMagnification = g_sMetaData.sObjective[0].dMagnification + 10;
    window->MicGetMetaData();
  };
  // Other objectives end the check of a method: its layout was made for the old ones.
  pad->checkMode.mode = 8;
  deliver(Bit(0));
  EXPECT_EQ(pad->checkMode.mode, -1);
  // Bit 13 draws the body again.
  auto* picture = FindDesign<DesignCustom>(pad->manage, QStringLiteral("Microscope"));
  ASSERT_TRUE(picture && picture->stateImages[0]);
  const qint64 before = picture->stateImages[0]->cacheKey();
  deliver(Bit(13));
  EXPECT_NE(picture->stateImages[0]->cacheKey(), before);
}

// The body reports its objectives, or its program functions, changed when a
// host writes them, the same ones too. The same read again leaves a check on
// the pad as it is; other ones end it, and the pad on screen says why. A
// check of a pad that is not on screen ends without a word (showing the pad
// again ends it anyway).
TEST_F(MainWindowTest, TheBodysRecordsReadAgainEndACheckOnlyWhenOtherAndSaySo) {
  FormRemocon* pad = ShowHomePadOnFullBody();
  ASSERT_NE(pad, nullptr);
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  g_sMetaData.sObjective[1].dMagnification = 20;
  g_sDedicated.iSet0310[0] = 13;
  const QString objectives = QStringLiteral("The check has ended: the objectives of the microscope were changed. "
                                            "Tap Check to check again.");
  const QString functions = QStringLiteral("The check has ended: the functions of the microscope's programmable "
                                           "buttons were changed. Tap Check to check again.");
  const struct Case {
    const char* what;
    bool other;
    bool functions;
    int form;
  } cases[] = {
      {"the same objectives", false, false, 0},   {"other objectives", true, false, 0},
      {"the same functions", false, true, 0},     {"other functions", true, true, 0},
      {"other objectives, off screen", true, false, 4000}, {"other functions, off screen", true, true, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->Transition(0, window->CurrentFormId());
    ASSERT_EQ(window->CurrentFormId(), 0);
    pad->checkMode.mode = 8;  // a running check of DIC
    if (c.form != 0) window->Transition(c.form, 0);
    ASSERT_EQ(window->CurrentFormId(), c.form);
    box->hide();
    if (c.functions) {
      DeliverDedicated(*window, ethernet, Bit(12), 0, [&](QmcDedicated& d) { d.iSet0310[0] = c.other ? 14 : 13; });
    } else {
      QmcMetaData& change = ethernet.m_protocol.sMetaDataUpdate;
      change = g_sMetaData;
      change.uiMetaDataUsageMask = Bit(0);
      change.sObjective[1].dMagnification = c.other ? 40 : 20;
      window->MicGetMetaData();
    }
    EXPECT_EQ(pad->checkMode.mode, c.other ? -1 : 8);
    const bool told = c.other && c.form == 0;
    EXPECT_EQ(box->isVisible(), told);
    if (told) {
      EXPECT_EQ(box->ShownLines().join(QLatin1Char(' ')), c.functions ? functions : objectives);
    }
    // The pad's record follows the body whatever became of the check.
    if (c.functions) {
      EXPECT_EQ(g_sDedicated.iSet0310[0], c.other ? 14 : 13);
    } else {
      EXPECT_EQ(g_sMetaData.sObjective[1].dMagnification, c.other ? 40 : 20);
    }
    g_sDedicated.iSet0310[0] = 13;
    g_sMetaData.sObjective[1].dMagnification = 20;
  }
}

// The queued refresh after the window is shown reaches the elements pad when
// it is the home form.
TEST_F(MainWindowTest, ShownWindowRefreshesTheElementsPadAsHome) {
  ExecType = kExecUnlimited;
  g_appConfig.port = 50000;
  g_appConfig.homeType = 1;
  Make();
  auto* elements = window->findChild<FormRemoconElements*>(QStringLiteral("elementsWidget"));
  ASSERT_NE(elements, nullptr);
  ASSERT_EQ(window->FormWidget(0), elements);
  DesignBase* xyzTitle = elements->manage.find(QStringLiteral("XYZButton"));
  ASSERT_NE(xyzTitle, nullptr);
  EXPECT_EQ(xyzTitle->GetText(), QStringLiteral("Live")) << "nothing known of the body yet";
  ethernet.m_protocol.AccessoryMask = DefaultSimAccessoryMask(0);
  ASSERT_TRUE(WaitFor([&] { return xyzTitle->GetText() == QStringLiteral("XYZ"); }, 3000));
}

}  // namespace

namespace {

// Runs `during` while the modal box is open (its nested loop), then presses
// the box's first button as a finger would.
class TapFirstButtonRunner : public ModalRunner {
 public:
  void Run(QDialog* dialog) override {
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) shown << box->ShownLines().join(QLatin1Char(' '));
    QCoreApplication::processEvents();  // what the nested loop would deliver meanwhile
    if (during) during(dialog);
    auto* popup = qobject_cast<DialogBase*>(dialog);
    DesignBase* button = popup ? popup->design.find(QStringLiteral("Button0")) : nullptr;
    if (button) TapDesign(popup, button);
    if (popup && popup->isVisible()) popup->SetPressedPopupButton(0);  // never left waiting
  }
  std::function<void(QDialog*)> during;
  QStringList shown;
};

// A message that opens while the splash shows the connection is never left
// beneath it: the splash steps aside (and takes no taps meant for the box).
TEST_F(MainWindowTest, AMessageBoxIsNeverBeneathTheSplash) {
  TapFirstButtonRunner boxRunner;
  SetModalRunner(&boxRunner);
  struct Case {
    const char* name;
    int execType;
    std::function<void(MainWindow&)> open;
    QString text;
  } cases[] = {
      {"a wrong start password", kExecDefault,
       [this](MainWindow& w) {
         ethernet.m_state = ebmAuthentication;
         ethernet.m_protocol.sDedicated.sPassword = QStringLiteral("other");
         w.ShowPasswordDialog();
         auto* dialog = w.findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
         ASSERT_NE(dialog, nullptr);
         dialog->lineEditor->setText(QStringLiteral("wrong"));
         TapDesign(dialog, dialog->design.find(QStringLiteral("Button1")));
       },
       QStringLiteral("Password does not match.")},
      {"no camera registered for the assist camera", kExecAssistCamera,
       [](MainWindow& w) {
         g_sDedicated.sAssistCameraMAC.clear();
         w.StartAssistCameraMode();
       },
       QStringLiteral("Camera's MAC address is not registered.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    ethernet.ResetConnection();
    boxRunner.shown.clear();
    ExecType = c.execType;
    g_appConfig.port = 50000;
    Make();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
    ASSERT_NE(splash, nullptr);
    window->connectProcess(QStringLiteral("Acquired microscope data."), 0);
    ASSERT_TRUE(splash->isVisible());
    bool boxShown = false, splashShown = true;
    boxRunner.during = [&](QDialog* box) {
      boxShown = box->isVisible();
      splashShown = splash->isVisible();
    };
    // The link's progress arrives while the box is open.
    emit window->updateConnectProcess(QStringLiteral("Gets the microscope data..."), 0);
    c.open(*window);
    ASSERT_EQ(boxRunner.shown, QStringList{c.text});
    EXPECT_TRUE(boxShown);
    EXPECT_FALSE(splashShown) << "the splash stood over the box";
    auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
    EXPECT_FALSE(box->isVisible()) << "the box's button answered it";
  }
  SetModalRunner(&runner);
}

}  // namespace

namespace {

// Started as "/Unlimited", the settings form that a failed start shows has no
// Connect button: the window offers to connect again, and Yes goes the way
// the Home button goes (the home form, the connection boot on the way).
TEST_F(MainWindowTest, AWrongStartPasswordOffersToConnectAgain) {
  ExecType = kExecUnlimited;
  g_appConfig.port = 50000;
  Make();
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  ASSERT_EQ(ethernet.connects, 1);
  ethernet.m_state = ebmAuthentication;
  ethernet.m_protocol.sDedicated.sPassword = QStringLiteral("other");
  window->ShowPasswordDialog();
  auto* dialog = window->findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  ASSERT_NE(dialog, nullptr);
  dialog->lineEditor->setText(QStringLiteral("wrong"));
  TapDesign(dialog, dialog->design.find(QStringLiteral("Button1")));
  EXPECT_EQ(runner.shown, QStringList{QStringLiteral("Password does not match.")});
  EXPECT_EQ(window->CurrentFormId(), 4000);
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_TRUE(box && box->isVisible()) << "the offer to connect again";
  EXPECT_TRUE(box->ShownLines().join(QLatin1Char(' ')).contains(QStringLiteral("Connect to the microscope again?")));
  ASSERT_TRUE(TapMessageBoxButton(*window, kMsgYes));
  EXPECT_EQ(ethernet.connects, 2);
  EXPECT_EQ(window->CurrentFormId(), 0);

  // No: the settings form stays, nothing is connected.
  ethernet.m_state = ebmAuthentication;
  window->ShowPasswordDialog();
  dialog->lineEditor->setText(QStringLiteral("wrong"));
  TapDesign(dialog, dialog->design.find(QStringLiteral("Button1")));
  ASSERT_TRUE(TapMessageBoxButton(*window, kMsgNo));
  EXPECT_EQ(ethernet.connects, 2);
  EXPECT_EQ(window->CurrentFormId(), 4000);
}

}  // namespace

namespace {

// The body answers every frame of the link's queue: acknowledged shows
// nothing, refused shows `notice` in the message box, which its Ok closes.
void AnswerQueue(MainWindow& window, bool ack, const QString& notice) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  ASSERT_LT(link->FramesAnswered(), link->m_iQueued) << "nothing to answer";
  while (link->FramesAnswered() < link->m_iQueued) {
    const uint8_t* frame = link->m_frames[link->FramesAnswered()];
    const std::vector<uint8_t> command(frame, frame + qmc::kWireSize);
    link->CommandSockReadCore(AnswerTo(command, {}, ack ? qmc::kKindAcknowledged : qmc::kKindRefused).data());
  }
  QCoreApplication::sendPostedEvents();  // the queued completion
  if (ack) {
    EXPECT_FALSE(box->isVisible());
    return;
  }
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->ShownLines().join(QLatin1Char(' ')), notice);
  EXPECT_TRUE(TapMessageBoxButton(window, kMsgOk));
  QCoreApplication::sendPostedEvents();
}

// A function button whose command the body refuses says so; an accepted one
// says nothing.
TEST_F(MainWindowTest, ARefusedFunctionButtonIsReported) {
  FormRemocon* pad = ConnectHomePad([](MicProtocol& p) {
    p.sDedicated.iSet0310[0] = 115;
    p.sDedicated.sBodyInfo.sVersion = QStringLiteral("V1.30");
  });
  ASSERT_NE(pad, nullptr);
  DesignCustom* fn = pad->PadButton(33);
  ASSERT_TRUE(fn && !fn->isHidden() && fn->isEnabled());
  for (bool ack : {true, false}) {
    SCOPED_TRACE(ack ? "accepted" : "refused");
    pad->ButtonScrollArea()->ensureWidgetVisible(fn);
    QTest::mouseClick(fn, Qt::LeftButton, Qt::NoModifier, fn->rect().center());
    ASSERT_GT(ethernet.m_iQueued, ethernet.FramesAnswered()) << "the function went to the body";
    ASSERT_NO_FATAL_FAILURE(
        AnswerQueue(*window, ack, QStringLiteral("The microscope refused the function of this button.")));
    if (!ack) {
      // The notice asked nothing: its Ok opens nothing else.
      for (DialogBase* popup : window->findChildren<DialogBase*>())
        EXPECT_FALSE(popup->isVisible()) << popup->objectName().toStdString();
    }
  }
}

// A function button, or an XY limit chosen on the stage page, while the body
// works on an earlier request: refused with words, nothing queued. The body
// then refuses that earlier work: its refusal is not said as the button's or
// the limit's, which follow the ends of their own sends.
TEST_F(MainWindowTest, ATapRefusedWhileTheBodyWorksIsNotSaidRefusedForThatWork) {
  g_appConfig.xyzPanelType = 1;  // the stage page with its limit toggles
  FormRemocon* pad = ConnectHomePad([](MicProtocol& p) {
    p.sDedicated.iSet0310[0] = 115;
    p.sDedicated.sBodyInfo.sVersion = QStringLiteral("V1.30");
  });
  ASSERT_NE(pad, nullptr);
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);
  g_sMetaData.iXRange[0] = g_sMetaData.iYRange[0] = -100000;
  g_sMetaData.iXRange[1] = g_sMetaData.iYRange[1] = 100000;
  g_sMetaData.iXSoftLimit[0] = g_sMetaData.iYSoftLimit[0] = -50000;
  g_sMetaData.iXSoftLimit[1] = g_sMetaData.iYSoftLimit[1] = 50000;
  auto* xyz = window->findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
  ASSERT_NE(xyz, nullptr);
  const struct Case {
    const char* name;
    std::function<void()> tap;
  } cases[] = {
      {"a function button",
       [&] {
         DesignCustom* fn = pad->PadButton(33);
         ASSERT_TRUE(fn && !fn->isHidden() && fn->isEnabled());
         pad->ButtonScrollArea()->ensureWidgetVisible(fn);
         QTest::mouseClick(fn, Qt::LeftButton, Qt::NoModifier, fn->rect().center());
       }},
      {"an XY limit",
       [&] {
         TapDesign(pad, pad->manage.find(QStringLiteral("XYZButton")));
         ASSERT_TRUE(xyz->isVisible());
         CustomPushButton* limits = xyz->Toggle(1029);
         ASSERT_TRUE(limits && limits->isVisible());
         limits->click();
         ASSERT_TRUE(RunPostedEvents());
         auto* list = qobject_cast<DialogList*>(window->GetSubDialog(kSharedListPopup));
         ASSERT_TRUE(list && list->isVisible()) << "the XY limit list";
         TapDesign(list, list->design.find(QStringLiteral("ListItem0")));  // Set Upper Left
         TapDesign(list, list->design.find(QStringLiteral("Button1")));
       }},
  };
  const QString busy = LanguageTable::instance().Text(QStringLiteral("SND_MSG_BUSY"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body at work on a request of its own.
    ASSERT_EQ(ethernet.SendCommandText(QStringLiteral("0A04"), true), 1);
    const int queued = ethernet.m_iQueued;
    ASSERT_NO_FATAL_FAILURE(c.tap());
    // The refusal is heard in a later turn of the event loop.
    EXPECT_TRUE(WaitFor([&] { return box->isVisible() && box->ShownLines().join(QLatin1Char(' ')) == busy; }, 5000))
        << "said: " << (box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')).toStdString() : std::string());
    EXPECT_EQ(ethernet.m_iQueued, queued) << "the tap was queued";
    if (box->isVisible()) {
      EXPECT_TRUE(TapMessageBoxButton(*window, kMsgOk));
    }
    // The body refuses its work.
    while (ethernet.FramesAnswered() < ethernet.m_iQueued) {
      const uint8_t* frame = ethernet.m_frames[ethernet.FramesAnswered()];
      const std::vector<uint8_t> command(frame, frame + qmc::kWireSize);
      ethernet.CommandSockReadCore(AnswerTo(command, {}, qmc::kKindRefused).data());
    }
    ASSERT_TRUE(RunPostedEvents());
    EXPECT_FALSE(box->isVisible()) << "said as the tap's: " << box->ShownLines().join(QLatin1Char(' ')).toStdString();
    if (box->isVisible()) {
      EXPECT_TRUE(TapMessageBoxButton(*window, kMsgOk));
    }
  }
}

// A function button tapped and the body lost before it answered: the window
// says the body is gone, and a refusal of a later queue, once connected
// again, is not said to be the button's.
TEST_F(MainWindowTest, AFunctionButtonLostWithTheBodyIsNotReportedRefusedLater) {
  FormRemocon* pad = ConnectHomePad([](MicProtocol& p) {
    p.sDedicated.iSet0310[0] = 115;
    p.sDedicated.sBodyInfo.sVersion = QStringLiteral("V1.30");
  });
  ASSERT_NE(pad, nullptr);
  DesignCustom* fn = pad->PadButton(33);
  ASSERT_TRUE(fn && !fn->isHidden() && fn->isEnabled());
  pad->ButtonScrollArea()->ensureWidgetVisible(fn);
  QTest::mouseClick(fn, Qt::LeftButton, Qt::NoModifier, fn->rect().center());
  ASSERT_GT(ethernet.m_iQueued, ethernet.FramesAnswered()) << "the function went to the body";
  // The channel closes under the link, as when the body is switched off.
  ethernet.CommandSockDisconnected();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ethernet.m_state, ebmIdle);
  // Connected again, back on the home pad; another queue ends refused.
  ethernet.m_state = ebmConnected;
  window->MicConnected();
  window->Transition(0, window->CurrentFormId());
  ASSERT_TRUE(pad->isVisible());
  auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  if (box && box->isVisible()) TapMessageBoxButton(*window, kMsgNo);
  window->MicSendResponse(false, nullptr, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(box && box->isVisible() &&
               box->ShownLines().join(QLatin1Char(' ')).contains(QStringLiteral("refused the function")))
      << box->ShownLines().join(QLatin1Char(' ')).toStdString();
}

// A position chosen on a turret popup that the body refuses is told, as a
// function button's is: the nosepiece's pad button, then a position of its
// popup, then the body's refusal.
TEST_F(MainWindowTest, ARefusedPopupPositionIsReported) {
  g_appConfig.objLink = false;
  FormRemocon* pad = ConnectHomePad();
  ASSERT_NE(pad, nullptr);
  g_sData.iNosepiece = 1;
  DesignCustom* nosepiece = pad->PadButton(5);
  ASSERT_TRUE(nosepiece && !nosepiece->isHidden() && nosepiece->isEnabled());
  for (bool ack : {true, false}) {
    SCOPED_TRACE(ack ? "accepted" : "refused");
    pad->ButtonScrollArea()->ensureWidgetVisible(nosepiece);
    QCoreApplication::processEvents();  // what the connection posted has run
    QTest::mousePress(nosepiece, Qt::LeftButton, Qt::NoModifier, nosepiece->rect().center());
    QCoreApplication::processEvents();
    QTest::mouseRelease(nosepiece, Qt::LeftButton, Qt::NoModifier, nosepiece->rect().center());
    DialogTurret* popup = nullptr;
    for (DialogTurret* t : window->findChildren<DialogTurret*>())
      if (t->isVisible()) popup = t;
    ASSERT_NE(popup, nullptr) << "the nosepiece popup opens";
    const int queued = ethernet.m_iQueued;
    DesignBase* position = popup->design.find(QStringLiteral("buttonPosition%1").arg(popup->PositionToButton(3)));
    ASSERT_NE(position, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, position->HitRect().center());
    ASSERT_GT(ethernet.m_iQueued, queued) << "the position went to the body";
    ASSERT_NO_FATAL_FAILURE(
        AnswerQueue(*window, ack, QStringLiteral("The microscope refused to move to the chosen position.")));
    popup->timeline.setCurrentTime(popup->timeline.duration());
    emit popup->PressedPopupButton(0);  // its Close
    QCoreApplication::sendPostedEvents();
    ethernet.m_iQueued = ethernet.m_iAnswered = ethernet.m_iSent = 0;
  }
}

// While the body works on a move the link waits for its answer beyond ten
// seconds, and the main window's busy test follows: a request with the busy
// check is dropped until the move is answered (the stage page keeps its own
// move to send then), not queued behind it; once the move's bound has passed
// the link gives the queue up and the request goes out.
TEST_F(MainWindowTest, TheBusyTestFollowsTheLinkWhileTheBodyWorks) {
  ASSERT_NE(ConnectHomePad(), nullptr);
  FakeClock clock;
  ethernet.SetClock(&clock);
  // What the connection queued is taken as answered.
  QCoreApplication::processEvents();
  ethernet.m_iQueued = ethernet.m_iAnswered = ethernet.m_iRefused = ethernet.m_iSent = 0;
  ASSERT_EQ(ethernet.SendCommandText(QStringLiteral("D1A8,500000,1,0"), true), 1);
  ASSERT_EQ(ethernet.m_iQueued, 1);
  QmcData change;
  change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  change.iNosepiece = 3;
  for (const qint64 passed : {qint64(11000), linkbounds::kBodyAnswerMs}) {
    clock.now = 1'000'000 + passed;
    EXPECT_TRUE(window->IsLinkBusy()) << passed << " ms into the move";
    EXPECT_EQ(window->MicSendData(change, true), 0) << passed << " ms into the move";
    EXPECT_EQ(ethernet.m_iQueued, 1);
  }
  clock.Advance(1);
  EXPECT_FALSE(window->IsLinkBusy());
  // Without the busy check a request is never dropped.
  EXPECT_EQ(window->MicSendData(change, false), 1);
}

}  // namespace

namespace {

// In the camera control unit's start mode every dedicated change that alters
// what the unit is shown sends the status again; an unchanged one does not.
TEST_F(MainWindowTest, TheCameraUnitGetsTheStatusAfterADedicatedChange) {
  CameraUnitListener unit(dir);
  ASSERT_TRUE(unit.Listening());
  InstallPadBodyView();
  ExecType = kExecQm88;
  struct HideFlag {
    bool saved = g_bHide;
    ~HideFlag() { g_bHide = saved; }
  } hideFlag;
  g_bHide = true;
  g_appConfig.port = 50000;
  Make();
  ethernet.m_state = ebmConnected;
  ethernet.m_protocol.AccessoryMask = DefaultSimAccessoryMask(0);
  g_iBodyModel = 0;
  for (int32_t& mode : g_sMetaData.iControlMode) mode = 1;
  g_sDedicated.uiDedicatedUsageMask |= Bit(47);  // the body answers "1B1C"
  auto statuses = [&] { return unit.Notices().count({7, 0}); };
  DeliverDedicated(*window, ethernet, Bit(47), 0, [](QmcDedicated& c) { c.iSet131C = 1; });
  ASSERT_TRUE(WaitFor([&] { return statuses() == 1; }, 3000)) << "the first status";
  DeliverDedicated(*window, ethernet, Bit(56), 0, [](QmcDedicated& c) { c.sSystemName = QStringLiteral("Bench"); });
  // The body no longer lets the nosepiece be moved: the unit is told.
  DeliverDedicated(*window, ethernet, Bit(47), 0, [](QmcDedicated& c) { c.iSet131C = 0; });
  ASSERT_TRUE(WaitFor([&] { return statuses() == 2; }, 3000));
  EXPECT_EQ(statuses(), 2) << "the name alone changes nothing the unit is shown";
}

// The stage page closes what it has open when the body locks itself.
TEST_F(MainWindowTest, TheStagePageClosesItsPopupOnALock) {
  InstallPadBodyView();
  ExecType = kExecUnlimited;
  g_appConfig.port = -1;
  Make();
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  FormRemocon* pad = HomePadOnFullBody(*window, ethernet);
  ASSERT_NE(pad, nullptr);
  TapDesign(pad, pad->manage.find(QStringLiteral("XYZButton")));
  auto* xyz = window->findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
  ASSERT_TRUE(xyz && xyz->isVisible());
  DesignBase* memory = xyz->manage.find(QStringLiteral("MemoryButton"));
  ASSERT_TRUE(memory && memory->isVisible() && memory->isEnabled());
  TapDesign(xyz, memory);
  auto visiblePopups = [&] {
    int n = 0;
    for (DialogBase* popup : window->findChildren<DialogBase*>()) n += popup->isVisible() ? 1 : 0;
    return n;
  };
  ASSERT_GT(visiblePopups(), 0) << "the memory dialog is open";
  DeliverDedicated(*window, ethernet, Bit(8), 0, [](QmcDedicated& c) { c.iSet0224 = 0; });
  EXPECT_EQ(visiblePopups(), 0);
}

}  // namespace

namespace {

// Whether a popup stands wholly on the window, its bottom buttons too.
::testing::AssertionResult OnTheWindow(const QWidget& window, const DialogBase* popup) {
  if (!popup || !popup->isVisible()) return ::testing::AssertionFailure() << "not shown";
  const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
  const QRect box(popup->mapToGlobal(QPoint(0, 0)), popup->size());
  if (!area.contains(box))
    return ::testing::AssertionFailure() << "box " << box.width() << "x" << box.height() << " at " << box.x() - area.x()
                                         << "," << box.y() - area.y() << " on a window of " << area.width() << "x"
                                         << area.height();
  for (int i = 0; i < popup->buttonTexts.size(); ++i) {
    const QWidget* button = popup->design.find(QStringLiteral("Button%1").arg(i));
    if (!button || !button->isVisible()) return ::testing::AssertionFailure() << "button " << i << " missing";
    if (!area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
      return ::testing::AssertionFailure() << "button " << i << " off the window";
  }
  return ::testing::AssertionSuccess();
}

// The Import/Export tab's boxes at each screen type's window: the export
// name entry with its notes, the import with its list of exports.
TEST_F(MainWindowTest, TheSettingsFilesBoxesStandOnTheWindowOfEveryScreenType) {
  const std::pair<int, QSize> screens[] = {{0, {1024, 695}}, {1, {960, 527}}, {2, {684, 388}}};
  for (const auto& [type, size] : screens) {
    SCOPED_TRACE(type);
    window.reset();
    ethernet.ResetConnection();
    g_pMicActive = &ethernet;
    g_iScreenType = type;
    g_appConfig.port = -1;
    Make();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    window->Transition(0, -1);
    ASSERT_EQ(window->size(), size);
    auto* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pad->isVisible(); }, 3000));
    ASSERT_TRUE(ExportSettings(QStringLiteral("lab copy"), g_sMetaData, g_sDedicated, g_sMode));
    TapDesign(pad, pad->manage.find(QStringLiteral("CustomizeButton")));
    ASSERT_EQ(window->CurrentFormId(), 4000);
    auto* form = window->Settings();
    ASSERT_NE(form, nullptr);
    auto tap = [&](const QString& name) {
      DesignBase* w = form->Design().find(name);
      if (!w) return false;
      if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn); column && column->isAncestorOf(w))
        column->ensureWidgetVisible(w);
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
      }
      QTest::mouseClick(form, Qt::LeftButton, {}, w->HitRect().center());
      return true;
    };
    ASSERT_TRUE(tap(QStringLiteral("TabButton%1").arg(settings::kTabFile)));
    ASSERT_TRUE(tap(QStringLiteral("subItem4396")));
    auto* entry = qobject_cast<DialogBase*>(window->GetSubDialog(111));
    EXPECT_TRUE(OnTheWindow(*window, entry)) << "export";
    form->CloseSubDialogs();
    ASSERT_TRUE(tap(QStringLiteral("subItem4395")));
    auto* import = form->findChild<DialogBase*>(QStringLiteral("dialogImportSettings"));
    EXPECT_TRUE(OnTheWindow(*window, import)) << "import";
    EXPECT_TRUE(OnTheWindow(*window, window->GetSubDialog(110))) << "its list of exports";
    form->CloseSubDialogs();
  }
  g_iScreenType = 0;
}

}  // namespace
