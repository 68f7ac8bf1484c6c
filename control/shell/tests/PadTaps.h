#pragma once
// A finger on the running program's home pad: an item's tile placed on the
// pad where the layout does not show it, scrolled into view, and tapped.
#include <QScrollArea>
#include <QTest>

#include "AppConfig.h"
#include "DesignCustom.h"
#include "FormRemocon.h"
#include "PadItems.h"
#include "PadLayouts.h"

// False when the tile cannot be tapped (none, disabled or out of sight).
inline bool TapPadItem(FormRemocon& pad, int code) {
  QList<int>& layout = g_appConfig.remoconButton;
  const int i = code - pads::kFirstItem;
  if (i < 0 || i >= layout.size()) return false;
  if (layout[i] == 0) {
    layout[i] = NextFreeRemoconGridIndex(layout);
    pad.RebuildButtons();
    pad.UpdateAllButtons();
  }
  DesignCustom* button = pad.PadButton(code);
  if (!button || !button->isEnabled()) return false;
  pad.ButtonScrollArea()->ensureWidgetVisible(button);
  if (!button->isVisible()) return false;
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  return true;
}
