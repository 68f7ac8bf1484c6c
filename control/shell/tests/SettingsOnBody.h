#pragma once
// The settings form of the running program on the simulated body, worked as a
// finger does: tabs, lists, text entries and the boxes the program shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include "AnsweringModalRunner.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogChoiceLists.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "MessageBoxTap.h"
#include "MsgBoxRules.h"
#include "RecordValueLists.h"
#include "SettingsFileDialogs.h"
#include "SharedPopups.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "WidgetMicroscopeBase.h"

// Answers as AnsweringModalRunner does, but as a user who reads: each box
// stays open while the program works on, until its link has settled. A box
// shown while another is still open is counted.
class ReadingModalRunner : public AnsweringModalRunner {
 public:
  explicit ReadingModalRunner(MainWindow& window) {
    reading = [this, &window](DialogMsgBox& box, const QString&) {
      if (open_ > 0) ++boxOverABox;
      ++open_;
      WaitFor(30000, [&] { return !box.isVisible() || LinkSettled(window); });
      --open_;
    };
  }
  int boxOverABox = 0;

 private:
  int open_ = 0;
};

inline void TapSkin(FormSettings& form, const QString& name) {
  DesignBase* w = form.Design().find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  const QPoint at = w->HitRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
}

// Opens the item's list, ticks the row of `value` and presses OK.
inline ::testing::AssertionResult Choose(FormSettings& form, int code, const QVariant& value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item) return ::testing::AssertionFailure() << "no item " << code;
  if (!item->isEnabled()) return ::testing::AssertionFailure() << "item " << code << " takes no taps";
  item->click();
  // The plain list, or the objective or program-function list the item opens.
  DialogList* list = nullptr;
  for (int dialog : {110, 112, 113})
    if (auto* l = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(dialog)); l && l->isVisible()) list = l;
  if (!list) return ::testing::AssertionFailure() << "no list for " << code;
  const int row = int(list->values.indexOf(value));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value.toString().toStdString();
  auto tap = [&](const QString& name) {
    DesignBase* w = list->design.find(name);
    if (!w) return false;
    // A finger drags the row into view first (the list opens at its ticked row).
    if (list->scrollArea && w->parentWidget() == list->scrollArea->widget()) list->scrollArea->ensureWidgetVisible(w);
    const QPoint at = w->HitRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list, &release);
    return true;
  };
  if (!list->checked.value(row) && !tap(QStringLiteral("ListItem%1").arg(row)))
    return ::testing::AssertionFailure() << "no row widget";
  if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  if (!tap(QStringLiteral("Button1"))) return ::testing::AssertionFailure() << "no OK";
  return ::testing::AssertionSuccess();
}

// Opens the objective list of a nosepiece row, ticks the row of catalogue
// entry `value` and presses OK.
inline ::testing::AssertionResult ChooseObjective(FormSettings& form, int code, int value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code;
  form.TabScrollArea(4008)->ensureWidgetVisible(item);
  QTest::mouseClick(item, Qt::LeftButton);
  auto* list = qobject_cast<DialogObjectiveList*>(GetSharedPopupHost()->GetSubDialog(112));
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no objective list";
  const int row = static_cast<int>(list->values.indexOf(QVariant(value)));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value;
  DesignBase* w = list->design.find(QStringLiteral("ListItem%1").arg(row));
  if (!w) return ::testing::AssertionFailure() << "no row widget";
  if (list->scrollArea && w->parentWidget() == list->scrollArea->widget()) list->scrollArea->ensureWidgetVisible(w);
  if (!list->checked.value(row)) TapDesign(list, w);
  if (!list->checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  TapDesign(list, list->design.find(QStringLiteral("Button1")));
  if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
  return ::testing::AssertionSuccess();
}

// A finger on segment `n` (from 1) of a segmented selector of the tab.
inline ::testing::AssertionResult TapSegment(FormSettings& form, int tab, int code, int n) {
  auto* w = dynamic_cast<DesignCustom*>(form.Design().find(QStringLiteral("subItem%1").arg(code)));
  if (!w || !w->isVisible()) return ::testing::AssertionFailure() << "no selector " << code;
  form.TabScrollArea(tab)->ensureWidgetVisible(w);
  w->grab();  // the segments are laid out as they are drawn
  if (n < 1 || n > w->segmentRects.size()) return ::testing::AssertionFailure() << "no segment " << n;
  const QPointF at(w->HitRect().topLeft() + w->segmentRects.at(n - 1).center());
  QMouseEvent press(QEvent::MouseButtonPress, at, form.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, form.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
  if (form.GetCustomItemValue(code) != n) return ::testing::AssertionFailure() << "segment " << n << " not chosen";
  return ::testing::AssertionSuccess();
}

// Started without a switch, connected, its settings form shown.
inline const ProgramStart kSettingsStart = ProgramStart().ConnectionOnly();

// Taps a skin widget of a dialog as a finger does.
inline void TapIn(QWidget* owner, const QString& name) {
  auto* dialog = qobject_cast<DialogBase*>(owner);
  ASSERT_NE(dialog, nullptr);
  DesignBase* w = dialog->design.find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  ASSERT_TRUE(w->isVisible()) << name.toStdString() << " is hidden";
  TapDesign(owner, w);
}

// Taps an item of the form: its button where it is a widget of its own, else its skin.
inline void TapItem(FormSettings& form, int code) {
  const QString name = QStringLiteral("subItem%1").arg(code);
  if (auto* b = form.findChild<QAbstractButton*>(name)) {
    ASSERT_TRUE(b->isVisible()) << name.toStdString() << " is hidden";
    QTest::mouseClick(b, Qt::LeftButton);
    return;
  }
  TapSkin(form, name);
}

// A mode's values as the settings file lists them, mask and name left out.
inline std::string ModeValues(const QmcModeEntry& entry) {
  QStringList values;
  for (const QVariant& v : WriteQmcModeEntry(entry).mid(2)) values << v.toString();
  return values.join(QLatin1Char(',')).toStdString();
}

// The settings form's tab, its button scrolled into the column's view first.
inline void OpenTab(FormSettings& form, int tab) {
  DesignBase* button = form.Design().find(QStringLiteral("TabButton%1").arg(tab));
  ASSERT_NE(button, nullptr);
  form.TabScrollArea(4018)->ensureWidgetVisible(button);
  TapSkin(form, QStringLiteral("TabButton%1").arg(tab));
  ASSERT_EQ(form.CurrentTab(), tab);
}

// The text entry of an edit item: `text` typed over what it shows, then OK.
inline ::testing::AssertionResult EnterSettingsText(FormSettings& form, int code, const QString& text) {
  auto* item = form.findChild<QAbstractButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isVisible() || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code;
  QTest::mouseClick(item, Qt::LeftButton);
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  if (!entry || !entry->isVisible()) return ::testing::AssertionFailure() << code << " opens no entry";
  entry->lineEditor->selectAll();
  if (text.isEmpty()) QTest::keyClick(entry->lineEditor, Qt::Key_Backspace);
  QTest::keyClicks(entry->lineEditor, text);
  DesignBase* ok = entry->design.find(QStringLiteral("Button1"));
  if (!ok) return ::testing::AssertionFailure() << "no OK";
  TapDesign(entry, ok);
  if (entry->isVisible()) return ::testing::AssertionFailure() << "the entry stays open";
  return ::testing::AssertionSuccess();
}

// Opens the item's list and presses OK on the row it shows ticked.
inline ::testing::AssertionResult ConfirmSettingsChoiceAsShown(FormSettings& form, int code) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code;
  item->click();
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no list for " << code;
  DesignBase* ok = list->design.find(QStringLiteral("Button1"));
  if (!ok) return ::testing::AssertionFailure() << "no OK";
  TapDesign(list, ok);
  return ::testing::AssertionSuccess();
}

// Everything the program knows of the body's settings read from it once more.
inline ::testing::AssertionResult ReadSettingsAgainFromTheBody(MainWindow& window) {
  window.MicReload();
  WidgetMicroscopeBase* link = window.ActiveLink();
  if (!link || link->m_state == ebmConnected) return ::testing::AssertionFailure() << "no read started";
  if (!WaitForLinkSettled(window, 30000)) return ::testing::AssertionFailure() << "the read did not end";
  return ::testing::AssertionSuccess();
}

// Export under `name` through the Import/Export tab.
inline ::testing::AssertionResult ExportAs(FormSettings& form, AnsweringModalRunner& answers, const QString& name) {
  OpenTab(form, 4016);
  TapSkin(form, QStringLiteral("subItem4396"));
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  if (!entry || !entry->isVisible()) return ::testing::AssertionFailure() << "Export asks for no name";
  entry->lineEditor->setText(name);
  TapIn(entry, QStringLiteral("Button1"));
  const QString done = QStringLiteral("Exported. [%1]").arg(name);
  if (!answers.texts.contains(done)) return ::testing::AssertionFailure() << answers.texts.join(" / ").toStdString();
  return ::testing::AssertionSuccess();
}

// Import of every part of the export `name` through the Import/Export tab, answered Yes.
inline ::testing::AssertionResult ImportAll(FormSettings& form, AnsweringModalRunner& answers, const QString& name) {
  OpenTab(form, 4016);
  TapSkin(form, QStringLiteral("subItem4395"));
  DialogBase* import = form.OwnDialog(QLatin1String(filedialogs::kImport));
  if (!import || !import->isVisible()) return ::testing::AssertionFailure() << "no import dialog";
  auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
  if (!list || !list->isVisible()) return ::testing::AssertionFailure() << "no list of exports";
  const int row = static_cast<int>(list->texts.indexOf(name));
  if (row < 0) return ::testing::AssertionFailure() << "no export " << name.toStdString();
  TapIn(list, QStringLiteral("ListItem%1").arg(row));
  TapIn(list, QStringLiteral("Button1"));
  TapIn(import, QStringLiteral("Button1"));
  const QString done = QStringLiteral("Imported. [%1]").arg(name);
  if (!answers.texts.contains(done)) return ::testing::AssertionFailure() << answers.texts.join(" / ").toStdString();
  return ::testing::AssertionSuccess();
}

// The sample body with a start password ("Lab7"): the program asks for it
// when it starts.
inline bool WriteBodyWithAStartPassword(const QTemporaryDir&) {
  return WriteSampleBodySettings(11, [](ka7::sim::CKa7SimData& store) { SetSimulatedEquipment(store, 98, "Lab7"); });
}

// The start password answered wrong and the offer to connect again declined:
// the program shows its settings form and is not connected.
inline ::testing::AssertionResult StayUnconnectedAfterAWrongStartPassword(MainWindow& window,
                                                                          AnsweringModalRunner& answers) {
  auto* start = window.findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  if (!start || !WaitFor(60000, [&] { return start->isVisible(); }))
    return ::testing::AssertionFailure() << "the body does not ask for its password";
  start->lineEditor->setText(QStringLiteral("wrong"));
  TapDesign(start, start->design.find(QStringLiteral("Button1")));
  if (!WaitFor(20000, [&] { return answers.texts.contains(QStringLiteral("Password does not match.")); }))
    return ::testing::AssertionFailure() << "the wrong password is not refused";
  if (!WaitFor(5000, [&] { return TapMessageBoxButton(window, kMsgNo); }))
    return ::testing::AssertionFailure() << "no offer to connect again";
  FormSettings* form = window.Settings();
  if (!form || !WaitFor(5000, [&] { return form->isVisible(); }))
    return ::testing::AssertionFailure() << "the settings form is not shown";
  if (window.ActiveLink()->m_state == ebmConnected) return ::testing::AssertionFailure() << "connected";
  return ::testing::AssertionSuccess();
}
