/*
 * Builds and drives the popups of the branch unit, the four-channel LED illuminator, the epi LED
 * and the fibre light. Each Layout creates widgets under numbered names, and the update methods
 * find them again by those names, so Layout has to run first. Clicks arrive as small codes that
 * pack the kind of button and its channel, and the shown state is read from the shared g_sData.
 * Branch, illuminator and epi switch requests are sent when a body is driven; otherwise they are
 * written into g_sData and the popup is redrawn at once.
 */
#include "UnitPopups.h"

#include <QHash>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "BranchUnits.h"
#include "DesignCustom.h"
#include "DialogEnv.h"
#include "DrivingState.h"
#include "FormScale.h"
#include "Ka7UsageBits.h"
#include "LightRequests.h"
#include "MicSendService.h"
#include "ModelLog.h"
#include "QmcRecords.h"
#include "RecordMerge.h"
#include "SystemRequests.h"
#include "DesignCode.h"

namespace {
constexpr DesignCode kButton = 0x2010004000010002ull;
constexpr DesignCode kImageButton = 0x2010008000020001ull;
// Text centred across, at the bottom of its rectangle.
constexpr int kBottomCentre = 0x44;
const QColor kWhite(255, 255, 255);
// Alpha 127 of 255 is about half, for the texts of a channel that is off, absent or reloading.
const QColor kDimmed(255, 255, 255, 127);

double Sc() { return DialogScale(); }

// Returns what Data reported, or 0 if the lambda has not run by then. The callers here ignore the
// result.
int Send(const QmcData& record, bool dropWhenBusy) {
  int sent = 0;
  SendToBody([&](BodyQueue& frames) { sent = frames.Data(record, dropWhenBusy); }).AsUsersSend();
  return sent;
}

// The scroll area of a DialogScroll narrowed by 4 on both sides.
void NarrowScrollArea(DialogScroll* d) {
  // Changes contentRect in place, so a second call on the same rectangle would take another 4 off
  // each side.
  d->contentRect.adjust(S(4), 0, -S(4), 0);
  if (d->scrollArea) d->scrollArea->setGeometry(d->contentRect);
}

// The frame of the two four-channel popups: their scrolling content narrowed
// and at least four rows of 89 high. Where the rows do not fit (the phone
// layout) the content leaves room for the scroll bar, which would otherwise
// cover the buttons at its right edge. Returns the row height; the content
// widget's width is the width to lay the rows in.
int LayoutChannelRows(DialogScroll* d) {
  // The qualified call bypasses the virtual override. A plain Layout(0) would enter the popup's
  // own Layout, which calls this function, and recurse without end.
  d->DialogScroll::Layout(0);
  NarrowScrollArea(d);
  // At scale 1 a content 400 high gives rows of 100 and no scroll bar. At 300 the rows stay at 89,
  // the content becomes 356 high, and the width gives up the scroll bar and 2 more.
  const int R = std::max(S(89), d->contentRect.height() / 4);
  const int height = std::max(d->contentRect.height(), 4 * S(89));
  int width = d->contentRect.width();
  if (height > d->contentRect.height()) width -= d->scrollArea->verticalScrollBar()->sizeHint().width() + S(2);
  d->contentWidget->resize(width, height);
  return R;
}

// Null when the widget could not be made, as with the two other helpers that return one; callers
// test the result before wiring or filling it.
DesignButton* OnButton(DesignManage& design, QWidget* parent, QAbstractScrollArea* clip, int n, const QRect& rect,
                       int font) {
  auto* on = qobject_cast<DesignButton*>(design.Create(parent, kButton, QStringLiteral("buttonON%1").arg(n), clip));
  if (!on) return nullptr;
  on->setGeometry(rect);
  on->textRect = on->rect();
  on->fontPixelSize = font;
  on->textColor = kWhite;
  return on;
}

// The 3-high line under a channel's row, across the whole width.
void RowSeparator(DesignManage& design, QWidget* parent, QAbstractScrollArea* clip, int n, int bottom, int width) {
  if (auto* sep = qobject_cast<DesignCustom*>(design.Create(parent, kCustom, QStringLiteral("labelSep%1").arg(n), clip))) {
    sep->SetCustomKind(13);
    // The line lies inside its row: with the row's bottom at 200 it starts at 197 at scale 1.
    sep->setGeometry(0, bottom - S(3), width, S(3));
  }
}

DesignButton* ArrowButton(DesignManage& design, QWidget* parent, QAbstractScrollArea* clip, const QString& name,
                          bool forward, const QRect& rect) {
  auto* b = qobject_cast<DesignButton*>(design.Create(parent, kButton, name, clip));
  if (!b) return nullptr;
  b->setGeometry(rect);
  const int icon = S(32);
  // Centred in the button: an icon of 32 in a button of 48 starts at 8.
  b->imageRect = QRect((rect.width() - icon) / 2, (rect.height() - icon) / 2, icon, icon);
  b->SetImage(forward ? QStringLiteral("btn_arrow_forward.png") : QStringLiteral("btn_arrow_back.png"));
  return b;
}

DesignBase* TextLabel(DesignManage& design, QWidget* parent, QAbstractScrollArea* clip, const QString& name,
                      const QRect& rect, int font, int flags) {
  DesignBase* l = design.Create(parent, kPlainLabel, name, clip);
  if (!l) return nullptr;
  l->setGeometry(rect);
  // Relative to the label itself, so it starts at 0,0 wherever the label stands.
  l->textRect = QRect(0, 0, rect.width(), rect.height());
  l->fontPixelSize = font;
  l->textColor = kWhite;
  l->textFlags = flags;
  return l;
}

}  // namespace

// ---------------------------------------------------------------- branch unit

DialogMosa::DialogMosa(QWidget* parent) : DialogBase(parent) {}

DialogMosa::~DialogMosa() = default;

namespace {

const char* const kMosaPictures[3] = {":/Microscope/Images/Mosa_Upper.png", ":/Microscope/Images/Mosa_Right.png",
                                      ":/Microscope/Images/Mosa_Left.png"};

// A picture's size once scaled into `target` (as QImage::scaled makes it), read
// from the file's header: the main window lays out both branch popups at start,
// and decoding and scaling their pictures then held the start back.
QSize ScaledPictureSize(const char* file, QSize target) {
  QSize size = QImageReader(QString::fromLatin1(file)).size();
  if (!size.isValid()) return QSize();
  // Uses the same aspect rule as ScaledPicture, so the room laid out matches the picture painted
  // later. A 400 by 300 picture in a 200 by 200 target becomes 200 by 150.
  if (target.width() > 0 && target.height() > 0) size = size.scaled(target, Qt::KeepAspectRatio);
  return size;
}

// The picture scaled into `target`, decoded and scaled once for every branch
// popup of that size (on the GUI thread, where popups paint).
QImage ScaledPicture(int index, QSize target) {
  // Keyed by picture and target size, so popups of different sizes do not share an entry. Entries
  // stay until the program ends.
  static QHash<QPair<int, QPair<int, int>>, QImage> made;
  const auto key = qMakePair(index, qMakePair(target.width(), target.height()));
  auto it = made.constFind(key);
  if (it != made.constEnd()) return *it;
  QImage img(QString::fromLatin1(kMosaPictures[index]));
  if (!img.isNull() && target.width() > 0 && target.height() > 0)
    img = img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // A picture that failed to load is not stored, so the next call tries again.
  if (!img.isNull()) made.insert(key, img);
  return img;
}

}  // namespace

QImage DialogMosa::Picture(int index) {
  if (index < 0 || index > 2) return QImage();
  // Loaded at first use, normally the first paint, and kept until Layout clears it.
  if (images[index].isNull()) images[index] = ScaledPicture(index, pictureTarget_);
  return images[index];
}

void DialogMosa::Layout(int code) {
  itemCode = code;
  DialogBase::Layout(0);
  const double s = Sc();
  // Starts from a rectangle 20 wider on both sides and 12 higher at the top than contentRect, with
  // the bottom unchanged.
  QRect a = contentRect.adjusted(-S(20), -S(12), S(20), 0);
  margin = popups::BranchMargin(g_iScreenType);
  pictureTarget_ = popups::BranchPictureTarget(a, margin, s);
  // The held pictures were scaled for the earlier target and must not outlive it.
  for (QImage& img : images) img = QImage();
  // The first picture's size serves for placing all three; the other two are not measured.
  pictureSize_ = ScaledPictureSize(kMosaPictures[0], pictureTarget_);
  area_ = popups::FitBranchArea(a, margin, pictureSize_, s);
  for (int k = 1; k <= 3; ++k) {
    auto* b = qobject_cast<DesignButton*>(design.Create(this, kButton, QStringLiteral("button%1").arg(k), nullptr));
    if (!b) continue;
    b->fontPixelSize = g_iScreenType >= 2 ? 13 : 14;
    b->textColor = kWhite;
    b->textFlags = kTextCentred;
    b->resize(S(156), S(46));
    b->textRect = b->rect();
    connect(b, &DesignButton::clicked, this, [this, k] { buttonClicked(k); });
  }
}

// With relayout the buttons are placed, named and shown anew. Without it just the picture is
// chosen again, so a change of mirrored, drivable or subBranchPresent needs relayout for the
// buttons to follow.
void DialogMosa::Refresh(bool relayout) {
  if (relayout) {
    const popups::BranchPlacement p =
        popups::PlaceBranchButtons(area_, margin, pictureSize_, mirrored, Sc());
    imageOrigin = p.imageOrigin;
    for (int k = 1; k <= 3; ++k) {
      auto* b = FindDesign<DesignButton>(design, QStringLiteral("button%1").arg(k));
      if (!b) continue;
      b->setGeometry(p.buttons[k - 1]);
      b->textRect = b->rect();
      QString name;
      GetMosaModuleName(name, Branch(), popups::BranchButtonModule(k, subBranchPresent, mirrored), true);
      b->setText(popups::BranchButtonText(k, name));
      // Buttons 2 and 3 stay visible but passive when the unit cannot be driven. Button 1 is never
      // passive; it is hidden unless the unit is drivable and a sub branch is present.
      b->passive = k != 1 && !drivable;
      b->setVisible(k != 1 || (drivable && subBranchPresent));
      b->update();
    }
  }
  const int main = Branch() == 1 ? g_sData.iMosaMainBranch1 : g_sData.iMosaMainBranch2;
  imageIndex = popups::BranchImageIndex(main, subBranchPresent, g_sData.iMosaSubBranch);
  update();
}

void DialogMosa::buttonClicked(int code) {
  // No request is made while the popup stands for no branch.
  if (code < 1 || code > 3 || Branch() == 0) return;
  const QmcData request = popups::BranchButtonRequest(itemCode, code, subBranchPresent);
  if (!IsOfflineOrManualBody()) {
    // The picture follows the body's answer.
    Send(request, true);
    return;
  }
  // No answer will come without a driven body, so the request itself becomes the state. The
  // buttons keep their places, hence no relayout.
  popups::WriteBranchRequest(g_sData, request);
  Refresh(false);
}

void DialogMosa::paintEvent(QPaintEvent* event) {
  DialogBase::paintEvent(event);
  // imageIndex counts from 1 and Picture from 0; any value outside 1 to 3 paints no picture.
  if (imageIndex < 1 || imageIndex > 3) return;
  const QImage img = Picture(imageIndex - 1);
  if (img.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Flipped left to right only; the cached picture itself stays unmirrored.
  p.drawImage(imageOrigin, mirrored ? img.mirrored(true, false) : img);
}

// ---------------------------------------------------------------- LED illuminator

DialogBrisa::DialogBrisa(QWidget* parent) : DialogScroll(parent) { buttonSeparators = false; }

DialogBrisa::~DialogBrisa() = default;

// Decides how much of the popup is in use: four rows with link boxes when true, the first row
// without a box when false.
bool DialogBrisa::AsyncMode() { return g_sDedicated.iSet1238 == 1; }

void DialogBrisa::Layout(int /*code*/) {
  const int R = LayoutChannelRows(this);
  const int type = g_iScreenType;
  const int W = contentWidget->width();
  const int F = type == 0 ? 20 : 18;
  const int rightMargin = S(type == 0 ? 30 : type == 1 ? 0 : 16);
  const int gap = S(type == 0 ? 26 : type == 1 ? 13 : 6);
  const int numberWidth = S(type == 0 ? 5 * 20 + 6 * 24 : 5 * 10 + 6 * 24);
  const int arrow = S(48);
  const int rightGroup = 2 * arrow + 2 * gap + numberWidth;
  const int checkX = S(type == 0 ? 24 : 22);
  const int columnX = checkX + S(40);
  // The name column gets what the right-hand group leaves, at most five font sizes, and never a
  // negative width on a narrow screen.
  const int columnW = std::max(0, std::min(S(5 * F), W - S(44) - rightGroup));
  // Placed from the right edge inwards. For type 0 at scale 1 and a width of 600, the up arrow is
  // at 522, the number at 252 and the down arrow at 178; the name column runs from 64 to 164.
  const int upX = W - rightMargin - arrow;
  const int numberX = upX - gap - numberWidth;
  const int downX = numberX - gap - arrow;
  QWidget* c = contentWidget;
  for (int n = 1; n <= 4; ++n) {
    const int rowTop = (n - 1) * R;
    // Centres a block 74 high in the row and lifts it by 10: a row of 100 puts it 3 below the
    // row's top.
    const int top = rowTop + (R - S(74)) / 2 - S(10);
    if (auto* check = qobject_cast<DesignButton*>(
            design.Create(c, kImageButton, QStringLiteral("check%1").arg(n), scrollArea))) {
      check->setGeometry(checkX, top + S(50), S(32), S(32));
      check->imageRect = check->rect();
      // Codes run in fours: 1 to 4 switch, 5 to 8 step down, 9 to 12 step up and 13 to 16 toggle
      // the link.
      connect(check, &DesignButton::clicked, this, [this, n] { buttonClicked(12 + n); });
    }
    if (DesignBase* title = TextLabel(design, c, scrollArea, QStringLiteral("labelTitle%1").arg(n),
                                      QRect(columnX, top, columnW, S(33)), F, kBottomCentre))
      title->setText(QStringLiteral("LED%1").arg(n));
    if (auto* on = OnButton(design, c, scrollArea, n, QRect(columnX, top + S(48), columnW, S(38)), F))
      connect(on, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
    if (auto* down = ArrowButton(design, c, scrollArea, QStringLiteral("buttonDown%1").arg(n), false,
                                 QRect(downX, top + S(33), arrow, arrow)))
      connect(down, &DesignButton::clicked, this, [this, n] { buttonClicked(4 + n); });
    if (auto* up = ArrowButton(design, c, scrollArea, QStringLiteral("buttonUp%1").arg(n), true,
                               QRect(upX, top + S(33), arrow, arrow)))
      connect(up, &DesignButton::clicked, this, [this, n] { buttonClicked(8 + n); });
    TextLabel(design, c, scrollArea, QStringLiteral("labelValue%1").arg(n), QRect(numberX, top, numberWidth, S(33)),
              F, kBottomCentre);
    if (auto* bar = qobject_cast<DesignCustom*>(
            design.Create(c, kCustom, QStringLiteral("Indicator%1").arg(n), scrollArea))) {
      bar->SetCustomKind(34);
      bar->setGeometry(numberX, top + S(53), numberWidth, S(8));
    }
    RowSeparator(design, c, scrollArea, n, rowTop + R, W);
  }
}

// Channels count from 0 here, while the widget names count from 1.
DesignCustom* DialogBrisa::Bar(int channel) const {
  return FindDesign<DesignCustom>(design, QStringLiteral("Indicator%1").arg(channel + 1));
}

QRect DialogBrisa::BarOnScreen(int channel) const {
  DesignCustom* bar = Bar(channel);
  if (!bar) return {};
  // In screen coordinates, because the bar moves with the scrolled content while the mouse events
  // are taken at their global position.
  return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

void DialogBrisa::SetCheckImage(int channel, bool on) {
  if (DesignBase* check = design.find(QStringLiteral("check%1").arg(channel + 1)))
    check->SetImage(on ? QStringLiteral("checkmark.png") : QStringLiteral("checkmark_outline.png"), true);
}

void DialogBrisa::ShowChannelLevel(int channel, int level) {
  // Also drops the -1 that LevelFromX gives when no drag is under way.
  if (channel < 0 || channel > 3 || level < 0 || level > 100) return;
  if (DesignCustom* bar = Bar(channel)) {
    bar->level = level;
    // Painted at once rather than queued, so the bar keeps up with the pointer.
    bar->repaint();
  }
  if (DesignBase* value = design.find(QStringLiteral("labelValue%1").arg(channel + 1)))
    value->setText(QString::number(level), true);
}

void DialogBrisa::UpdateData() {
  const bool wasOn = updatesEnabled();
  // Painting is held back while the rows change, and the earlier setting is restored at the end,
  // so a caller that had it off keeps it off.
  setUpdatesEnabled(false);
  const bool async = AsyncMode();
  // Links belong to the four-row mode; cleared here, they cannot carry over when that mode
  // returns.
  if (!async) links.Clear();
  const bool trigger = g_sDedicated.iSet123C == 1;
  for (int n = 1; n <= 4; ++n) {
    const int i = n - 1;
    const bool shown = async || n == 1;
    // A negative switch value means the channel is absent; 0 is off and 1 is on.
    const bool present = g_sData.iBrisaSwitch[i] >= 0;
    for (const char* stem : {"labelTitle", "buttonDown", "buttonUp", "labelSep", "labelValue", "Indicator"})
      if (DesignBase* w = design.find(QString::fromLatin1(stem) + QString::number(n))) w->setVisible(shown);
    for (const char* stem : {"buttonDown", "buttonUp"})
      if (DesignBase* w = design.find(QString::fromLatin1(stem) + QString::number(n))) w->setEnabled(present);
    if (DesignBase* check = design.find(QStringLiteral("check%1").arg(n))) {
      check->setVisible(async);
      if (async) SetCheckImage(i, links.linked[i]);
    }
    if (DesignBase* on = design.find(QStringLiteral("buttonON%1").arg(n))) {
      // An absent channel's buttons look as dead as they are.
      on->setEnabled(!trigger && present);
      on->setVisible(shown);
      on->setText(g_sData.iBrisaSwitch[i] == 1 ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    if (DesignBase* value = design.find(QStringLiteral("labelValue%1").arg(n))) {
      value->textColor = kWhite;
      value->setText(QString::number(g_sData.iBrisaPos[i]));
    }
    if (DesignCustom* bar = Bar(i)) {
      bar->barColor = popups::BrisaBarColor(async, g_sMetaData.iLedWavelength2[i]);
      // The bar takes nothing below 0, while the label prints the number as recorded.
      bar->level = std::max(0, g_sData.iBrisaPos[i]);
      bar->update();
    }
  }
  // Arm is called when a change goes out, DataArrived when the state is shown again, and Accept
  // before a click or press is taken.
  ignore.DataArrived(g_appConfig.brisaOpeIgnoreType);
  setUpdatesEnabled(wasOn);
}

// Takes a channel from 0 and handles the switch and level bits; any other bit leaves before the
// ignore state is armed.
void DialogBrisa::SendChannelChange(int bit, int channel, int value) {
  if (channel < 0 || channel > 3) return;
  const bool async = AsyncMode();
  QmcData request;
  if (bit == KA7_QMC_BIT_BRISA_SWITCH) {
    request = popups::BrisaSwitchRequest(g_sData, channel, value, async);
  } else if (bit == KA7_QMC_BIT_BRISA_POS) {
    QList<QPair<int, int>> shown;
    // With links, one level change may move several channels. The request fills shown with channel
    // and level pairs, which are displayed without waiting for an answer.
    request = popups::BrisaLevelRequest(g_sData, links, channel, value, async, &shown);
    for (const auto& [k, level] : shown) ShowChannelLevel(k, level);
  } else {
    return;
  }
  ignore.Arm(g_appConfig.brisaOpeIgnoreType);
  if (!IsOfflineOrManualBody()) {
    Send(request, false);
    return;
  }
  // Without a body driven the mirror takes what the body would have taken.
  if (bit == KA7_QMC_BIT_BRISA_SWITCH) std::copy(std::begin(request.iBrisaSwitch), std::end(request.iBrisaSwitch), g_sData.iBrisaSwitch);
  else std::copy(std::begin(request.iBrisaPos), std::end(request.iBrisaPos), g_sData.iBrisaPos);
  // Besides redrawing, this calls ignore.DataArrived after the Arm above.
  UpdateData();
}

void DialogBrisa::buttonClicked(int code) {
  if (code < 1 || code > 16) return;
  if (!ignore.Accept(g_appConfig.brisaOpeIgnoreType, g_appConfig.brisaOpeIgnoreMsec)) return;
  // The buttons count channels from 1, the records from 0.
  const int channel = (code - 1) % 4;
  // Code 7 gives channel 2 and kind 1, which is a step down of the third channel.
  const int kind = (code - 1) / 4;
  const int sw = g_sData.iBrisaSwitch[channel];
  const int level = g_sData.iBrisaPos[channel];
  switch (kind) {
    case 0:
      // An absent channel is left alone; otherwise 1 becomes 0 and 0 becomes 1.
      if (sw >= 0) SendChannelChange(KA7_QMC_BIT_BRISA_SWITCH, channel, sw == 1 ? 0 : 1);
      break;
    case 1:
      // Stops at 0, as the step up below stops at 100, so no request leaves the range.
      if (sw >= 0 && level > 0) SendChannelChange(KA7_QMC_BIT_BRISA_POS, channel, level - 1);
      break;
    case 2:
      if (sw >= 0 && level < 100) SendChannelChange(KA7_QMC_BIT_BRISA_POS, channel, level + 1);
      break;
    case 3:
      // Linking sends nothing; it hands the current levels to the links and changes the check
      // mark.
      links.Toggle(channel, g_sData.iBrisaPos);
      SetCheckImage(channel, links.linked[channel]);
      break;
    default:
      break;
  }
}

// Gives -1 without a drag and 0 when the bar is missing. Otherwise the x is a screen coordinate
// measured against the bar.
int DialogBrisa::LevelFromX(int x) const {
  if (dragChannel < 0) return -1;
  const QRect bar = BarOnScreen(dragChannel);
  if (bar.isNull()) return 0;
  return popups::BrisaLevelFromX(x, bar.left(), bar.width());
}

void DialogBrisa::ShowLinkedLevels(int channel, int level) {
  ShowChannelLevel(channel, level);
  // The others follow only when the dragged channel is itself linked. Nothing is sent or stored
  // here, just displayed.
  if (!links.linked[channel]) return;
  for (int k = 0; k < 4; ++k)
    if (k != channel && links.linked[k]) ShowChannelLevel(k, links.LinkedLevel(k, channel, level));
}

void DialogBrisa::mousePressEvent(QMouseEvent* event) {
  DialogScroll::mousePressEvent(event);
  // Held under another host's lock: the levels take nothing.
  if (event->button() != Qt::LeftButton || Held()) return;
  if (!ignore.Accept(g_appConfig.brisaOpeIgnoreType, g_appConfig.brisaOpeIgnoreMsec)) return;
  const QPoint at = event->globalPosition().toPoint();
  // In the single-row mode the hidden bars must not take a press.
  const int rows = AsyncMode() ? 4 : 1;
  // The bar is just 8 high; a margin of 16 on every side makes the area that can be grabbed 40
  // high at scale 1.
  const int grip = S(16);
  for (int ch = 0; ch < rows; ++ch) {
    if (!popups::BrisaChannelPresent(g_sData, ch)) continue;
    if (!BarOnScreen(ch).adjusted(-grip, -grip, grip, grip).contains(at)) continue;
    // Set before the level is worked out, since LevelFromX measures against the bar of
    // dragChannel.
    dragChannel = ch;
    ShowChannelLevel(ch, LevelFromX(at.x()));
    return;
  }
}

void DialogBrisa::mouseMoveEvent(QMouseEvent* event) {
  DialogScroll::mouseMoveEvent(event);
  if (dragChannel < 0) return;
  // A drag only previews the levels; the one request goes out on release.
  ShowLinkedLevels(dragChannel, LevelFromX(event->globalPosition().toPoint().x()));
}

void DialogBrisa::mouseReleaseEvent(QMouseEvent* event) {
  DialogScroll::mouseReleaseEvent(event);
  if (dragChannel < 0) return;
  if (Held()) {
    // Held during the drag: nothing goes out, the levels are the body's again.
    dragChannel = -1;
    UpdateData();
    return;
  }
  const int channel = dragChannel;
  // Read while dragChannel is still set; after the reset it would be -1.
  const int level = LevelFromX(event->globalPosition().toPoint().x());
  ShowChannelLevel(channel, level);
  // The channel may have gone absent during the drag, and then no level is sent.
  if (popups::BrisaChannelPresent(g_sData, channel)) SendChannelChange(KA7_QMC_BIT_BRISA_POS, channel, level);
  dragChannel = -1;
}

// ---------------------------------------------------------------- epi LED

DialogEpiLed::DialogEpiLed(QWidget* parent) : DialogScroll(parent) { buttonSeparators = false; }

DialogEpiLed::~DialogEpiLed() = default;

void DialogEpiLed::Layout(int /*code*/) {
  const int R = LayoutChannelRows(this);
  const int type = g_iScreenType;
  const int W = contentWidget->width();
  const int F = type == 0 ? 20 : 18;
  const int stepFont = type == 0 ? 17 : 16;
  const int leftMargin = S(type == 0 ? 20 : 0);
  const int rightMargin = S(type == 0 ? 30 : 0);
  const int gap = S(type == 0 ? 26 : 13);
  const int columnGap = S(type == 0 ? 20 : 10);
  const int cell = S(24), arrow = S(48);
  // Six cells of 24 with five gaps: 244 wide for type 0 at scale 1, and 194 for the others.
  const int columns = 6 * cell + 5 * columnGap;
  const int upX = W - rightMargin - arrow;
  const int firstColumn = upX - gap - columns;
  const int downX = firstColumn - gap - arrow;
  // For type 0 at scale 1 and a width of 600, downX is 178, so the button may be 92 wide instead
  // of 100. It then covers 42 to 134, and the wavelength label below reaches 22 further on both
  // sides, from 20 to 156.
  const int onW = std::max(0, std::min(S(5 * F), downX - leftMargin - S(22) - S(44)));
  QWidget* c = contentWidget;
  for (int n = 1; n <= 4; ++n) {
    const int rowTop = (n - 1) * R;
    // The button of 38 and the label of 33 make a block of 71, centred in the row without its
    // 3-high separator.
    const int top = rowTop + (R - S(3) - S(71)) / 2;
    if (auto* on = OnButton(design, c, scrollArea, n, QRect(leftMargin + S(22), top, onW, S(38)), F))
      connect(on, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
    TextLabel(design, c, scrollArea, QStringLiteral("labelWL%1").arg(n), QRect(leftMargin, top + S(38), onW + S(44), S(33)),
              F, kBottomCentre);
    const int armsTop = top + (S(71) - arrow) / 2;
    if (auto* down = ArrowButton(design, c, scrollArea, QStringLiteral("buttonDown%1").arg(n), false,
                                 QRect(downX, armsTop, arrow, arrow)))
      connect(down, &DesignButton::clicked, this, [this, n] { buttonClicked(n + 4); });
    if (auto* up = ArrowButton(design, c, scrollArea, QStringLiteral("buttonUp%1").arg(n), true,
                               QRect(upX, armsTop, arrow, arrow)))
      connect(up, &DesignButton::clicked, this, [this, n] { buttonClicked(n + 8); });
    for (int k = 1; k <= 6; ++k) {
      const int x = firstColumn + (k - 1) * (cell + columnGap);
      // Numbers the columns through all rows, 1 to 24: row 2, column 3 is 9. UpdateData uses the
      // same formula to find them.
      const int index = 6 * (n - 1) + k;
      // The sixth text gets two cells and starts at the left, so it can run on past its indicator.
      if (DesignBase* scale = TextLabel(design, c, scrollArea, QStringLiteral("labelScale%1").arg(index),
                                        QRect(x, armsTop, k == 6 ? 2 * cell : cell, cell), stepFont,
                                        k == 6 ? kTextLeftMiddle : kTextCentred))
        scale->setText(popups::EpiLedScaleText(k));
      if (DesignBase* ind = design.Create(c, kPlainLabel, QStringLiteral("labelIndicator%1").arg(index), scrollArea)) {
        ind->setGeometry(x, armsTop + cell, cell, cell);
        ind->imageRect = ind->rect();
        ind->SetImage(QStringLiteral("fervolux_off.png"));
      }
    }
    RowSeparator(design, c, scrollArea, n, rowTop + R, W);
  }
}

void DialogEpiLed::showEvent(QShowEvent* event) {
  DialogScroll::showEvent(event);
  // The dimmed look of an indicator can be made only once it is visible.
  for (int index = 1; index <= 24; ++index)
    if (DesignBase* ind = design.find(QStringLiteral("labelIndicator%1").arg(index))) {
      ind->MakeDisabledImage(50);
      ind->update();
    }
}

void DialogEpiLed::UpdateData(bool all) {
  const bool wasOn = updatesEnabled();
  setUpdatesEnabled(false);
  for (int n = 1; n <= 4; ++n) {
    // Without all, just the row of the selected unit is refreshed; a unit outside 1 to 4 refreshes
    // none.
    if (!all && n != g_sData.iEpiLedUnit) continue;
    const int sw = g_sData.iEpiLedSwitch[n - 1];
    const int step = g_sData.iEpiLedPos[n - 1];
    // The ON button needs a present channel, the arrows and scale also one that is switched on.
    // With sw at 0 the button works and the rest is dimmed; while reloading everything is off.
    const bool on = sw >= 0 && !reloading;
    const bool active = sw == 1 && !reloading;
    if (DesignBase* b = design.find(QStringLiteral("buttonON%1").arg(n))) {
      b->setEnabled(on);
      b->setText(sw == 1 ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    for (const char* stem : {"buttonDown", "buttonUp"})
      if (DesignBase* b = design.find(QString::fromLatin1(stem) + QString::number(n))) b->setEnabled(active);
    if (DesignBase* wl = design.find(QStringLiteral("labelWL%1").arg(n))) {
      wl->textColor = active ? kWhite : kDimmed;
      wl->setText(FormatWavelength(g_sMetaData.iLedWavelength[n - 1]));
    }
    for (int k = 1; k <= 6; ++k) {
      const int index = 6 * (n - 1) + k;
      if (DesignBase* scale = design.find(QStringLiteral("labelScale%1").arg(index))) {
        scale->textColor = active ? kWhite : kDimmed;
        scale->update();
      }
      if (DesignBase* ind = design.find(QStringLiteral("labelIndicator%1").arg(index))) {
        ind->SetImage(popups::EpiLedIndicator(k, step, active));
        // Made again after SetImage, since the indicator may just have changed.
        ind->MakeDisabledImage(50);
        ind->setEnabled(active);
        ind->repaint();
      }
    }
    ModelLog(QStringLiteral("### DialogEpiLed::UpdateData: Ch%1,%2,%3").arg(n).arg(sw).arg(step), 1);
  }
  setUpdatesEnabled(wasOn);
}

void DialogEpiLed::buttonClicked(int code) {
  if (code < 1 || code > 12) return;
  // Code 6 gives channel 2 and, being in 5 to 8, a step with direction 1; 9 to 12 step with
  // direction 2.
  const int channel = (code - 1) % 4 + 1;
  const int sw = g_sData.iEpiLedSwitch[channel - 1];
  if (sw < 0) return;
  // Emitted before any request goes out, so a listener learns of the change first. The flag is
  // true for a step and false for a switch.
  emit userChangesChannel(channel, code > 4);
  if (code <= 4) {
    const int next = sw == 1 ? 0 : 1;
    QmcData r;
    InitQmcData(r);
    r.uiDataUsageMask = QMC_DATA_MASK_EPILED_UNIT | QMC_DATA_MASK_EPILED_SWITCH;
    r.iEpiLedUnit = channel;
    // The array is sent whole, so the other channels' values are copied in and keep their state;
    // only the tapped one differs.
    std::copy(std::begin(g_sData.iEpiLedSwitch), std::end(g_sData.iEpiLedSwitch), r.iEpiLedSwitch);
    r.iEpiLedSwitch[channel - 1] = next;
    if (!IsOfflineOrManualBody()) {
      ModelLog(QStringLiteral("### DialogEpiLed: Ch%1, Switch%2").arg(channel).arg(next), 1);
      Send(r, true);
      return;
    }
    // The channel switched is the one selected, as on a body.
    MergeRequestIntoState(g_sData, r);
    UpdateData(true);
    return;
  }
  // Said, where it goes to a body, as the step's send.
  StepEpiLedChannel(channel, code <= 8 ? 1 : 2);
  // With a body driven the display is not touched here; without one it is redrawn from g_sData at
  // once.
  if (IsOfflineOrManualBody()) UpdateData(true);
}

// ---------------------------------------------------------------- fibre light

DialogFervolux::DialogFervolux(QWidget* parent) : DialogScroll(parent) {}

DialogFervolux::~DialogFervolux() = default;

void DialogFervolux::Layout(int /*code*/) {
  DialogScroll::Layout(0);
  NarrowScrollArea(this);
  // The size tables below have three entries, so a larger screen type uses the last and a negative
  // one the first.
  const int type = std::clamp(g_iScreenType, 0, 2);
  const int W = contentRect.width(), H = contentRect.height();
  contentWidget->resize(W, H);
  const int cx = W / 2;
  const int captionFont[3] = {75, 70, 50}, numberFont[3] = {38, 35, 25};
  const int buttonSize[3] = {80, 80, 40}, iconSize[3] = {64, 64, 32};
  const int gapToNumbers[3] = {45, 45, 40}, toButtons[3] = {60, 60, 40};
  const int b = S(buttonSize[type]), icon = S(iconSize[type]);
  const int rowW = S(320);
  const int distance = S(toButtons[type]);
  // The arrows start at mid-height, but never so high that the numbers leave the top. For type 0
  // at scale 1 at least 105 is needed: a height of 300 gives 150, a height of 180 gives 105.
  const int y0 = std::max(S(gapToNumbers[type]) + distance, H / 2);
  // For types 0 and 1 the icons, not the buttons, line up with the row's ends. At scale 1 d is
  // 168, and the icon's inset of 8 puts its left edge 160 from the centre, half of the row's 320.
  const int d = type < 2 ? ((b - icon) + rowW) / 2 : rowW / 2 - S(18);
  QWidget* c = contentWidget;
  auto arrow = [&](const char* name, bool forward, int x, int code) {
    auto* button = qobject_cast<DesignButton*>(design.Create(c, kButton, QString::fromLatin1(name), scrollArea));
    if (!button) return;
    button->setGeometry(x, y0, b, b);
    button->imageRect = QRect((b - icon) / 2, (b - icon) / 2, icon, icon);
    button->SetImage(forward ? QStringLiteral("btn_arrow_forward.png") : QStringLiteral("btn_arrow_back.png"));
    // The handler copies the code and keeps no reference to Layout's locals, which are gone by the
    // time of a click.
    connect(button, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  };
  // The down arrow sends 2 and the up arrow 1, the reverse of the epi LED's step directions.
  arrow("buttonDown", false, cx - d, 2);
  arrow("buttonUp", true, cx + d - b, 1);
  // For type 2 the caption is 50 high beside buttons of 40, so it is centred on them and stands
  // out by 5 above and below.
  const int captionH = type == 2 ? S(captionFont[type]) : b;
  if (DesignBase* caption = TextLabel(design, c, scrollArea, QStringLiteral("labelND"),
                                      QRect(cx - (rowW - 2 * b) / 2, y0 + (b - captionH) / 2, rowW - 2 * b, captionH),
                                      captionFont[type], kTextCentred))
    caption->setText(QStringLiteral("ND"));
  const int cell = S(24);
  const int indicatorTop = y0 - distance;
  const int numberH = S(numberFont[type]);
  for (int j = 0; j < 6; ++j) {
    // Widgets are named after the position, not the column, so UpdateData can go through positions
    // without knowing their order on screen.
    const int k = popups::FervoluxPositionAtColumn(j);
    // Six centres 64 apart span the row of 320 exactly, from 160 left of the middle to 160 right
    // of it at scale 1.
    const int centre = cx - rowW / 2 + S(64) * j;
    if (DesignBase* ind = design.Create(c, kPlainLabel, QStringLiteral("labelIndicator%1").arg(k), scrollArea)) {
      ind->setGeometry(centre - cell / 2, indicatorTop, cell, cell);
      ind->imageRect = ind->rect();
      ind->SetImage(QStringLiteral("fervolux_off.png"));
    }
    if (DesignBase* scale = TextLabel(design, c, scrollArea, QStringLiteral("labelScale%1").arg(k),
                                      QRect(centre - S(21), indicatorTop - S(gapToNumbers[type]), S(42), numberH),
                                      numberFont[type], kTextCentred))
      scale->setText(popups::FervoluxScaleText(k));
  }
}

void DialogFervolux::UpdateData() {
  for (int k = 1; k <= 6; ++k)
    if (DesignBase* ind = design.find(QStringLiteral("labelIndicator%1").arg(k)))
      ind->SetImage(popups::FervoluxIndicator(k, g_sData.iFervoluxPos), true);
}

void DialogFervolux::buttonClicked(int code) {
  if (code != 1 && code != 2) return;
  StepFervoluxPosition(code);
  // With a body driven the indicators are left as they are here; otherwise they are redrawn right
  // after the step.
  if (IsOfflineOrManualBody()) UpdateData();
}
