/*
 * Paints a frameless black window from three pictures, scaled once at construction, and keeps a
 * list of selectable rows beside them. The row count comes from m_micTexts, while the row buttons
 * are found by object name, so texts and names have to change together. A resize alone moves no
 * child widget: whoever sizes the window calls LayoutButtons afterwards, as MainWindow does.
 * SetProgress only stores values and asks for a repaint; paintEvent turns them into the bar and
 * the message. The answer leaves as clicked(0) or clicked(1), and the receiver reads SelectedRow
 * for the choice.
 */
#include "DialogSplash.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <cmath>

#include "Startup.h"

namespace {

const QColor kAccent(255, 213, 0);
// Skin buttons drawn from their nine-slice images: Cancel and OK push, the
// rows are the same buttons, the chosen one drawn checked.
constexpr DesignCode kSplashButton =
    design::Make(design::kClassButton, design::kClickPush, design::kLookNone, 0, design::kPaintNine);
constexpr DesignCode kSplashRow = kSplashButton;
const QColor kBarBack(55, 55, 55);

// The pictures are stored at twice the size they are shown at scale 1.
QPixmap DrawBrandSymbol() {
  QPixmap pm(360, 120);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 8));
  p.drawEllipse(QPointF(70, 60), 38, 38);
  p.setPen(QPen(kAccent, 8));
  // QPainter counts angles in sixteenths of a degree: the accent arc starts at 30 degrees and
  // spans 120, so it covers the top of the ring. Its rectangle is the ring's bounding box, 70 - 38
  // = 32 and 60 - 38 = 22.
  p.drawArc(QRectF(32, 22, 76, 76), 30 * 16, 120 * 16);
  QFont f(QStringLiteral("Noto Sans"));
  f.setPixelSize(54);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(124, 0, 236, 120), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ORVEL"));
  return pm;
}

QPixmap DrawProductLogo() {
  QPixmap pm(420, 150);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f(QStringLiteral("Noto Sans"));
  f.setPixelSize(92);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  // The text ends at 370 of 420, which leaves 25 pixels at scale 1: the same right margin that
  // paintEvent gives the version line under the logo.
  p.drawText(QRectF(0, 0, 370, 110), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Ka7"));
  p.fillRect(QRectF(150, 118, 220, 6), kAccent);
  QFont g(QStringLiteral("Noto Sans"));
  g.setPixelSize(24);
  g.setLetterSpacing(QFont::AbsoluteSpacing, 5);
  p.setFont(g);
  p.drawText(QRectF(0, 124, 370, 26), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("CONTROL"));
  return pm;
}

// A line drawing of an upright microscope body.
QPixmap DrawProductIcon() {
  QPixmap pm(256, 256);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Base and arm.
  p.drawRoundedRect(QRectF(48, 206, 168, 28), 8, 8);
  QPainterPath arm;
  arm.moveTo(176, 206);
  arm.lineTo(176, 70);
  arm.quadTo(176, 44, 150, 44);
  arm.lineTo(120, 44);
  p.drawPath(arm);
  // Head and eyepieces.
  p.drawRoundedRect(QRectF(88, 34, 64, 34), 6, 6);
  p.drawLine(QPointF(98, 34), QPointF(84, 10));
  p.drawLine(QPointF(118, 34), QPointF(110, 8));
  // Nosepiece and objective.
  p.drawLine(QPointF(120, 68), QPointF(120, 104));
  p.drawLine(QPointF(108, 104), QPointF(132, 104));
  p.drawLine(QPointF(114, 104), QPointF(116, 124));
  p.drawLine(QPointF(126, 104), QPointF(124, 124));
  // Stage.
  p.setPen(QPen(kAccent, 9, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(70, 148), QPointF(176, 148));
  // Focus knob.
  p.setPen(pen);
  p.drawEllipse(QPointF(196, 168), 14, 14);
  return pm;
}

// A resource that is missing or cannot be decoded leaves the pixmap null, and the drawn picture
// takes its place.
QPixmap LoadOrDraw(const QString& resource, QPixmap (*draw)()) {
  QPixmap pm;
  if (QFile::exists(resource)) pm.load(resource);
  return pm.isNull() ? draw() : pm;
}

const char* const kLegal[3] = {
    "\u00A9 2026 Orvel Instruments. All rights reserved.",
    "Ka7 and Orvel are trademarks of Orvel Instruments.",
    "Other product names may be trademarks of their respective owners.",
};

}  // namespace

QString DialogSplash::VersionText() { return GetVersionText(false); }

DialogSplash::DialogSplash(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setModal(false);
  // Qt does not clear the background of such a widget, so paintEvent has to cover the whole
  // rectangle itself; its black fill does.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_hideTimer.setSingleShot(true);
  connect(&m_hideTimer, &QTimer::timeout, this, &DialogSplash::hideSplash);

  m_brand = LoadOrDraw(QStringLiteral(":/Design/BrandSymbol.png"), &DrawBrandSymbol);
  m_icon = LoadOrDraw(QStringLiteral(":/Design/Ka7Icon.png"), &DrawProductIcon);
  m_logo = LoadOrDraw(QStringLiteral(":/Design/Ka7Logo.png"), &DrawProductLogo);
  const double s = UiScale > 0.0f ? UiScale : 1.0;
  if (int(s) != 2) {
    // Goes from the stored double size to the wanted one: at scale 1 the 360 x 120 brand symbol
    // becomes 180 x 60, at 1.5 it becomes 270 x 90.
    auto half = [s](const QPixmap& pm) {
      return pm.scaled(int(std::lround(pm.width() * s / 2.0)), int(std::lround(pm.height() * s / 2.0)),
                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    m_brand = half(m_brand);
    m_icon = half(m_icon);
    m_logo = half(m_logo);
  }

  m_cancel = MakeButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), this, nullptr);
  m_ok = MakeButton(QStringLiteral("okButton"), QStringLiteral("OK"), this, nullptr);
  connect(m_cancel, &DesignButton::clicked, this, &DialogSplash::onCancel);
  connect(m_ok, &DesignButton::clicked, this, &DialogSplash::onOK);
  // Nothing can be confirmed yet: the first row added by AddMicList enables OK, and HideMicList
  // disables it again.
  m_ok->setEnabled(false);
  if (PhoneLayout()) m_ok->hide();

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scrollMicList"));
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent because setWidget hands it to the scroll area, which then owns it.
  m_listArea = new QWidget;
  m_listArea->setObjectName(QStringLiteral("MicListArea"));
  m_scroll->setWidget(m_listArea);
  // SizeListArea sets the size of the list area by hand; a resizable one would be stretched by the
  // scroll area instead.
  m_scroll->setWidgetResizable(false);
  m_listArea->hide();
  m_scroll->hide();
}

// The same bound as in MainWindow::findAddress, which fills a separate list dialog from screen
// type 2 on instead of this splash's rows.
bool DialogSplash::PhoneLayout() const { return g_iScreenType >= 2; }

int DialogSplash::Scaled(double v) const { return int(v * (UiScale > 0.0f ? UiScale : 1.0f)); }

DesignButton* DialogSplash::MakeButton(const QString& name, const QString& caption, QWidget* parent,
                                       QScrollArea* scroll) {
  auto* b = qobject_cast<DesignButton*>(m_design.Create(parent, scroll ? kSplashRow : kSplashButton, name, scroll));
  if (!b) return nullptr;
  b->setText(caption);
  b->textColor = Qt::white;
  b->fontPixelSize = 18;
  b->show();
  return b;
}

// The number in the name is the row's index, so names have to run from 0 without gaps. Returns
// null when there is no such button.
DesignButton* DialogSplash::Row(int row) const {
  return m_listArea ? m_listArea->findChild<DesignButton*>(QStringLiteral("MicList%1").arg(row)) : nullptr;
}

void DialogSplash::SetProgress(double value, const QString& text) {
  if (value >= 0.0 && value <= 1.0) m_progress = value;
  if (!text.isEmpty()) m_message = text;
  update();
}

void DialogSplash::StartHideTimer(int ms) { m_hideTimer.start(ms); }

void DialogSplash::SetOkEnabled(bool on) { m_ok->setEnabled(on); }

// Neither emits clicked nor sets m_closedByUser: after a timed hide the next progress message can
// show the splash again, after a Cancel it cannot.
void DialogSplash::hideSplash() { hide(); }

// The flag stays set until HideMicList clears it, and MainWindow::connectProcess ignores progress
// messages meanwhile.
void DialogSplash::onCancel() {
  m_closedByUser = true;
  hide();
  emit clicked(0);
}

// The splash stays up: the connection that follows reports its progress on it.
void DialogSplash::onOK() { emit clicked(1); }

void DialogSplash::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  onCancel();
}

void DialogSplash::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_design.MousePress(event->position().toPoint());
  QDialog::mousePressEvent(event);
}

void DialogSplash::mouseMoveEvent(QMouseEvent* event) {
  m_design.MouseMove(event->position().toPoint());
  QDialog::mouseMoveEvent(event);
}

void DialogSplash::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_design.MouseRelease(event->position().toPoint());
  QDialog::mouseReleaseEvent(event);
}

// At scale 1 a row is 48 high with a gap of 3, so row 2 starts at 102 and the call returns 153. A
// list 398 wide gives rows of 390; one of 48 or less is not taken as a measure, and the 480 stand.
int DialogSplash::LayoutMicRow(int row) {
  const int height = Scaled(48);
  const int pitch = height + Scaled(3);
  // 480 wide, or the list's width where the window leaves less: a row is never cut off.
  int width = Scaled(480);
  if (m_scroll && m_scroll->width() > Scaled(48)) width = std::min(width, m_scroll->width() - Scaled(8));
  if (DesignButton* b = Row(row)) {
    b->setGeometry(0, row * pitch, width, pitch - Scaled(3));
    // Icon square at the left, the text beside it.
    b->textRect = QRect(Scaled(4) + Scaled(32) + Scaled(4), 0, width - Scaled(12) - Scaled(32), height);
  }
  return pitch * (row + 1);
}

// The last row's return value is the height of them all. With no rows it stays 0 and the area just
// fills the visible height.
void DialogSplash::SizeListArea() {
  int needed = 0;
  for (int i = 0; i < RowCount(); ++i) needed = LayoutMicRow(i);
  m_listArea->resize(m_scroll->width(), std::max(m_scroll->height(), needed));
}

// At 1024 x 695, scale 1 and with the drawn pictures, the buttons sit at y = 614, Cancel at x =
// 703 and OK at 855. The list starts at (601, 130), 25 to the right of the centred icon, and
// measures 398 x 459. In a window too small for it the size stops at 0 instead of going negative.
void DialogSplash::LayoutButtons() {
  const int W = width(), H = height();
  const int bw = Scaled(144), bh = Scaled(48), margin = Scaled(25), gap = Scaled(8);
  const int y = H - margin - bh - gap;
  if (PhoneLayout()) {
    m_cancel->setGeometry(W - margin - bw, y, bw, bh);
    m_ok->hide();
  } else {
    m_ok->setGeometry(W - margin - bw, y, bw, bh);
    m_cancel->setGeometry(W - margin - 2 * bw - gap, y, bw, bh);
  }
  const int x0 = margin + (W + m_icon.width()) / 2;
  const int y0 = margin + m_logo.height() + Scaled(30);
  m_scroll->setGeometry(x0, y0, std::max(0, W - margin - x0), std::max(0, y - margin - y0));
  SizeListArea();
}

void DialogSplash::AddMicList(const QString& text) {
  if (!m_listArea || !m_scroll) return;
  // The count before the append is the new row's index; it goes into the button's name and is
  // captured for its click.
  const int n = RowCount();
  DesignButton* b = MakeButton(QStringLiteral("MicList%1").arg(n), text, m_listArea, m_scroll);
  if (!b) return;
  b->textFlags = int(Qt::AlignLeft | Qt::AlignVCenter);
  connect(b, &DesignButton::clicked, this, [this, n] { micListClicked(n); });
  // Has to come before SizeListArea and micListClicked, which both loop up to RowCount and would
  // otherwise miss the new row.
  m_micTexts.append(text);
  LayoutMicRow(n);
  SizeListArea();
  b->show();
  // The first row is chosen at once, so OK has a valid selection from the moment it is enabled.
  if (n == 0) {
    micListClicked(0);
    m_ok->setEnabled(true);
    m_scroll->show();
    m_listArea->show();
  }
}

void DialogSplash::SetMicListText(int row, const QString& text) {
  if (row < 0 || row >= RowCount()) return;
  m_micTexts[row] = text;
  if (DesignButton* b = Row(row)) {
    b->setText(text);
    b->update();
  }
}

void DialogSplash::ClearMicList() {
  // The buttons go before the texts, since RowCount is taken from the texts. They are deleted at
  // once, not later, so that a new row of the same name is not confused with an old one.
  for (int i = 0; i < RowCount(); ++i)
    if (DesignButton* b = Row(i)) delete b;
  m_micTexts.clear();
}

// Puts the splash back to its state before a search. MainWindow calls it as a boot or reload
// begins, which also lifts the block an earlier Cancel left on progress messages.
void DialogSplash::HideMicList() {
  m_selectedRow = -1;
  m_closedByUser = false;
  ClearMicList();
  m_ok->setEnabled(false);
  m_listArea->hide();
  m_scroll->hide();
}

// Works like a radio group: exactly the row with this index ends up checked. The index is stored
// as given; MainWindow::splashClicked checks it against its own list before connecting.
void DialogSplash::micListClicked(int index) {
  if (RowCount() > 0) {
    for (int i = 0; i < RowCount(); ++i)
      if (DesignButton* b = Row(i)) {
        b->down = b->pressed = false;
        b->checked = i == index;
        b->update();
      }
  }
  m_selectedRow = index;
}

void DialogSplash::paintEvent(QPaintEvent*) {
  const double s = UiScale > 0.0f ? UiScale : 1.0;
  const int W = width(), H = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::black);
  p.setPen(Qt::white);
  p.drawPixmap(0, 0, m_brand);
  p.drawPixmap(W - m_logo.width(), 0, m_logo);
  p.drawPixmap((W - m_icon.width()) / 2, (H - m_icon.height()) / 2, m_icon);

  QFont version = font();
  version.setPixelSize(int(30 * s));
  version.setBold(false);
  p.setFont(version);
  p.drawText(QRect(W - m_logo.width(), m_logo.height(), m_logo.width() - int(25 * s), int(2 * 30 * s)),
             Qt::AlignRight | Qt::AlignTop, QStringLiteral("Ver ") + VersionText());

  const int fontPx = PhoneLayout() ? 11 : 12;
  const int lh = int(fontPx * s);
  QFont small = font();
  small.setPixelSize(lh);
  small.setBold(false);
  p.setFont(small);
  const int legalWidth = std::max(W / 2, int(480 * s));
  // The three lines stack upwards from the bottom margin: at height 695 and scale 1 with 12 pixel
  // text they start at 634, 646 and 658, and the last ends at 670.
  for (int i = 0; i < 3; ++i)
    p.drawText(QRect(int(25 * s), H - 3 * lh - int(25 * s) + i * lh, legalWidth, lh), Qt::AlignLeft | Qt::AlignBottom,
               QString::fromUtf8(kLegal[i]));

  p.drawText(QRect(0, H - int(4 * s) - 2 * lh, W - int(4 * s), 2 * lh), Qt::AlignRight | Qt::AlignBottom,
             m_message);

  const int barW = int(128 * s), barH = int(8 * s);
  // Centred, with its top on the icon's lower edge.
  const QRect bar((W - barW) / 2, (H + m_icon.height()) / 2, barW, barH);
  p.fillRect(bar, kBarBack);
  // SetProgress keeps the value within 0 to 1, so the fill cannot run past the bar: 0.25 fills 32
  // of 128 pixels at scale 1.
  if (m_progress > 0.0) p.fillRect(QRect(bar.x(), bar.y(), int(barW * m_progress), barH), kAccent);
}
