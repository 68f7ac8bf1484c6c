#pragma once
// For the tests that walk a guide in the running program: where the wizard
// stands, and which of the page's own buttons a user taps to go on.
#include <QString>

#include <algorithm>
#include <initializer_list>

#include "DesignWidgets.h"
#include "FormAssistWizard.h"
#include "FrameView.h"

inline QString PositionText(const FramePosition& p) {
  QString text = QStringLiteral("group %1 frame %2").arg(p[1] + 1).arg(p[0] + 1);
  if (p[3] >= 0) text += QStringLiteral(", sub-route %1 frame %2").arg(p[3]).arg(p[2] + 1);
  if (p[5] >= 0) text += QStringLiteral(", hint %1 frame %2").arg(p[5]).arg(p[4] + 1);
  return text;
}

// The first shown widget of the given names with the index suffix.
inline DesignBase* ShownWidget(FormAssistWizard* wizard, std::initializer_list<const char*> prefixes, int index) {
  for (const char* prefix : prefixes) {
    DesignBase* w = wizard->Manage().find(QString::fromLatin1(prefix) + QString::number(index + 1));
    if (w && w->isVisible()) return w;
  }
  return nullptr;
}

// What a user taps to go on, and what that tap is: the enabled "next" or
// "OK" navigation button, else the "Auto" button that lets the body make the
// page's setting, else the first enabled choice, else the "Yes"/"OK" answer.
struct WalkTap {
  DesignBase* widget = nullptr;
  int code = -1;
};

inline WalkTap NextTap(FormAssistWizard* wizard, const FrameView& v) {
  for (int k = FrameView::kNavigationSlots - 1; k >= 0; --k) {
    const ButtonSlot& b = v.navigationButtons[k];
    if ((b.code == 502 || b.code == 504) && b.shown)
      if (DesignBase* w = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, k)) return {w, b.code};
  }
  if (v.extendCode == 3)
    if (DesignBase* w = wizard->Manage().find(QStringLiteral("ExtendButton")); w && w->isVisible() && w->isEnabled())
      return {w, 506};
  for (int i = 0; i < std::min(v.frameCount, FrameView::kFrameSlots); ++i) {
    const ButtonSlot& b = v.frameButtons[i];
    if (b.code >= 0 && b.shown)
      if (DesignBase* w = ShownWidget(wizard, {"ConditionButton", "BodyButton", "DioramaButton"}, i)) return {w, b.code};
  }
  for (int i = std::min(v.choiceCount, FrameView::kChoiceSlots) - 1; i >= 0; --i) {
    const ButtonSlot& b = v.choiceButtons[i];
    if ((b.code == 201 || b.code == 504) && b.shown)
      if (DesignBase* w = ShownWidget(wizard, {"YesNoButton"}, i)) return {w, b.code};
  }
  return {};
}

