#pragma once
#include <QHash>
#include <QPointer>
// The settings form (form 4000): a title bar, a scrollable column of thirteen
// tab buttons with Send under it, one scrollable area per tab, the
// Configuration bar of the System tab and a dimming cover under an open
// sub-dialog. The tabs edit the form's own copies of the body's metadata,
// dedicated data and modes; nothing reaches the body before PostProcess.
//
// Every row is made of numbered setting items: widgets named by a prefix and
// the item code ("subItem4027"), created by the factory below, found again by
// name by the accessors, placed by the row operations. Each tab has a build,
// layout, refresh and apply step, in a source file of its own.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "DesignWidgets.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "RecordMerge.h"
#include "RecordSettings.h"
#include "SettingsRules.h"

class CustomEditButton;
class CustomPushButton;
class DesignCustom;
class DialogBase;
class DialogEdit;
class DialogList;
class DialogMosaInit;
class InertiaScroll;
class QGestureEvent;
class QPixmap;
class QRegularExpressionValidator;
class QValidator;
class QScrollArea;

// Row geometry of the tabs, from the General tab's area width.
struct RowMetrics {
  int areaWidth = 0;
  int rowStep = 0;
  int itemWidth = 0;
  int rowHeight = 0;
  int rowOffset = 0;
  int captionWidth = 0;
  int itemX = 0;
};
RowMetrics ComputeRowMetrics(int areaWidth, float scale, int screenType);

namespace settings {
// Codes of the form's own popups, and the code that closes its sub-dialogs.
inline constexpr int kCropPopup = 106;
inline constexpr int kPrgFuncListPopup = 113;
inline constexpr int kCloseCode = 4020;
}  // namespace settings

class FormSettings : public QWidget {
  Q_OBJECT

 public:
  explicit FormSettings(QWidget* parent = nullptr);
  ~FormSettings() override;

  // ---- called by the main window ----
  // With `keepPendingEdits` (a reload while the form shows), what the user
  // edited and has not sent stays, unless the body changed those fields.
  void RefreshFromMicroscope(bool keepPendingEdits = false);
  void OnMetaDataChanged(const QmcMetaData& received);
  // `answered`: the body answered it; false for the records the connection
  // took over, which tell nothing of what the body kept of a Send.
  void OnDedicatedDataChanged(const QmcDedicated& received, bool answered = true);
  // The body's answer taken into the edit copy while the form is not shown
  // (the equipment editor starts from it); the widgets follow at the next refresh.
  void TakeReceivedDedicated(const QmcDedicated& received);
  void UpdateCorrections();
  void CloseSubDialogs();
  void Relayout();
  void ShowFirstTab();
  void ChangeLanguage(const QString& language, const QString& assistLanguage);
  // A camera frame while the crop dialog shows.
  void ForwardCameraImage(const QPixmap& picture);
  void RefreshCropDialog();

  // ---- the frame ----
  void ShowCurrentTab();
  void RefreshAllTabs();
  void Retranslate();
  void FillSearchList();
  // mode 0 leaving the form, 1 Send, 2 Configuration; false: the caller stays.
  bool PostProcess(int mode);
  // The body answered the last queue the main window sent: a settings send
  // the body refused is read back from it.
  void OnCommandCompleted(bool isAck);
  void ShowSubDialog(bool show, int code);
  int CurrentTab() const { return currentTab_; }
  int CurrentSubDialog() const { return currentSubDialog_; }
  int NestedPopup() const { return nestedPopup_; }
  DesignManage& Design() { return manage_; }
  QScrollArea* TabScrollArea(int tab) const;
  QWidget* TabArea(int tab) const;

  // ---- the edit copies and flags ----
  QmcMetaData editMeta;
  QmcDedicated editDedicated;
  QmcModeData editMode;
  uint64_t accessories = 0;
  bool reconnectFlag = false;
  bool settingsChangedFlag = false;
  bool buttonsChangedFlag = false;
  bool cameraFolderChangedFlag = false;
  bool optionalListsChangedFlag = false;
  bool searchRowsFilled = false;
  bool initializeUnlocked = false;
  bool editorUnlocked = false;
  bool passwordEditorShown = false;
  QString selectedExportName;
  QStringList exportNamesToSend;
  RowMetrics rows;

  // ---- setting items (factory, accessors, row placement) ----
  DesignBase* AddPlainLabel(const QString& name, const QString& text, int pixelSize, int flags, QWidget* area,
                            QScrollArea* clip);
  DesignBase* AddGroupIcon(int code, const QString& image, const QString& text, QWidget* area, QScrollArea* clip);
  DesignBase* AddGroupLabel(int code, const QString& text, QWidget* area, QScrollArea* clip);
  DesignBase* AddGroupSeparator(int code, QWidget* area, QScrollArea* clip);
  DesignBase* AddRowLabel(int code, const QString& text, QWidget* area, QScrollArea* clip);
  DesignBase* AddAddressLabel(int code, const QString& text, QWidget* area, QScrollArea* clip);
  DesignBase* AddRowSeparator(int code, QWidget* area, QScrollArea* clip);
  DesignBase* AddLabelItem(int code, const QString& text, QWidget* area, QScrollArea* clip);
  DesignButton* AddButtonItem(int code, const QString& text, int alignment, QWidget* area, QScrollArea* clip);
  DesignButton* AddToggleItem(int code, const QString& text, QWidget* area, QScrollArea* clip);
  CustomEditButton* AddEditItem(int code, const QString& text, QWidget* area, const QString& pattern = QString(),
                                int maxLength = 0);
  CustomPushButton* AddPopupItem(int code, QWidget* area);
  DesignCustom* AddCustomItem(int code, QWidget* area, QScrollArea* clip);
  // A popup filled from a list of choices.
  CustomPushButton* AddChoiceItem(int code, const QList<settings::Choice>& choices, QWidget* area);

  QString GetItemText(int code) const;
  int GetItemValue(int code) const;
  QVariant GetItemVariant(int code) const;
  QString GetItemCurrentText(int code) const;
  int GetCustomItemValue(int code) const;
  QString GetLabelItemText(int code) const;
  void SetItemText(int code, const QString& text);
  void SetItemValue(int code, int value, int fallback);
  void SetItemValueFloat(int code, float value, int fallback);
  void SetItemValueBool(int code, bool value, int fallback);
  void SetItemValueText(int code, const QString& text);
  void SelectItemByText(int code, const QString& text, int fallback, Qt::CaseSensitivity cs);
  void SetCustomItemValue(int code, int value);
  void SetItemChecked(int code, bool checked);
  void SetItemLabel(int code, const QString& text);
  void SetGroupIconText(int code, const QString& text);
  void SetGroupLabelText(int code, const QString& text);
  void SetItemCaption(int code, const QString& text);
  void SetRowLabelText(int code, const QString& text, bool redraw);
  void SetEditItemDimmed(int code, bool dimmed);
  void SetEditItemEnabledLook(int code, bool enabled);
  void SetGroupEnabledLook(int code, bool enabled);
  void SetItemEnabled(int code, bool enabled, bool redraw = true);
  void SetSegmentUnselectable(int code, int n);
  void SetTabEnabled(int code, bool enabled);
  static bool TabPageBuilt(int tab);
  void SetGroupVisible(int code, bool visible);
  void SetItemVisible(int code, bool visible);
  // Refills a popup's entries, keeping no current entry.
  void SetChoices(int code, const QList<settings::Choice>& choices);

  void PlaceGroupHeader(int code, int& y, int flags = 0, int iconWidth = 0);
  void PlaceGroupHeaderIfVisible(int code, bool visible, int& y, int flags = 0, int iconWidth = 0);
  void PlaceGroupSeparator(int code, int& y);
  void PlaceAddressRow(int code, int& y);
  void PlaceAddressRows(int first, int last, int& y);
  void PlaceListRow(int code, int& y);
  void PlaceIconButtonRow(int code, int& y, int extra);
  void PlaceAddressRowWithButtons(int code, int buttonCode, int& y, int n);
  // The tab area takes the larger of its minimum height and the content.
  void FinishTabLayout(int tab, int y);
  // Row captions wider than their column are drawn smaller, not cut.
  void FitRowCaptions();

  int FindCatalogueIndex(const QString& name, int list) const;

  // Widgets by prefix and code (null when missing).
  template <typename T>
  T* Item(const char* prefix, int code) const {
    const QString name = QString::fromLatin1(prefix) + QString::number(code);
    if (T* known = dynamic_cast<T*>(Child(name))) return known;
    return findChild<T*>(name);
  }
  DesignBase* Skin(const char* prefix, int code) const;
  // A widget of the form by name. A refresh of the tabs looks up hundreds of
  // rows by name each time: each is searched for once and kept while it
  // lives under that name.
  QWidget* Child(const QString& name) const;
  mutable QHash<QString, QPointer<QWidget>> children_;
  // The skin widgets likewise; one not there is searched for again once the
  // form has made more of them.
  struct KnownSkin {
    QPointer<DesignBase> widget;
    qsizetype missingAmong = -1;
  };
  mutable QHash<QString, KnownSkin> skins_;
  // The widgets of a row (its labels, item and separator) by code, found
  // once: a refresh shows and hides many rows each time.
  QHash<int, QList<QPointer<QWidget>>> rowWidgets_;

  // ---- General and System tabs ----
  void BuildGeneralTab(QWidget* area, QScrollArea* clip);
  void BuildSystemTab(QWidget* area, QScrollArea* clip);
  void ApplyGeneralTabArea(int code);
  void RefreshGeneralTab();
  void LayoutGeneralTab();
  void LayoutSystemTab();
  void InitializeMicroscope(int code);
  void RefreshRegistrationList();
  void RefreshAssistCameraList();
  void ShowPasswordEditor();
  bool NetworkSearchPossible() const { return searchPossible_; }

  // ---- Connection tab ----
  void BuildConnectionTab(QWidget* area, QScrollArea* clip);
  void ApplyConnectionTabArea(int code);
  void RefreshConnectionTab();
  void LayoutConnectionTab();
  void RefreshLedWavelength();
  void RefreshTurretSides();
  void RefreshMainBranchSides();
  void RefreshTirfModule();
  void OpenTirfModule();

  // ---- Optical Device tab ----
  void BuildOpticalTab(QWidget* area, QScrollArea* clip);
  void ApplyOpticalTabArea(int code);
  void RefreshOpticalTab();
  void LayoutOpticalTab();
  void FillObjectiveChoices();
  void FillOpticsChoices();
  // Every choice list of the tab rebuilt and each row showing again what the
  // edit copy holds (a rebuilt list ticks nothing).
  void RefreshOpticalChoices();
  // The user's own parts were edited (OPT tab): the choice lists follow and
  // the metadata is kept in the settings file.
  void TakeOptionalListsChanges();
  void SelectObjectives(int position);
  void SelectCondenserNames(int position);
  void SelectBarrier1Names(int position);
  void SelectBarrier2Names(int position);
  void SelectTubeBaseNames(int position);
  // Selects the entry named `name`; a name the list lacks is added first.
  void SelectHeldName(int code, const QString& name);
  // The value of an entry that shows a name the catalogue does not list.
  static constexpr int kHeldNameChoice = 30000;
  void FillPrismChoices(int position);
  void SelectPrismName(int position);
  void RefreshTurret1Names(int position);
  void RefreshTurret2Names(int position);
  bool IsCollarCase() const;

  // ---- OPT Optical Device tab ----
  void BuildOptionalTab(QWidget* area, QScrollArea* clip);
  void ApplyOptionalTabArea(int code);
  void RefreshOptionalTab();
  void LayoutOptionalTab();
  void ShowOptionalObjective();
  void ShowOptionalCondenser();
  void ShowOptionalFilter();
  void ShowOptionalBarrier();

  // ---- Movement tab ----
  void BuildMovementTabArea(QWidget* area, QScrollArea* clip);
  void ApplyMovementTabArea(int code);
  void RefreshMovementTabArea();
  void LayoutMovementTabArea();
  // A body setting of this tab by its set command: the row's name and the
  // text of `value` as the row offers it; false for a command of no row here.
  bool DescribeMovementSetting(int command, int32_t value, QString* name, QString* valueText) const;
  // The bits of the record's marks that rows of this tab name.
  static DedicatedBits MovementSettingBits(const QmcDedicated& record);
  // The rows `sent` marks whose value the body, `answered` for them, holds
  // otherwise (in `held`): one line each.
  QStringList MovementSettingsNotKept(const QmcDedicated& sent, const QmcDedicated& held,
                                      const DedicatedBits& answered) const;
  // The settings whose change by another host the body does not signal.
  static DedicatedBits SettingsChangedUnsignalled();
  // Reads such a setting of the item from the body again (its list opens).
  void ReadUnsignalledSettingOf(int code);
  void ShowZEscapeOfSelectedPosition();

  // ---- the other tabs (built in their own source files) ----
  void BuildLinkTabArea(QWidget* area, QScrollArea* clip);
  void ApplyLinkTabArea(int code);
  void RefreshLinkTabArea();
  void LayoutLinkTabArea();
  void ShowParfocalCorrection();
  void ShowParcentricityCorrection();
  void ShowAutorunEntry();
  void ShowDiaIntensityOfSelectedPosition();
  // "Current": the lamp's present level into the intensity of the chosen position.
  void CopyCurrentDiaIntensity();
  // The nosepiece is motorized and a Z stage is there: the corrections apply.
  bool ZReady() const;
  void SendCorrectionRequest(bool parfocal, bool set);
  void BuildControllerTabArea(QWidget* area, QScrollArea* clip);
  void ApplyControllerTabArea(int code);
  void RefreshControllerTabArea();
  void LayoutControllerTabArea();
  void FillFunctionButtonLists();
  void FillShuttleSwitchLists();
  void FillXySpeedList();
  void ShowCustomFunctionPage();
  bool OpenProgramFunctionList(int code);
  void BuildIndicatorTabArea(QWidget* area, QScrollArea* clip);
  void ApplyIndicatorTabArea(int code);
  void RefreshIndicatorTabArea();
  void LayoutIndicatorTabArea();
  void FillBuzzerList();
  void FillStatusOutputLists();
  void FillLcdLineLists();
  void ShowLcdPage();
  void BuildAssistCameraTabArea(QWidget* area, QScrollArea* clip);
  void ApplyAssistCameraTabArea(int code);
  void RefreshAssistCameraTab();
  void LayoutAssistCameraTabArea();
  void OpenCropDialog();
  void BuildIlluminatorTabArea(QWidget* area, QScrollArea* clip);
  void ApplyIlluminatorTabArea(int code);
  void RefreshIlluminatorTabArea();
  void LayoutIlluminatorTabArea();
  void BuildImportExportTabArea(QWidget* area, QScrollArea* clip);
  // The action of an OK of this tab's sub-dialogs; true lets it close.
  bool ApplyImportExportTabArea(int code);
  void RefreshImportExportTabArea();
  void LayoutImportExportTabArea();
  void RefreshLogFileList(const QString& name);
  // Takes one of the import, editor, transfer or password dialogs
  // (SettingsFileDialogs.h) as the form's own: reparented, hidden and
  // connected to the form's result slots by its object name.
  void PlugFileDialog(DialogBase* dialog);
  // Stores files another installation sent, under the export folder or the
  // log folder, each by its name when that is a plain name of the right kind.
  void StoreReceivedFiles(const QStringList& names, const QStringList& paths, bool logs);
  void BuildInformationTabArea(QWidget* area, QScrollArea* clip);
  void RefreshInformationTab();
  void LayoutInformationTabArea();
  void RetranslateInformationTab();
  // A sub-dialog of those tabs: opened (true) or not handled (false).
  bool OpenOtherTabSubDialog(int code);
  // A tap on an item of those tabs that acts at once or opens its dialog:
  // handled (true) or left to the common popups (false).
  bool OtherTabTapped(int code);
  void RetranslateOtherTabs();

  // ---- the form's own dialogs ----
  DialogMosaInit* MosaInitDialog(int branch) const;
  // The dialogs of the import, settings-file and transfer functions and the
  // access-password dialog are the observation-mode library's: plugged in
  // here by object name ("dialogPasswordRegistration", "dialogEditIni",
  // "dialogImportSettings", "dialogFileTransfer") when they exist.
  DialogBase* OwnDialog(const QString& name) const;
  // Sizes one of its own dialogs to its built size, no larger than the form.
  void FitOwnDialog(DialogBase* dialog);

  // ---- touch scrolling ----
  void DragPress(const QPoint& globalPoint);
  void DragMove(const QPoint& point);
  bool DragRelease(const QPoint& point);
  bool ScrollAreaHitTest(int code, const QPoint& globalPoint, int& value) const;
  int DragArea() const { return dragArea_; }

  // Replaces the tap timer's clock (ms); tests.
  void SetTapClock(std::function<qint64()> clock) { tapClock_ = std::move(clock); }

 signals:
  void doShowSubDialog(int code);

 public slots:
  void buttonClicked(int code);
  void listDialogClicked(int index);
  void objectiveListDialogClicked(int index);
  void objectiveDialogSelectChanged(int index);
  void prgfuncListDialogClicked(int index);
  void prgfuncDialogSelectChanged(int index);
  void editDialogClicked(int index);
  void passwordDialogClicked(int index);
  void cropDialogClicked(int index);
  void importDialogClicked(int index);
  void importDialogSelectChanged(int index);
  void transferDialogClicked(int index);
  void transferCompleted(int code);
  void mosaInit1DialogClicked(int index);
  void mosaInit2DialogClicked(int index);
  void onSubDialogOpened(bool bOpened, int code);
  void showSubDialog(int code);
  void testDialogOnOff();
  void scrollInertia(int frame);
  void findAddress(QString strAddress, QString strMacAddress, double dProgress);
  void jobArpStarted(int iCode);
  void jobArpCompleted(int iCode, double dProgress);
  void jobArpProcessing(int iComplete, int iTotal);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Edits of `pending` (the edit copy before it was replaced or merged) go
  // back into the edit copy unless the body's fields they hold differ between
  // what the form knew of the body and `now`.
  // Edits equal to what the body holds lose their usage bits: taken back, they send nothing.
  void DropEditsTheBodyHolds();
  void KeepPendingEdits(const QmcMetaData& pending, const QmcMetaData& now);
  void KeepPendingEdits(const QmcDedicated& pending, const QmcDedicated& now);
  void KeepPendingEdits(const QmcModeData& pending, const QmcModeData& now);
  // The link type and address the running link was started with, taken
  // before the first change of either; the reconnect flag holds while either
  // differs from them.
  void RememberLinkSettings();
  void UpdateReconnectFlag();
  // Items whose tap needs the connected body at once (not through Send).
  static bool NeedsTheBodyAtOnce(int code);
  // A real body is in use and its link is not connected.
  bool BodyOutOfReach() const;
  // Another host locks the body: nothing the form sends goes out.
  static bool LockedByAnotherHost();
  void BuildTitleBar();
  void BuildFrame();
  void BuildOwnDialogs();
  void LayoutTitleBar();
  void MaintenanceTapCheck(const QPoint& point);
  void AskMaintenancePassword(int tab);
  void UnlockMaintenance(int tab);
  void OpenListDialog(int code);
  void OpenEditDialog(int code, bool password);
  void OpenObjectiveList(int code);
  void OpenMosaInit(int code);
  void HideOwnDialogs();
  // An open dialog whose row goes to the body at once waits, greyed, while
  // another host locks the body; any other is given back.
  void FollowLockInOpenDialogs();
  bool ListResult(QVariant& value) const;
  QValidator* MakeValidator(const QString& pattern);
  void ApplyByCode(int code);
  void PasswordEditorAction(int code);
  bool CurrentPasswordAccepted(const QString& entered) const;
  // The new password to the body, followed to its end; true when the body
  // took it (what it did not take is said).
  bool SendNewPassword(const QString& text);
  // The assist camera's address to the body; the camera follows once the
  // body holds it (`connect`: the chosen camera is opened).
  void ChangeAssistCamera(const QString& mac, bool connect);
  void ConnectSearchJob();
  bool OpenImportExportSubDialog(int code);
  void OpenExportList(int code, const QString& title, const QString& action, bool several);
  void OpenExportNameEntry(int code);
  void OpenEditor(int code);
  void OpenTransfer(int code);
  bool ExportUnderName(const QString& name);
  // Reads the parts of an export into the edit copies and the settings and
  // sends what changed; every part the file offers when asked.
  bool ImportExport(const QString& name, ImportParts parts, bool everyPartOffered);
  // The settings-file editor's and log viewer's buttons; false when neither is open.
  bool EditorResult(int index);
  qint64 TapNow() const;

  DesignManage manage_;
  QPoint pressPoint_;
  int currentTab_ = settings::kTabGeneral;
  int lastButton_ = 0;
  int nestedPopup_ = -1;
  QTimer testTimer_;
  bool testToggle_ = false;
  int dragArea_ = 0;
  int inertiaArea_ = 0;
  int scrollAtPress_ = 0;
  int currentSubDialog_ = 0;
  QElapsedTimer tapTimer_;
  std::function<qint64()> tapClock_;
  settings::TapCounter taps_;
  qint64 lastTapAt_ = -100000;
  // What the body kept of a Send is judged once every frame of it is
  // answered: the rows sent are read from the body once more, and when that
  // read is answered too, each is compared with what the body holds.
  enum class Judging { kNone, kSendUnderWay, kReadUnderWay };
  Judging judging_ = Judging::kNone;
  // What the last Send asked of the body; the rows of it the body answered
  // in the read after it.
  QmcDedicated sentDedicated_;
  DedicatedBits readBack_;
  // What the body did not keep, said in a box of its own; held while the
  // Send's own pause and boxes run.
  QStringList notKept_;
  bool notesHeld_ = false;
  // What the body reported while a Send waited for its answers: what it holds
  // of those fields, which what was sent does not replace.
  bool reportingDuringSend_ = false;
  // What the body reported meanwhile is shown once the Send has ended.
  bool refreshHeld_ = false;
  void RefreshUnlessASendWaits();
  uint64_t reportedMeta_ = 0;
  DedicatedBits reportedDedicated_;
  // A Send lost with the body: the edits it held stay to be sent, also when
  // the form takes the body's records again (after connecting again).
  bool unsentEdits_ = false;
  // A Send the body answered: what was sent, less what the body reported
  // meanwhile, becomes the program's and the link's record of the body.
  void TakeWhatWasSent(const QmcMetaData& sentMeta, const QmcDedicated& sentDedicated, const QmcModeData& sentModes,
                       const QmcModeData& modesBefore, bool connected);
  void JudgeWhatTheBodyKept();
  // A Send the body refused: the refusal named, the body read again.
  void TellRefusedAndReadAgain();
  void SayWhatWasNotKept();
  // The open list of a popup item, untouched by the user, ticks the value
  // the row shows now.
  void FollowOpenList();
  bool listTouched_ = false;
  // The body's records as the form last took them, to tell a re-read of
  // unchanged values from a change.
  QmcMetaData knownMeta_;
  QmcDedicated knownDedicated_;
  QmcModeData knownModes_;
  InertiaScroll* inertia_ = nullptr;
  bool viaChild_ = false;
  bool searchPossible_ = false;
  // The maintenance function the password question is for (4006, 4016).
  int maintenanceAsk_ = 0;
  // The barrier wheels whose type the clash rule cleared, not the user: taken
  // back, the choice that cleared one gives it back what the body holds.
  bool barrierClearedByClash_[2] = {false, false};
  int linkPort_ = 0;
  QString linkAddress_;
  // The in-line password entry's text; the row shows only dots.
  QString pendingPassword_;
  // The in-line editor's action waiting for the current password (4034, 4036).
  int passwordAction_ = 0;
  QList<QValidator*> validators_;
  QValidator* exportNameValidator_ = nullptr;
};

// The form's texts by key; the key itself when the language table lacks it.
QString SettingsText(const char* key);
