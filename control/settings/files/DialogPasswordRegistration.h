#pragma once
// A new access password for the microscope: the old one (while one is
// stored), the new one and the new one again. Every field takes at most 8
// printable characters without blanks or commas and shows only bullets; an
// empty new password clears the password and is asked about first.
#include <QString>

#include "DialogBase.h"

class QLineEdit;
class QRegularExpressionValidator;

class DialogPasswordRegistration : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogPasswordRegistration(QWidget* parent = nullptr);
  ~DialogPasswordRegistration() override;

  void Layout(int code) override;
  Q_INVOKABLE void SetOldPasswordEnabled(bool enabled);
  bool OldPasswordEnabled() const { return oldEnabled_; }
  // Checks the entries (telling the user what is wrong); true with the new
  // password when they pass.
  bool GetNewPassword(QString& newPassword);
  // GetNewPassword, then the new password to the body (or, without one, into
  // the dedicated data), followed to its end: true once it is taken; false
  // when the entries did not pass or the body did not take it (said why).
  Q_INVOKABLE bool Register();
  QLineEdit* Field(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearFields();

  bool oldEnabled_ = false;
  QRegularExpressionValidator* validator_ = nullptr;
};
