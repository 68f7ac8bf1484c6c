#pragma once
// For the tests that walk a guide in the running program on the simulated
// body: the units a user moves by hand, which the body only reports, moved as
// the simulator's own window moves them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "CAutoMode.h"
#include "MainWindow.h"
#include "SimLayout.h"
#include "WaitFor.h"
#include "WidgetMicroscopeBase.h"

namespace lv = ka7::sim::lv;

// The units a user moves by hand and the body only reports: the rule of the
// page that asks for one, and the unit's field in the body's live state.
struct HandUnit {
  int rule;
  int liveOffset;
};
inline constexpr HandUnit kHandUnits[] = {
    {1035, lv::st::BertrandLens},
    {kRuleWorkWithBertrandLens, lv::st::BertrandLens},
    {1059, lv::st::Analyzer_Slot},
    {1034, lv::st::DicPolarizer},
    {1038, lv::st::nDicPrism},
};

// A hand on the simulated body: its live state saved to the temporary state
// file (command FFFF with 1), one unit's field changed there, the file read
// back (FFFF with 0), as the simulator's own window changes a unit.
inline ::testing::AssertionResult MoveByHand(MainWindow& window, int liveOffset, int32_t value) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  if (!link) return ::testing::AssertionFailure() << "no link";
  const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Ka7Simulator.bin");
  QFile::remove(path);
  if (link->SendCommandText(QStringLiteral("FFFF,1"), false) == 0)
    return ::testing::AssertionFailure() << "the state save was not sent";
  if (!WaitFor(5000, [&] { return QFileInfo(path).size() == qint64(ka7::sim::kTempStateSize); }))
    return ::testing::AssertionFailure() << "no state file";
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return ::testing::AssertionFailure() << "cannot open the state file";
  QByteArray state = file.readAll();
  std::memcpy(state.data() + liveOffset, &value, sizeof value);
  file.seek(0);
  file.write(state);
  file.close();
  if (link->SendCommandText(QStringLiteral("FFFF,0"), false) == 0)
    return ::testing::AssertionFailure() << "the state load was not sent";
  return ::testing::AssertionSuccess();
}
