#pragma once
// A long move of the stage in the running program on the simulated body: the
// stage travels slowly, and a stored tablet position lies some way off in X.
// The move starts as a user starts it: XYZ, Memory, Tablet, T1, Yes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "AnsweringModalRunner.h"
#include "DialogModeList.h"
#include "DialogMsgBox.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "Profile.h"
#include "QmcDedicated.h"
#include "QmcRecords.h"
#include "SimData.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "StoredPositions.h"

// A finger's tap on a skin widget of `form`; what the tap posted (a popup's
// show, a page's change) is delivered before it returns.
inline void TapAndDeliver(QWidget* form, const QWidget* skin) {
  ASSERT_NE(skin, nullptr);
  const QPoint at = skin->mapTo(form, skin->rect().center());
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
}

// Answers the move prompt with Yes and every other box with Ok (or Yes), as a
// user does, and keeps what each said; a box that offers neither fails the
// test. `beforeMove` runs while the move prompt is shown.
class MovePromptAnswers : public AnsweringModalRunner {
 public:
  MovePromptAnswers() {
    onlyTheseAnswers = true;
    reading = [this](DialogMsgBox&, const QString& text) {
      if (text.startsWith(QStringLiteral("Move")) && beforeMove) beforeMove();
    };
  }
  std::function<void()> beforeMove;
};

// The program started "/Unlimited" on the Ka7-E sample body whose stage
// travels `rate` stage units (0.1 um) a second, its home pad shown; `adjust`
// changes the body's settings before the start (a soft limit).
class ProgramOnASlowedStage {
 public:
  ProgramOnASlowedStage(const char* tag, int rate, const std::function<void(ka7::sim::CKa7SimData&)>& adjust = {})
      : program(tag, [rate, adjust](const QTemporaryDir&) { return WriteBodyWithAStageOf(rate, adjust); },
                 ProgramStart().Unlimited()) {}

  // The Ka7-E sample body with the stage's travel rate.
  static bool WriteBodyWithAStageOf(int rate, const std::function<void(ka7::sim::CKa7SimData&)>& adjust = {}) {
    if (!WriteSampleBodySettings(ka7::sim::kBodyE, adjust)) return false;
    ka7::sim::CKa7SimData store;
    return ka7::platform::WriteProfileInt(store.IniPath(), "---STAGE_CONTROL---", "Sim_StageTravelRate", rate);
  }

  // The stage page shown, and the tablet position T1 stored `distance` away
  // from the stage in X, toward the middle of its travel.
  void ShowTheStagePageWithT1At(int32_t distance) {
    pad = program.pad();
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    window = &program.window();
    page = window->findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
    ASSERT_NE(page, nullptr);
    TapAndDeliver(pad, pad->manage.find(QStringLiteral("XYZButton")));
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->moves.bXYStage);
    fromX = g_sData.iXPos;
    y = g_sData.iYPos;
    toX = fromX > 0 ? fromX - distance : fromX + distance;
    g_listMemoryXYZ = {MemoryXYZ{1, kUnsetCoordinate, toX, y}};
  }

  // Memory, Tablet, T1: the move prompt shows and is answered.
  void RecallT1() {
    TapAndDeliver(page, page->manage.find(QStringLiteral("MemoryButton")));
    memory = window->findChild<DialogXYZList*>(QStringLiteral("dialog1011"));
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(WaitFor(2000, [&] { return memory->isVisible(); }));
    TapAndDeliver(memory, memory->design.find(QStringLiteral("TabTablet")));
    ASSERT_TRUE(WaitFor(2000, [&] { return memory->RowCount() == 1; }));
    TapAndDeliver(memory, memory->design.find(QStringLiteral("ListItem0")));
  }

  // Close on the list of stored positions.
  void CloseTheList() { TapAndDeliver(memory, memory->design.find(QStringLiteral("Button0"))); }

  // Declared first: installed before the start, given back after the end.
  MovePromptAnswers answers;
  ProgramOnSimulatedBody program;
  FormRemocon* pad = nullptr;
  MainWindow* window = nullptr;
  FormXYZ* page = nullptr;
  DialogXYZList* memory = nullptr;
  int32_t fromX = 0, y = 0, toX = 0;
};
