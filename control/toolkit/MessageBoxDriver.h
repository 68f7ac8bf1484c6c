#pragma once
// How the main window shows its messages through its one message box: sized
// from the window, over a cover, blocking or modeless. The main window owns a
// driver and forwards its message services to it.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "MsgBoxRules.h"

class DialogMsgBox;
class QWidget;

class MessageBoxDriver : public QObject {
  Q_OBJECT
 public:
  // `window` is the main window the box is sized from and placed over;
  // `cover(true/false)` shows and hides the cover behind the box.
  MessageBoxDriver(DialogMsgBox* box, QWidget* window, std::function<void(bool)> cover = {});

  // Blocking: the code of the pressed button. Cancel when the box cannot be
  // shown now (none, or already showing a message) or closes without a button:
  // a question that guards a deletion never runs without a Yes or an Ok.
  int ShowMessageBox(const QStringList& lines, int buttons, const QString& title = QString());
  int ShowMessage(const QString& text, int buttons) { return ShowMessageBox(QStringList{text}, buttons); }
  // Modeless: returns at once; the answer comes once through MessageBoxResult.
  // False (and no answer) when the box cannot be shown now.
  bool ShowMessageModeless(const QString& text, int buttons, const QString& title = QString());

  // Caption overrides for the next message only.
  void AddButton(int code, const QString& caption);

 signals:
  void MessageBoxResult(int iCode);

 private:
  bool Prepare(const QString& title);
  void OnPressed(int index);

  QPointer<DialogMsgBox> box_;
  QPointer<QWidget> window_;
  std::function<void(bool)> cover_;
  bool modelessOpen_ = false;
  CaptionOverrides pending_;
};
