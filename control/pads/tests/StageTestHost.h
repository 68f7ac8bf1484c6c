#pragma once
// A main window for the stage page and the pads' lists: the form switch and
// message boxes recorded (with a chosen answer), and the shared popups the
// pages borrow (the list 110, the text entry 111, the custom-set list 104 and
// the memory dialog 1011). Plus a tap on a skin widget the way a finger makes
// it: a press and a release on the form at the widget's centre.
#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTest>

#include "DialogEdit.h"
#include "DialogList.h"
#include "FormRemoconBase.h"
#include "PadHost.h"
#include "PadListDialogs.h"
#include "SharedPopups.h"

namespace padstest {

class StagePopupHost : public PadHost, public SharedPopupHost {
 public:
  StagePopupHost() {
    for (QWidget* w : std::initializer_list<QWidget*>{&list, &edit, &sets, &memory})
      w->setAttribute(Qt::WA_DontShowOnScreen);
    sets.SetButtonTexts({QStringLiteral("Close"), QStringLiteral("Edit"), QStringLiteral("Apply")});
  }
  DialogList list;
  DialogEdit edit;
  DialogDisplayList sets;
  DialogXYZList memory;
  QStringList modal, modeless;
  QList<std::pair<int, int>> transitions;
  QList<int> camera;
  FormRemoconBase* asker = nullptr;
  int answer = 0x4000;  // the modal box's answer: Yes
  bool busy = false;

  DialogBase* GetSubDialog(int code) const override {
    switch (code) {
      case 110: return const_cast<DialogList*>(&list);
      case 111: return const_cast<DialogEdit*>(&edit);
      case 104: return const_cast<DialogDisplayList*>(&sets);
      case 1011: return const_cast<DialogXYZList*>(&memory);
      default: return nullptr;
    }
  }
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* d = GetSubDialog(code);
    if (!d) return nullptr;
    QObject::disconnect(d, &DialogBase::PressedPopupButton, nullptr, nullptr);
    if (auto* l = qobject_cast<DialogList*>(d)) {
      QObject::disconnect(l, &DialogList::selectChanged, nullptr, nullptr);
      QObject::disconnect(l, &DialogList::pageChanged, nullptr, nullptr);
      QObject::disconnect(l, &DialogList::TapAndHoldPopupButton, nullptr, nullptr);
    }
    if (code == 110 || code == 111) ResetSharedPopup(d);
    return d;
  }

  void Transition(int formId, int from) override { transitions.append({formId, from}); }
  int ShowMessage(const QString& text, int) override {
    modal << text;
    return answer;
  }
  void ShowMessageModeless(const QString& text, int, FormRemoconBase* page) override {
    modeless << text;
    asker = page;
  }
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {
    for (DialogBase* d : std::initializer_list<DialogBase*>{&list, &edit, &sets, &memory}) d->hide();
  }
  bool IsLinkBusy() const override { return busy; }
  void ControlCamera(int code) override { camera << code; }
  void ReturnToCameraUnit() override {}
  // The modeless box answered.
  void Answer(int code) {
    FormRemoconBase* page = asker;
    asker = nullptr;
    if (page) page->MessageBoxAnswered(code);
  }
};

// A finger's tap on a skin widget of `form` (the form passes touches to its widgets).
inline void Tap(QWidget* form, const QWidget* widget) {
  if (!form || !widget) return;
  const QPoint at = widget->mapTo(form, widget->rect().center());
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, at);
}

// Lets queued connections (the lists' answers) arrive.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace padstest
