/*
 * Lets the user choose a crop on the live picture and, when configured, set the exposure with a
 * slider. The crop is kept in camera pixels in cropRect; painting converts it to cropOnScreen,
 * which mouse presses are tested against, and a drag is converted back through displayScale.
 * Choosing or dragging changes just the dialog, and StoreChoice hands the result on. Exposure
 * works differently: releasing the slider writes to the camera at once and reads the value back.
 * Layout sets the areas and the scale that painting and mouse handling rely on.
 */
#include "DialogCrop.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "AppConfig.h"
#include "CameraFormRules.h"
#include "CameraServices.h"
#include "CameraTexts.h"
#include "DialogEnv.h"
#include "DrivingState.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "SendEndText.h"
#include "PopupGeometry.h"
#include "FormScale.h"
#include "DesignCode.h"

namespace {

constexpr DesignCode kRadio = 0x2020500000000100ULL;
const QColor kCropColour(51, 204, 51);


void Log(const QString& text) { g_LogWriter.writeLine(text, 1); }

// The code is passed to buttonClicked, where it is the index into the table of camera controls.
struct CameraButton {
  const char* name;
  const char* text;
  int code;
};
// Two rows of four: stop, "disconnect" (a stop), terminate, power off; then
// start, connect, initialise, power on.
constexpr CameraButton kCameraButtons[8] = {
    {"StreamStop", "Stream\nStop", 7}, {"Disconnect", "Discon", 9},  {"Terminate", "Term", 5},
    {"PowerOFF", "Power\nOFF", 3},     {"StreamStart", "Stream\nStart", 8}, {"Connect", "Connect", 6},
    {"Initialise", "Init", 4},         {"PowerON", "Power\nON", 2}};

}  // namespace

DialogCrop::DialogCrop(QWidget* parent) : DialogBase(parent) { resize(DialogSize()); }

DialogCrop::~DialogCrop() = default;

// Sizes are design pixels scaled by S. The exposure column needs 48 more, so the larger form grows
// from 636 to 684 wide. Layout uses the same configuration switch to place the column, and the two
// must agree.
QSize DialogCrop::DialogSize() {
  const bool phone = g_iScreenType >= 2;
  int w = phone ? 540 : 636;
  const int h = phone ? 360 : 468;
  if (g_appConfig.testExposureTime) w += 48;
  return QSize(S(w), S(h));
}

// Derives the index from the rectangle's size and drops a rectangle that fits neither crop: 640 x
// 480 gives index 0 and an empty rectangle, so "OFF" and an empty cropRect go together.
void DialogCrop::matchCropIndex() {
  cropIndex = camforms::MatchCropIndex(cropRect);
  if (cropIndex == 0) cropRect = QRect();
}

// For use after cropRect has been set directly: the index has to be matched first, because Layout
// checks the radio button from it.
void DialogCrop::refreshCrop() {
  matchCropIndex();
  Layout(0);
}

// An index outside 0 to 2 is brought to the nearest end. The rectangle is centred anew, so a
// dragged position is lost even when the same size is chosen again: 960 x 720 returns to 160, 120.
void DialogCrop::SetSelectedList(int index) {
  cropIndex = std::clamp(index, 0, 2);
  cropRect = camforms::CenteredCrop(cropIndex);
  for (int i = 0; i < 3; ++i)
    if (auto* radio = FindDesign<DesignButton>(design, QStringLiteral("Radio%1").arg(i))) {
      // Both flags are set on all three buttons, so the display is right when the call comes from
      // code and not from a click.
      radio->checked = radio->pressed = i == cropIndex;
      radio->update();
    }
  update();
}

// Takes one of two ways: offline or in manual mode the crop is stored at once, otherwise it is
// sent to the body and stored when the body has taken it. The callback belongs to the second way
// and runs after the camera's output size has been updated.
void DialogCrop::StoreChoice(std::function<void()> taken) const {
  // Holds copies of the flag and the rectangle instead of the dialog, because it may run after the
  // dialog has changed or closed.
  auto take = [bertrand = bertrand, rect = cropRect] {
    if (bertrand)
      g_sDedicated.rCropBertrand = rect;
    else
      g_sDedicated.rCrop = rect;
  };
  if (IsOfflineOrManualBody()) {
    take();
    return;
  }
  // The body's crop is the program's once the body has answered it; the
  // camera's picture follows then. What it did not take is said.
  QmcDedicated change = g_sDedicated;
  if (bertrand)
    change.rCropBertrand = cropRect;
  else
    change.rCrop = cropRect;
  // The record starts as a copy of the current settings, and the masks mark the crop as the one
  // part to apply. The second mask is cleared so that no bits left in the copy select anything
  // else.
  change.uiDedicatedUsageMask = QMC_DEDICATED_MASK_CROP;
  change.uiDedicatedUsageMask2 = 0;
  // The builder refers to the local record, so it must run before this function returns; the
  // handlers that run later capture no locals by reference.
  SendToBody([&change](BodyQueue& frames) { frames.Dedicated(change); })
      .Taking(take)
      .Then(nullptr, [taken = std::move(taken)](const SendEnd& end) {
        if (end.Taken()) {
          if (CameraServices* cam = GetCameraServices()) cam->UpdateCameraOutputSize();
          if (taken) taken();
          return;
        }
        SaySendEnd(end, {});
      });
}

// Frames are ignored while the lens message is up, so the picture stands still behind it.
// Otherwise just the picture's area is repainted, not the whole dialog.
void DialogCrop::setImage(const QPixmap& pixmap) {
  if (pixmap.isNull() || bertrandMessage) return;
  picture = pixmap;
  update(pictureArea);
}

void DialogCrop::Layout(int code) {
  resize(DialogSize());
  DialogBase::Layout(code);
  const double s = DialogScale();
  const QRect C = contentRect;
  // Both picture sizes, 248 x 186 and 380 x 285, are 4:3 like the sensor. That is what allows a
  // single displayScale for both axes; another shape would shift the crop vertically.
  if (g_iScreenType >= 2)
    pictureArea = QRect(C.left(), C.top() + S(8), S(248), S(186));
  else
    pictureArea = QRect(C.left() + S(4), C.top() + S(12), S(380), S(285));
  // Screen pixels per camera pixel: a picture 380 wide gives 380 / 1280 = 0.296875, so a crop 960
  // wide is drawn 285 wide.
  displayScale = pictureArea.width() / double(camforms::kSensorWidth);
  const int gap = C.height() / 14 / 4;
  const int row = S(48);
  int columnLeft = pictureArea.right() + 1;
  // Emptied first, so that without the exposure setting no slider is painted and no press can hit
  // one.
  exposureArea = QRect();
  if (g_appConfig.testExposureTime) {
    const QRect column(pictureArea.right() + 1 + gap, pictureArea.top(), row, pictureArea.height());
    // The column holds the slider above and the square AE button at its foot, so the slider gives
    // up one row and a gap.
    exposureArea = QRect(column.left(), column.top(), row, column.height() - row - gap);
    if (auto* ae = qobject_cast<DesignButton*>(design.Create(this, kPush, QStringLiteral("AeButton"), nullptr))) {
      ae->setGeometry(column.left(), column.bottom() + 1 - row, row, row);
      ae->setText(QStringLiteral("AE"));
      ae->fontPixelSize = 18;
      ae->textFlags = kTextCentred;
      ae->textColor = Qt::white;
      ae->imageRect = ae->textRect = ae->rect();
      connect(ae, &DesignButton::clicked, this, [this] { buttonClicked(1); });
    }
    float lo = 0.0f, hi = 0.0f;
    CameraServices* cam = GetCameraServices();
    // The camera's own limits are kept beside the usable ones: a camera going from 20 to 200000 us
    // has a usable range of 30 to 100000 us. A failed read is logged and leaves the earlier
    // limits.
    if (cam && cam->GetCamExposureTimeMinMax(lo, hi)) {
      cameraMin = lo;
      cameraMax = hi;
      usableMin = camforms::UsableExposureMin(lo);
      usableMax = camforms::UsableExposureMax(hi);
      Log(QString::asprintf("DialogCrop::ExposureMinMax CAM-ORG min=%.1f max=%.1f", double(cameraMin), double(cameraMax)));
      Log(QString::asprintf("DialogCrop::ExposureMinMax MOVABLE min=%.1f max=%.1f", double(usableMin), double(usableMax)));
    } else {
      Log(QStringLiteral("[[CCC]] DialogCrop::GetExposureMinMax() GetCameraExposureTimeMinMax error"));
    }
    // Comes after the AE button has been created, because it finds that button by name to show the
    // mode.
    GetExposureData();
    columnLeft = column.right() + 1;
  }
  const int x = columnLeft + 2 * gap;
  // Never narrower than one row, even if the picture and the slider leave less room.
  const int w = std::max(C.right() + 1 - x, row);
  int y = pictureArea.top();
  for (int i = 0; i < 3; ++i, y += row) {
    auto* radio = qobject_cast<DesignButton*>(design.Create(this, kRadio, QStringLiteral("Radio%1").arg(i), nullptr));
    if (!radio) continue;
    radio->setGeometry(x, y, w, row);
    radio->imageRect = QRect(S(4), S(8), S(32), S(32));
    // The text starts after the 32 pixel image and 4 pixels on either side of it, 40 in all, which
    // is also what the width gives up.
    radio->textRect = QRect(S(4) + S(32) + S(4), 0, w - S(40), row);
    radio->setText(camforms::CropButtonText(i));
    radio->fontPixelSize = 18;
    radio->textFlags = kTextLeftMiddle;
    radio->textColor = Qt::white;
    radio->group = 2;
    radio->checked = radio->pressed = i == cropIndex;
    connect(radio, &DesignButton::clicked, this, [this, i] { SetSelectedList(i); });
  }
  if (whiteBalance) {
    y += gap;
    if (auto* wb = qobject_cast<DesignButton*>(design.Create(this, kPush, QStringLiteral("WhiteBalanceButton"), nullptr))) {
      wb->setGeometry(x, y, w, row);
      // The same key is looked up in the guide's language or in the general one, depending on who
      // opened the dialog.
      wb->setText(guideLanguage ? camforms::TrAssist("DCR0001", "White Balance") : camforms::Tr("DCR0001", "White Balance"));
      wb->fontPixelSize = 18;
      wb->textFlags = kTextCentred;
      wb->textColor = Qt::white;
      wb->imageRect = wb->textRect = wb->rect();
      connect(wb, &DesignButton::clicked, this, [this] { buttonClicked(0); });
    }
    y += row;
  }
  if (g_appConfig.testAssistCameraPower) {
    y += gap;
    const int cell = w / 4;
    for (int k = 0; k < 8; ++k) {
      const CameraButton& c = kCameraButtons[k];
      auto* b = qobject_cast<DesignButton*>(design.Create(this, kPush, QString::fromLatin1(c.name), nullptr));
      if (!b) continue;
      // Four cells to a row: k = 5 falls in column 1 of the second row. The order of the table is
      // therefore the order on screen.
      b->setGeometry(x + (k % 4) * cell, y + (k / 4) * row, cell, row);
      b->setText(QString::fromLatin1(c.text));
      b->fontPixelSize = 12;
      b->textFlags = kTextCentred;
      b->textColor = Qt::white;
      b->imageRect = b->textRect = b->rect();
      const int code = c.code;
      connect(b, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
    }
  }
  (void)s;
  update();
}

void DialogCrop::buttonClicked(int code) {
  CameraServices* cam = GetCameraServices();
  // The first two entries are fillers, as codes 0 and 1 are handled apart; with them a button's
  // code is its index. Codes 7 and 9 both stop the stream.
  static const int kControl[10] = {-1,
                                   -1,
                                   CAMERA_CONTROL_POWERON,
                                   CAMERA_CONTROL_POWEROFF,
                                   CAMERA_CONTROL_INITIALISE,
                                   CAMERA_CONTROL_TERMINATE,
                                   CAMERA_CONTROL_CONNECT,
                                   CAMERA_CONTROL_STOP,
                                   CAMERA_CONTROL_START,
                                   CAMERA_CONTROL_STOP};
  if (code == 0) {
    if (!cam || !cam->GetCameraWhiteBalance()) Log(QStringLiteral("[[CCC]] DialogCrop::GetWhiteBalance() Fire error"));
    update();
  } else if (code == 1) {
    // Asks for the opposite of the mode last read, then reads the mode back instead of assuming
    // it. If the camera refuses, the button and the slider stay as they were.
    if (cam && cam->SetCamAutoExposure(!autoExposure)) {
      GetExposureData();
      update();
    } else {
      Log(QStringLiteral("[[CCC]] DialogCrop::SetCameraAutoExposure() error"));
    }
  } else if (code >= 2 && code <= 9) {
    if (cam) cam->ControlCamera(kControl[code]);
  }
}

// Brings the mode, the time and the AE button in line with the camera. A failed read is logged and
// ends the update there.
void DialogCrop::GetExposureData() {
  CameraServices* cam = GetCameraServices();
  bool on = false;
  if (!cam || !cam->GetCamAutoExposure(on)) {
    Log(QStringLiteral("[[CCC]] DialogCrop::GetExposureData() GetCameraAutoExposure error"));
    return;
  }
  autoExposure = on;
  // The time is read in manual mode alone; under automatic exposure the slider, drawn grey, keeps
  // showing the last one read.
  if (!autoExposure) {
    float t = 0.0f;
    if (!cam->GetCamExposureTime(t)) {
      Log(QStringLiteral("[[CCC]] DialogCrop::GetExposureData() GetCameraExposureTime error"));
      return;
    }
    exposureTime = t;
  }
  if (auto* ae = FindDesign<DesignButton>(design, QStringLiteral("AeButton"))) {
    ae->checked = ae->pressed = autoExposure;
    ae->update();
  }
}

// Tells the user that the lens change has ended the setting, then reports popup button 0 as
// pressed. The text comes from the guide's language or the general one, as for the white balance
// button.
void DialogCrop::UpdateBertrandLens() {
  Log(QStringLiteral("DialogCrop::UpdateBertrandLens IN"));
  // The flag covers the time the message is shown: a further lens change is dropped instead of
  // opening a second message, and setImage ignores frames. It must be cleared at the end, or the
  // picture would stay frozen.
  if (bertrandMessage) {
    Log(QStringLiteral("DialogCrop::UpdateBertrandLens  aborted"));
    return;
  }
  bertrandMessage = true;
  QString text;
  if (guideLanguage) {
    Log(QStringLiteral("DialogCrop::UpdateBertrandLens  ExecMessageBox AGW"));
    text = camforms::TrAssist("DCR0002", "Camera setting is canceled due to the Bertrand lens in/out status change.");
  } else {
    Log(QStringLiteral("DialogCrop::UpdateBertrandLens  ExecMessageBox SET"));
    text = camforms::Tr("DCR0002", "Camera setting is canceled due to the Bertrand lens in/out status change.");
  }
  if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(text, kMsgOk);
  Log(QStringLiteral("DialogCrop::UpdateBertrandLens  SetPressedPopupButton"));
  SetPressedPopupButton(0);
  bertrandMessage = false;
  Log(QStringLiteral("DialogCrop::UpdateBertrandLens OUT"));
}

// Painting and mouse handling must use the same inset, or the knob would not sit under the
// pointer. It is larger than the knob's radius of S(10), so the knob stays inside the area at both
// end stops.
int DialogCrop::SliderInset() const { return S(24); }

// Changes the shown value without touching the camera. With an area 300 high and an inset of 24,
// each segment has 84 rows, so a point 42 rows above the bottom stop gives about 515 us, halfway
// from 30 to 1000. The repainted area reaches further left because the labels stand there.
void DialogCrop::SetSliderFrom(const QPoint& point) {
  sliderValue = camforms::ExposureAtY(exposureArea, SliderInset(), point.y());
  update(exposureArea.adjusted(-S(60), 0, 0, 0));
}

void DialogCrop::mousePressEvent(QMouseEvent* event) {
  DialogBase::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  // Held under another host's lock, the rectangle stays as chosen.
  if (!cropOnScreen.isEmpty() && cropOnScreen.contains(p) && !Held()) {
    // The crop is tested before the slider, so a press starts one drag or the other and not both.
    // The hit test uses the rectangle as it was last painted.
    cropDrag = true;
    cropDragOrigin = p;
    update();
  } else if (g_appConfig.testExposureTime && !autoExposure && exposureArea.contains(p)) {
    exposureDrag = true;
    exposureDragOrigin = p;
    sliderValue = exposureTime;
    SetSliderFrom(p);
  }
}

void DialogCrop::mouseMoveEvent(QMouseEvent* event) {
  DialogBase::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  // The lock is tested again at each move, so one that arrives during a drag stops the rectangle
  // where it is.
  if (cropDrag && !Held()) {
    // A move of 10 screen pixels at a scale of 0.296875 is 33.68 camera pixels, truncated to 33.
    const QRect moved = camforms::DraggedCrop(cropRect, p - cropDragOrigin, displayScale);
    if (moved != cropRect) {
      cropRect = moved;
      // The origin advances when the rectangle has really moved. Offsets too small for one camera
      // pixel therefore add up, and a pointer pushed straight past an edge has to come back before
      // the rectangle leaves it.
      cropDragOrigin = p;
      update();
    }
  } else if (exposureDrag) {
    SetSliderFrom(p);
  }
}

// Ends either drag. A moved crop stays in the dialog until StoreChoice, while an exposure is sent
// from here.
void DialogCrop::mouseReleaseEvent(QMouseEvent* event) {
  DialogBase::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  cropDrag = false;
  if (exposureDrag) {
    exposureDrag = false;
    // Letting go more than S(48) outside the slider cancels: nothing is written, and the knob
    // returns to exposureTime because the drag flag is already cleared.
    if (exposureArea.adjusted(-S(48), -S(48), S(48), S(48)).contains(p)) {
      CameraServices* cam = GetCameraServices();
      if (!cam || !cam->SetCamExposureTime(sliderValue))
        Log(QStringLiteral("[[CCC]] DialogCrop::mouseReleaseEvent() SetCameraExposureTime error"));
      float t = 0.0f;
      // Read back even if the write failed, so the slider shows the time the camera really uses,
      // which may differ from the one asked for.
      if (cam && cam->GetCamExposureTime(t))
        exposureTime = t;
      else
        Log(QStringLiteral("[[CCC]] DialogCrop::mouseReleaseEvent() GetCameraExposureTime error"));
    }
  }
  update();
}

void DialogCrop::paintEvent(QPaintEvent* event) {
  DialogBase::paintEvent(event);
  if (pictureArea.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  if (!picture.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawPixmap(pictureArea, picture);
    if (displayScale != 0.0 && !cropRect.isEmpty()) {
      // Also the area in which a press starts a drag, so it must be set on each paint with a crop.
      // Positions and sizes are truncated: 960 x 720 at 160, 120 with a scale of 0.296875 becomes
      // 285 x 213 at 47, 35 within the picture.
      cropOnScreen = QRect(pictureArea.left() + int(cropRect.left() * displayScale),
                           pictureArea.top() + int(cropRect.top() * displayScale), int(cropRect.width() * displayScale),
                           int(cropRect.height() * displayScale));
      const int pen = std::max(1, S(4));
      QColor c = kCropColour;
      if (cropDrag) c.setAlpha(128);
      p.setPen(QPen(c, pen));
      p.setBrush(Qt::NoBrush);
      // A pen is drawn centred on its line, so the line is moved out by half the pen's width; the
      // frame then surrounds the crop instead of covering its edge.
      const QRect r = cropOnScreen.adjusted(-pen / 2, -pen / 2, pen / 2 + 1, pen / 2 + 1);
      p.drawRect(r);
      if (bertrand) {
        const QImage lens(QStringLiteral(":/Microscope/Images/BertrandLens_B.png"));
        const int bw = cropOnScreen.width() / 3;
        // The lens image stands in the lower right corner, a third of the crop wide and half as
        // high as wide: a crop 285 wide gives 95 x 47, starting 63 above the lower edge.
        const QRect at(cropOnScreen.right() + 1 - bw, cropOnScreen.bottom() + 1 - bw * 2 / 3, bw, bw / 2);
        if (!lens.isNull()) p.drawImage(at, lens);
      }
    } else if (cropRect.isEmpty()) {
      // Without a crop the old screen rectangle must go, or a press there would still start a
      // drag.
      cropOnScreen = QRect();
    }
    // The test text is left out as long as either white balance value is 0.
    if (g_appConfig.testDrawInfo && g_appConfig.whiteBalanceRed != 0.0f && g_appConfig.whiteBalanceBlue != 0.0f) {
      QFont f = p.font();
      f.setBold(true);
      f.setPixelSize(S(24));
      p.setFont(f);
      p.setPen(QColor(255, 80, 255));
      const QRect upper(pictureArea.left(), pictureArea.top(), pictureArea.width(), pictureArea.height() / 2);
      p.drawText(upper, Qt::AlignCenter,
                 QString::asprintf("WhiteBalance\nRed=%.4f, Blue=%.4f", double(g_appConfig.whiteBalanceRed),
                                   double(g_appConfig.whiteBalanceBlue)));
    }
  }
  if (g_appConfig.testExposureTime && !exposureArea.isEmpty()) DrawExposureSlider(p);
}

// Draws the track, the filled part from the knob down to the bottom stop, the knob and the labels.
// Grey colours show that automatic exposure is on and the slider cannot be moved.
void DialogCrop::DrawExposureSlider(QPainter& p) {
  const int inset = SliderInset();
  const int top = exposureArea.top() + inset, bottom = exposureArea.top() + exposureArea.height() - inset;
  const int cx = exposureArea.center().x();
  // During a drag the pointer's value is shown; otherwise it is the time last read from the
  // camera.
  const float value = exposureDrag ? sliderValue : exposureTime;
  const QColor track = autoExposure ? QColor(110, 110, 110) : QColor(175, 132, 12);
  const QColor fill = autoExposure ? QColor(130, 130, 130) : QColor(255, 165, 0);
  const QColor knob = autoExposure ? QColor(170, 170, 170) : QColor(255, 220, 20);
  const int knobY = camforms::YOfExposure(exposureArea, inset, value);
  QPen pen(track, S(8), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.drawLine(cx, top, cx, bottom);
  pen.setColor(fill);
  p.setPen(pen);
  p.drawLine(cx, knobY, cx, bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(knob);
  p.drawEllipse(QPoint(cx, knobY), S(10), S(10));
  QFont f = p.font();
  f.setBold(false);
  f.setPixelSize(S(9));
  p.setFont(f);
  p.setPen(Qt::white);
  // The labels use the same three equal segments as the slider's scale, from 100 ms at the top
  // stop to 30 us at the bottom; at least 1, so a very small area still gives a valid step.
  const int segment = std::max(1, (bottom - top) / 3);
  const QStringList stops{QStringLiteral("%1ms").arg(100), QStringLiteral("%1ms").arg(10), QStringLiteral("%1ms").arg(1),
                          QStringLiteral("%1us").arg(30)};
  for (int i = 0; i < 4; ++i)
    p.drawText(QRect(exposureArea.left() - S(60), top + i * segment - S(8), S(56), S(16)),
               Qt::AlignRight | Qt::AlignVCenter, stops[i]);
  f.setPixelSize(S(16));
  p.setFont(f);
  // Values are in microseconds and change unit at 1000: 515 is shown as 515.0us and 5500 as 5.5ms.
  const QString shown = value < 1000.0f ? QString::asprintf("%.1fus", double(value))
                                        : QString::asprintf("%.1fms", double(value) / 1000.0);
  p.drawText(QRect(exposureArea.left() - S(120), knobY - S(12), S(112), S(24)), Qt::AlignRight | Qt::AlignVCenter,
             shown);
  if (g_appConfig.testDrawInfo) {
    f.setPixelSize(S(24));
    p.setFont(f);
    p.setPen(QColor(255, 80, 255));
    p.drawText(pictureArea, Qt::AlignCenter,
               QString::asprintf("ExposureTime = %.1f us\n   Min = %.1f us\n   Max = %.1f us", double(value),
                                 double(cameraMin), double(cameraMax)));
  }
}
