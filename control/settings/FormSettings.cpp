// The frame of the settings form: title bar, tab column, tab areas, Send and
// Configuration, the cover, the refresh from live data, the layout for the
// window size, the button dispatcher, the maintenance unlock and touch
// scrolling.
#include "FormSettings.h"

#include <QEvent>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTapAndHoldGesture>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEditIni.h"
#include "DialogFileTransfer.h"
#include "DialogImportSettings.h"
#include "DialogMosaInit.h"
#include "DialogPasswordRegistration.h"
#include "InertiaScroll.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "RecordMerge.h"
#include "RecordSettings.h"
#include "RecordValueLists.h"
#include "DataFolders.h"
#include "Settings.h"
#include "SettingsFileDialogs.h"
#include "SettingsHost.h"
#include "MaskBit.h"
#include "FormScale.h"
#include "SettingsParts.h"

using namespace settings;

namespace {

// Title and area metrics by screen type (0 / 1 / 2).
struct FrameMetrics {
  // Six lengths for one screen type. They are stored raw, and LayoutTitleBar() and Relayout() pass
  // each of them through S() before using it, so a new field must go through S() too.
  int titleHeight, titleMargin, menuMargin, iconGap, areaMarginX, areaMarginY;
};
// Screen types 1 and 2 have values of their own; any other number takes the same values as type 0,
// so the result is defined for an unknown screen type as well.
FrameMetrics Metrics() {
  switch (g_iScreenType) {
    case 1: return {36, 24, 24, 16, 16, 9};
    case 2: return {32, 12, 8, 12, 11, 11};
    default: return {48, 24, 24, 16, 16, 9};
  }
}
// Serves as the pixel size of the title texts and as the unit of the title widths:
// LayoutTitleBar() makes a button S(7) or S(6) times this wide. Changing it therefore moves every
// title button along with the text.
constexpr int kTitleFont = 20;
// The hold on the menu button that shows the password row counts when the
// previous tap on the form was this recent (the hold itself included).
constexpr qint64 kPasswordEditorWindowMs = 2000;
constexpr int kIconSize = 32;

using ka7::Bit;

}  // namespace

// The text is looked up at the time of the call. A caption that was stored in a widget keeps the
// language of that moment until somebody sets it again.
QString SettingsText(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

FormSettings::FormSettings(QWidget* parent) : QWidget(parent) {
  // 1. Members.
  ClearModeEntryMasks(editMode);
  // TapNow() reads this timer's elapsed time when no tapClock_ is set, so it has to run before the
  // first tap is timed.
  tapTimer_.start();
  // 2. The widget itself.
  grabGesture(Qt::TapAndHoldGesture);
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FormSettings"));
  resize(800, 800);
  QFont f = font();
  f.setPointSize(32);
  setFont(f);
  setAutoFillBackground(true);
  setStyleSheet(QString());
  setWindowTitle(tr("Settings"));
  // 3-6. Title bar, column, tabs, Send, Configuration, cover.
  BuildTitleBar();
  BuildFrame();
  // 7. The form's own dialogs.
  BuildOwnDialogs();
  // 8. Queued sub-dialog requests and the fling.
  connect(this, &FormSettings::doShowSubDialog, this, &FormSettings::showSubDialog, Qt::QueuedConnection);
  // DragPress(), DragMove() and DragRelease() use inertia_ without testing it, so it must exist
  // before the form receives its first press.
  inertia_ = new InertiaScroll(this);
  inertia_->SetScale(Scale());
  // The frame number is used as a distance: scrollInertia() adds it to the scroll position that
  // DragRelease() left in scrollAtPress_.
  connect(inertia_->timeLine(), &QTimeLine::frameChanged, this, &FormSettings::scrollInertia);
  // 9. The dialog on/off test of the maintenance functions.
  if (g_appConfig.testDialogOnOffInterval >= 1) {
    // The timer is only prepared here. It starts once the settings-file editor is unlocked, in
    // UnlockMaintenance() or in a later RefreshAllTabs().
    testTimer_.setSingleShot(false);
    connect(&testTimer_, &QTimer::timeout, this, &FormSettings::testDialogOnOff);
  }
}

FormSettings::~FormSettings() {
  if (testTimer_.isActive()) testTimer_.stop();
  if (inertia_) inertia_->Stop();
}

// ExecType decides which buttons exist at all: the default mode has Connect and the menu button,
// the others have Home, XYZ and Assist Guide, and kExecQm88 has Exit in addition. A missing button
// is normal, so code that looks one up by name has to expect null.
void FormSettings::BuildTitleBar() {
  auto make = [this](const char* name, DesignCode code) {
    return manage_.Create(this, code, QString::fromLatin1(name), nullptr);
  };
  auto titled = [](DesignBase* w, const QString& text) {
    if (!w) return;
    w->setText(text);
    w->fontPixelSize = kTitleFont;
    w->textColor = Qt::white;
  };
  make("TitleBar1", 0x1000000200000010);
  // One row of the table below. With `shown` false no widget is created, which is different from a
  // hidden one: a later look-up by name finds nothing.
  struct TitleButton {
    const char* name;
    const char* text;
    int code;
    bool shown;
  };
  const TitleButton buttons[] = {
      {"HomeButton", "Home", kCodeHome, ExecType != kExecDefault},
      {"XYZButton", "XYZ", kCodeXyz, ExecType != kExecDefault},
      {"AssistGuideButton", "Assist Guide", kCodeAssistGuide, ExecType != kExecDefault},
      {"ZevoCameraButton", "Exit", kCodeExit, ExecType == kExecQm88},
      {"ConnectButton", "Connect", kCodeConnect, ExecType == kExecDefault},
  };
  for (const TitleButton& b : buttons) {
    if (!b.shown) continue;
    auto* w = qobject_cast<DesignButton*>(make(b.name, 0x2010008000010001));
    titled(w, QString::fromLatin1(b.text));
    // The code is copied into the lambda. `b` refers to a local array that is gone when this
    // method returns, so capturing the reference would leave the click with a dangling one.
    if (w) connect(w, &DesignButton::clicked, this, [this, code = b.code] { buttonClicked(code); });
  }
  if (ExecType == kExecDefault)
    if (DesignBase* menu = make("MenuButton", 0x2010008000020001)) {
      menu->SetImage(QStringLiteral("And_settings.png"));
      // No click is connected to this button. It serves as a target area: event() compares the
      // place of a finished hold with its geometry, and mouseDoubleClickEvent() does the same for
      // a right double click.
      menu->setEnabled(false);
    }
  if (DesignBase* locked = make("LockedLabel", 0x1000000000000001)) {
    locked->setText(QStringLiteral("Locked"));
    locked->fontPixelSize = kTitleFont;
    locked->textColor = QColor(219, 68, 55);
    // Hidden until RefreshFromMicroscope() finds that another host holds the lock.
    locked->hide();
  }
  auto icon = [&](const char* name, const char* image, int code) {
    auto* w = qobject_cast<DesignButton*>(make(name, 0x2010008000020001));
    if (!w) return;
    w->SetImage(QString::fromLatin1(image));
    connect(w, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  };
  if (g_appConfig.langReloadButton) icon("LangReloadButton", "lang_reload.png", kCodeLangReload);
  if (g_appConfig.langChangeButton) icon("LangChangeButton", "lang_change.png", kCodeLangChange);
}

// Builds the widgets without placing them; positions and sizes come from Relayout(). The object
// names matter, because TabScrollArea(), TabArea() and Skin() find the widgets again by prefix and
// number.
void FormSettings::BuildFrame() {
  auto* column = new QScrollArea(this);
  column->setObjectName(Name("scrollArea", kTabColumn));
  column->setFrameShape(QFrame::NoFrame);
  column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The thin bar of every scrolled area tells that more tabs lie below.
  column->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The size of the content is set in Relayout(). If the scroll area were resizable it would fit
  // the content to its view itself, and the calculated width and height would be lost.
  column->setWidgetResizable(false);
  DesignBase* columnGround = manage_.Create(column, 0x1000000000000001, QStringLiteral("TabBackGround"), nullptr);
  columnGround->backColor = QColor(55, 55, 55);
  column->setWidget(columnGround);
  if (DesignBase* sep = manage_.Create(this, 0x1000000000000001, QStringLiteral("BackGroundSep"), nullptr))
    sep->backColor = Qt::black;
  if (DesignBase* ground = manage_.Create(this, 0x1000000000000001, QStringLiteral("MenuBackGround"), nullptr)) {
    ground->backColor = QColor(48, 48, 48);
    // Puts the ground behind its siblings, so that it shows in the margins around the tab area and
    // does not cover the area itself.
    ground->lower();
  }

  for (int tab = kTabFirst; tab <= kTabLast; ++tab) {
    // The cast to DesignCode comes before the shift: a shift by 52 does not fit a 32-bit int.
    const DesignCode tabCode = 0x4000000000000000ULL | (DesignCode(design::kClickLatch) << 52);
    auto* button = dynamic_cast<DesignCustom*>(manage_.Create(columnGround, tabCode, Name("TabButton", tab), column));
    if (button) {
      button->SetCustomKind(8);
      button->fontPixelSize = 14;
      button->textColor = Qt::white;
      button->textFlags = kTextCentred;
      // The tab number doubles as the button code. buttonClicked() recognises the range kTabFirst
      // to kTabLast and switches the tab, so no other item may use a number in that range.
      connect(button, &DesignButton::clicked, this, [this, tab] { buttonClicked(tab); });
    }
    if (auto* sep = dynamic_cast<DesignCustom*>(manage_.Create(columnGround, 0x4000000000000000ULL,
                                                               Name("TabSep", tab), column)))
      sep->SetCustomKind(9);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(Name("scrollArea", tab));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(false);
    DesignBase* area = manage_.Create(scroll, 0x1000000000000001, Name("TabArea", tab), nullptr);
    area->backColor = QColor(48, 48, 48);
    scroll->setWidget(area);
    // Every area starts hidden; ShowCurrentTab() later shows the one whose number is in
    // currentTab_.
    scroll->hide();
    switch (tab) {
      case kTabGeneral: BuildGeneralTab(area, scroll); break;
      case kTabSystem: BuildSystemTab(area, scroll); break;
      case kTabConnection: BuildConnectionTab(area, scroll); break;
      case kTabOptical: BuildOpticalTab(area, scroll); break;
      case kTabOptional: BuildOptionalTab(area, scroll); break;
      case kTabMovement: BuildMovementTabArea(area, scroll); break;
      case kTabLink: BuildLinkTabArea(area, scroll); break;
      case kTabController: BuildControllerTabArea(area, scroll); break;
      case kTabIndicator: BuildIndicatorTabArea(area, scroll); break;
      case kTabAssistCamera: BuildAssistCameraTabArea(area, scroll); break;
      case kTabIlluminator: BuildIlluminatorTabArea(area, scroll); break;
      case kTabFile: BuildImportExportTabArea(area, scroll); break;
      case kTabInfo: BuildInformationTabArea(area, scroll); break;
      default: break;
    }
  }

  if (DesignBase* ground = manage_.Create(this, 0x1000000000000001, QStringLiteral("SendBackGround"), nullptr))
    ground->backColor = QColor(55, 55, 55);
  if (auto* send = qobject_cast<DesignButton*>(
          manage_.Create(this, 0x2010004000010002, QStringLiteral("SendButton"), nullptr))) {
    send->fontPixelSize = Small() ? 13 : 14;
    send->textColor = Qt::white;
    connect(send, &DesignButton::clicked, this, [this] { buttonClicked(kCodeSend); });
  }
  if (DesignBase* ground = manage_.Create(this, 0x1000000000000001, QStringLiteral("ConfigurationGround"), nullptr))
    ground->backColor = QColor(48, 48, 48);
  // The button is a child of the form, not of the System tab's area, so it stays in place while
  // that tab scrolls. ShowCurrentTab() has to show and hide it separately for the same reason.
  if (auto* configuration = qobject_cast<DesignButton*>(
          manage_.Create(this, 0x2010004000010002, Name("subItem", kCodeConfiguration), nullptr))) {
    configuration->fontPixelSize = Small() ? 13 : 14;
    configuration->textColor = Qt::white;
    connect(configuration, &DesignButton::clicked, this, [this] { buttonClicked(kCodeConfiguration); });
  }
  // The cover is an invisible button that Relayout() stretches over the whole form. While it is
  // shown, a tap beside the open dialog lands on it and arrives in buttonClicked() as kCodeGhost,
  // which asks for the sub-dialog to be closed.
  if (auto* ghost = qobject_cast<DesignButton*>(
          manage_.Create(this, 0x2010000000000080, QStringLiteral("Ghost"), nullptr))) {
    ghost->firstHitOnly = true;
    ghost->hide();
    connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(kCodeGhost); });
  }
}

// The dialogs are made once and kept as direct children of the form. MosaInitDialog() and
// OwnDialog() search direct children by object name, so a changed name or another parent would
// make them return null.
void FormSettings::BuildOwnDialogs() {
  // The two branch initial-position dialogs.
  const QStringList cancelOk{SettingsText("SET_BTN_CANCEL"), SettingsText("SET_BTN_OK")};
  for (int branch : {1, 2}) {
    auto* dialog = new DialogMosaInit(this);
    dialog->setObjectName(QStringLiteral("dialogMosaInit%1").arg(branch));
    dialog->SetButtonTexts(cancelOk);
    dialog->SetTitleIcon(QStringLiteral("Mosa%1.png").arg(branch));
    dialog->SetTitleText(SettingsText(branch == 1 ? "SET_ITM_0185" : "SET_ITM_0186"));
    dialog->hide();
    connect(dialog, &DialogBase::PressedPopupButton, this,
            branch == 1 ? &FormSettings::mosaInit1DialogClicked : &FormSettings::mosaInit2DialogClicked);
    connect(dialog, &DialogMosaInit::subDialogOpened, this, &FormSettings::onSubDialogOpened);
  }
  // The access-password dialog and the settings-file dialogs of the
  // Import/Export tab (import, settings-file editor, file transfer): the
  // observation-mode library's, plugged in under their names.
  auto* password = new DialogPasswordRegistration(this);
  password->setObjectName(QLatin1String(filedialogs::kPassword));
  password->SetButtonTexts(cancelOk);
  password->resize(S(640), S(360));
  PlugFileDialog(password);
  auto* import = new DialogImportSettings(this);
  import->setObjectName(QLatin1String(filedialogs::kImport));
  import->SetButtonTexts(cancelOk);
  import->resize(S(640), S(520));
  PlugFileDialog(import);
  auto* editor = new DialogEditIni(this);
  editor->setObjectName(QLatin1String(filedialogs::kEditor));
  PlugFileDialog(editor);
  auto* transfer = new DialogFileTransfer(this);
  transfer->setObjectName(QLatin1String(filedialogs::kTransfer));
  // The height is S(456), from 48 + 336 + 72. The width is S(600) on screen types other than 0 and
  // S(640) on type 0.
  transfer->resize(g_iScreenType != 0 ? S(600) : S(640), S(48 + 7 * 48 + 72));
  PlugFileDialog(transfer);
}

DialogMosaInit* FormSettings::MosaInitDialog(int branch) const {
  return findChild<DialogMosaInit*>(QStringLiteral("dialogMosaInit%1").arg(branch), Qt::FindDirectChildrenOnly);
}

// The size the dialog had at the first call is kept in a property and every later call starts from
// it. A dialog of 640 x 520 becomes 600 x 500 in a form of that size and returns to 640 x 520 when
// the form grows to 800 x 800. Starting from the current size, it could only shrink.
void FormSettings::FitOwnDialog(DialogBase* dialog) {
  if (!dialog) return;
  static const char kBuiltSize[] = "ka7BuiltSize";
  if (!dialog->property(kBuiltSize).isValid()) dialog->setProperty(kBuiltSize, dialog->size());
  dialog->resize(dialog->property(kBuiltSize).toSize().boundedTo(size()));
}

DialogBase* FormSettings::OwnDialog(const QString& name) const {
  return findChild<DialogBase*>(name, Qt::FindDirectChildrenOnly);
}

// Gives null for a number without a scroll area. kTabColumn is a valid argument too and gives the
// column that holds the tab buttons.
QScrollArea* FormSettings::TabScrollArea(int tab) const {
  return findChild<QScrollArea*>(Name("scrollArea", tab), Qt::FindDirectChildrenOnly);
}

// Goes through manage_ because QScrollArea::setWidget() moves the area under the viewport; a
// search among the form's direct children, as TabScrollArea() does it, would miss it.
QWidget* FormSettings::TabArea(int tab) const { return manage_.find(Name("TabArea", tab)); }

// ---------------------------------------------------------------- the main window's calls

void FormSettings::RefreshFromMicroscope(bool keepPendingEdits) {
  accessories = ActiveAccessoryMask();
  // The three copies must be taken before the working records are overwritten below. Their masks
  // mark the groups the user has changed and not yet sent.
  const QmcMetaData pendingMeta = editMeta;
  const QmcDedicated pendingDedicated = editDedicated;
  const QmcModeData pendingModes = editMode;
  editMeta = g_sMetaData;
  // In the edit records a set bit means "to be sent". The bits that come along with the live
  // record mean nothing of the kind and are cleared, otherwise the next Send would take untouched
  // groups for edits.
  editMeta.uiMetaDataUsageMask = 0;
  editDedicated = g_sDedicated;
  editDedicated.uiDedicatedUsageMask = 0;
  editDedicated.uiDedicatedUsageMask2 = 0;
  editDedicated.sBodyInfo.uiInfoMask = 0;
  editMode = g_sMode;
  ClearModeEntryMasks(editMode);
  // A Send under way or lost keeps what it holds to be sent.
  if (keepPendingEdits || unsentEdits_ || reportingDuringSend_) {
    KeepPendingEdits(pendingMeta, g_sMetaData);
    KeepPendingEdits(pendingDedicated, g_sDedicated);
    KeepPendingEdits(pendingModes, g_sMode);
  }
  // Must follow KeepPendingEdits(), which compares the new records with these. Assigned earlier,
  // the two would be equal, no group would count as changed by the body, and each pending edit
  // would survive even over a newer value from the body.
  knownMeta_ = g_sMetaData;
  knownDedicated_ = g_sDedicated;
  knownModes_ = g_sMode;
  if (auto* xyz = qobject_cast<DesignButton*>(manage_.find(QStringLiteral("XYZButton")))) {
    SettingsHost* host = GetSettingsHost();
    xyz->setEnabled((g_iBodyModel == 0 || g_iBodyModel == 1) && ExecType != kExecAssistGuide &&
                    (!host || host->HasForm(kCodeXyz)));
    xyz->setText((accessories & (ACC_ZSTAGE | ACC_XYSTAGE)) ? QStringLiteral("XYZ") : QStringLiteral("Live"));
    xyz->update();
  }
  const bool unlocked = !LockedByAnotherHost();
  SettingsHost* host = GetSettingsHost();
  // Without a host every form counts as present, so the buttons are not disabled for lack of one.
  auto hasForm = [host](int formId) { return !host || host->HasForm(formId); };
  if (DesignBase* send = manage_.find(QStringLiteral("SendButton"))) send->setEnabled(unlocked);
  if (DesignBase* configuration = Skin("subItem", kCodeConfiguration))
    configuration->setEnabled(unlocked && hasForm(5000));
  if (DesignBase* guide = manage_.find(QStringLiteral("AssistGuideButton"))) guide->setEnabled(hasForm(kCodeAssistGuide));
  if (DesignBase* home = manage_.find(QStringLiteral("HomeButton"))) home->setEnabled(hasForm(kCodeHome));
  if (DesignBase* locked = manage_.find(QStringLiteral("LockedLabel"))) locked->setVisible(!unlocked);
  Retranslate();
  for (int tab = kTabFirst; tab <= kTabLast; ++tab)
    SetTabEnabled(tab, TabEnabled(tab, g_iBodyModel, ExecType, accessories) && TabPageBuilt(tab));
  // Called directly and not through RefreshUnlessASendWaits(), so a full refresh is drawn even
  // while a Send waits for its answers.
  RefreshAllTabs();
}

void FormSettings::OnMetaDataChanged(const QmcMetaData& received) {
  // A received value replaces a pending edit of its field only when the body
  // changed it; a re-read of what it held leaves the edit to be sent.
  if (reportingDuringSend_) reportedMeta_ |= received.uiMetaDataUsageMask;
  // Three states take part: the user's edits (`pending`), what the body held before (knownMeta_)
  // and what it holds now. If the body held 525, the user typed 561 and a read brings 525 again,
  // the 561 stays to be sent; if it brings 488, the edit is dropped and 488 is shown.
  const QmcMetaData pending = editMeta;
  MergeQmcMetaData(editMeta, received);
  // Clears the bits of all received groups first; KeepPendingEdits() sets those again whose edit
  // survives.
  editMeta.uiMetaDataUsageMask &= ~received.uiMetaDataUsageMask;
  // `now` is the last known record with the received groups laid over it. It is complete, so
  // groups that were not received compare equal to knownMeta_ and their edits are kept.
  QmcMetaData now = knownMeta_;
  MergeQmcMetaData(now, received);
  KeepPendingEdits(pending, now);
  knownMeta_ = now;
  RefreshUnlessASendWaits();
  update();
}

// The same three-way merge as OnMetaDataChanged(), for the record with two usage masks. It changes
// data only; the refresh is left to the caller.
void FormSettings::TakeReceivedDedicated(const QmcDedicated& received) {
  const QmcDedicated pending = editDedicated;
  MergeQmcDedicated(editDedicated, received);
  editDedicated.uiDedicatedUsageMask &= ~received.uiDedicatedUsageMask;
  editDedicated.uiDedicatedUsageMask2 &= ~received.uiDedicatedUsageMask2;
  QmcDedicated now = knownDedicated_;
  MergeQmcDedicated(now, received);
  KeepPendingEdits(pending, now);
  knownDedicated_ = now;
}

// Expects editMeta to hold the body's values already and puts the surviving edits on top. With
// groups 0110 asked for and 0010 changed by the body, 0100 is put back. It must run before
// knownMeta_ is replaced.
void FormSettings::KeepPendingEdits(const QmcMetaData& pending, const QmcMetaData& now) {
  const uint64_t asked = pending.uiMetaDataUsageMask;
  if (asked == 0) return;
  QmcMetaData edits = pending;
  edits.uiMetaDataUsageMask = asked & ~MetaDataGroupsDiffering(now, knownMeta_, asked);
  MergeQmcMetaData(editMeta, edits);
  editMeta.uiMetaDataUsageMask |= edits.uiMetaDataUsageMask;
}

void FormSettings::KeepPendingEdits(const QmcDedicated& pending, const QmcDedicated& now) {
  // This record has a third mask for the single items of the body information. The early return
  // needs all three to be zero, or edits of these items alone would be lost.
  const DedicatedBits asked{pending.uiDedicatedUsageMask, pending.uiDedicatedUsageMask2, pending.sBodyInfo.uiInfoMask};
  if (asked.mask == 0 && asked.mask2 == 0 && asked.infoItems == 0) return;
  // Starts with every asked group whose value differs. The unsignalled groups are then taken out
  // of the two masks, so an edit of such a group stays pending although the read brought another
  // value. The information items are not filtered: one that differs drops its edit.
  DedicatedBits changed = DedicatedGroupsDiffering(now, knownDedicated_, asked);
  // What the body does not signal comes only as a read the form asked for:
  // it tells the row, never undoes the user's pick.
  const DedicatedBits unsignalled = SettingsChangedUnsignalled();
  changed.mask &= ~unsignalled.mask;
  changed.mask2 &= ~unsignalled.mask2;
  QmcDedicated edits = pending;
  edits.uiDedicatedUsageMask = asked.mask & ~changed.mask;
  edits.uiDedicatedUsageMask2 = asked.mask2 & ~changed.mask2;
  edits.sBodyInfo.uiInfoMask = asked.infoItems & ~changed.infoItems;
  MergeQmcDedicated(editDedicated, edits);
  editDedicated.uiDedicatedUsageMask |= edits.uiDedicatedUsageMask;
  editDedicated.uiDedicatedUsageMask2 |= edits.uiDedicatedUsageMask2;
  editDedicated.sBodyInfo.uiInfoMask |= edits.sBodyInfo.uiInfoMask;
}

void FormSettings::KeepPendingEdits(const QmcModeData& pending, const QmcModeData& now) {
  // A mode entry is kept or dropped as a whole. Its written form is compared with the known one,
  // so one changed value in the body's entry drops all the edits of that entry, while the other
  // seven are judged on their own. Copying the entry brings its usage mask back too.
  for (int i = 0; i < 8; ++i) {
    const QmcModeEntry& entry = pending.sEntry[i];
    if (entry.uiDataUsageMask != 0 && WriteQmcModeEntry(now.sEntry[i]) == WriteQmcModeEntry(knownModes_.sEntry[i]))
      editMode.sEntry[i] = entry;
  }
}

void FormSettings::OnDedicatedDataChanged(const QmcDedicated& received, bool answered) {
  // Answers only: the connection taken over again brings the link's records,
  // which know nothing of a Send under way.
  if (answered && reportingDuringSend_) {
    reportedDedicated_.mask |= received.uiDedicatedUsageMask;
    reportedDedicated_.mask2 |= received.uiDedicatedUsageMask2;
  }
  // readBack_ gathers, over as many calls as the read takes, which groups have been answered. The
  // bits are added with |=, because one call may bring only part of them.
  if (answered && judging_ == Judging::kReadUnderWay) {
    readBack_.mask |= received.uiDedicatedUsageMask;
    readBack_.mask2 |= received.uiDedicatedUsageMask2;
  }
  TakeReceivedDedicated(received);
  RefreshUnlessASendWaits();
  FollowOpenList();
  update();
}

void FormSettings::RefreshUnlessASendWaits() {
  // A Send waiting for its answers shows the body once, at its end.
  if (reportingDuringSend_) {
    // Notes that a drawing is owed. The data is merged by then; only the display waits.
    refreshHeld_ = true;
    return;
  }
  refreshHeld_ = false;
  RefreshAllTabs();
}

void FormSettings::UpdateCorrections() {
  ShowParfocalCorrection();
  ShowParcentricityCorrection();
}

void FormSettings::CloseSubDialogs() {
  // Nested popups first, the sub-dialog last; bounded, whatever a dialog reports.
  for (int guard = 0; nestedPopup_ >= 0 && guard < 8; ++guard) ShowSubDialog(false, 4020);
  // Set by force in case eight rounds did not clear it, so that the last call starts with no
  // nested popup noted.
  nestedPopup_ = -1;
  ShowSubDialog(false, 4020);
}

void FormSettings::ShowFirstTab() {
  if (currentTab_ == kTabGeneral) return;
  currentTab_ = kTabGeneral;
  ShowCurrentTab();
}


// ---------------------------------------------------------------- tabs and refresh

void FormSettings::ShowCurrentTab() {
  TakeOptionalListsChanges();
  for (int tab = kTabFirst; tab <= kTabLast; ++tab) {
    const bool current = tab == currentTab_;
    if (auto* button = qobject_cast<DesignButton*>(manage_.find(Name("TabButton", tab)))) {
      // The press state is cleared and `checked` is set from currentTab_ for every button.
      // Whatever the tapped button latched by itself, exactly the current tab's one ends up
      // checked.
      button->pressed = false;
      button->down = false;
      button->checked = current;
      button->update();
    }
    if (QWidget* area = TabArea(tab)) area->setVisible(current);
    if (QScrollArea* scroll = TabScrollArea(tab)) scroll->setVisible(current);
  }
  const bool system = currentTab_ == kTabSystem;
  if (DesignBase* ground = manage_.find(QStringLiteral("ConfigurationGround"))) ground->setVisible(system);
  if (DesignBase* configuration = Skin("subItem", kCodeConfiguration)) configuration->setVisible(system);
}

// Brings all tabs up to date, not just the visible one, so that a tab switch needs no refresh.
// ShowCurrentTab() comes after the tabs' own routines and sets the visibility last.
void FormSettings::RefreshAllTabs() {
  RefreshGeneralTab();
  LayoutSystemTab();
  RefreshConnectionTab();
  RefreshOpticalTab();
  RefreshOptionalTab();
  RefreshMovementTabArea();
  RefreshLinkTabArea();
  LayoutLinkTabArea();
  RefreshControllerTabArea();
  RefreshIndicatorTabArea();
  RefreshAssistCameraTab();
  RefreshIlluminatorTabArea();
  RefreshImportExportTabArea();
  if (editorUnlocked) {
    RefreshLogFileList(QString());
    // Starting a running QTimer begins its interval anew, so each refresh puts the next test off
    // by a full interval.
    if (g_appConfig.testDialogOnOffInterval > 0) testTimer_.start(g_appConfig.testDialogOnOffInterval);
  }
  RefreshInformationTab();
  ShowCurrentTab();
  FollowLockInOpenDialogs();
}

// ---------------------------------------------------------------- layout

void FormSettings::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

void FormSettings::LayoutTitleBar() {
  const FrameMetrics m = Metrics();
  const int W = width();
  const int H = S(m.titleHeight);
  auto find = [this](const char* n) { return manage_.find(QString::fromLatin1(n)); };
  if (DesignBase* bar = find("TitleBar1")) bar->setGeometry(0, 0, W, H);
  // Width of a normal title button: the font size times S(7), or S(6) on small screens. With S(7)
  // = 7 that is 140.
  const int b = (Small() ? S(6) : S(7)) * kTitleFont;
  // Connect and Home take the same place. They never meet, because ExecType creates one or the
  // other.
  if (DesignBase* connect = find("ConnectButton")) connect->setGeometry(S(m.titleMargin), 0, b, H);
  int x = S(m.titleMargin);
  if (DesignBase* home = find("HomeButton")) {
    home->setGeometry(S(m.titleMargin), 0, b, H);
    // Left margin, button and one more margin: 24 + 140 + 24 puts the next button at 188.
    x = b + 2 * S(m.titleMargin);
  }
  if (DesignBase* xyz = find("XYZButton")) {
    xyz->setGeometry(x, 0, b, H);
    x += b + S(m.titleMargin);
  }
  const int wide = b + S(kTitleFont);
  if (DesignBase* guide = find("AssistGuideButton")) {
    guide->setGeometry(x, 0, wide, H);
    x += wide + S(m.titleMargin);
  }
  if (DesignBase* exitButton = find("ZevoCameraButton")) exitButton->setGeometry(x, 0, wide, H);
  // From here the icons are placed from the right edge inwards. At width 800 with margin 24 and
  // height 48 the first square starts at 728. It stays reserved for the menu button even where
  // that does not exist, since each language icon moves left before it is placed.
  int xr = W - S(m.menuMargin) - H;
  const int icon = S(kIconSize);
  auto square = [&](DesignBase* w) {
    w->setGeometry(xr, 0, H, H);
    // Centres the icon in its square: 48 and 32 leave 8 on each side.
    w->imageRect = QRect((H - icon) / 2, (H - icon) / 2, icon, icon);
  };
  if (DesignBase* menu = find("MenuButton")) square(menu);
  for (const char* name : {"LangReloadButton", "LangChangeButton"})
    if (DesignBase* w = find(name)) {
      xr -= S(m.iconGap) + H;
      square(w);
    }
  if (DesignBase* locked = find("LockedLabel")) {
    // Placed last, because it stands to the left of the icon that came furthest in; xr holds that
    // icon's left edge.
    const int lw = S(5) * kTitleFont;
    locked->setGeometry(xr - lw - S(m.iconGap), 0, lw, H);
  }
}

// The order counts: first the frame and the tab areas, then the row metrics taken from an area's
// final width, then the tabs' own layouts, which place their rows by those metrics, and the
// captions at the end.
void FormSettings::Relayout() {
  const FrameMetrics m = Metrics();
  const int W = width(), Hf = height();
  const int H = S(m.titleHeight);
  LayoutTitleBar();
  const int T = Small() ? S(152) : S(192);
  const int B = S(72);
  if (DesignBase* ground = manage_.find(QStringLiteral("SendBackGround"))) ground->setGeometry(0, Hf - B, T, B);
  QScrollArea* column = TabScrollArea(kTabColumn);
  if (column) column->setGeometry(0, H, T, Hf - H - B);
  if (DesignBase* sep = manage_.find(QStringLiteral("BackGroundSep"))) sep->setGeometry(T, H, S(1), Hf - H);
  if (DesignBase* ground = manage_.find(QStringLiteral("MenuBackGround")))
    ground->setGeometry(T + S(1), H, W - T - S(1), Hf - H);
  const int x0 = T + S(1) + S(m.areaMarginX);
  const int y0 = H + S(m.areaMarginY);
  // The width right of the column and its separator, less a margin on both sides. If S() left the
  // numbers unchanged, a form 800 wide with a column of 192 would give 800 - 193 - 32 = 575.
  const int Aw = (W - T - S(1)) - 2 * S(m.areaMarginX);
  const int Ah = (Hf - H) - 2 * S(m.areaMarginY);
  const int buttonHeight = Small() ? S(46) : S(50);
  // With more tabs than the column shows, its scroll bar takes its right edge.
  const int columnHeight = (kTabLast - kTabFirst + 1) * (buttonHeight + S(2));
  // Relies on the column having received its new height above. The bar's width comes from its size
  // hint, which is known even before the bar has been shown. Without the subtraction the bar would
  // lie over the right edge of the tab buttons.
  const int Tw = column && columnHeight > column->height()
                     ? T - column->verticalScrollBar()->sizeHint().width() - S(2)
                     : T;
  int y = 0;
  for (int tab = kTabFirst; tab <= kTabLast; ++tab) {
    if (DesignBase* button = manage_.find(Name("TabButton", tab))) {
      button->setGeometry(0, y, Tw, buttonHeight);
      button->textRect = QRect(0, 0, Tw, buttonHeight);
    }
    if (DesignBase* sep = manage_.find(Name("TabSep", tab))) sep->setGeometry(0, y + buttonHeight, Tw, S(2));
    y += buttonHeight + S(2);
    if (QWidget* area = TabArea(tab)) {
      // A page fills at least its view. One that is taller keeps its height here, and S(6) of the
      // width is left free at the right for the scroll bar.
      area->setMinimumHeight(Ah);
      area->resize(Aw - S(6), std::max(Ah, area->height()));
    }
    if (QScrollArea* scroll = TabScrollArea(tab)) scroll->setGeometry(x0, y0, Aw, Ah);
  }
  // At least as tall as the column, so that no strip without background shows below the last
  // button when the tabs take less room.
  if (DesignBase* ground = manage_.find(QStringLiteral("TabBackGround")))
    ground->setGeometry(0, 0, Tw, std::max(y, column ? column->height() : 0));
  if (DesignBase* send = manage_.find(QStringLiteral("SendButton"))) {
    const int sw = Small() ? S(128) : S(136);
    // Centres the button in the column: (152 - 128) / 2 = 12 on small screens, otherwise (192 -
    // 136) / 2 = 28.
    const int sx = Small() ? S(152 - 128) / 2 : S(192 - 136) / 2;
    send->setGeometry(sx, (Hf - 1) - S(12) - S(48), sw, S(48));
  }
  if (DesignBase* ground = manage_.find(QStringLiteral("ConfigurationGround")))
    ground->setGeometry(x0, Hf - S(72), Aw, S(72));
  // Comes after the loop, which gave this tab the full height like the others. It gives up S(60)
  // at the bottom for the Configuration button, and the minimum height of its page is lowered to
  // match, or the page would scroll without need.
  if (QScrollArea* system = TabScrollArea(kTabSystem)) {
    system->resize(Aw, Ah - S(60));
    if (QWidget* area = TabArea(kTabSystem)) area->setMinimumHeight(system->height());
  }
  if (DesignBase* configuration = Skin("subItem", kCodeConfiguration))
    configuration->setGeometry((Aw - S(250)) / 2 + x0, (Hf - 1) - S(12) - S(48), S(250), S(48));
  if (DesignBase* ghost = manage_.find(QStringLiteral("Ghost"))) {
    ghost->setGeometry(0, 0, W, Hf);
    ghost->raise();
  }
  const QWidget* general = TabArea(kTabGeneral);
  // The General tab stands for all: the loop above gave every area the same width. This must come
  // before the layouts below, which would otherwise use the metrics of the previous size.
  rows = ComputeRowMetrics(general ? general->width() : 0, Scale(), g_iScreenType);
  LayoutGeneralTab();
  LayoutSystemTab();
  LayoutConnectionTab();
  LayoutOpticalTab();
  LayoutOptionalTab();
  LayoutMovementTabArea();
  LayoutLinkTabArea();
  LayoutControllerTabArea();
  LayoutIndicatorTabArea();
  LayoutAssistCameraTabArea();
  LayoutIlluminatorTabArea();
  LayoutImportExportTabArea();
  LayoutInformationTabArea();
  FitRowCaptions();
}

// ---------------------------------------------------------------- dispatcher

void FormSettings::buttonClicked(int code) {
  // A tap at the end of a drag that scrolled is no tap.
  if (dragArea_ != 0) {
    // The drag is closed before anything is decided, so the early return below does not leave it
    // open. Pressed at scroll position 100 and now at 120, the tap is dropped when S(16) is 16; at
    // 110 it still counts.
    const int area = dragArea_;
    dragArea_ = 0;
    if (QScrollArea* scroll = TabScrollArea(area))
      if (std::abs(scroll->verticalScrollBar()->value() - scrollAtPress_) >= S(16)) return;
  }
  MainWindowServices* w = Window();
  SettingsHost* host = GetSettingsHost();
  // What needs the body at once cannot be done while it is not connected:
  // the user is told so, and nothing is done or logged as done.
  if (NeedsTheBodyAtOnce(code) && BodyOutOfReach()) {
    if (w) w->ShowMessage(SettingsText("SET_MSG_0113"), kMsgOk);
    return;
  }
  switch (code) {
    case kCodeHome:
    case kCodeXyz:
    case kCodeAssistGuide:
      // PostProcess(0) can refuse: when it returns false, the form stays where it is. The
      // transition also needs a main window, which may be null.
      if (PostProcess(0) && w) w->Transition(code, 4000);
      return;
    case kCodeMenu:
      return;
    case kCodeGhost:
      ShowSubDialog(false, 4020);
      return;
    case kCodeConnect: {
      if (host && host->UsbLinkInUse() && g_appConfig.port == kUsbPort) return;
      if (!PostProcess(0) || !host) return;
      // With a connection in place the user is asked first, and any answer but Yes leaves it
      // untouched. After Yes the old connection is closed before MicBoot() starts the next one.
      if (host->LinkState() == kLinkConnected) {
        if (!w || w->ShowMessage(SettingsText("SET_MSG_0004"), kMsgYes | kMsgCancel) != kMsgYes) return;
        host->MicDisconnect();
      }
      host->MicBoot();
      if (g_bOffline) RefreshFromMicroscope();
      return;
    }
    case kCodeSend:
      PostProcess(1);
      return;
    case kCodeConfiguration:
      if (PostProcess(2) && w) w->Transition(5000, 4000);
      return;
    case kCodeInitialize:
      InitializeMicroscope(code);
      return;
    case kCodeLangReload:
    case kCodeLangChange:
      if (code == kCodeLangReload) LanguageTable::instance().ReloadCaptions();
      else LanguageTable::instance().ToggleKeyDisplay();
      Retranslate();
      RefreshInformationTab();
      RefreshAllTabs();
      update();
      return;
    case kCodeExit:
      if (host) host->ReturnToCameraUnit();
      return;
    case 4026:
      // With fewer than two choices there is nothing to pick, so the tap does nothing.
      if (auto* item = Item<CustomPushButton>("subItem", 4026); item && item->itemTexts.size() >= 2)
        ShowSubDialog(true, code);
      return;
    case 4029:  // "Set": the access-password dialog
      if (OwnDialog(QStringLiteral("dialogPasswordRegistration"))) ShowSubDialog(true, code);
      return;
    case 4031:
    case 4034:
    case 4035:
    case 4036:
      ApplyGeneralTabArea(code);
      return;
    case 4041:
      // The same button has two uses: while a search runs, a tap passes 0 to RequestJobARP() and
      // opens nothing; otherwise it opens the sub-dialog.
      if (host && host->SearchRunning()) host->RequestJobARP(0);
      else ShowSubDialog(true, code);
      return;
    case 4098:
      RefreshLedWavelength();
      return;
    case kCodeTirfModule:
      if (DesignBase* ghost = manage_.find(QStringLiteral("Ghost"))) {
        ghost->show();
        ghost->raise();
      }
      // This item does not go through ShowSubDialog(), so the cover and the current sub-dialog are
      // set by hand. The number also keeps DragPress() from starting a drag on the tab behind.
      currentSubDialog_ = code;
      OpenTirfModule();
      return;
    case 4226: ShowOptionalObjective(); return;
    case 4247: ShowOptionalCondenser(); return;
    case 4250: ShowOptionalFilter(); return;
    case 4256: ShowOptionalBarrier(); return;
    case 4259:
    case 4260:
    case 4261:
      ApplyMovementTabArea(code);
      return;
    case 4270:
      ShowZEscapeOfSelectedPosition();
      return;
    case 4262:
    case 4264:
    case 4265:
    case 4267:
      ShowSubDialog(true, code);
      return;
    default:
      break;
  }
  if (code >= kTabFirst && code <= kTabLast) {
    currentTab_ = code;
    ShowCurrentTab();
    return;
  }
  // The Clear buttons of the Optical Device tab.
  if (code >= 4105 && code <= 4125 && (code - 4105) % 4 == 0) {
    // The buttons lie four codes apart and each clears the item just before it: 4105 gives n = 1,
    // 4113 gives n = 3 and clears 4112, 4125 gives n = 6. The prism choices of n are filled after
    // the zero has been applied.
    const int n = (code - 4105) / 4 + 1;
    SetItemValue(code - 1, 0, 0);
    ApplyOpticalTabArea(code - 1);
    FillPrismChoices(n);
    SelectPrismName(n);
    return;
  }
  // Clear buttons without a dependent list. The step tests pick them out of ranges that also hold
  // other items: 4130 clears 4129, while 4131 fails the tests and goes on to open its sub-dialog.
  if ((code >= 4107 && code <= 4127 && (code - 4107) % 4 == 0) || (code >= 4130 && code <= 4142 && code % 2 == 0) ||
      (code >= 4183 && code <= 4195 && code % 2 == 1) || (code >= 4198 && code <= 4210 && code % 2 == 0) ||
      code == 4215 || code == 4217 || code == 4219) {
    SetItemValue(code - 1, 0, 0);
    ApplyOpticalTabArea(code - 1);
    return;
  }
  if (code >= 4145 && code <= 4160 && (code - 4145) % 3 == 0) {
    // Three codes apart, six positions: 4151 clears 4150 and refreshes the names of position 3.
    // The next block does the same for the second turret, where 4170 is position 3.
    SetItemValue(code - 1, 0, 0);
    ApplyOpticalTabArea(code - 1);
    RefreshTurret1Names((code - 4145) / 3 + 1);
    return;
  }
  if (code >= 4164 && code <= 4179 && (code - 4164) % 3 == 0) {
    SetItemValue(code - 1, 0, 0);
    ApplyOpticalTabArea(code - 1);
    RefreshTurret2Names((code - 4164) / 3 + 1);
    return;
  }
  if (code >= 4293) {
    // The tabs of their own source files take their taps first.
    if (OtherTabTapped(code)) return;
  }
  // Every other item with a popup, a text or a list opens its sub-dialog.
  if (findChild<CustomPushButton*>(Name("subItem", code)) || findChild<CustomEditButton*>(Name("subItem", code)))
    ShowSubDialog(true, code);
}

// Lists the codes that buttonClicked() stops with a message while the body is out of reach. Other
// codes pass, so an item that talks to the body at the moment of the tap has to be added here.
bool FormSettings::NeedsTheBodyAtOnce(int code) {
  switch (code) {
    case 4028:  // the assist camera, whose address the body keeps
    case 4029:  // Password "Set"
    case 4031:  // Register the connected microscope
    case 4034:  // the in-line editor's Register and Clear
    case 4036:
    case kCodeInitialize:
    case 4308:  // the lamp intensity the body has now ("Current")
    case 4313:  // the corrections' Set and Reset
    case 4314:
    case 4319:
    case 4320:
      return true;
    default:
      return false;
  }
}

// Any value but 0 counts as locked. RefreshFromMicroscope() then disables Send and Configuration
// and shows the Locked label.
bool FormSettings::LockedByAnotherHost() { return g_sDedicated.iSet0224 != 0; }

bool FormSettings::BodyOutOfReach() const {
  // A body simulated in the program, or none at all (offline), takes the
  // changes itself; a real body must be connected.
  SettingsHost* host = GetSettingsHost();
  // Without a host the body counts as within reach, so the message is not shown.
  if (!host || g_bOffline) return false;
  // Every other state counts as out of reach, including one in which a connection is still being
  // made.
  const int state = host->LinkState();
  return state != kLinkConnected && state != kLinkSimulated;
}

// ---------------------------------------------------------------- maintenance unlock

qint64 FormSettings::TapNow() const { return tapClock_ ? tapClock_() : tapTimer_.elapsed(); }

// Counts taps on the button of a tab whose maintenance part is still locked. The point is in form
// coordinates. Both tabs share taps_, and the tab of the tap that fills the counter is the one the
// password is asked for.
void FormSettings::MaintenanceTapCheck(const QPoint& point) {
  if (ExecType == kExecAssistGuide) return;
  for (int tab : {kTabSystem, kTabFile}) {
    const bool locked = tab == kTabSystem ? !initializeUnlocked : !editorUnlocked;
    if (!locked) continue;
    DesignBase* button = manage_.find(Name("TabButton", tab));
    if (!button || !button->HitTest(point)) continue;
    const int count = taps_.Tap(TapNow());
    Log(QStringLiteral("### FormSettings: maintenance tap %1").arg(count));
    if (count >= TapCounter::kTapsNeeded) {
      // Reset before the password is asked, so that a cancelled question needs the full number of
      // taps again.
      taps_.Reset();
      AskMaintenancePassword(tab);
    }
    return;
  }
}

void FormSettings::AskMaintenancePassword(int tab) {
  // The maintenance functions open for the settings password only, never for
  // the taps alone; without a password there is nothing to prove.
  if (g_sDedicated.sPassword.isEmpty()) {
    if (MainWindowServices* w = Window()) w->ShowMessage(SettingsText("SET_MSG_0101"), kMsgOk);
    return;
  }
  maintenanceAsk_ = tab;
  OpenEditDialog(tab, true);
}

// Does nothing for a tab that is already unlocked. The items are made visible before the tab is
// laid out, so that the layout can give them their place.
void FormSettings::UnlockMaintenance(int tab) {
  if (tab == kTabSystem && !initializeUnlocked) {
    initializeUnlocked = true;
    Log(QStringLiteral("### FormSettings: Initialize Microscope unlocked"));
    SetItemVisible(kCodeInitialize, true);
    LayoutSystemTab();
  } else if (tab == kTabFile && !editorUnlocked) {
    editorUnlocked = true;
    Log(QStringLiteral("### FormSettings: settings-file editor unlocked"));
    RefreshLogFileList(QString());
    if (g_appConfig.testDialogOnOffInterval > 0) testTimer_.start(g_appConfig.testDialogOnOffInterval);
    for (int code : {4409, 4410, 4411, 4412}) SetItemVisible(code, true);
    SetGroupVisible(4408, true);
    LayoutImportExportTabArea();
  }
}

// ---------------------------------------------------------------- touch

bool FormSettings::ScrollAreaHitTest(int code, const QPoint& globalPoint, int& value) const {
  QScrollArea* scroll = TabScrollArea(code);
  if (!scroll || !scroll->isVisible()) return false;
  QScrollBar* bar = scroll->verticalScrollBar();
  // An area whose content fits has nothing to scroll, so a press there starts no drag. `value` is
  // written only when the result is true.
  if (bar->minimum() == bar->maximum()) return false;
  if (!scroll->geometry().contains(mapFromGlobal(globalPoint))) return false;
  value = bar->value();
  return true;
}

// Starts a drag on the tab column or the current tab, unless a sub-dialog is open. dragArea_ = 0
// stands for no drag, so no tab may have the number 0. The callers set pressPoint_ first, as the
// later moves are measured from it.
void FormSettings::DragPress(const QPoint& globalPoint) {
  if (currentSubDialog_ < 1) {
    int value = 0;
    if (ScrollAreaHitTest(kTabColumn, globalPoint, value)) {
      dragArea_ = kTabColumn;
      scrollAtPress_ = value;
    } else if (ScrollAreaHitTest(currentTab_, globalPoint, value)) {
      dragArea_ = currentTab_;
      scrollAtPress_ = value;
    }
  }
  inertiaArea_ = 0;
  // A press stops a running fling. The sample added next, marked as the first, begins a new series
  // for the speed of this drag.
  inertia_->Stop();
  inertia_->AddSample(mapFromGlobal(globalPoint).y(), true);
}

// The content follows the finger: pressed at scroll position 100 and moved up by 30, the bar goes
// to 130. QScrollBar keeps the value within its range, so dragging past an end needs no test.
void FormSettings::DragMove(const QPoint& point) {
  if (dragArea_ == 0) return;
  if (QScrollArea* scroll = TabScrollArea(dragArea_))
    scroll->verticalScrollBar()->setValue(scrollAtPress_ + pressPoint_.y() - point.y());
  inertia_->AddSample(point.y(), false);
}

// Returns whether the bar really moved by more than S(4) since the press. Dragging against an end
// of the area therefore does not count as moved, and the tap stays a tap.
bool FormSettings::DragRelease(const QPoint& point) {
  if (dragArea_ == 0) return false;
  QScrollArea* scroll = TabScrollArea(dragArea_);
  bool moved = false;
  if (scroll) {
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(scrollAtPress_ + pressPoint_.y() - point.y());
    moved = std::abs(bar->value() - scrollAtPress_) > S(4);
    inertia_->AddSample(point.y(), false);
    // The position at release becomes the base to which scrollInertia() adds its distances.
    scrollAtPress_ = bar->value();
  }
  // The area is handed over to the fling before dragArea_ is cleared; it is the one thing that
  // tells scrollInertia() what to move.
  if (inertia_->StartInertiaScroll(false)) inertiaArea_ = dragArea_;
  dragArea_ = 0;
  return moved;
}

void FormSettings::scrollInertia(int frame) {
  if (inertiaArea_ == 0) return;
  QScrollArea* scroll = TabScrollArea(inertiaArea_);
  if (!scroll) return;
  QScrollBar* bar = scroll->verticalScrollBar();
  bar->setValue(scrollAtPress_ + frame);
  // At either end the fling is over. Clearing inertiaArea_ makes a late frame harmless, as the
  // first test of this method then returns.
  if (bar->value() <= bar->minimum() || bar->value() >= bar->maximum()) {
    inertiaArea_ = 0;
    inertia_->Stop();
  }
}

void FormSettings::mousePressEvent(QMouseEvent* e) {
  // Tells where the press came in: false for the form itself, true when eventFilter() saw it on a
  // child.
  viaChild_ = false;
  lastButton_ = int(e->button());
  if (e->button() == Qt::LeftButton) {
    pressPoint_ = e->position().toPoint();
    DragPress(e->globalPosition().toPoint());
    manage_.MousePress(pressPoint_);
  }
  QWidget::mousePressEvent(e);
}

void FormSettings::mouseMoveEvent(QMouseEvent* e) {
  // A drag that began on a child is moved by eventFilter(), so the form leaves it alone here.
  if (!viaChild_) DragMove(e->position().toPoint());
  manage_.MouseMove(e->position().toPoint());
  QWidget::mouseMoveEvent(e);
}

void FormSettings::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const QPoint at = e->position().toPoint();
    // Each left release on the form sets the time against which event() measures a hold on the
    // menu button.
    lastTapAt_ = TapNow();
    MaintenanceTapCheck(at);
    DragRelease(at);
    manage_.MouseRelease(at);
  }
  QWidget::mouseReleaseEvent(e);
}

void FormSettings::mouseDoubleClickEvent(QMouseEvent* e) {
  // In the default mode a right double click on the menu button counts as a recent tap too, and a
  // hold that finishes within kPasswordEditorWindowMs after it shows the password row.
  if (ExecType == kExecDefault && e->button() == Qt::RightButton)
    if (DesignBase* menu = manage_.find(QStringLiteral("MenuButton")); menu && menu->geometry().contains(e->position().toPoint()))
      lastTapAt_ = TapNow();
  QWidget::mouseDoubleClickEvent(e);
}

// Lets a drag begin on a child widget such as a button. The position is mapped from global to form
// coordinates, so DragMove() and DragRelease() calculate alike for both ways in. A press is passed
// on, since it is not yet known whether it will be a tap.
bool FormSettings::eventFilter(QObject* watched, QEvent* e) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return QWidget::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      viaChild_ = true;
      pressPoint_ = mapFromGlobal(m->globalPosition().toPoint());
      DragPress(m->globalPosition().toPoint());
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      // When the area has scrolled, the release is swallowed: the child does not see it and so
      // sends no click. A button would then stay drawn as pressed, which is why it is set up
      // again.
      if (DragRelease(mapFromGlobal(m->globalPosition().toPoint()))) {
        // The press look goes, and no click follows.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setDown(false);
        return true;
      }
      break;
    }
    case QEvent::MouseMove:
      if (viaChild_) DragMove(mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()));
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

bool FormSettings::event(QEvent* e) {
  // Holds count only when the last press the form itself received was made with the left button;
  // lastButton_ is not set by presses on children.
  if (e->type() == QEvent::Gesture && lastButton_ == int(Qt::LeftButton)) {
    auto* g = static_cast<QGestureEvent*>(e);
    if (QGesture* hold = g->gesture(Qt::TapAndHoldGesture)) {
      if (hold->state() == Qt::GestureFinished) {
        const QPoint at = mapFromGlobal(static_cast<QTapAndHoldGesture*>(hold)->position().toPoint());
        DesignBase* menu = manage_.find(QStringLiteral("MenuButton"));
        // Three conditions: the button exists, the hold lies on it, and the last noted tap is at
        // most 2000 ms old. As the hold itself takes part of that time, a tap has to come shortly
        // before it.
        if (menu && menu->geometry().contains(at) && TapNow() - lastTapAt_ <= kPasswordEditorWindowMs)
          ShowPasswordEditor();
      }
    }
    e->accept();
    return true;
  }
  // Left, the form is told of no completion any more: what a Send kept is
  // no longer judged here. (A minimised window leaves nothing.)
  if (e->type() == QEvent::Hide && !e->spontaneous()) {
    judging_ = Judging::kNone;
    notKept_.clear();
  }
  return QWidget::event(e);
}
