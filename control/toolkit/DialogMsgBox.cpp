#include "DialogMsgBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include "DialogEnv.h"

QStringList WrapToWidth(const QStringList& lines, const QFont& font, int width) {
  if (width <= 0) return lines;
  QStringList out;
  for (const QString& line : lines) {
    if (line.isEmpty() || QFontMetrics(font).horizontalAdvance(line) <= width) {
      out.append(line);
      continue;
    }
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
      row.setLineWidth(width);
      out.append(line.mid(row.textStart(), row.textLength()).trimmed());
    }
    layout.endLayout();
  }
  return out;
}

namespace {

// Left, in the middle of its band, wrapped should it not fit.
constexpr int kMessageTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// A notice shown again is on the screen once the window system has exposed
// it; until then a bare X server shows there whatever was there before.
constexpr int kNoticeOnScreenMs = 500;

class ExposeWatch : public QObject {
 public:
  // A window hidden and shown again may still count as exposed from before,
  // until the window system's word of its hiding comes: that word first.
  ExposeWatch(QWindow* window, QEventLoop& loop)
      : window_(window), loop_(loop), hiddenSeen_(!window->isExposed()) {
    window_->installEventFilter(this);
  }
  ~ExposeWatch() override {
    if (window_) window_->removeEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Expose) return false;
    if (!window_->isExposed()) {
      hiddenSeen_ = true;
    } else if (hiddenSeen_) {
      loop_.quit();
    }
    return false;
  }

 private:
  QPointer<QWindow> window_;
  QEventLoop& loop_;
  bool hiddenSeen_;
};

// The most a box may take: the window it is shown over (the screen without
// one), an edge left free around it.
QSize RoomForBox(const QWidget& box, int edge) {
  QSize room;
  if (const QWidget* parent = box.parentWidget()) room = parent->size();
  else if (const QScreen* screen = box.screen()) room = screen->availableGeometry().size();
  return (room - QSize(2 * edge, 2 * edge)).expandedTo(QSize(0, 0));
}

}  // namespace

DialogMsgBox::DialogMsgBox(QWidget* parent) : DialogScroll(parent) {
  titleText = QStringLiteral("Ka7 Control");
  connect(this, &DialogScroll::scrollDefinite, this, &DialogMsgBox::scrollDefinited);
}

void DialogMsgBox::SetAcceptBack(bool on) {
  acceptBack = on;
  fontSize = MsgBoxFontSize(on, g_iScreenType);
  if (on) {
    captionOverrides += AcceptBackOverrides();
  } else {
    captionOverrides.clear();
  }
}

QStringList DialogMsgBox::ShownLines() const {
  const DesignBase* view = design.find(QStringLiteral("ViewLabel"));
  return view ? view->texts : QStringList();
}

void DialogMsgBox::SetMessage(const QStringList& texts, int mask) {
  const bool wasShown = isVisible();
  delete textBox.data();  // each accept-back message makes its own box
  const MsgBoxButtons buttons = BuildMsgBoxButtons(mask, captionOverrides);
  buttonCodes = buttons.codes;
  buttonTexts = buttons.captions;
  MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  Layout(0);
  const double s = DialogScale();

  if (!acceptBack) {
    // Measured in the font the lines are drawn in.
    QFont font;
    SetSkinPixelSize(font, fontSize);
    font.setBold(true);
    const int pad = Scaled(12, s);  // the text keeps clear of the area's edges
    const QFontMetrics metrics(font);
    struct Fit {
      QStringList lines;
      int pitch = 0;
      int missing = 0;  // how much higher the text area must be to show every line
    };
    auto measure = [&] {
      Fit fit;
      const MsgBoxTextLayout area = LayoutMessageText(contentRect, 1, fontSize, s, g_iScreenType);
      const int textWidth = area.contentSize.width() - 2 * pad;
      fit.lines = WrapToWidth(SplitMessageLines(texts), font, textWidth);
      // Fonts whose lines are taller than the font size get their own pitch, so
      // that no descender is cut off at the edge of its band; a line drawn in a
      // fallback font (Chinese, Japanese) is taller than the font's own lines.
      fit.pitch = qMax(area.lineHeight, metrics.height());
      for (const QString& line : fit.lines)
        fit.pitch = qMax(fit.pitch, metrics.boundingRect(QRect(0, 0, qMax(1, textWidth), 1 << 16), kMessageTextFlags, line).height());
      fit.missing = qMax(2, static_cast<int>(fit.lines.size())) * fit.pitch - area.textArea.height();
      return fit;
    };
    auto resizeTo = [&](const QSize& size) {
      resize(size);
      MovePopupTo(kPlaceHCenter | kPlaceVCenter);
      Layout(0);
    };
    Fit fit = measure();
    if (fit.missing > 0) {
      // Lines the box cuts off until the user scrolls to them: it grows within
      // the window (higher first, then wider, which wraps fewer lines) when
      // that shows every line; a message longer than the window still scrolls.
      const QSize room = RoomForBox(*this, Scaled(8, s));
      const QSize before = size();
      if (height() + fit.missing <= room.height()) {
        resizeTo(QSize(width(), height() + fit.missing));
      } else if (room.width() > width()) {
        resizeTo(QSize(room.width(), height()));
        const Fit wide = measure();
        if (height() + wide.missing <= room.height()) resizeTo(QSize(width(), qMax(height(), height() + wide.missing)));
        else resizeTo(before);
      }
      fit = measure();
    }
    const QStringList lines = fit.lines;
    const int count = static_cast<int>(lines.size());
    const int pitch = fit.pitch;
    // A short message gets a box no higher than its lines need (two at
    // least), and never lower than the smallest box (320 high): the height
    // the window gives is for long ones.
    const int spare = qMin(-fit.missing, height() - Scaled(320, s));
    if (spare > 0) resizeTo(QSize(width(), height() - spare));
    MsgBoxTextLayout text = LayoutMessageText(contentRect, count, fontSize, s, g_iScreenType);
    if (pitch > text.lineHeight) {
      text.lineHeight = pitch;
      text.contentSize.setHeight(qMax(pitch * count, text.textArea.height()));
    }
    DropScrollArea();
    scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->viewport()->setAutoFillBackground(false);
    scrollArea->setGeometry(text.textArea);
    contentWidget = new QWidget();
    contentWidget->setAutoFillBackground(false);
    contentWidget->resize(text.contentSize);
    scrollArea->setWidget(contentWidget);
    DesignBase* view = design.find(QStringLiteral("ViewLabel"));
    if (!view) view = design.Create(contentWidget, kPlainLabel, QStringLiteral("ViewLabel"), scrollArea);
    if (view) {
      view->fontPixelSize = fontSize;
      view->textColor = Qt::white;
      view->textFlags = kMessageTextFlags;
      view->SetTexts(lines);
      view->setGeometry(QRect(QPoint(0, 0), text.contentSize));
      // The lines keep their own height and sit together in the middle
      // rather than spread over the whole area.
      const int block = qMin(text.lineHeight * static_cast<int>(lines.size()), text.contentSize.height());
      view->textRect = QRect(pad, (text.contentSize.height() - block) / 2, text.contentSize.width() - 2 * pad, block);
    }
    scrollArea->show();
    contentWidget->show();
  } else {
    // The text box shows the text as plain text: message texts are data.
    auto* box = new QPlainTextEdit(this);
    const int pad = Scaled(4, s);
    box->setGeometry(contentRect.adjusted(pad, pad, -pad, -pad));
    QFont font = box->font();
    font.setPixelSize(qMax(1, Scaled(fontSize, s)));
    box->setFont(font);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::NoTextInteraction);
    box->setPlainText(texts.isEmpty() ? QString() : texts.first());
    box->viewport()->installEventFilter(this);
    box->show();
    textBox = box;
  }

  if (closeByButton) {
    // Anything but a button press answers with index -1, which no button has.
    resultCode = -1;
    show();
    CurrentModalRunner().Run(this);
  } else {
    show();
    // A notice without buttons says that work holding the program follows
    // ("Sending..."): it is on the screen before that work starts, not the
    // question just answered in its place.
    if (mask == 0) PaintNow(!wasShown);
  }
  captionOverrides.clear();
}

void DialogMsgBox::PaintNow(bool mapped) {
  QWindow* handle = windowHandle();
  if (!handle || !isVisible()) return;
  if (mapped) {
    // Taps wait in the queue meanwhile; they are not lost.
    QEventLoop loop;
    ExposeWatch watch(handle, loop);
    QTimer::singleShot(kNoticeOnScreenMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!isVisible()) return;
  repaint();
  // What was painted goes to the window system now, not after the work.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool DialogMsgBox::TextBoxDrag(const QPoint& p, Qt::MouseButton button, int phase) {
  if (!acceptBack || !textBox) return false;
  QScrollBar* bar = textBox->verticalScrollBar();
  if (phase == 0) {
    if (button != Qt::LeftButton || !textBox->geometry().contains(p)) return false;
    textDragValue = bar->value();
    textDragPoint = p;
    return true;
  }
  if (textDragValue < 0) return false;
  if (phase == 1 && !textBox->geometry().contains(p)) return true;
  const int value = qBound(bar->minimum(), textDragValue + (textDragPoint.y() - p.y()), bar->maximum());
  bar->setValue(value);
  textDragValue = value;
  textDragPoint = p;
  if (phase == 2) textDragValue = -1;
  return true;
}

bool DialogMsgBox::eventFilter(QObject* watched, QEvent* event) {
  if (textBox && watched == textBox->viewport()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = mapFromGlobal(e->globalPosition().toPoint());
      const int phase = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseMove ? 1 : 2;
      if (TextBoxDrag(p, e->button(), phase)) return true;
    }
  }
  return DialogScroll::eventFilter(watched, event);
}

void DialogMsgBox::mousePressEvent(QMouseEvent* event) {
  if (!TextBoxDrag(event->position().toPoint(), event->button(), 0)) DialogScroll::mousePressEvent(event);
}

void DialogMsgBox::mouseMoveEvent(QMouseEvent* event) {
  if (!TextBoxDrag(event->position().toPoint(), event->button(), 1)) DialogScroll::mouseMoveEvent(event);
}

void DialogMsgBox::mouseReleaseEvent(QMouseEvent* event) {
  if (!TextBoxDrag(event->position().toPoint(), event->button(), 2)) DialogScroll::mouseReleaseEvent(event);
}
