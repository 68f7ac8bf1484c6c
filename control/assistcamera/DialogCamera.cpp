/*
 * Builds a settings panel beside a live picture and turns its button codes into camera calls.
 * Layout reads the camera's state into the members, creates the controls under fixed names and
 * ends with the Refresh methods, which find those controls by name and show the members. Clicks
 * arrive in buttonClicked; a change of size or offset goes through ChangeRegion, and the members
 * follow once the camera has accepted it. Frames enter through setImage, which also carries out a
 * capture that a click has requested. The pitches live in the shared configuration, not in the
 * dialog.
 */
#include "DialogCamera.h"

#include <QLineEdit>
#include <QThread>

#include "AppConfig.h"
#include "CameraFormRules.h"
#include "CameraServices.h"
#include "CameraTexts.h"
#include "DataFolders.h"
#include "DialogEnv.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "Utilities.h"
#include "DesignCode.h"

namespace {

constexpr DesignCode kImageButton = 0x2010000000020002ULL;

void RealWait(int ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

// A static inside a function is built on its first use, so the wait can be replaced before a
// dialog exists. The one function is shared by all dialogs of this class.
std::function<void(int)>& Waiter() {
  static std::function<void(int)> waiter = RealWait;
  return waiter;
}

}  // namespace

void DialogCamera::SetWaiter(std::function<void(int)> waiter) { Waiter() = waiter ? std::move(waiter) : RealWait; }

DialogCamera::DialogCamera(QWidget* parent) : DialogBase(parent) {}

DialogCamera::~DialogCamera() = default;

// Can run more than once: the region and gain are read from the camera while they still hold their
// start values, and the line edits are made once and then just moved. The order matters further
// down, as a Refresh method does nothing for a control that has not been created yet.
void DialogCamera::Layout(int mode) {
  DialogBase::Layout(mode);
  CameraServices* cam = GetCameraServices();
  // A width of 0 means the region is not known yet. Once a read has succeeded, later layouts keep
  // the members, which the buttons update from then on. If the read fails, the width stays 0 and
  // the next layout tries again.
  if (roiWidth == 0 && cam) {
    int w = 0, h = 0, x = 0, y = 0;
    if (cam->GetCamRoiSize(w, h)) roiWidth = w, roiHeight = h;
    if (cam->GetCamRoiPosition(x, y)) roiX = x, roiY = y;
  }
  // A gain of -1 marks one that has not been read. Limits and gain are cut to whole numbers, so
  // 17.9 becomes 17, and a failed read of the limits leaves the earlier ones in place.
  if (gain == -1 && cam) {
    float lo = 0.0f, hi = 0.0f, g = 0.0f;
    if (cam->GetCamGainMinMax(lo, hi)) {
      gainMin = int(lo);
      gainMax = int(hi);
    }
    if (cam->GetCamGain(g)) gain = int(g);
  }
  // Unlike region and gain, this is read at each layout, so the button follows the camera's
  // present mode. A failed read keeps the last known state.
  bool on = false;
  if (cam && cam->GetCamAutoGain(on)) autoGain = on ? 1 : 0;

  const QRect C = contentRect;
  // The right-hand panel is measured in u, a fourteenth of the content height, with m and h as the
  // wide and narrow gaps.
  const int u = C.height() / 14, m = u / 4, h = m / 2;
  // The picture gets two thirds of the width, cut to multiples of 24 so that the divisions by 4
  // and 3 leave no remainder, and then the larger side shrinks to 4:3. Content of 900 x 700 gives
  // 600 x 696, then 600 x 450, placed 125 down; content of 900 x 400 gives 600 x 384, then 512 x
  // 384.
  int W = 2 * (C.width() / 3), H = C.height();
  W -= W % 24;
  H -= H % 24;
  if (W / 4 < H / 3) H = 3 * (W / 4);
  if (W / 4 > H / 3) W = 4 * (H / 3);
  const QRect image(C.left(), C.top() + (C.height() - H) / 2, W, H);
  const int px = image.right() + 2 * m;
  const int pw = C.right() + 1 - px;
  const QRect B1(px, C.top(), pw, 2 * u);
  const QRect B2(px, B1.bottom() + 1 + m, pw, 3 * u - m);
  const QRect B3(px, B2.bottom() + 1 + m, pw, 5 * u - m);
  const QRect B4(px, B3.bottom() + 1 + m, pw, 4 * u);
  const int cw = B2.width() / 9, ch = B2.height() / 5;
  const int bw = B3.width() / 3, bh = B3.height() / 6;
  const int gw = B4.width() / 2, gh = B4.height() / 4;

  // Creates a control under the name the Refresh methods later search for. The parameter px is the
  // font size here and hides the outer px, the left edge of the panel. The result may be null, so
  // callers test it before use.
  const auto make = [this](DesignCode code, const QString& name, const QRect& r, const QString& text, int px,
                           int flags) {
    DesignBase* w = design.Create(this, code, name, nullptr);
    if (!w) return w;
    w->setGeometry(r);
    w->textRect = w->imageRect = w->rect();
    w->setText(text);
    w->fontPixelSize = px;
    w->textFlags = flags;
    w->textColor = Qt::white;
    return w;
  };
  if (DesignBase* label = make(kPlainLabel, QStringLiteral("ImageLabel"), image, QString(), 28, kTextCentred)) {
    label->passive = true;
    label->backColor = Qt::black;
    // The test text gives the size of the picture on screen, not that of the camera's region.
    if (g_appConfig.testDrawInfo) {
      label->setText(QStringLiteral("SIZE %1x%2").arg(W).arg(H));
      label->textColor = QColor(0, 56, 144);
    }
  }
  // Takes a null control as well, since qobject_cast of null is null; the result of make can
  // therefore be passed straight in. The code is copied into the lambda and selects the case in
  // buttonClicked.
  const auto connectCode = [this](DesignBase* w, int code) {
    if (auto* b = qobject_cast<DesignButton*>(w)) connect(b, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  };
  connectCode(make(kPush, QStringLiteral("ResolutionButton"), QRect(B1.left(), B1.top(), B1.width() - m - 2 * u, B1.height()),
                   QString(), 28, kTextCentred),
              1);
  if (DesignBase* capture = make(kImageButton, QStringLiteral("CaptureButton"),
                                 QRect(B1.right() + 1 - 2 * u, B1.top(), 2 * u, B1.height()), QString(), 0, kTextCentred)) {
    capture->imageRect = capture->rect().adjusted(2 * m, 2 * m, -2 * m, -2 * m);
    capture->SetImage(QStringLiteral("Capture.png"));
    connectCode(capture, 2);
  }
  const QRect positionTitle(B2.left() + m + cw, B2.top(), 4 * cw - m, ch);
  make(kPlainLabel, QStringLiteral("PositionTitle"), positionTitle, QStringLiteral("Offset"), 14, kTextCentred);
  make(kPlainLabel, QStringLiteral("PitchTitle"), positionTitle.translated(4 * cw, 0), QStringLiteral("Pitch"), 14, kTextCentred);
  const QRect xTitle(B2.left() + m, B2.top() + h + ch, cw, 2 * ch - h);
  make(kPlainLabel, QStringLiteral("XTitle"), xTitle, QStringLiteral("X"), 14, kTextLeftMiddle);
  make(kPlainLabel, QStringLiteral("YTitle"), xTitle.translated(0, 2 * ch), QStringLiteral("Y"), 14, kTextLeftMiddle);
  const QRect xValue(B2.left() + m + cw, B2.top() + h + ch, 4 * cw - m, 2 * ch - h);
  const QColor border = DarkerColor(dialogBackColor, 24);
  for (const auto& [name, r] : {std::pair{QStringLiteral("PositionXLabel"), xValue},
                                std::pair{QStringLiteral("PositionYLabel"), xValue.translated(0, 2 * ch)}}) {
    if (DesignBase* label = make(kPlainLabel, name, r, QString(), 20, kTextCentred)) {
      label->borderWidth = 2;
      label->borderColor = border;
    }
  }
  // Both texts can be filled now because their controls exist; the button states have to wait
  // until the end of the layout.
  RefreshResolutionText();
  RefreshPositionLabels();

  const int scaledPx = static_cast<int>(20 * DialogScale());
  // The text is set before the caller connects textChanged, so filling the field does not call the
  // slots. With the connection made first, the start value would run through them as if it had
  // been typed.
  const auto editor = [this, scaledPx](const QString& name, int maxLength, const QString& text) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    QFont f = e->font();
    f.setBold(true);
    f.setPixelSize(scaledPx);
    e->setFont(f);
    e->setAlignment(Qt::AlignCenter);
    e->setMaxLength(maxLength);
    e->setText(text);
    e->show();
    return e;
  };
  const QRect pitchX(B2.left() + m + 5 * cw, B2.top() + h + ch, 4 * cw - m, 2 * ch - h);
  // Later layouts skip this and keep the fields with whatever has been typed. New fields each time
  // would lose that text and stack up as children of the dialog.
  if (!pitchXEdit && !pitchYEdit) {
    pitchXEdit = editor(QStringLiteral("PitchXEdit"), 3, QString::number(g_appConfig.testCameraPitchX));
    pitchYEdit = editor(QStringLiteral("PitchYEdit"), 3, QString::number(g_appConfig.testCameraPitchY));
    connect(pitchXEdit, &QLineEdit::textChanged, this, &DialogCamera::edtLineChangedPitchX);
    connect(pitchYEdit, &QLineEdit::textChanged, this, &DialogCamera::edtLineChangedPitchY);
  }
  if (pitchXEdit) pitchXEdit->setGeometry(pitchX);
  if (pitchYEdit) pitchYEdit->setGeometry(pitchX.translated(0, 2 * ch));

  // The four directions form a cross around Center in a grid three columns wide and six half rows
  // high, each button taking one column and two half rows.
  connectCode(make(kPush, QStringLiteral("PositionUpButton"), QRect(B3.left() + bw, B3.top(), bw, 2 * bh), QStringLiteral("Up"), 20, kTextCentred), 12);
  connectCode(make(kPush, QStringLiteral("PositionLeftButton"), QRect(B3.left(), B3.top() + 2 * bh, bw, 2 * bh), QStringLiteral("Left"), 20, kTextCentred), 10);
  connectCode(make(kPush, QStringLiteral("PositionCenterButton"), QRect(B3.left() + bw, B3.top() + 2 * bh, bw, 2 * bh), QStringLiteral("Center"), 20, kTextCentred), 14);
  connectCode(make(kPush, QStringLiteral("PositionRightButton"), QRect(B3.left() + 2 * bw, B3.top() + 2 * bh, bw, 2 * bh), QStringLiteral("Right"), 20, kTextCentred), 11);
  connectCode(make(kPush, QStringLiteral("PositionDownButton"), QRect(B3.left() + bw, B3.top() + 4 * bh, bw, 2 * bh), QStringLiteral("Down"), 20, kTextCentred), 13);

  make(kPlainLabel, QStringLiteral("GainTitle"), QRect(B4.left() + m, B4.top(), gw - m, gh),
       QStringLiteral("Gain  ( %1 - %2 )").arg(gainMin).arg(gainMax), 14, kTextLeftMiddle);
  if (!gainEdit) {
    gainEdit = editor(QStringLiteral("GainEdit"), 2, QString::number(gain));
    connect(gainEdit, &QLineEdit::textChanged, this, &DialogCamera::edtLineChangedGain);
  }
  gainEdit->setGeometry(B4.left() + gw, B4.top(), gw - m, gh);
  // The button takes what is left of the block below the gain row. QRect::bottom() is the last row
  // inside the rectangle, hence the + 1 in the height.
  connectCode(make(kPush, QStringLiteral("AutoGainButton"), QRect(B4.left(), B4.top() + gh + h, gw - m, B4.bottom() - (B4.top() + gh + h) + 1),
                   QString(), 20, kTextCentred),
              21);
  // These two come last because they look up buttons created just above; called earlier, they
  // would leave the states unset.
  RefreshAutoGain();
  RefreshPositionButtons();
}

void DialogCamera::RefreshResolutionText() {
  if (DesignBase* b = design.find(QStringLiteral("ResolutionButton")))
    b->setText(QStringLiteral("%1 x %2").arg(roiWidth).arg(roiHeight), true);
}

void DialogCamera::RefreshPositionLabels() {
  if (DesignBase* x = design.find(QStringLiteral("PositionXLabel"))) x->setText(QString::number(roiX), true);
  if (DesignBase* y = design.find(QStringLiteral("PositionYLabel"))) y->setText(QString::number(roiY), true);
}

// Must follow each change of size, offset or pitch, since the states depend on all three.
void DialogCamera::RefreshPositionButtons() {
  const camforms::PositionButtons on = camforms::PositionButtonStates(
      QSize(roiWidth, roiHeight), QPoint(roiX, roiY), g_appConfig.testCameraPitchX, g_appConfig.testCameraPitchY);
  const std::pair<const char*, bool> states[] = {{"PositionLeftButton", on.left},
                                                 {"PositionRightButton", on.right},
                                                 {"PositionUpButton", on.up},
                                                 {"PositionDownButton", on.down},
                                                 {"PositionCenterButton", on.center}};
  for (const auto& [name, enabled] : states)
    if (DesignBase* b = design.find(QString::fromLatin1(name))) {
      b->setEnabled(enabled);
      b->update();
    }
}

// Depends on the typed gain as well as the mode: with limits of 1 and 18, typing 25 turns the
// button off until the number is back in range.
void DialogCamera::RefreshAutoGain() {
  if (DesignBase* b = design.find(QStringLiteral("AutoGainButton"))) {
    b->setText(camforms::AutoGainText(autoGain == 1), true);
    b->setEnabled(camforms::AutoGainEnabled(gain, gainMin, gainMax));
    b->update();
  }
}

// Only remembers the number; the camera gets it when the AutoGain button switches to manual. An
// empty field counts as 0.
void DialogCamera::edtLineChangedGain(const QString& text) {
  gain = camforms::DecimalOrZero(text);
  RefreshAutoGain();
}

// The typed pitch goes straight into the shared configuration, where the next move reads it. An
// empty field gives 0.
void DialogCamera::edtLineChangedPitchX(const QString& text) {
  g_appConfig.testCameraPitchX = camforms::DecimalOrZero(text);
  RefreshPositionButtons();
}

void DialogCamera::edtLineChangedPitchY(const QString& text) {
  g_appConfig.testCameraPitchY = camforms::DecimalOrZero(text);
  RefreshPositionButtons();
}

// The wait is 300 ms plus the time of one frame, so that a frame under way can end before the
// region is written: 5 frames per second give 300 + 200 = 500 ms, and a rate of 0 gives just 300.
// The real wait blocks the calling thread. The start follows a failed write too, otherwise the
// live picture would stay stopped.
bool DialogCamera::ChangeRegion(const std::function<bool()>& write) {
  CameraServices* cam = GetCameraServices();
  if (cam) cam->ControlCamera(CAMERA_CONTROL_STOP);
  const float rate = g_appConfig.acquisitionFrameRate;
  Waiter()(300 + (rate > 0.0f ? int(1000.0f / rate) : 0));
  const bool ok = write();
  if (cam) cam->ControlCamera(CAMERA_CONTROL_START);
  return ok;
}

// The target is clamped first, so a step past the edge becomes a shorter one: a 640 x 480 region
// at x 600 with a pitch of 100 lands on 640, not 700. If nothing is left to move, the stream is
// not interrupted. The members change after a successful write, so they keep describing the
// camera's real region.
void DialogCamera::MoveTo(int x, int y) {
  const QPoint target = camforms::ClampRoiOffset(QPoint(x, y), QSize(roiWidth, roiHeight));
  if (target == QPoint(roiX, roiY)) return;
  CameraServices* cam = GetCameraServices();
  if (!ChangeRegion([&] { return cam && cam->SetCamRoiPosition(target.x(), target.y()); })) return;
  roiX = target.x();
  roiY = target.y();
  RefreshPositionLabels();
  RefreshPositionButtons();
}

void DialogCamera::buttonClicked(int code) {
  // Drops a click that comes in while another is being handled. The cases must leave by break, not
  // return, or busy would stay 1 and block the dialog.
  if (busy == 1) return;
  busy = 1;
  CameraServices* cam = GetCameraServices();
  switch (code) {
    case 1: {
      const QSize next = camforms::NextRoiSize(QSize(roiWidth, roiHeight));
      // The new size starts at offset 0, 0, which fits on the sensor for every size; the old
      // offset might not after the jump from 320 x 240 back to the full sensor.
      if (ChangeRegion([&] { return cam && cam->SetCamRoi(next.width(), next.height(), 0, 0); })) {
        roiWidth = next.width();
        roiHeight = next.height();
        roiX = roiY = 0;
        RefreshResolutionText();
        RefreshPositionLabels();
        RefreshPositionButtons();
      }
      break;
    }
    case 2:
      // Nothing is saved here: the next valid frame in setImage is the one written.
      captureRequested = 1;
      break;
    case 10: MoveTo(roiX - g_appConfig.testCameraPitchX, roiY); break;
    case 11: MoveTo(roiX + g_appConfig.testCameraPitchX, roiY); break;
    case 12: MoveTo(roiX, roiY - g_appConfig.testCameraPitchY); break;
    case 13: MoveTo(roiX, roiY + g_appConfig.testCameraPitchY); break;
    case 14: {
      // Centring uses MoveTo as well, so it shares the clamp and does nothing when the region is
      // already centred.
      const QPoint c = camforms::CenteredRoiOffset(QSize(roiWidth, roiHeight));
      MoveTo(c.x(), c.y());
      break;
    }
    case 21:
      autoGain = autoGain == 1 ? 0 : 1;
      RefreshAutoGain();
      if (cam) {
        cam->SetCamAutoGain(autoGain == 1);
        // The remembered gain is sent after automatic gain has been switched off, so the manual
        // mode starts with the number in the field.
        if (autoGain == 0) cam->SetCamGain(float(gain));
      }
      break;
    case 22:
      if (cam) cam->GetCameraWhiteBalance();
      break;
    default:
      break;
  }
  busy = 0;
}

void DialogCamera::setImage(const QPixmap& pixmap) {
  DesignBase* label = design.find(QStringLiteral("ImageLabel"));
  // An empty frame leaves the last picture on screen and a requested capture waiting for the next
  // one.
  if (pixmap.isNull() || !label) return;
  label->pixmap = pixmap;
  label->usePixmap = true;
  label->imageRect = label->rect();
  // repaint() draws at once instead of queuing, so the frame is visible before a save that may
  // take time.
  label->repaint();
  if (captureRequested != 1) return;
  // Cleared before the save, so one press makes one attempt; a failure is not repeated with each
  // following frame.
  captureRequested = 0;
  const QString path = MakeImageFilePathPng();
  MakePath(g_appConfig.cameraDestination);
  // Whole or not at all: a full disk leaves no cut picture under its name.
  QString why = QStringLiteral("no file name left");
  // With an empty path the save is skipped and the reason keeps its first text, which then goes
  // into the log.
  if (!path.isEmpty() && SaveImageWhole(pixmap.toImage(), path, "PNG", &why)) {
    lastCapture_ = path;
    return;
  }
  // A capture that wrote nothing says so.
  lastCapture_.clear();
  g_LogWriter.writeLine(QStringLiteral("DialogCamera capture not written: %1 (%2)").arg(path, why), 1);
  if (MainWindowServices* w = GetMainWindowServices())
    w->ShowMessage(camforms::Tr("REM_MSG_0002", "Failed to save the image."), kMsgOk);
}
