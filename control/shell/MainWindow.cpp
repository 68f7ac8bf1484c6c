#include "MainWindow.h"

#include "FormEquipment.h"
#include "FormRemocon.h"
#include "FormRemoconElements.h"
#include "FormSettings.h"
#include "FormXYZ.h"
#include "SendEndText.h"
#include "FormAssistCamera.h"
#include "Ka7UsageBits.h"
#include "PositionNames.h"
#include "StreamReceiver.h"

#include <utility>
#include <algorithm>
#include "PadLayouts.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <QPointer>
#include <QDateTime>
#include <QNetworkInterface>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>

#include "AddressText.h"
#include "AppConfig.h"
#include "AccessoryTable.h"
#include "DataFolders.h"
#include "EquipmentFromStatus.h"
#include "FilterQueries.h"
#include "GigECamApi.h"
#include "GuideState.h"
#include "ScenarioSet.h"
#include "ObservationModes.h"
#include "DialogSplash.h"
#include "EntryRules.h"
#include "LinkActiveView.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "MainWindowTexts.h"
#include "PrgFuncTable.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "RecordMerge.h"
#include "RecordSettings.h"
#include "Settings.h"
#include "DesignWidgets.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogStacking.h"
#include "DialogMsgBox.h"
#include "PopupRules.h"
#include "Startup.h"
#include "Utilities.h"
#include "WidgetMicroscope.h"
#include "WidgetMicroscopeUSB.h"
#include "WizardHost.h"
#include "FormScale.h"

using namespace mainwindow;

namespace {

LinkActiveView& ActiveView() {
  static LinkActiveView view;
  return view;
}

std::function<void(const QString&, int)>& Watcher() {
  static std::function<void(const QString&, int)> watcher;
  return watcher;
}

void Log(const QString& text, int level = 1) {
  if (Watcher()) Watcher()(text, level);
  g_LogWriter.writeLine(text, level);
}

void LogRaw(const char* text, int level) { Log(QString::fromLatin1(text), level); }


}  // namespace

void MainWindow::SetLogWatcher(std::function<void(const QString&, int)> watcher) { Watcher() = std::move(watcher); }

void MainWindow::WatchLog(const QString& text, int level) {
  if (Watcher()) Watcher()(text, level);
}

// ---- Ui_MainWindow ----

void Ui_MainWindow::setupUi(QMainWindow* window) {
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("MainWindow"));
  window->resize(1024, 695);
  window->setMinimumSize(0, 0);
  centralWidget = new QWidget(window);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  centralWidget->setMinimumSize(667, 355);
  // The form libraries create their forms here as they are built.
  window->setCentralWidget(centralWidget);
  window->setWindowTitle(QCoreApplication::translate("MainWindow", "Ka7 Control"));
}

QList<QWidget*> Ui_MainWindow::forms() const {
  QList<QWidget*> out;
  for (QWidget* w : {rcWidget, agWidget, awWidget, xyzWidget, settingsWidget, customizeWidget, xyzCustomizeWidget,
                     equipmentWidget, acWidget, elementsWidget})
    if (w) out << w;
  return out;
}

// ---- construction ----

MainWindow::MainWindow(const QString& styleSheet, QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow) {
  ui->setupUi(this);
  // The dialogs of every form, with or without a window manager.
  KeepDialogsOnTop();
  // A dialog that sends at once, shown while another host locks the body, waits greyed.
  DialogBase::SetLockNoteSource([] { return g_sDedicated.iSet0224 != 0 ? LockedNote() : QString(); });
  InitAccessoryTable();
  setStyleSheet(styleSheet);
  setAttribute(Qt::WA_StyledBackground, true);
  // The program's sheet leaves every widget transparent; the window's own ground is dark grey.
  ui->centralWidget->setAttribute(Qt::WA_StyledBackground, true);
  ui->centralWidget->setStyleSheet(QStringLiteral("#centralWidget { background: #202020; }"));

  for (const QString& line : g_appConfig.startupLogLines) g_LogWriter.writeLine(line, 1);

  if (ExecType != kExecFullSize && ExecType != kExecQm88) {
    switch (g_iScreenType) {
      case 1: resize(960, 527); break;
      case 2: resize(684, 388); break;
      default: resize(1024, 695); break;
    }
  }
  if (ExecType == kExecAssistGuide) {
    setMinimumSize(size());
    setMaximumSize(size());
    ui->centralWidget->setMinimumSize(size());
    ui->centralWidget->setMaximumSize(size());
  } else {
    setMinimumSize(g_iScreenType >= 2 ? size() : QSize(916, 512));
    ui->centralWidget->setMinimumSize(minimumSize());
  }
  ui->centralWidget->resize(size());
  ui->centralWidget->setEnabled(true);
  // The camera front end before the forms: the camera search that the
  // connection's boot begins runs while they are built (a search that finds
  // no camera takes about half a second).
  SetUpCamera();
  if (BootSearchesCameraAhead()) BeginCameraFind();
  // The home pad: the first form that is built.
  SetPadHost(this);
  CreateDevicePopups();
  ui->rcWidget = new FormRemocon(ui->centralWidget);
  ui->rcWidget->setObjectName(QStringLiteral("rcWidget"));
  ui->rcWidget->resize(size());
  ui->rcWidget->hide();
  // The stage page (form 1000).
  ui->xyzWidget = new FormXYZ(ui->centralWidget);
  ui->xyzWidget->setObjectName(QStringLiteral("xyzWidget"));
  ui->xyzWidget->resize(size());
  ui->xyzWidget->hide();
  // The pages that arrange the two pads' buttons (forms 1 and 1001).
  CreateCustomizeForms();
  // The elements pad, the home form when SETTING/HOME_TYPE asks for it.
  CreateElementsForm();
  // The assist-camera form (6000).
  CreateCameraForm();
  CreateSettingsForm();
  // The assist guide form (2000) and the scenario set behind it.
  CreateGuideForms();
  CreateEquipmentForm();
  for (QWidget* form : ui->forms()) {
    form->move(0, 0);
    form->setEnabled(true);
  }

  auto* splash = new DialogSplash(this);
  splash->setObjectName(QStringLiteral("dialogSplash"));
  splash->hide();
  connect(splash, &DialogSplash::clicked, this, &MainWindow::splashClicked, Qt::QueuedConnection);
  for (WidgetMicroscopeBase* link : {g_pMicEthernet, g_pMicUSB}) ConnectLinkSignals(link);
  connect(this, qOverload<QString, int>(&MainWindow::updateConnectProcess), this,
          qOverload<QString, int>(&MainWindow::connectProcess), Qt::QueuedConnection);

  auto* password = new DialogEdit(this);
  password->setObjectName(QStringLiteral("dialogPassword"));
  password->maxLength = 13;
  password->editFontSize = 48;
  password->multiLine = false;
  password->password = true;
  password->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  password->hide();
  connect(password, &DialogBase::PressedPopupButton, this, &MainWindow::passwordDialogClicked);

  auto* micList = new DialogList(this);
  micList->setObjectName(QStringLiteral("dialogMicList"));
  micList->rowDesignCode = 0x2020500000000100ULL;
  micList->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  micList->hide();
  connect(micList, &DialogBase::PressedPopupButton, this, &MainWindow::listDialogClicked);

  auto* cover = new DesignButton(ui->centralWidget);
  cover->designCode = 0x2010000000000080ULL;
  cover->setObjectName(QStringLiteral("Ghost"));
  cover->hide();
  connect(cover, &DesignButton::clicked, this, &MainWindow::ghostClicked);

  auto* box = new DialogMsgBox(ui->centralWidget);
  box->setObjectName(QStringLiteral("dialogMsgBox"));
  box->hide();
  connect(box, &DialogBase::PressedPopupButton, this, &MainWindow::messageboxClicked);

  ConnectCameraForms();

  connect(this, &MainWindow::SendDataCompleted, this, &MainWindow::commandCompleted, Qt::QueuedConnection);
  connect(this, &MainWindow::StartJobArp, this, &MainWindow::startJobArp, Qt::QueuedConnection);
  m_msgBoxHideTimer.setSingleShot(true);
  m_msgBoxHideTimer.setInterval(kNoticeHideMs);
  connect(&m_msgBoxHideTimer, &QTimer::timeout, this, &MainWindow::hideMsgBox);
  connect(this, &MainWindow::signalMicDisconnected, this, &MainWindow::slotMicDisconnected, Qt::QueuedConnection);
  connect(this, &MainWindow::signalGeneral, this, &MainWindow::slotGeneral, Qt::QueuedConnection);
  connect(this, &MainWindow::startCameraSearch, this, &MainWindow::doCameraSearch, Qt::QueuedConnection);
  connect(this, &MainWindow::startMicBoot, this, &MainWindow::doMicBoot, Qt::QueuedConnection);

  if (ExecType == kExecAssistCamera) setWindowTitle(QStringLiteral("Assist Camera"));
  move(0, 0);
  SetMicSendService(this);
  SetMainWindowServices(this);

  switch (ExecType) {
    case kExecDefault:
      MicBoot();
      Transition(kFormSettings, -1);
      break;
    case kExecAssistCamera:
      Transition(kFormAssistCamera, -1);
      break;
    case kExecGetCamXml:
      StartAssistCameraXmlMode();
      move(10000, 10000);
      emit signalGeneral(0);
      break;
    default:
      Transition(kFormHome, -1);
      break;
  }
  // The links report to the window from here on; a failure of the first boot
  // inside the constructor comes through the queued signalMicDisconnected.
  for (WidgetMicroscopeBase* link : {g_pMicEthernet, g_pMicUSB})
    if (link) link->SetHost(this);
  if (ExecType == kExecQm88) {
    SetCameraUnitHost(this);
    cameraUnit_.notifyStart();
  }
  connect(this, &MainWindow::postProcessWindowVisibled, this, &MainWindow::onWindowVisibled, Qt::QueuedConnection);
  emit postProcessWindowVisibled();
}

MainWindow::~MainWindow() {
  TearDownCamera();
  if (GetCameraUnitHost() == this) SetCameraUnitHost(nullptr);
  popups::SetLinkBusyCheck(nullptr);
  DialogBase::SetLockNoteSource(nullptr);
  if (GetSharedPopupHost() == this) SetSharedPopupHost(nullptr);
  if (GetMicSendService() == this) SetMicSendService(nullptr);
  if (GetMainWindowServices() == this) SetMainWindowServices(nullptr);
  for (WidgetMicroscopeBase* link : {g_pMicEthernet, g_pMicUSB})
    if (link && link->Host() == this) link->SetHost(nullptr);
  if (ActiveView().Link()) {
    SetActiveLinkView(nullptr);
    ActiveView().SetLink(nullptr);
  }
  jobArp.abort();
  if (GuideScenarios() == scenarioSet_.get()) SetGuideScenarios(nullptr);
  delete ui;
  ui = nullptr;
}

void MainWindow::ConnectLinkSignals(WidgetMicroscopeBase* link) {
  if (!link) return;
  connect(link, qOverload<QString, int>(&WidgetMicroscopeBase::updateConnectProcess), this,
          qOverload<QString, int>(&MainWindow::connectProcess), Qt::QueuedConnection);
}

DialogSplash* MainWindow::Splash() const { return findChild<DialogSplash*>(QStringLiteral("dialogSplash")); }
DialogMsgBox* MainWindow::MsgBox() const { return findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox")); }
QWidget* MainWindow::Cover() const { return findChild<QWidget*>(QStringLiteral("Ghost")); }

WidgetMicroscopeBase* MainWindow::ActiveLink() const { return g_pMicActive; }

void MainWindow::slotGeneral(int code) {
  if (code == 0) QCoreApplication::quit();
}

void MainWindow::slotMicDisconnected(int code) { MicDisconnected(code); }

// ---- forms ----

QWidget* MainWindow::FormWidget(int formId) const {
  if (!ui) return nullptr;
  switch (formId) {
    // The elements pad takes the home pad's place once it is built.
    case kFormHome: return g_appConfig.homeType != 0 && ui->elementsWidget ? ui->elementsWidget : ui->rcWidget;
    case kFormHomeCustom: return ui->customizeWidget;
    case kFormXyz: return ui->xyzWidget;
    case kFormXyzCustom: return ui->xyzCustomizeWidget;
    case kFormAssistGuide: return ui->agWidget;
    case kFormAssistWizard: return ui->awWidget;
    case kFormSettings: return ui->settingsWidget;
    case kFormEquipment: return ui->equipmentWidget;
    case kFormAssistCamera: return ui->acWidget;
    default: return nullptr;
  }
}

void MainWindow::Transition(int formId, int fromId) {
  qDebug().noquote() << "### Transition" << formId << iJobArpMode;
  // A form that is not built is no form: its id is logged as unknown.
  const QString name = FormWidget(formId < 0 ? iPreviousFormId : formId) ? FormName(formId < 0 ? iPreviousFormId : formId)
                                                                          : QStringLiteral("Unknown");
  Log(QStringLiteral("MainWindow::Transition=") + name + QStringLiteral("(%1)").arg(formId));
  if (PlanTransition(formId, fromId, iCurrentFormId, iPreviousFormId, iJobArpMode, ExecType, false, false).bootLink)
    MicBoot();
  // The boot may have failed at once: the redirect reads the link after it.
  WidgetMicroscopeBase* link = ActiveLink();
  const mainwindow::Transition plan =
      PlanTransition(formId, fromId, iCurrentFormId, iPreviousFormId, iJobArpMode, ExecType,
                     link && link->m_bLinkError, IsUsbConnection());
  if (plan.redirected) emit updateConnectProcess(plan.splashText, plan.splashHideMs);
  if (!FormWidget(plan.current)) {
    // A form that is not built is no place to go: the form shown stays, and
    // a window that shows none yet shows the home pad.
    Log(QStringLiteral("MainWindow::Transition: form %1 is not built; form %2 stays")
            .arg(plan.current)
            .arg(FormWidget(iCurrentFormId) ? iCurrentFormId : int(kFormHome)));
    if (FormWidget(iCurrentFormId)) return;
    iPreviousFormId = iCurrentFormId;
    iCurrentFormId = kFormHome;
    m_outgoing = nullptr;
    ShowForm(FormWidget(kFormHome));
    return;
  }
  // The stream belongs to the form that asked for it: the incoming form
  // starts it again when it shows a live picture.
  ControlCamera(CAMERA_CONTROL_STOP);
  iPreviousFormId = plan.previous;
  iCurrentFormId = plan.current;
  m_outgoing = plan.outgoing == iCurrentFormId ? nullptr : FormWidget(plan.outgoing);
  // A customisation page starts on the set its pad chose.
  if (iCurrentFormId == kFormHomeCustom || iCurrentFormId == kFormXyzCustom)
    EnterCustomizeForm(FormWidget(iCurrentFormId), fromId);
  ShowForm(FormWidget(iCurrentFormId));
  if (iCurrentFormId == kFormAssistWizard) EnterGuideWizard(fromId);
}

void MainWindow::ShowForm(QWidget* incoming) {
  m_incoming = incoming;
  for (QWidget* form : ui->forms())
    if (form != m_incoming && form != m_outgoing) form->hide();
  SettingsSwitched(m_incoming, m_outgoing);
  if (m_incoming) {
    if (m_incoming == ui->agWidget) ActivateGuideForm();
    EquipmentShown(m_incoming);
    m_incoming->move(0, 0);
    m_incoming->show();
    // Showing the home pad drops a selected mode and a finished check.
    if (auto* pad = qobject_cast<FormRemocon*>(m_incoming)) {
      pad->OnPageShown();
      // Back from a customisation page, the pad's list of sets opens again.
      pad->Refresh(false);
    }
    if (auto* elements = qobject_cast<FormRemoconElements*>(m_incoming)) {
      elements->OnPageShown();
      elements->Refresh(false);
    }
    if (auto* xyz = qobject_cast<FormXYZ*>(m_incoming)) xyz->Retranslate(iPreviousFormId);
    if (auto* camera = qobject_cast<FormAssistCamera*>(m_incoming)) camera->requestStartCamera();
  }
  if (m_outgoing) m_outgoing->hide();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (event->size().width() == 0 || event->size().height() == 0) return;
  const QSize remembered = m_lastSize;
  m_lastSize = size();
  if (m_lastSize.width() == 0 || m_lastSize.height() == 0) {
    m_lastSize = remembered;
    return;
  }
  if (m_lastSize == remembered) return;
  // In screen pixels: the row count takes the scale out itself.
  UpdateRemoconButtonRows(height());
  ui->centralWidget->resize(size());
  for (QWidget* form : ui->forms()) form->resize(size());
  if (auto* pad = qobject_cast<FormRemocon*>(ui->rcWidget)) pad->Relayout();
  if (auto* xyz = qobject_cast<FormXYZ*>(ui->xyzWidget)) xyz->Relayout();
  if (FormSettings* settings = Settings()) settings->Relayout();
  RelayoutGuideForms();
  if (FormEquipment* equipment = EquipmentForm()) equipment->Relayout();
  if (DialogSplash* splash = Splash()) {
    // The splash is a window of its own over ours: placed in screen coordinates.
    splash->resize(size());
    splash->move(ui->centralWidget->mapToGlobal(QPoint(0, 0)));
    splash->LayoutButtons();
  }
  if (QWidget* cover = Cover()) {
    cover->resize(size());
    cover->move(ui->centralWidget->pos());
  }
  if (!m_resizeLogged) {
    m_resizeLogged = true;
    Log(QStringLiteral("MainWindow::resizeEvent(%1,%2)").arg(width()).arg(height()));
  }
}

void MainWindow::ConnectCancel() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (link && link->m_state >= ebmConnecting && link->m_state <= ebmWaitDataResponse) link->ResetConnection();
  emit updateConnectProcess(QStringLiteral("Cancel the connection."), 1000);
  RequestJobARP(0);
  Log(QStringLiteral("[[DISCON]] MainWindow::ConnectCancel"));
  MicDisconnected(0);
}

bool MainWindow::IsMicSelectionPending() const {
  WidgetMicroscopeBase* link = ActiveLink();
  return MicList.size() >= 2 && !(link && link->m_state == ebmConnected);
}

void MainWindow::ClearMicAddress(const QString& iniPath) { ::ClearMicAddress(iniPath); }

// ---- message boxes ----

bool MainWindow::PrepareMessageBox() {
  DialogMsgBox* box = MsgBox();
  if (!box) return false;
  ++boxesShown_;
  // A box in the offer's place takes none of its answer; the offer comes back
  // once that box is done.
  if (offerOnScreen_) {
    offerOnScreen_ = false;
    disconnect(offerHandler_);
    boxHandlers_.removeAll(offerHandler_);
  }
  // The splash is a window of its own: left up, it would hide the box and
  // take the taps meant for it. It comes back when the box closes.
  if (DialogSplash* splash = Splash(); splash && splash->isVisible()) {
    splashHiddenForBox_ = true;
    splash->StopHideTimer();
    splash->hide();
  }
  box->resize(MessageBoxSize(size(), Scale()));
  box->SetAcceptBack(false);
  box->captionOverrides.clear();
  box->keepButtonRow = false;
  if (g_appConfig.testMessageBoxTime)
    box->SetTitle(QStringLiteral("Ka7 Control  (") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                  QLatin1Char(')'));
  return true;
}

int MainWindow::ShowMessageBox(const QStringList& texts, int mask) {
  // Asked to end: nothing waits for an answer any more.
  if (endAsked_) return kMsgCancel;
  if (!PrepareMessageBox()) return kMsgOk;
  DialogMsgBox* box = MsgBox();
  Log(QStringLiteral("MainWindow::ShowMessageBox: ") + texts.join(QLatin1Char(' ')), 1);
  if (QWidget* cover = Cover()) {
    cover->raise();
    cover->show();
  }
  box->SetModalClose(true);
  if (mask == 0) box->keepButtonRow = true;
  box->SetMessage(texts, mask);
  if (QWidget* cover = Cover()) cover->hide();
  // Closed without a button: the toolkit answers Cancel, so that no question
  // goes on as if it had been confirmed.
  return box->ButtonCode(box->resultCode);
}

void MainWindow::AskToEnd() {
  endAsked_ = true;
  GigECamApi::CancelOpen();
  // Before the event loop runs, quitting does not end a box's own loop.
  if (auto* box = qobject_cast<DialogMsgBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
    Log(QStringLiteral("MainWindow::AskToEnd: the box is closed unanswered"), 1);
    box->hide();
  }
}

void MainWindow::ShowMessageBoxModeless(const QStringList& texts, int mask) {
  if (!PrepareMessageBox()) return;
  DialogMsgBox* box = MsgBox();
  if (QWidget* cover = Cover()) {
    cover->raise();
    cover->show();
  }
  box->SetModalClose(false);
  if (mask == 0) box->keepButtonRow = true;
  box->SetMessage(texts, mask);
}

void MainWindow::messageboxClicked(int index) {
  if (QWidget* cover = Cover()) cover->hide();
  DialogMsgBox* box = MsgBox();
  if (!box || !box->isVisible()) return;
  box->hide();
  ShowSplashAfterBox();
  // A tap on the cover answers a notice with Ok.
  const quint64 answered = boxesShown_;
  const QList<QMetaObject::Connection> handlers = std::exchange(boxHandlers_, {});
  emit MessageBoxResult(index < 0 ? int(kMsgOk) : box->ButtonCode(index));
  // The answer's handlers go with it; those of a box the answer showed stay.
  if (boxesShown_ == answered) {
    disconnect(this, &MainWindow::MessageBoxResult, nullptr, nullptr);
  } else {
    for (const QMetaObject::Connection& handler : handlers) disconnect(handler);
  }
  // Once the box's own answer has gone (a modal box's too), the offer that
  // it took the place of shows again, before the start's notices.
  if (offerPending_) QMetaObject::invokeMethod(this, &MainWindow::ShowOfferAgain, Qt::QueuedConnection);
  QueueStartNotices();
}

void MainWindow::ghostClicked() { messageboxClicked(-1); }

void MainWindow::hideMsgBox() { messageboxClicked(0); }

void MainWindow::HidePopups() {
  if (FormSettings* settings = Settings()) settings->CloseSubDialogs();
  if (auto* entry = qobject_cast<DialogEdit*>(devicePopups_.value(kSharedEditPopup, nullptr));
      entry && entry->password)
    ForgetPassword(entry);
  HideDevicePopups();
  CloseGuidePopups();
  if (FormEquipment* equipment = EquipmentForm()) equipment->HidePopup();
  if (QWidget* cover = Cover()) cover->hide();
  if (DialogMsgBox* box = MsgBox()) box->hide();
  disconnect(this, &MainWindow::MessageBoxResult, nullptr, nullptr);
  // Popups closed by what a lost send had begun close no offer for good.
  offerOnScreen_ = false;
  if (offerPending_) QMetaObject::invokeMethod(this, &MainWindow::ShowOfferAgain, Qt::QueuedConnection);
  if (auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList"))) list->hide();
  if (auto* password = findChild<DialogEdit*>(QStringLiteral("dialogPassword"))) {
    ForgetPassword(password);
    password->hide();
  }
}

// ---- link services ----

BootInputs MainWindow::CurrentBootInputs() const {
  BootInputs in;
  in.port = g_appConfig.port;
  in.firstBoot = bFirstBoot;
  in.autoSearch = g_appConfig.autoSearch;
  in.expandSearch = g_appConfig.testExpandNetworkSearch;
  in.maskBits = g_appConfig.interfaces.isEmpty() ? 0 : MaskPrefixLength(g_appConfig.interfaces.first().mask);
  in.clientId = g_appConfig.clientId;
  if (in.port > 0 && in.port != kUsbPort && bFirstBoot && in.autoSearch) {
    QString mac;
    // A text the address reader refuses is searched for as no address at all.
    LoadMicAddress(GetIniFilePath(), in.lastMicAddress, mac);
  }
  return in;
}

// Every start mode but the camera-description fetch boots from the
// constructor; the USB and fixed-address roads search for the camera
// alongside the connection.
bool MainWindow::BootSearchesCameraAhead() const {
  WidgetMicroscopeBase* link = ActiveLink();
  if (ExecType == kExecGetCamXml || iJobArpMode == 7 || !link || link->m_state != ebmIdle) return false;
  const BootRoad road = PlanBoot(CurrentBootInputs());
  return road == BootRoad::Usb || road == BootRoad::Fixed || road == BootRoad::MaskWarningFixed;
}

void MainWindow::MicBoot() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  qDebug().noquote() << "### MicBoot" << link->m_state;
  if (link->m_state != ebmIdle) return;
  LogRaw("[[BOX]] MainWindow::MicBoot()  hideMsgBox bef", 3);
  messageboxClicked(0);
  LogRaw("[[BOX]] MainWindow::MicBoot()  hideMsgBox aft", 3);

  const BootInputs in = CurrentBootInputs();
  const BootRoad road = PlanBoot(in);

  if (road == BootRoad::Simulation) {
    Log(QStringLiteral("MainWindow::MicBoot()  Simulator"), 2);
    if (g_appConfig.port < 0 && !IsAssistCameraOpen() && !g_sDedicated.sAssistCameraMAC.isEmpty()) {
      LogRaw("[[BOX]] MainWindow::MicBoot()  ControlCamera(CAMERA_CONTROL_CONNECT) bef", 3);
      ControlCamera(CAMERA_CONTROL_FIND);
      ControlCamera(CAMERA_CONTROL_CONNECT);
      LogRaw("[[BOX]] MainWindow::MicBoot()  ControlCamera(CAMERA_CONTROL_CONNECT) aft", 3);
    }
    StartSimulation(g_appConfig.port);
    bFirstBoot = false;
    return;
  }
  g_bOffline = false;
  if (DialogSplash* splash = Splash()) {
    Log(QStringLiteral("MainWindow::MicBoot()  dialogSplash show."), 2);
    splash->HideMicList();
    splash->SetProgress(0.0, QString());
    splash->raise();
  }
  auto use = [](WidgetMicroscopeBase* next) {
    if (!next) return;
    g_pMicActive = next;
    ActiveView().SetLink(next);
    SetActiveLinkView(&ActiveView());
  };
  switch (road) {
    case BootRoad::Usb: {
      Log(QStringLiteral("MainWindow::MicBoot()  USB"), 2);
      use(g_pMicUSB);
      WidgetMicroscopeBase* usb = ActiveLink();
      usb->SetHostAddress(QStringLiteral("127.0.0.1"));
      usb->m_iCommandPort = 50000;
      usb->m_iStatusPort = 50001;
      BeginCameraFind();
      usb->Connect();
      // Reported once the event loop runs: on the first boot nobody listens yet.
      if (bFirstBoot && usb->m_bLinkError && usb->Host() != this) {
        Log(QStringLiteral("[[DISCON]] MainWindow::MicBoot"), 2);
        emit signalMicDisconnected(2);
      }
      break;
    }
    case BootRoad::MaskWarningFixed:
      if (!(ExecType == kExecQm88 && g_bHide))
        ShowMessage(MainWindowText("MNW_MSG_0015").arg(in.maskBits), kMsgOk);
      [[fallthrough]];
    case BootRoad::Fixed: {
      Log(QStringLiteral("MainWindow::MicBoot()  Ethernet A"), 2);
      iJobArpMode = 6;
      use(g_pMicEthernet);
      WidgetMicroscopeBase* net = ActiveLink();
      net->SetHostAddress(g_appConfig.address);
      net->m_iCommandPort = 50000;
      net->m_iStatusPort = 50001;
      BeginCameraFind();
      net->Connect();
      // An address the link refused at once is said once the event loop
      // runs: on the first boot nobody listens yet.
      if (bFirstBoot && net->m_bAddressRefused && net->Host() != this)
        emit signalMicDisconnected(MicLinkHost::kAddressRefused);
      break;
    }
    case BootRoad::SearchSubnet:
    case BootRoad::SearchPinpoint: {
      Log(QStringLiteral("MainWindow::MicBoot()  Ethernet B"), 2);
      use(g_pMicEthernet);
      dSearchProgress = 0.0;
      QString refused;
      LoadMicAddress(GetIniFilePath(), strLastMicAddress, strLastMicMacAddress, &refused);
      if (!refused.isEmpty()) Log(QStringLiteral("MainWindow::MicBoot()  %1; the subnet is searched").arg(refused), 1);
      if (ExecType == kExecQm88 && g_bHide) cameraUnit_.notifyBootStarted();
      RequestJobARP(road == BootRoad::SearchSubnet ? 3 : 1);
      break;
    }
    case BootRoad::Simulation:
      break;
  }
  bFirstBoot = false;
}

void MainWindow::StartSimulation(int selector) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link || link->m_state != ebmIdle) return;
  link->StartSimulation();
  const SimulatedBody body = SimulatedBodyOf(selector);
  g_iBodyModel = body.bodyModel;
  g_bOffline = body.offline;
  // The twelve per-device control modes follow the simulated body.
  SetAllControlModes(body.controlMode);
  const uint64_t accessories = DefaultSimAccessoryMask(body.bodyModel);
  link->m_protocol.AccessoryMask = accessories;
  ActiveView().SetLink(link);
  SetActiveLinkView(&ActiveView());
  g_sMetaData.uiMetaDataUsageMask = link->m_protocol.MakeMetaDataUsageMask(accessories);
  g_sData.uiDataUsageMask = link->m_protocol.MakeDataUsageMask(accessories);
  g_sDedicated.uiDedicatedUsageMask = link->m_protocol.MakeDedicatedUsageMask(accessories);
  g_sDedicated.uiDedicatedUsageMask2 = link->m_protocol.MakeDedicatedUsageMask2(accessories);
  uint64_t modeMask = 0;
  AccessoryToDataUsageMask(modeMask, accessories);
  g_sMode.uiDataUsageMask = modeMask;
  for (QmcModeEntry& entry : g_sMode.sEntry) entry.uiDataUsageMask = modeMask;
  LoadPrgFuncTable(g_prgFuncTable);
  RebuildDefaultPadLists();
  Log(QStringLiteral("MainWindow::StartSimulation(%1): body model %2, control mode %3")
          .arg(selector)
          .arg(body.bodyModel)
          .arg(body.controlMode),
      2);
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->UpdateMicroscopePicture();
  RefreshVisibleForm();
}

void MainWindow::RebuildDefaultPadLists() {
  // Only while the pad shows its default layout: a stored layout is the user's.
  const bool filter = g_iBodyModel < 2;
  const AppConfig& c = g_appConfig;
  if (c.defaultRemocon < 0 || c.defaultRemocon >= c.remoconLayouts.size())
    DefaultRemoconButtons(g_appConfig.remoconButton, filter, true);
  if (c.defaultXyz < 0 || c.defaultXyz >= c.xyzLayouts.size())
    DefaultXyzButtons(g_appConfig.xyzButton, filter, true);
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) {
    pad->resize(ui->centralWidget->size());
    pad->Relayout();
  }
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->RebuildButtons();
}

void MainWindow::RefreshVisibleForm() {
  switch (iCurrentFormId) {
    case kFormHome:
      if (ElementsIsHome()) ElementsPad()->Refresh(false);
      else if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->Refresh(false);
      break;
    case kFormXyz:
      if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->Retranslate(-1);
      break;
    case kFormAssistGuide:
      RefreshGuideForm();
      break;
    case kFormAssistWizard:
      WizardDataChanged();
      break;
    case kFormSettings:
      SettingsRefreshIfShown();
      break;
    default:
      break;
  }
}

void MainWindow::MicDisconnect() {
  qDebug().noquote() << "### MicDisconnect...";
  if (WidgetMicroscopeBase* link = ActiveLink()) link->ResetConnection();
}

void MainWindow::MicReload() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  if (DialogSplash* splash = Splash()) {
    Log(QStringLiteral("MainWindow::MicReload()  dialogSplash show."), 2);
    splash->HideMicList();
    splash->SetProgress(0.0, QString());
    splash->raise();
  }
  link->ReloadConfiguration();
}

void MainWindow::MicConnected() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  // No command of an earlier connection completes on this one.
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->moves.Forget();
  MicProtocol& p = link->m_protocol;
  qDebug().noquote() << "### MicConnected: AccessoryMask:" << QString::number(p.AccessoryMask, 16);
  InitQmcMetaData(p.sMetaDataUpdate);
  // The part catalogues are the program's own, not the body's: a read of the
  // body (a reload after a refusal among them) leaves them as the program has
  // them, the user's optional parts included.
  p.sMetaData.sCatalogue = g_sMetaData.sCatalogue;
  p.sMetaData.sCustomCatalogue = g_sMetaData.sCustomCatalogue;
  g_sMetaData = p.sMetaData;
  p.sDataUpdate.uiDataUsageMask = 0;
  g_sData = p.sData;
  // What the firmware keeps as 0 is held so, not as the file or the defaults say.
  p.HoldFirmwareZeros(p.sDedicated);
  g_sDedicated = link->GetDedicated();
  p.bModeUpdated = 0;
  g_sMode = p.sMode;
  MarkMicRecordsValid();
  LoadPrgFuncTable(g_prgFuncTable);
  // A setting 2 of "1200" is kept only by bodies whose page 3 names the
  // collar's nosepiece unit: elsewhere it goes back to 0 on the body too.
  const uint8_t* p3 = p.StatusPage[2];
  if (!IsCollarNosepieceUnit(p3[ka7::status::page3::Nosepiece], p3[ka7::status::page3::Nosepiece + 1]) &&
      g_sDedicated.iSet1200[0] == 2) {
    QmcDedicated change = g_sDedicated;
    change.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1200;
    change.uiDedicatedUsageMask2 = 0;
    change.iSet1200[0] = 0;
    // The program's record follows the body: a body that did not take it
    // (locked by another host) keeps its 2, and so does the record.
    SendInTurn([&change](BodyQueue& frames) { frames.Dedicated(change); })
        .Taking([] { g_sDedicated.iSet1200[0] = 0; })
        .Then(this, [this](const SendEnd& end) {
          if (end.Taken()) SettingsRefreshIfShown();
          else Log(QStringLiteral("MainWindow::MicConnected: setting 2 of 1200 not reset: ") + SendEndText(end, false), 1);
        });
  }
  // Units that name themselves in the status pages get their part codes.
  AutoSetEquipmentByStatus(g_sDedicated);
  takingConnection_ = true;
  UpdateDedicated(g_sDedicated);
  takingConnection_ = false;
  // Firmware check: a body older than V1.02 still works, the user is told.
  if (FirmwareBelow(g_sDedicated.sBodyInfo.sVersion, QStringLiteral("V1.02"))) {
    const QString model = g_iBodyModel == 0 ? QStringLiteral("Ka7-E") : QStringLiteral("Ka7-A");
    ShowMessage(MainWindowText("MNW_MSG_0023").arg(model + QLatin1Char('[') + g_sDedicated.sBodyInfo.sVersion + QLatin1Char(']')),
                kMsgOk);
  }
  g_appConfig.connectMicMacAddress = g_sDedicated.sBodyInfo.sMACAddress;
  if (IsSaverEnabled(SettingsSaver::MicAddress)) SaveMicAddress(GetIniFilePath());
  Log(QStringLiteral("MainWindow::MicConnected"), 1);
  // The default layouts of both pads are made again for the units now known.
  RebuildDefaultPadLists();
  if (auto* pad = qobject_cast<FormRemocon*>(ui->rcWidget)) {
    pad->UpdateTitleButtons(link->m_protocol.AccessoryMask);
    pad->Refresh(false);
    pad->UpdateMicroscopePicture();
  }
  if (FormRemoconElements* elements = ElementsPad()) {
    elements->resize(ui->centralWidget->size());
    elements->Relayout();
    elements->Refresh(false);
  }
  // The assist camera comes up with the body.
  cameraFindAhead_ = true;
  ControlCamera(CAMERA_CONTROL_FIND);
  cameraFindAhead_ = false;
  const auto linkState = link->m_state;
  ControlCamera(CAMERA_CONTROL_CONNECT);
  // The camera's open lets the window take events while it runs: the body
  // may have gone meanwhile.
  if (ActiveLink() != link || link->m_state != linkState) return;
  if (ExecType == kExecQm88) {
    LogNetworkInterfaces();
    if (g_bHide) cameraUnit_.notifyConnected(IsMicConnected());
  }
  if (auto* xyz = qobject_cast<FormXYZ*>(ui->xyzWidget)) xyz->Retranslate(-1);
  if (iCurrentFormId == kFormAssistCamera) {
    StartAssistCameraMode();
    // A camera whose open failed or was cancelled waits for the user's Play.
    if (auto* camera = qobject_cast<FormAssistCamera*>(ui->acWidget)) {
      if (IsAssistCameraOpen() || IsAssistCameraSimulated())
        camera->requestStartCamera();
      else
        camera->updateCameraButton();
    }
  }
  SettingsRefreshIfShown();
  RefreshGuideForm();
  // A connected body is shown on the home pad when no form of its own shows.
  if (ExecType != kExecAssistCamera && !FormWidget(iCurrentFormId)) Transition(kFormHome, -1);
  Log(QStringLiteral("MainWindow::MicConnected: forms refreshed"), 1);
  QueueStartNotices();
}

void MainWindow::MicDisconnected(int code) {
  // What waited for a command of this connection waits no more.
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->moves.Forget();
  // What refused the connection may have said why, in words of its own.
  WidgetMicroscopeBase* link = ActiveLink();
  QString reason = link ? link->TakeFailureReason() : QString();
  // The driver's words for a stopped server that holds the body, said in the user's language.
  if (reason == QLatin1String("The server holds the microscope and does not answer."))
    reason = MainWindowText("MNW_MSG_SERVER_NOT_ANSWERING");
  ControlCamera(CAMERA_CONTROL_STOP);
  ControlCamera(CAMERA_CONTROL_DISCONNECT);
  if (ExecType != kExecAssistCamera) {
    LogRaw("###### MicDisconnected:HideAllSubDialog...", 1);
    HidePopups();
    if (iCurrentFormId != kFormSettings) Transition(kFormSettings, -1);
    if (FormSettings* settings = Settings()) settings->ShowFirstTab();
  }
  if (ExecType == kExecQm88) {
    LogNetworkInterfaces();
    if (isHidden()) {
      cameraUnit_.notifyDisconnected();
      emit disconnectMic();
    } else {
      cameraUnit_.resetAndNotifyRelease();
    }
    return;
  }
  QStringList lines;
  if (code > 0 && code <= 5) {
    lines << MainWindowText(QStringLiteral("MNW_MSG_000%1").arg(code).toLatin1().constData());
    if (!reason.isEmpty()) lines << reason;
    if (const QString why = LinkNotTakenText(); !why.isEmpty()) {
      lines << why;
      NoteLinkNoticeSaid();
    }
  } else if (code == MicLinkHost::kAddressRefused) {
    // The text as the settings hold it, and what an address is, as the
    // settings form's entry says it.
    lines << MainWindowText("MNW_MSG_0006").arg(PrintableText(link ? link->m_strHost : g_appConfig.address),
                                                MainWindowText("SET_ITM_0016"));
    lines << settings::EntryRuleNotes(settings::EntryRule::kHostAddress);
  }
  if (!lines.isEmpty()) {
    ShowMessageBox(lines, kMsgOk);
    emit updateConnectProcess(QStringLiteral("Connection failure."), 1);
  }
  // The settings form's Connect button is the way back to the body. Where it
  // has none (every start mode but the set-up one), or is not built, the
  // window offers it itself; the assist-camera form, which has no other way
  // back, after every failure it reports.
  if (ExecType == kExecAssistCamera) {
    if (code > 0 && code <= 5) OfferReconnect();
    return;
  }
  if (!FormWidget(kFormSettings) || (ExecType != kExecDefault && code > 0 && code <= 5)) OfferReconnect();
  QueueStartNotices();
}

void MainWindow::OfferReconnect() {
  Log(QStringLiteral("MainWindow::OfferReconnect"));
  offerPending_ = true;
  ShowOffer();
}

void MainWindow::ShowOffer() {
  if (!offerPending_ || endAsked_) return;
  // A connection begun or made has answered it.
  if (WidgetMicroscopeBase* link = ActiveLink(); link && link->m_state != ebmIdle) {
    offerPending_ = false;
    return;
  }
  disconnect(this, &MainWindow::MessageBoxResult, this, nullptr);
  ShowMessageBoxModeless(QStringList{MainWindowText("MNW_MSG_RECONNECT")}, kMsgYes | kMsgNo);
  offerOnScreen_ = true;
  offerHandler_ = connect(this, &MainWindow::MessageBoxResult, this, [this](int answer) {
    offerPending_ = offerOnScreen_ = false;
    if (answer != kMsgYes) return;
    // As the Home button does: the home form, with the boot on the way. The
    // assist-camera start stays on its form, where the connection shows the
    // live picture again.
    if (ExecType != kExecDefault && ExecType != kExecAssistCamera && FormWidget(kFormHome) &&
        iCurrentFormId != kFormHome)
      Transition(kFormHome, iCurrentFormId);
    else
      emit startMicBoot();
  });
  boxHandlers_ = {offerHandler_};
}

void MainWindow::ShowOfferAgain() {
  if (!offerPending_ || offerOnScreen_) return;
  // Another box waits for its answer: the offer comes after it.
  if (DialogMsgBox* box = MsgBox(); box && box->isVisible()) return;
  Log(QStringLiteral("MainWindow::ShowOfferAgain"), 2);
  ShowOffer();
}

void MainWindow::MicGetAccessoryMask() {
  qDebug().noquote() << "### MicGetAccessoryMask!";
  MicConnected();
}

void MainWindow::MicGetData() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  const QmcData change = link->m_protocol.sDataUpdate;
  if (change.uiDataUsageMask > 7) qDebug().noquote() << "### MicGetData: uiDataUsageMask" << change.uiDataUsageMask;
  MergeQmcData(g_sData, change);
  MarkMicRecordsValid();
  // The Bertrand lens went in or out: the camera views take the other crop.
  if (change.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_BERTRAND_LENS)) {
    if (iCurrentFormId == kFormXyz)
      if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->RefreshCameraDialog();
    if (iCurrentFormId == kFormAssistCamera)
      if (auto* camera = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) camera->checkBertrandLens();
    UpdateCameraOutputSize();
  }
  UpdateData(change);
}

void MainWindow::MicGetMetaData() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  const QmcMetaData change = link->m_protocol.sMetaDataUpdate;
  qDebug().noquote() << "### MicGetMetaData: MetaDataUsageMask:" << change.uiMetaDataUsageMask;
  // The body reports its objectives changed whenever a host writes them, the
  // same ones too, and a host's read of them can bring them again.
  const uint64_t objectives = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
  const bool otherObjectives = MetaDataGroupsDiffering(g_sMetaData, change, change.uiMetaDataUsageMask & objectives) != 0;
  MergeQmcMetaData(g_sMetaData, change);
  MarkMicRecordsValid();
  const MetaDataDispatch plan = PlanMetaDataDispatch(change.uiMetaDataUsageMask);
  auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr);
  auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  if (plan.microscopePicture && pad) pad->UpdateMicroscopePicture();
  // Other objectives: a check mode is made again for them, with a new layout.
  // The ones the program holds already (its own edit, read back) are judged again.
  if (plan.resetCheckMode && otherObjectives) {
    EndCheckForBodyChange(true, true, "PAD_MSG_CHECK_ENDED_OBJECTIVES",
                          "The check has ended: the objectives of the microscope were changed.\n"
                          "Tap Check to check again.");
  } else if (plan.resetCheckMode) {
    if (pad) pad->RecheckCheckMode();
    if (FormRemoconElements* elements = ElementsPad()) elements->RecheckCheckMode();
  }
  for (int code : plan.codes) RefreshItemCode(code);
  if (plan.softLimits && xyz) {
    xyz->UpdateInfoArea();
    xyz->RefreshToggles();
    xyz->UpdateIndicators();
  }
  SettingsMetaDataReceived(change);
  RefreshGuideForm();
  if (ExecType == kExecQm88) cameraUnit_.sendMicroscopeStatus(IsMicConnected());
}

void MainWindow::MicGetDedicated() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  const QmcDedicated change = link->m_protocol.sDedicatedUpdate;
  auto bit = [&change](uint64_t m) { return (change.uiDedicatedUsageMask & m) != 0; };
  // The body reports its program functions changed whenever a host sets one
  // of its programmable buttons, also to what it was.
  const bool otherFunctions =
      bit(QMC_DEDICATED_MASK_0310) &&
      DedicatedGroupsDiffering(g_sDedicated, change, DedicatedBits{QMC_DEDICATED_MASK_0310, 0, 0}).mask != 0;
  MergeQmcDedicated(g_sDedicated, change);
  MarkMicRecordsValid();
  auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr);
  auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  // The barrier filters' sides are part of the picture.
  if (bit(QMC_DEDICATED_MASK_BARRIER_SIDES) && pad) pad->UpdateMicroscopePicture();
  if (bit(QMC_DEDICATED_MASK_023C) || bit(QMC_DEDICATED_MASK_0240)) {
    const uint64_t accessories = link->m_protocol.AccessoryMask;
    if (iCurrentFormId == kFormHome) {
      if (ElementsIsHome()) ElementsPad()->UpdateTitleButtons(accessories);
      else if (pad) pad->UpdateTitleButtons(accessories);
    } else if (iCurrentFormId == kFormXyz && xyz) {
      xyz->EnableButtons(accessories);
      xyz->RebuildButtons();
    }
  }
  // The body's program functions: a default layout places their buttons anew.
  // The same functions read again leave a check on screen, and its layout, as
  // they are.
  if (bit(QMC_DEDICATED_MASK_0310)) {
    const AppConfig& c = g_appConfig;
    const bool filter = g_iBodyModel < 2;
    const bool defaultLayout = c.defaultRemocon < 0 || c.defaultRemocon >= c.remoconLayouts.size();
    if (defaultLayout && (otherFunctions || ElementsIsHome() || !ShownHomePadChecks())) {
      if (otherFunctions)
        EndCheckForBodyChange(false, false, "PAD_MSG_CHECK_ENDED_FUNCTIONS",
                              "The check has ended: the functions of the microscope's programmable buttons were "
                              "changed.\nTap Check to check again.");
      else if (pad)
        pad->ResetCheckMode(false);
      DefaultRemoconButtons(g_appConfig.remoconButton, filter, true);
      if (pad) pad->Relayout();
    }
    if (pad) pad->UpdateProgramButtons();
    if (c.defaultXyz < 0 || c.defaultXyz >= c.xyzLayouts.size()) {
      DefaultXyzButtons(g_appConfig.xyzButton, filter, true);
      if (xyz) xyz->RebuildButtons();
    }
    if (xyz) xyz->UpdateProgramButtons();
  }
  UpdateDedicated(change);
}

void MainWindow::MicGetMode() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  link->m_protocol.bModeUpdated = 0;
  g_sMode = link->m_protocol.sMode;
  MarkMicRecordsValid();
  if (iCurrentFormId == kFormHome) {
    if (ElementsIsHome()) ElementsPad()->RefreshModeList();
    else if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->RefreshModeList();
  } else if (iCurrentFormId == kFormXyz) {
    if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->RefreshModeList();
  }
}

void MainWindow::RefreshItemCode(int code) {
  // The XYZ pad and the elements pad refresh that code too once they are built.
  m_refreshedCodes << code;
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->RefreshItem(code);
  RefreshOtherPads(code);
  RefreshPopup(code);
}

void MainWindow::ShowMessageModeless(const QString& text, int buttons, FormRemoconBase* asker) {
  // Connected just before asking; the box drops every receiver once it has answered.
  if (asker)
    boxHandlers_ << connect(this, &MainWindow::MessageBoxResult, asker,
                            [asker](int code) { asker->MessageBoxAnswered(code); });
  ShowMessageBoxModeless(QStringList{text}, buttons);
}


bool MainWindow::IsLinkBusy() const {
  WidgetMicroscopeBase* link = ActiveLink();
  return link && DropBusyRequest(link->m_iQueued, link->m_iAnswered, link->m_iRefused, link->m_elapsedQueue.elapsed(),
                                 link->QueueBoundMs());
}

bool MainWindow::BodyAtWork() const {
  WidgetMicroscopeBase* link = ActiveLink();
  return link && link->AtWork();
}


QList<int> MainWindow::TakeRefreshedCodes() {
  QList<int> out;
  out.swap(m_refreshedCodes);
  return out;
}

void MainWindow::UpdateData(const QmcData& change) {
  const uint64_t mask = change.uiDataUsageMask;
  const DataDispatch plan = PlanDataDispatch(mask, g_sMetaData.iControlMode[14], g_appConfig.homeType != 0);
  auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  if (plan.elementsPanels)
    if (FormRemoconElements* elements = ElementsPad()) elements->UpdateElements(mask);
  // Another objective: the check modes prepare the body for it again.
  if (plan.recheckMode) {
    if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->RecheckCheckMode();
    if (FormRemoconElements* elements = ElementsPad()) elements->RecheckCheckMode();
  }
  for (int code : plan.codes) RefreshItemCode(code);
  if (plan.recheckMode) {
    if (xyz) xyz->UpdateInfoArea();
    if (FormSettings* settings = Settings()) settings->UpdateCorrections();
    if (ExecType == kExecQm88) cameraUnit_.notifyMode(bModeNoticePending);
  }
  // The Bertrand lens moved: the settings form's crop dialog follows.
  if (FormSettings* settings = Settings(); settings && iCurrentFormId == kFormSettings) settings->RefreshCropDialog();
  // Positions, the Z escape and the relative origins show on the stage page.
  // (The alerts of the side panel are laid out with the area.)
  if (plan.xyzInfoBody && xyz) {
    xyz->UpdateInfoBody();
    xyz->UpdateInfoArea();
  }
  if (plan.xyzButton1025 && xyz) xyz->UpdateButton(1025);
  if (plan.elementsCode126)
    if (FormRemoconElements* elements = ElementsPad()) elements->UpdateButton(126);
  if (plan.elementsCode127)
    if (FormRemoconElements* elements = ElementsPad()) elements->UpdateButton(127);
  // Turrets, shutters, paths and switches: the guide's availability may change.
  if (plan.assistGuide) RefreshGuideForm();
  if (ExecType == kExecQm88) cameraUnit_.sendMicroscopeStatus(IsMicConnected());
}

void MainWindow::UpdateDedicated(const QmcDedicated& change) {
  auto bit = [&change](uint64_t m) { return (change.uiDedicatedUsageMask & m) != 0; };
  auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr);
  auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  // The crop rectangles: the camera views take their new size.
  if (bit(QMC_DEDICATED_MASK_CROP)) UpdateCameraOutputSize();
  // The body's stored positions show in the stage page's memory dialog and views.
  if (xyz && (bit(QMC_DEDICATED_MASK_STORED_Z) || bit(QMC_DEDICATED_MASK_STORED_XY))) {
    xyz->RefreshMemoryDialog();
    xyz->UpdateIndicators();
  }
  // Part codes of the equipment changed: the control modes follow them.
  const bool partCodes = bit(QMC_DEDICATED_MASK_PART_CODES);
  if (partCodes) {
    if (WidgetMicroscopeBase* link = ActiveLink())
      for (int item = 0; item < 100; ++item) link->m_protocol.ApplyControlStateForItem(item);
    for (int n : {0, 1})
      g_appConfig.checkModeEpiLightpath[size_t(n)] = GetValidIlluminatorIndex(n, g_appConfig.checkModeEpiLightpath[size_t(n)]);
    RefreshGuideForm();
    if (iCurrentFormId == kFormHome) {
      RefreshItemCode(25);
      RefreshItemCode(26);
    }
  }
  // The lock, the operation mode and the nosepiece permission end a guide.
  if (bit(QMC_DEDICATED_MASK_0224) || bit(QMC_DEDICATED_MASK_0300) || bit(QMC_DEDICATED_MASK_131C)) WizardDataChanged();
  // Hidden, the settings form's edit copy still follows the body.
  SettingsDedicatedReceived(change);
  // The editor reloads from the settings form's copy, which has the change by now.
  if (partCodes) EquipmentPartCodesReceived();
  if (iCurrentFormId == kFormHome && bit(QMC_DEDICATED_MASK_SYSTEM_NAME) && pad) pad->UpdateMicroscopeLabel();
  if (ExecType == kExecQm88) cameraUnit_.sendMicroscopeStatus(IsMicConnected());
  // The body's lock or its panels changed: the pads show the body again (the
  // settings form did so above). New panels change what a pad offers: what
  // is open closes. The lock alone leaves a unit's popup and the stage page's
  // crop dialog open with what the user did in them, held while it lasts;
  // anything else open closes, as the title buttons that opened it go.
  const bool lock = bit(QMC_DEDICATED_MASK_0224);
  const bool panels = (change.uiDedicatedUsageMask2 & QMC_DEDICATED_MASK2_PANELS) != 0;
  auto unitPopupOpen = [this](const FormRemoconBase* page) {
    DialogBase* popup = pads::PadActions::PopupOfItem(page->lastOpened) != 0 ? devicePopups_.value(page->lastOpened) : nullptr;
    return popup && popup->isVisible();
  };
  for (int i = 0; i < (lock ? 1 : 0) + (panels ? 1 : 0); ++i) {
    if (iCurrentFormId == kFormHome) {
      if (ElementsIsHome()) {
        if (panels || !unitPopupOpen(ElementsPad())) ElementsPad()->CloseSubDialogs();
        ElementsPad()->Refresh(false);
      } else if (pad) {
        if (panels || !unitPopupOpen(pad)) pad->CloseSubDialogs();
        pad->Refresh(false);
      }
    } else if (iCurrentFormId == kFormXyz && xyz) {
      if (panels || !xyz->RoiDialogOpen()) xyz->ResetState();
      xyz->Retranslate(-1);
    }
  }
  if (lock) FollowLockInOpenPopups();
}

QString MainWindow::LockedNote() { return QStringLiteral("Locked"); }

void MainWindow::FollowLockInOpenPopups() {
  const QString note = DialogBase::LockNote();
  for (DialogBase* dialog : findChildren<DialogBase*>()) {
    if (!dialog->holdWhileLocked) continue;
    if (note.isEmpty()) dialog->Release();
    else if (dialog->isVisible()) dialog->Hold(note);
  }
}

void MainWindow::MicSendResponse(bool isAck, const uint8_t*, int) {
  Log(QStringLiteral("MicSendResponse[%1].").arg(isAck ? 1 : 0));
  emit SendDataCompleted(isAck);
}

void MainWindow::MicQueueLost() {
  // The senders hear of it through the sends they follow.
  Log(QStringLiteral("MicQueueLost."));
}

bool MainWindow::LinkConnected() const {
  WidgetMicroscopeBase* link = ActiveLink();
  return link && link->m_state == ebmConnected;
}

void MainWindow::SayNotSent(const SendEnd& end) {
  const QString text = SendEndText(end, false);
  if (text.isEmpty()) return;
  Log(QStringLiteral("MainWindow::SayNotSent: ") + text);
  ShowNotice({text});
}

void MainWindow::EndPadCheckMode() {
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->ResetCheckMode(false);
  if (FormRemoconElements* elements = ElementsPad()) elements->ResetCheckMode(false);
}

void MainWindow::commandCompleted(bool isAck) {
  UnitPopupsCommandCompleted(isAck);
  if (iCurrentFormId == kFormAssistWizard) WizardCommandCompleted();
  // Only the page of the current form is told.
  if (iCurrentFormId == kFormHome) {
    if (ElementsIsHome()) ElementsPad()->OnCommandCompleted(isAck);
    else if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->OnCommandCompleted(isAck);
  }
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) {
    if (iCurrentFormId == kFormXyz) xyz->OnCommandCompleted(isAck);
    // A step of the stage page's that waited for this command goes now, the
    // page shown or not: nothing else would send it.
    xyz->CheckMoveRetry(isAck);
  }
  // The nosepiece position the camera control unit asked for is reported once it is there.
  if (ExecType == kExecQm88 && bModeNoticePending) cameraUnit_.notifyMode(bModeNoticePending);
  if (iCurrentFormId == kFormSettings)
    if (FormSettings* settings = Settings()) settings->OnCommandCompleted(isAck);
}

void MainWindow::onImageSaved(QString strImage) {
  if (strImage.isEmpty()) {
    ShowNotice({MainWindowText("MNW_MSG_0008")});
    return;
  }
  m_msgBoxHideTimer.start();
  ShowNotice({MainWindowText("MNW_MSG_0009"), strImage});
}

void MainWindow::ShowNotice(const QStringList& texts) {
  DialogMsgBox* box = MsgBox();
  // A question on show (modal, or modeless with someone waiting for the answer) stays.
  if (box && box->isVisible() &&
      (box->closeByButton || isSignalConnected(QMetaMethod::fromSignal(&MainWindow::MessageBoxResult))))
    return;
  if (!PrepareMessageBox()) return;
  if (QWidget* cover = Cover()) cover->hide();
  box->SetModalClose(false);
  box->SetMessage(texts, kMsgOk);
}

void MainWindow::onWindowVisibled() {
  if (iCurrentFormId == kFormHome) {
    if (ElementsIsHome()) ElementsPad()->Refresh(false);
    else if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->Refresh(false);
  }
  SettingsRefreshIfShown();
  QueueStartNotices();
}


void MainWindow::ShowPasswordDialog() {
  auto* password = findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  if (!password) return;
  password->SetTitle(MainWindowText("MNW_ITM_0003"));
  password->resize(std::max(password->width(), int(480 * Scale())), int(221 * Scale()));
  ForgetPassword(password);
  password->raise();
  password->show();
  password->Layout(0);
  password->move(mapToGlobal(QPoint(0, 0)));
}

void MainWindow::ForgetPassword(DialogEdit* dialog) {
  // Overwritten before it is cleared, so no copy of the text is left behind.
  if (dialog->lineEditor) {
    dialog->lineEditor->setText(QString(dialog->lineEditor->text().size(), QLatin1Char(' ')));
    dialog->lineEditor->clear();
  }
  dialog->text.fill(QLatin1Char(' '));
  dialog->ClearText();
}

void MainWindow::passwordDialogClicked(int index) {
  auto* password = findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  QString text;
  if (index == 1 && password) text = password->lineEditor ? password->lineEditor->text() : password->text;
  // The device password is kept no longer than the link needs it.
  if (password) {
    ForgetPassword(password);
    password->hide();
  }
  if (WidgetMicroscopeBase* link = ActiveLink()) link->Authentication(text);
  text.fill(QLatin1Char(' '));
  text.clear();
}

void MainWindow::connectProcess(QString strMessage, int iHideTime) {
  DialogSplash* splash = Splash();
  if (!splash || splash->ClosedByUser()) return;
  // An open message box stays on top: the splash takes the news and waits.
  const bool boxOpen = MsgBox() && MsgBox()->isVisible();
  if (boxOpen && iHideTime < 1) splashHiddenForBox_ = true;
  if (!(ExecType == kExecQm88 && g_bHide) && !boxOpen) {
    splash->resize(size());
    splash->move(ui->centralWidget->mapToGlobal(QPoint(0, 0)));
    splash->LayoutButtons();
    splash->show();
    splash->raise();
    // The start password, asked while the connection's progress comes in,
    // stays above the splash and keeps the keyboard.
    if (auto* password = findChild<DialogEdit*>(QStringLiteral("dialogPassword")); password && password->isVisible()) {
      password->raise();
      password->activateWindow();
    }
  }
  if (iHideTime < 1) {
    WidgetMicroscopeBase* link = ActiveLink();
    const double p = link ? link->GetConnectProgress() : 0.0;
    splash->SetProgress(SplashProgress(p, dSearchProgress, iJobArpMode), strMessage);
  } else {
    splash->SetProgress(-1.0, strMessage);
    if (boxOpen) splashHiddenForBox_ = false;
    else if (iJobArpMode != 8) splash->StartHideTimer(iHideTime);
  }
}

void MainWindow::ShowSplashAfterBox() {
  if (!splashHiddenForBox_) return;
  splashHiddenForBox_ = false;
  // Only while a connection or a search still runs does the splash tell of it.
  WidgetMicroscopeBase* link = ActiveLink();
  const bool connecting = link && link->m_state >= ebmConnecting && link->m_state <= ebmWaitDataResponse;
  const bool searching = iJobArpMode == 1 || iJobArpMode == 3 || iJobArpMode == 4 || iJobArpMode == 8;
  if (connecting || searching) emit updateConnectProcess(QString(), 0);
}

void MainWindow::Terminate() {
  Log(QStringLiteral("[[Fin]] MainWindow::Terminate() IN"));
  RequestJobARP(0);
  ControlCamera(CAMERA_CONTROL_STOP);
  ControlCamera(CAMERA_CONTROL_DISCONNECT);
  ControlCamera(CAMERA_CONTROL_TERMINATE);
  Log(QStringLiteral("[[Fin]] MainWindow::Terminate() OUT"));
}

// ---- search and selection ----

void MainWindow::RequestJobARP(int mode) {
  Log(QStringLiteral("RequestJobARP: IN[mode:%1]").arg(mode));
  iJobArpMode = mode;
  jobArp.disconnect(this);
  if (mode == 0) {
    jobArp.abort();
  } else {
    MicList.clear();
    if (mode != 5 && mode != 7 && mode != 8) {
      connect(&jobArp, &JobARP::findAddress, this, &MainWindow::findAddress, Qt::QueuedConnection);
      connect(&jobArp, &JobARP::jobCompleted, this, &MainWindow::jobArpCompleted, Qt::QueuedConnection);
      connect(&jobArp, &JobARP::jobProcessing, this, &MainWindow::jobArpProcessing, Qt::QueuedConnection);
    } else if (mode == 7 || mode == 8) {
      connect(&jobArp, &JobARP::jobCompleted, this, &MainWindow::jobArpCompleted, Qt::QueuedConnection);
      if (mode == 8) connect(&jobArp, &JobARP::jobProcessing, this, &MainWindow::jobArpProcessing, Qt::QueuedConnection);
    }
    if (mode == 1) {
      emit updateConnectProcess(QStringLiteral("Make sure the microscope that was last connected."), 0);
      emit StartJobArp(true);
    } else if (mode == 3) {
      emit updateConnectProcess(QStringLiteral("Search the microscope on the network."), 0);
      emit StartJobArp(false);
    } else if (mode == 5) {
      // The settings form's search: it follows the job's signals itself.
      emit StartJobArp(false);
    } else if (mode == 7) {
      jobArp.start(strCameraAddress, QStringLiteral("255.255.255.255"), true);
    } else if (mode == 8) {
      if (DialogSplash* splash = Splash()) {
        splash->StopHideTimer();
        splash->SetProgress(0.0, QStringLiteral("Camera searching..."));
        splash->raise();
      }
      if (ExecType == kExecQm88 && g_bHide) cameraUnit_.notifySearchStarted();
      if (!g_appConfig.interfaces.isEmpty())
        jobArp.start(g_appConfig.interfaces.first().address, g_appConfig.interfaces.first().mask, true);
    }
  }
  Log(QStringLiteral("RequestJobARP: OUT."));
}

void MainWindow::startJobArp(bool bPinpoint) {
  if (bPinpoint) {
    jobArp.start(strLastMicAddress, QStringLiteral("255.255.255.255"), false);
  } else if (!g_appConfig.interfaces.isEmpty()) {
    jobArp.start(g_appConfig.interfaces.first().address, g_appConfig.interfaces.first().mask, false);
  } else {
    // No interface to sweep: the search ends with nothing found.
    jobArpCompleted(1, 1.0);
  }
}

void MainWindow::findAddress(QString strAddress, QString strMacAddress, double dProgress) {
  dSearchProgress = dProgress;
  if (iJobArpMode == 1) {
    Log(QStringLiteral("MainWindow::findAddress: Microscope matching. IP:") + strAddress + QStringLiteral(", MAC:") +
        strMacAddress);
    if (strAddress == strLastMicAddress && strMacAddress == strLastMicMacAddress) {
      iJobArpMode = 2;
      g_appConfig.address = strAddress;
      emit updateConnectProcess(QStringLiteral("Matched with the microscope that was last connected."), 0);
    }
    return;
  }
  if (iJobArpMode == 2) return;
  if (!AddMicList(strAddress, strMacAddress)) return;
  iJobArpMode = 4;
  emit updateConnectProcess(QStringLiteral("Microscope found (") + strAddress + QLatin1Char(')'), 0);
  const NetworkDeviceInfo& entry = MicList.last();
  if (g_iScreenType >= 2) {
    if (auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList"))) {
      list->SetTitle(MainWindowText("MNW_ITM_0004"));
      if (MicList.size() == 1) list->ClearItems();
      list->AddRow(entry.displayText(), int(MicList.size()) - 1);
      list->colours.last() = Qt::white;
      if (MicList.size() == 1) {
        list->SetCheckedOnly(0);
        list->raise();
        list->MovePopupTo(kPlaceHCenter | kPlaceVCenter);
        list->show();
      }
      list->Layout(-1);
    }
  } else {
    if (DialogSplash* splash = Splash()) splash->AddMicList(entry.displayText());
    if (MicList.size() == 2 && ExecType == kExecQm88 && g_bHide) cameraUnit_.notifyAddressFound();
  }
}

void MainWindow::jobArpProcessing(int iComplete, int iTotal) {
  const int percent = iTotal > 0 ? int(iComplete * 100.0 / iTotal) : 0;
  if (iJobArpMode == 4) {
    emit updateConnectProcess(QStringLiteral("Microscope Searching (%1%)").arg(percent), 0);
  } else if (iJobArpMode == 8) {
    if (iComplete == iTotal) {
      RequestJobARP(0);
      if (ExecType == kExecQm88) {
        LogNetworkInterfaces();
        if (g_bHide) cameraUnit_.notifySearchProgress();
      }
    }
    emit updateConnectProcess(QStringLiteral("Camera Searching (%1%)").arg(percent), iComplete == iTotal ? 1 : 0);
  }
}

void MainWindow::jobArpCompleted(int iCode, double dProgress) {
  dSearchProgress = dProgress;
  if (iCode == 99) {
    if (iJobArpMode != 8) {
      RequestJobARP(0);
      emit startMicBoot();
    }
    return;
  }
  if (iCode != 1) {
    emit updateConnectProcess(QString(), 0);
    return;
  }
  const int mode = iJobArpMode;
  RequestJobARP(0);
  switch (mode) {
    case 1:
      qDebug().noquote()
          << "### MainWindow::jobArpCompleted. Not match the last connection. I find out microscope.";
      RequestJobARP(3);
      break;
    case 2:
      if (ExecType == kExecQm88 && g_bHide) cameraUnit_.notifySearchCompleted();
      ConnectToEntry(NetworkDeviceInfo(g_appConfig.address, strLastMicMacAddress, {}));
      break;
    case 3:
      qDebug().noquote() << "### MainWindow::jobArpCompleted. No Microscope found.";
      if (!(ExecType == kExecQm88 && isHidden()))
        emit updateConnectProcess(QStringLiteral("Microscope was not found on the network."), 3000);
      Log(QStringLiteral("[[DISCON]] MainWindow::jobArpCompleted"));
      MicDisconnected(1);
      break;
    case 4:
      qDebug().noquote() << "### MainWindow::jobArpCompleted. Microscope found." << MicList.size();
      if (MicList.size() == 1) {
        if (ExecType == kExecQm88 && g_bHide) cameraUnit_.notifySearchCompleted();
        if (auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList"))) list->hide();
        ConnectToEntry(MicList.first());
      } else if (MicList.size() > 1) {
        emit updateConnectProcess(QStringLiteral("Select the microscope."), 0);
        UpdateMicListName();
        for (int i = 0; i < MicList.size(); ++i) {
          if (g_iScreenType >= 2) {
            if (auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList")))
              list->SetItem(i, MicList[i].displayText(), i, Qt::white);
          } else if (DialogSplash* splash = Splash()) {
            splash->SetMicListText(i, MicList[i].displayText());
          }
        }
      }
      break;
    default:
      break;
  }
}

void MainWindow::ConnectToEntry(const NetworkDeviceInfo& entry) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  g_appConfig.address = entry.strAddress;
  link->SetHostAddress(g_appConfig.address);
  link->m_iCommandPort = g_appConfig.port;
  link->m_iStatusPort = g_appConfig.port + 1;
  if (auto* net = qobject_cast<WidgetMicroscope*>(link)) net->SetQueryPort(g_appConfig.port);
  link->Connect();
}

void MainWindow::listDialogClicked(int index) {
  auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList"));
  int row = -1;
  if (list)
    for (int i = int(list->checked.size()) - 1; i >= 0 && row < 0; --i)
      if (list->checked[i]) row = i;
  if (list) list->hide();
  // Only a row the list holds is connected: never one past its end.
  if (index == 1 && row >= 0 && row < MicList.size()) {
    RequestJobARP(0);
    ConnectToEntry(MicList[row]);
    return;
  }
  ConnectCancel();
}

void MainWindow::splashClicked(int code) {
  DialogSplash* splash = Splash();
  WidgetMicroscopeBase* link = ActiveLink();
  // Cancel while the camera is opened: it is not opened.
  if (code == 0 && GigECamApi::OpenUnderWay()) {
    Log(QStringLiteral("[[CCC]] splash Cancel: camera open cancelled"), 1);
    GigECamApi::CancelOpen();
  }
  if (code != 0) {
    RequestJobARP(0);
    const int row = splash ? splash->SelectedRow() : -1;
    if (row >= 0 && row < MicList.size()) {
      splash->SetOkEnabled(false);
      ConnectToEntry(MicList[row]);
    } else {
      ConnectCancel();
    }
    return;
  }
  if (link && link->m_state == ebmConnected) {
    emit updateConnectProcess(QStringLiteral("Cancel camera search."), 1000);
    RequestJobARP(0);
    return;
  }
  ConnectCancel();
  if (auto* list = findChild<DialogList*>(QStringLiteral("dialogMicList"))) list->hide();
}

bool MainWindow::AddMicList(const QString& address, const QString& mac) {
  for (const NetworkDeviceInfo& e : MicList)
    if (e.strAddress == address && e.strMacAddress == mac) return false;
  MicList.append(NetworkDeviceInfo(address, mac, QString()));
  Log(QStringLiteral("AddMicList: IP:") + address + QStringLiteral(", MAC:") + mac);
  return true;
}

NetworkDeviceInfo MainWindow::GetMicListEntry(int index) const {
  if (MicList.isEmpty()) return {};
  return index >= 0 && index < MicList.size() ? MicList[index] : MicList.last();
}

NetworkDeviceInfo MainWindow::LastMicListEntry() const { return MicList.isEmpty() ? NetworkDeviceInfo() : MicList.last(); }

void MainWindow::UpdateMicListName() {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link) return;
  for (NetworkDeviceInfo& e : MicList) {
    QString name;
    e.bNameRead = link->ConnectAndGetSystemName(e.strAddress, name) ? 1 : 0;
    if (!name.isEmpty()) {
      qDebug().noquote() << "### UpdateMicListName" << e.strAddress << name;
      e.strModel = name;
      e.bModelGiven = 1;
    }
  }
}

void MainWindow::LogNetworkInterfaces() {
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    Log(QStringLiteral("[[CCC]] NetworkInterface Name[") + iface.name() + QStringLiteral("], ReadableName[") +
        iface.humanReadableName() + QStringLiteral("], Address[") + iface.hardwareAddress() + QLatin1Char(']'));
    for (const QNetworkAddressEntry& a : iface.addressEntries()) {
      if (a.ip().protocol() == QAbstractSocket::IPv4Protocol)
        Log(QStringLiteral("[[CCC]] - IPV4 Address[") + a.ip().toString() + QStringLiteral("], SubnetMask[") +
            a.netmask().toString() + QLatin1Char(']'));
      else if (a.ip().protocol() == QAbstractSocket::IPv6Protocol)
        Log(QStringLiteral("[[CCC]] - IPV6 Address[") + a.ip().toString() + QStringLiteral("], Prefix[%1]")
                                                                                 .arg(a.prefixLength()));
    }
  }
}
