/*
 * Gives the simulator's windows a scrolling page, a rule-checked edit field, combo and radio
 * helpers, and replaceable message boxes. In SimEdit the line edit and rules_ each hold a text:
 * handlers first copy the visible text into the rules, let them judge it, then show the result.
 * Values set by code do not emit committed, while Enter, paste and leaving the field can.
 */
#include "SimWidgets.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <atomic>

namespace ka7::simwin {

namespace {
// Room kept for the frame a window manager puts around a window: its title
// bar and borders.
constexpr int kFrameHeight = 40;
constexpr int kFrameWidth = 16;
}  // namespace

QWidget* ScrolledPage(QWidget* window) {
  auto* outer = new QVBoxLayout(window);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea(window);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  auto* page = new QWidget(area);
  area->setWidget(page);
  outer->addWidget(area);
  return page;
}

void FitToScreen(QWidget* window) {
  // Finds the area ScrolledPage put directly under the window; without one the window keeps its
  // size.
  const auto* area = window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  if (!area || !area->widget()) return;
  // The page keeps its natural layout and scrolls rather than squeezing it.
  QWidget* page = area->widget();
  // The hint is read here, so the controls must already be laid out.
  page->setMinimumSize(page->sizeHint());
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  QSize want = page->sizeHint();
  if (!screen) {
    window->resize(want);
    return;
  }
  const QRect free = screen->availableGeometry();
  const QSize room(std::max(1, free.width() - kFrameWidth), std::max(1, free.height() - kFrameHeight));
  // A scroll bar in one direction takes room in the other.
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
  // The width test below sees the widened value. With room 1008x728, a 15 pixel bar and a 1000x800
  // page, the width becomes 1015, so the height grows to 815, and the window ends at 1008x728.
  if (want.height() > room.height()) want.rwidth() += bar;
  if (want.width() > room.width()) want.rheight() += bar;
  window->resize(want.boundedTo(room));
}

SimEdit::SimEdit(int id, QWidget* parent) : QLineEdit(parent), id_(id) {}

void SimEdit::setup(EditKind kind, int chars, double lo, double hi, int decimals) {
  rules_.Setup(kind, decimals, lo, hi, true);
  // The limit also cuts texts set by code, so chars must cover the longest value shown.
  setMaxLength(chars);
}

void SimEdit::showRulesText() {
  const QString t = QString::fromStdString(rules_.Text());
  // Setting an equal text would still move the cursor and drop the selection.
  if (text() != t) setText(t);
}

void SimEdit::setValue(double v) {
  rules_.SyncText(text().toStdString());
  if (rules_.SetValue(v) || text().toStdString() != rules_.Text()) showRulesText();
}

void SimEdit::keyPressEvent(QKeyEvent* e) {
  // Keys such as Backspace edit the line directly, so the rules' copy may be stale.
  rules_.SyncText(text().toStdString());
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (rules_.Text() == rules_.Committed()) {
      focusNextChild();
      return;
    }
    if (rules_.Commit()) {
      showRulesText();
      // Moving on after the commit lets focusOutEvent find nothing pending, so the change is
      // announced once.
      focusNextChild();
      emit committed(id_, rules_.CommittedInt());
    } else {
      showRulesText();
      selectAll();
    }
    return;
  }
  // A paste skips the per-character check; the whole resulting text is judged at once, without
  // waiting for Enter.
  if (e->matches(QKeySequence::Paste)) {
    QLineEdit::keyPressEvent(e);
    const bool changed = rules_.PasteCommit(text().toStdString());
    showRulesText();
    if (changed) emit committed(id_, rules_.CommittedInt());
    return;
  }
  const QString t = e->text();
  if (t.size() == 1 && t[0].unicode() >= 0x20 && t[0].unicode() < 0x7F && !(e->modifiers() & Qt::ControlModifier)) {
    // The rules get the range the character would replace: with "23" selected in "1234" that is 1
    // to 3. Without a selection Qt gives -1, and the range is empty at the cursor.
    int s = selectionStart(), len = selectedText().size();
    if (s < 0) {
      s = cursorPosition();
      len = 0;
    }
    if (!rules_.AcceptChar(static_cast<char>(t[0].unicode()), s, s + len)) return;
  }
  QLineEdit::keyPressEvent(e);
}

void SimEdit::focusInEvent(QFocusEvent* e) {
  rules_.SyncText(text().toStdString());
  QLineEdit::focusInEvent(e);
}

void SimEdit::focusOutEvent(QFocusEvent* e) {
  rules_.SyncText(text().toStdString());
  if (rules_.Text() != rules_.Committed()) {
    rules_.Commit();
    showRulesText();
    emit committed(id_, rules_.CommittedInt());
  }
  QLineEdit::focusOutEvent(e);
}

void SelectComboItemByData(QComboBox* c, int v) {
  // Signals stay blocked so that showing a stored value does not look like a user's choice. An
  // unknown value falls back to the first item.
  const QSignalBlocker b(c);
  int idx = c->findData(v);
  if (idx < 0) idx = 0;
  if (c->currentIndex() != idx) c->setCurrentIndex(idx);
}

int ComboData(QComboBox* c) {
  const QVariant d = c->currentData();
  return d.isValid() ? d.toInt() : 0;
}

void RadioPair::show(int which) {
  for (QRadioButton* r : {a, b}) {
    if (!r) continue;
    const QSignalBlocker bl(r);
    // Qt will not uncheck the checked button of an exclusive group, so showing neither needs this
    // off.
    r->setAutoExclusive(false);
    r->setChecked((which == 1 && r == a) || (which == 2 && r == b));
    r->setAutoExclusive(true);
  }
}

void RadioPair::setEnabled(bool on) {
  if (a) a->setEnabled(on);
  if (b) b->setEnabled(on);
}

QString Latin(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
// Characters outside Latin-1 do not survive this conversion.
std::string Narrow(const QString& s) { return s.toLatin1().toStdString(); }

namespace {
class BoxAnswerer : public ISimAnswerer {
 public:
  void Inform(QWidget* owner, const char* caption, const char* text) override {
    QMessageBox::information(owner, caption, text);
  }
  bool Ask(QWidget* owner, const char* caption, const char* text) override {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
};
BoxAnswerer g_box;
std::atomic<ISimAnswerer*> g_answerer{nullptr};
}  // namespace

ISimAnswerer& Answerer() {
  // One load serves both test and use, so a concurrent SetAnswerer cannot slip a null in between.
  // The pointer is not owned and must outlive its use.
  ISimAnswerer* a = g_answerer.load();
  return a ? *a : g_box;
}
void SetAnswerer(ISimAnswerer* a) { g_answerer = a; }

}  // namespace ka7::simwin
