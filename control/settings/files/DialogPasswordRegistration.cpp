/*
 * Lays out three masked password fields and a note, checks what was typed and sends the new
 * password to the microscope. Register runs GetNewPassword first, then sends and waits for the
 * outcome, and empties the fields only when the password was taken. The rows are tied together by
 * object names ending in 0, 1 or 2, through which Field, the label lookups and the event filter
 * find them. Whether the old password is asked for is kept in oldEnabled_ and outlives a new
 * layout.
 */
#include "DialogPasswordRegistration.h"

#include <QEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>

#include "AuronWidgets.h"
#include "DialogEnv.h"
#include "ModelLog.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "QmcDedicated.h"
#include "SettingsFileTexts.h"
#include "SendEndText.h"
#include "SettingsParts.h"
#include "SystemRequests.h"
#include "DesignCode.h"

using settingsfiles::Text;

namespace {

// Has to agree with the {0,8} in the validator's pattern and with the "8" in the texts shown to
// the user.
constexpr int kMaxLength = 8;

const char* const kRowKeys[3] = {"SET_ITM_0142", "SET_ITM_0143", "SET_ITM_0144"};
const char* const kRowEnglish[3] = {"Old password", "New password", "New password(re-enter)"};

}  // namespace

// The one validator belongs to the dialog and serves all three fields as well as the text overlay.
DialogPasswordRegistration::DialogPasswordRegistration(QWidget* parent) : DialogScroll(parent) {
  // Printable characters: a blank or a comma (the password travels as one
  // field of a comma-separated command) is refused with a message on OK,
  // never dropped while typing.
  validator_ = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,8}")), this);
}

// The fields are child widgets and still exist here; they are deleted later, in the base class
// destructors.
DialogPasswordRegistration::~DialogPasswordRegistration() { ClearFields(); }

// Gives null until Layout has created the fields, so callers test the result.
QLineEdit* DialogPasswordRegistration::Field(int row) const {
  return findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
}

// Skips rows that do not exist, so it can run before the first layout.
void DialogPasswordRegistration::ClearFields() {
  for (int row = 0; row < 3; ++row)
    if (QLineEdit* field = Field(row)) {
      field->setText(QString(field->text().size(), QLatin1Char(' ')));
      field->clear();
    }
}

void DialogPasswordRegistration::Layout(int code) {
  ClearFields();
  DialogScroll::Layout(code);
  const double s = DialogScale();
  const int h = Scaled(48, s);
  const int labelWidth = Scaled(240, s);
  const int gap = Scaled(24, s);
  const int w = contentWidget->width();
  for (int row = 0; row < 3; ++row) {
    // With h = 48 the fields lie at 0, 48 and 96, the note at 144, and the content is at least 192
    // high.
    const int y = row * h;
    if (DesignBase* label = design.Create(contentWidget, kPlainLabel, QStringLiteral("labelPassword%1").arg(row), scrollArea)) {
      label->setGeometry(0, y, labelWidth, h);
      label->fontPixelSize = 20;
      label->textColor = Qt::white;
      label->textFlags = kTextRightMiddle;
      label->setText(Text(kRowKeys[row], kRowEnglish[row]));
      label->show();
    }
    auto* field = new QLineEdit(contentWidget);
    field->setObjectName(QStringLiteral("editPassword%1").arg(row));
    field->setGeometry(labelWidth + gap, y, qMax(0, w - labelWidth - gap), h);
    field->setEchoMode(QLineEdit::Password);
    // Asks an on-screen keyboard not to show, suggest or remember what is typed.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMaxLength(kMaxLength);
    field->setValidator(validator_);
    field->setStyleSheet(QStringLiteral("QLineEdit:disabled { background-color: #383838; border-color: #4a4a4a; }"));
    QFont font = field->font();
    SetSkinPixelSize(font, 20);
    field->setFont(font);
    // Only in this mode does a press on a field open the text overlay in eventFilter.
    if (ExecType == kExecQm88) field->installEventFilter(this);
    field->show();
  }
  // The fields take no more than the body keeps: said under them, since the
  // bullets would not show a password cut short.
  if (DesignBase* note = design.Create(contentWidget, kPlainLabel, QStringLiteral("labelPasswordNote"), scrollArea)) {
    note->setGeometry(0, 3 * h, w, h);
    note->fontPixelSize = 18;
    note->textColor = QColor(0xC0, 0xC0, 0xC0);
    note->textFlags = Qt::AlignCenter | Qt::TextWordWrap;
    note->setText(Text("SET_MSG_0115", "Up to 8 letters, digits or signs, without blanks or commas."));
    note->show();
  }
  contentWidget->resize(w, qMax(scrollArea->viewport()->height(), 4 * h));
  // The label and field are new and enabled, so the stored state is applied again; it may also
  // have been set before any layout.
  SetOldPasswordEnabled(oldEnabled_);
}

// Greys out the label and locks row 0. GetNewPassword skips the old password check while this is
// off.
void DialogPasswordRegistration::SetOldPasswordEnabled(bool enabled) {
  oldEnabled_ = enabled;
  if (DesignBase* label = design.find(QStringLiteral("labelPassword0"))) {
    label->textColor = enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 77);
    label->update();
  }
  if (QLineEdit* field = Field(0)) field->setEnabled(enabled);
}

// Checks in order the old password, the match of both entries, the permitted characters and, for
// an empty entry, the user's consent. The first failure ends it, and newPassword is written only
// when all pass.
bool DialogPasswordRegistration::GetNewPassword(QString& newPassword) {
  if (oldEnabled_) {
    QLineEdit* old = Field(0);
    if (!old || !PasswordMatches(old->text(), g_sDedicated.sPassword)) {
      settingsfiles::Notice(Text("SET_MSG_0038", "Old password is incorrect."));
      return false;
    }
  }
  QLineEdit* first = Field(1);
  QLineEdit* again = Field(2);
  if (!first || !again || first->text() != again->text()) {
    settingsfiles::Notice(Text("SET_MSG_0039", "New password does not match."));
    return false;
  }
  const QString entered = first->text();
  // The validator lets blanks be typed, so "ab cd" entered twice passes the match above and is
  // turned down here.
  if (!IsValidBodyPassword(entered) || entered.contains(QLatin1Char(' '))) {
    settingsfiles::Notice(Text("SET_MSG_0105", "The password was not set. Use up to 8 letters, digits or signs, "
                                               "without blanks or commas."));
    return false;
  }
  // An empty password takes the protection away: only on a clear yes.
  if (entered.isEmpty() &&
      !settingsfiles::Ask({Text("SET_MSG_0006", "Clear password?")}, kMsgYes | kMsgCancel, kMsgYes))
    return false;
  newPassword = entered;
  return true;
}

// Returns only after the send has ended, since Wait delivers the final outcome. Each failure
// leaves the fields filled.
bool DialogPasswordRegistration::Register() {
  QString entered;
  if (!GetNewPassword(entered)) return false;
  const SendEnd end = SendSystemNameOrPassword(entered).Wait();
  entered.fill(QLatin1Char(' '));
  if (!end.Taken()) {
    // Nothing of it is the body's: the user is told why (a lost body by the
    // window), and an open dialog keeps the entries for another try.
    QString why = QStringLiteral("the microscope is not connected");
    // The outcome is looked at before the reason for not sending, so `because` counts only when
    // the password was neither refused nor lost. If no case fits, the text for a missing
    // connection stands.
    if (end.outcome == SendOutcome::kRefused) why = QStringLiteral("the microscope refused it");
    else if (end.outcome == SendOutcome::kLost) why = QStringLiteral("the microscope was lost");
    else if (end.because == NotSentBecause::kLocked) why = QStringLiteral("another program locks the microscope");
    else if (end.because == NotSentBecause::kBusy) why = QStringLiteral("the microscope was busy");
    ModelLog(QStringLiteral("Access password not set: ") + why, 1);
    const QString words = SendEndWords(end, {QString(), Text("SET_MSG_0168", "The microscope refused the password. "
                                                                              "The password was not changed."),
                                             false});
    // Empty words mean that there is nothing to show here; the log line above is written
    // regardless.
    if (!words.isEmpty()) settingsfiles::Notice(words);
    return false;
  }
  // The log tells that a password was set, not what it is.
  ModelLog(QStringLiteral("Access password set"), 1);
  ClearFields();
  return true;
}

// Opens the overlay for a press on an editable field. It returns false on its own paths, so the
// field still gets the press afterwards.
bool DialogPasswordRegistration::eventFilter(QObject* watched, QEvent* event) {
  if (ExecType != kExecQm88 || event->type() != QEvent::MouseButtonPress) return DialogScroll::eventFilter(watched, event);
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field || field->isReadOnly() || !field->isEnabled()) return false;
  // The number at the end of the field's name leads to its label: "editPassword2" gives "2" and so
  // "labelPassword2", whose text becomes the overlay's title.
  const QString row = field->objectName().mid(QStringLiteral("editPassword").size());
  DesignBase* label = design.find(QStringLiteral("labelPassword") + row);
  if (!label) return false;
  AuronExTextInputDialog overlay(label->GetText(), field->text(), this, DialogScale());
  // The overlay takes over the field's limits, so it accepts no text that the field itself would
  // not.
  overlay.setMaxLength(field->maxLength());
  overlay.setValidator(field->validator());
  // The overlay shows bullets, as the field does.
  if (overlay.inner && overlay.inner->lineEdit) overlay.inner->lineEdit->setEchoMode(QLineEdit::Password);
  // Any result but 1 leaves the field's text as it was.
  if (overlay.exec() == 1) field->setText(overlay.textValue());
  return false;
}
