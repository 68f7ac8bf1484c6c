#pragma once
// The equipment editor used as a finger does: opened from the settings form,
// its skin buttons pressed where they lie.
#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "DialogList.h"
#include "FormEquipment.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "TapDesign.h"
#include "WaitFor.h"

// The editor opened as a user does: the settings form's System tab, then Configuration.
inline FormEquipment* OpenEditor(MainWindow& window) {
  window.Transition(4000, window.CurrentFormId());
  auto* settings = window.findChild<FormSettings*>(QStringLiteral("settingsWidget"));
  if (!settings || !WaitFor(3000, [&] { return settings->isVisible(); })) return nullptr;
  for (const char* name : {"TabButton4006", "subItem4046"}) {
    DesignBase* w = settings->Design().find(QString::fromLatin1(name));
    if (!w || !w->isVisible() || !w->isEnabled()) return nullptr;
    TapDesign(settings, w);
    QCoreApplication::processEvents();
  }
  auto* form = window.findChild<FormEquipment*>(QStringLiteral("equipmentWidget"));
  return form && WaitFor(3000, [&] { return form->isVisible(); }) ? form : nullptr;
}

// Presses a skin button that must be there and shown.
inline void TapOn(QWidget* owner, DesignBase* w) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  TapDesign(owner, w);
  QCoreApplication::processEvents();
}

// In the editor: the eyepiece area, the tube slot, another tube than the one
// recorded, OK, and back to the whole body.
inline void ChooseAnotherTube(FormEquipment* form, QString* chosen) {
  const QString before = form->Description().FindItem(20)->ChosenCode();
  TapOn(form, form->Design().find(QStringLiteral("AreaButton2")));  // the eyepiece
  TapOn(form, form->Design().find(QStringLiteral("PartsButton0")));  // the tube
  DialogList* popup = form->Popup();
  ASSERT_TRUE(popup->isVisible());
  int row = -1;
  for (int r = 0; r < popup->texts.size() && row < 0; ++r)
    if (!popup->texts[r].startsWith(QLatin1String("Unmount")) && !popup->texts[r].startsWith(before)) row = r;
  ASSERT_GE(row, 0) << "the popup offers another tube";
  *chosen = popup->texts[row].section(QLatin1Char('\n'), 0, 0);
  TapOn(popup, popup->design.find(QStringLiteral("ListItem%1").arg(row)));
  TapOn(popup, popup->design.find(QStringLiteral("Button1")));
  ASSERT_EQ(form->Description().FindItem(20)->ChosenCode(), *chosen);
  TapOn(form, form->Design().find(QStringLiteral("TopButton")));
  ASSERT_EQ(form->OpenArea(), -1);
}
