/*
 * Lets the user edit the text of a settings file and asks before saving, loading defaults or
 * discarding changes. SetText stores the text as both loaded and current, Layout puts the current
 * text into the one editor the constructor made, and edtMultiChanged copies edits back. The Save
 * button and the discard question both rest on comparing the two stored texts. SetText has to come
 * before Layout for its text to appear.
 */
#include "DialogEditIni.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "AuronWidgets.h"
#include "DialogEnv.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "SettingsFileTexts.h"

namespace settingsfiles {

QString EditorText(const QString& fileText) {
  QString text = fileText;
  // Pairs go first; replacing lone CRs first would turn each CRLF into two line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QString FileText(const QString& editorText) {
  // Brought to LF first, so text that already has CRLF does not end up with a doubled CR.
  QString text = EditorText(editorText);
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

}  // namespace settingsfiles

namespace {

QString ScrollBarSheet(double scale) {
  // Cut to whole pixels: a scale of 1.5 gives 36 and 72.
  const int w = int(24 * scale);
  const int m = int(48 * scale);
  return QStringLiteral("QScrollBar:vertical { width: %1px; border: 2px solid #4C4C4C; }").arg(w) +
         QStringLiteral("QScrollBar:horizontal { height: %1px; border: 2px solid #4C4C4C; }").arg(w) +
         QStringLiteral("QScrollBar::handle:vertical { min-height: %1px; background: #606060; }").arg(m) +
         QStringLiteral("QScrollBar::handle:horizontal { min-width: %1px; background: #606060; }").arg(m);
}

}  // namespace

DialogEditIni::DialogEditIni(QWidget* parent) : DialogBase(parent) {
  buttonSeparators = false;
  const QString sheet = ScrollBarSheet(DialogScale());
  // Only one editor is created; the other methods choose by testing the pointers.
  if (ExecType == kExecQm88) {
    unitEditor_ = new AuronTextEdit(this);
    unitEditor_->setObjectName(QStringLiteral("editIni"));
    // Keeps pasted formatting out of what is saved as plain text.
    unitEditor_->setAcceptRichText(false);
    unitEditor_->verticalScrollBar()->setStyleSheet(sheet);
    unitEditor_->horizontalScrollBar()->setStyleSheet(sheet);
    unitEditor_->hide();
    connect(unitEditor_, &QTextEdit::textChanged, this, &DialogEditIni::edtMultiChanged);
  } else {
    plainEditor_ = new QPlainTextEdit(this);
    plainEditor_->setObjectName(QStringLiteral("editIni"));
    plainEditor_->verticalScrollBar()->setStyleSheet(sheet);
    plainEditor_->horizontalScrollBar()->setStyleSheet(sheet);
    plainEditor_->hide();
    connect(plainEditor_, &QPlainTextEdit::textChanged, this, &DialogEditIni::edtMultiChanged);
  }
}

DialogEditIni::~DialogEditIni() {
  if (unitEditor_) AuronHideTouchKeyboard();
}

QWidget* DialogEditIni::Editor() const {
  if (plainEditor_) return plainEditor_;
  return unitEditor_;
}

void DialogEditIni::SetText(const QString& text) {
  // The editors return LF line ends, so a CRLF kept here would make untouched text count as
  // changed.
  loadedText_ = settingsfiles::EditorText(text);
  currentText_ = loadedText_;
}

void DialogEditIni::Layout(int code) {
  DialogBase::Layout(code);
  QWidget* editor = Editor();
  // Taken from the current text, not the loaded one, so laying out again keeps unsaved edits.
  const QString text = currentText_;
  // Filling the editor would otherwise emit textChanged and run edtMultiChanged in the middle of
  // the layout.
  const QSignalBlocker block(editor);
  if (plainEditor_) {
    plainEditor_->setPlainText(text);
    plainEditor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    plainEditor_->setReadOnly(readOnly);
  } else {
    unitEditor_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    unitEditor_->setPlainText(text);
    unitEditor_->setLineWrapMode(QTextEdit::NoWrap);
    unitEditor_->setReadOnly(readOnly);
  }
  editor->setGeometry(contentRect);
  if (fontPixelSize > 0) {
    QFont font = editor->font();
    // A small scale can cut the size to 0, which setPixelSize does not accept.
    font.setPixelSize(qMax(1, int(fontPixelSize * DialogScale())));
    editor->setFont(font);
  }
  editor->show();
  editor->raise();
  // The blocked signals did not update the button, so it is done here.
  UpdateSaveButton();
}

void DialogEditIni::UpdateSaveButton() {
  // Exact: an edit that only changes letter case is a change too.
  SetButtonEnabled(1, currentText_ != loadedText_);
}

void DialogEditIni::edtMultiChanged() {
  currentText_ = plainEditor_ ? plainEditor_->toPlainText() : unitEditor_->toPlainText();
  UpdateSaveButton();
}

// A refused question returns before the base class sees the press, so the dialog stays as it was.
// Loading defaults asks even without edits; buttons other than 1 and 2 ask only when the text has
// changed.
void DialogEditIni::SetPressedPopupButton(int index) {
  using settingsfiles::Ask;
  if (index == 1) {
    if (!Ask({QStringLiteral("Save changes ?")}, kMsgOk | kMsgCancel, kMsgOk)) return;
  } else if (index == 2) {
    if (!Ask({QStringLiteral("Load defaults ?")}, kMsgOk | kMsgCancel, kMsgOk)) return;
  } else if (currentText_ != loadedText_) {
    if (!Ask({QStringLiteral("Discard changes ?")}, kMsgOk | kMsgCancel, kMsgOk)) return;
  }
  DialogBase::SetPressedPopupButton(index);
}

void DialogEditIni::closeEvent(QCloseEvent* event) {
  // Only the buttons close it, after their questions.
  event->ignore();
  // The touch keyboard is put away although the dialog stays open.
  if (unitEditor_) AuronHideTouchKeyboard();
}
