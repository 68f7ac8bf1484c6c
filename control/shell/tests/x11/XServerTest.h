#pragma once
// What the tests under the private X server share: the skip when there is
// none (a failure under CI), the program's modal boxes visited as they come,
// a finger's tap through the server (it lands on whatever the server shows on
// top at that point) and the look at a window's place on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "NeedsTools.h"
#include "WaitFor.h"
#include "XServer.h"

// Empty when the tests have their X server; else why they have none.
const QString& XServerWhy();

#define KA7_SKIP_WITHOUT_X_SERVER()                                                            \
  do {                                                                                        \
    if (!XServerWhy().isEmpty())                                                              \
      KA7_SKIP_FOR_WANT_OF(true, "no X server: " + XServerWhy().toStdString());               \
    if (!xtest::HaveXdoTool())                                                                \
      KA7_SKIP_FOR_WANT_OF(true, "no xdotool to tap and type through the X server");        \
  } while (false)

namespace xtest {

// Modal boxes run as the program runs them (their own nested loop); inside
// it `visit` looks at the box and answers it.
class VisitingRunner : public ModalRunner {
 public:
  explicit VisitingRunner(std::function<void(DialogMsgBox&)> visit) : visit_(std::move(visit)) { SetModalRunner(this); }
  ~VisitingRunner() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    ++runs;
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (!box) {
      ADD_FAILURE() << "an unexpected modal dialog " << dialog->objectName().toStdString();
      return;
    }
    QTimer::singleShot(0, box, [this, box] { visit_(*box); });
    dialog->exec();
  }
  int runs = 0;

 private:
  std::function<void(DialogMsgBox&)> visit_;
};


// A tap through the X server at the middle of `widget`.
inline ::testing::AssertionResult TapThroughServer(const QWidget* widget) {
  if (!widget) return ::testing::AssertionFailure() << "nothing to tap";
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  if (!XdoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}))
    return ::testing::AssertionFailure() << "xdotool did not tap";
  return ::testing::AssertionSuccess();
}

// Keys typed through the X server, to whichever window has the keyboard.
inline bool TypeThroughServer(const QString& text) {
  return XdoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

// The names of the program's windows in the server's stacking order, bottom to top.
inline QString StackText(XView& view) {
  QStringList names;
  for (uint64_t id : view.MappedStack()) {
    QString name = QStringLiteral("0x%1").arg(id, 0, 16);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->internalWinId() == WId(id)) name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                           : w->objectName();
    names << name;
  }
  return names.join(QStringLiteral(" < "));
}

// The dialog is the top window on the screen and has the keyboard, as the X
// server sees it (waited for: the program's requests reach it in their time).
inline ::testing::AssertionResult OnTopWithKeyboard(const QWidget* dialog, int ms = 3000) {
  if (!dialog || !dialog->isVisible()) return ::testing::AssertionFailure() << "the dialog is not shown";
  XView view;
  if (!view.ok()) return ::testing::AssertionFailure() << "no second connection to the X server";
  const uint64_t id = dialog->internalWinId();
  bool top = false, keys = false;
  WaitFor(ms, [&] {
    const std::vector<uint64_t> stack = view.MappedStack();
    top = !stack.empty() && stack.back() == id;
    keys = view.FocusTopLevel() == id;
    return top && keys;
  });
  if (top && keys) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (!top) failure << dialog->objectName().toStdString() << " is not on top: " << StackText(view).toStdString();
  if (!keys) failure << (top ? "" : "; ") << dialog->objectName().toStdString() << " does not have the keyboard";
  return failure;
}

}  // namespace xtest
