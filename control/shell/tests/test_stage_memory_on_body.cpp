// The stage page's stored positions and soft limits, and the home pad's
// custom sets, in the running program on the simulated body, through their
// real buttons: a stored position is moved back to after the stage moved
// away, a soft limit stops a swipe at the limit, a layout arranged on the
// customisation page is applied; after a restart the position and the
// layout are still there. Started with "/Unlimited", the start mode that
// keeps stored positions and layouts (the default one keeps none).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "FormCustomize.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "MainWindow.h"
#include "PadListDialogs.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "StoredPositions.h"
#include "WidgetMicroscopeBase.h"

namespace {

// Answers the move prompt with Yes; any other modal box fails the test.
class MovePromptRunner : public ModalRunner {
 public:
  MovePromptRunner() { SetModalRunner(this); }
  ~MovePromptRunner() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    const QStringList lines = box ? box->ShownLines() : QStringList();
    if (box && !lines.isEmpty() && lines.first().startsWith(QStringLiteral("Move"))) {
      ++prompts;
      box->SetPressedPopupButton(int(box->buttonCodes.indexOf(0x4000)));
      return;
    }
    ADD_FAILURE() << "an unexpected modal box: " << lines.join(QLatin1Char(' ')).toStdString();
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  int prompts = 0;
};

// A finger's tap on a skin widget of `form`.
void Tap(QWidget* form, const QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  const QPoint at = widget->mapTo(form, widget->rect().center());
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, at);
  // What the tap posted (a popup's show, a page's change) is delivered now.
  QCoreApplication::processEvents();
}

DesignBase* Skin(const DesignManage& manage, const QString& name) { return manage.find(name); }

template <typename T>
T* Popup(MainWindow& window, int code) {
  return window.findChild<T*>(QStringLiteral("dialog%1").arg(code));
}

bool Idle(MainWindow& window) { return WaitFor(20000, [&] { return !window.IsLinkBusy(); }); }

TEST(StagePageOnTheSimulatedBody, APositionAndALayoutAreRecalledAndOutliveARestart) {
  MovePromptRunner prompts;
  QString layoutName = QStringLiteral("Memory test");
  int storedX = 0, storedY = 0;

  // ---- first run ----
  ProgramOnSimulatedBody program("k7memory", {}, ProgramStart().Unlimited());
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    MainWindow& window = program.window();
    auto* page = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
    ASSERT_NE(page, nullptr);
    Tap(pad, Skin(pad->manage, QStringLiteral("XYZButton")));
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->moves.bXYStage);

    // Memory, the Tablet tab, Memory: the position goes into the program's list.
    Tap(page, Skin(page->manage, QStringLiteral("MemoryButton")));
    auto* memory = Popup<DialogXYZList>(window, 1011);
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return memory->isVisible(); }));
    Tap(memory, Skin(memory->design, QStringLiteral("TabTablet")));
    ASSERT_TRUE(WaitFor(2000, [&] { return page->iMemoryPage == 1; }));
    storedX = g_sData.iXPos;
    storedY = g_sData.iYPos;
    Tap(memory, Skin(memory->design, QStringLiteral("Button1")));
    ASSERT_TRUE(WaitFor(2000, [&] { return g_listMemoryXYZ.size() == 1; }));
    EXPECT_EQ(g_listMemoryXYZ[0].iX, storedX);
    Tap(memory, Skin(memory->design, QStringLiteral("Button0")));
    ASSERT_TRUE(WaitFor(2000, [&] { return !memory->isVisible(); }));

    // The stage moves away, then back to the stored position.
    emit page->TrackPad()->doPageScroll(2, 200, 150);
    ASSERT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos != storedX; })) << "the swipe did not move the stage";
    ASSERT_TRUE(Idle(window));
    Tap(page, Skin(page->manage, QStringLiteral("MemoryButton")));
    ASSERT_TRUE(WaitFor(2000, [&] { return memory->isVisible() && memory->RowCount() == 1; }));
    Tap(memory, Skin(memory->design, QStringLiteral("ListItem0")));
    EXPECT_TRUE(WaitFor(2000, [&] { return prompts.prompts == 1; })) << "the move is asked first";
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos == storedX && g_sData.iYPos == storedY; }))
        << "X " << g_sData.iXPos << " Y " << g_sData.iYPos << ", stored " << storedX << " " << storedY;
    Tap(memory, Skin(memory->design, QStringLiteral("Button0")));
    ASSERT_TRUE(Idle(window));

    // Away again, down and to the right, then Set Lower Right there: a swipe to
    // the right stops 1 um further. (The body takes upper limits from 1 mm
    // right of its centre and lower ones from 1 mm below it.)
    emit page->TrackPad()->doPageScroll(8, 200, 150);
    ASSERT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos != storedX && g_sData.iYPos != storedY; }));
    ASSERT_TRUE(Idle(window));
    const int limitX = g_sData.iXPos + 10;
    CustomPushButton* xyLimits = page->Toggle(1029);
    ASSERT_NE(xyLimits, nullptr);
    ASSERT_TRUE(xyLimits->isVisible());
    QTest::mouseClick(xyLimits, Qt::LeftButton);
    auto* list = Popup<DialogList>(window, 110);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return list->isVisible() && list->RowCount() == 4; }));
    Tap(list, Skin(list->design, QStringLiteral("ListItem1")));
    Tap(list, Skin(list->design, QStringLiteral("Button1")));
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sMetaData.iXSoftLimit[1] == limitX; }))
        << "upper X limit " << g_sMetaData.iXSoftLimit[1] << ", expected " << limitX;
    ASSERT_TRUE(Idle(window));
    emit page->TrackPad()->doPageScroll(2, 200, 150);
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos == limitX; })) << "X stopped at " << g_sData.iXPos;
    ASSERT_TRUE(Idle(window));
    EXPECT_TRUE(WaitFor(2000, [&] { return xyLimits->currentIndex == 1; })) << "the toggle shows the limit set";
    // Off the limit (the body takes no limit change while an axis stands on
    // one), then Clear Lower Right: the limit returns to the travel range.
    emit page->TrackPad()->doPageScroll(1, 200, 150);
    ASSERT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos < limitX && g_sData.iXLimitState == 0; }));
    ASSERT_TRUE(Idle(window));
    QTest::mouseClick(xyLimits, Qt::LeftButton);
    ASSERT_TRUE(WaitFor(2000, [&] { return list->isVisible(); }));
    Tap(list, Skin(list->design, QStringLiteral("ListItem3")));
    Tap(list, Skin(list->design, QStringLiteral("Button1")));
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sMetaData.iXSoftLimit[1] == g_sMetaData.iXRange[1]; }));
    EXPECT_TRUE(WaitFor(2000, [&] { return xyLimits->currentIndex == 0; }));

    // Home, Display, Add: a new layout with the nosepiece in the first cell.
    Tap(page, Skin(page->manage, QStringLiteral("HomeButton")));
    ASSERT_TRUE(pad->isVisible());
    Tap(pad, Skin(pad->manage, QStringLiteral("DisplayButton")));
    auto* sets = Popup<DialogDisplayList>(window, 104);
    ASSERT_NE(sets, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return sets->isVisible(); }));
    Tap(sets, Skin(sets->design, QStringLiteral("AddButton0")));
    auto* custom = window.findChild<FormCustomize*>(QStringLiteral("customizeWidget"));
    ASSERT_NE(custom, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return custom->isVisible(); })) << "Add opens the home customisation page";
    Tap(custom, custom->Cell(1, 1));
    Tap(custom, custom->SourceTile(5));
    ASSERT_TRUE(WaitFor(2000, [&] { return !custom->Animating(); }));
    Tap(custom, Skin(custom->manage, QStringLiteral("HomeButton")));
    auto* prompt = Popup<DialogEdit>(window, 111);
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->isVisible());
    QTest::keyClicks(prompt->lineEditor, layoutName);
    Tap(prompt, Skin(prompt->design, QStringLiteral("Button1")));
    ASSERT_TRUE(WaitFor(2000, [&] { return pad->isVisible(); })) << "Save returns to the home pad";
    ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
    EXPECT_EQ(g_appConfig.remoconLayouts[0].name, layoutName);
    // The list comes back with the new set chosen: Apply.
    ASSERT_TRUE(WaitFor(2000, [&] { return sets->isVisible(); }));
    Tap(sets, Skin(sets->design, QStringLiteral("Button2")));
    ASSERT_TRUE(WaitFor(2000, [&] { return pad->selectedSet == 0; }));
    EXPECT_EQ(Skin(pad->manage, QStringLiteral("DisplayLabel"))->GetText(), layoutName);
    EXPECT_EQ(pad->PadButton(5)->pos(), QPoint(0, 0)) << "the nosepiece in the first cell";
  }
  program.Stop();

  // ---- second run: the position and the layout are still there ----
  g_listMemoryXYZ.clear();
  g_appConfig.remoconLayouts.clear();
  program.Start();
  {
    FormRemocon* pad = program.pad();
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(g_listMemoryXYZ.size(), 1) << "the stored position came back from the settings file";
    EXPECT_EQ(g_listMemoryXYZ[0].iX, storedX);
    EXPECT_EQ(g_listMemoryXYZ[0].iY, storedY);
    EXPECT_EQ(pad->selectedSet, 0);
    EXPECT_EQ(Skin(pad->manage, QStringLiteral("DisplayLabel"))->GetText(), layoutName);
    EXPECT_TRUE(pad->PadButton(5)->isVisible());
    EXPECT_EQ(pad->PadButton(5)->pos(), QPoint(0, 0));
  }
}

}  // namespace
