#pragma once
// For the tests that drive the real program: a modal box nobody expects (a
// failed connection's message, a question) fails the test and is closed with
// its first button, instead of waiting for a person who never comes.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLatin1Char>
#include <QString>

#include "DialogBase.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"

class UnexpectedModalRunner : public ModalRunner {
 public:
  UnexpectedModalRunner() { SetModalRunner(this); }
  ~UnexpectedModalRunner() override { SetModalRunner(nullptr); }
  UnexpectedModalRunner(const UnexpectedModalRunner&) = delete;
  UnexpectedModalRunner& operator=(const UnexpectedModalRunner&) = delete;

  void Run(QDialog* dialog) override {
    ++shown;
    QString text = dialog ? dialog->metaObject()->className() : QStringLiteral("(none)");
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) text += QStringLiteral(": ") + box->ShownLines().join(QLatin1Char(' '));
    ADD_FAILURE() << "an unexpected modal box: " << text.toStdString();
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  int shown = 0;
};
