/*
 * Builds a framed dark dialog and, on top of it, a message box, a password entry and a one-choice
 * list. A button press travels as an index: SetButtons wires each button to SetPressedPopupButton,
 * which stores the index, may close the dialog, then signals it. The message box turns that index
 * back into a code, while the list keeps its choice in the check marks of its rows. Modal message
 * boxes run through one shared, replaceable runner.
 */
#include "ShellPopups.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Startup.h"

namespace {

class NestedLoopRunner : public PopupRunner {
 public:
  void Run(QDialog* dialog) override {
    // Bounded by the user; timers and sockets keep running inside it.
    dialog->exec();
  }
};

PopupRunner* g_runner = nullptr;

// The ShellPopup selector also matches derived classes, so the three popups share this panel.
const char* kPanelStyle =
    "ShellPopup { background: #262626; border: 2px solid #8A8A8A; border-radius: 8px; }"
    "QLabel { color: white; }"
    "QPushButton { color: white; font-weight: bold; background: #3A3A3A; border: 2px solid #8A8A8A;"
    " border-radius: 6px; min-height: 48px; min-width: 144px; text-align: center; }"
    "QPushButton:pressed, QPushButton:checked { background: #FFD500; color: black; }"
    "QLineEdit { color: white; background: #444444; border: 2px solid #606060; border-radius: 5px; }";

}  // namespace

// The runner is not owned: it must stay alive until another one, or nullptr, is set.
void SetPopupRunner(PopupRunner* runner) { g_runner = runner; }

PopupRunner& CurrentPopupRunner() {
  static NestedLoopRunner fallback;
  return g_runner ? *g_runner : fallback;
}

// ---- ShellPopup ----

ShellPopup::ShellPopup(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_StyledBackground, true);
  // UiScale is read here once, so it must be set before a popup is built; a later change does not
  // resize the texts.
  setStyleSheet(QString::fromLatin1(kPanelStyle) +
                QStringLiteral("QPushButton { font-size: %1px; } QLabel { font-size: %2px; }")
                    .arg(Scaled(22))
                    .arg(Scaled(20)));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(Scaled(20), Scaled(14), Scaled(20), Scaled(16));
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("popupTitle"));
  // The title's own sheet wins over the panel's white label rule.
  m_title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold; color: #FFD500;").arg(Scaled(22)));
  outer->addWidget(m_title);
  m_body = new QVBoxLayout;
  outer->addLayout(m_body, 1);
  m_buttons = new QHBoxLayout;
  // The stretch comes before the buttons and stays when they are rebuilt, which keeps them at the
  // right edge.
  m_buttons->addStretch(1);
  outer->addLayout(m_buttons);
}

// Fractions are cut off: 22 at scale 1.5 gives 33, and 15 gives 22. A scale of zero or less counts
// as 1.
int ShellPopup::Scaled(double v) const { return int(v * (UiScale > 0.0f ? UiScale : 1.0f)); }

void ShellPopup::SetTitle(const QString& text) { m_title->setText(text); }

QString ShellPopup::Title() const { return m_title->text(); }

void ShellPopup::Layout(int) {
  if (QWidget* p = parentWidget()) {
    const QPoint centre = p->rect().center();
    move(centre.x() - width() / 2, centre.y() - height() / 2);
  }
}

void ShellPopup::SetButtons(const QStringList& captions) {
  // Deleting a button also takes it out of the layout and drops its connection, so numbering
  // restarts at 0.
  for (QPushButton* b : m_buttonList) delete b;
  m_buttonList.clear();
  for (int i = 0; i < captions.size(); ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName(QStringLiteral("popupButton%1").arg(i));
    // Without focus on the buttons, a tap leaves the cursor in a text field.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, i] { SetPressedPopupButton(i); });
    m_buttons->addWidget(b);
    m_buttonList.append(b);
  }
}

QPushButton* ShellPopup::Button(int index) const {
  return index >= 0 && index < m_buttonList.size() ? m_buttonList[index] : nullptr;
}

// The index is stored before done(), so whoever reacts to the closing can already read it. Index 0
// counts as Accepted even when it is Cancel, so callers must look at the index, not the dialog
// result. Without modal closing the popup stays open.
void ShellPopup::SetPressedPopupButton(int index) {
  resultCode = index;
  if (m_modalClose) done(index < 0 ? QDialog::Rejected : QDialog::Accepted);
  emit PressedPopupButton(index);
}

// ---- ShellMsgBox ----

ShellMsgBox::ShellMsgBox(QWidget* parent) : ShellPopup(parent) {
  SetTitle(QStringLiteral("Ka7 Control"));
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("messageText"));
  m_text->setWordWrap(true);
  // Markup in a message is shown as typed.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setAlignment(Qt::AlignCenter);
  Body()->addWidget(m_text, 1);
}

void ShellMsgBox::SetAcceptBack(bool) { m_captions.clear(); }

int ShellMsgBox::ButtonCode(int index) const {
  return index >= 0 && index < m_codes.size() ? m_codes[index] : int(kMsgOk);
}

void ShellMsgBox::SetMessage(const QStringList& texts, int mask) {
  m_texts = texts;
  m_text->setText(texts.join(QLatin1Char('\n')));
  m_codes.clear();
  QStringList captions;
  // The table order fixes the button indexes. Yes with No (0x14000) gives No at index 0 and Yes at
  // index 1, and m_codes holds the codes in the same order.
  const QPair<int, const char*> order[] = {
      {kMsgCancel, "Cancel"}, {kMsgOk, "OK"}, {kMsgNo, "No"}, {kMsgYes, "Yes"}};
  for (const auto& [code, caption] : order) {
    if (!(mask & code)) continue;
    QString text = QLatin1String(caption);
    // Captions from AddButton apply to later messages too, until SetAcceptBack clears them; for a
    // repeated code the last one wins.
    for (const auto& c : m_captions)
      if (c.first == code) text = c.second;
    m_codes.append(code);
    captions << text;
  }
  SetButtons(captions);
  // Closing without a button, as with Escape, leaves -1, not the previous answer.
  resultCode = -1;
  Layout(0);
  raise();
  if (ModalClose()) {
    setModal(true);
    // The call returns only when the runner does, so the answer is then in resultCode.
    CurrentPopupRunner().Run(this);
  } else {
    setModal(false);
    show();
  }
}

// ---- ShellPasswordEdit ----

ShellPasswordEdit::ShellPasswordEdit(QWidget* parent) : ShellPopup(parent) {
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("passwordEdit"));
  m_edit->setEchoMode(QLineEdit::Password);
  QFont f = m_edit->font();
  // The panel's sheet sizes only buttons and labels, so the entry gets its font here.
  f.setPixelSize(Scaled(48));
  m_edit->setFont(f);
  Body()->addWidget(m_edit);
  SetButtons({QStringLiteral("Cancel"), QStringLiteral("OK")});
}

void ShellPasswordEdit::SetMaxLength(int n) { m_edit->setMaxLength(n); }

QString ShellPasswordEdit::Text() const { return m_edit->text(); }

void ShellPasswordEdit::ClearText() {
  // Overwritten before it is cleared, so the old buffer keeps no copy.
  m_edit->setText(QString(m_edit->text().size(), QLatin1Char(' ')));
  m_edit->clear();
}

// ---- ShellChoiceList ----

ShellChoiceList::ShellChoiceList(QWidget* parent) : ShellPopup(parent) {
  m_area = new QWidget(this);
  m_area->setObjectName(QStringLiteral("listArea"));
  m_area->setLayout(new QVBoxLayout);
  Body()->addWidget(m_area, 1);
  SetButtons({QStringLiteral("Cancel"), QStringLiteral("OK")});
}

void ShellChoiceList::ClearItems() {
  for (const Row& r : m_rows) delete r.button;
  m_rows.clear();
}

void ShellChoiceList::AddRow(const QString& text, int value) {
  auto* b = new QPushButton(text, m_area);
  b->setObjectName(QStringLiteral("ListItem%1").arg(m_rows.size()));
  b->setCheckable(true);
  b->setFocusPolicy(Qt::NoFocus);
  const int row = int(m_rows.size());
  // A click has already toggled the button, so tapping the checked row would clear it; this sets
  // it again.
  connect(b, &QPushButton::clicked, this, [this, row] { SetCheckedOnly(row); });
  m_area->layout()->addWidget(b);
  m_rows.append({b, value});
}

// Keeps the row's check mark and position; a row out of range is ignored.
void ShellChoiceList::SetItem(int row, const QString& text, int value) {
  if (row < 0 || row >= m_rows.size()) return;
  m_rows[row].button->setText(text);
  m_rows[row].value = value;
}

// A row that does not exist, such as -1, clears all check marks.
void ShellChoiceList::SetCheckedOnly(int row) {
  for (int i = 0; i < m_rows.size(); ++i) m_rows[i].button->setChecked(i == row);
}

int ShellChoiceList::LastCheckedRow() const {
  for (int i = int(m_rows.size()) - 1; i >= 0; --i)
    if (m_rows[i].button->isChecked()) return i;
  return -1;
}

QString ShellChoiceList::RowText(int row) const {
  return row >= 0 && row < m_rows.size() ? m_rows[row].button->text() : QString();
}

// Takes LastCheckedRow() directly: no choice gives -1, the same as a row stored with the value -1.
int ShellChoiceList::RowValue(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].value : -1; }
