#pragma once
// The control program's one top-level window. It owns the forms and the
// shared popups (splash, password entry, microscope list, message box and its
// cover), switches between the forms, boots the connection by SETTING/PORT,
// takes the link's callbacks (connected, disconnected, changes) into the
// global records and tells the visible form, and offers the send services.
// Its decisions live in MainWindowRules; the widgets only draw and forward.
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "JobARP.h"
#include "MainWindowRules.h"
#include "MainWindowServices.h"
#include "MicLinkHost.h"
#include "MicSendService.h"
#include "PadHost.h"
#include "PadLayouts.h"
#include <QHash>
#include <QPointer>
#include <QSet>
#include "DialogBase.h"
#include "SharedPopups.h"
#include "CameraServices.h"
#include "CameraUnitClient.h"
#include "CameraUnitLink.h"
#include <QElapsedTimer>
#include <QPixmap>
#include <QTime>
#include <memory>

class StreamReceiver;
class ImageCreater;
class CameraHost;

class FormRemoconElements;
class WidgetMicroscopeBase;
class DialogSplash;
class FormAssistGuide;
class FormEquipment;
class FormAssistWizard;
class WizardHost;
class ScenarioSet;
class DialogMsgBox;
class DialogEdit;
class FormSettings;

// The window's user-interface record: the central widget and the forms. The
// forms are added by the libraries that build them; a form not built yet is
// null and its id switches to nothing.
struct Ui_MainWindow {
  QWidget* centralWidget = nullptr;
  QWidget* rcWidget = nullptr;
  QWidget* xyzWidget = nullptr;
  QWidget* settingsWidget = nullptr;
  QWidget* agWidget = nullptr;
  QWidget* customizeWidget = nullptr;
  QWidget* xyzCustomizeWidget = nullptr;
  QWidget* awWidget = nullptr;
  QWidget* equipmentWidget = nullptr;
  QWidget* acWidget = nullptr;
  QWidget* elementsWidget = nullptr;

  void setupUi(QMainWindow* window);
  QList<QWidget*> forms() const;
};

class MainWindow : public QMainWindow,
                   public MicLinkHost,
                   public MicSendService,
                   public MainWindowServices,
                   public PadHost,
                   public SharedPopupHost,
                   public CameraServices,
                   public CameraUnitHost {
  Q_OBJECT

 public:
  explicit MainWindow(const QString& styleSheet, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- forms ----
  void Transition(int formId, int fromId) override;
  int CurrentFormId() const override { return iCurrentFormId; }
  int PreviousFormId() const { return iPreviousFormId; }
  // The widget of a form id; null while that form is not built.
  QWidget* FormWidget(int formId) const;
  void ConnectCancel() override;
  bool IsMicSelectionPending() const;
  static void ClearMicAddress(const QString& iniPath);

  // ---- message boxes (modal returns the pressed button's code) ----
  // How long the notice of a saved image stays before it hides.
  static constexpr int kNoticeHideMs = 1000;
  bool PrepareMessageBox();
  int ShowMessageBox(const QStringList& texts, int mask) override;
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox(QStringList{text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int mask) override;
  void ShowMessageModeless(const QString& text, int mask) override {
    ShowMessageBoxModeless(QStringList{text}, mask);
  }
  // ---- what the pads ask ----
  void ShowMessageModeless(const QString& text, int buttons, FormRemoconBase* asker) override;
  // The shared device popups (turrets, light path, dia lamp): prepared for
  // the asking page, wired to its result slots and shown over it.
  bool OpenPopup(int code, FormRemoconBase* page) override;
  bool HasPopup(int code) const override { return devicePopups_.contains(code); }
  bool HasForm(int formId) const override { return FormWidget(formId) != nullptr; }
  void ClosePopups() override { HidePopups(); }
  void SetPopupTitleError(int code, bool on) override;
  // The shared popup of an item code ("dialog" + code); null when none.
  DialogBase* GetSubDialog(int code) const override { return devicePopups_.value(code, nullptr); }
  // The same, its earlier users' connections dropped and (list 110, text
  // entry 111) its texts, rows and validator emptied.
  DialogBase* PrepareSubDialog(int code) override;
  // A visible device popup shows its unit's new state.
  void RefreshPopup(int code);
  // The title icon of a unit popup's item code (5..72); empty for others.
  static QString SubDialogIcon(int code);
  bool IsLinkBusy() const override;
  void ReturnToCameraUnit() override;
  // Sends the interface language to the camera control unit unless the window is hidden.
  void NotifyCameraUnitLanguage();

  // ---- the camera control unit (MainWindowCameraUnit.cpp) ----
  void ShowForUnit() override;
  void ApplyLanguage(const QString& language) override;
  void CloseSplashForUnit() override;
  bool IsMicConnected() const override;
  void RequestNosepiece(int position) override;
  void QuitForUnit() override;
  void HideForUnit() override;
  void ClearCaptureSaved() override;
  CameraUnitClient& CameraUnit() { return cameraUnit_; }

  // ---- assist camera (MainWindowCamera.cpp) ----
  void ControlCamera(int code) override;
  bool IsAssistCameraOpen() const override;
  bool IsAssistCameraStreaming() const override;
  bool IsAssistCameraLive() const override;
  bool IsAssistCameraLost() const override;
  bool IsAssistCameraSimulated() const;
  // The guide wizard's live image (MainWindowWizard.cpp): a camera frame
  // composed for its page, and the last one again with the page's mark (on)
  // or none.
  void ShowWizardFrame(const uchar* raw);
  void UpdateWizardOverlay(bool on);
  bool GetCameraWhiteBalance() override;
  bool GetCamAutoExposure(bool& on) override;
  bool SetCamAutoExposure(bool on) override;
  bool GetCamAutoGain(bool& on) override;
  bool SetCamAutoGain(bool on) override;
  bool GetCamExposureTime(float& time) override;
  bool SetCamExposureTime(float time) override;
  bool GetCamExposureTimeMinMax(float& min, float& max) override;
  bool GetCamGain(float& gain) override;
  bool SetCamGain(float gain) override;
  bool GetCamGainMinMax(float& min, float& max) override;
  bool GetCamRoiSize(int& width, int& height) override;
  bool GetCamRoiPosition(int& x, int& y) override;
  bool SetCamRoi(int width, int height, int x, int y) override;
  bool SetCamRoiPosition(int x, int y) override;
  void ClearCameraOutputRect() override;
  void UpdateCameraOutputSize() override;
  void NoteCaptureSaved() override { bCaptureSaved = true; }
  QString GetCameraInfoText() const;
  QString GetCameraMacText() const;
  int StartAssistCameraMode();
  int StartAssistCameraXmlMode();
  // Why no camera is open, as the start-mode check says it: 0 and no text
  // while one is open (or a search is still running), else the check's
  // result (-1 not found, -2 not registered, -3 found but not opened; no
  // text for an open the user cancelled).
  int AssistCameraAbsence(QString* text) const;
  QString AssistCameraNotice() const override;
  void ShowCameraMessage();
  bool ShowLiveTimeMessage(bool ask);
  // After a restart of the live picture failed: tells the user, true when
  // they ask for another try.
  bool RetryAfterFailedRestart();
  // The frame composed for a view of the given size and live effect; the
  // guide's live image takes the same road.
  const QPixmap& ComposeCameraFrame(const uchar* raw, const QSize& output, int effect, bool bertrandView,
                                    bool kohlerGuide);
  StreamReceiver* CameraFrontEnd() const { return pStreamReceiver; }
  ImageCreater* Composer() const { return pImageCreater; }
  // Where start mode 3 left the camera's description file.
  QString ExportedDescriptionPath() const { return lastDescriptionPath_; }
  // Tests give the front end scripted back ends and a clock of their own.
  using FrontEndFactory = std::function<StreamReceiver*(QObject* parent, CameraHost* host)>;
  static void SetFrontEndFactory(FrontEndFactory factory);
  // The pause between the polls of a one-shot white balance; tests replace it.
  std::function<void(int)> whiteBalanceWait_ = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
  bool bCameraOneShot = false;
  // Set while the connected step asks for the camera search: only it takes the
  // result of the search begun with the connection.
  bool cameraFindAhead_ = false;
  bool bCaptureSaved = false;
  QTime LiveStartTime;
  QTime LiveStopTime;
  int LiveSpan = 0;

  // Every popup over the visible form, the cover and the message box hidden;
  // receivers of a modeless answer are dropped without an answer.
  void HidePopups();

  // ---- link services ----
  void MicBoot();
  // Begins the connected step's camera search while the connection runs.
  void BeginCameraFind();
  // The search begun ahead has ended: taken, and the settings form's camera list filled.
  void CameraFindEnded();
  bool BootSearchesCameraAhead() const;
  mainwindow::BootInputs CurrentBootInputs() const;
  void StartSimulation(int selector);
  // While a pad shows its default layout, that layout is built again for the
  // body's units (home pad and stage page).
  void RebuildDefaultPadLists();
  // The form shown takes the body's state again.
  void RefreshVisibleForm();
  void MicDisconnect();
  void MicReload() override;
  KA7_UNFOLLOWED_SEND void MicReloadEpiLed() override;
  void Terminate();
  WidgetMicroscopeBase* ActiveLink() const;

  // MicLinkHost: the link in use reports here.
  void MicConnected() override;
  void MicDisconnected(int code) override;
  void MicGetAccessoryMask() override;
  void MicGetData() override;
  void MicGetMetaData() override;
  void MicGetDedicated() override;
  void MicGetMode() override;
  void MicSendResponse(bool isAck, const uint8_t* bytes, int length) override;
  // The pads and the guide stop waiting for what will not come.
  void MicQueueLost() override;
  void ShowPasswordDialog() override;

  // MicSendService: what the forms send (MainWindowSends.cpp).
  KA7_UNFOLLOWED_SEND int MicSendData(const QmcData& data, bool dropWhenBusy = false) override;
  KA7_UNFOLLOWED_SEND int MicSendMetaData(const QmcMetaData& meta) override;
  KA7_UNFOLLOWED_SEND int MicSendDedicated(const QmcDedicated& dedicated) override;
  KA7_UNFOLLOWED_SEND int MicSendMode(const QmcModeData& mode) override;
  KA7_UNFOLLOWED_SEND int MicSendCommand(const QString& command) override;
  KA7_UNFOLLOWED_SEND void MicSendFollowUpCommands() override;
  KA7_UNFOLLOWED_SEND int MicSendCommandList(const QStringList& texts) override;
  KA7_UNFOLLOWED_SEND int MicSendCameraPower(int value) override;
  KA7_THE_WHOLE_QUEUE SendEnd WaitForSendEnd() override;
  bool LinkConnected() const override;
  // At work on a request, not only on the link's own reads (which a tap waits behind).
  bool BodyAtWork() const override;
  KA7_THE_WHOLE_QUEUE void FollowSendEnd(QObject* context, std::function<void(const SendEnd&)> then) override;
  void SayNotSent(const SendEnd& end) override;

  // ---- the settings form (MainWindowSettings.cpp) ----
  // The three edit copies of the settings form in one queue (MicSendService).
  KA7_UNFOLLOWED_SEND int MicSendAll(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) override;
  // What a Send of those copies the body answered becomes the link's own
  // record of the body too.
  void TakeSentAsHeld(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes);
  FormSettings* Settings() const;

  // ---- data dispatch to the forms ----
  void UpdateData(const QmcData& change);
  void UpdateDedicated(const QmcDedicated& change);
  // The three pads refresh the button or panel of an item code. The item codes
  // refreshed since the last call of TakeRefreshedCodes, for tests.
  void RefreshItemCode(int code);
  // Ends a check mode of the home pad, so that the pad layout it laid out for
  // its method is not saved as the user's own (called before the settings
  // are written at the end).
  void EndPadCheckMode();
  QList<int> TakeRefreshedCodes();
  // The body's own records changed under a check (MainWindowCheckMode.cpp):
  // the check ends on the home pad (and the elements pad with `elementsToo`),
  // `refresh` as for ResetCheckMode, and a pad on screen whose check ended
  // says why in the words of `key` (English `text`).
  void EndCheckForBodyChange(bool elementsToo, bool refresh, const char* key, const char* text);
  // Whether the home pad on screen runs a check.
  bool ShownHomePadChecks() const;

  // ---- search and selection ----
  void RequestJobARP(int mode);
  bool AddMicList(const QString& address, const QString& mac);
  NetworkDeviceInfo GetMicListEntry(int index) const;
  NetworkDeviceInfo LastMicListEntry() const;
  void UpdateMicListName();
  void LogNetworkInterfaces();
  int JobArpMode() const { return iJobArpMode; }
  const QList<NetworkDeviceInfo>& MicListEntries() const { return MicList; }
  bool FirstBoot() const { return bFirstBoot; }
  JobARP& SearchJob() { return jobArp; }

  // Sees every log line the window writes, whatever the log level; tests.
  static void SetLogWatcher(std::function<void(const QString&, int)> watcher);
  static void WatchLog(const QString& text, int level);

  // The program is asked to end (a termination signal), also while the
  // window is still being built, before the event loop runs (the description
  // export's boxes and camera open): a box that waits for an answer is closed
  // unanswered, a camera open under way is cancelled, and no further box waits.
  static void AskToEnd();
  static bool EndAsked() { return endAsked_; }

 signals:
  void RestartCamera();
  void SendDataCompleted(bool isAck);
  void MessageBoxResult(int iCode);
  void StartJobArp(bool bPinpoint);
  void updateConnectProcess(QString strMessage, int iHideTime);
  void updateConnectProcess(QString strMessage);
  void signalMicDisconnected(int code);
  void signalGeneral(int code);
  void disconnectMic();
  void postProcessWindowVisibled();
  void startCameraSearch();
  void startMicBoot();

 public slots:
  void slotGeneral(int code);
  void slotMicDisconnected(int code);
  void connectProcess(QString strMessage, int iHideTime);
  void connectProcess(QString strMessage) { connectProcess(strMessage, 0); }
  void commandCompleted(bool isAck);
  void onWindowVisibled();
  void splashClicked(int code);
  void passwordDialogClicked(int index);
  void listDialogClicked(int index);
  void ghostClicked();
  void messageboxClicked(int index);
  void hideMsgBox();
  void startJobArp(bool bPinpoint);
  void findAddress(QString strAddress, QString strMacAddress, double dProgress);
  void jobArpCompleted(int iCode, double dProgress);
  void jobArpProcessing(int iComplete, int iTotal);
  void onImageSaved(QString strImage);
  // A customisation page closed its save prompt: the layout becomes the
  // pad's custom set at its edit index (appended when out of range).
  void notificationCustomSaveRemocon(QString strName, bool bSave);
  void notificationCustomSaveXyz(QString strName, bool bSave);
  void doMicBoot() { MicBoot(); }
  void onReadyFrame(uchar* raw_data, double fps);
  void onStreamOnOff(bool bOn);
  void onRequestCamGain(float Gain);
  void onRequestCamGamma(float Gamma);
  void onRestartCamera();
  // The front end let a camera go that went away during live.
  void onCameraLost();
  void testLiveOnOff();
  void doCameraSearch() { RequestJobARP(8); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class FrontEndHost;
  // A notice that needs no answer (a capture under way or written): the box
  // without the cover, so that taps beside it reach the form (captures in a
  // row). It never takes the place of a question that waits for its answer.
  void ShowNotice(const QStringList& texts);
  void SetUpCamera();
  // The forms' capture signals, once the forms are built.
  void ConnectCameraForms();
  void TearDownCamera();
  void CreateCameraForm();
  StreamReceiver* CreateFrontEnd();
  // A start of a camera lost during live finds and opens it first.
  void ReconnectLostCamera();
  // While the camera is opened: the assist-camera form says it is busy.
  void ShowCameraBusy();
  // The camera is opened (its description fetched and read, control taken,
  // its settings made) on a thread of its own; meanwhile the window goes on
  // painting and taking taps (the splash's Cancel ends the open), as while a
  // modal box waits.
  void WaitForCameraOpen(const std::function<bool()>& done);
  static inline bool endAsked_ = false;
  StreamReceiver* pStreamReceiver = nullptr;
  // Why the camera found is not open, when it is not the user's doing (a
  // Disconnect): it went away during live, or was let go after a Cancel or a
  // failed live start. A start (Play) then finds and opens it again.
  enum class CameraAway { None, Lost, Cancelled, LiveFailed };
  CameraAway cameraAway_ = CameraAway::None;
  // The camera's control is given back (the stream stopped, the camera
  // closed) and the reason kept for the view and the next start.
  void LetCameraGo(CameraAway why);
  // After a failed open: why, for the view and the next start.
  void NoteFailedOpen();
  // A Disconnect came while the camera was opened or started: its
  // cancelled open or start leaves nothing to open again.
  bool disconnectedMeanwhile_ = false;
  ImageCreater* pImageCreater = nullptr;
  std::unique_ptr<CameraHost> cameraHost_;
  CameraUnitClient cameraUnit_;
  QElapsedTimer liveSpanTimer_;
  QTimer liveTestTimer_;
  QString lastDescriptionPath_;
  static FrontEndFactory frontEndFactory_;
  // Asks whether to connect to the body again (modeless; Yes boots). The
  // offer stays until it is answered or a connection begins: a box shown in
  // its place, or the popups closed by what the lost send had begun, bring it
  // back once they are done.
  void OfferReconnect();
  void ShowOffer();
  void ShowOfferAgain();
  bool offerPending_ = false;
  bool offerOnScreen_ = false;
  QMetaObject::Connection offerHandler_;
  // The start's notices (MainWindowStartNotices.cpp): shown once each, when
  // the box is free and the connection has had its try; queued, so that what
  // the caller starts (a boot) is under way first.
  void ShowStartNotices();
  void QueueStartNotices() { QMetaObject::invokeMethod(this, &MainWindow::ShowStartNotices, Qt::QueuedConnection); }
  void NoteLinkNoticeSaid();
  // Why the link tried is not the one the settings file asks for; empty while
  // it is, or once the user has chosen another.
  static QString LinkNotTakenText();
  // The data folder takes no file: which, and why; empty while it does.
  static QString DataFolderNoticeText();
  bool dataFolderNoticeSaid_ = false;
  bool linkNoticeSaid_ = false;
  // Shows `incoming` and hides every other form but the outgoing one.
  void ShowForm(QWidget* incoming);
  void CreateDevicePopups();
  // The equipment editor (MainWindowEquipment.cpp): created, refreshed on
  // entry, told of received part codes while shown.
  void CreateEquipmentForm();
  FormEquipment* EquipmentForm() const;
  void EquipmentShown(QWidget* incoming);
  void EquipmentPartCodesReceived();
  void CreateCustomizeForms();
  void CreateElementsForm();
  FormRemoconElements* ElementsPad() const;
  bool ElementsIsHome() const;
  // An item's state changed: the elements pad and the stage page's buttons follow.
  void RefreshOtherPads(int code);
  void RefreshElementsPanels(uint64_t usageMask);
  void EnterCustomizeForm(QWidget* form, int fromId);
  void SaveCustomSet(QWidget* form, QList<PadLayout>& sets, int editIndex, int formId, const QString& name,
                     bool save);
  void CreatePositionDialogs();
  void CreateSettingsForm();
  bool OpenSettingsPassword(FormRemoconBase* page);
  void SettingsSwitched(QWidget* incoming, QWidget* outgoing);
  void SettingsRefreshIfShown();
  void SettingsDedicatedReceived(const QmcDedicated& change);
  // While the connection's records are taken over: what is handed on is no answer.
  bool takingConnection_ = false;
  void SettingsMetaDataReceived(const QmcMetaData& change);
  // Branch units, LED illuminator, epi LED, fibre light (MainWindowUnitPopups.cpp).
  void CreateUnitPopups();
  bool OpenUnitPopup(DialogBase* popup, int code, FormRemoconBase* page);
  bool RefreshUnitPopup(DialogBase* popup);
  // The end of the link's queue for the unit popups: the epi LED's re-read
  // (or the body free for it at last), and a refusal of what a turret popup
  // asked, told to the user.
  void UnitPopupsCommandCompleted(bool isAck);
  // The epi LED popup, open and still to read its channels, reads them: at
  // once when the body is free, else once it is (nothing is queued behind
  // its work, and nothing goes once the popup has closed).
  void ReadEpiLedChannelsForPopup();
  bool epiLedReadWaits_ = false;
  // Mode, position, display, objective and program-function lists (MainWindowLists.cpp).
  void CreateListPopups();
  void ResetListPopup(DialogBase* popup, int code);
  void HideListPopups();
  // The guide screens (MainWindowGuide.cpp): their scenario set and forms,
  // entered, refreshed while shown, laid out again and their popups closed.
  void CreateGuideForms();
  FormAssistGuide* GuideForm() const;
  void ActivateGuideForm();
  void RefreshGuideForm();
  void RelayoutGuideForms();
  void CloseGuidePopups();
  void StartGuideWizard();
  std::unique_ptr<ScenarioSet> scenarioSet_;
  // The guide wizard (MainWindowWizard.cpp): made with the guide forms,
  // entered, told of finished commands, of the body's changes and of a new
  // size, and its popups closed with the others.
  void CreateWizardForm();
  FormAssistWizard* WizardForm() const;
  void EnterGuideWizard(int fromId);
  void WizardCommandCompleted();
  void WizardSendLost();
  void WizardDataChanged();
  std::unique_ptr<WizardHost> wizardHost_;
  void HideDevicePopups();
  // Another host's lock came or went: every dialog shown that sends at once
  // is held with the note "Locked" while it lasts, and given back after.
  void FollowLockInOpenPopups();
  static QString LockedNote();
  QHash<int, DialogBase*> devicePopups_;
  // The page that opened the epi LED's popup last: its Cancel copy follows the popup's reading.
  QPointer<FormRemoconBase> epiLedOpener_;
  QSet<int> popupTitleErrors_;
  void ConnectToEntry(const NetworkDeviceInfo& entry);
  void ConnectLinkSignals(WidgetMicroscopeBase* link);
  DialogSplash* Splash() const;
  DialogMsgBox* MsgBox() const;
  static void ForgetPassword(DialogEdit* dialog);
  QWidget* Cover() const;
  void EmitProgress(const QString& text, int hideMs = 0) { emit updateConnectProcess(text, hideMs); }
  // The splash went down for a message box; it comes back after the box
  // while the connection or the search still runs.
  void ShowSplashAfterBox();
  bool splashHiddenForBox_ = false;
  // Counts the boxes shown: an answer's handler may show the next box (a
  // failed connect's notice, then the offer again) with a handler of its own,
  // which outlives the answer; the handlers connected for the box answered
  // (boxHandlers_) do not.
  quint64 boxesShown_ = 0;
  QList<QMetaObject::Connection> boxHandlers_;

  Ui_MainWindow* ui = nullptr;
  QSize m_lastSize;
  bool m_resizeLogged = false;
  int iCurrentFormId = -1;
  int iPreviousFormId = -1;
  QWidget* m_incoming = nullptr;
  QWidget* m_outgoing = nullptr;
  JobARP jobArp;
  int iJobArpMode = 0;
  QList<NetworkDeviceInfo> MicList;
  QString strLastMicAddress;
  QString strLastMicMacAddress;
  QString strCameraAddress;
  bool bFirstBoot = true;
  double dSearchProgress = 0.0;
  bool bModeNoticePending = false;
  QTimer m_msgBoxHideTimer;
  QList<int> m_refreshedCodes;
  bool toldLayoutsNotKept_ = false;
};
