/*
 * Shows messages through one box, either waiting for the answer or reporting it later by signal.
 * Both ways pass through Prepare, which refuses a missing or visible box and hands over the
 * collected captions, before the cover goes up and the text is set. The blocking call reads the
 * result once SetMessage returns; the modeless one leaves it to OnPressed. Receivers are
 * disconnected after each modeless answer, so an asker connects anew for every message.
 */
#include "MessageBoxDriver.h"

#include "DialogEnv.h"
#include "DialogMsgBox.h"

MessageBoxDriver::MessageBoxDriver(DialogMsgBox* box, QWidget* window, std::function<void(bool)> cover)
    : box_(box), window_(window), cover_(std::move(cover)) {
  // Stays connected for all messages, so presses in a blocking box arrive at OnPressed too;
  // modelessOpen_ makes it ignore them.
  if (box_) connect(box_, &DialogBase::PressedPopupButton, this, &MessageBoxDriver::OnPressed);
}

void MessageBoxDriver::AddButton(int code, const QString& caption) { pending_.append({code, caption}); }

bool MessageBoxDriver::Prepare(const QString& title) {
  if (!box_ || box_->isVisible()) return false;
  const double s = DialogScale();
  if (window_) {
    // At scale 1 a window of 900 x 420 gives 600 x 320: two thirds of the width, but the minimum
    // height, since 280 is less.
    box_->resize(qMax(window_->width() * 2 / 3, Scaled(540, s)), qMax(window_->height() * 2 / 3, Scaled(320, s)));
  }
  box_->SetAcceptBack(false);
  box_->captionOverrides = pending_;
  pending_.clear();
  box_->keepButtonRow = false;
  if (!title.isEmpty()) box_->SetTitleText(title);
  return true;
}

int MessageBoxDriver::ShowMessageBox(const QStringList& lines, int buttons, const QString& title) {
  if (!Prepare(title)) {
    // Prepare failed before taking the captions; left here, they would appear on a later,
    // unrelated message.
    pending_.clear();
    return kMsgNoAnswer;
  }
  if (cover_) cover_(true);
  box_->SetModalClose(true);
  box_->keepButtonRow = (buttons & (kMsgOk | kMsgYes | kMsgNo | kMsgCancel)) == 0;
  box_->SetMessage(lines, buttons);
  if (cover_) cover_(false);
  // The box may have been destroyed while the message was up; the QPointer is then null.
  if (!box_) return kMsgNoAnswer;
  if (box_->isVisible()) box_->hide();  // a runner that returned without closing it
  return box_->ButtonCode(box_->resultCode);
}

bool MessageBoxDriver::ShowMessageModeless(const QString& text, int buttons, const QString& title) {
  if (!Prepare(title)) {
    pending_.clear();
    return false;
  }
  if (cover_) cover_(true);
  box_->SetModalClose(false);
  box_->keepButtonRow = (buttons & (kMsgOk | kMsgYes | kMsgNo | kMsgCancel)) == 0;
  modelessOpen_ = true;
  box_->SetMessageText(text, buttons);
  return true;
}

void MessageBoxDriver::OnPressed(int index) {
  if (!modelessOpen_ || !box_ || box_->closeByButton) return;
  // Cleared before anything else happens, so that a further press of the same message is ignored
  // and gives no second answer.
  modelessOpen_ = false;
  if (cover_) cover_(false);
  box_->hide();
  const int code = box_->ButtonCode(index);
  emit MessageBoxResult(code);
  // Each answer goes once, to whoever asked this time.
  disconnect(this, &MessageBoxDriver::MessageBoxResult, nullptr, nullptr);
}
