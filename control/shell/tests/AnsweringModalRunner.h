#pragma once
// The one answerer of the running program's boxes in the tests and benchmarks
// that drive it: each box is read, then answered as a finger does.
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "MessageBoxTap.h"
#include "MsgBoxRules.h"

// Keeps every box's lines in `texts`; runs `reading` with the box and its
// text while it is shown (what happens while the user reads it); then presses
// on the box the first of `answers` it offers, Yes or else Ok unless told
// otherwise. A box that offers none of them is closed with its first button,
// and fails the test when `onlyTheseAnswers` is set. Other modal dialogs are
// closed with their first button.
class AnsweringModalRunner : public ModalRunner {
 public:
  explicit AnsweringModalRunner(QList<int> answers = {kMsgYes, kMsgOk}) : answers_(std::move(answers)) {
    SetModalRunner(this);
  }
  ~AnsweringModalRunner() override { SetModalRunner(nullptr); }
  AnsweringModalRunner(const AnsweringModalRunner&) = delete;
  AnsweringModalRunner& operator=(const AnsweringModalRunner&) = delete;

  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (!box) {
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    texts << box->ShownLines().join(QLatin1Char(' '));
    if (reading) reading(*box, texts.last());
    // Answered meanwhile (by a box shown over it).
    if (!box->isVisible()) return;
    for (int code : answers_)
      if (TapMessageBoxButton(box, code)) return;
    if (onlyTheseAnswers) ADD_FAILURE() << "a box without the answers given: " << texts.last().toStdString();
    box->SetPressedPopupButton(0);
  }

  QStringList texts;
  std::function<void(DialogMsgBox& box, const QString& text)> reading;
  bool onlyTheseAnswers = false;

 private:
  QList<int> answers_;
};
