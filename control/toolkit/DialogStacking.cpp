#include "DialogStacking.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>

namespace {

// Raises and activates each dialog as it is shown; when one goes, the keyboard
// goes back to the dialog shown before it that is still open, else to the
// window it belongs to (a window manager would do that too; a bare X server
// leaves the keyboard with nobody).
class DialogRaiser : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    shown_.removeAll(dialog);
    shown_.removeAll(nullptr);
    if (type == QEvent::Show) {
      shown_.append(dialog);
      // Sent before the window is mapped: the raise puts it on top, and the
      // activation waits for the mapping where the platform needs it to.
      dialog->raise();
      if (!dialog->testAttribute(Qt::WA_ShowWithoutActivating)) dialog->activateWindow();
    } else {
      QPointer<QWidget> owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
      QPointer<QDialog> gone = dialog;
      // After what the program does next (it may show another dialog at once).
      QTimer::singleShot(0, this, [this, owner, gone] { HandBackKeyboard(owner, gone); });
    }
    return false;
  }

 private:
  void HandBackKeyboard(const QPointer<QWidget>& owner, const QPointer<QDialog>& gone) {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && active != gone) return;
    for (auto it = shown_.crbegin(); it != shown_.crend(); ++it) {
      if (*it && (*it)->isVisible()) {
        (*it)->activateWindow();
        return;
      }
    }
    if (owner && owner->isVisible()) owner->activateWindow();
  }

  QList<QPointer<QDialog>> shown_;
};

}  // namespace

void KeepDialogsOnTop() {
  static QPointer<DialogRaiser> raiser;
  if (raiser || !qApp) return;
  raiser = new DialogRaiser(qApp);
  qApp->installEventFilter(raiser);
}
