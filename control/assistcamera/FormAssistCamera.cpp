/*
 * Runs the assist camera's window: it builds the skin widgets and two popups, turns taps into
 * camera requests and distributes the frames it is given. Tools report their number to
 * buttonClicked, which asks the camera services, captures, or opens a popup through showPopup.
 * Frames enter at setLiveImage and go to a waiting capture, the crop dialog or the live view,
 * depending on cropShown and captureTimer. updateCameraButton derives tool states and the notice
 * from the services, so it has to follow a change of the camera's state. Services are fetched at
 * each use and may be null.
 */
#include "FormAssistCamera.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QTimerEvent>

#include "AppConfig.h"
#include "CameraFormRules.h"
#include "CameraServices.h"
#include "CameraTexts.h"
#include "DataFolders.h"
#include "DialogCrop.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "Settings.h"
#include "DesignCode.h"
#include "MsgBoxRules.h"
#include "SettingsNotWritten.h"

namespace {

constexpr DesignCode kToolButton = 0x2010008000020001ULL;
constexpr DesignCode kBackGround = 0x1000000100000008ULL;
constexpr DesignCode kListRow = 0x2020500000000100ULL;
// How long a saved picture covers the view. While captureTimer runs, setLiveImage still remembers
// new frames but does not draw them.
constexpr int kCaptureViewMs = 2000;
// Captures tapped ahead of the frames they take: more are not kept.
constexpr int kMaxCapturesWaiting = 8;

// Adding 0.5 before the cast rounds sizes to the nearest pixel instead of cutting them: 51 at a
// scale of 1.5 is 76.5 and becomes 77.
int Scaled(int value) { return static_cast<int>(value * DialogScale() + 0.5); }

// Tool() finds a button by this same name, so creation and lookup both have to go through here.
QString ToolName(int code) { return QStringLiteral("CameraButton%1").arg(code); }

QString DefaultChooser(QWidget* parent, const QString& current) {
  return QFileDialog::getExistingDirectory(parent, QString(), current,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

// One chooser shared by all forms, built on first use and so independent of the start order of
// globals.
FormAssistCamera::FolderChooser& Chooser() {
  static FormAssistCamera::FolderChooser chooser = DefaultChooser;
  return chooser;
}

}  // namespace

void FormAssistCamera::SetFolderChooser(FolderChooser chooser) {
  // An empty function puts the normal dialog back. ChooseFolder calls the chooser without testing
  // it, and calling an empty std::function would throw.
  Chooser() = chooser ? std::move(chooser) : FolderChooser(DefaultChooser);
}

FormAssistCamera::FormAssistCamera(QWidget* parent) : QWidget(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FormAssistCamera"));
  setAttribute(Qt::WA_AcceptTouchEvents, true);
  resize(800, 800);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QFont f = font();
  f.setPointSize(32);
  setFont(f);
  setAutoFillBackground(true);
  setWindowTitle(QStringLiteral("Settings"));

  design.Create(this, kTitleBar, QStringLiteral("TitleBar1"), nullptr);
  for (int code = camforms::kFirstTool; code <= camforms::kLastTool; ++code) {
    // Create hands back the base type; a widget of another kind casts to null and is left without
    // picture or click.
    auto* tool = qobject_cast<DesignButton*>(design.Create(this, kToolButton, ToolName(code), nullptr));
    if (!tool) continue;
    tool->SetImage(camforms::ToolPicture(code));
    // The code is captured by value, because the loop variable is gone by the time the button is
    // tapped.
    connect(tool, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  }
  if (DesignBase* back = design.Create(this, kBackGround, QStringLiteral("BackGround"), nullptr))
    back->backColor = QColor(8, 8, 8);
  if (DesignBase* live = design.Create(this, kPlainLabel, QStringLiteral("LiveImage"), nullptr)) {
    live->passive = true;
    live->backColor = Qt::black;
  }
  if (DesignBase* captured = design.Create(this, kPlainLabel, QStringLiteral("CaptureLabel"), nullptr)) {
    captured->passive = true;
    captured->hide();
  }
  // Without a camera the view says why, instead of a black area.
  if (DesignBase* notice = design.Create(this, kPlainLabel, QStringLiteral("CameraNotice"), nullptr)) {
    notice->passive = true;
    notice->backColor = QColor(0, 0, 0, 190);
    notice->textColor = Qt::white;
    notice->textFlags = kTextCentred;
    notice->hide();
  }
  if (auto* ghost = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr))) {
    ghost->hide();
    // The cover lies over the form while a popup is open, so a tap beside the popup arrives as
    // 6005 and closes it.
    connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(6005); });
  }

  auto* list = new DialogList(this);
  list->setObjectName(QStringLiteral("dialogList"));
  list->rowDesignCode = kListRow;
  list->SetButtonTexts({camforms::Tr("SET_BTN_CANCEL", "Cancel"), camforms::Tr("SET_BTN_OK", "OK")});
  list->hide();
  connect(list, &DialogBase::PressedPopupButton, this, &FormAssistCamera::listDialogClicked);

  auto* crop = new DialogCrop(this);
  crop->setObjectName(QStringLiteral("dialogCrop"));
  crop->SetButtonTexts({camforms::Tr("SET_BTN_CANCEL", "Cancel"), camforms::Tr("SET_BTN_OK", "OK")});
  // Its OK goes to the body at once.
  crop->holdWhileLocked = true;
  crop->hide();
  connect(crop, &DialogBase::PressedPopupButton, this, &FormAssistCamera::cropDialogClicked);

  // Queued, so requestStartCamera returns at once and the camera is started later from the event
  // loop, not inside the caller's own work.
  connect(this, &FormAssistCamera::doStartCamera, this, &FormAssistCamera::startCamera, Qt::QueuedConnection);
  // Qt holds back the resize event of a widget that is not shown yet, so the first layout is asked
  // for here.
  layoutWidgets();
}

FormAssistCamera::~FormAssistCamera() = default;

// Both popups are found by the object names given in the constructor; changing a name in one place
// only makes the lookup return null.
DialogList* FormAssistCamera::ListPopup() const { return findChild<DialogList*>(QStringLiteral("dialogList")); }
DialogCrop* FormAssistCamera::CropDialog() const { return findChild<DialogCrop*>(QStringLiteral("dialogCrop")); }
DesignButton* FormAssistCamera::Tool(int code) const { return FindDesign<DesignButton>(design, ToolName(code)); }

QPixmap FormAssistCamera::LivePicture() const {
  DesignBase* live = design.find(QStringLiteral("LiveImage"));
  return live && live->usePixmap ? live->pixmap : QPixmap();
}

void FormAssistCamera::requestStartCamera() { emit doStartCamera(); }

void FormAssistCamera::startCamera() {
  if (CameraServices* cam = GetCameraServices()) cam->ControlCamera(CAMERA_CONTROL_START);
  updateCameraButton();
}

void FormAssistCamera::setLiveImage(const QPixmap& pixmap) {
  // The first picture of a stream that was starting: now it is live.
  if (!pixmap.isNull() && (starting_ || pictureStale_)) {
    const CameraServices* cam = GetCameraServices();
    // A frame may still arrive before the services call the stream live. The picture then stays
    // marked as stale and the next frame tries again.
    if (cam && cam->IsAssistCameraLive()) pictureStale_ = false;
    updateCameraButton();
  }
  // Frames that come while the crop dialog is open are not kept for captures.
  if (!cropShown && !pixmap.isNull()) {
    newest_ = pixmap;
    newestTaken_ = false;
    // One waiting capture uses up one frame: after three early taps the next three frames each go
    // to a file of their own. Such a frame skips the live view, since a saved picture covers it
    // anyway.
    if (capturesWaiting_ > 0) {
      --capturesWaiting_;
      newestTaken_ = true;
      SaveFrame(newest_);
      return;
    }
  }
  // This comes after newest_ is set, so a tap during the hold saves the current frame and not the
  // one still on view.
  if (captureTimer.isActive()) return;
  if (cropShown) {
    if (DialogCrop* crop = CropDialog()) crop->setImage(pixmap);
    return;
  }
  DesignBase* live = design.find(QStringLiteral("LiveImage"));
  if (!live) return;
  if (!pixmap.isNull()) {
    live->pixmap = pixmap;
    live->usePixmap = true;
    live->imageRect = live->rect();
    live->update();
  }
  // The first frame makes capturing possible. Capture clears the flag again when it runs without a
  // stream, and the next frame then passes here once more.
  if (!frameReceived && !pixmap.isNull()) {
    frameReceived = true;
    SetToolState(6009, true);
  }
}

void FormAssistCamera::SetToolState(int code, bool on) {
  DesignButton* tool = Tool(code);
  // Stops when nothing changes, so that calling updateCameraButton often does not repaint the
  // tools each time.
  if (!tool || tool->isEnabled() == on) return;
  tool->setEnabled(on);
  tool->update();
}

void FormAssistCamera::updateCameraButton() {
  const CameraServices* cam = GetCameraServices();
  const bool open = cam && cam->IsAssistCameraOpen();
  const bool streaming = cam && cam->IsAssistCameraStreaming();
  // A camera gone during live stands as when stopped: its start opens it again.
  const bool lost = cam && cam->IsAssistCameraLost();
  // A stream started (or opened again) is live once its first picture is
  // here; until then the last one stays dimmed under the notice.
  const bool live = cam && cam->IsAssistCameraLive();
  starting_ = streaming && !live;
  // The picture shown is no longer the camera's: it stays dimmed until a
  // new one comes.
  if (lost || starting_) pictureStale_ = true;
  // No frame will come for a capture still waiting.
  if (!streaming) capturesWaiting_ = 0;
  // The array is indexed from the first tool: the state of code kFirstTool + 2 is on[2]. Its seven
  // entries have to match the range of tool codes.
  const std::array<bool, 7> on = camforms::ToolStates(open || lost, streaming, frameReceived, live);
  for (int code = camforms::kFirstTool; code <= camforms::kLastTool; ++code)
    SetToolState(code, on[code - camforms::kFirstTool]);
  if (DesignBase* notice = design.find(QStringLiteral("CameraNotice"))) {
    QString why = cam && !open ? cam->AssistCameraNotice() : QString();
    // Waiting for a first picture takes precedence. If the stream ends before that picture came,
    // pictureStale_ is still set while starting_ is not, and the text changes to the failed start.
    if (starting_)
      why = camforms::TrAssist("ASS1015", "Please wait ...");
    else if (open && !streaming && pictureStale_)
      why = camforms::Tr("MNW_MSG_0013", "Failed to start live.");
    if (notice->GetText() != why) {
      notice->setText(why);
      notice->update();
    }
    notice->setVisible(!why.isEmpty());
    if (!why.isEmpty()) notice->raise();
  }
}

void FormAssistCamera::showCameraBusy() {
  DesignBase* notice = design.find(QStringLiteral("CameraNotice"));
  // isVisible is also false when a parent is hidden, so nothing is announced on a form that is not
  // on screen.
  if (!notice || !isVisible()) return;
  const QString busy = camforms::TrAssist("ASS1015", "Please wait ...");
  if (notice->GetText() != busy) notice->setText(busy);
  notice->show();
  notice->raise();
  notice->update();
  // The window takes taps while the camera is opened: Play is under way.
  SetToolState(6007, false);
}

QString FormAssistCamera::CameraNotice() const {
  const DesignBase* notice = design.find(QStringLiteral("CameraNotice"));
  // Empty as well while the form itself is hidden, since a child of a hidden widget does not count
  // as visible.
  return notice && notice->isVisible() ? notice->GetText() : QString();
}

void FormAssistCamera::checkBertrandLens() {
  DialogCrop* crop = CropDialog();
  // A closed dialog needs no news of the lens: showPopup reads its position afresh at each
  // opening.
  if (crop && crop->isVisible()) crop->UpdateBertrandLens();
}

void FormAssistCamera::buttonClicked(int code) {
  CameraServices* cam = GetCameraServices();
  switch (code) {
    case 6005: {
      // Read before showPopup, which clears cropShown.
      const bool cropWasShown = cropShown;
      showPopup(false, 6006);
      // The open dialog showed the whole frame; closed without a choice, the
      // view takes the body's crop again, as the next capture does.
      if (cropWasShown && cam) cam->UpdateCameraOutputSize();
      // The flag is cleared before the restart, so one opening of the dialog leads to one restart
      // at most.
      if (resume) {
        resume = false;
        buttonClicked(6007);
      }
      break;
    }
    case 6007:
      if (cam) cam->ControlCamera(CAMERA_CONTROL_START);
      updateCameraButton();
      break;
    case 6008:
      if (cam) cam->ControlCamera(CAMERA_CONTROL_STOP);
      updateCameraButton();
      break;
    case 6009:
      Capture();
      break;
    case 6010:
      if (cam) cam->GetCameraWhiteBalance();
      break;
    case 6011:
      ChooseFolder();
      break;
    case 6012:
      showPopup(true, 6003);
      break;
    case 6013:
      // Has to be noted before showPopup, which may start a stopped camera for the dialog;
      // afterwards every open camera would seem to have been running.
      resume = cam && cam->IsAssistCameraStreaming();
      showPopup(true, 6002);
      break;
    default:
      break;
  }
}

void FormAssistCamera::Capture() {
  const CameraServices* cam = GetCameraServices();
  const bool streaming = cam && cam->IsAssistCameraStreaming();
  // A frame that no capture has used yet is saved at once, whether or not the stream still runs.
  if (!newestTaken_ && !newest_.isNull()) {
    newestTaken_ = true;
    SaveFrame(newest_);
  } else if (streaming) {
    // Tapped before a new frame came in: the next one is taken, so that each
    // tap gives a file and no frame is written twice.
    if (capturesWaiting_ < kMaxCapturesWaiting) ++capturesWaiting_;
  } else {
    // Stopped and nothing new: the picture left in the view is saved. If there is none, SaveFrame
    // gets a null picture and reports the failure.
    newestTaken_ = true;
    SaveFrame(LivePicture());
  }
  // While the stream runs the next frame is on its way; without it there is
  // nothing new to capture until it runs again.
  if (!streaming) {
    // Both are needed: the tool goes off now, and the cleared flag makes setLiveImage switch it on
    // again with the next frame.
    frameReceived = false;
    SetToolState(6009, false);
  }
}

bool FormAssistCamera::SaveFrame(const QPixmap& picture) {
  const QString path = MakeImageFilePathPng();
  // The folder may not be there yet (the first capture) or may have gone
  // since it was chosen: a capture makes it.
  MakePath(g_appConfig.cameraDestination);
  // A capture that wrote nothing says so, whatever the reason; one that the
  // disk could not take whole leaves nothing under its name.
  QString why = QStringLiteral("no picture");
  if (picture.isNull() || path.isEmpty() || !SaveImageWhole(picture.toImage(), path, "PNG", &why)) {
    lastCapture_.clear();
    g_LogWriter.writeLine(QStringLiteral("FormAssistCamera capture not written: %1 (%2)").arg(path, why), 1);
    if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(camforms::Tr("REM_MSG_0002", "Failed to save the image."), kMsgOk);
    return false;
  }
  lastCapture_ = path;
  if (DesignBase* captured = design.find(QStringLiteral("CaptureLabel"))) {
    captured->pixmap = picture;
    captured->usePixmap = true;
    captured->imageRect = captured->rect();
    captured->show();
    captured->raise();
    captured->update();
  }
  // Starting a running QBasicTimer restarts it, so a second capture after one second is itself
  // shown for the full two seconds.
  captureTimer.start(kCaptureViewMs, this);
  emit imageSaved(path);
  return true;
}

void FormAssistCamera::ChooseFolder() {
  const QString current = g_appConfig.cameraDestination;
  const QString chosen = Chooser()(this, current);
  // Cancelling gives an empty text; with that or the same folder again there is nothing to change
  // or save.
  if (chosen.isEmpty() || chosen == current) return;
  g_appConfig.cameraDestination = chosen;
  // The choice stands even if the folder cannot be made now, since SaveFrame tries to make it
  // again at each capture.
  if (!MakePath(chosen))
    if (MainWindowServices* w = GetMainWindowServices())
      w->ShowMessage(camforms::Tr("SET_MSG_0009", "Failed to create the folder."), kMsgOk);
  SaveTellingTheUser([] { SaveSystemSettings(GetIniFilePath()); });
}

// Opens the frame rate list (6003) or the crop dialog (6002) and hides the other one. With `show`
// false both close whatever the code is; callers pass 6006 for that.
void FormAssistCamera::showPopup(bool show, int code) {
  if (DesignBase* ghost = design.find(QStringLiteral("Ghost"))) {
    ghost->setGeometry(rect());
    ghost->setVisible(show);
    // Raised before the popup, which is raised later and so lies above the cover and still gets
    // its taps.
    if (show) ghost->raise();
  }
  if (DialogList* list = ListPopup()) {
    if (!show || code != 6003) {
      list->hide();
    } else {
      list->ClearItems();
      list->SetTitle(camforms::Tr("SET_ITM_0095", "Frame Rate"));
      const QStringList rows = camforms::FrameRateRows(g_appConfig.testCameraExtend);
      for (const QString& row : rows) {
        list->AddRow(row, row.toDouble());
        list->colours.last() = Qt::white;
      }
      // A rate that matches none of the rows leaves the list without a check mark, which
      // listDialogClicked allows for.
      for (int i = 0; i < rows.size(); ++i) list->checked[i] = rows[i].toFloat() == g_appConfig.acquisitionFrameRate;
      // Sized to its few rows rather than to a full-size popup.
      list->resize(Scaled(420), std::min(Scaled(190 + 51 * int(rows.size())), std::max(height(), Scaled(300))));
      list->MovePopupTo(kPlaceRight | kPlaceVCenter);
      list->show();
      list->raise();
      list->Layout(-1);
    }
  }
  DialogCrop* crop = CropDialog();
  if (!crop) return;
  // With cropShown off, the next frames go to the live view again.
  if (!show || code != 6002) {
    cropShown = false;
    crop->hide();
    return;
  }
  CameraServices* cam = GetCameraServices();
  // The dialog draws on live frames, so a stopped camera is started for it. resume stays false in
  // that case.
  if (cam && cam->IsAssistCameraOpen() && !cam->IsAssistCameraStreaming()) cam->ControlCamera(CAMERA_CONTROL_START);
  // The dialog needs the uncropped picture to place its rectangle on. Each way of closing it calls
  // UpdateCameraOutputSize to bring the crop back.
  if (cam) cam->ClearCameraOutputRect();
  crop->SetTitle(camforms::Tr("SET_ITM_0097", "Adjustment"));
  const bool bertrand = g_sData.iBertrandLens == 1;
  // There are two stored crops, and the lens decides which one is edited. The rectangle is set
  // first because matchCropIndex works from it.
  crop->cropRect = bertrand ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  crop->matchCropIndex();
  crop->bertrand = bertrand;
  crop->MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  crop->Layout(0);
  cropShown = true;
  crop->show();
  crop->raise();
  updateCameraButton();
}

void FormAssistCamera::listDialogClicked(int index) {
  // Index 1 is the second of the button texts, "OK"; every other index closes the list without a
  // change.
  if (index != 1) {
    showPopup(false, 6006);
    return;
  }
  DialogList* list = ListPopup();
  int row = -1;
  // Searched from the end, so if rows 0 and 2 were both checked, row 2 would count.
  if (list)
    for (int i = int(list->checked.size()) - 1; i >= 0 && row < 0; --i)
      if (list->checked[i]) row = i;
  // With no row checked there is no rate to take: the list just closes.
  if (row >= 0 && list) {
    const float rate = list->values[row].toFloat();
    // A row text that is not a number reads as 0 and is refused here. An unchanged rate does not
    // interrupt the stream.
    if (rate > 0.0f && rate != g_appConfig.acquisitionFrameRate) {
      g_appConfig.acquisitionFrameRate = rate;
      CameraServices* cam = GetCameraServices();
      if (cam && cam->IsAssistCameraStreaming()) {
        cam->ControlCamera(CAMERA_CONTROL_STOP);
        cam->ControlCamera(CAMERA_CONTROL_START);
      }
    }
  }
  showPopup(false, 6006);
  updateCameraButton();
}

// Cancel and OK take the same path, except that only OK stores the rectangle. The dialog is merely
// hidden by then, so its rectangle can still be read.
void FormAssistCamera::cropDialogClicked(int index) {
  CameraServices* cam = GetCameraServices();
  if (cam) cam->ControlCamera(CAMERA_CONTROL_STOP);
  showPopup(false, 6006);
  DialogCrop* crop = CropDialog();
  if (index == 1 && crop) crop->StoreChoice();
  if (cam) cam->UpdateCameraOutputSize();
  // A stream that showPopup started only for the dialog stays stopped; one that ran before is
  // started again.
  if (resume) {
    if (cam) cam->ControlCamera(CAMERA_CONTROL_START);
    resume = false;
  }
  updateCameraButton();
}

void FormAssistCamera::timerEvent(QTimerEvent* event) {
  if (event->timerId() != captureTimer.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  // QBasicTimer repeats until stopped. Stopping it makes this a single shot and lets setLiveImage
  // draw again.
  captureTimer.stop();
  if (DesignBase* captured = design.find(QStringLiteral("CaptureLabel"))) captured->hide();
}

void FormAssistCamera::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  design.MousePress(event->position().toPoint());
  QWidget::mousePressEvent(event);
}

void FormAssistCamera::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  design.MouseRelease(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

void FormAssistCamera::mouseMoveEvent(QMouseEvent* event) {
  // No test of the button here: for a move Qt reports NoButton, even while the left one is held.
  design.MouseMove(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void FormAssistCamera::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutWidgets();
}

// Places everything from the current size. At scale 1 with a width of 800, a title height of 60
// and a spacing of 8, tools 6007 to 6010 start at x 8, 76, 144 and 212, and 6011 to 6013 run
// inwards from the right at 732, 664 and 596.
void FormAssistCamera::layoutWidgets() {
  const int W = width();
  // A design without a title height or spacing gives 0; 60 and 8 then stand in, so the tools keep
  // a size.
  const int H = Scaled(g_design.title1_height > 0 ? g_design.title1_height : 60);
  const int G = Scaled(g_design.title_spacing > 0 ? g_design.title_spacing : 8);
  if (DesignBase* title = design.find(QStringLiteral("TitleBar1"))) title->setGeometry(0, 0, W, H);
  const int icon = Scaled(32);
  const QRect iconRect((H - icon) / 2, (H - icon) / 2, icon, icon);
  int x = G;
  // x moves on in the loop header, so a missing tool leaves a gap and the others keep their
  // places.
  for (int code = 6007; code <= 6010; ++code, x += H + G)
    if (DesignButton* tool = Tool(code)) {
      tool->setGeometry(x, 0, H, H);
      tool->imageRect = iconRect;
    }
  x = W - G - H;
  for (int code = 6011; code <= 6013; ++code, x -= G + H)
    if (DesignButton* tool = Tool(code)) {
      tool->setGeometry(x, 0, H, H);
      tool->imageRect = iconRect;
    }
  // At least one pixel, even if the form is no higher than its title bar.
  const int B = std::max(height() - H, 1);
  if (DesignBase* back = design.find(QStringLiteral("BackGround"))) back->setGeometry(0, H, W, B);
  DesignBase* live = design.find(QStringLiteral("LiveImage"));
  DesignBase* captured = design.find(QStringLiteral("CaptureLabel"));
  if (!live || !captured) {
    updateCameraButton();
    return;
  }
  const QRect view = camforms::LiveViewRect(W, height(), H);
  live->setGeometry(view);
  // In the label's own coordinates, starting at 0,0, unlike its geometry within the form.
  live->imageRect = live->rect();
  captured->setGeometry(camforms::CaptureLabelRect(view));
  captured->imageRect = captured->rect();
  captured->setText(QStringLiteral("Captured"));
  captured->fontPixelSize = 64;
  captured->textFlags = kTextCentred;
  captured->textColor = QColor(190, 120, 80, 255);
  // A resize during the hold must not take the captured picture away early; timerEvent hides it.
  if (!captureTimer.isActive()) captured->hide();
  if (DesignBase* notice = design.find(QStringLiteral("CameraNotice"))) {
    // Over the whole view: a picture left from a camera that went is dimmed
    // under the words, so that it is not taken for a live one.
    notice->setGeometry(view);
    notice->textRect = notice->rect();
    notice->fontPixelSize = Scaled(34);
  }
  if (DesignBase* ghost = design.find(QStringLiteral("Ghost"))) ghost->setGeometry(rect());
  // Comes last, so the notice already has its new place when it is shown and raised.
  updateCameraButton();
}
