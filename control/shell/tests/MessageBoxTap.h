#pragma once
// The window's message box answered as a finger would: its button of a given
// answer pressed where it lies.
#include <QCoreApplication>
#include <QString>

#include "DialogMsgBox.h"
#include "MainWindow.h"
#include "TapDesign.h"

// Presses the button of the box that answers `code`; false when the box is
// not shown or offers no such answer.
inline bool TapMessageBoxButton(DialogMsgBox* box, int code) {
  if (!box || !box->isVisible()) return false;
  for (int i = 0; i < box->buttonCodes.size(); ++i)
    if (box->ButtonCode(i) == code) {
      DesignBase* button = box->design.find(QStringLiteral("Button%1").arg(i));
      if (!button) return false;
      TapDesign(box, button);
      QCoreApplication::processEvents();
      return true;
    }
  return false;
}

// The same for the window's own box.
inline bool TapMessageBoxButton(MainWindow& window, int code) {
  return TapMessageBoxButton(window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox")), code);
}
